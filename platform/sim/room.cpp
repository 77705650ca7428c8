/*
 * Turns an output's recent samples into what an input hears. AcousticHistory is a ring addressed
 * by device sample index; RoomRenderer reads it at fractional positions for each tap, scales and
 * optionally convolves the result, and adds it to the caller's buffer, followed by noise.
 * LoopbackPath supplies the mapping from input frames to output frames. Convolvers and noise
 * generators carry state between blocks, so blocks must be rendered in order.
 */
#include "platform/sim/room.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/endpoint.h"
#include "platform/sim/sinc.h"
#include "platform/sim/source.h"

namespace Platform::Sim {

void AcousticHistory::Write(uint64_t firstSample, uint16_t channels, const float* samples, uint32_t frames) {
  // A new channel count changes the ring's layout, and a jump back of more than the whole ring
  // leaves nothing usable, so both start over with silence.
  if (channels != channels_ || firstSample + capacity_ < end_) {
    channels_ = channels;
    samples_.assign(capacity_ * channels, 0.0f);
    end_ = firstSample;
  }
  // Frames between the newest written and this block were not played: silence.
  for (uint64_t i = std::max(end_, firstSample > capacity_ ? firstSample - capacity_ : 0); i < firstSample; ++i)
    std::fill_n(&samples_[(i % capacity_) * channels_], channels_, 0.0f);
  for (uint32_t f = 0; f < frames; ++f)
    std::copy_n(samples + static_cast<size_t>(f) * channels, channels, &samples_[((firstSample + f) % capacity_) * channels_]);
  // A block that rewrites older samples must not move the end back.
  end_ = std::max(end_, firstSample + frames);
}

float AcousticHistory::Sample(int64_t index, uint16_t channel) const {
  if (index < 0 || channel >= channels_) return 0.0f;
  const auto i = static_cast<uint64_t>(index);
  // Older slots have been reused. With a capacity of 524288 and an end of 600000, index 75712 is
  // the oldest still readable.
  if (i >= end_ || i + capacity_ < end_) return 0.0f;
  return samples_[(i % capacity_) * channels_ + channel];
}

// One slot per tap, matched by index and left null until Render knows the block size.
RoomRenderer::RoomRenderer(Room room) : room_(std::move(room)) { convolvers_.resize(room_.taps.size()); }

void RoomRenderer::Render(const Ends& ends, int64_t firstFrame, uint32_t frames, float* out) {
  const uint16_t channels = ends.inputChannels;
  const auto sinc = CSincInterpolator::ForCutoff(ends.cutoff);
  scratch_.resize(frames);
  for (size_t t = 0; t < room_.taps.size(); ++t) {
    const RoomTap& tap = room_.taps[t];
    // A tap naming a channel that either end lacks is skipped, which also keeps the write to `out`
    // in bounds.
    if (tap.to >= channels || tap.from >= ends.outputChannels) continue;
    const double gain = FromDb(tap.gainDb);
    for (uint32_t j = 0; j < frames; ++j) {
      const double heard = ends.heard(firstFrame + j, tap.delaySeconds);
      const double nearest = std::round(heard);
      // A position within a millionth of a whole frame takes that sample directly, so 479.9999999
      // reads frame 480 without the 64-tap sum.
      const double x = std::abs(heard - nearest) < 1e-6
                           ? ends.history.Sample(static_cast<int64_t>(nearest), tap.from)
                           : sinc->At(heard, [&](int64_t n) { return ends.history.Sample(n, tap.from); });
      scratch_[j] = gain * x;
    }
    if (!tap.impulse.empty()) {
      auto& convolver = convolvers_[t];
      // The convolver is tied to its block size; another size builds a new one, and the state of
      // the old one is lost.
      if (!convolver || convolver->Block() != frames) convolver = std::make_unique<CPartitionedConvolver>(tap.impulse, frames);
      convolver->Process(scratch_.data());
    }
    for (uint32_t j = 0; j < frames; ++j) out[static_cast<size_t>(j) * channels + tap.to] += static_cast<float>(scratch_[j]);
  }
  if (room_.noise.colour == RoomNoise::Colour::None) return;
  if (white_.size() != channels) {
    white_.clear();
    pink_.clear();
    for (uint16_t c = 0; c < channels; ++c) {
      // Seeds differ by channel, so the channels get different noise. The generators persist
      // across calls and are rebuilt only when the channel count changes.
      white_.emplace_back(room_.noise.seed + c);
      pink_.emplace_back(room_.noise.seed + c);
    }
  }
  // Both generators give unit RMS, so the factor is the RMS itself: -20 dBFS gives 0.1.
  const double level = FromDb(room_.noise.dbfs);
  for (uint32_t j = 0; j < frames; ++j)
    for (uint16_t c = 0; c < channels; ++c)
      out[static_cast<size_t>(j) * channels + c] += static_cast<float>(
          level * (room_.noise.colour == RoomNoise::Colour::Pink ? pink_[c].Next() : white_[c].Gaussian()));
}

LoopbackPath::LoopbackPath(std::shared_ptr<Endpoint> output, Room room)
    : output_(std::move(output)), renderer_(std::move(room)) {}

void LoopbackPath::Render(const Endpoint& input, int64_t firstFrame, uint32_t frames, float* out) {
  const Endpoint& output = *output_;
  // The output frame heard at this input frame's acoustic time, less the room's delay.
  const RoomRenderer::Ends ends{output.history, output.deviceFormat.channels, input.deviceFormat.channels,
                                std::min(1.0, input.deviceFormat.rate / static_cast<double>(output.deviceFormat.rate)),
                                [&](int64_t frame, double delaySeconds) {
                                  // Times are in units of 100 ns, so a delay of 0.002 s looks
                                  // 20000 ticks back. The cutoff above drops below 1 only for a
                                  // slower input: 48000 to 16000 gives 1/3.
                                  return output.RenderFrameAt(input.CaptureFrameTime(static_cast<double>(frame)) -
                                                              delaySeconds * 1e7);
                                }};
  renderer_.Render(ends, firstFrame, frames, out);
}

}  // namespace Platform::Sim
