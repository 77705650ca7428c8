/*
 * Stores the engine's settings and turns each batch of changes into one new config for the
 * processing chain. Scopes serialise access through a recursive mutex: Queue checks a setting and
 * writes it to m_queued, and the end of the outermost scope runs Commit. There the design,
 * filters, headroom, gain, layout, kernels and stage mask are worked out in that order, as later
 * steps read the results of earlier ones. The latency readers take no lock, so their callers must
 * hold a scope.
 */
#include "core/dsp/streamprocessorimplementation.h"

#include <algorithm>
#include <cmath>

#include "core/dsp/firstage.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"

namespace Kestrune::DSP {

using namespace Processor;

namespace {

constexpr float MaxDelayMs = 500.0f;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The floor of -120 dB is the level of 1e-6 itself, so silence gives a finite number; 0.5 gives
// about -6 dB.
float ToDecibels(float magnitude) { return magnitude < 1e-6f ? -120.0f : 20.0f * std::log10(magnitude); }

}  // namespace

StreamProcessorImplementation::Scope::Scope(StreamProcessorImplementation& owner) : m_owner(&owner) {
  owner.m_mutex.lock();
  ++owner.m_depth;
}

StreamProcessorImplementation::Scope::~Scope() {
  // A moved-from scope has passed its lock and its share of m_depth to the new one, so it must
  // release neither.
  if (m_owner == nullptr) return;
  StreamProcessorImplementation& owner = *m_owner;
  if (--owner.m_depth == 0) {
    if (!owner.m_changes.empty() || owner.m_filtersChanged) {
      // An exception leaving a destructor would end the program, so a failed commit is logged here
      // and the mutex is still unlocked.
      try {
        owner.Commit();
      } catch (const std::exception& e) {
        KESTRUNE_LOG_CAUGHT(e);
      }
    }
    owner.LogFailures();
  }
  owner.m_mutex.unlock();
}

void StreamProcessorImplementation::Scope::Queue(Setting setting) {
  ValidateSetting(setting);
  m_owner->Apply(setting, m_owner->m_queued);
  m_owner->m_changes.push_back(std::move(setting));
}

// No setting is queued here, so the flag alone makes the scope commit when the constructor body
// ends. That first commit finds m_designDirty set and m_layout all zero, so it runs a design,
// creates a runtime and resets hard.
StreamProcessorImplementation::StreamProcessorImplementation() {
  Scope scope = OpenScope();
  m_filtersChanged = true;  // publishes the defaults
}

StreamProcessorImplementation::Scope StreamProcessorImplementation::OpenScope() { return Scope(*this); }

void StreamProcessorImplementation::SetCorrectionFilters(std::shared_ptr<const CorrectionFilters> filters) {
  Scope scope = OpenScope();
  m_filtersHandedOver = filters != nullptr;
  m_nextFilters = std::move(filters);
  m_filtersChanged = true;
}

void StreamProcessorImplementation::Apply(const Setting& setting, Values& v) {
  std::visit(Overloaded{
                 [&](const ChannelCountSetting& s) { v.channels = s.value; },
                 [&](const SampleRateSetting& s) { v.sampleRate = s.value; },
                 [&](const BlockSizeSetting& s) { v.blockSize = s.value; },
                 [&](const EnabledSetting& s) { v.enabled = s.value; },
                 [&](const BypassSetting& s) { v.bypass = s.value; },
                 [&](const MonoMixSetting& s) { v.mono = s.value; },
                 [&](const ChannelBalanceSetting& s) { v.balance = s.value; },
                 [&](const AvoidClippingSetting& s) { v.avoidClipping = s.value; },
                 [&](const CorrectionAmountSetting& s) { v.amount = std::clamp(s.value, 0.0f, 1.0f); },
                 [&](const OutputGainSetting& s) { v.gain = s; },
                 [&](const CorrectionLimitsSetting& s) { v.limits = s; },
                 [&](const FilterParametersSetting& s) { v.filter = s.value; },
                 [&](const CalibrationProfileSetting& s) {
                   // A null profile is replaced by a default one, which lets the rest of the code
                   // dereference profile without a check.
                   v.profile = s.value ? s.value : std::make_shared<CFirConfigurator>();
                 },
                 [&](const LeftTargetSetting& s) { v.target[0] = s.value; },
                 [&](const RightTargetSetting& s) { v.target[1] = s.value; },
                 [&](const ResetSetting&) {},
             },
             setting);
}

float StreamProcessorImplementation::OffsetDb(int channel) const {
  const CFirConfigurator& p = *m_committed.profile;
  return channel == 0 ? p.GetLeftBalanceOffset() : p.GetRightBalanceOffset();
}

float StreamProcessorImplementation::DelayMs(int channel) const {
  const CFirConfigurator& p = *m_committed.profile;
  return std::min(channel == 0 ? p.GetLeftDelayMs() : p.GetRightDelayMs(), MaxDelayMs);
}

float StreamProcessorImplementation::Headroom() const {
  const std::array<float, 2> maxBoostDb = m_filters ? m_filters->maxBoostDb : std::array<float, 2>{};
  return CorrectionDesigner::HeadroomLimit(m_filters != nullptr, maxBoostDb, {OffsetDb(0), OffsetDb(1)},
                                           m_committed.balance);
}

float StreamProcessorImplementation::UpdateHeadroomLimit() {
  std::lock_guard<std::recursive_mutex> guard(m_mutex);
  return m_headroomDb = Headroom();
}

// Reads m_filters and m_kernels, so a commit must call it after both have been brought up to date.
uint32_t StreamProcessorImplementation::StageMask() const {
  const Values& v = m_committed;
  uint32_t mask = StageBits::InputMeter | StageBits::OutputGain | StageBits::Limiter | StageBits::OutputMeter;
  if (v.mono) mask |= StageBits::MonoMix;
  if (m_kernels) mask |= StageBits::FirCorrection;
  if (v.balance && std::max(DelayMs(0), DelayMs(1)) > 0.0f) mask |= StageBits::Delay;
  if (v.balance && (OffsetDb(0) != 0.0f || OffsetDb(1) != 0.0f)) mask |= StageBits::Balance;
  // The compressor runs when the gain exceeds the headroom limit. With a limit of -4 dB, a gain of
  // -2 dB gives -2 + 4 = 2 and switches it on, while -5 dB gives -1 and does not. In bypass only a
  // gain above 0 dB counts.
  const float boost = v.bypass ? 0.0f : -Headroom();
  if (v.gain.decibels + boost > 0.0f) mask |= StageBits::Compressor;
  return mask;
}

void StreamProcessorImplementation::Commit() {
  // A new channel count, rate or block size brings a new layout, whose runtime starts afresh; the same
  // value queued again changes nothing.
  ResetKind reset = ResetKind::None;
  for (const Setting& s : m_changes) {
    // An explicit reset wins in either order: it overwrites an earlier Soft, and the max below
    // keeps Hard when a profile follows.
    if (std::holds_alternative<ResetSetting>(s))
      reset = ResetKind::Hard;
    else if (std::holds_alternative<CalibrationProfileSetting>(s))
      reset = std::max(reset, ResetKind::Soft);
    // These settings, and the sample rate tested below, are the inputs of DesignFilters. The flag
    // is raised but not lowered here, so a design that failed in an earlier commit stays due.
    if (std::holds_alternative<CalibrationProfileSetting>(s) || std::holds_alternative<LeftTargetSetting>(s) ||
        std::holds_alternative<RightTargetSetting>(s) || std::holds_alternative<CorrectionAmountSetting>(s) ||
        std::holds_alternative<CorrectionLimitsSetting>(s) || std::holds_alternative<FilterParametersSetting>(s))
      m_designDirty = true;
  }
  if (m_queued.sampleRate != m_committed.sampleRate) m_designDirty = true;
  // Cleared before the steps that can throw, so a failed commit does not replay its batch. Queue
  // has already applied each change to m_queued.
  m_changes.clear();
  m_committed = m_queued;
  // Must run before the filter swap, because it can fill m_nextFilters and raise m_filtersChanged
  // for this same commit.
  if (m_designDirty) Redesign();
  if (m_filtersChanged) {
    m_filters = m_nextFilters;
    m_filtersChanged = false;
    m_kernelsDirty = true;
  }
  for (int c = 0; c < 2; ++c) {
    const float ms = c == 0 ? m_committed.profile->GetLeftDelayMs() : m_committed.profile->GetRightDelayMs();
    if (ms > MaxDelayMs)
      g_Logger.Print(LogLevel::Warning, "Listening-spot delay %.1f ms limited to %.0f ms", ms, MaxDelayMs);
  }

  UpdateHeadroomLimit();
  if (m_committed.avoidClipping && m_committed.gain.decibels > m_headroomDb) {
    m_committed.gain = OutputGainSetting::FromDecibels(m_headroomDb);
    // Written back so that getters report the lowered gain and the next commit does not restore
    // the higher one.
    m_queued.gain = m_committed.gain;
  }

  std::size_t longest = 0;
  if (m_filters)
    for (const FirKernel& k : m_filters->kernel) longest = std::max(longest, k.taps.size());
  // The runtime is kept while its convolvers can hold the kernels, so a kernel of another length crossfades.
  Layout layout{m_committed.channels, m_committed.sampleRate, m_committed.blockSize,
                MakeConvolverLayout(m_committed.blockSize, m_committed.sampleRate, longest).Capacity()};
  // While channels, rate and block size stay the same, the capacity can grow but not shrink: with
  // room for 8192 taps, a 3000-tap kernel keeps 8192, and a 9000-tap one takes the newly computed
  // capacity.
  if (longest <= m_layout.capacity &&
      Layout{layout.channels, layout.sampleRate, layout.blockSize, m_layout.capacity} == m_layout)
    layout.capacity = m_layout.capacity;
  auto config = std::make_unique<ChainConfig>();
  config->channels = layout.channels;
  config->sampleRate = layout.sampleRate;
  config->blockSize = static_cast<uint32_t>(layout.blockSize);
  config->firCapacity = layout.capacity;
  const bool newLayout = !(layout == m_layout);
  if (newLayout) {
    config->CreateRuntime();
    // Another channel count, rate or block size starts afresh; a larger capacity alone fades out and in.
    if (layout.channels != m_layout.channels || layout.sampleRate != m_layout.sampleRate ||
        layout.blockSize != m_layout.blockSize)
      reset = ResetKind::Hard;
  }
  // Kernels are built for one convolver layout, so a new layout rebuilds them even when the
  // filters are unchanged.
  if (newLayout || m_kernelsDirty) {
    m_kernels.reset();
    if (m_filters && longest > 0) {
      // Uses the capacity settled above, which may exceed what these kernels need, so that they
      // match a runtime that is kept.
      const ConvolverLayout convolverLayout =
          MakeConvolverLayout(layout.blockSize, layout.sampleRate, layout.capacity);
      auto set = std::make_shared<FirKernelSet>();
      for (int c = 0; c < 2; ++c) {
        const FirKernel& k = m_filters->kernel[c];
        if (!k.taps.empty()) set->channel[c] = std::make_unique<ConvolverKernel>(convolverLayout, k.taps, k.latency);
      }
      // One figure is reported for both channels, so the larger latency is taken.
      set->latency = std::max(m_filters->kernel[0].latency, m_filters->kernel[1].latency);
      m_kernels = std::move(set);
    }
    m_kernelsDirty = false;
  }
  // Stored only after the kernels are built; if building one throws, the next commit still
  // compares with the earlier layout.
  m_layout = layout;

  m_stageMask = StageMask();
  const Values& v = m_committed;
  config->enabled = v.enabled;
  config->stageMask = m_stageMask;
  config->bypassMask = v.bypass ? CorrectionBypassMask : 0u;
  config->outputGain = v.gain.value;
  // Filled in even while balance is off, as the stage mask decides whether the stages run. An
  // offset of -6 dB gives a gain of about 0.5; 2.5 ms at 48000 Hz gives 120 samples, with any
  // fraction cut off.
  for (int c = 0; c < 2; ++c) {
    config->balanceGain[c] = static_cast<float>(std::pow(10.0, OffsetDb(c) / 20.0));
    config->delaySamples[c] = static_cast<uint64_t>(static_cast<double>(v.sampleRate) * DelayMs(c) / 1000.0);
  }
  config->kernels = m_kernels;
  config->reset = reset;
  m_chain.Publish(std::move(config));
}

// Designs the correction curves and kernels of the committed values; the filters follow in this commit.
void StreamProcessorImplementation::Redesign() {
  const Values& v = m_committed;
  auto design = std::make_shared<const CorrectionDesign>(CorrectionDesigner::DesignFilters(
      *v.profile, v.target[0], v.target[1], v.amount, v.limits, v.filter, static_cast<double>(v.sampleRate)));
  std::shared_ptr<CorrectionFilters> filters;
  if (design->HasKernels()) {
    filters = std::make_shared<CorrectionFilters>();
    for (int c = 0; c < 2; ++c) {
      filters->kernel[c] = design->kernels[c];
      filters->maxBoostDb[c] = design->responses[c].maxBoostDb;
    }
  }
  m_design = std::move(design);
  // Handed-over filters stay in force, while the new design is still kept for its curves.
  if (!m_filtersHandedOver) {
    m_nextFilters = std::move(filters);
    m_filtersChanged = true;
  }
  // Cleared last: if the design throws, the flag stays set and the next commit tries again.
  m_designDirty = false;
}

void StreamProcessorImplementation::LogFailures() {
  if (const uint32_t failures = m_chain.TakeFailureCount())
    g_Logger.Print(LogLevel::Error, "Correction chain silenced %u blocks after a processing failure", failures);
}

uint32_t StreamProcessorImplementation::StageLatency(StageBits stage) const {
  if (stage == StageBits::FirCorrection) return m_kernels ? static_cast<uint32_t>(m_kernels->latency) : 0;
  if (stage == StageBits::Delay) {
    const auto fs = static_cast<double>(m_committed.sampleRate);
    // Counts the delay both channels share, which is the smaller one: 2 ms and 5 ms at 48000 Hz
    // give min(96, 240) = 96 samples.
    return static_cast<uint32_t>(std::min(fs * DelayMs(0) / 1000.0, fs * DelayMs(1) / 1000.0));
  }
  return 0;
}

int StreamProcessorImplementation::GetLatency(uint32_t stageMask) const {
  // A disabled engine has no active stage and reports zero. Bypass does not change the sum.
  const uint32_t active = stageMask & (m_committed.enabled ? m_stageMask : 0);
  uint32_t total = 0;
  for (uint32_t bit = 1; bit < AllStages; bit <<= 1)
    if (active & bit) total += StageLatency(static_cast<StageBits>(bit));
  return static_cast<int>(total);
}

SLatencyInfo StreamProcessorImplementation::GetLatencyInfo() const {
  SLatencyInfo info;
  const auto fs = static_cast<double>(m_committed.sampleRate);
  const float delayMs[2] = {DelayMs(0), DelayMs(1)};
  info.leftDelayMs = delayMs[0];
  info.rightDelayMs = delayMs[1];
  info.leftDelaySamples = static_cast<uint64_t>(fs * delayMs[0] / 1000.0);
  info.rightDelaySamples = static_cast<uint64_t>(fs * delayMs[1] / 1000.0);
  // Leaves the delay stage out, because GetLatency would add the smaller delay to both channels,
  // while the totals below need each channel's own.
  const auto base = static_cast<uint64_t>(GetLatency(AllStages & ~StageBits::Delay));
  const double baseMs = static_cast<double>(base) * 1000.0 / fs;
  const bool delaying = m_committed.enabled && (m_stageMask & StageBits::Delay);
  // The totals in whole samples, as the chain delays them, not rounded again from the milliseconds.
  const uint64_t delaySamples[2] = {info.leftDelaySamples, info.rightDelaySamples};
  double totalMs[2] = {baseMs, baseMs};
  uint64_t totalSamples[2] = {base, base};
  if (delaying) {
    for (int c = 0; c < 2; ++c) {
      // With a base of 1000 samples and delays of 96 and 240, the totals are 1096 and 1240; in
      // bypass both channels take the smaller delay and come to 1096.
      totalMs[c] += m_committed.bypass ? std::min(delayMs[0], delayMs[1]) : delayMs[c];
      totalSamples[c] += m_committed.bypass ? std::min(delaySamples[0], delaySamples[1]) : delaySamples[c];
    }
  }
  info.leftTotalMs = static_cast<float>(totalMs[0]);
  info.rightTotalMs = static_cast<float>(totalMs[1]);
  info.leftTotalSamples = totalSamples[0];
  info.rightTotalSamples = totalSamples[1];
  info.leftLevelDb = OffsetDb(0);
  info.rightLevelDb = OffsetDb(1);
  return info;
}

SMeterLevels StreamProcessorImplementation::GetMeterLevels() {
  // No scope is opened in this method, so failures can be logged from a meter reading even when no
  // settings change.
  LogFailures();
  const ProcessChain::Meters m = m_chain.ReadMeters();
  SMeterLevels levels{};
  for (int i = 0; i < 4; ++i) {
    levels.level[i] = ToDecibels(m.level[i]);
    levels.peak[i] = ToDecibels(m.peak[i]);
    levels.clip[i] = m.clip[i] ? 1 : 0;
  }
  return levels;
}

}  // namespace Kestrune::DSP
