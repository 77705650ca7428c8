/*
 * Keeps one ring buffer per channel behind a shared position; Prepare sizes them, and calling it
 * again drops the stored audio.
 */
#include "plugin/wrapper/vst/bypassdelay.h"

#include <algorithm>
#include <utility>

namespace Kestrune::Wrapper {

void BypassDelay::Prepare(int channels, int frames) {
  frames_ = std::max(frames, 0);
  position_ = 0;
  lines_.assign(frames_ > 0 ? static_cast<size_t>(std::max(channels, 0)) : 0, std::vector<float>(frames_, 0.0f));
}

void BypassDelay::Process(float* const* channels, int count, int frames) {
  if (frames_ == 0 || frames <= 0) return;
  const int lines = std::min(count, static_cast<int>(lines_.size()));
  for (int c = 0; c < lines; ++c) {
    float* samples = channels[c];
    std::vector<float>& line = lines_[static_cast<size_t>(c)];
    int position = position_;
    for (int i = 0; i < frames; ++i) {
      // Takes out the sample stored frames_ steps earlier: with 3 frames, 1 2 3 4 becomes 0 0 0 1.
      std::swap(samples[i], line[static_cast<size_t>(position)]);
      if (++position == frames_) position = 0;
    }
  }
  // Moved once, after the loop, so that every channel starts at the same slot.
  position_ = static_cast<int>((position_ + static_cast<long long>(frames)) % frames_);
}

}  // namespace Kestrune::Wrapper
