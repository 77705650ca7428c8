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
#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/crypto/profilekeytext.h"
#include "plugin/source/dawlockfile.h"
#include "plugin/source/statechunk.h"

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
float NarrowToFloat(double value) {
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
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
  LoadDefaultSettings();
  DawLockFile::AddInstance();
  m_renderNoticeShown = false;
}

JuceAudioProcessor::~JuceAudioProcessor() {
  m_useAurelayForProfilesWindow.reset();
  DawLockFile::RemoveInstance();
  Kestrune::Analytics::CreateSoftwareQuitEvent(m_analytics.get());
  m_namedReceiverWindow.reset();
  m_receiverWindow.reset();
}

std::shared_ptr<Kestrune::Analytics::AnalyticsService> JuceAudioProcessor::MakeAnalytics() const {
  Kestrune::Analytics::AnalyticsService::Settings settings;
  settings.Version = kVersion;
  settings.Product = "AurelayPlugin";
  settings.ComputerId = m_config.GetComputerId();
  settings.SessionId = Kestrune::Analytics::NewSessionId();
  settings.StorePath = Kestrune::GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Plugin" / "Analytics";
  return std::make_shared<Kestrune::Analytics::AnalyticsService>(settings);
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
  // Both engines start afresh: a switch under way ends.
  if (rateUsable) m_switchFade = static_cast<uint32_t>(std::max(1L, std::lround(sampleRate * 0.01)));
  m_leftEngine = nullptr;
  m_processedHeadphone = m_headphoneModeEnabled.load();
  ReportLatency();
  m_sampleRate = sampleRate;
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
  if (headphone != m_processedHeadphone) {
    if (m_leftEngine) {
      m_switchWeight = 1.0f - m_switchWeight;
      m_switchHold = 0;
    } else {
      m_switchWeight = 0.0f;
      m_switchHold = m_activeFill.load() + uint64_t(m_switchFade);
    }
    m_leftEngine = &GetEngine(!headphone);
    m_processedHeadphone = headphone;
  }
  StreamProcessor& engine = GetEngine(headphone);
  if (m_leftEngine) {
    ProcessSwitch(engine, channels, static_cast<std::size_t>(frames));
  } else {
    engine.GetProcessChain().Process(std::span<float* const>(channels, 2), static_cast<std::size_t>(frames));
  }
  for (int channel = 2; channel < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
    buffer.clear(channel, 0, frames);
}

void JuceAudioProcessor::ProcessSwitch(StreamProcessor& engine, float* const* channels, std::size_t frames) {
  std::size_t done = 0;
  const float step = 1.0f / static_cast<float>(m_switchFade);
  while (m_switchWeight < 1.0f && done < frames) {
    const std::size_t count = std::min(frames - done, kSwitchChunk);
    float* const active[2] = {channels[0] + done, channels[1] + done};
    float* const left[2] = {m_leftEngineBuffers[0].data(), m_leftEngineBuffers[1].data()};
    for (int c = 0; c < 2; ++c) std::copy_n(active[c], count, left[c]);
    engine.GetProcessChain().Process(std::span<float* const>(active, 2), count);
    m_leftEngine.load()->GetProcessChain().Process(std::span<float* const>(left, 2), count);
    for (std::size_t i = 0; i < count; ++i) {
      if (m_switchHold != 0) {
        --m_switchHold;
      } else {
        m_switchWeight = std::min(1.0f, m_switchWeight + step);
      }
      for (int c = 0; c < 2; ++c) active[c][i] = m_switchWeight * active[c][i] + (1.0f - m_switchWeight) * left[c][i];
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
    if (!isNonRealtime && (m_hostInfo.IsListed() || m_config.GetDisableDAWCheck())) m_renderNoticeShown = false;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

juce::AudioProcessorEditor* JuceAudioProcessor::createEditor() { return nullptr; }
bool JuceAudioProcessor::hasEditor() const { return true; }

int JuceAudioProcessor::getNumParameters() { return kParameterCount; }

const juce::String JuceAudioProcessor::getParameterName(int parameterIndex) {
  return parameterIndex >= 0 && parameterIndex < kParameterCount ? kParameterNames[parameterIndex] : "";
}

float JuceAudioProcessor::getParameter(int parameterIndex) {
  const UISettings& active = GetCurrentSettings();
  switch (parameterIndex) {
    case 0: return active.bypassEnabled ? 1.0f : 0.0f;
    case 1: return active.monoMixEnabled ? 1.0f : 0.0f;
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
    UISettings record = GetCurrentSettings();
    bool& flag = parameterIndex == 0 ? record.bypassEnabled : record.monoMixEnabled;
    if (flag == on) return;
    flag = on;
    NotifyEditor();
    ApplySettings(record);
  } else if (parameterIndex == 2) {
    if (on == m_headphoneModeEnabled) return;
    SetHeadphoneMode(on);
    NotifyEditor();
  }
}

bool JuceAudioProcessor::isMetaParameter(int parameterIndex) const { return parameterIndex == 2; }

int JuceAudioProcessor::getNumPrograms() { return 1; }
int JuceAudioProcessor::getCurrentProgram() { return 0; }
void JuceAudioProcessor::setCurrentProgram(int) {}
const juce::String JuceAudioProcessor::getProgramName(int) { return m_programName; }
void JuceAudioProcessor::changeProgramName(int, const juce::String& newName) { m_programName = newName; }

void JuceAudioProcessor::NotifyEditor() {
  // The plug-in has no editor class yet, so there is never an open editor to mark.
}

const UISettings& JuceAudioProcessor::GetCurrentSettings() const {
  return m_headphoneModeEnabled ? m_headphoneSettings : m_speakerSettings;
}

juce::String JuceAudioProcessor::GetProfilePath() const { return GetCurrentSettings().profile; }
bool JuceAudioProcessor::IsHeadphoneMode() const { return m_headphoneModeEnabled; }

void JuceAudioProcessor::OnProfileFileMessage(const std::string&) {
  // The answer goes to the open editor only; without one it is dropped.
}

void JuceAudioProcessor::OnProfilePathMessage(const std::string& data) {
  if (!LoadProfile(juce::String::fromUTF8(data.c_str(), static_cast<int>(data.size())))) return;
  m_lastIpcProfileTime = juce::Time::currentTimeMillis();
  NotifyEditor();
}

void JuceAudioProcessor::SetHeadphoneMode(bool headphone) {
  SelectMode(headphone);
  ReportLatency();
}

void JuceAudioProcessor::SelectMode(bool headphone) {
  // The engine of the audio thread's last block goes on, and so does the one it is leaving; another one holds
  // what it heard when last active.
  StreamProcessor& engine = GetEngine(headphone);
  if (headphone != m_processedHeadphone && m_leftEngine != &engine) engine.Reset();
  m_headphoneModeEnabled = headphone;
  m_config.SetHeadphoneMode(headphone);
}

void JuceAudioProcessor::ReportLatency() {
  const int latency = GetActiveEngine().GetLatency(Kestrune::DSP::Processor::AllStages);
  m_activeFill = static_cast<uint32_t>(latency);
  setLatencySamples(latency);
}

void JuceAudioProcessor::ApplyModeSettings(const UISettings& record, bool headphone, bool force) {
  UISettings& applied = headphone ? m_headphoneSettings : m_speakerSettings;
  StreamProcessor& engine = GetEngine(headphone);
  const bool profileChanged = record.profile != applied.profile;
  const bool targetChanged = force || record.predefinedPresetID != applied.predefinedPresetID ||
                             record.targetType != applied.targetType ||
                             record.customBassBoost != applied.customBassBoost ||
                             record.customTilt != applied.customTilt;
  const bool filterChanged = force || record.filterType != applied.filterType;
  const bool limitsChanged = force || record.limitLowBoost != applied.limitLowBoost ||
                             record.limitMaximum != applied.limitMaximum ||
                             record.limitHighBoost != applied.limitHighBoost;
  applied = record;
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
  if (headphone == m_headphoneModeEnabled) ReportLatency();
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
  WriteSettingsElement(UISettings(m_headphoneSettings), *headphone);
  WriteSettingsElement(UISettings(m_speakerSettings), *speaker);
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
  SelectMode(document.headphoneMode);
  if (force) {
    if (!(document.headphone == m_headphoneSettings)) ApplyModeSettings(document.headphone, true, true);
    if (!(document.speaker == m_speakerSettings)) ApplyModeSettings(document.speaker, false, true);
  } else {
    ApplyModeSettings(document.headphone, true, false);
    ApplyModeSettings(document.speaker, false, false);
  }
  // The mode may have changed with nothing applied to the now active engine.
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

juce::AudioProcessor* createPluginFilter() { return new JuceAudioProcessor(); }
