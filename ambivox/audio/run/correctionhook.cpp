/*
 * Runs the correction chain in place on planar float audio and publishes figures about it through
 * atomics: peaks before and after, thread CPU time and a buffer count. ProcessAudio measures,
 * corrects, then measures again.
 */
#include "ambivox/audio/run/correctionhook.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/audio/planaraudiosamplebuffer.h"
#include "core/shared/exception.h"

namespace Kestrune::Audio {

namespace {

float Peak(IAudioSampleBuffer& planar) {
  auto& buffer = static_cast<CPlanarAudioSampleBufferBase&>(planar);
  float peak = 0.0f;
  for (uint64_t c = 0; c < buffer.GetChannelCount(); ++c) {
    const auto* data = static_cast<const float*>(buffer.GetChannelData(c));
    // A NaN sample compares false inside std::max, so it leaves the peak unchanged.
    for (uint64_t f = 0; f < buffer.GetLength(); ++f) peak = std::max(peak, std::fabs(data[f]));
  }
  return peak;
}

void RaiseTo(std::atomic<float>& peak, float value) {
  if (value > peak.load()) peak.store(value);
}

}  // namespace

void CCorrectionHook::Correct(DSP::CDspController& controller, IAudioSampleBuffer& planar) {
  auto* buffer = dynamic_cast<CPlanarAudioSampleBufferBase*>(&planar);
  if (!buffer || planar.GetSampleLayout() != kSampleLayoutPlanar)
    throw CException("Planar buffer needed! Maybe conversion issue?", UnexpectedError);
  float* channels[8];
  // The pointer array holds 8 entries: with 10 channels, the first 8 are processed and the other 2
  // stay as they were.
  const uint64_t n = std::min<uint64_t>(buffer->GetChannelCount(), 8);
  for (uint64_t c = 0; c < n; ++c) channels[c] = static_cast<float*>(buffer->GetChannelData(c));
  controller.streamProcessor.GetProcessChain().Process(std::span<float* const>(channels, n), buffer->GetLength());
}

void CCorrectionHook::ProcessAudio(IAudioSampleBuffer& buffer) {
  if (buffer.GetSampleLayout() != kSampleLayoutPlanar)
    throw CException("Planar buffer needed! Maybe conversion issue?", UnexpectedError);
  // The input peak must be taken first, because Correct overwrites the same samples.
  RaiseTo(inputPeak_, Peak(buffer));
  Correct(controller_, buffer);
  RaiseTo(outputPeak_, Peak(buffer));
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  // This is the calling thread's total so far, so it replaces the old value: 2 s and 500000000 ns
  // give 2.5.
  cpuSeconds_.store(double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9);
  ++buffers_;
}

}  // namespace Kestrune::Audio
