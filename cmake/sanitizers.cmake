# The native build runs the core under AddressSanitizer and UndefinedBehaviorSanitizer;
# the benchmark build turns them off to measure the real code.
option(SWEEP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
if(SWEEP_SANITIZE)
  set(SWEEP_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${SWEEP_SANITIZE_FLAGS})
  add_link_options(${SWEEP_SANITIZE_FLAGS})
  # sweep_core was declared before this file was included.
  target_compile_options(sweep_core PRIVATE ${SWEEP_SANITIZE_FLAGS})
endif()
