/*
 * Runs functions on one shared thread that owns a message-only window. The first Acquire starts
 * the thread and waits for its window, Call sends the window a task and blocks until it has run,
 * and the last Release stops and joins the thread. The mutex guards the count and the start and
 * stop, but Call reads the window without it, so a caller must hold a use throughout.
 */
#include "plugin/wrapper/aax/pluginmessagethread.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/win32/messagewindow.h"
#include "platform/win32/thread.h"

namespace Kestrune::Wrapper::Aax {
namespace {

using namespace Platform;

constexpr UINT kRunTask = WM_APP;
constexpr UINT kStop = WM_APP + 1;

// Lives on the stack of Call, which is sound because SendMessageW returns only after the task was
// handled.
struct Task {
  const std::function<void()>* run;
  std::exception_ptr failure;
};

struct State {
  std::mutex mutex;
  int users = 0;
  std::thread thread;
  // Read without the lock by callers, which hold a use.
  std::atomic<DWORD> threadId{0};
  std::atomic<HWND> window{nullptr};
};

State& Thread() {
  static State state;
  return state;
}

// Window classes are found by name across processes, and a process may hold two copies of this code (a module
// and a program): the process id and this copy's state keep the name apart.
std::wstring ClassName() {
  return L"KestruneAaxMessageThread" + std::to_wstring(getpid()) + L"-" +
         std::to_wstring(reinterpret_cast<uintptr_t>(&Thread()));
}

LRESULT TaskProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask) {
    auto* task = reinterpret_cast<Task*>(lParam);
    try {
      (*task->run)();
    } catch (...) {
      // The exception is stored for the caller, as it must not unwind through the system's message
      // dispatch.
      task->failure = std::current_exception();
    }
    return 0;
  }
  if (message == kStop) {
    // Makes GetMessageW return 0, which ends the loop in Run.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Run(std::promise<HWND>& started) {
  const std::wstring name = ClassName();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &TaskProcedure;
  windowClass.lpszClassName = name.c_str();
  HWND window = nullptr;
  if (RegisterClassExW(&windowClass) != 0)
    window = CreateWindowExW(0, name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Set on failure too, with null, since Acquire is waiting for it with the mutex held.
  started.set_value(window);
  if (window == nullptr) {
    UnregisterClassW(name.c_str(), nullptr);
    return;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // Windows lets only the thread that created a window destroy it.
  DestroyWindow(window);
  UnregisterClassW(name.c_str(), nullptr);
}

}  // namespace

void PluginMessageThread::Acquire() {
  State& state = Thread();
  std::lock_guard lock(state.mutex);
  if (state.users++ > 0) return;
  std::promise<HWND> started;
  std::future<HWND> window = started.get_future();
  state.thread = std::thread([&started] { Run(started); });
  state.window = window.get();
  state.threadId = GetWindowThreadProcessId(state.window.load(), nullptr);
  if (state.window.load() == nullptr) {
    state.thread.join();
    // Back to zero, so the next Acquire tries a fresh start.
    state.users = 0;
    throw std::runtime_error("The plug-in's message thread could not start");
  }
}

void PluginMessageThread::Release() {
  State& state = Thread();
  std::lock_guard lock(state.mutex);
  if (state.users == 0 || --state.users > 0) return;
  PostMessageW(state.window.load(), kStop, 0, 0);
  // A thread cannot join itself, so the last use must be released from another thread.
  state.thread.join();
  state.window = nullptr;
  state.threadId = 0;
}

bool PluginMessageThread::IsCurrentThread() {
  const DWORD id = Thread().threadId;
  return id != 0 && id == GetCurrentThreadId();
}

void PluginMessageThread::Call(const std::function<void()>& task) {
  // A nested call from a running task executes directly, and its exceptions reach the caller
  // without being stored.
  if (IsCurrentThread()) {
    task();
    return;
  }
  Task call{&task, nullptr};
  SendMessageW(Thread().window.load(), kRunTask, 0, reinterpret_cast<LPARAM>(&call));
  if (call.failure) std::rethrow_exception(call.failure);
}

}  // namespace Kestrune::Wrapper::Aax
