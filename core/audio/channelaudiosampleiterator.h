#pragma once

#include <cstdint>

#include "core/audio/audiosample.h"

namespace Kestrune::Audio {

// Walks the samples of one channel of a buffer, frame by frame. Checks no bounds.
class IChannelAudioSampleIterator {
 public:
  virtual ~IChannelAudioSampleIterator() = default;
  virtual IAudioSample& GetSample() = 0;
  virtual const IAudioSample& GetSample() const = 0;
  virtual void* GetPointer() const = 0;
  virtual void Next() = 0;
  virtual void Advance(uint64_t frames) = 0;
};

template <class T>
class CChannelAudioSampleIterator final : public IChannelAudioSampleIterator {
 public:
  // `frames` is the buffer's capacity, kept for the caller; `stride` counts samples between frames.
  CChannelAudioSampleIterator(T* first, uint64_t frames, uint64_t stride)
      : current_(first), frames_(frames), stride_(stride), sample_(first) {}

  IAudioSample& GetSample() override { return sample_; }
  const IAudioSample& GetSample() const override { return sample_; }
  void* GetPointer() const override { return current_; }
  void Next() override { Advance(1); }
  void Advance(uint64_t frames) override {
    current_ += frames * stride_;
    sample_.Point(current_);
  }

 private:
  T* current_;
  uint64_t frames_;  // the buffer's capacity, for the caller's bounds
  uint64_t stride_;
  CAudioSample<T> sample_;
};

// Converts `count` samples through float: destination Set(source Get()), then both move one frame.
inline void CopySamples(IChannelAudioSampleIterator& destination, IChannelAudioSampleIterator& source, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    destination.GetSample().Set(source.GetSample().Get());
    destination.Next();
    source.Next();
  }
}

}  // namespace Kestrune::Audio
