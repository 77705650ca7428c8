/*
 * Generates test signals block by block. Render has the derived class fill a double buffer in its
 * own channels through Generate, then maps that to the requested channels as float. Each source
 * keeps its place in members, such as a phase, elapsed time or frame count, so every call moves
 * the signal on and a source shared by two readers would be split between them.
 */
#include "platform/sim/source.h"

#include <cmath>
#include <numbers>

namespace Platform::Sim {

double FromDb(double db) { return std::pow(10.0, db / 20.0); }

void Source::Render(float* out, uint32_t frames, uint32_t rate, uint16_t channels) {
  const uint16_t own = Channels();
  scratch_.resize(static_cast<size_t>(frames) * own);
  // The buffer still holds the previous block, so Generate must write every sample, silence
  // included.
  Generate(scratch_.data(), frames, rate);
  for (uint32_t f = 0; f < frames; ++f) {
    const double* in = &scratch_[static_cast<size_t>(f) * own];
    float* o = out + static_cast<size_t>(f) * channels;
    if (own == 1) {
      for (uint16_t c = 0; c < channels; ++c) o[c] = static_cast<float>(in[0]);
    } else if (channels == 1) {
      double sum = 0;
      for (uint16_t c = 0; c < own; ++c) sum += in[c];
      o[0] = static_cast<float>(sum / own);
    } else {
      for (uint16_t c = 0; c < channels; ++c) o[c] = c < own ? static_cast<float>(in[c]) : 0.0f;
    }
  }
}

void SilenceSource::Generate(double* out, uint32_t frames, uint32_t) { std::fill_n(out, frames, 0.0); }

SineSource::SineSource(double frequency, double dbfs, double phase, uint16_t channels)
    : frequency_(frequency), amplitude_(FromDb(dbfs)), phase_(phase), channels_(channels ? channels : 1) {}

void SineSource::Generate(double* out, uint32_t frames, uint32_t rate) {
  const double step = 2 * std::numbers::pi * frequency_ / rate;
  for (uint32_t f = 0; f < frames; ++f) {
    const double value = amplitude_ * std::sin(phase_);
    for (uint16_t c = 0; c < channels_; ++c) *out++ = value;
    // Wrapping keeps the phase small, so precision does not fade over a long run. Carrying the
    // phase rather than a frame count also avoids a jump when the rate changes.
    phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
  }
}

SweepSource::SweepSource(double f0, double f1, double seconds, double dbfs, uint16_t channels)
    : f0_(f0), f1_(f1), seconds_(seconds), amplitude_(FromDb(dbfs)), channels_(channels ? channels : 1) {}

void SweepSource::Generate(double* out, uint32_t frames, uint32_t rate) {
  const double k = std::log(f1_ / f0_);
  for (uint32_t f = 0; f < frames; ++f) {
    double value = 0;
    if (elapsed_ < seconds_) {
      // The integral of a frequency growing as f0 · (f1 / f0)^(t / seconds); a sweep from 100 to
      // 10000 Hz passes 1000 Hz halfway.
      const double phase = 2 * std::numbers::pi * f0_ * seconds_ / k * (std::exp(elapsed_ * k / seconds_) - 1);
      value = amplitude_ * std::sin(phase);
    }
    for (uint16_t c = 0; c < channels_; ++c) *out++ = value;
    elapsed_ += 1.0 / rate;
  }
}

ClickSource::ClickSource(double first, double interval, double dbfs, uint16_t channels)
    : first_(first), interval_(interval), amplitude_(FromDb(dbfs)), channels_(channels ? channels : 1) {}

void ClickSource::Generate(double* out, uint32_t frames, uint32_t rate) {
  std::fill_n(out, static_cast<size_t>(frames) * channels_, 0.0);
  for (;;) {
    if (clicks_ > 0 && interval_ <= 0) break;
    // Computed from the click's number, so rounding never accumulates. With `first_` 0.5 at 48000
    // the click falls on frame 24000, which is offset 480 in a block starting at 23520.
    const auto at = static_cast<uint64_t>(std::llround((first_ + interval_ * static_cast<double>(clicks_)) * rate));
    if (at >= frame_ + frames) break;
    // A click whose frame has already passed is counted but not written.
    if (at >= frame_)
      for (uint16_t c = 0; c < channels_; ++c) out[(at - frame_) * channels_ + c] = amplitude_;
    ++clicks_;
  }
  frame_ += frames;
}

NoiseSource::NoiseSource(Colour colour, double dbfs, uint64_t seed, uint16_t channels)
    : colour_(colour), amplitude_(FromDb(dbfs)) {
  // Both lists get one generator per channel, at least one, because Channels() reports the size of
  // `white_`.
  for (uint16_t c = 0; c < (channels ? channels : 1); ++c) {
    white_.emplace_back(seed + c);
    pink_.emplace_back(seed + c);
  }
}

void NoiseSource::Generate(double* out, uint32_t frames, uint32_t) {
  const size_t channels = white_.size();
  for (uint32_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < channels; ++c)
      *out++ = amplitude_ * (colour_ == Colour::Pink ? pink_[c].Next() : white_[c].Gaussian());
}

BufferSource::BufferSource(std::vector<float> samples, uint32_t rate, uint16_t channels, bool loop)
    : samples_(std::move(samples)),
      rate_(rate),
      channels_(channels ? channels : 1),
      frames_(samples_.size() / channels_),
      loop_(loop) {}

double BufferSource::SampleAt(int64_t frame, uint16_t channel) const {
  if (frames_ == 0) return 0;
  if (loop_) {
    // The resampler reaches up to 31 frames before its position, so negative frames occur. The
    // remainder keeps the sign: in a loop of 100 frames, -3 stays -3 and then becomes 97.
    frame %= static_cast<int64_t>(frames_);
    if (frame < 0) frame += static_cast<int64_t>(frames_);
  } else if (frame < 0 || frame >= static_cast<int64_t>(frames_)) {
    return 0;
  }
  return samples_[static_cast<size_t>(frame) * channels_ + channel];
}

void BufferSource::Generate(double* out, uint32_t frames, uint32_t rate) {
  if (rate == rate_) {
    auto frame = static_cast<int64_t>(position_);
    for (uint32_t f = 0; f < frames; ++f, ++frame)
      for (uint16_t c = 0; c < channels_; ++c) *out++ = SampleAt(frame, c);
    position_ += frames;
  } else {
    const double step = static_cast<double>(rate_) / rate;
    // Reading faster than one frame per step lowers the cutoff: a 96000 buffer played at 48000 has
    // step 2 and cutoff 0.5.
    const auto sinc = CSincInterpolator::ForCutoff(std::min(1.0, 1.0 / step));
    double weights[CSincInterpolator::kTaps];
    for (uint32_t f = 0; f < frames; ++f) {
      // The weights depend only on the position, so one set serves all channels of the frame.
      sinc->Weights(position_, weights);
      const int64_t first = static_cast<int64_t>(std::floor(position_)) - CSincInterpolator::kHalf + 1;
      for (uint16_t c = 0; c < channels_; ++c) {
        double sum = 0;
        for (int t = 0; t < CSincInterpolator::kTaps; ++t) sum += weights[t] * SampleAt(first + t, c);
        *out++ = sum;
      }
      position_ += step;
    }
  }
  // Only a loop wraps; otherwise the position runs on past the end, which Ended() relies on.
  if (loop_ && frames_ > 0) position_ = std::fmod(position_, static_cast<double>(frames_));
}

// Delegates so that one read of the file supplies the samples, rate and channel count together.
WavSource::WavSource(const std::filesystem::path& path, bool loop) : WavSource(ReadWav(path), loop) {}

WavSource::WavSource(WavData wav, bool loop)
    : BufferSource(wav.ToFloat(), wav.format.rate, wav.format.channels, loop) {}

}  // namespace Platform::Sim
