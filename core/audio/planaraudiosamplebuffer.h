/*
 * Stores audio as one heap array per channel behind the general sample-buffer interface, with or
 * without timestamps depending on the Base parameter. `channels_` owns the arrays and `pointers_`
 * repeats their addresses in the same order, so code that replaces an array must update both. The
 * capacity counts allocated frames, while the length counts frames in use, starts at 0 and is
 * checked against the capacity when set.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/audio/audiosamplebuffer.h"
#include "core/audio/audiostreamformat.h"
#include "core/audio/channeltraits.h"

namespace Kestrune::Audio {

// Buffers with one array per channel.
class CPlanarAudioSampleBufferBase : public IAudioSampleBuffer {
 public:
  virtual const void* GetChannelData(uint64_t channel) const = 0;
  virtual void* GetChannelData(uint64_t channel) = 0;
};

class CTimestampedPlanarAudioSampleBufferBase : public CPlanarAudioSampleBufferBase {
 public:
  uint64_t timestamp = 0;       // 100-ns units on the performance-counter clock
  uint64_t streamPosition = 0;  // the stream's frame count at the first frame
};

template <class T, class Base>
class CPlanarAudioSampleBuffer final : public Base, public CChannelTraits<T, CPlanarAudioSampleBuffer<T, Base>> {
  using Traits = CChannelTraits<T, CPlanarAudioSampleBuffer<T, Base>>;
  // The base calls the private ChannelStart and ChannelStride and uses capacity_ and length_
  // directly.
  friend Traits;

 public:
  // One array of `frames` samples per channel, in channel order; not cleared (int24_t samples start at 0).
  CPlanarAudioSampleBuffer(uint64_t channels, uint64_t frames) : capacity_(frames) {
    channels_.reserve(channels);
    pointers_.reserve(channels);
    for (uint64_t c = 0; c < channels; ++c) {
      channels_.push_back(std::make_unique_for_overwrite<T[]>(frames));
      pointers_.push_back(channels_.back().get());
    }
  }

  // Zeroes only the first length_ frames of each channel, so on a new buffer, whose length is 0,
  // it writes nothing.
  void Clear() override {
    for (T* channel : pointers_) {
      std::fill_n(channel, length_, T{});
    }
  }
  uint32_t GetSampleLayout() const override { return kSampleLayoutPlanar; }
  uint64_t GetBitsPerSample() const override { return Traits::kBitsPerSample; }
  uint64_t GetLength() const override { return length_; }
  uint64_t GetCapacity() const override { return capacity_; }
  std::unique_ptr<IChannelAudioSampleIterator> GetChannelIterator(uint64_t channel) override {
    return Traits::MakeChannelIterator(channel);
  }
  // Growing from 256 to 512 frames copies 256 and leaves the other 256 zero, because make_unique
  // value-initialises the new array. Shrinking drops the tail. Either way the old arrays are freed
  // and pointers from GetChannelData become invalid; an equal capacity keeps them valid.
  void SetCapacity(uint64_t frames) override {
    if (frames == capacity_) {
      return;
    }
    for (size_t c = 0; c < channels_.size(); ++c) {
      auto data = std::make_unique<T[]>(frames);
      std::copy_n(channels_[c].get(), std::min(capacity_, frames), data.get());
      channels_[c] = std::move(data);
      pointers_[c] = channels_[c].get();
    }
    capacity_ = frames;
  }
  uint64_t GetChannelCount() const override { return pointers_.size(); }
  bool HasFormat(uint64_t bits, uint32_t layout, uint64_t channels, uint64_t frames, bool isFloat) const override {
    return layout == kSampleLayoutPlanar && Traits::HasSampleFormat(bits, channels, frames, isFloat);
  }
  void SetLength(uint64_t frames) override { Traits::CheckedSetLength(frames); }
  // `channel` must be below GetChannelCount().
  const void* GetChannelData(uint64_t channel) const override { return pointers_[channel]; }
  void* GetChannelData(uint64_t channel) override { return pointers_[channel]; }

 private:
  T* ChannelStart(uint64_t channel) { return pointers_[channel]; }
  // Samples of one channel are adjacent here, whereas interleaved data steps by the channel count.
  uint64_t ChannelStride() const { return 1; }

  uint64_t capacity_;
  uint64_t length_ = 0;
  std::vector<std::unique_ptr<T[]>> channels_;
  std::vector<T*> pointers_;
};

}  // namespace Kestrune::Audio
