#pragma once

#include "core/audio/sampleconversion.h"

namespace Kestrune::Audio {

// One sample of any type, read and written as float.
class IAudioSample {
 public:
  virtual ~IAudioSample() = default;
  virtual IAudioSample& Set(float value) = 0;
  virtual float Get() const = 0;
};

// A view of one stored sample of type T.
template <class T>
class CAudioSample final : public IAudioSample {
 public:
  explicit CAudioSample(T* sample) : sample_(sample) {}

  IAudioSample& Set(float value) override {
    *sample_ = SampleConversion<T>::FromFloat(value);
    return *this;
  }
  float Get() const override { return SampleConversion<T>::ToFloat(*sample_); }

  void Point(T* sample) { sample_ = sample; }

 private:
  T* sample_;
};

}  // namespace Kestrune::Audio
