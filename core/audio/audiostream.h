#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/audio/audiosamplebuffer.h"
#include "core/audio/audiostreamformat.h"
#include "platform/win32/types.h"

namespace Kestrune::Audio {

// What one Write of a render stream did: the device position (µs) when its first chunk went out, and the
// frames it wrote.
struct SAudioStreamWriteRecord {
  uint64_t positionMicroseconds;
  uint64_t frames;
};

// Frames a Read of a capture stream took that lay side by side on the device's clock.
struct SAudioStreamPositionRun {
  uint64_t devicePosition;
  uint32_t frames;
};
static_assert(sizeof(SAudioStreamPositionRun) == 16);

// One open connection to an endpoint in one format.
class IAudioStream {
 public:
  virtual ~IAudioStream() = default;
  // A buffer of `frames` in the stream's format.
  virtual std::unique_ptr<IAudioSampleBuffer> CreateBuffer(uint32_t frames) = 0;
  // The endpoint buffer, in frames.
  virtual uint32_t GetBufferFrames() = 0;
  // The device clock's position.
  virtual uint64_t GetPositionMicroseconds() = 0;
  virtual uint64_t GetPositionFrames() = 0;
  virtual bool GetPeakValue(float* out) = 0;
  virtual bool GetChannelPeakValue(uint32_t channel, float* out) = 0;
};

class CAudioStream : public IAudioStream {
 public:
  explicit CAudioStream(const CAudioStreamFormat& format) : format(format) {}
  const CAudioStreamFormat& GetFormat() const { return format; }

 protected:
  CAudioStreamFormat format;
};

class CAudioOutputStream : public CAudioStream {
 public:
  using CAudioStream::CAudioStream;
  // Writes the buffer's frames as the endpoint makes room; false on an abort or a failure.
  virtual bool Write(IAudioSampleBuffer& buffer, Platform::HANDLE abortEvent,
                     std::vector<SAudioStreamWriteRecord>* records) = 0;
};

class CAudioInputStream : public CAudioStream {
 public:
  using CAudioStream::CAudioStream;
  // Reads `frames` interleaved frames into `destination`, waiting for packets; false on an abandon or a
  // failure. Never throws.
  virtual bool Read(uint8_t* destination, uint32_t frames, int sampleLayout, uint32_t bitsPerSample,
                    uint32_t channelCount, Platform::HANDLE abandonEvent, std::vector<SAudioStreamPositionRun>* runs) = 0;
  // Fills the buffer to its capacity. Never throws.
  virtual bool ReadBuffer(IAudioSampleBuffer& buffer, Platform::HANDLE abandonEvent,
                          std::vector<SAudioStreamPositionRun>* runs) = 0;
};

}  // namespace Kestrune::Audio
