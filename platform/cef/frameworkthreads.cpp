#include "platform/cef/frameworkthreads.h"

#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32/messagewindow.h"
#include "platform/win32/thread.h"

namespace Platform::Cef {
namespace {

struct Worker {
  std::thread thread;
  DWORD id = 0;
};

struct State {
  std::mutex mutex;
  std::map<CefThreadId, CefRefPtr<CefTaskRunner>> runners;
  CefThreadId mainThread = TID_UI;
  std::vector<Worker> workers;
};

State& Threads() {
  static State* state = new State;  // posts from other threads may come while the process exits
  return *state;
}

}  // namespace

bool CFrameworkThreads::StartBrowserProcess() {
  State& state = Threads();
  std::unique_lock lock(state.mutex);
  if (!state.runners.empty()) return false;
  CefRefPtr<CefTaskRunner> ui = new CefTaskRunner(TID_UI);
  if (!ui->Attach()) return false;
  state.runners[TID_UI] = ui;
  state.mainThread = TID_UI;
  for (CefThreadId threadId :
       {TID_FILE_BACKGROUND, TID_FILE_USER_VISIBLE, TID_FILE_USER_BLOCKING, TID_PROCESS_LAUNCHER, TID_IO}) {
    CefRefPtr<CefTaskRunner> runner = new CefTaskRunner(threadId);
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    std::thread thread([runner, &started] {
      if (!runner->Attach()) {
        started.set_value(0);
        return;
      }
      started.set_value(GetCurrentThreadId());
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      runner->Close();
    });
    const DWORD threadNumber = id.get();
    if (!threadNumber) {
      thread.join();
      lock.unlock();
      Stop();
      return false;
    }
    state.runners[threadId] = runner;
    state.workers.push_back(Worker{std::move(thread), threadNumber});
  }
  return true;
}

bool CFrameworkThreads::StartRenderProcess() {
  State& state = Threads();
  std::lock_guard lock(state.mutex);
  if (!state.runners.empty()) return false;
  CefRefPtr<CefTaskRunner> renderer = new CefTaskRunner(TID_RENDERER);
  if (!renderer->Attach()) return false;
  state.runners[TID_RENDERER] = renderer;
  state.mainThread = TID_RENDERER;
  return true;
}

void CFrameworkThreads::Stop() {
  State& state = Threads();
  std::map<CefThreadId, CefRefPtr<CefTaskRunner>> runners;
  std::vector<Worker> workers;
  {
    std::lock_guard lock(state.mutex);
    if (state.runners.empty()) return;
    CHECK(state.runners[state.mainThread]->BelongsToCurrentThread());
    runners.swap(state.runners);
    workers.swap(state.workers);
  }
  for (Worker& worker : workers) {
    PostThreadMessageW(worker.id, WM_QUIT, 0, 0);
    worker.thread.join();
  }
  runners[state.mainThread]->Close();
}

CefRefPtr<CefTaskRunner> CFrameworkThreads::Find(CefThreadId threadId) {
  State& state = Threads();
  std::lock_guard lock(state.mutex);
  auto found = state.runners.find(threadId);
  return found == state.runners.end() ? nullptr : found->second;
}

CefRefPtr<CefTaskRunner> CFrameworkThreads::FindCurrent() {
  State& state = Threads();
  std::lock_guard lock(state.mutex);
  for (const auto& [threadId, runner] : state.runners)
    if (runner->BelongsToCurrentThread()) return runner;
  return nullptr;
}

}  // namespace Platform::Cef
