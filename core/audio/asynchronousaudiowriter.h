#pragma once

#include <readerwriterqueue/readerwriterqueue.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/audio/audiodevicesessioneventlistener.h"
#include "core/audio/audioevent.h"
#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/audiostreamformat.h"
#include "core/audio/audiostreamtimelineprovider.h"
#include "core/audio/channelmapping.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/thread.h"

namespace Kestrune::Audio {

// A writer that plays what a producer submits on a thread of its own, from a fixed pool of buffers.
class IAsynchronousAudioWriter {
 public:
  virtual ~IAsynchronousAudioWriter() = default;
  virtual const CAudioStreamFormat& GetFormat() const = 0;
  // The capacity of every pool buffer.
  virtual uint64_t GetBufferFrames() const = 0;
  // A free buffer with length 0, or empty at once.
  virtual std::unique_ptr<IAudioSampleBuffer> TryGetFreeBuffer() = 0;
  // A free buffer (with the length it had), or empty when the abort event ended the wait or the writer's
  // thread has ended.
  virtual std::unique_ptr<IAudioSampleBuffer> WaitForFreeBuffer(const Platform::HANDLE& abortEvent) = 0;
  // Queues a filled buffer. A buffer the writer refuses throws and stays with the caller.
  virtual void Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Asks the thread to drop what is queued; true when a request was pending already.
  virtual bool RequestFlush() = 0;
  // Signalled whenever buffers return to the pool.
  virtual const Platform::HANDLE& GetFreeEvent() const = 0;
};

// The base of the writers: the pool, the two single-producer single-consumer queues between the producer
// and the writer's thread, the free event and the flush request. Base is the pool's buffer base, interleaved
// or planar.
template <class Base>
class CAsynchronousAudioWriter : public IAsynchronousAudioWriter, public CAudioStreamTimelineProvider {
 public:
  CAsynchronousAudioWriter(const CAudioStreamFormat& format, uint64_t bufferFrames, uint64_t bufferCount,
                           IAudioDeviceSessionEventListener* sessionListener, CChannelMapping channelMapping)
      : sessionListener(sessionListener),
        format(format),
        channelMapping(std::move(channelMapping)),
        bufferFrames(bufferFrames),
        bufferCount(bufferCount),
        freeBuffers(bufferCount),
        filledBuffers(bufferCount) {
    for (uint64_t i = 0; i < bufferCount; ++i) freeBuffers.enqueue(MakeBuffer(format, bufferFrames));
  }

  const CAudioStreamFormat& GetFormat() const override { return format; }
  uint64_t GetBufferFrames() const override { return bufferFrames; }

  std::unique_ptr<IAudioSampleBuffer> TryGetFreeBuffer() override {
    std::unique_ptr<Base> buffer;
    if (!freeBuffers.try_dequeue(buffer)) return nullptr;
    buffer->SetLength(0);
    return buffer;
  }

  std::unique_ptr<IAudioSampleBuffer> WaitForFreeBuffer(const Platform::HANDLE& abortEvent) override {
    std::unique_ptr<Base> buffer;
    if (freeBuffers.try_dequeue(buffer)) return buffer;
    waitHandles.push_back(abortEvent);
    waitHandles.push_back(freeEvent.Get());
    for (;;) {
      if (threadEnded.load()) break;
      if (WaitForAnyObject(waitHandles, Platform::INFINITE) != freeEvent.Get()) break;
      if (freeBuffers.try_dequeue(buffer)) break;
    }
    waitHandles.clear();
    return buffer;
  }

  // The buffer needs the pool's layout bit (interleaved or planar), else CException "Unsupported audio sample
  // layout %d" (kind 3).
  void Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) override { filledBuffers.enqueue(Adopt(buffer)); }

  void Start() override {}
  void Stop() override {}
  bool RequestFlush() override { return flushRequested.exchange(true); }
  const Platform::HANDLE& GetFreeEvent() const override { return freeEvent.Get(); }
  // Whether the writer's thread has ended on a failure.
  bool HasThreadEnded() const { return threadEnded.load(); }

 protected:
  static constexpr bool kPlanar = std::is_base_of_v<CPlanarAudioSampleBufferBase, Base>;
  static constexpr uint32_t kLayout = kPlanar ? kSampleLayoutPlanar : kSampleLayoutInterleaved;
  static std::unique_ptr<Base> MakeBuffer(const CAudioStreamFormat& format, uint64_t frames) {
    if constexpr (kPlanar)
      return CreatePlanarAudioSampleBufferOf<Base>(format, frames);
    else
      return CreateInterleavedAudioSampleBufferOf<Base>(format, frames);
  }

  // Takes a submitted buffer of the pool's kind; anything else is refused and left with the caller.
  std::unique_ptr<Base> Adopt(std::unique_ptr<IAudioSampleBuffer>& buffer) {
    auto* own = dynamic_cast<Base*>(buffer.get());
    if (!own || !(buffer->GetSampleLayout() & kLayout))
      throw CException(FormatString("Unsupported audio sample layout %d", static_cast<int>(buffer->GetSampleLayout())),
                       UnexpectedError);
    buffer.release();
    return std::unique_ptr<Base>(own);
  }

  // The writer's thread: back to the pool, and the producer told.
  void Recycle(std::unique_ptr<Base> buffer) {
    freeBuffers.enqueue(std::move(buffer));
    freeEvent.Set();
  }
  // The writer's thread: every queued buffer back to the pool.
  void Flush() {
    std::unique_ptr<Base> buffer;
    while (filledBuffers.try_dequeue(buffer)) freeBuffers.enqueue(std::move(buffer));
    freeEvent.Set();
    flushRequested = false;
  }
  // The writer's thread, when it ends on a failure: a producer waiting for a buffer must not wait for ever.
  void ThreadEnded() {
    threadEnded = true;
    freeEvent.Set();
  }

  IAudioDeviceSessionEventListener* sessionListener;
  CAudioStreamFormat format;
  CChannelMapping channelMapping;
  uint64_t bufferFrames;
  uint64_t bufferCount;
  moodycamel::ReaderWriterQueue<std::unique_ptr<Base>> freeBuffers;
  moodycamel::ReaderWriterQueue<std::unique_ptr<Base>> filledBuffers;
  CAudioEvent freeEvent;
  std::vector<Platform::HANDLE> waitHandles;  // the producer's
  std::atomic<bool> flushRequested{false};
  std::atomic<bool> threadEnded{false};
};

}  // namespace Kestrune::Audio
