# The Windows program and the test-only Windows programs, cross-compiled with
# mingw-w64 (cmake/mingw-i686.cmake). Included from the top level once
# sweep_core exists.
enable_language(RC)

# Reproducible output: no source or build paths and no dates in the objects,
# no link timestamp, no symbol table. __FILE__ is mapped too (-ffile-prefix-map
# covers -fmacro-prefix-map), and a use of __DATE__ or __TIME__ is an error.
set(SWEEP_REPRODUCIBLE_FLAGS
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=
  -Werror=date-time
)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${SWEEP_REPRODUCIBLE_FLAGS}>")
# sweep_core was declared before this file was included.
target_compile_options(sweep_core PRIVATE ${SWEEP_REPRODUCIBLE_FLAGS})

# The real services: the only code built with <windows.h>. An object library,
# so the import shims are always linked, ahead of the runtime's libraries.
add_library(sweep_win32 OBJECT
  ${PROJECT_SOURCE_DIR}/src/platform/sync_win32.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/code_page.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/desktop.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/event_log.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/files.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/folders.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/nt_calls.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/processes.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/read_guard.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/registry.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32/system.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/win32_windows.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/wide_import_shims.cpp
)
target_include_directories(sweep_win32 PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_compile_options(sweep_win32 PRIVATE -Wall -Wextra)

# Link settings shared by every Windows program: libstdc++ and libgcc inside
# the exe (only system DLLs are imported), Windows 95 / NT 4.0 as the oldest
# loader, no timestamp, no symbols; large-address-aware, so that a view of a
# file of a gigabyte or more still finds room in the address space.
function(sweep_windows_link_options target)
  target_link_options(${target} PRIVATE
    -static
    -s
    -Wl,--no-insert-timestamp
    -Wl,--large-address-aware
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0
    -Wl,--major-subsystem-version,4 -Wl,--minor-subsystem-version,0
  )
endfunction()

# The program's version for its version resource, from project().
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/sweep_version.h CONTENT
"#define SWEEP_VERSION_NUMBERS @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0
#define SWEEP_VERSION_TEXT \"@PROJECT_VERSION@\"
")

# add_sweep_program(target signatures_source): the removal program, a 32-bit
# GUI-subsystem exe with its manifest and version resource, whose catalogue
# signatures come from signatures_source (it defines removal::kSignatures).
function(add_sweep_program target signatures_source)
  add_executable(${target} WIN32
    ${PROJECT_SOURCE_DIR}/src/removal/main.cpp
    ${signatures_source}
    ${PROJECT_SOURCE_DIR}/src/removal/smartkiller-sweep.rc
  )
  target_link_libraries(${target} PRIVATE sweep_core sweep_win32)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra>")
  # windres looks for the manifest and the version header in these folders.
  target_include_directories(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:RC>:${PROJECT_SOURCE_DIR}/src/removal;${PROJECT_BINARY_DIR}/generated>")
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/removal/smartkiller-sweep.rc APPEND PROPERTY
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/src/removal/smartkiller-sweep.manifest;${PROJECT_BINARY_DIR}/generated/sweep_version.h")
  sweep_windows_link_options(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E sha256sum $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# add_windows_test_program(target source... [LIBS library...]): a test-only
# Windows console program, statically linked like the real one; LIBS names
# what it links, e.g. sweep_core sweep_win32.
function(add_windows_test_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  add_executable(${target} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${arg_LIBS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  sweep_windows_link_options(${target})
endfunction()

add_sweep_program(smartkiller-sweep src/removal/catalogue_signatures.cpp)
