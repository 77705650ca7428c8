/*
 * Supplies the measurement code's settings interface from plain data, so that a test can change
 * one value without any configuration source behind it. Construction first gives each member its
 * initialiser and then fills the frequency-response group. A getter reads its member at the time
 * of the call, so a value assigned between two calls shows up in the second. Nothing is checked or
 * locked: a test keeps its values consistent itself, and sets them before another thread starts to
 * read.
 */
#pragma once

// Settings of the measurement tests for their tests: every value a public member, returned by its getter.
#include "measure/configuration/testscenarioproperties.h"

namespace Kestrune::TestScenarios::Testing {

// Each getter is marked override, so a signature changed in the interface stops the build here
// instead of leaving a getter that is no longer called.
struct CTestSettings final : TestScenarioProperties::ISettings {
  // The frequency-response set-up the tests start from: a 1 s sweep from 20 Hz to 20 kHz.
  CTestSettings() {
    // The member initialisers have already run when this body starts, so a member of FFTSetup that
    // is not assigned here keeps what its {} gave it.
    FFTSetup.InterSignalSilence = 500;
    FFTSetup.OutputFadeIn = 50;
    FFTSetup.OutputFadeOut = 10;
    FFTSetup.InputFadeIn = 100;
    FFTSetup.InputFadeOut = 100;
    FFTSetup.SafeSilence = 50;
    // In amplitude, -1 dB is a factor of 10^(-1/20), about 0.89.
    FFTSetup.ClippingLevelDb = -1.0;
    FFTSetup.VolumeMin = -60.0;
    FFTSetup.VolumeMax = 0.0;
    // Filled by position, so the values must follow the member order of the sweep type. The last
    // one is in milliseconds: 1000 for the 1 s sweep.
    FFTSetup.Sweep = {20.0, 20000.0, -10.0, 1000};
  }

  double GetAmpOutVolume() const override { return AmpOutVolume; }
  double GetLeftRightOutVolume() const override { return LeftRightOutVolume; }
  uint32_t GetAmpSilence() const override { return AmpSilence; }
  double GetLeftRightDeltaWarningDb() const override { return LeftRightDeltaWarningDb; }
  double GetSNFrequencyStart() const override { return SNFrequencyStart; }
  double GetSNFrequencyEnd() const override { return SNFrequencyEnd; }
  double GetSNRatioDB() const override { return SNRatioDB; }
  double GetRoomReverberationThresholdDB() const override { return RoomReverberationThresholdDB; }
  // The structured settings are returned by value: editing the result changes only the copy, so a
  // test has to write to the member itself.
  TestScenarioProperties::SSweepProperties GetAmpSweep() const override { return AmpSweep; }
  // Separate from the sweep the constructor sets, which is FFTSetup.Sweep. A test that needs this
  // one must assign FFTSweep.
  TestScenarioProperties::SSweepProperties GetFFTSweep() const override { return FFTSweep; }
  TestScenarioProperties::SSignalLevelProperties GetSignalLevelsMic() const override { return SignalLevelsMic; }
  uint32_t GetDistanceSilence() const override { return DistanceSilence; }
  uint32_t GetDistanceInterSignalSilence() const override { return DistanceInterSignalSilence; }
  double GetAutoLevelStepDb() const override { return AutoLevelStepDb; }
  double GetParasiteSignalSafetyDistance() const override { return ParasiteSignalSafetyDistance; }
  double GetPeakDetectSearchFactor() const override { return PeakDetectSearchFactor; }
  uint32_t GetDetectionTrials() const override { return DetectionTrials; }
  uint32_t GetLevelingTrials() const override { return LevelingTrials; }
  uint32_t GetDetectionTrialsAFR() const override { return DetectionTrialsAFR; }
  uint32_t GetLevelingTrialsAFR() const override { return LevelingTrialsAFR; }
  uint32_t GetCoordinateOutOfBoundsCountLimit() const override { return CoordinateOutOfBoundsCountLimit; }
  double GetDetectionSequenceErrorDeltaPerc() const override { return DetectionSequenceErrorDeltaPerc; }
  double GetDetectionAbsoluteErrorDeltaMeters() const override { return DetectionAbsoluteErrorDeltaMeters; }
  double GetAutoLevelLowerLimitDb() const override { return AutoLevelLowerLimitDb; }
  uint32_t GetNewPointThresholdPerc() const override { return NewPointThresholdPerc; }
  uint32_t GetSimpleModeLookAroundWindowMs() const override { return SimpleModeLookAroundWindowMs; }
  uint32_t GetSeekBeforePeakMs() const override { return SeekBeforePeakMs; }
  double GetDeltDelayThrowAwayLimitMs() const override { return DeltDelayThrowAwayLimitMs; }
  bool GetUseDistanceDeltaCorrection() const override { return UseDistanceDeltaCorrection; }
  double GetSimpleModePeakTargetLevelDb() const override { return SimpleModePeakTargetLevelDb; }
  double GetPinkLevel() const override { return PinkLevel; }
  uint32_t GetPinkDelaySamples() const override { return PinkDelaySamples; }
  int32_t GetSineSearchBeforeDBSSamples() const override { return SineSearchBeforeDBSSamples; }
  uint32_t GetSineSearchBeforeDBSAfrSamples() const override { return SineSearchBeforeDBSAfrSamples; }
  uint32_t GetSineSearchBeforeDBSLoopbackSamples() const override { return SineSearchBeforeDBSLoopbackSamples; }
  uint32_t GetSineSearchAfterDBSSamples() const override { return SineSearchAfterDBSSamples; }
  double GetSimpleSineFixingError() const override { return SimpleSineFixingError; }
  double GetSimplePinkFixingError() const override { return SimplePinkFixingError; }
  uint32_t GetSimpleErrorCount() const override { return SimpleErrorCount; }
  uint32_t GetFixingDerivation() const override { return FixingDerivation; }
  TestScenarioProperties::SSineProperties GetAutoLevelingSine() const override { return AutoLevelingSine; }
  TestScenarioProperties::SSignalLevelProperties GetSignalLevelsMicAutoLevel() const override { return SignalLevelsMicAutoLevel; }
  TestScenarioProperties::SSignalLevelProperties GetDistanceSignalLevelsLoopback() const override { return DistanceSignalLevelsLoopback; }
  TestScenarioProperties::SFFTSetupProperties GetFFTSetup() const override { return FFTSetup; }
  TestScenarioProperties::SSubSweepProperties GetSubSweep() const override { return SubSweep; }
  int32_t GetOutputLeftChannel() const override { return OutputLeftChannel; }
  int32_t GetOutputRightChannel() const override { return OutputRightChannel; }
  double GetSilenceThreshold() const override { return SilenceThreshold; }

