#pragma once

#include <functional>
#include <thread>

namespace Kestrune::Wrapper {

// The JUCE message thread of a plug-in module inside a host's process: one per process, started by the
// first use and ended by the last, so the module starts nothing before its first instance and leaves
// nothing after its last. The thread runs JUCE's dispatch loop and also pumps its own window-message
// queue, so that message-only windows made on it receive their messages.
class PluginMessageThread {
 public:
  // One counted use: the first starts the thread (with JUCE's GUI set up on it), the last stops its loop,
  // shuts JUCE down there and joins it. Never made or destroyed on the message thread itself.
  class Use {
   public:
    Use();
    ~Use();
    Use(Use&& other) noexcept : owns_(other.owns_) { other.owns_ = false; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& operator=(Use&&) = delete;

   private:
    bool owns_;
  };

  // Runs `function` on the message thread and waits for it; inline when called there. An exception it
  // throws comes out here. Only while a Use lives.
  static void Call(const std::function<void()>& function);
  static bool IsCurrentThread();
  // The message thread's id; a default id while none runs.
  static std::thread::id ThreadId();
  static int UseCount();
};

}  // namespace Kestrune::Wrapper
