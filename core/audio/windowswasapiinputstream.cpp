#include "core/audio/windowswasapiinputstream.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "core/audio/comerror.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/thread.h"

namespace Kestrune::Audio {

using namespace Platform;

CWindowsWasapiInputStream::CWindowsWasapiInputStream(IMMDevice* device, const CAudioStreamFormat& format)
    : CWindowsWasapiStream(device, format, nullptr) {
  ThrowIfFailed(audioClient->GetService(UuidOf<IAudioCaptureClient>(), reinterpret_cast<void**>(&captureClient_)));
}

bool CWindowsWasapiInputStream::Read(uint8_t* destination, uint32_t frames, int sampleLayout, uint32_t bitsPerSample,
                                     uint32_t channelCount, HANDLE abandonEvent, std::vector<SAudioStreamPositionRun>* runs) {
  try {
    if (sampleLayout != static_cast<int>(kSampleLayoutInterleaved))
      throw CException("Interleaved audio sample buffer expected", InvalidAudioSampleBufferFormat);
    const size_t frameSize = bitsPerSample / 8 * channelCount;
    // The packets are in the stream's format: a caller's frame of another size would read past them.
    const size_t streamFrameSize = format.bitsPerSample / 8 * format.channelCount;
    if (frameSize != streamFrameSize)
      throw CException(FormatString("Frame size from audio format (%zu) does not match frame size from buffer (%zu)",
                                    streamFrameSize, frameSize),
                       UnexpectedError);
    std::vector<HANDLE> waitSet{streamEvent.Get()};
    if (abandonEvent) waitSet.push_back(abandonEvent);
    std::optional<size_t> current;  // this call's run that the next frames may extend
    uint64_t next = 0;              // the device position after it
    // Copies what a packet (or the leftover) gave and extends or starts the run.
    auto take = [&](const Taken& t, uint32_t n) {
      if (t.silent)
        std::memset(destination, 0, n * frameSize);
      else
        std::memcpy(destination, t.data, n * frameSize);
      if (runs) {
        if (current && t.devicePosition == next) {
          (*runs)[*current].frames += n;
        } else {
          runs->push_back({t.devicePosition, n});
          current = runs->size() - 1;
        }
        next = t.devicePosition + n;
      }
      destination += n * frameSize;
      frames -= n;
    };
    if (leftoverFrames_ > 0 && frames > 0) {
      const uint32_t n = std::min(frames, leftoverFrames_);
      take({leftover_.data(), n, leftoverPosition_, false}, n);
      leftover_.erase(leftover_.begin(), leftover_.begin() + static_cast<std::ptrdiff_t>(n * frameSize));
      leftoverFrames_ -= n;
      leftoverPosition_ += n;
    }
    while (frames > 0) {
      BYTE* data = nullptr;
      UINT32 packet = 0;
      DWORD flags = 0;
      UINT64 devicePosition = 0, qpcPosition = 0;
      ThrowIfFailed(captureClient_->GetBuffer(&data, &packet, &flags, &devicePosition, &qpcPosition));
      if (packet == 0) {
        if (WaitForAnyObject(waitSet, INFINITE) != streamEvent.Get()) return false;  // abandoned: no log line
        continue;
      }
      const uint32_t n = std::min(frames, packet);
      const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
      take({data, n, devicePosition, silent}, n);
      if (packet > n) {
        leftover_.assign(data + n * frameSize, data + static_cast<size_t>(packet) * frameSize);
        if (silent) std::fill(leftover_.begin(), leftover_.end(), 0);
        leftoverFrames_ = packet - n;
        leftoverPosition_ = devicePosition + n;
      }
      ThrowIfFailed(captureClient_->ReleaseBuffer(packet));
    }
    return true;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

bool CWindowsWasapiInputStream::ReadBuffer(IAudioSampleBuffer& buffer, HANDLE abandonEvent,
                                           std::vector<SAudioStreamPositionRun>* runs) {
  try {
    auto* interleaved = dynamic_cast<CInterleavedAudioSampleBufferBase*>(&buffer);
    if (buffer.GetSampleLayout() != kSampleLayoutInterleaved || !interleaved)
      throw CException("Interleaved audio sample buffer expected", InvalidAudioSampleBufferFormat);
    if (!Read(static_cast<uint8_t*>(interleaved->GetData()), static_cast<uint32_t>(buffer.GetCapacity()),
              static_cast<int>(kSampleLayoutInterleaved), static_cast<uint32_t>(buffer.GetBitsPerSample()),
              static_cast<uint32_t>(buffer.GetChannelCount()), abandonEvent, runs))
      return false;
    buffer.SetLength(buffer.GetCapacity());
    return true;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

}  // namespace Kestrune::Audio
