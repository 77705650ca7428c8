#pragma once

#include <cstdint>

// The parameters of the measurement tests, as the tests read them from the audio settings.
namespace Kestrune::TestScenarioProperties {

struct SSweepProperties {
  double StartFrequency = 0.0;  // Hz
  double EndFrequency = 0.0;    // Hz
  double Volume = 0.0;          // dB
  uint32_t Duration = 0;        // ms
  bool operator==(const SSweepProperties&) const = default;
};

// Linear amplitudes.
struct SSignalLevelProperties {
  double GoodLevel = 0.0;
  double HighLevel = 0.0;
  double LowLevel = 0.0;
  bool operator==(const SSignalLevelProperties&) const = default;
};

struct SSineProperties {
  double Volume = 0.0;
  double Frequency = 0.0;  // Hz
  uint32_t Duration = 0;   // ms
  bool operator==(const SSineProperties&) const = default;
};

// Times in ms, levels in dB.
struct SFFTSetupProperties {
  uint32_t InterSignalSilence = 0;
  uint32_t OutputFadeIn = 0;
  uint32_t OutputFadeOut = 0;
  uint32_t InputFadeIn = 0;
  uint32_t InputFadeOut = 0;
  double ClippingLevelDb = 0.0;
  double SignalToNoiseDb = 0.0;
  uint32_t MaxInvalidAFRPoints = 0;
  uint32_t SafeSilence = 0;
  double VolumeMax = 0.0;
  double VolumeMin = 0.0;
  double DesiredInputVolumeDb = 0.0;
  SSweepProperties Sweep;
  SSignalLevelProperties SignalLevelsLoopback;  // only LowLevel is set
  bool operator==(const SFFTSetupProperties&) const = default;
};

// Times in ms, levels in dB.
struct SSubSweepProperties {
  uint32_t InterSignalSilence = 0;
  uint32_t OutputFadeIn = 0;
  uint32_t OutputFadeOut = 0;
  uint32_t SafeSilence = 0;
  double ClippingLevelDb = 0.0;
  double VolumeDb = 0.0;
  double LoopbackPeakVolumeDb = 0.0;
  bool operator==(const SSubSweepProperties&) const = default;
};

// What the tests read: the getters return copies of the settings file's values; the two run-time values are
// set by the wizard from its settings model before a test is created and are stored in no file.
class ISettings {
 public:
  virtual ~ISettings() = default;

  virtual double GetAmpOutVolume() const = 0;
  virtual double GetLeftRightOutVolume() const = 0;
  virtual uint32_t GetAmpSilence() const = 0;
  virtual double GetLeftRightDeltaWarningDb() const = 0;
  virtual double GetSNFrequencyStart() const = 0;
  virtual double GetSNFrequencyEnd() const = 0;
  virtual double GetSNRatioDB() const = 0;
  virtual double GetRoomReverberationThresholdDB() const = 0;
  virtual SSweepProperties GetAmpSweep() const = 0;
  virtual SSweepProperties GetFFTSweep() const = 0;
  virtual SSignalLevelProperties GetSignalLevelsMic() const = 0;
  virtual uint32_t GetDistanceSilence() const = 0;
  virtual uint32_t GetDistanceInterSignalSilence() const = 0;
  virtual double GetAutoLevelStepDb() const = 0;
  virtual double GetParasiteSignalSafetyDistance() const = 0;
  virtual double GetPeakDetectSearchFactor() const = 0;
  virtual uint32_t GetDetectionTrials() const = 0;
  virtual uint32_t GetLevelingTrials() const = 0;
  virtual uint32_t GetDetectionTrialsAFR() const = 0;
  virtual uint32_t GetLevelingTrialsAFR() const = 0;
  virtual uint32_t GetCoordinateOutOfBoundsCountLimit() const = 0;
  virtual double GetDetectionSequenceErrorDeltaPerc() const = 0;
  virtual double GetDetectionAbsoluteErrorDeltaMeters() const = 0;
  virtual double GetAutoLevelLowerLimitDb() const = 0;
  virtual uint32_t GetNewPointThresholdPerc() const = 0;
  virtual uint32_t GetSimpleModeLookAroundWindowMs() const = 0;
  virtual uint32_t GetSeekBeforePeakMs() const = 0;
  virtual double GetDeltDelayThrowAwayLimitMs() const = 0;
  virtual bool GetUseDistanceDeltaCorrection() const = 0;
  virtual double GetSimpleModePeakTargetLevelDb() const = 0;
  virtual double GetPinkLevel() const = 0;
  virtual uint32_t GetPinkDelaySamples() const = 0;
  virtual int32_t GetSineSearchBeforeDBSSamples() const = 0;
  virtual uint32_t GetSineSearchBeforeDBSAfrSamples() const = 0;
  virtual uint32_t GetSineSearchBeforeDBSLoopbackSamples() const = 0;
  virtual uint32_t GetSineSearchAfterDBSSamples() const = 0;
  virtual double GetSimpleSineFixingError() const = 0;
  virtual double GetSimplePinkFixingError() const = 0;
  virtual uint32_t GetSimpleErrorCount() const = 0;
  virtual uint32_t GetFixingDerivation() const = 0;
  virtual SSineProperties GetAutoLevelingSine() const = 0;
  virtual SSignalLevelProperties GetSignalLevelsMicAutoLevel() const = 0;
  virtual SSignalLevelProperties GetDistanceSignalLevelsLoopback() const = 0;
  virtual SFFTSetupProperties GetFFTSetup() const = 0;
  virtual SSubSweepProperties GetSubSweep() const = 0;
  virtual int32_t GetOutputLeftChannel() const = 0;
  virtual int32_t GetOutputRightChannel() const = 0;
  virtual double GetSilenceThreshold() const = 0;

  // The tests write debug output and dumps only while it is set.
  bool DebugMode = false;
  // The burst the distance detection plays.
  int32_t SignalType = 0;
};

}  // namespace Kestrune::TestScenarioProperties
