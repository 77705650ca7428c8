#pragma once

#include <memory>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class JuceAudioProcessor;

// The editor's side of the processor's services, implemented by the plug-in's editor window.
class IPluginEditor {
 public:
  virtual ~IPluginEditor() = default;
  // Opens a profile file chosen in the system-wide application; the processor passes `source` 1.
  virtual void LoadProfileFile(int source, const juce::String& path) = 0;
};

// What the plug-in's editor and dialogs provide the processor with: its editor and its notice windows. Each
// window is made on the message thread and owned by its caller; until an implementation is installed, the
// processor has no editor and shows no notices.
class IPluginWindows {
 public:
  virtual ~IPluginWindows() = default;
  // The editor, owned by the host's wrapper; it should implement IPluginEditor.
  virtual juce::AudioProcessorEditor* CreateEditor(JuceAudioProcessor& processor) = 0;
  virtual std::unique_ptr<juce::DocumentWindow> CreateUseAurelayForProfilesWindow(JuceAudioProcessor& processor) = 0;
  virtual std::unique_ptr<juce::DocumentWindow> CreateYoureUpToDateWindow(JuceAudioProcessor& processor,
                                                                          const std::string& version) = 0;
  virtual std::unique_ptr<juce::DocumentWindow> CreateUpdatesAvailableWindow(
      JuceAudioProcessor& processor, const std::string& installedVersion, const std::string& latestVersion,
      const std::string& releaseNotesAddress, const std::string& downloadsAddress) = 0;
  virtual std::unique_ptr<juce::DocumentWindow> CreateNoInternetConnectionWindow() = 0;
  virtual std::unique_ptr<juce::DocumentWindow> CreateFeedbackDialogWindow(JuceAudioProcessor& processor) = 0;
  virtual std::unique_ptr<juce::DocumentWindow> CreateThanksForFeedbackWindow() = 0;
  // The render-bypass notice (its container window), which the processor's PopupThread keeps.
  virtual std::unique_ptr<juce::DocumentWindow> CreateRenderBypassInfoWindow(JuceAudioProcessor& processor) = 0;
};

// The process's implementation, installed by the editor's library when the plug-in is loaded; null when none.
// The previous one is returned.
IPluginWindows* SetPluginWindows(IPluginWindows* windows);
IPluginWindows* GetPluginWindows();
