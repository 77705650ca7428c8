/*
 * Starts the work on a second thread and steps virtual time in 10 ms slices from the calling
 * thread until the work reports that it is done, then joins the thread and passes on its result.
 */
#include "platform/sim/virtualtime.h"

#include <atomic>
#include <exception>

#include "platform/win32/clock.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {

LONGLONG RunInVirtualTime(const std::function<void()>& work) {
  struct Context {
    const std::function<void()>* work;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
  } context{&work, nullptr};
  const LONGLONG start = CClock::Now();
  const HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* c = static_cast<Context*>(p);
        try {
          (*c->work)();
        } catch (...) {
          c->failure = std::current_exception();
        }
        // Set last, after any exception is stored, because the caller stops advancing time as soon
        // as it sees this.
        c->done = true;
        return 0;
      },
      &context, 0, nullptr);
  while (!context.done) CQuiescence::AdvanceMilliseconds(10);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (context.failure) std::rethrow_exception(context.failure);
  return CClock::Now() - start;
}

}  // namespace Platform::Sim
