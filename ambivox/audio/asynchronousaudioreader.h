#pragma once

#include <readerwriterqueue/readerwriterqueue.h>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "core/audio/audioevent.h"
#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/audiostreamformat.h"
#include "core/audio/audiostreamtimelineprovider.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/thread.h"

namespace Kestrune::Audio {

// A reader whose thread fills buffers from a fixed pool for one consumer.
template <class Base>
class IAsynchronousAudioReader {
 public:
  virtual ~IAsynchronousAudioReader() = default;
  virtual const CAudioStreamFormat& GetFormat() const = 0;
  virtual uint64_t GetBufferFrames() const = 0;
  // A filled buffer into `holder` (which should be empty); false when `stopEvent` ended the wait.
  virtual bool Read(std::unique_ptr<Base>& holder, const Platform::HANDLE* stopEvent) = 0;
  // The same, waiting until a buffer is there.
  virtual void Read(std::unique_ptr<Base>& holder) = 0;
  virtual void ReturnBuffers(std::list<std::unique_ptr<Base>>& buffers) = 0;
  virtual void ReturnBuffer(std::unique_ptr<Base>& holder) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Every filled buffer back to the pool, not cleared.
  virtual void Flush() = 0;
};

// The pool, the two single-producer single-consumer queues between the reader's thread and its consumer, and
// their events. The consumer is the only producer of the free queue and the only consumer of the filled one.
template <class Base>
class CAsynchronousAudioReader : public IAsynchronousAudioReader<Base>, public CAudioStreamTimelineProvider {
 public:
  CAsynchronousAudioReader(const CAudioStreamFormat& format, uint64_t bufferFrames, uint64_t poolSize,
                           uint64_t preBufferCount)
      : format(format),
        bufferFrames(bufferFrames),
        preBufferCount(preBufferCount),
        freeBuffers(poolSize),
        filledBuffers(poolSize) {
    for (uint64_t i = 0; i < poolSize; ++i) freeBuffers.enqueue(CreateInterleavedAudioSampleBufferOf<Base>(format, bufferFrames));
  }

  const CAudioStreamFormat& GetFormat() const override { return format; }
  uint64_t GetBufferFrames() const override { return bufferFrames; }

  bool Read(std::unique_ptr<Base>& holder, const Platform::HANDLE* stopEvent) override {
    if (filledBuffers.try_dequeue(holder)) return true;
    consumerWaitSet.assign({*stopEvent, dataEvent.Get()});
    bool read = true;
    while (!filledBuffers.try_dequeue(holder)) {
      if (WaitForAnyObject(consumerWaitSet, Platform::INFINITE) == *stopEvent) {
        read = false;
        break;
      }
    }
    consumerWaitSet.clear();
    return read;
  }

  void Read(std::unique_ptr<Base>& holder) override {
    if (filledBuffers.try_dequeue(holder)) return;
    consumerWaitSet.assign({dataEvent.Get()});
    while (!filledBuffers.try_dequeue(holder)) WaitForAnyObject(consumerWaitSet, Platform::INFINITE);
    consumerWaitSet.clear();
  }

  void ReturnBuffer(std::unique_ptr<Base>& holder) override {
    Recycle(holder);
    freeEvent.Set();
  }

  void ReturnBuffers(std::list<std::unique_ptr<Base>>& buffers) override {
    for (auto& buffer : buffers)
      if (buffer) Recycle(buffer);
    freeEvent.Set();
  }

  void Flush() override {
    std::unique_ptr<Base> buffer;
    while (filledBuffers.try_dequeue(buffer)) freeBuffers.enqueue(std::move(buffer));
    freeEvent.Set();
  }

 protected:
  // The reader's thread: a free buffer now, or empty.
  std::unique_ptr<Base> TryTakeFree() {
    std::unique_ptr<Base> buffer;
    freeBuffers.try_dequeue(buffer);
    return buffer;
  }
  // The reader's thread: a free buffer, waiting for one; empty when `stopEvent` ended the wait.
  std::unique_ptr<Base> TakeFree(Platform::HANDLE stopEvent) {
    std::unique_ptr<Base> buffer;
    if (freeBuffers.try_dequeue(buffer)) return buffer;
    producerWaitSet.assign({stopEvent, freeEvent.Get()});
    while (!freeBuffers.try_dequeue(buffer))
      if (WaitForAnyObject(producerWaitSet, Platform::INFINITE) == stopEvent) break;
    producerWaitSet.clear();
    return buffer;
  }
  // The reader's thread; `signal` false queues without waking the consumer.
  void Queue(std::unique_ptr<Base> buffer, bool signal) {
    filledBuffers.enqueue(std::move(buffer));
    if (signal) dataEvent.Set();
  }

  CAudioStreamFormat format;
  uint64_t bufferFrames;
  uint64_t preBufferCount;

 private:
  void Recycle(std::unique_ptr<Base>& buffer) {
    buffer->Clear();
    if (!(buffer->GetSampleLayout() & kSampleLayoutInterleaved))
      throw CException(FormatString("Unsupported audio sample layout %d", static_cast<int>(buffer->GetSampleLayout())),
                       UnexpectedError);
    freeBuffers.enqueue(std::move(buffer));
  }

  moodycamel::ReaderWriterQueue<std::unique_ptr<Base>> freeBuffers;
  moodycamel::ReaderWriterQueue<std::unique_ptr<Base>> filledBuffers;
  CAudioEvent dataEvent;
  CAudioEvent freeEvent;
  std::vector<Platform::HANDLE> consumerWaitSet;
  std::vector<Platform::HANDLE> producerWaitSet;
};

}  // namespace Kestrune::Audio
