#include "platform/win32/read_guard.h"

#include <windows.h>
#include <excpt.h>

#if !defined(__i386__)
#error "The view-fault guard below is written for 32-bit x86 structured exception handling."
#endif

namespace platform {
namespace {

// mingw's GCC has no __try/__except for 32-bit x86, so the guard installs a
// structured-exception registration record by hand. On x86 every thread's
// FS:[0] holds the head of a chain of records {Next, Handler} that live on
// the stack; when an exception is raised the system calls each Handler in
// turn, newest first. The guard pushes its own record, runs the read and
// pops the record again; if the read faults inside the view, the handler
// jumps back into the guard with __builtin_longjmp. This works from Windows
// 95 and NT 3.1 on (vectored handlers would need XP).
//
// The jump leaves read() and whatever it called without unwinding them: no
// destructor runs and no C++ handler sees it. So the guarded read may hold
// nothing with a destructor and must leave its data usable at every point
// (services.h says so to callers); md5's Update is such a function.

using SehHandler = EXCEPTION_DISPOSITION(__cdecl*)(EXCEPTION_RECORD*, void* establisherFrame,
                                                    CONTEXT*, void* dispatcherContext);
struct SehRecord {
  SehRecord* next;
  SehHandler handler;
};

// The record first, so the handler's establisher frame is the whole frame.
struct ViewFaultFrame {
  SehRecord record;
  void* resume[5];  // __builtin_setjmp's buffer
  const unsigned char* view;  // the bytes read() may fault on
  std::uint32_t size;
};

SehRecord* SehChainHead() {
  SehRecord* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetSehChainHead(SehRecord* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// A read fault of the view: a read at an address inside the view's bytes
// failed because the system could not supply them. Windows raises
// EXCEPTION_IN_PAGE_ERROR when the storage behind the view fails; Wine raises
// an access violation when the file shrank under the view. Anything else (a
// write, a read elsewhere, a fault without an address, another exception)
// is a fault of the program and is passed on.
bool IsViewReadFault(const EXCEPTION_RECORD& exception, const ViewFaultFrame& frame) {
  if (exception.ExceptionCode != EXCEPTION_IN_PAGE_ERROR &&
      exception.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
    return false;
  }
  if (exception.NumberParameters < 2) return false;          // no address to check
  if (exception.ExceptionInformation[0] != 0) return false;  // not a read
  const ULONG_PTR address = exception.ExceptionInformation[1];
  const auto start = reinterpret_cast<ULONG_PTR>(frame.view);
  return address >= start && address - start < frame.size;
}

EXCEPTION_DISPOSITION __cdecl OnViewFault(EXCEPTION_RECORD* exception, void* establisherFrame,
                                          CONTEXT*, void*) {
  // While the system unwinds on behalf of an outer handler there is nothing
  // to resume: let it pass.
  const DWORD unwinding = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;
  auto* frame = static_cast<ViewFaultFrame*>(establisherFrame);
  if ((exception->ExceptionFlags & unwinding) == 0 && IsViewReadFault(*exception, *frame)) {
    __builtin_longjmp(frame->resume, 1);
  }
  return ExceptionContinueSearch;
}

// A C++ exception leaving read() must not leave the chain pointing at the
// record of a frame that is gone.
void ReadPoppingOnThrow(const ViewFaultFrame& frame, const std::function<void()>& read) {
  try {
    read();
  } catch (...) {
    SetSehChainHead(frame.record.next);
    throw;
  }
}

}  // namespace

bool ReadGuardingView(const unsigned char* view, std::uint32_t size,
                      const std::function<void()>& read) {
  ViewFaultFrame frame;  // on this stack, as the system requires of records
  frame.record.next = SehChainHead();
  frame.record.handler = OnViewFault;
  frame.view = view;
  frame.size = size;
  if (__builtin_setjmp(frame.resume) != 0) {
    // Back from OnViewFault. The dispatcher's own records above ours are
    // abandoned with its stack, so the chain goes back to what it was.
    SetSehChainHead(frame.record.next);
    return false;
  }
  SetSehChainHead(&frame.record);
  ReadPoppingOnThrow(frame, read);
  SetSehChainHead(frame.record.next);
  return true;
}

}  // namespace platform
