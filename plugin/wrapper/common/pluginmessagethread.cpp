#include "plugin/wrapper/common/pluginmessagethread.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>

#include <juce_events/juce_events.h>

#include "platform/win32/messagewindow.h"

namespace Kestrune::Wrapper {

namespace {

struct State {
  std::mutex mutex;  // the use count and the thread's start and end
  int uses = 0;
  std::thread thread;
  std::atomic<std::thread::id> id{};
  std::promise<void> stopped;  // set once the call that stopped the loop has returned
};

State& TheState() {
  static State state;
  return state;
}

// Runs what the thread's window-message queue holds: messages sent to its windows, then the posted ones.
void PumpWindowMessages(int descriptor) {
  uint64_t count;
  [[maybe_unused]] const ssize_t read = ::read(descriptor, &count, sizeof count);
  Platform::MSG message;
  while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) Platform::DispatchMessageW(&message);
}

void Run(std::promise<void>& started, std::future<void> stopped) {
  juce::initialiseJuce_GUI();
  juce::MessageManager* manager = juce::MessageManager::getInstance();
  manager->setCurrentThreadAsMessageThread();
  const int queue = Platform::GetMessageQueueDescriptor();
  if (queue >= 0) juce::LinuxEventLoop::registerFdCallback(queue, PumpWindowMessages);
  started.set_value();
  manager->runDispatchLoop();
  // The thread that stopped the loop may still be in JUCE's posting of that call, which takes the queue's lock
  // again after its message has run: the queue stays until that call has returned.
  stopped.wait();
  if (queue >= 0) juce::LinuxEventLoop::unregisterFdCallback(queue);
  // JUCE's objects (the desktop, the timer thread) end on the thread they were made on.
  juce::shutdownJuce_GUI();
}

struct Job {
  const std::function<void()>* function;
  bool ran = false;
  std::exception_ptr error;
};

void* RunJob(void* pointer) {
  auto* job = static_cast<Job*>(pointer);
  job->ran = true;
  try {
    (*job->function)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

PluginMessageThread::Use::Use() : owns_(true) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  if (state.uses++ > 0) return;
  try {
    std::promise<void> started;
    auto ready = started.get_future();
    state.stopped = std::promise<void>();
    state.thread = std::thread(Run, std::ref(started), state.stopped.get_future());
    state.id = state.thread.get_id();
    ready.wait();
  } catch (...) {
    --state.uses;
    throw;
  }
}

PluginMessageThread::Use::~Use() {
  if (!owns_) return;
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  if (--state.uses > 0) return;
  // Stopped from the thread itself: from another, JUCE would still write to the manager after posting the
  // quit, which the thread may by then have deleted.
  Call([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
  state.stopped.set_value();
  state.thread.join();
  state.id = std::thread::id();
}

void PluginMessageThread::Call(const std::function<void()>& function) {
  if (IsCurrentThread()) return function();
  juce::MessageManager* manager = juce::MessageManager::getInstanceWithoutCreating();
  if (!manager || TheState().id.load() == std::thread::id()) throw std::logic_error("the plug-in message thread is not running");
  Job job{&function, false, nullptr};
  manager->callFunctionOnMessageThread(RunJob, &job);
  if (!job.ran) throw std::runtime_error("the plug-in message thread did not take the call");
  if (job.error) std::rethrow_exception(job.error);
}

bool PluginMessageThread::IsCurrentThread() { return TheState().id.load() == std::this_thread::get_id(); }

std::thread::id PluginMessageThread::ThreadId() { return TheState().id.load(); }

int PluginMessageThread::UseCount() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  return state.uses;
}

}  // namespace Kestrune::Wrapper
