/*
 * Keeps the parameters read from the audio settings file and hands them out in two ways. Plain
 * structs store one section each, and the group class owns them and answers the ISettings getters
 * by reading the matching member at the moment of the call. LoadFromFile has to run first, since
 * until then the getters return the defaults or whatever was assigned by hand. Sections without a
 * getter are read straight from the public members. Nothing here locks, so a load must not overlap
 * with reads on another thread.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/shared/xml/xmlserializable.h"
#include "measure/configuration/testscenarioproperties.h"

namespace Kestrune::Configuration {

// The sections of audiosettings.config, each attribute a member of the same name. The file sets every value;
// what it leaves out stays zero, false or empty.

struct SBehaviourSetup {
  // Entities are decoded on reading, so an address whose query is written with "&amp;" in the file
  // arrives here with a plain "&", as in "api?a=1&b=2".
  std::string AnalysisWebServiceUrl;
  std::string AnalyticsService;
  std::string UpdatesService;
  bool DebugDumpsEnabled = false;  // raw signal dumps of the tests
  // The defaulted comparison takes in a member added later without further work. The struct also
  // stays an aggregate, and the tests build their expected values by position, so inserting or
  // reordering members shifts those values.
  bool operator==(const SBehaviourSetup&) const = default;
};

// Distances in metres.
struct SBetweenSpeakersLimits {
  double MonoDistanceTreshold = 0.0;
  double Min = 0.0;
  double Max = 0.0;
  // Doubles are compared exactly, with no tolerance. That suits values converted from the same
  // text, but not values that were calculated.
  bool operator==(const SBetweenSpeakersLimits&) const = default;
};

// The room model that plans and checks the microphone and speaker positions; distances in metres.
struct SRoomModel {
  // With the 0.6 of the test file, the limit for moving a position back is 0.65 m.
  double FrontMeasurementDistance = 0.0;  // planned positions closer to the speakers than this + 0.05 move back
  double ChairAdjustDistance = 0.0;
  double BetweenSpeakersDistanceOffset = 0.0;
  double SpeakerDistanceOffset = 0.0;
  double ChairDiameter = 0.0;
  // A nested aggregate, which compares as part of the room model: the test file's limits are the
  // inner braces in {0.6, 0.35, 0.1, 0.05, 0.7, {0.4, 0.8, 5}}.
  SBetweenSpeakersLimits BetweenSpeakersLimits;
  bool operator==(const SRoomModel&) const = default;
};

// Backs the getters from GetAmpOutVolume to GetSignalLevelsMic. Some members are whole numbers
// although their getters return double, so the file's text for them is converted by the integer
// rules and a fraction is dropped.
struct SAmpLevelAdjustment {
  double AmpOutVolume = 0.0;
  double LeftRightOutVolume = 0.0;
  uint32_t Silence = 0;
  double LeftRightDeltaWarningDb = 0.0;
  uint32_t SNFrequencyStart = 0;
  uint32_t SNFrequencyEnd = 0;
  uint32_t SNRatioDB = 0;
  // Signed, unlike the integers above it, because the value can be negative: the test file holds
  // -60. An unsigned member would refuse that text and keep its old value.
  int32_t RoomReverberationThresholdDB = 0;
  // When the section holds several elements of this name, the first one counts.
  TestScenarioProperties::SSweepProperties Sweep;
  TestScenarioProperties::SSweepProperties FFTSweep;
  TestScenarioProperties::SSignalLevelProperties SignalLevelsMic;
  bool operator==(const SAmpLevelAdjustment&) const = default;
};

// Backs the distance getters, from GetDistanceSilence to GetDistanceSignalLevelsLoopback. The
// signedness of each integer decides which texts it accepts, so changing a type here also changes
// what the file may contain.
struct SDistanceDetectorSetup {
  uint32_t Silence = 0;
  uint32_t InterSignalSilence = 0;
  double AutoLevelStepDb = 0.0;
  double ParasiteSignalSafetyDistance = 0.0;
  double PeakDetectSearchFactor = 0.0;
  // The text "12 trials" gives 12, while "-1" and "4294967296" lie outside the unsigned range and
  // leave the member as it was.
  uint32_t DetectionTrials = 0;
  uint32_t LevelingTrials = 0;
  uint32_t DetectionTrialsAFR = 0;
  uint32_t LevelingTrialsAFR = 0;
  uint32_t CoordinateOutOfBoundsCountLimit = 0;
  double DetectionSequenceErrorDeltaPerc = 0.0;
  double DetectionAbsoluteErrorDeltaMeters = 0.0;
  double AutoLevelLowerLimitDb = 0.0;
  uint32_t NewPointThresholdPerc = 0;
  uint32_t SimpleModeLookAroundWindowMs = 0;
  uint32_t SeekBeforePeakMs = 0;
  double DeltDelayThrowAwayLimitMs = 0.0;
  // Unlike a number, a flag is overwritten by unsuitable text as well: "yes" or an empty attribute
  // turns a former true into false. Only a missing attribute leaves it alone.
  bool UseDistanceDeltaCorrection = false;
  double SimpleModePeakTargetLevelDb = 0.0;
  double PinkLevel = 0.0;
  uint32_t PinkDelaySamples = 0;
  // The one signed count among the SineSearch members. The test file sets it to -128, which the
  // unsigned ones beside it would refuse.
  int32_t SineSearchBeforeDBSSamples = 0;
  uint32_t SineSearchBeforeDBSAfrSamples = 0;
  uint32_t SineSearchBeforeDBSLoopbackSamples = 0;
  uint32_t SineSearchAfterDBSSamples = 0;
  double SimpleSineFixingError = 0.0;
  double SimplePinkFixingError = 0.0;
  uint32_t SimpleErrorCount = 0;
  uint32_t FixingDerivation = 0;
  TestScenarioProperties::SSineProperties AutoLevelingSine;
  TestScenarioProperties::SSignalLevelProperties SignalLevelsMicAutoLevel;
  // The two other levels therefore stay at 0: a low level of 0.004 comes back as {0, 0, 0.004}, in
  // the order good, high, low.
  TestScenarioProperties::SSignalLevelProperties SignalLevelsLoopback;  // only LowLevel is set
  bool operator==(const SDistanceDetectorSetup&) const = default;
};

struct SInputSetup {
  int32_t LoopbackChannel = 0;  // input channel of the loopback signal
  int32_t MicChannel = 0;       // input channel of the microphone
  // The only member of this section with a getter; the channels and the time are read from
  // InputSetup directly.
  double SilenceThreshold = 0.0;
  // The file's attribute has exactly this spelling. Renaming just one side would leave the value
  // at 0 without any error from the load.
  uint32_t NotifySilcenceTime = 0;
  bool operator==(const SInputSetup&) const = default;
};

struct SOutputSetup {
  // Zero is a valid channel and also the default, so a missing attribute cannot be told from an
  // explicit 0.
  int32_t LeftChannel = 0;  // output channels of the left and right test signals
  int32_t RightChannel = 0;
  bool operator==(const SOutputSetup&) const = default;
};

// No getter covers this section, so its users need the group object itself and not just an
// ISettings.
struct SProcessingSetup {
  int32_t BalancePointCount = 0;
  int32_t BalanceStartFrequency = 0;  // Hz
  int32_t BalanceEndFrequency = 0;    // Hz
  bool BalanceRecalculateLevelByDistance = false;
  bool operator==(const SProcessingSetup&) const = default;
};

// audiosettings.config, which ships beside the executable and is only read: the parameters of the tests
// (read through ISettings), the room model, the channels of the test signals and the service addresses.
// The document's root element may have any name; the sections are the children of its first "AudioSystem".
class CAudioSettingsSectionGroup : public TestScenarioProperties::ISettings,
                                   public Serialization::CXmlSerializable<CAudioSettingsSectionGroup> {
 public:
  // Reads the file: 0, or 3 when it does not parse (logged; nothing changes). A missing or unreadable file
  // throws OpenInputFile's CException.
  int LoadFromFile(const std::filesystem::path& path);

  // The archive knows whether it reads or writes, so one routine can serve both directions. A
  // member added to a section is not filled by being declared; it has to be handled here too.
  void Serialize(Serialization::Xml::CXmlArchive& archive, Serialization::Xml::XmlNode* node);

  // This getter and those below cache nothing, so a caller sees a new value right after a reload
  // or a direct assignment.
  double GetAmpOutVolume() const override { return AmpLevelAdjustment.AmpOutVolume; }
  double GetLeftRightOutVolume() const override { return AmpLevelAdjustment.LeftRightOutVolume; }
  uint32_t GetAmpSilence() const override { return AmpLevelAdjustment.Silence; }
  double GetLeftRightDeltaWarningDb() const override { return AmpLevelAdjustment.LeftRightDeltaWarningDb; }
  // The unsigned value becomes a double without loss, because a double represents every 32-bit
  // integer exactly: 100 comes back as 100.0.
  double GetSNFrequencyStart() const override { return AmpLevelAdjustment.SNFrequencyStart; }
  double GetSNFrequencyEnd() const override { return AmpLevelAdjustment.SNFrequencyEnd; }
  double GetSNRatioDB() const override { return AmpLevelAdjustment.SNRatioDB; }
  double GetRoomReverberationThresholdDB() const override { return AmpLevelAdjustment.RoomReverberationThresholdDB; }
  // The struct is returned by value, so the caller's copy stays the same when the settings are
  // loaded again.
  TestScenarioProperties::SSweepProperties GetAmpSweep() const override { return AmpLevelAdjustment.Sweep; }
  TestScenarioProperties::SSweepProperties GetFFTSweep() const override { return AmpLevelAdjustment.FFTSweep; }
  TestScenarioProperties::SSignalLevelProperties GetSignalLevelsMic() const override {
    return AmpLevelAdjustment.SignalLevelsMic;
  }
  // Two sections have a Silence member, and the getter names keep them apart: in the test file
  // this one is 500 and GetAmpSilence returns 300.
  uint32_t GetDistanceSilence() const override { return DistanceDetectorSetup.Silence; }
  uint32_t GetDistanceInterSignalSilence() const override { return DistanceDetectorSetup.InterSignalSilence; }
  double GetAutoLevelStepDb() const override { return DistanceDetectorSetup.AutoLevelStepDb; }
  double GetParasiteSignalSafetyDistance() const override {
    return DistanceDetectorSetup.ParasiteSignalSafetyDistance;
  }
  double GetPeakDetectSearchFactor() const override { return DistanceDetectorSetup.PeakDetectSearchFactor; }
  uint32_t GetDetectionTrials() const override { return DistanceDetectorSetup.DetectionTrials; }
  uint32_t GetLevelingTrials() const override { return DistanceDetectorSetup.LevelingTrials; }
  uint32_t GetDetectionTrialsAFR() const override { return DistanceDetectorSetup.DetectionTrialsAFR; }
  uint32_t GetLevelingTrialsAFR() const override { return DistanceDetectorSetup.LevelingTrialsAFR; }
  uint32_t GetCoordinateOutOfBoundsCountLimit() const override {
    return DistanceDetectorSetup.CoordinateOutOfBoundsCountLimit;
  }
  double GetDetectionSequenceErrorDeltaPerc() const override {
    return DistanceDetectorSetup.DetectionSequenceErrorDeltaPerc;
  }
  double GetDetectionAbsoluteErrorDeltaMeters() const override {
    return DistanceDetectorSetup.DetectionAbsoluteErrorDeltaMeters;
  }
  double GetAutoLevelLowerLimitDb() const override { return DistanceDetectorSetup.AutoLevelLowerLimitDb; }
  uint32_t GetNewPointThresholdPerc() const override { return DistanceDetectorSetup.NewPointThresholdPerc; }
  uint32_t GetSimpleModeLookAroundWindowMs() const override {
    return DistanceDetectorSetup.SimpleModeLookAroundWindowMs;
  }
  uint32_t GetSeekBeforePeakMs() const override { return DistanceDetectorSetup.SeekBeforePeakMs; }
  double GetDeltDelayThrowAwayLimitMs() const override { return DistanceDetectorSetup.DeltDelayThrowAwayLimitMs; }
  bool GetUseDistanceDeltaCorrection() const override { return DistanceDetectorSetup.UseDistanceDeltaCorrection; }
  double GetSimpleModePeakTargetLevelDb() const override {
    return DistanceDetectorSetup.SimpleModePeakTargetLevelDb;
  }
  double GetPinkLevel() const override { return DistanceDetectorSetup.PinkLevel; }
  uint32_t GetPinkDelaySamples() const override { return DistanceDetectorSetup.PinkDelaySamples; }
  int32_t GetSineSearchBeforeDBSSamples() const override { return DistanceDetectorSetup.SineSearchBeforeDBSSamples; }
  uint32_t GetSineSearchBeforeDBSAfrSamples() const override {
    return DistanceDetectorSetup.SineSearchBeforeDBSAfrSamples;
  }
  uint32_t GetSineSearchBeforeDBSLoopbackSamples() const override {
    return DistanceDetectorSetup.SineSearchBeforeDBSLoopbackSamples;
  }
  uint32_t GetSineSearchAfterDBSSamples() const override { return DistanceDetectorSetup.SineSearchAfterDBSSamples; }
  double GetSimpleSineFixingError() const override { return DistanceDetectorSetup.SimpleSineFixingError; }
  double GetSimplePinkFixingError() const override { return DistanceDetectorSetup.SimplePinkFixingError; }
  uint32_t GetSimpleErrorCount() const override { return DistanceDetectorSetup.SimpleErrorCount; }
  uint32_t GetFixingDerivation() const override { return DistanceDetectorSetup.FixingDerivation; }
  TestScenarioProperties::SSineProperties GetAutoLevelingSine() const override {
    return DistanceDetectorSetup.AutoLevelingSine;
  }
  TestScenarioProperties::SSignalLevelProperties GetSignalLevelsMicAutoLevel() const override {
    return DistanceDetectorSetup.SignalLevelsMicAutoLevel;
  }
  TestScenarioProperties::SSignalLevelProperties GetDistanceSignalLevelsLoopback() const override {
    return DistanceDetectorSetup.SignalLevelsLoopback;
  }
  TestScenarioProperties::SFFTSetupProperties GetFFTSetup() const override { return FFTSetup; }
  TestScenarioProperties::SSubSweepProperties GetSubSweep() const override { return SubSweep; }
  int32_t GetOutputLeftChannel() const override { return OutputSetup.LeftChannel; }
  int32_t GetOutputRightChannel() const override { return OutputSetup.RightChannel; }
  double GetSilenceThreshold() const override { return InputSetup.SilenceThreshold; }

  // A load overlays these members and does not reset them first. An attribute absent from the file
  // keeps whatever the object held, for example an AmpOutVolume of -7 set beforehand, so a fresh
  // object is needed to get the defaults for absent values.
  SBehaviourSetup BehaviourSetup;
  SRoomModel RoomModel;
  SAmpLevelAdjustment AmpLevelAdjustment;
  SDistanceDetectorSetup DistanceDetectorSetup;
  TestScenarioProperties::SFFTSetupProperties FFTSetup;
  TestScenarioProperties::SSubSweepProperties SubSweep;
  SInputSetup InputSetup;
  SOutputSetup OutputSetup;
  SProcessingSetup ProcessingSetup;
};

}  // namespace Kestrune::Configuration
