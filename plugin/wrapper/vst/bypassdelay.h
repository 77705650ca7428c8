#pragma once

#include <vector>

namespace Kestrune::Wrapper {

// Delays channels in place by a whole number of frames: what the host hears while it bypasses the effect,
// so that its latency compensation still lines the track up.
class BypassDelay {
 public:
  // Allocates and silences `channels` lines of `frames` (none: no delay). Not on the audio thread.
  void Prepare(int channels, int frames);
  int Frames() const { return frames_; }
  // Channels beyond the prepared ones pass unchanged. No allocation.
  void Process(float* const* channels, int count, int frames);

 private:
  int frames_ = 0;
  int position_ = 0;
  std::vector<std::vector<float>> lines_;
};

}  // namespace Kestrune::Wrapper
