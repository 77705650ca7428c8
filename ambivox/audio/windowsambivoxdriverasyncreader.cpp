#include "ambivox/audio/windowsambivoxdriverasyncreader.h"

#include <algorithm>
#include <cstring>

#include "ambivox/audio/virtualdeviceformats.h"
#include "core/audio/timestamp.h"
#include "core/shared/logger.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/thread.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

constexpr uint64_t kHundredNanosecondsPerSecond = 10000000;
constexpr DWORD kPauseMs = 20;
// Without pre-buffering, how long the reader waits for the driver before it checks that the device is there.
constexpr DWORD kIdleMs = 1000;

uint64_t CounterInHundredNanoseconds(uint64_t counter, uint64_t frequency) {
  return STimestamp::ToHundredNanoseconds(STimestamp(0, frequency), 0, STimestamp(counter, frequency));
}

}  // namespace

CWindowsAmbivoxDriverAsyncReader::CWindowsAmbivoxDriverAsyncReader(std::shared_ptr<CWindowsAmbivoxDriver> driver_,
                                                                   const CAudioStreamFormat& format,
                                                                   uint64_t bufferFrames, uint64_t poolSize,
                                                                   uint64_t preBufferCount)
    : CAsynchronousAudioReader(format, bufferFrames, poolSize, preBufferCount), driver(std::move(driver_)) {
  if (!driver) throw CException("Empty ambivox driver instance provided", UnexpectedError);
}

CWindowsAmbivoxDriverAsyncReader::~CWindowsAmbivoxDriverAsyncReader() {
  thread.reset();
  driver.reset();
}

void CWindowsAmbivoxDriverAsyncReader::Start() {
  if (thread) thread->Stop();
  thread = std::make_unique<CThread>(this, &AudioIOThreadProcedure,
                                     "CWindowsAmbivoxDriverAsyncReader::AudioIOThreadProcedure",
                                     THREAD_PRIORITY_TIME_CRITICAL);
  thread->Start();
}

void CWindowsAmbivoxDriverAsyncReader::Stop() {
  auto stopping = std::move(thread);
  if (stopping) stopping->Stop();
}

void CWindowsAmbivoxDriverAsyncReader::AudioIOThreadProcedure(void* self, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CWindowsAmbivoxDriverAsyncReader*>(self)->Run(*startedEvent, *stopEvent);
}

void CWindowsAmbivoxDriverAsyncReader::Run(HANDLE startedEvent, HANDLE stopEvent) {
  const std::shared_ptr<CWindowsAmbivoxDriver> held = driver;
  EEnd end = EEnd::Failed;
  bool started = false;
  try {
    end = Loop(startedEvent, stopEvent, started);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  IVirtualDeviceOwner* owner = held->GetOwner();
  // A thread refused before it started makes Start throw: that is its only report.
  if (!started || end == EEnd::Stopped || !owner) return;
  if (end == EEnd::FormatChanged) owner->OnDeviceFormatChanged(held->GetInputDevice());
  owner->OnVirtualDeviceReaderEnded();
}

CWindowsAmbivoxDriverAsyncReader::EEnd CWindowsAmbivoxDriverAsyncReader::Loop(HANDLE startedEvent, HANDLE stopEvent,
                                                                             bool& started) {
  const WAVEFORMATEXTENSIBLE deviceFormat = driver->GetCurrentFormat();
  const uint32_t deviceRate = deviceFormat.Format.nSamplesPerSec;
  const uint32_t blockAlign = deviceFormat.Format.nBlockAlign;
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  if (deviceRate == 0) throw CException("Invalid device format...", UnexpectedError);
  const uint64_t ticksPerFrame = kHundredNanosecondsPerSecond / deviceRate;
  const uint64_t frameBytes = format.channelCount * ((format.bitsPerSample + 7) / 8);
  // Samples are copied as they come: the pool's frames must be the device's.
  if (frameBytes != blockAlign)
    throw CException(FormatString("Virtual audio device frames of %u bytes do not fit the reader's of %llu bytes",
                                  blockAlign, static_cast<unsigned long long>(frameBytes)),
                     UnexpectedError);
  started = true;
  SetEvent(startedEvent);
  const std::vector<HANDLE> waitSet{stopEvent, driver->GetAudioEvent()};
  const DWORD timeout = preBufferCount > 0 ? kPauseMs : kIdleMs;
  uint64_t streamPosition = 0;
  bool sawPause = false;
  for (;;) {
    const HANDLE signalled = WaitForAnyObject(waitSet, timeout);
    if (signalled == stopEvent) return EEnd::Stopped;
    if (!signalled) {
      // A removed device signals no more: end (and say so) instead of waiting for ever.
      if (driver->IsRemoved()) throw CException("The Kestrune virtual audio device was removed", UnexpectedError);
      sawPause = true;
      continue;
    }
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    const uint64_t now = CounterInHundredNanoseconds(static_cast<uint64_t>(counter.QuadPart),
                                                     static_cast<uint64_t>(frequency.QuadPart));
    SVirtualDeviceAudioData data;
    const bool read = driver->ReadAudioData(data);
    if (read && data.status < 0) {
      WAVEFORMATEXTENSIBLE reported{};
      if (!driver->QueryFormat(reported))
        throw CException("Could not read virtual audio device format", UnexpectedError);
      const CAudioStreamFormat reportedFormat = StreamFormatFromDriverFormat(reported);
      // Frames of another size (another container) cannot be cut as before either.
      if (!SameSound(reportedFormat, format) || reported.Format.nBlockAlign != blockAlign ||
          !(format.sampleLayout & kSampleLayoutInterleaved))
        return EEnd::FormatChanged;
      driver->ReadBufferSize();
      continue;
    }
    if (!read || data.frames == 0) continue;
    const bool recording = IsTimelineEnabled();
    if (preBufferCount > 0 && sawPause) {
      for (uint64_t i = 0; i < preBufferCount; ++i) {
        auto buffer = TryTakeFree();
        if (!buffer) {
          if (recording) timeline.AddTimelineEntry(now, streamPosition, 0, deviceRate, true);
          throw CException("No free buffer for silence after a pause", UnexpectedError);
        }
        buffer->SetLength(bufferFrames);
        buffer->Clear();
        buffer->timestamp = now;
        buffer->streamPosition = streamPosition;
        Queue(std::move(buffer), false);
        if (recording)
          timeline.AddTimelineEntry(now, streamPosition, static_cast<uint32_t>(bufferFrames), deviceRate, true);
      }
      sawPause = false;
    }
    if (recording) timeline.AddTimelineEntry(now, streamPosition, data.frames, deviceRate, false);
    for (uint64_t done = 0; done < data.frames;) {
      auto buffer = TakeFree(stopEvent);
      if (!buffer) return EEnd::Stopped;
      buffer->timestamp = now + done * ticksPerFrame;
      buffer->streamPosition = streamPosition + done;
      const uint64_t n = std::min<uint64_t>(buffer->GetCapacity(), data.frames - done);
      buffer->SetLength(n);
      std::memcpy(buffer->GetData(), data.samples + done * blockAlign, n * blockAlign);
      Queue(std::move(buffer), true);
      done += n;
    }
    streamPosition += data.frames;
  }
}

}  // namespace Kestrune::Audio
