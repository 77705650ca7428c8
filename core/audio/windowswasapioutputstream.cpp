#include "core/audio/windowswasapioutputstream.h"

#include <algorithm>
#include <cstring>

#include "core/audio/comerror.h"
#include "core/audio/interleavedaudiosamplebuffer.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/thread.h"

namespace Kestrune::Audio {

using namespace Platform;

CWindowsWasapiOutputStream::CWindowsWasapiOutputStream(IMMDevice* device, const CAudioStreamFormat& format,
                                                       IAudioDeviceSessionEventListener* listener)
    : CWindowsWasapiStream(device, format, listener) {
  ThrowIfFailed(audioClient->GetService(UuidOf<IAudioRenderClient>(), reinterpret_cast<void**>(&renderClient_)));
}

bool CWindowsWasapiOutputStream::Write(IAudioSampleBuffer& buffer, HANDLE abortEvent,
                                       std::vector<SAudioStreamWriteRecord>* records) {
  if (buffer.GetSampleLayout() != kSampleLayoutInterleaved) return false;
  auto* interleaved = dynamic_cast<CInterleavedAudioSampleBufferBase*>(&buffer);
  if (!interleaved) return false;
  try {
    const uint64_t frameSize = buffer.GetBitsPerSample() / 8 * buffer.GetChannelCount();
    // The endpoint buffer holds frames of the stream's format: larger ones would be copied past its end.
    const uint64_t streamFrameSize = format.bitsPerSample / 8 * format.channelCount;
    if (frameSize != streamFrameSize)
      throw CException(FormatString("Frame size from audio format (%zu) does not match frame size from buffer (%zu)",
                                    static_cast<size_t>(streamFrameSize), static_cast<size_t>(frameSize)),
                       UnexpectedError);
    uint64_t remaining = buffer.GetLength();
    const auto* source = static_cast<const BYTE*>(interleaved->GetData());
    std::vector<HANDLE> waitSet{streamEvent.Get()};
    if (abortEvent) waitSet.push_back(abortEvent);
    bool recorded = false;
    while (remaining > 0) {
      UINT32 queued = 0;
      ThrowIfFailed(audioClient->GetCurrentPadding(&queued));
      const auto n = static_cast<UINT32>(std::min<uint64_t>(bufferFrames - queued, remaining));
      if (n == 0) {
        if (WaitForAnyObject(waitSet, INFINITE) != streamEvent.Get()) return false;
        continue;
      }
      BYTE* data = nullptr;
      ThrowIfFailed(renderClient_->GetBuffer(n, &data));
      std::memcpy(data, source, n * frameSize);
      ThrowIfFailed(renderClient_->ReleaseBuffer(n, 0));
      if (records) {
        if (!recorded) records->push_back({GetPositionMicroseconds(), 0});
        recorded = true;
        records->back().frames += n;
      }
      source += n * frameSize;
      remaining -= n;
    }
    return true;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

}  // namespace Kestrune::Audio
