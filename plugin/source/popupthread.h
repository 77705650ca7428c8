#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

class JuceAudioProcessor;

// The thread that has the render-bypass notice made on the message thread, for a processor whose offline switch
// may come on any thread, and then keeps the notice. It waits for the message thread only in short steps that
// watch its exit request, so that deleting it on the message thread before the notice is made (a host closing
// the plug-in during a render) returns at once; the notice is then never made.
class PopupThread : public juce::Thread {
 public:
  explicit PopupThread(JuceAudioProcessor& processor);
  // Stops the thread and deletes the notice, on the message thread.
  ~PopupThread() override;

  void run() override;
  bool HasNotice() const;

 private:
  // What the function posted to the message thread reaches, whether or not this object still exists.
  struct Shared {
    std::mutex mutex;
    std::condition_variable made;
    bool alive = true;
    bool done = false;
    std::unique_ptr<juce::DocumentWindow> notice;
  };

  JuceAudioProcessor& processor_;
  const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