  // The {} matters: the constructor sets only FFTSetup, and without it the plain numbers below
  // would hold indeterminate values. With it they start at 0, and the flag at false.
  double AmpOutVolume{};
  double LeftRightOutVolume{};
  uint32_t AmpSilence{};
  double LeftRightDeltaWarningDb{};
  // Start and end are both 0 at first, a range without width, so a test that uses it sets the two
  // together.
  double SNFrequencyStart{};
  double SNFrequencyEnd{};
  double SNRatioDB{};
  double RoomReverberationThresholdDB{};
  TestScenarioProperties::SSweepProperties AmpSweep{};
  TestScenarioProperties::SSweepProperties FFTSweep{};
  TestScenarioProperties::SSignalLevelProperties SignalLevelsMic{};
  uint32_t DistanceSilence{};
  uint32_t DistanceInterSignalSilence{};
  double AutoLevelStepDb{};
  double ParasiteSignalSafetyDistance{};
  double PeakDetectSearchFactor{};
  uint32_t DetectionTrials{};
  uint32_t LevelingTrials{};
  uint32_t DetectionTrialsAFR{};
  uint32_t LevelingTrialsAFR{};
  uint32_t CoordinateOutOfBoundsCountLimit{};
  double DetectionSequenceErrorDeltaPerc{};
  double DetectionAbsoluteErrorDeltaMeters{};
  // The initial 0 is a real level and not a mark for "unset": 0 dB is an amplitude ratio of 1.
  double AutoLevelLowerLimitDb{};
  // Whole percent only, unlike DetectionSequenceErrorDeltaPerc: 2.5 assigned here becomes 2.
  uint32_t NewPointThresholdPerc{};
  uint32_t SimpleModeLookAroundWindowMs{};
  uint32_t SeekBeforePeakMs{};
  double DeltDelayThrowAwayLimitMs{};
  bool UseDistanceDeltaCorrection{};
  double SimpleModePeakTargetLevelDb{};
  double PinkLevel{};
  // Counted in samples, not milliseconds like the Ms members: at 48 kHz, 10 ms would be 480 here.
  uint32_t PinkDelaySamples{};
  // Signed, so it can go below zero. The three related counts after it are unsigned, where -1
  // would wrap to 4294967295.
  int32_t SineSearchBeforeDBSSamples{};
  uint32_t SineSearchBeforeDBSAfrSamples{};
  uint32_t SineSearchBeforeDBSLoopbackSamples{};
  uint32_t SineSearchAfterDBSSamples{};
  double SimpleSineFixingError{};
  double SimplePinkFixingError{};
  uint32_t SimpleErrorCount{};
  uint32_t FixingDerivation{};
  TestScenarioProperties::SSineProperties AutoLevelingSine{};
  // Independent of SignalLevelsMic, though of the same type: setting one leaves the other as it
  // was.
  TestScenarioProperties::SSignalLevelProperties SignalLevelsMicAutoLevel{};
  TestScenarioProperties::SSignalLevelProperties DistanceSignalLevelsLoopback{};
  TestScenarioProperties::SFFTSetupProperties FFTSetup{};
  TestScenarioProperties::SSubSweepProperties SubSweep{};
  int32_t OutputLeftChannel = 0;
  // Given explicitly because {} would make it 0, the same channel as the left one.
  int32_t OutputRightChannel = 1;
  // The constructor leaves this alone, so -90 holds until a test changes it; {} would have made it
  // 0.
  double SilenceThreshold = -90.0;
};

}  // namespace Kestrune::TestScenarios::Testing
