#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/dsp/afresponse.h"
#include "core/dsp/settings.h"
#include "core/dsp/streamprocessor.h"
#include "core/shared/ambivoxipcclient.h"
#include "core/shared/ipcmessagewindow.h"
#include "core/shared/pluginipcmessagelistener.h"
#include "plugin/source/aurelayanalytics.h"
#include "plugin/source/configmanager.h"
#include "plugin/source/dawhostinfo.h"
#include "plugin/source/ianalyticsaudioprocessor.h"
#include "plugin/source/iaudioprocessor.h"
#include "plugin/source/onboardingmanager.h"
#include "plugin/source/popupthread.h"
#include "plugin/source/sharedpresets.h"
#include "plugin/source/uisettings.h"

// The plug-in's audio processor: one correction engine and one settings record per mode (headphones,
// loudspeakers), the active mode's engine correcting every stereo block of the host.
//
// The legacy parameter API of JUCE's AudioProcessor is the one the plug-in serves; those calls are deprecated in
// JUCE 7, so the overrides below are not deprecated themselves.
class JuceAudioProcessor : public juce::AudioProcessor,
                           public IAudioProcessor,
                           public IAnalyticsAudioProcessor,
                           public Kestrune::IPluginIPCMessageListener {
 public:
  using StreamProcessor = Kestrune::DSP::StreamProcessor;

  // Both modes' settings as the state document holds them.
  struct StateDocument {
    bool headphoneMode = false;
    UISettings headphone;
    UISettings speaker;
  };

  JuceAudioProcessor();
  ~JuceAudioProcessor() override;

  // juce::AudioProcessor
  const juce::String getName() const override;
  void prepareToPlay(double sampleRate, int samplesPerBlock) override;
  void releaseResources() override;
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }
  const juce::String getInputChannelName(int channelIndex) const override;
  const juce::String getOutputChannelName(int channelIndex) const override;
  bool isInputChannelStereoPair(int index) const override;
  bool isOutputChannelStereoPair(int index) const override;
  bool silenceInProducesSilenceOut() const override;
  double getTailLengthSeconds() const override;
  bool acceptsMidi() const override;
  bool producesMidi() const override;
  void setNonRealtime(bool isNonRealtime) noexcept override;
  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override;
  int getNumParameters() override;
  const juce::String getParameterName(int parameterIndex) override;
  float getParameter(int parameterIndex) override;
  const juce::String getParameterText(int parameterIndex) override;
  void setParameter(int parameterIndex, float newValue) override;
  bool isMetaParameter(int parameterIndex) const override;
  int getNumPrograms() override;
  int getCurrentProgram() override;
  void setCurrentProgram(int index) override;
  const juce::String getProgramName(int index) override;
  void changeProgramName(int index, const juce::String& newName) override;
  void getStateInformation(juce::MemoryBlock& destData) override;
  void setStateInformation(const void* data, int sizeInBytes) override;

  // The text of parameter `index` at `value`: "On"/"Off", or "Headphone"/"Speaker", split above 0.5.
  static juce::String GetParameterTextForValue(int index, float value);

  // IAudioProcessor
  // Any thread: raises the request that the open editor takes on its next timer tick (TakeEditorRefreshRequest).
  void NotifyEditor() override;
  std::shared_ptr<AurelayAnalytics> GetAnalytics() override { return m_analytics; }
  // The onboarding tour's progress, shared with the editor; saved when the processor goes.
  std::shared_ptr<OnboardingManager> GetOnboardingManager() const { return m_onboarding; }
  void ShowUseAurelayForProfiles() override;

  // IAnalyticsAudioProcessor
  const UISettings& GetCurrentSettings() const override;
  UISettings CopyCurrentSettings() const override;
  juce::String GetProfilePath() const override;
  bool IsHeadphoneMode() const override;

  // Kestrune::IPluginIPCMessageListener
  // The system-wide application's answer to a profile request: the open editor loads the file and comes to the
  // front; without an editor it is dropped.
  void OnProfileFileMessage(const std::string& data) override;
  // A profile path to load into the active mode (read only, plain files only).
  void OnProfilePathMessage(const std::string& data) override;

  // True once after NotifyEditor: the editor refreshes its controls then.
  bool TakeEditorRefreshRequest() { return m_editorRefreshRequested.exchange(false); }

  // The active engine's curves and read-outs for the editor.
  AFResponse GetAmplitudeCurve1();
  AFResponse GetAmplitudeCurve2();
  AFResponse GetAmplitudeCurve3();
  AFResponse GetAmplitudeCurve4();
  AFResponse GetAmplitudeCurve5();
  AFResponse GetCorrectionCurve1();
  AFResponse GetCorrectionCurve2();
  AFResponse GetCorrectionCurve3();
  AFResponse GetCorrectionCurve4();
  AFResponse GetTargetCurve();
  AFResponse GetBalancedLeftMeasuredResponse();
  AFResponse GetBalancedRightMeasuredResponse();
  float GetHeadroomLimit();
  void ResetInputClip();
  void ResetOutputClip();
  bool HasLimitCurve();
  bool HasBandPairs();
  bool HasErrorBands();
  bool IsAveragedProfile();
  bool IsIndividualProfile();
  bool GetMonoCorrection();

  // Notices and dialogs, each replacing the window of its kind (message thread).
  void ShowThanksForFeedback();
  void ShowNoInternetConnection();
  void ShowFeedbackDialog();
  void ShowYoureUpToDate(const std::string& version);
  void ShowUpdatesAvailable(const std::string& installedVersion, const std::string& latestVersion);
  // Called when offline rendering starts (any thread): the render-bypass notice, at most once per render, only
  // while the correction is on and the host does not bypass the plug-in.
  void ShowRenderBypassNotice();

  // The update check, on the calling thread. A check the user asked for reports every outcome; an automatic one
  // shows only an available update.
  void StartUpdateCheck(bool userAsked);
  // An automatic check, once per processor, when "notifyMeAboutUpdates" is on.
  void CheckForUpdatesOnce();
  // A non-empty comment goes to the analytics and, with an e-mail address, to the help desk (synchronously).
  void SendFeedback(const std::string& email, const std::string& comment);

  bool GetDoNotShow() const { return m_config.GetDoNotShow(); }
  void SetDoNotShow(bool value) const { m_config.SetDoNotShow(value); }
  void SetFirstRun(bool value) const { m_config.SetFirstRun(value); }
  bool GetNotifyMeAboutUpdates() const { return m_config.GetNotifyMeAboutUpdates(); }
  void SetNotifyMeAboutUpdates(bool value) const { m_config.SetNotifyMeAboutUpdates(value); }
  // Reads "FirstRun" again; false when the settings key cannot be written.
  void RefreshFirstRun();
  static std::string GetProfileKeyText();

  // Replaces the named receiver window by one of class "PluginIPCMessageWindow" + `name`; a failure is logged
  // and leaves none. The last IPC profile time goes back to 0.
  void ResetIpcClient(const std::string& name);
  // The named receiver's suffix; empty before ResetIpcClient.
  std::string GetIpcSessionId() const { return m_ipcSessionId; }
  // The process's sender to the system-wide application. Its reply address is the default receiver of the
  // processor that first asked while that one lives; then the next processor that asks gives its own.
  std::shared_ptr<Kestrune::CAmbivoxIPCClient> GetAmbivoxIpcClient();

  // The host's own bypass of the plug-in, as its wrapper learns it.
  virtual void SetHostBypassed(bool bypassed) { m_hostBypassed = bypassed; }
  virtual bool IsHostBypassed() const { return m_hostBypassed; }

  // Makes the headphone or the loudspeaker pair active; the host's latency follows the new engine.
  void SetHeadphoneMode(bool headphone);

  // Stores `record` as the given mode's settings and passes what changed to that mode's engine; `force` passes
  // the target, filter and limits even when unchanged. A changed profile path is loaded (read only).
  void ApplyModeSettings(const UISettings& record, bool headphone, bool force);
  // The same for the active mode, not forced.
  void ApplySettings(const UISettings& record);
  // Loads a profile file into the active mode; false when it cannot be loaded (the mode is then without one).
  bool LoadProfile(const juce::String& path);
  // Refreshes the shared preset list from "SharedSettings"; an empty value leaves it.
  void LoadSharedSettings();
  // Fits the active mode's bass boost and tilt to the loaded profile's measured response and applies them.
  void FitCustomTarget();

  // The registry's default settings: written when the editor closes, applied by a new processor while both
  // modes still hold factory settings.
  void SaveDefaultSettings();
  void LoadDefaultSettings();

  // The state document's element of one mode, all 24 attributes in their order, and its reading.
  static void WriteSettingsElement(const UISettings& record, juce::XmlElement& element);
  static UISettings ReadSettingsElement(const juce::XmlElement& element);
  // Both modes from a state document's root; nothing when a record holds a number the engine cannot run with.
  static std::optional<StateDocument> ReadStateDocument(const juce::XmlElement& root);
  std::unique_ptr<juce::XmlElement> CreateStateDocument() const;

  StreamProcessor& GetEngine(bool headphone) { return headphone ? *m_headphoneEngine : *m_speakerEngine; }
  StreamProcessor& GetActiveEngine() { return GetEngine(m_headphoneModeEnabled); }
  const UISettings& GetModeSettings(bool headphone) const { return headphone ? m_headphoneSettings : m_speakerSettings; }
  ConfigManager GetConfigManager() const { return m_config; }
  const DawHostInfo& GetHostInfo() const { return m_hostInfo; }
  const std::vector<SharedPreset>& GetSharedPresets() const { return m_sharedPresets; }
  bool IsFirstRun() const { return m_firstRun; }
  double GetSampleRate() const { return m_sampleRate; }
  const Kestrune::CIPCMessageWindow& GetReceiverWindow() const { return *m_receiverWindow; }
  const Kestrune::CIPCMessageWindow* GetNamedReceiverWindow() const { return m_namedReceiverWindow.get(); }
  bool HasRenderBypassNotice() const { return m_popupThread && m_popupThread->HasNotice(); }
  int64_t GetLastIpcProfileTime() const { return m_lastIpcProfileTime; }

  // The block size the engines run with for a host's block size: 1..2147483646 else 32, within 16..16384,
  // rounded down to a power of two.
  static uint64_t EngineBlockSize(int samplesPerBlock);

 private:
  void LoadProfileInto(StreamProcessor& engine, UISettings& applied, bool headphone);
  void ApplyTargetCurve(StreamProcessor& engine, const UISettings& applied);
  static void ApplyFilterType(StreamProcessor& engine, const UISettings& applied);
  // Notes both engines' latencies for the audio thread, and reports the active one's to the host when it
  // differs from the reported one.
  void ReportLatency();
  void ApplyStateDocument(const StateDocument& document, bool force);
  // Sets the mode and the configuration's mode flag; the audio thread switches engines at its next block.
  void SelectMode(bool headphone);
  // Audio thread: a switch to the engine of `headphone`, or back to it while it still sounds.
  void StartSwitch(bool headphone);
  // The active engine's block while the engine left at a mode switch still sounds: in chunks, each also through
  // the engine left, the two crossfaded.
  void ProcessSwitch(StreamProcessor& engine, StreamProcessor& leftEngine, float* const* channels, std::size_t frames);
  std::shared_ptr<AurelayAnalytics> MakeAnalytics() const;
  UISettings CopyModeSettings(bool headphone) const;
  bool ReadActiveFlag(bool UISettings::*flag) const;
  // Makes a window through the installed IPluginWindows into `slot`, replacing the one there.
  template <typename Make>
  void ReplaceWindow(std::unique_ptr<juce::DocumentWindow>& slot, Make make);

  AFResponse m_bassBoostShape;
  AFResponse m_tiltShape;
  std::unique_ptr<StreamProcessor> m_headphoneEngine;
  std::unique_ptr<StreamProcessor> m_speakerEngine;
  ConfigManager m_config;
  std::shared_ptr<AurelayAnalytics> m_analytics;
  std::shared_ptr<OnboardingManager> m_onboarding;
  DawHostInfo m_hostInfo;
  bool m_firstRun = false;
  bool m_updateCheckRan = false;
  std::atomic<bool> m_renderNoticeShown{false};
  // The notice windows and the render-bypass thread, empty until a notice is shown.
  std::unique_ptr<PopupThread> m_popupThread;
  std::unique_ptr<juce::DocumentWindow> m_useAurelayForProfilesWindow;
  std::unique_ptr<juce::DocumentWindow> m_youreUpToDateWindow;
  std::unique_ptr<juce::DocumentWindow> m_updatesAvailableWindow;
  std::unique_ptr<juce::DocumentWindow> m_noInternetConnectionWindow;
  std::unique_ptr<juce::DocumentWindow> m_feedbackDialogWindow;
  std::unique_ptr<juce::DocumentWindow> m_thanksForFeedbackWindow;
  std::atomic<bool> m_headphoneModeEnabled{true};  // read once per block by the audio thread
  // Guards the two records against readers on other threads; the thread that applies settings reads them
  // without it.
  mutable std::mutex m_settingsMutex;
  UISettings m_headphoneSettings;
  UISettings m_speakerSettings;
  std::vector<SharedPreset> m_sharedPresets;
  juce::String m_programName = "default";
  std::unique_ptr<Kestrune::CIPCMessageWindow> m_receiverWindow;
  std::unique_ptr<Kestrune::CIPCMessageWindow> m_namedReceiverWindow;
  std::string m_ipcSessionId;
  int64_t m_lastIpcProfileTime = 0;
  double m_sampleRate = 0.0;
  std::atomic<bool> m_hostBypassed{false};
  std::atomic<bool> m_editorRefreshRequested{false};
  // "DisableDAWCheck", read on the message thread, so that the offline switch reads no registry.
  std::atomic<bool> m_disableDawCheck{false};

  // A mode switch. The engine switched to starts from silence (its history would replay the audio it heard when
  // it was last active, with a gap where it heard nothing); the engine left plays on until the new one has
  // filled and faded in, then the two crossfade. A switch back while the engine left still sounds reverses the
  // crossfade from where it stands. Only the audio thread knows whether it still sounds, so it decides; the
  // other threads hand it the mode, each engine's fill and the fade.
  std::array<std::atomic<uint32_t>, 2> m_engineFill{};  // each engine's latency on its later channel, [headphone]
  std::atomic<uint32_t> m_switchFade{441};              // 10 ms at the sample rate
  // Set by prepareToPlay, which starts both engines afresh: the mode it found (1 speaker, 2 headphone) is the one
  // the audio thread's next block goes on from, with no switch under way.
  std::atomic<uint8_t> m_preparedMode{0};
  // The audio thread's own.
  bool m_processedHeadphone = true;         // the engine of its last block
  StreamProcessor* m_leftEngine = nullptr;  // the engine left, while it still sounds
  uint64_t m_switchHold = 0;                // frames before the crossfade goes on
  float m_switchWeight = 0.0f;              // of the active engine, 0 to 1
  std::array<std::vector<float>, 2> m_leftEngineBuffers;
};

// The plug-in's factory, called by its wrappers.
juce::AudioProcessor* createPluginFilter();
