#include "measure/configuration/audiosettingssectiongroup.h"

#include "measure/configuration/settingsattributes.h"

namespace Kestrune::Configuration {

namespace {

using namespace SettingsAttributes;
using namespace TestScenarioProperties;

void Sweep(CXmlArchive& archive, XmlNode* node, const char* name, SSweepProperties& sweep) {
  node = Element(archive, node, name);
  Field(archive, node, "Volume", sweep.Volume);
  Field(archive, node, "StartFrequency", sweep.StartFrequency);
  Field(archive, node, "EndFrequency", sweep.EndFrequency);
  Field(archive, node, "Duration", sweep.Duration);
}

void Level(CXmlArchive& archive, XmlNode* node, const char* name, double& level) {
  Field(archive, Element(archive, node, name), "Level", level);
}

// The file lists the levels high, good, low.
void SignalLevels(CXmlArchive& archive, XmlNode* node, const char* name, SSignalLevelProperties& levels) {
  node = Element(archive, node, name);
  Level(archive, node, "HighLevel", levels.HighLevel);
  Level(archive, node, "GoodLevel", levels.GoodLevel);
  Level(archive, node, "LowLevel", levels.LowLevel);
}

// Only the low level; the others stay 0 whatever the file holds.
void LoopbackLevel(CXmlArchive& archive, XmlNode* node, SSignalLevelProperties& levels) {
  Level(archive, Element(archive, node, "SignalLevelsLoopback"), "LowLevel", levels.LowLevel);
}

void Sine(CXmlArchive& archive, XmlNode* node, const char* name, SSineProperties& sine) {
  node = Element(archive, node, name);
  Field(archive, node, "Volume", sine.Volume);
  Field(archive, node, "Frequency", sine.Frequency);
  Field(archive, node, "Duration", sine.Duration);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SBehaviourSetup& section) {
  node = Element(archive, node, "BehaviourSetup");
  Field(archive, node, "AnalysisWebServiceUrl", section.AnalysisWebServiceUrl);
  Field(archive, node, "AnalyticsService", section.AnalyticsService);
  Field(archive, node, "UpdatesService", section.UpdatesService);
  Field(archive, node, "DebugDumpsEnabled", section.DebugDumpsEnabled);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SRoomModel& section) {
  node = Element(archive, node, "RoomModel");
  Field(archive, node, "FrontMeasurementDistance", section.FrontMeasurementDistance);
  Field(archive, node, "ChairAdjustDistance", section.ChairAdjustDistance);
  Field(archive, node, "BetweenSpeakersDistanceOffset", section.BetweenSpeakersDistanceOffset);
  Field(archive, node, "SpeakerDistanceOffset", section.SpeakerDistanceOffset);
  Field(archive, node, "ChairDiameter", section.ChairDiameter);
  XmlNode* limits = Element(archive, node, "BetweenSpeakersLimits");
  Field(archive, limits, "MonoDistanceTreshold", section.BetweenSpeakersLimits.MonoDistanceTreshold);
  Field(archive, limits, "Min", section.BetweenSpeakersLimits.Min);
  Field(archive, limits, "Max", section.BetweenSpeakersLimits.Max);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SAmpLevelAdjustment& section) {
  node = Element(archive, node, "AmpLevelAdjustment");
  Field(archive, node, "AmpOutVolume", section.AmpOutVolume);
  Field(archive, node, "LeftRightOutVolume", section.LeftRightOutVolume);
  Field(archive, node, "Silence", section.Silence);
  Field(archive, node, "LeftRightDeltaWarningDb", section.LeftRightDeltaWarningDb);
  Field(archive, node, "SNFrequencyStart", section.SNFrequencyStart);
  Field(archive, node, "SNFrequencyEnd", section.SNFrequencyEnd);
  Field(archive, node, "SNRatioDB", section.SNRatioDB);
  Field(archive, node, "RoomReverberationThresholdDB", section.RoomReverberationThresholdDB);
  Sweep(archive, node, "Sweep", section.Sweep);
  Sweep(archive, node, "FFTSweep", section.FFTSweep);
  SignalLevels(archive, node, "SignalLevelsMic", section.SignalLevelsMic);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SDistanceDetectorSetup& section) {
  node = Element(archive, node, "DistanceDetectorSetup");
  Field(archive, node, "Silence", section.Silence);
  Field(archive, node, "InterSignalSilence", section.InterSignalSilence);
  Field(archive, node, "AutoLevelStepDb", section.AutoLevelStepDb);
  Field(archive, node, "ParasiteSignalSafetyDistance", section.ParasiteSignalSafetyDistance);
  Field(archive, node, "PeakDetectSearchFactor", section.PeakDetectSearchFactor);
  Field(archive, node, "DetectionTrials", section.DetectionTrials);
  Field(archive, node, "LevelingTrials", section.LevelingTrials);
  Field(archive, node, "DetectionTrialsAFR", section.DetectionTrialsAFR);
  Field(archive, node, "LevelingTrialsAFR", section.LevelingTrialsAFR);
  Field(archive, node, "CoordinateOutOfBoundsCountLimit", section.CoordinateOutOfBoundsCountLimit);
  Field(archive, node, "DetectionSequenceErrorDeltaPerc", section.DetectionSequenceErrorDeltaPerc);
  Field(archive, node, "DetectionAbsoluteErrorDeltaMeters", section.DetectionAbsoluteErrorDeltaMeters);
  Field(archive, node, "AutoLevelLowerLimitDb", section.AutoLevelLowerLimitDb);
  Field(archive, node, "NewPointThresholdPerc", section.NewPointThresholdPerc);
  Field(archive, node, "SimpleModeLookAroundWindowMs", section.SimpleModeLookAroundWindowMs);
  Field(archive, node, "SeekBeforePeakMs", section.SeekBeforePeakMs);
  Field(archive, node, "DeltDelayThrowAwayLimitMs", section.DeltDelayThrowAwayLimitMs);
  Field(archive, node, "UseDistanceDeltaCorrection", section.UseDistanceDeltaCorrection);
  Field(archive, node, "SimpleModePeakTargetLevelDb", section.SimpleModePeakTargetLevelDb);
  Field(archive, node, "PinkLevel", section.PinkLevel);
  Field(archive, node, "PinkDelaySamples", section.PinkDelaySamples);
  Field(archive, node, "SineSearchBeforeDBSSamples", section.SineSearchBeforeDBSSamples);
  Field(archive, node, "SineSearchBeforeDBSAfrSamples", section.SineSearchBeforeDBSAfrSamples);
  Field(archive, node, "SineSearchBeforeDBSLoopbackSamples", section.SineSearchBeforeDBSLoopbackSamples);
  Field(archive, node, "SineSearchAfterDBSSamples", section.SineSearchAfterDBSSamples);
  Field(archive, node, "SimpleSineFixingError", section.SimpleSineFixingError);
  Field(archive, node, "SimplePinkFixingError", section.SimplePinkFixingError);
  Field(archive, node, "SimpleErrorCount", section.SimpleErrorCount);
  Field(archive, node, "FixingDerivation", section.FixingDerivation);
  Sine(archive, node, "AutoLevelingSine", section.AutoLevelingSine);
  SignalLevels(archive, node, "SignalLevelsMicAutoLevel", section.SignalLevelsMicAutoLevel);
  LoopbackLevel(archive, node, section.SignalLevelsLoopback);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SFFTSetupProperties& section) {
  node = Element(archive, node, "FFTSetup");
  Field(archive, node, "InterSignalSilence", section.InterSignalSilence);
  Field(archive, node, "OutputFadeIn", section.OutputFadeIn);
  Field(archive, node, "OutputFadeOut", section.OutputFadeOut);
  Field(archive, node, "InputFadeIn", section.InputFadeIn);
  Field(archive, node, "InputFadeOut", section.InputFadeOut);
  Field(archive, node, "ClippingLevelDb", section.ClippingLevelDb);
  Field(archive, node, "SignalToNoiseDb", section.SignalToNoiseDb);
  Field(archive, node, "MaxInvalidAFRPoints", section.MaxInvalidAFRPoints);
  Field(archive, node, "SafeSilence", section.SafeSilence);
  Field(archive, node, "VolumeMax", section.VolumeMax);
  Field(archive, node, "VolumeMin", section.VolumeMin);
  Field(archive, node, "DesiredInputVolumeDb", section.DesiredInputVolumeDb);
  Sweep(archive, node, "Sweep", section.Sweep);
  LoopbackLevel(archive, node, section.SignalLevelsLoopback);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SSubSweepProperties& section) {
  node = Element(archive, node, "SubSweep");
  Field(archive, node, "InterSignalSilence", section.InterSignalSilence);
  Field(archive, node, "OutputFadeIn", section.OutputFadeIn);
  Field(archive, node, "OutputFadeOut", section.OutputFadeOut);
  Field(archive, node, "SafeSilence", section.SafeSilence);
  Field(archive, node, "ClippingLevelDb", section.ClippingLevelDb);
  Field(archive, node, "VolumeDb", section.VolumeDb);
  Field(archive, node, "LoopbackPeakVolumeDb", section.LoopbackPeakVolumeDb);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SInputSetup& section) {
  node = Element(archive, node, "InputSetup");
  Field(archive, node, "LoopbackChannel", section.LoopbackChannel);
  Field(archive, node, "MicChannel", section.MicChannel);
  Field(archive, node, "SilenceThreshold", section.SilenceThreshold);
  Field(archive, node, "NotifySilcenceTime", section.NotifySilcenceTime);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SOutputSetup& section) {
  node = Element(archive, node, "OutputSetup");
  Field(archive, node, "LeftChannel", section.LeftChannel);
  Field(archive, node, "RightChannel", section.RightChannel);
}

void Serialize(CXmlArchive& archive, XmlNode* node, SProcessingSetup& section) {
  node = Element(archive, node, "ProcessingSetup");
  Field(archive, node, "BalancePointCount", section.BalancePointCount);
  Field(archive, node, "BalanceStartFrequency", section.BalanceStartFrequency);
  Field(archive, node, "BalanceEndFrequency", section.BalanceEndFrequency);
  Field(archive, node, "BalanceRecalculateLevelByDistance", section.BalanceRecalculateLevelByDistance);
}

}  // namespace

int CAudioSettingsSectionGroup::LoadFromFile(const std::filesystem::path& path) { return LoadXmlFile(path); }

void CAudioSettingsSectionGroup::Serialize(CXmlArchive& archive, XmlNode* node) {
  // Written under a root of the user settings' name; read under any root.
  if (archive.IsWriting()) node = Element(archive, node, "configuration");
  XmlNode* system = Element(archive, node, "AudioSystem");
  if (system == nullptr) return;
  Configuration::Serialize(archive, system, BehaviourSetup);
  Configuration::Serialize(archive, system, RoomModel);
  Configuration::Serialize(archive, system, AmpLevelAdjustment);
  Configuration::Serialize(archive, system, DistanceDetectorSetup);
  Configuration::Serialize(archive, system, FFTSetup);
  Configuration::Serialize(archive, system, SubSweep);
  Configuration::Serialize(archive, system, InputSetup);
  Configuration::Serialize(archive, system, OutputSetup);
  Configuration::Serialize(archive, system, ProcessingSetup);
}

}  // namespace Kestrune::Configuration
