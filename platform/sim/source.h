#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/sim/random.h"
#include "platform/sim/sinc.h"
#include "platform/sim/wav.h"

namespace Platform::Sim {

// A signal played into an endpoint or fed to an input. Computed in double precision; each call continues
// where the last one ended.
class Source {
 public:
  virtual ~Source() = default;
  // The next `frames` frames at `rate` over `channels`, interleaved, replacing what `out` holds. A mono
  // source is copied to every channel, a source played into one channel is mixed down (averaged), and
  // otherwise channels beyond the source's own are silent.
  void Render(float* out, uint32_t frames, uint32_t rate, uint16_t channels);
  // Its own channel count.
  virtual uint16_t Channels() const = 0;

 protected:
  // `frames` frames in its own channels, interleaved.
  virtual void Generate(double* out, uint32_t frames, uint32_t rate) = 0;

 private:
  std::vector<double> scratch_;
};

// dBFS to a linear factor.
double FromDb(double db);

class SilenceSource final : public Source {
 public:
  uint16_t Channels() const override { return 1; }

 protected:
  void Generate(double* out, uint32_t frames, uint32_t rate) override;
};

class SineSource final : public Source {
 public:
  // A peak level in dBFS; the phase in radians at the first frame.
  SineSource(double frequency, double dbfs, double phase = 0, uint16_t channels = 1);
  uint16_t Channels() const override { return channels_; }

 protected:
  void Generate(double* out, uint32_t frames, uint32_t rate) override;

 private:
  double frequency_, amplitude_, phase_;
  uint16_t channels_;
};

// An exponential sweep from f0 to f1 over `seconds`, then silence.
class SweepSource final : public Source {
 public:
  SweepSource(double f0, double f1, double seconds, double dbfs, uint16_t channels = 1);
  uint16_t Channels() const override { return channels_; }

 protected:
  void Generate(double* out, uint32_t frames, uint32_t rate) override;

 private:
  double f0_, f1_, seconds_, amplitude_, elapsed_ = 0;
  uint16_t channels_;
};

// One-sample clicks of a peak level, the first after `first` seconds, then every `interval` seconds
// (0: only one).
class ClickSource final : public Source {
 public:
  ClickSource(double first, double interval, double dbfs, uint16_t channels = 1);
  uint16_t Channels() const override { return channels_; }

 protected:
  void Generate(double* out, uint32_t frames, uint32_t rate) override;

 private:
  double first_, interval_, amplitude_;
  uint16_t channels_;
  uint64_t frame_ = 0;  // frames rendered so far
  uint64_t clicks_ = 0;  // clicks made so far
};

// White or pink noise at an RMS level, each channel from its own generator.
class NoiseSource final : public Source {
 public:
  enum class Colour { White, Pink };
  NoiseSource(Colour colour, double dbfs, uint64_t seed, uint16_t channels = 1);
  uint16_t Channels() const override { return static_cast<uint16_t>(white_.size()); }

 protected:
  void Generate(double* out, uint32_t frames, uint32_t rate) override;

 private:
  Colour colour_;
  double amplitude_;
  std::vector<CRandom> white_;
  std::vector<CPinkNoise> pink_;
};

// Frames given by the test (or read from a WAV file), resampled with the windowed sinc when the rate
// asked for differs; silence after the end unless looped.
class BufferSource : public Source {
 public:
  BufferSource(std::vector<float> samples, uint32_t rate, uint16_t channels, bool loop = false);
  uint16_t Channels() const override { return channels_; }
  // True once the end, and the resampler's reach beyond it, have been played.
  bool Ended() const { return !loop_ && position_ >= static_cast<double>(frames_ + CSincInterpolator::kHalf); }

 protected:
  void Generate(double* out, uint32_t frames, uint32_t rate) override;

 private:
  double SampleAt(int64_t frame, uint16_t channel) const;
  std::vector<float> samples_;
  uint32_t rate_;
  uint16_t channels_;
  uint64_t frames_;
  bool loop_;
  double position_ = 0;  // in the buffer's frames
};

class WavSource final : public BufferSource {
 public:
  // Throws CSimError for a file that is not a readable WAV file.
  explicit WavSource(const std::filesystem::path& path, bool loop = false);

 private:
  WavSource(WavData wav, bool loop);
};

}  // namespace Platform::Sim
