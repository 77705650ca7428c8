#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/audio/audiosamplebuffer.h"
#include "core/audio/audiostreamformat.h"
#include "core/audio/channeltraits.h"

namespace Kestrune::Audio {

// Buffers whose channels lie side by side in each frame.
class CInterleavedAudioSampleBufferBase : public IAudioSampleBuffer {
 public:
  // The first sample of frame 0; sample c of frame f is at f * channel count + c.
  virtual void* GetData() = 0;
};

class CTimestampedInterleavedAudioSampleBufferBase : public CInterleavedAudioSampleBufferBase {
 public:
  uint64_t timestamp = 0;       // 100-ns units on the performance-counter clock
  uint64_t streamPosition = 0;  // the stream's frame count at the first frame
};

template <class T, class Base>
class CInterleavedAudioSampleBuffer final : public Base,
                                            public CChannelTraits<T, CInterleavedAudioSampleBuffer<T, Base>> {
  using Traits = CChannelTraits<T, CInterleavedAudioSampleBuffer<T, Base>>;
  friend Traits;

 public:
  // The storage is not cleared (int24_t samples start at 0).
  CInterleavedAudioSampleBuffer(uint64_t channels, uint64_t frames)
      : channelCount_(channels), capacity_(frames), data_(std::make_unique_for_overwrite<T[]>(frames * channels)) {}

  void Clear() override { std::fill_n(data_.get(), length_ * channelCount_, T{}); }
  uint32_t GetSampleLayout() const override { return kSampleLayoutInterleaved; }
  uint64_t GetBitsPerSample() const override { return Traits::kBitsPerSample; }
  uint64_t GetLength() const override { return length_; }
  uint64_t GetCapacity() const override { return capacity_; }
  std::unique_ptr<IChannelAudioSampleIterator> GetChannelIterator(uint64_t channel) override {
    return Traits::MakeChannelIterator(channel);
  }
  void SetCapacity(uint64_t frames) override {
    if (frames == capacity_) {
      return;
    }
    auto data = std::make_unique<T[]>(frames * channelCount_);
    std::copy_n(data_.get(), std::min(capacity_, frames) * channelCount_, data.get());
    data_ = std::move(data);
    capacity_ = frames;
  }
  uint64_t GetChannelCount() const override { return channelCount_; }
  bool HasFormat(uint64_t bits, uint32_t layout, uint64_t channels, uint64_t frames, bool isFloat) const override {
    return layout == kSampleLayoutInterleaved && Traits::HasSampleFormat(bits, channels, frames, isFloat);
  }
  void SetLength(uint64_t frames) override { Traits::CheckedSetLength(frames); }
  void* GetData() override { return data_.get(); }

 private:
  T* ChannelStart(uint64_t channel) { return data_.get() + channel; }
  uint64_t ChannelStride() const { return channelCount_; }

  uint64_t channelCount_;
  uint64_t capacity_;
  uint64_t length_ = 0;
  std::unique_ptr<T[]> data_;
};

}  // namespace Kestrune::Audio
