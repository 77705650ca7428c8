#pragma once

#include <cmath>
#include <cstdint>

namespace Kestrune::DSP::Processor {

// A value that moves linearly to its target over a number of samples. A new target during a move
// starts a new move from the current value, so the value never steps. A move can be held back for a
// number of samples, for example until a cleared path has output again.
class Ramp {
 public:
  explicit Ramp(float value = 0.0f) : value_(value), target_(value) {}

  void Jump(float value) {
    value_ = target_ = value;
    step_ = 0.0f;
    remaining_ = 0;
    hold_ = 0;
  }

  void MoveTo(float target, uint32_t frames) {
    if (target == target_) return;
    if (frames == 0) return Jump(target);
    target_ = target;
    remaining_ = frames;
    step_ = (target_ - value_) / static_cast<float>(frames);
  }

  // The move under way keeps the current value for `frames` more samples before it goes on.
  void Hold(uint32_t frames) {
    if (remaining_ != 0) hold_ = frames;
  }

  float Next() {
    if (hold_ != 0) {
      --hold_;
    } else if (remaining_ != 0) {
      value_ += step_;
      if (--remaining_ == 0) value_ = target_;
    }
    return value_;
  }

  // Raised-cosine weight of the current position, for crossfades whose value runs from 0 to 1.
  float NextWeight() { return Weight(Next()); }
  static float Weight(float position) { return 0.5f * (1.0f - std::cos(3.14159265358979f * position)); }

  float Value() const { return value_; }
  float Target() const { return target_; }
  bool IsSteady() const { return remaining_ == 0; }
  // Steady at exactly `value`.
  bool IsAt(float value) const { return remaining_ == 0 && value_ == value; }

 private:
  float value_;
  float target_;
  float step_ = 0.0f;
  uint32_t remaining_ = 0;
  uint32_t hold_ = 0;  // only while a move is under way
};

}  // namespace Kestrune::DSP::Processor
