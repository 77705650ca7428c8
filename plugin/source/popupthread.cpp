#include "plugin/source/popupthread.h"

#include <chrono>

#include "core/shared/logger.h"
#include "plugin/source/pluginwindows.h"

PopupThread::PopupThread(JuceAudioProcessor& processor) : juce::Thread("PopupThread"), processor_(processor) {}

PopupThread::~PopupThread() {
  signalThreadShouldExit();
  shared_->made.notify_all();
  stopThread(10000);
  std::unique_ptr<juce::DocumentWindow> notice;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
    notice = std::move(shared_->notice);
  }
  if (!notice || juce::MessageManager::existsAndIsCurrentThread()) return;
  // Windows belong to the message thread; where it cannot be reached the notice goes here.
  std::shared_ptr<juce::DocumentWindow> held(notice.release());
  juce::MessageManager::callAsync([held] {});
}

void PopupThread::run() {
  const std::shared_ptr<Shared> shared = shared_;
  JuceAudioProcessor* processor = &processor_;
  const bool posted = juce::MessageManager::callAsync([shared, processor] {
    // Held while the notice is made, so that a deletion on another thread waits for it.
    std::lock_guard lock(shared->mutex);
    if (!shared->alive) return;
    try {
      if (IPluginWindows* windows = GetPluginWindows()) shared->notice = windows->CreateRenderBypassInfoWindow(*processor);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
    shared->done = true;
    shared->made.notify_all();
  });
  if (!posted) return;
  std::unique_lock lock(shared->mutex);
  while (!shared->done && !threadShouldExit()) shared->made.wait_for(lock, std::chrono::milliseconds(50));
}

bool PopupThread::HasNotice() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->notice != nullptr;
}
