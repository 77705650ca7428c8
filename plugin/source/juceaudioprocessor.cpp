#include "plugin/source/juceaudioprocessor.h"

#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <span>
#include <sstream>

#include "core/analytics/delayedevent.h"
#include "core/dsp/firconfigurator.h"
#include "core/dsp/targetcurves.h"
#include "core/feedback/feedbackwebrequest.h"
#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "core/softwaremanagement/applicationlauncher.h"
#include "core/softwaremanagement/operatingsystemtags.h"
#include "platform/crypto/profilekeytext.h"
#include "platform/win32/osversion.h"
#include "plugin/source/dawlockfile.h"
#include "plugin/source/pluginservices.h"
#include "plugin/source/pluginwindows.h"
#include "plugin/source/statechunk.h"
#include "plugin/source/updatechecker.h"

using Kestrune::DSP::CFirConfigurator;
using Kestrune::DSP::FirDesignParameters;

namespace {

constexpr const char* kVersion = "4.4.10.11";
constexpr const char* kBuild = "6d0ccd3253c0765ee7dfe4e35430144e171a44c9";
constexpr int kParameterCount = 3;
constexpr std::size_t kSwitchChunk = 1024;  // frames of the engine left processed at a time
const char* const kParameterNames[kParameterCount] = {"Calibration bypass", "Mono monitoring", "Plugin mode"};

AFResponse ParseCurveText(const std::string& text) {
  std::istringstream stream(text);
  return Kestrune::DSP::ParseCurveStream(stream);
}

// The predefined target of exactly this id; empty for an id that is not in the table.
AFResponse PredefinedTarget(const std::string& id) {
  for (const auto& target : Kestrune::DSP::GetPredefinedTargets())
    if (target.id == id) return ParseCurveText(target.text);
  return AFResponse();
}

float MaximumBoostDb(int index) {
  static const float table[] = {12.0f, 6.0f, 0.0f};
  return index >= 0 && index < 3 ? table[index] : 12.0f;
}

float LowBoostDb(int index) {
  static const float table[] = {-12.0f, 0.0f, 12.0f, 24.0f};
  return index >= 0 && index < 4 ? table[index] : 0.0f;
}

float HighBoostDb(int index) {
  static const float table[] = {0.0f, 6.0f, 12.0f};
  return index >= 0 && index < 3 ? table[index] : 0.0f;
}

FirDesignParameters FilterDesignFor(int filterType) {
  if (filterType == 0) return {Kestrune::DSP::MinPhase, 0.0f, 2000};
  if (filterType == 2) return {Kestrune::DSP::LinearPhase, 1.0f, 4000};
  return {Kestrune::DSP::MixedPhase, 0.38f, 4000};
}

// Profiles are only read, and only from plain files: a path from a host's chunk or from another process may name
// anything (a folder, a pipe that would block the reader, a device).
bool IsPlainFile(const std::string& utf8Path) {
  std::error_code error;
  return !utf8Path.empty() && std::filesystem::is_regular_file(std::filesystem::u8path(utf8Path), error);
}

// JUCE's integer reading (white space, a sign, the digits up to the first other character; 0 without digits),
// wrapping where the text's number does not fit instead of overflowing.
int32_t ReadInteger(const juce::String& text) {
  auto p = text.getCharPointer().findEndOfWhitespace();
  const bool negative = *p == '-';
  if (negative) ++p;
  uint32_t value = 0;
  for (juce::juce_wchar c = *p; c >= '0' && c <= '9'; c = *++p) value = value * 10 + static_cast<uint32_t>(c - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

// A double as a float; beyond the float range it becomes an infinity (which no record applies), never undefined.
// -0 becomes 0: the same setting, which then reads back as it is written whatever record it replaced.
float NarrowToFloat(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value) + 0.0f;
}

// Whether the engine can run with the record's numbers: the others are indices, mapped at application.
bool IsApplicable(const UISettings& record) {
  using namespace Kestrune::DSP::Processor;
  try {
    ValidateSetting(CorrectionAmountSetting{record.eqLevel});
    ValidateSetting(OutputGainSetting::FromDecibels(record.outputGain));
  } catch (const Kestrune::CException&) {
    return false;
  }
  return std::isfinite(record.customBassBoost) && std::isfinite(record.customTilt);
}

const juce::XmlElement* ChildIgnoringAsciiCase(const juce::XmlElement& parent, const char* tag) {
  for (const auto* child : parent.getChildIterator())
    if (strcasecmp(child->getTagName().toRawUTF8(), tag) == 0) return child;
  return nullptr;
}

AFResponse Halved(AFResponse curve) {
  for (auto& point : curve.amplitude) point.second /= 2.0f;
  curve.maximum /= 2.0f;
  curve.minimum /= 2.0f;
  return curve;
}

// The running system's version for the analytics envelope.
std::string PlatformVersion() {
  Platform::OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (Platform::RtlGetVersion(&info) != 0) return std::string();
  return Kestrune::FormatString("%u.%u.%u", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

// The process's sender to the system-wide application, and the processor whose receiver is its reply address.
struct AmbivoxClient {
  std::mutex mutex;
  std::shared_ptr<Kestrune::CAmbivoxIPCClient> client;
  const void* owner = nullptr;
};

AmbivoxClient& ProcessAmbivoxClient() {
  static AmbivoxClient shared;
  return shared;
}

}  // namespace

JuceAudioProcessor::JuceAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      m_headphoneEngine(std::make_unique<StreamProcessor>()),
      m_speakerEngine(std::make_unique<StreamProcessor>()),
      m_hostInfo(DawHostInfo::ForRunningHost()) {
  for (auto& buffer : m_leftEngineBuffers) buffer.assign(kSwitchChunk, 0.0f);
  const bool aax = wrapperType == wrapperType_AAX;
  const char* format = aax ? "AAX" : "VST";
  if (Kestrune::g_Logger.level >= Kestrune::LogLevel::Info) Kestrune::g_Logger.Print("Software version %s %s %s", format, kVersion, kBuild);

  m_receiverWindow = std::make_unique<Kestrune::CIPCMessageWindow>(
      L"PluginIPCMessageWindow" + Kestrune::ToUtf16(Kestrune::Analytics::NewSessionId()), this);

  m_analytics = MakeAnalytics();
  m_analytics->SetProcessor(this);
  if (const std::string interval = m_config.GetAnalyticsSettings(); !interval.empty())
    m_analytics->SetDeliveryInterval(interval);
  {
    auto launch = Kestrune::Analytics::CreateSoftwareLaunchEvent(m_analytics.get());
    launch.Fields.AddString("DAW", m_hostInfo.GetExecutableName());
    launch.Fields.AddString("DAWVersion", m_hostInfo.GetProductVersion());
    launch.Fields.AddString("PluginFormat", format);
  }

  m_headphoneEngine->SetEnabled(true);
  m_speakerEngine->SetEnabled(true);
  m_headphoneModeEnabled = true;
  m_bassBoostShape = ParseCurveText(Kestrune::DSP::BassBoostShapeText);
  m_tiltShape = ParseCurveText(Kestrune::DSP::TiltShapeText);
  m_headphoneSettings.balanceEQEnabled = true;
  LoadSharedSettings();
  ApplyModeSettings(UISettings(m_headphoneSettings), true, true);
  ApplyModeSettings(UISettings(m_speakerSettings), false, true);
  m_firstRun = m_config.GetFirstRun();
  m_config.SetHeadphoneMode(m_headphoneModeEnabled);
  m_disableDawCheck = m_config.GetDisableDAWCheck();
  m_onboarding = std::make_shared<OnboardingManager>();
  m_onboarding->FromJson(m_config.GetOnboardingData());
  LoadDefaultSettings();
  m_analytics->UpdateStatisticsFromProcessor();
  DawLockFile::AddInstance();
  m_renderNoticeShown = false;
}

JuceAudioProcessor::~JuceAudioProcessor() {
  m_useAurelayForProfilesWindow.reset();
  m_config.SetOnboardingData(m_onboarding->ToJson());
  m_onboarding.reset();
  DawLockFile::RemoveInstance();
  Kestrune::Analytics::CreateSoftwareQuitEvent(m_analytics.get());
  {
    // Answers must not be addressed to this processor's receiver once it is gone.
    AmbivoxClient& shared = ProcessAmbivoxClient();
    std::lock_guard lock(shared.mutex);
    if (shared.owner == this) {
      shared.client.reset();
      shared.owner = nullptr;
    }
  }
  m_namedReceiverWindow.reset();
  m_receiverWindow.reset();
  m_thanksForFeedbackWindow.reset();
  m_feedbackDialogWindow.reset();
  m_noInternetConnectionWindow.reset();
  m_updatesAvailableWindow.reset();
  m_youreUpToDateWindow.reset();
  m_popupThread.reset();
  // The editor may hold the service a little longer; it reads this processor no more.
  m_analytics->SetProcessor(nullptr);
}

std::shared_ptr<AurelayAnalytics> JuceAudioProcessor::MakeAnalytics() const {
  const PluginServiceSettings services = GetPluginServiceSettings();
  AurelayAnalytics::Settings settings;
  settings.Version = kVersion;
  settings.Product = "AurelayPlugin";
  settings.ComputerId = m_config.GetComputerId();
  settings.SessionId = Kestrune::Analytics::NewSessionId();
  settings.PlatformVersion = PlatformVersion();
  settings.UploadUrl = services.analyticsUploadAddress;
  settings.StorePath = Kestrune::GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Plugin" / "Analytics";
  return std::make_shared<AurelayAnalytics>(settings);
}

const juce::String JuceAudioProcessor::getName() const { return "Kestrune Aurelay 4"; }

uint64_t JuceAudioProcessor::EngineBlockSize(int samplesPerBlock) {
  uint64_t size = samplesPerBlock >= 1 && samplesPerBlock <= 2147483646 ? uint64_t(samplesPerBlock) : 32;
  size = std::clamp<uint64_t>(size, 16, 16384);
  uint64_t power = 16;
  while (power * 2 <= size) power *= 2;
  return power;
}

void JuceAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock) {
  const uint64_t block = EngineBlockSize(samplesPerBlock);
  // A rate the engine cannot run with would throw out of the host's call: it is logged and the engines keep
  // their rate.
  const bool rateUsable = sampleRate >= 1.0 && sampleRate <= 768000.0;
  if (!rateUsable) Kestrune::g_Logger.Print(Kestrune::LogLevel::Warning, "Sample rate %f not used", sampleRate);
  {
    auto headphoneScope = m_headphoneEngine->OpenScope();
    auto speakerScope = m_speakerEngine->OpenScope();
    if (rateUsable) {
      m_headphoneEngine->SetSampleRate(static_cast<uint64_t>(sampleRate));
      m_speakerEngine->SetSampleRate(static_cast<uint64_t>(sampleRate));
    }
    m_headphoneEngine->SetBlockSize(block);
    m_speakerEngine->SetBlockSize(block);
    m_headphoneEngine->Reset();
    m_speakerEngine->Reset();
  }
  // Both engines start afresh: a switch under way ends at the next block. The fills come first, for a switch
  // that follows at once.
  if (rateUsable) m_switchFade = static_cast<uint32_t>(std::max(1L, std::lround(sampleRate * 0.01)));
  ReportLatency();
  m_preparedMode = m_headphoneModeEnabled ? 2 : 1;
  m_sampleRate = sampleRate;
  m_analytics->SetSampleRate(sampleRate);
  m_disableDawCheck = m_config.GetDisableDAWCheck();
  NotifyEditor();
}

void JuceAudioProcessor::releaseResources() {}

void JuceAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
  const int frames = buffer.getNumSamples();
  if (std::min(getTotalNumInputChannels(), getTotalNumOutputChannels()) != 2 || frames <= 0 ||
      buffer.getNumChannels() < 2)
    return;
  float* const channels[2] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
  const bool headphone = m_headphoneModeEnabled;
  // A plain load first: the exchange is for the rare block after a prepare.
  if (m_preparedMode.load(std::memory_order_relaxed) != 0) {
    m_processedHeadphone = m_preparedMode.exchange(0) == 2;
    m_leftEngine = nullptr;
  }
  if (headphone != m_processedHeadphone) StartSwitch(headphone);
  StreamProcessor& engine = GetEngine(headphone);
  auto& chain = engine.GetProcessChain();
  if (m_leftEngine) {
    ProcessSwitch(engine, *m_leftEngine, channels, static_cast<std::size_t>(frames));
  } else {
    chain.Process(std::span<float* const>(channels, 2), static_cast<std::size_t>(frames));
  }
  // The chain's own bypass mask, read without the engine's settings lock, which a commit may hold for long.
  if (chain.GetBypassMask() == 0) m_analytics->UpdatePlaybackState(!chain.IsOutputBelowThreshold(), uint64_t(frames));
  for (int channel = 2; channel < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
    buffer.clear(channel, 0, frames);
}

void JuceAudioProcessor::StartSwitch(bool headphone) {
  StreamProcessor& engine = GetEngine(headphone);
  if (m_leftEngine == &engine) {
    // Still sounding: the crossfade turns back from where it stands.
    m_switchWeight = 1.0f - m_switchWeight;
    m_switchHold = 0;
  } else {
    // It has not been processed since it was left, or was left part-way through a block.
    engine.GetProcessChain().RequestHardReset();
    m_switchWeight = 0.0f;
    m_switchHold = uint64_t(m_engineFill[headphone].load()) + m_switchFade.load();
  }
  m_leftEngine = &GetEngine(!headphone);
  m_processedHeadphone = headphone;
}

void JuceAudioProcessor::ProcessSwitch(StreamProcessor& engine, StreamProcessor& leftEngine, float* const* channels,
                                       std::size_t frames) {
  std::size_t done = 0;
  const float step = 1.0f / static_cast<float>(m_switchFade.load());
  while (m_switchWeight < 1.0f && done < frames) {
    const std::size_t count = std::min(frames - done, kSwitchChunk);
    float* const active[2] = {channels[0] + done, channels[1] + done};
    float* const left[2] = {m_leftEngineBuffers[0].data(), m_leftEngineBuffers[1].data()};
    for (int c = 0; c < 2; ++c) std::copy_n(active[c], count, left[c]);
    engine.GetProcessChain().Process(std::span<float* const>(active, 2), count);
    leftEngine.GetProcessChain().Process(std::span<float* const>(left, 2), count);
    for (std::size_t i = 0; i < count; ++i) {
      if (m_switchHold != 0) {
        --m_switchHold;
      } else {
        m_switchWeight = std::min(1.0f, m_switchWeight + step);
      }
      // Exact at both ends, and where the two engines agree (no profile in either mode), bit for bit.
      if (m_switchWeight < 1.0f)
        for (int c = 0; c < 2; ++c) active[c][i] = left[c][i] + m_switchWeight * (active[c][i] - left[c][i]);
    }
    done += count;
  }
  if (m_switchWeight >= 1.0f) m_leftEngine = nullptr;
  if (done < frames) {
    float* const rest[2] = {channels[0] + done, channels[1] + done};
    engine.GetProcessChain().Process(std::span<float* const>(rest, 2), frames - done);
  }
}

const juce::String JuceAudioProcessor::getInputChannelName(int channelIndex) const {
  return "Ch" + juce::String(channelIndex + 1);
}

const juce::String JuceAudioProcessor::getOutputChannelName(int channelIndex) const {
  return "Ch" + juce::String(channelIndex + 1);
}

bool JuceAudioProcessor::isInputChannelStereoPair(int) const { return true; }
bool JuceAudioProcessor::isOutputChannelStereoPair(int) const { return true; }
bool JuceAudioProcessor::silenceInProducesSilenceOut() const { return false; }
double JuceAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool JuceAudioProcessor::acceptsMidi() const { return false; }
bool JuceAudioProcessor::producesMidi() const { return false; }

void JuceAudioProcessor::setNonRealtime(bool isNonRealtime) noexcept {
  juce::AudioProcessor::setNonRealtime(isNonRealtime);
  try {
    if (!m_hostInfo.IsListed() && !m_disableDawCheck) return;
    if (isNonRealtime)
      ShowRenderBypassNotice();
    else
      m_renderNoticeShown = false;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

juce::AudioProcessorEditor* JuceAudioProcessor::createEditor() {
  m_editorRefreshRequested = false;  // a new editor shows everything as it is
  IPluginWindows* windows = GetPluginWindows();
  return windows ? windows->CreateEditor(*this) : nullptr;
}
bool JuceAudioProcessor::hasEditor() const { return true; }

int JuceAudioProcessor::getNumParameters() { return kParameterCount; }

const juce::String JuceAudioProcessor::getParameterName(int parameterIndex) {
  return parameterIndex >= 0 && parameterIndex < kParameterCount ? kParameterNames[parameterIndex] : "";
}

float JuceAudioProcessor::getParameter(int parameterIndex) {
  switch (parameterIndex) {
    case 0: return ReadActiveFlag(&UISettings::bypassEnabled) ? 1.0f : 0.0f;
    case 1: return ReadActiveFlag(&UISettings::monoMixEnabled) ? 1.0f : 0.0f;
    case 2: return m_headphoneModeEnabled ? 1.0f : 0.0f;
    default: return 0.0f;
  }
}

juce::String JuceAudioProcessor::GetParameterTextForValue(int index, float value) {
  if (index == 0 || index == 1) return value > 0.5f ? "On" : "Off";
  if (index == 2) return value > 0.5f ? "Headphone" : "Speaker";
  return {};
}

const juce::String JuceAudioProcessor::getParameterText(int parameterIndex) {
  return GetParameterTextForValue(parameterIndex, getParameter(parameterIndex));
}

void JuceAudioProcessor::setParameter(int parameterIndex, float newValue) {
  const bool on = newValue >= 0.5f;
  if (parameterIndex == 0 || parameterIndex == 1) {
    UISettings record = CopyCurrentSettings();
    bool& flag = parameterIndex == 0 ? record.bypassEnabled : record.monoMixEnabled;
    if (flag == on) return;
    flag = on;
    NotifyEditor();
    ApplySettings(record);
    m_analytics->SendSettingsChangedEvent();
  } else if (parameterIndex == 2) {
    if (on == m_headphoneModeEnabled) return;
    SetHeadphoneMode(on);
    NotifyEditor();
    m_analytics->SendSettingsChangedEvent();
  }
}

bool JuceAudioProcessor::isMetaParameter(int parameterIndex) const { return parameterIndex == 2; }

int JuceAudioProcessor::getNumPrograms() { return 1; }
int JuceAudioProcessor::getCurrentProgram() { return 0; }
void JuceAudioProcessor::setCurrentProgram(int) {}
const juce::String JuceAudioProcessor::getProgramName(int) { return m_programName; }
void JuceAudioProcessor::changeProgramName(int, const juce::String& newName) { m_programName = newName; }

void JuceAudioProcessor::NotifyEditor() { m_editorRefreshRequested = true; }

const UISettings& JuceAudioProcessor::GetCurrentSettings() const {
  return m_headphoneModeEnabled ? m_headphoneSettings : m_speakerSettings;
}

UISettings JuceAudioProcessor::CopyModeSettings(bool headphone) const {
  std::lock_guard lock(m_settingsMutex);
  return headphone ? m_headphoneSettings : m_speakerSettings;
}

UISettings JuceAudioProcessor::CopyCurrentSettings() const { return CopyModeSettings(m_headphoneModeEnabled); }

bool JuceAudioProcessor::ReadActiveFlag(bool UISettings::*flag) const {
  std::lock_guard lock(m_settingsMutex);
  return (m_headphoneModeEnabled ? m_headphoneSettings : m_speakerSettings).*flag;
}

juce::String JuceAudioProcessor::GetProfilePath() const { return CopyCurrentSettings().profile; }
bool JuceAudioProcessor::IsHeadphoneMode() const { return m_headphoneModeEnabled; }

namespace {

// Data from another process as a JUCE text; nothing for bytes that are not UTF-8, which JUCE's decoding would
// read past.
std::optional<juce::String> MessageText(const std::string& data) {
  if (!juce::CharPointer_UTF8::isValidString(data.c_str(), static_cast<int>(data.size()))) {
    Kestrune::g_Logger.Print(Kestrune::LogLevel::Warning, "Inter-process message refused: its data is not UTF-8");
    return std::nullopt;
  }
  return juce::String::fromUTF8(data.c_str(), static_cast<int>(data.size()));
}

}  // namespace

void JuceAudioProcessor::OnProfileFileMessage(const std::string& data) {
  auto* editor = getActiveEditor();
  auto* target = dynamic_cast<IPluginEditor*>(editor);
  if (!target) return;
  const auto path = MessageText(data);
  if (!path) return;
  target->LoadProfileFile(1, *path);
  editor->toFront(true);
}

void JuceAudioProcessor::OnProfilePathMessage(const std::string& data) {
  const auto path = MessageText(data);
  if (!path || !LoadProfile(*path)) return;
  m_lastIpcProfileTime = juce::Time::currentTimeMillis();
  NotifyEditor();
}

void JuceAudioProcessor::SetHeadphoneMode(bool headphone) {
  SelectMode(headphone);
  ReportLatency();
}

void JuceAudioProcessor::SelectMode(bool headphone) {
  m_headphoneModeEnabled = headphone;
  m_config.SetHeadphoneMode(headphone);
}

void JuceAudioProcessor::ReportLatency() {
  // Both, before the mode may change: a switch reads the fill of the engine it switches to, which lasts until
  // its later channel sounds. The host is told the earlier channel's latency.
  int latency[2];
  for (const bool headphone : {false, true}) {
    StreamProcessor& engine = GetEngine(headphone);
    auto scope = engine.OpenScope();  // both read from one commit
    latency[headphone] = engine.GetLatency(Kestrune::DSP::Processor::AllStages);
    const Kestrune::DSP::SLatencyInfo info = engine.GetLatencyInfo();
    m_engineFill[headphone] = static_cast<uint32_t>(std::max(info.leftTotalSamples, info.rightTotalSamples));
  }
  setLatencySamples(latency[m_headphoneModeEnabled]);
}

void JuceAudioProcessor::ApplyModeSettings(const UISettings& record, bool headphone, bool force) {
  const UISettings previous = CopyModeSettings(headphone);
  StreamProcessor& engine = GetEngine(headphone);
  const bool profileChanged = record.profile != previous.profile;
  const bool targetChanged = force || record.predefinedPresetID != previous.predefinedPresetID ||
                             record.targetType != previous.targetType ||
                             record.customBassBoost != previous.customBassBoost ||
                             record.customTilt != previous.customTilt;
  const bool filterChanged = force || record.filterType != previous.filterType;
  const bool limitsChanged = force || record.limitLowBoost != previous.limitLowBoost ||
                             record.limitMaximum != previous.limitMaximum ||
                             record.limitHighBoost != previous.limitHighBoost;
  UISettings applied = record;
  if (profileChanged) LoadProfileInto(engine, applied, headphone);
  if (targetChanged) ApplyTargetCurve(engine, applied);
  if (filterChanged) ApplyFilterType(engine, applied);
  if (limitsChanged)
    engine.SetCorrectionLimits(MaximumBoostDb(applied.limitMaximum), LowBoostDb(applied.limitLowBoost),
                               HighBoostDb(applied.limitHighBoost));
  engine.SetAvoidClipping(applied.avoidClippingEnabled);
  engine.SetCorrectionAmount(applied.eqLevel);
  engine.SetOutputGain(applied.outputGain);
  engine.SetBypass(applied.bypassEnabled);
  engine.SetMonoMix(applied.monoMixEnabled);
  engine.SetChannelBalance(applied.balanceEQEnabled);
  {
    std::lock_guard lock(m_settingsMutex);
    (headphone ? m_headphoneSettings : m_speakerSettings) = std::move(applied);
  }
  ReportLatency();
}

void JuceAudioProcessor::ApplySettings(const UISettings& record) { ApplyModeSettings(record, m_headphoneModeEnabled, false); }

void JuceAudioProcessor::LoadProfileInto(StreamProcessor& engine, UISettings& applied, bool headphone) {
  const std::string path = applied.profile.toStdString();
  CFirConfigurator profile;
  profile.SetKeyText(Kestrune::Platform::GetProfileKeyText());
  const int result = IsPlainFile(path) ? profile.LoadFile(path, headphone) : -1;
  if (result == 0) {
    engine.SetCalibrationProfile(profile);
  } else {
    engine.SetCalibrationProfile(CFirConfigurator());
    applied.profile.clear();
  }
  // The host hears the active engine: its latency is the one reported, whichever engine was loaded.
  ReportLatency();
}

void JuceAudioProcessor::ApplyTargetCurve(StreamProcessor& engine, const UISettings& applied) {
  AFResponse target;
  if (applied.targetType == 1) {
    target = Kestrune::DSP::MakeBoostAndTiltTarget(applied.customBassBoost, applied.customTilt);
  } else if (applied.targetType == 2) {
    target = PredefinedTarget(applied.predefinedPresetID);
  }
  engine.SetLeftTargetCurve(target);
  engine.SetRightTargetCurve(target);
}

void JuceAudioProcessor::ApplyFilterType(StreamProcessor& engine, const UISettings& applied) {
  engine.SetFilterParameters(FilterDesignFor(applied.filterType));
}

bool JuceAudioProcessor::LoadProfile(const juce::String& path) {
  UISettings record = GetCurrentSettings();
  record.profile = path;
  ApplySettings(record);
  return GetCurrentSettings().profile == path;
}

void JuceAudioProcessor::LoadSharedSettings() {
  const std::string text = m_config.GetSharedSettings();
  if (!text.empty()) m_sharedPresets = ParseSharedPresets(text);
}

void JuceAudioProcessor::FitCustomTarget() {
  StreamProcessor& engine = GetActiveEngine();
  const AFResponse average =
      Halved(AFResponse::Sum(engine.GetBalancedLeftMeasuredResponse(), engine.GetBalancedRightMeasuredResponse()));
  double sumBB = 0, sumTT = 0, sumBT = 0, sumBD = 0, sumTD = 0;
  const float first = std::log(18.0f), last = std::log(15000.0f);
  const float step = (last - first) / 99.0f;
  for (float v = first; v <= last; v += step) {
    const float hz = std::exp(v);
    if (hz > 100.0f && hz < 1000.0f) continue;
    const double b = Kestrune::DSP::InterpolateCurve(m_bassBoostShape.amplitude, hz);
    const double t = Kestrune::DSP::InterpolateCurve(m_tiltShape.amplitude, hz);
    const double d = Kestrune::DSP::InterpolateCurve(average.amplitude, hz);
    sumBB += b * b;
    sumTT += t * t;
    sumBT += b * t;
    sumBD += b * d;
    sumTD += t * d;
  }
  const double determinant = sumBB * sumTT - sumBT * sumBT;
  const double x = determinant != 0.0 ? (sumTT * sumBD - sumBT * sumTD) / determinant : 0.0;
  const double y = determinant != 0.0 ? (sumBB * sumTD - sumBT * sumBD) / determinant : 0.0;
  auto quantised = [](double value) { return std::isfinite(value) ? std::clamp(value, -6.0, 6.0) : 0.0; };
  UISettings record = GetCurrentSettings();
  record.customBassBoost = static_cast<float>(quantised(std::floor(x + 0.5)));
  record.customTilt = static_cast<float>(quantised(2.0 * std::floor((y + 0.5) / 2.0)));
  ApplySettings(record);
}

// The state document.

void JuceAudioProcessor::WriteSettingsElement(const UISettings& r, juce::XmlElement& e) {
  auto flag = [](bool value) { return juce::String(value ? "1" : "0"); };
  auto real = [](float value) { return juce::String(static_cast<double>(value)); };
  e.setAttribute("profile", r.profile);
  e.setAttribute("bypassEnabled", flag(r.bypassEnabled));
  e.setAttribute("balanceEQEnabled", flag(r.balanceEQEnabled));
  e.setAttribute("monoMixEnabled", flag(r.monoMixEnabled));
  e.setAttribute("avoidClippingEnabled", flag(r.avoidClippingEnabled));
  e.setAttribute("enableRenderBypassNotification", flag(r.enableRenderBypassNotification));
  e.setAttribute("eqLevel", real(r.eqLevel));
  e.setAttribute("filterType", r.filterType);
  e.setAttribute("outputGain", real(r.outputGain));
  e.setAttribute("targetType", r.targetType);
  e.setAttribute("customBassBoost", real(r.customBassBoost));
  e.setAttribute("customTilt", real(r.customTilt));
  e.setAttribute("limitMaximum", r.limitMaximum);
  e.setAttribute("limitLowBoost", r.limitLowBoost);
  e.setAttribute("limitHighBoost", r.limitHighBoost);
  e.setAttribute("predefinedPresetID", juce::String::fromUTF8(r.predefinedPresetID.c_str()));
  e.setAttribute("targetVisible", flag(r.targetVisible));
  e.setAttribute("beforeVisible", flag(r.beforeVisible));
  e.setAttribute("afterVisible", flag(r.afterVisible));
  e.setAttribute("correctionVisible", flag(r.correctionVisible));
  e.setAttribute("phaseVisible", flag(r.phaseVisible));
  e.setAttribute("limitVisible", flag(r.limitVisible));
  e.setAttribute("leftVisible", flag(r.leftVisible));
  e.setAttribute("rightVisible", flag(r.rightVisible));
}

UISettings JuceAudioProcessor::ReadSettingsElement(const juce::XmlElement& e) {
  UISettings r;
  auto integer = [&e](const char* name, int32_t& field) {
    if (e.hasAttribute(name)) field = ReadInteger(e.getStringAttribute(name));
  };
  auto real = [&e](const char* name, float& field) {
    if (e.hasAttribute(name)) field = NarrowToFloat(e.getStringAttribute(name).getDoubleValue());
  };
  r.profile = e.getStringAttribute("profile");
  r.bypassEnabled = e.getBoolAttribute("bypassEnabled", true);
  r.balanceEQEnabled = e.getBoolAttribute("balanceEQEnabled", false);
  r.monoMixEnabled = e.getBoolAttribute("monoMixEnabled", false);
  r.avoidClippingEnabled = e.getBoolAttribute("avoidClippingEnabled", false);
  r.enableRenderBypassNotification = e.getBoolAttribute("enableRenderBypassNotification", true);
  real("eqLevel", r.eqLevel);
  real("outputGain", r.outputGain);
  integer("filterType", r.filterType);
  integer("targetType", r.targetType);
  real("customBassBoost", r.customBassBoost);
  real("customTilt", r.customTilt);
  integer("limitMaximum", r.limitMaximum);
  integer("limitLowBoost", r.limitLowBoost);
  integer("limitHighBoost", r.limitHighBoost);
  r.predefinedPresetID = e.getStringAttribute("predefinedPresetID").toStdString();
  r.leftVisible = e.getBoolAttribute("leftVisible", true);
  r.rightVisible = e.getBoolAttribute("rightVisible", true);
  r.targetVisible = e.getBoolAttribute("targetVisible", true);
  r.beforeVisible = e.getBoolAttribute("beforeVisible", false);
  r.afterVisible = e.getBoolAttribute("afterVisible", true);
  r.correctionVisible = e.getBoolAttribute("correctionVisible", false);
  r.phaseVisible = e.getBoolAttribute("phaseVisible", false);
  r.limitVisible = e.getBoolAttribute("limitVisible", false);
  return r;
}

std::unique_ptr<juce::XmlElement> JuceAudioProcessor::CreateStateDocument() const {
  auto state = std::make_unique<juce::XmlElement>("state");
  state->setAttribute("headphoneModeEnabled", m_headphoneModeEnabled ? "1" : "0");
  auto* headphone = new juce::XmlElement("settingsHP");
  auto* speaker = new juce::XmlElement("settingsLS");
  WriteSettingsElement(CopyModeSettings(true), *headphone);
  WriteSettingsElement(CopyModeSettings(false), *speaker);
  state->addChildElement(headphone);
  state->addChildElement(speaker);
  return state;
}

std::optional<JuceAudioProcessor::StateDocument> JuceAudioProcessor::ReadStateDocument(const juce::XmlElement& root) {
  StateDocument document;
  document.headphoneMode = root.getBoolAttribute("headphoneModeEnabled", false);
  if (const auto* element = ChildIgnoringAsciiCase(root, "settingsHP")) document.headphone = ReadSettingsElement(*element);
  if (const auto* element = ChildIgnoringAsciiCase(root, "settingsLS")) document.speaker = ReadSettingsElement(*element);
  document.headphone.balanceEQEnabled = true;
  if (!IsApplicable(document.headphone) || !IsApplicable(document.speaker)) return std::nullopt;
  return document;
}

void JuceAudioProcessor::ApplyStateDocument(const StateDocument& document, bool force) {
  if (force) {
    if (!(document.headphone == m_headphoneSettings)) ApplyModeSettings(document.headphone, true, true);
    if (!(document.speaker == m_speakerSettings)) ApplyModeSettings(document.speaker, false, true);
  } else {
    ApplyModeSettings(document.headphone, true, false);
    ApplyModeSettings(document.speaker, false, false);
  }
  // The mode last: a switch starts with the engine's restored settings and the fill they bring.
  SelectMode(document.headphoneMode);
  ReportLatency();
}

void JuceAudioProcessor::getStateInformation(juce::MemoryBlock& destData) {
  WriteStateChunk(*CreateStateDocument(), destData);
}

void JuceAudioProcessor::setStateInformation(const void* data, int sizeInBytes) {
  const auto root = ReadStateChunk(data, sizeInBytes);
  if (!root) return;
  const auto document = ReadStateDocument(*root);
  if (!document) return;
  ApplyStateDocument(*document, true);
  NotifyEditor();
}

void JuceAudioProcessor::SaveDefaultSettings() {
  m_config.SetDefaultSettings(CreateStateDocument()->toString(juce::XmlElement::TextFormat().singleLine()).toStdString());
}

void JuceAudioProcessor::LoadDefaultSettings() {
  const std::string text = m_config.GetDefaultSettings();
  UISettings factoryHeadphone;
  factoryHeadphone.balanceEQEnabled = true;
  if (!(m_headphoneSettings == factoryHeadphone) || !(m_speakerSettings == UISettings())) return;
  const auto root = ParseStateText(text);
  if (!root) return;
  const auto document = ReadStateDocument(*root);
  if (document) ApplyStateDocument(*document, false);
}

// Editor services.

AFResponse JuceAudioProcessor::GetAmplitudeCurve1() { return GetActiveEngine().GetSecondBandPairCurve(); }
AFResponse JuceAudioProcessor::GetAmplitudeCurve2() { return GetActiveEngine().GetFirstBandPairCurve(); }
AFResponse JuceAudioProcessor::GetAmplitudeCurve3() { return GetActiveEngine().GetSecondErrorBand(); }
AFResponse JuceAudioProcessor::GetAmplitudeCurve4() { return GetActiveEngine().GetFirstErrorBand(); }
AFResponse JuceAudioProcessor::GetAmplitudeCurve5() { return GetActiveEngine().GetLimitCurve(); }
AFResponse JuceAudioProcessor::GetCorrectionCurve1() { return GetActiveEngine().GetRightSimulatedResponse(); }
AFResponse JuceAudioProcessor::GetCorrectionCurve2() { return GetActiveEngine().GetLeftSimulatedResponse(); }
AFResponse JuceAudioProcessor::GetCorrectionCurve3() { return GetActiveEngine().GetRightFilterResponse(); }
AFResponse JuceAudioProcessor::GetCorrectionCurve4() { return GetActiveEngine().GetLeftFilterResponse(); }
AFResponse JuceAudioProcessor::GetTargetCurve() { return GetActiveEngine().GetTargetCurve(); }
AFResponse JuceAudioProcessor::GetBalancedLeftMeasuredResponse() { return GetActiveEngine().GetBalancedLeftMeasuredResponse(); }
AFResponse JuceAudioProcessor::GetBalancedRightMeasuredResponse() { return GetActiveEngine().GetBalancedRightMeasuredResponse(); }
float JuceAudioProcessor::GetHeadroomLimit() { return GetActiveEngine().GetHeadroomLimit(); }
void JuceAudioProcessor::ResetInputClip() { GetActiveEngine().ResetInputClip(); }
void JuceAudioProcessor::ResetOutputClip() { GetActiveEngine().ResetOutputClip(); }
bool JuceAudioProcessor::HasLimitCurve() { return GetActiveEngine().HasLimitCurve(); }
bool JuceAudioProcessor::HasBandPairs() { return GetActiveEngine().HasBandPairs(); }
bool JuceAudioProcessor::HasErrorBands() { return GetActiveEngine().HasErrorBands(); }
bool JuceAudioProcessor::IsAveragedProfile() { return GetActiveEngine().IsAveragedProfile(); }
bool JuceAudioProcessor::IsIndividualProfile() { return GetActiveEngine().IsIndividualProfile(); }
bool JuceAudioProcessor::GetMonoCorrection() { return GetActiveEngine().GetMonoCorrection(); }

// Notices.

template <typename Make>
void JuceAudioProcessor::ReplaceWindow(std::unique_ptr<juce::DocumentWindow>& slot, Make make) {
  IPluginWindows* windows = GetPluginWindows();
  if (!windows) return;
  try {
    slot = make(*windows);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void JuceAudioProcessor::ShowUseAurelayForProfiles() {
  ReplaceWindow(m_useAurelayForProfilesWindow, [this](IPluginWindows& w) { return w.CreateUseAurelayForProfilesWindow(*this); });
}

void JuceAudioProcessor::ShowThanksForFeedback() {
  ReplaceWindow(m_thanksForFeedbackWindow, [](IPluginWindows& w) { return w.CreateThanksForFeedbackWindow(); });
}

void JuceAudioProcessor::ShowNoInternetConnection() {
  ReplaceWindow(m_noInternetConnectionWindow, [](IPluginWindows& w) { return w.CreateNoInternetConnectionWindow(); });
}

void JuceAudioProcessor::ShowFeedbackDialog() {
  ReplaceWindow(m_feedbackDialogWindow, [this](IPluginWindows& w) { return w.CreateFeedbackDialogWindow(*this); });
}

void JuceAudioProcessor::ShowYoureUpToDate(const std::string& version) {
  ReplaceWindow(m_youreUpToDateWindow, [&](IPluginWindows& w) { return w.CreateYoureUpToDateWindow(*this, version); });
}

void JuceAudioProcessor::ShowUpdatesAvailable(const std::string& installedVersion, const std::string& latestVersion) {
  const PluginServiceSettings services = GetPluginServiceSettings();
  ReplaceWindow(m_updatesAvailableWindow, [&](IPluginWindows& w) {
    return w.CreateUpdatesAvailableWindow(*this, installedVersion, latestVersion, services.ReleaseNotesAddress(),
                                          services.DownloadsAddress());
  });
}

void JuceAudioProcessor::ShowRenderBypassNotice() {
  if (!ReadActiveFlag(&UISettings::enableRenderBypassNotification) || m_renderNoticeShown ||
      GetActiveEngine().GetProcessChain().GetBypassMask() != 0 || IsHostBypassed())
    return;
  if (m_popupThread && m_popupThread->isThreadRunning()) return;
  m_popupThread.reset();
  m_popupThread = std::make_unique<PopupThread>(*this);
  m_popupThread->startThread();
  m_renderNoticeShown = true;
}

// The update check and feedback.

void JuceAudioProcessor::StartUpdateCheck(bool userAsked) {
  UpdateChecker::UpToDateCallback upToDate;
  UpdateChecker::ErrorCallback error;
  if (userAsked) {
    upToDate = [this](const std::string& version) { ShowYoureUpToDate(version); };
    error = [this] { ShowNoInternetConnection(); };
  }
  UpdateChecker checker(
      [this](const std::string& installed, const std::string& latest, const std::string&, const std::string&) {
        ShowUpdatesAvailable(installed, latest);
      },
      std::move(upToDate), std::move(error),
      wrapperType == wrapperType_AAX ? UpdateChecker::AaxBuild() : UpdateChecker::VstBuild(),
      GetPluginServiceSettings().versionServiceAddress);
  checker.Check(userAsked);
}

void JuceAudioProcessor::CheckForUpdatesOnce() {
  if (m_updateCheckRan || !m_config.GetNotifyMeAboutUpdates()) return;
  m_updateCheckRan = true;
  StartUpdateCheck(false);
}

void JuceAudioProcessor::SendFeedback(const std::string& email, const std::string& comment) {
  if (comment.empty()) return;
  m_analytics->SendFeedbackCommentEvent(comment);
  if (email.empty()) {
    ShowThanksForFeedback();
    return;
  }
  Kestrune::ZendeskAPI::CFeedbackWebRequest request(
      email, comment, Kestrune::SoftwareManagement::GetOperatingSystemTags(), [this] { ShowThanksForFeedback(); },
      [this] { ShowNoInternetConnection(); }, GetPluginServiceSettings().helpDesk);
  request.Send();
}

void JuceAudioProcessor::RefreshFirstRun() { m_firstRun = m_config.IsKeyWritable() && m_config.GetFirstRun(); }

std::string JuceAudioProcessor::GetProfileKeyText() { return Kestrune::Platform::GetProfileKeyText(); }

// Inter-process messages.

void JuceAudioProcessor::ResetIpcClient(const std::string& name) {
  m_namedReceiverWindow.reset();
  m_ipcSessionId.clear();
  m_lastIpcProfileTime = 0;
  try {
    m_namedReceiverWindow =
        std::make_unique<Kestrune::CIPCMessageWindow>(L"PluginIPCMessageWindow" + Kestrune::ToUtf16(name), this);
    m_ipcSessionId = name;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

std::shared_ptr<Kestrune::CAmbivoxIPCClient> JuceAudioProcessor::GetAmbivoxIpcClient() {
  AmbivoxClient& shared = ProcessAmbivoxClient();
  std::lock_guard lock(shared.mutex);
  if (!shared.client) {
    shared.client = std::make_shared<Kestrune::CAmbivoxIPCClient>(Kestrune::ToUtf8(m_receiverWindow->GetName()),
                                                                  Kestrune::SoftwareManagement::GetApplicationLauncher());
    shared.owner = this;
  }
  return shared.client;
}

juce::AudioProcessor* createPluginFilter() { return new JuceAudioProcessor(); }
