#pragma once

#include <functional>

// The thread that plays the host's message thread for the AAX plug-in: the processor is made, prepared, given
// and asked its state, and deleted there, and its receiver windows (bound to the thread that made them) get
// their messages there. It exists while the plug-in has a live effect or GUI object: the first user starts it,
// the last one ends it.
namespace Kestrune::Wrapper::Aax {

class PluginMessageThread {
 public:
  // Counts a user; the first starts the thread.
  static void Acquire();
  // The last user ends the thread (never call it from the thread itself).
  static void Release();
  // Runs `task` on the thread and waits for it; inline when called there. An exception of the task is
  // raised to the caller.
  static void Call(const std::function<void()>& task);
  static bool IsCurrentThread();
};

// One use of the thread for the lifetime of its owner.
class CMessageThreadUse {
 public:
  CMessageThreadUse() { PluginMessageThread::Acquire(); }
  ~CMessageThreadUse() { PluginMessageThread::Release(); }
  CMessageThreadUse(const CMessageThreadUse&) = delete;
  CMessageThreadUse& operator=(const CMessageThreadUse&) = delete;
};

}  // namespace Kestrune::Wrapper::Aax
