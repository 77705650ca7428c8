/*
 * Scans each channel's block for its largest magnitude and turns that into a decaying level and a
 * held peak. The scan compares the samples' bits as integers, and runs again in floats only when a
 * NaN turns up. Process feeds the ballistics and latches clips, and Publish stores the results and
 * drops the latches. Until SetSampleRate is called the decay factor stays 1, so levels never fall.
 */
#include "core/dsp/inputmeter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/dsp/vectorclones.h"

namespace Kestrune::DSP::Processor {

void MeterBallistics::SetSampleRate(uint64_t sampleRate) {
  // r = 10^(-1 / (1.7 fs)) per sample.
  m_logDecayPerSample = -std::log(10.0) / (1.7 * static_cast<double>(sampleRate));
  m_holdFrames = static_cast<uint64_t>(1.5 * static_cast<double>(sampleRate));
  // Zero frames pair with a factor of 1, so the next call with frames works out the decay for the
  // new rate.
  m_decayFrames = 0;
  m_decay = 1.0f;
}

void MeterBallistics::Update(float blockPeak, uint32_t frames) {
  if (frames != m_decayFrames) {  // calls mostly keep their size: the decay is worked out again only on a change
    m_decayFrames = frames;
    // One factor covers the whole call: 480 frames at 48 kHz give 10^(-0.01 / 1.7), about 0.987.
    m_decay = static_cast<float>(std::exp(m_logDecayPerSample * frames));
  }
  const float decay = m_decay;
  m_level = std::max(blockPeak, m_level * decay);
  if (blockPeak >= m_peak) {
    m_peak = blockPeak;
    m_holdRemaining = m_holdFrames;
  } else if (m_holdRemaining > frames) {
    m_holdRemaining -= frames;
  } else {
    // The call in which the hold runs out decays over all its frames: with 1000 left, a call of
    // 1024 decays by 1024. The level, updated above, is the floor.
    m_holdRemaining = 0;
    m_peak = std::max(m_level, m_peak * decay);
  }
}

namespace {

// Only calls in this file reach the copies, as clang requires.
KESTRUNE_VECTOR_CLONES uint32_t LargestBits(const float* samples, uint32_t frames) {
  int32_t largest = 0;
  for (uint32_t i = 0; i < frames; ++i) largest = std::max(largest, MagnitudeBits(samples[i]));
  return static_cast<uint32_t>(largest);
}

// LargestBits of two channels in one pass.
KESTRUNE_VECTOR_CLONES void LargestBitsOfPair(const float* first, const float* second, uint32_t frames,
                                              uint32_t* largest) {
  int32_t a = 0, b = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    a = std::max(a, MagnitudeBits(first[i]));
    b = std::max(b, MagnitudeBits(second[i]));
  }
  largest[0] = static_cast<uint32_t>(a);
  largest[1] = static_cast<uint32_t>(b);
}

// The peak of a block whose largest magnitude bits are known.
float PeakOf(uint32_t largest, const float* samples, uint32_t frames) {
  if (largest <= 0x7f800000u) return std::bit_cast<float>(largest);
  // A NaN, which the peak leaves out.
  float peak = 0.0f;
  // The argument order matters: a comparison with NaN is false, so std::max keeps its first
  // argument, the peak so far.
  for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

}  // namespace

float BlockPeak(const float* samples, uint32_t frames) {
  return PeakOf(LargestBits(samples, frames), samples, frames);
}

void InputMeter::SetSampleRate(uint64_t sampleRate) {
  for (auto& b : m_ballistics) b.SetSampleRate(sampleRate);
}

void InputMeter::Process(float* const* channels, uint32_t channelCount, uint32_t frames) {
  uint32_t largest[2] = {0, 0};
  if (channelCount == 2) {
    LargestBitsOfPair(channels[0], channels[1], frames, largest);
  } else if (channelCount == 1) {
    largest[0] = LargestBits(channels[0], frames);
  }
  for (uint32_t c = 0; c < channelCount; ++c) {
    const float peak = PeakOf(largest[c], channels[c], frames);
    m_ballistics[c].Update(peak, frames);
    // Exactly full scale is no clip. The flag stays set over further calls until Publish.
    if (peak > 1.0f) m_clipped[c] = true;
  }
}

void InputMeter::Clear() {
  for (auto& b : m_ballistics) b.Clear();
}

void InputMeter::Publish(MeterReadings& readings, uint32_t channelCount) {
  for (uint32_t c = 0; c < channelCount; ++c) {
    readings.level[c].store(m_ballistics[c].Level(), std::memory_order_relaxed);
    readings.peak[c].store(m_ballistics[c].Peak(), std::memory_order_relaxed);
    if (m_clipped[c]) readings.clip[c].store(true, std::memory_order_relaxed);
    m_clipped[c] = false;
  }
}

}  // namespace Kestrune::DSP::Processor
