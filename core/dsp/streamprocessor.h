#pragma once

#include <cstdint>

#include "core/dsp/streamprocessorimplementation.h"

namespace Kestrune::DSP {

// The correction engine as its callers use it: every operation holds a settings scope for its
// duration; setters queue only real changes, which commit at the end of the outermost scope.
class StreamProcessor {
 public:
  StreamProcessor() = default;
  StreamProcessor(const StreamProcessor&) = delete;
  StreamProcessor& operator=(const StreamProcessor&) = delete;

  StreamProcessorImplementation::Scope OpenScope() { return m_impl.OpenScope(); }

  void SetEnabled(bool enabled);
  void SetSampleRate(uint64_t hz);
  void SetBlockSize(uint64_t frames);
  void Reset();
  int GetLatency(uint32_t stageMask = Processor::AllStages);

  void SetBypass(bool bypass);
  bool GetBypass();
  void SetMonoMix(bool on);
  void SetChannelBalance(bool on);
  bool IsChannelBalanceEnabled();
  void SetAvoidClipping(bool on);
  void SetCorrectionAmount(float amount);
  void SetOutputGain(float db);
  float GetOutputGain();
  float GetHeadroomLimit();
  void SetCorrectionLimits(float maxBoostDb, float lowBoostDb, float highBoostDb);
  void SetFilterParameters(const FirDesignParameters& parameters);
  void SetCalibrationProfile(const CFirConfigurator& profile);
  void SetLeftTargetCurve(const AFResponse& target);
  void SetRightTargetCurve(const AFResponse& target);

  SLatencyInfo GetLatencyInfo();
  SMeterLevels GetMeterLevels() { return m_impl.GetMeterLevels(); }
  bool IsOutputBelowThreshold() { return m_impl.GetProcessChain().IsOutputBelowThreshold(); }
  void ResetInputClip() { m_impl.GetProcessChain().ResetInputClip(); }
  void ResetOutputClip() { m_impl.GetProcessChain().ResetOutputClip(); }

  // Curves, each a copy.
  AFResponse GetTargetCurve();
  AFResponse GetLimitCurve();
  AFResponse GetFirstErrorBand();
  AFResponse GetSecondErrorBand();
  AFResponse GetFirstBandPairCurve();
  AFResponse GetSecondBandPairCurve();
  AFResponse GetLeftFilterResponse();
  AFResponse GetRightFilterResponse();
  AFResponse GetLeftSimulatedResponse();
  AFResponse GetRightSimulatedResponse();
  AFResponse GetBalancedLeftMeasuredResponse();
  AFResponse GetBalancedRightMeasuredResponse();
  AFResponse GetLeftMeasuredResponse();
  AFResponse GetRightMeasuredResponse();

  // Facts of the loaded profile.
  bool IsAveragedProfile();
  bool IsIndividualProfile();
  bool GetMonoCorrection();
  bool HasErrorBands();
  bool HasBandPairs();
  bool HasLimitCurve();
  bool QueryProfileState();

  StreamProcessorImplementation& GetImplementation() { return m_impl; }
  Processor::ProcessChain& GetProcessChain() { return m_impl.GetProcessChain(); }

 private:
  template <class S, class V>
  void QueueIfChanged(const V& current, const V& wanted);
  AFResponse BandCurve(int list, std::size_t index);
  AFResponse Balanced(int channel, const AFResponse& curve);
  // The channel's designed filter response or simulated response, with its level offset while balance is on.
  AFResponse DesignedCurve(int channel, bool simulated);

  StreamProcessorImplementation m_impl;
};

}  // namespace Kestrune::DSP
