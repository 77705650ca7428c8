#pragma once

// A capture side for the audio I/O thread's tests: plays a signal in interleaved buffers, one per buffer length
// of the clock, stamped with the time each was due, from a fixed pool. Silence follows the signal's end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "ambivox/audio/asynchronousaudioreader.h"
#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "platform/win32/clock.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio::Testing {

class CSignalReader final : public IAsynchronousAudioReader<CTimestampedInterleavedAudioSampleBufferBase> {
 public:
  using Holder = std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase>;

  // `signal` is interleaved float at the format's rate and channel count.
  CSignalReader(CAudioStreamFormat format, uint64_t bufferFrames, std::vector<float> signal, size_t poolSize = 100)
      : format_(format), bufferFrames_(bufferFrames), signal_(std::move(signal)) {
    for (size_t i = 0; i < poolSize; ++i) pool_.push_back(CreateTimestampedInterleavedAudioSampleBuffer(format_, bufferFrames_));
  }

  const CAudioStreamFormat& GetFormat() const override { return format_; }
  uint64_t GetBufferFrames() const override { return bufferFrames_; }
  // The first buffer is due one buffer length after the start, as a device's first period.
  void Start() override { next_ = Now() + static_cast<int64_t>(bufferFrames_ * 10000000 / format_.sampleRate); }

  bool Read(Holder& holder, const Platform::HANDLE* stopEvent) override {
    for (;;) {
      const int64_t wait = next_ - Now();
      const Platform::DWORD ms = wait > 0 ? static_cast<Platform::DWORD>((wait + 9999) / 10000) : 0;
      if (!*stopEvent)
        Platform::Sleep(ms);
      else if (Platform::WaitForSingleObject(*stopEvent, ms) == Platform::WAIT_OBJECT_0)
        return false;
      if (Now() >= next_) break;
    }
    if (pool_.empty()) {
      // Every buffer is still with the writer: one more rather than none.
      ++starved;
      pool_.push_back(CreateTimestampedInterleavedAudioSampleBuffer(format_, bufferFrames_));
    }
    Holder buffer = std::move(pool_.back());
    pool_.pop_back();
    buffer->SetLength(bufferFrames_);
    for (uint64_t c = 0; c < format_.channelCount; ++c) {
      auto it = buffer->GetChannelIterator(c);
      for (uint64_t f = 0; f < bufferFrames_; ++f, it->Next()) {
        const uint64_t index = (position_ + f) * format_.channelCount + c;
        it->GetSample().Set(index < signal_.size() ? signal_[index] : 0.0f);
      }
    }
    buffer->timestamp = static_cast<uint64_t>(next_);
    buffer->streamPosition = position_;
    position_ += bufferFrames_;
    next_ += static_cast<int64_t>(bufferFrames_ * 10000000 / format_.sampleRate);
    ++reads;
    holder = std::move(buffer);
    return true;
  }

  // Without a stop event: the next buffer when it is due.
  void Read(Holder& holder) override {
    const Platform::HANDLE never = nullptr;
    Read(holder, &never);
  }
  void ReturnBuffer(Holder& holder) override {
    if (!holder) return;
    holder->Clear();
    pool_.push_back(std::move(holder));
  }
  void ReturnBuffers(std::list<Holder>& holders) override {
    for (Holder& h : holders) ReturnBuffer(h);
  }
  void Stop() override {}
  // Nothing is queued here: a flush is only counted.
  void Flush() override { ++flushes; }

  uint64_t reads = 0;
  uint64_t flushes = 0;
  uint64_t starved = 0;  // reads that found the pool empty and grew it

 private:
  static int64_t Now() {
    Platform::LARGE_INTEGER now;
    Platform::QueryPerformanceCounter(&now);
    return now.QuadPart;
  }

  CAudioStreamFormat format_;
  uint64_t bufferFrames_;
  std::vector<float> signal_;
  std::vector<Holder> pool_;
  uint64_t position_ = 0;
  int64_t next_ = 0;
};

}  // namespace Kestrune::Audio::Testing
