#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/aax/plugininterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// Maps a parameter's real value to a normalised value between 0 and 1 and back.
template <class T>
class AAX_ITaperDelegate : public AAX_ITaperDelegateBase {
 public:
  virtual std::unique_ptr<AAX_ITaperDelegate> Clone() const = 0;
  virtual T GetMaximumValue() const = 0;
  virtual T GetMinimumValue() const = 0;
  virtual T ConstrainRealValue(T value) const = 0;
  virtual T NormalizedToReal(double normalized) const = 0;
  virtual double RealToNormalized(T value) const = 0;
};

// Off below and at 0, on above.
template <class T>
class AAX_CBinaryTaperDelegate final : public AAX_ITaperDelegate<T> {
  static_assert(std::is_same_v<T, bool>, "a binary taper maps bools");

 public:
  std::unique_ptr<AAX_ITaperDelegate<T>> Clone() const override { return std::make_unique<AAX_CBinaryTaperDelegate>(); }
  T GetMaximumValue() const override { return true; }
  T GetMinimumValue() const override { return false; }
  T ConstrainRealValue(T value) const override { return value; }
  T NormalizedToReal(double normalized) const override { return normalized > 0.0; }
  double RealToNormalized(T value) const override { return value ? 1.0 : 0.0; }
};

// A straight line from the minimum to the maximum; real values are never rounded (precision 0).
template <class T, int32_t RealPrecision = 0>
class AAX_CLinearTaperDelegate final : public AAX_ITaperDelegate<T> {
  static_assert(std::is_floating_point_v<T> && RealPrecision == 0, "a linear taper of unrounded reals");

 public:
  AAX_CLinearTaperDelegate(T minimum, T maximum) : minimum_(minimum), maximum_(maximum) {}
  std::unique_ptr<AAX_ITaperDelegate<T>> Clone() const override {
    return std::make_unique<AAX_CLinearTaperDelegate>(minimum_, maximum_);
  }
  T GetMaximumValue() const override { return maximum_; }
  T GetMinimumValue() const override { return minimum_; }
  // A value that is not a number is limited to the minimum.
  T ConstrainRealValue(T value) const override {
    if (value > maximum_) return maximum_;
    if (!(value >= minimum_)) return minimum_;
    return value;
  }
  T NormalizedToReal(double normalized) const override {
    const double real = (static_cast<double>(maximum_) - static_cast<double>(minimum_)) * normalized + minimum_;
    return ConstrainRealValue(static_cast<T>(real));
  }
  // Equal bounds map every value to 0.
  double RealToNormalized(T value) const override {
    if (!(minimum_ < maximum_)) return 0.0;
    const double real = ConstrainRealValue(value);
    return (real - minimum_) / (static_cast<double>(maximum_) - static_cast<double>(minimum_));
  }

 private:
  T minimum_;
  T maximum_;
};

}  // namespace Kestrune::Aax
