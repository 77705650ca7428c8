#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sim/convolver.h"
#include "platform/sim/random.h"

namespace Platform::Sim {

class Endpoint;

// One path through a room: from an output channel to an input channel, delayed (fractional delays are
// read with the windowed sinc), scaled and convolved with an impulse response at the input's rate
// (empty: none).
struct RoomTap {
  uint16_t from = 0;
  uint16_t to = 0;
  double delaySeconds = 0;
  double gainDb = 0;
  std::vector<double> impulse;
};

struct RoomNoise {
  enum class Colour { None, White, Pink };
  Colour colour = Colour::None;
  double dbfs = -120;  // RMS
  uint64_t seed = 1;
};

// A room between an output and an input: the sum of its taps, then noise.
struct Room {
  std::vector<RoomTap> taps;
  RoomNoise noise;
};

// The recent acoustic output of a render endpoint, by device sample index, for the rooms that listen to
// it. Samples never played (or long gone) read as silence.
class AcousticHistory {
 public:
  explicit AcousticHistory(uint64_t capacity = 1u << 19) : capacity_(capacity) {}
  void Write(uint64_t firstSample, uint16_t channels, const float* samples, uint32_t frames);
  float Sample(int64_t index, uint16_t channel) const;
  void Reset() { samples_.clear(); end_ = 0; channels_ = 0; }

 private:
  uint64_t capacity_;
  uint16_t channels_ = 0;
  uint64_t end_ = 0;  // one past the newest sample written
  std::vector<float> samples_;
};

// Renders a room's taps and noise for consecutive blocks of one input. The caller says where it listens:
// the output's acoustic history, its channel count, the interpolation cutoff, and for each input frame the
// (fractional) output frame heard at it through a given delay.
class RoomRenderer {
 public:
  struct Ends {
    const AcousticHistory& history;
    uint16_t outputChannels;
    uint16_t inputChannels;
    double cutoff;  // 0 to 1 of the output's Nyquist frequency
    std::function<double(int64_t inputFrame, double delaySeconds)> heard;
  };

  explicit RoomRenderer(Room room);
  // Adds the room's output for input frames [firstFrame, firstFrame + frames) to `out`, interleaved over
  // the input's channels.
  void Render(const Ends& ends, int64_t firstFrame, uint32_t frames, float* out);

 private:
  Room room_;
  std::vector<std::unique_ptr<CPartitionedConvolver>> convolvers_;
  std::vector<CRandom> white_;
  std::vector<CPinkNoise> pink_;
  std::vector<double> scratch_;
};

// A loopback from an output endpoint's acoustic output, through a room, into an input endpoint. The
// input's clock is followed exactly: each input frame is read at its own acoustic time, so clock drift
// and differing rates are resampled on the way. Noise is added after the sum.
class LoopbackPath {
 public:
  LoopbackPath(std::shared_ptr<Endpoint> output, Room room);
  const std::shared_ptr<Endpoint>& Output() const { return output_; }
  // Adds the room's output for the input's device frames [firstFrame, firstFrame + frames) to `out`,
  // interleaved over the input's channels. Under the machine's lock.
  void Render(const Endpoint& input, int64_t firstFrame, uint32_t frames, float* out);

 private:
  std::shared_ptr<Endpoint> output_;
  RoomRenderer renderer_;
};

}  // namespace Platform::Sim
