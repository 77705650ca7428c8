/*
 * Turns setter and getter calls into queued settings and reads of the engine state behind them. A
 * setter compares its argument with the queued value and queues a Setting only when they differ.
 * Stored settings and profile facts are read from Queued(), which already includes changes waiting
 * in an open scope, while latency, headroom and design curves come from the last commit. A caller
 * holding its own scope therefore sees a new bypass value at once, but a new latency only after
 * that scope ends.
 */
#include "core/dsp/streamprocessor.h"

#include "core/shared/exception.h"
#include "core/shared/logger.h"

namespace Kestrune::DSP {

using namespace Processor;

// The caller must already hold a scope, as current refers into the queued values; the scope opened
// here is then nested and does not commit. Because the comparison is with the queued value, going
// from false to true and back to false inside one scope queues two changes, and the commit ends on
// false.
template <class S, class V>
void StreamProcessor::QueueIfChanged(const V& current, const V& wanted) {
  if (current == wanted) return;
  OpenScope().Queue(S{wanted});
}

void StreamProcessor::SetEnabled(bool enabled) {
  auto scope = OpenScope();
  QueueIfChanged<EnabledSetting>(m_impl.Queued().enabled, enabled);
}

void StreamProcessor::SetSampleRate(uint64_t hz) {
  auto scope = OpenScope();
  QueueIfChanged<SampleRateSetting>(m_impl.Queued().sampleRate, hz);
}

void StreamProcessor::SetBlockSize(uint64_t frames) {
  auto scope = OpenScope();
  QueueIfChanged<BlockSizeSetting>(m_impl.Queued().blockSize, frames);
}

// Queued without a comparison, as a reset has no stored value. The temporary scope ends with the
// statement, so the commit runs there unless the caller holds a scope.
void StreamProcessor::Reset() { OpenScope().Queue(ResetSetting{}); }

int StreamProcessor::GetLatency(uint32_t stageMask) {
  auto scope = OpenScope();
  return m_impl.GetLatency(stageMask);
}

void StreamProcessor::SetBypass(bool bypass) {
  auto scope = OpenScope();
  QueueIfChanged<BypassSetting>(m_impl.Queued().bypass, bypass);
}

bool StreamProcessor::GetBypass() {
  auto scope = OpenScope();
  return m_impl.Queued().bypass;
}

void StreamProcessor::SetMonoMix(bool on) {
  auto scope = OpenScope();
  QueueIfChanged<MonoMixSetting>(m_impl.Queued().mono, on);
}

void StreamProcessor::SetChannelBalance(bool on) {
  auto scope = OpenScope();
  QueueIfChanged<ChannelBalanceSetting>(m_impl.Queued().balance, on);
}

bool StreamProcessor::IsChannelBalanceEnabled() {
  auto scope = OpenScope();
  return m_impl.Queued().balance;
}

// With this on, the commit lowers a gain above the headroom limit and stores the lowered value;
// switching it off again does not bring the earlier gain back.
void StreamProcessor::SetAvoidClipping(bool on) {
  auto scope = OpenScope();
  QueueIfChanged<AvoidClippingSetting>(m_impl.Queued().avoidClipping, on);
}

void StreamProcessor::SetCorrectionAmount(float amount) {
  auto scope = OpenScope();
  QueueIfChanged<CorrectionAmountSetting>(m_impl.Queued().amount, amount);
}

void StreamProcessor::SetOutputGain(float db) {
  auto scope = OpenScope();
  // The limit is that of the last commit, so pending filter changes are not counted yet; Commit
  // checks the gain again against the new limit. With a limit of -4 dB, a request for 0 dB becomes
  // -4 dB, and repeating it queues nothing.
  if (m_impl.Queued().avoidClipping && db > m_impl.GetHeadroomLimit()) db = m_impl.GetHeadroomLimit();
  if (db == m_impl.Queued().gain.decibels) return;
  scope.Queue(OutputGainSetting::FromDecibels(db));
}

float StreamProcessor::GetOutputGain() {
  auto scope = OpenScope();
  return m_impl.Queued().gain.decibels;
}

float StreamProcessor::GetHeadroomLimit() {
  auto scope = OpenScope();
  return m_impl.GetHeadroomLimit();
}

void StreamProcessor::SetCorrectionLimits(float maxBoostDb, float lowBoostDb, float highBoostDb) {
  auto scope = OpenScope();
  QueueIfChanged<CorrectionLimitsSetting>(m_impl.Queued().limits,
                                          CorrectionLimitsSetting{maxBoostDb, lowBoostDb, highBoostDb});
}

void StreamProcessor::SetFilterParameters(const FirDesignParameters& parameters) {
  auto scope = OpenScope();
  // Queue throws before it stores anything, so refused parameters leave the earlier ones in place.
  // The commit is not covered by this block: it can run no earlier than the end of scope.
  try {
    QueueIfChanged<FilterParametersSetting>(m_impl.Queued().filter, parameters);
  } catch (const CException& e) {
    g_Logger.Print(LogLevel::Warning, "Filter parameters refused: %s", e.what());
  }
}

void StreamProcessor::SetCalibrationProfile(const CFirConfigurator& profile) {
  // The engine keeps its own copy, so the caller's object need not outlive the call. Nothing is
  // compared: an equal profile still causes a redesign and at least a soft reset.
  OpenScope().Queue(CalibrationProfileSetting{std::make_shared<const CFirConfigurator>(profile)});
}

void StreamProcessor::SetLeftTargetCurve(const AFResponse& target) {
  auto scope = OpenScope();
  QueueIfChanged<LeftTargetSetting>(m_impl.Queued().target[0], target);
}

void StreamProcessor::SetRightTargetCurve(const AFResponse& target) {
  auto scope = OpenScope();
  QueueIfChanged<RightTargetSetting>(m_impl.Queued().target[1], target);
}

SLatencyInfo StreamProcessor::GetLatencyInfo() {
  auto scope = OpenScope();
  return m_impl.GetLatencyInfo();
}

AFResponse StreamProcessor::GetTargetCurve() {
  auto scope = OpenScope();
  return m_impl.Queued().target[0];
}

// The limit, filter and simulated curves come from the correction design.
AFResponse StreamProcessor::GetLimitCurve() {
  auto scope = OpenScope();
  const auto design = m_impl.GetDesign();
  // The pointer is null until a design has succeeded. A failed redesign leaves the earlier design
  // in place, so its curve is still returned.
  return design ? design->limitCurve : AFResponse();
}

AFResponse StreamProcessor::DesignedCurve(int channel, bool simulated) {
  auto scope = OpenScope();
  const auto design = m_impl.GetDesign();
  if (!design || !design->HasKernels()) return AFResponse();
  const CFirConfigurator& p = *m_impl.Queued().profile;
  const float offset =
      m_impl.Queued().balance ? (channel == 0 ? p.GetLeftBalanceOffset() : p.GetRightBalanceOffset()) : 0.0f;
  const AFResponse& filter = design->responses[channel].response;
  // The offset is an argument of its own here, so the filter is passed unshifted.
  if (simulated) return CorrectionDesigner::SimulatedResponse(design->channels[channel], filter, offset);
  // The design is shared and const, so a copy is shifted. The stored extremes must move with the
  // points: an offset of -2 dB turns a 5 dB peak into 3 dB in both.
  AFResponse shifted = filter;
  for (auto& [hz, db] : shifted.amplitude) db += offset;
  shifted.maximum += offset;
  shifted.minimum += offset;
  return shifted;
}

AFResponse StreamProcessor::GetLeftFilterResponse() { return DesignedCurve(0, false); }
AFResponse StreamProcessor::GetRightFilterResponse() { return DesignedCurve(1, false); }
AFResponse StreamProcessor::GetLeftSimulatedResponse() { return DesignedCurve(0, true); }
AFResponse StreamProcessor::GetRightSimulatedResponse() { return DesignedCurve(1, true); }

// Both list and index must be 0 or 1. A list that does not hold exactly two bands gives an empty
// curve, which keeps bands[index] within range.
AFResponse StreamProcessor::BandCurve(int list, std::size_t index) {
  auto scope = OpenScope();
  const auto& bands = m_impl.Queued().profile->GetErrorBands(list);
  return bands.size() == 2 ? bands[index] : AFResponse();
}

AFResponse StreamProcessor::GetFirstErrorBand() { return BandCurve(0, 0); }
AFResponse StreamProcessor::GetSecondErrorBand() { return BandCurve(0, 1); }
AFResponse StreamProcessor::GetFirstBandPairCurve() { return BandCurve(1, 0); }
AFResponse StreamProcessor::GetSecondBandPairCurve() { return BandCurve(1, 1); }

// Opens no scope of its own, so the caller must hold one while the queued profile is read.
AFResponse StreamProcessor::Balanced(int channel, const AFResponse& curve) {
  const CFirConfigurator& p = *m_impl.Queued().profile;
  if (!m_impl.Queued().balance) return curve;
  const float offset = channel == 0 ? p.GetLeftBalanceOffset() : p.GetRightBalanceOffset();
  AFResponse shifted = curve;
  for (auto& [hz, db] : shifted.amplitude) db -= offset;
  shifted.maximum -= offset;
  shifted.minimum -= offset;
  return shifted;
}

AFResponse StreamProcessor::GetBalancedLeftMeasuredResponse() {
  auto scope = OpenScope();
  return Balanced(0, m_impl.Queued().profile->GetMeasured(0));
}

AFResponse StreamProcessor::GetBalancedRightMeasuredResponse() {
  auto scope = OpenScope();
  return Balanced(1, m_impl.Queued().profile->GetMeasured(1));
}

AFResponse StreamProcessor::GetLeftMeasuredResponse() {
  auto scope = OpenScope();
  return m_impl.Queued().profile->GetMeasured(0);
}

AFResponse StreamProcessor::GetRightMeasuredResponse() {
  auto scope = OpenScope();
  return m_impl.Queued().profile->GetMeasured(1);
}

bool StreamProcessor::IsAveragedProfile() {
  auto scope = OpenScope();
  return m_impl.Queued().profile->IsAverage();
}

bool StreamProcessor::IsIndividualProfile() {
  auto scope = OpenScope();
  return m_impl.Queued().profile->IsIndividual();
}

bool StreamProcessor::GetMonoCorrection() {
  auto scope = OpenScope();
  return m_impl.Queued().profile->IsMonoCorrection();
}

bool StreamProcessor::HasErrorBands() {
  auto scope = OpenScope();
  const CFirConfigurator& p = *m_impl.Queued().profile;
  return p.GetErrorBands(0).size() == 2 && p.GetErrorBands(1).size() == 2;
}

// One test answers both questions, as HasErrorBands already requires two bands in list 0 and in
// list 1.
bool StreamProcessor::HasBandPairs() { return HasErrorBands(); }

bool StreamProcessor::HasLimitCurve() { return !GetLimitCurve().amplitude.empty(); }

bool StreamProcessor::QueryProfileState() {
  auto scope = OpenScope();
  const CFirConfigurator& p = *m_impl.Queued().profile;
  return !p.IsHeadphone() && !p.HasFrame();
}

}  // namespace Kestrune::DSP
