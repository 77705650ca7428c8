/*
 * Lets a call that sleeps in virtual time finish: a second thread runs it while the caller
 * advances the clock in 10 ms steps until it is done, then joins the thread.
 */
#include "ambivox/audio/run/virtualtime.h"

#include <atomic>
#include <exception>

#include "platform/win32/quiescence.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {

void InVirtualTime(const std::function<void()>& work) {
  struct Context {
    const std::function<void()>* work;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
  } context{&work, nullptr};
  const Platform::HANDLE thread = Platform::CreateThread(
      nullptr, 0,
      [](void* p) -> Platform::DWORD {
        auto* c = static_cast<Context*>(p);
        // An exception must not leave the thread function, so it is stored here and rethrown on
        // the caller's thread after the handle is closed.
        try {
          (*c->work)();
        } catch (...) {
          c->failure = std::current_exception();
        }
        c->done = true;
        return 0;
      },
      &context, 0, nullptr);
  while (!context.done) Platform::CQuiescence::AdvanceMilliseconds(10);
  Platform::WaitForSingleObject(thread, Platform::INFINITE);
  Platform::CloseHandle(thread);
  if (context.failure) std::rethrow_exception(context.failure);
}

}  // namespace Kestrune::Audio
