#include "core/audio/windowsasioasynchronousaudiowriter.h"

#include <cstring>

#include "core/shared/formatstring.h"
#include "core/shared/logger.h"

namespace Kestrune::Audio {

using namespace Platform;

Platform::ASIOCallbacks CWindowsAsioAsynchronousAudioWriter::callbacks{
    &CWindowsAsioAsynchronousAudioWriter::BufferSwitch, &CWindowsAsioAsynchronousAudioWriter::SampleRateDidChange,
    &CWindowsAsioAsynchronousAudioWriter::AsioMessage, &CWindowsAsioAsynchronousAudioWriter::BufferSwitchTimeInfo};
std::recursive_mutex CWindowsAsioAsynchronousAudioWriter::s_instanceMutex;
CWindowsAsioAsynchronousAudioWriter* CWindowsAsioAsynchronousAudioWriter::s_activeInstance = nullptr;

namespace {

[[noreturn]] void ThrowRunning(const void* other) {
  throw CException(FormatString("Another WindowsAsioAsynchronousAudioWriter instance %p is already running", other),
                   UnexpectedError);
}

}  // namespace

CWindowsAsioAsynchronousAudioWriter::CWindowsAsioAsynchronousAudioWriter(
    std::shared_ptr<CAsioComWrapper> driver, const CAudioStreamFormat& format, uint64_t bufferFrames, uint64_t bufferCount,
    IAudioDeviceSessionEventListener* sessionListener, CChannelMapping channelMapping,
    std::shared_ptr<ITimestampedAudioStreamPositionListener> positionListener)
    : CAsynchronousAudioWriter(format, bufferFrames, bufferCount, sessionListener, std::move(channelMapping)),
      positionListener(std::move(positionListener)),
      driver(std::move(driver)) {
  {
    // Refused before any call: a second createBuffers would take the driver's buffers from the active writer.
    std::lock_guard lock(s_instanceMutex);
    if (s_activeInstance) ThrowRunning(s_activeInstance);
  }
  ASIOSampleRate rate = 0;
  const auto wanted = static_cast<double>(format.sampleRate);
  if (this->driver->GetSampleRate(&rate) != ASE_OK || rate != wanted) {
    const ASIOError result = this->driver->SetSampleRate(wanted);
    if (result != ASE_OK)
      throw CException(FormatString("IASIO::setSampleRate(%f) failed with %ld(%s)", wanted, result, ErrorText().c_str()),
                       UnexpectedError);
  }
  long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  ASIOError result = this->driver->GetBufferSize(&minimum, &maximum, &preferred, &granularity);
  if (result != ASE_OK)
    throw CException(FormatString("IASIO::getBufferSize() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
  if (g_Logger.level >= LogLevel::Info)
    g_Logger.Print("ASIO buffer sizes - minimum: %ld, maximum: %ld, preferred: %d", minimum, maximum, static_cast<int>(preferred));
  long inputs = 0, outputs = 0;
  this->driver->GetChannels(&inputs, &outputs);

  // Enabled entries in ascending stream channel; one beyond the stream's channels has nothing to play.
  for (uint64_t s = 0; s < this->channelMapping.size() && s < format.channelCount; ++s) {
    if (!this->channelMapping[s].enabled) continue;
    bufferInfos.push_back({ASIOFalse, static_cast<long>(this->channelMapping[s].channel), {nullptr, nullptr}});
    sourceChannels.push_back(s);
  }
  result = this->driver->CreateBuffers(bufferInfos.data(), static_cast<long>(bufferInfos.size()), static_cast<long>(bufferFrames));
  if (result != ASE_OK)
    throw CException(FormatString("IASIO::createBuffers() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
  try {
    Prepare();
  } catch (...) {
    // The buffers go with the failure, so that the next writer finds the driver free.
    try {
      this->driver->DisposeBuffers();
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
    throw;
  }
}

void CWindowsAsioAsynchronousAudioWriter::Prepare() {
  uint8_t bits = 0;
  bool driverIsFloat = false;
  for (const ASIOBufferInfo& info : bufferInfos) {
    ASIOChannelInfo channel{};
    channel.channel = info.channelNum;
    channel.isInput = ASIOFalse;
    const ASIOError result = driver->GetChannelInfo(&channel);
    if (result != ASE_OK)
      throw CException(FormatString("IASIO::getChannelInfo() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
    bool bigEndian = false, isFloat = false;
    size_t validBits = 0;
    const uint8_t channelBits = DecodeAsioSampleType(static_cast<int>(channel.type), &bigEndian, &validBits, &isFloat);
    if (g_Logger.level >= LogLevel::Debug)
      g_Logger.Print("ASIO output sample type - %ld (%u-bit %s, %s endian, %zu-bit alignment)", channel.type,
                     static_cast<unsigned>(channelBits), isFloat ? "floating point" : "integer", bigEndian ? "big" : "little",
                     validBits);
    if (bits != 0 && (bits != channelBits || driverIsFloat != isFloat)) throw CException("ASIO channel sample types differ, this is currently not supported", UnexpectedError);
    if (bigEndian || validBits != 0 || channelBits == 64)
      throw CException(FormatString("Unsupported ASIO sample type - bits per sample %u, %s endian, %zu bit alignment",
                                    static_cast<unsigned>(channelBits), bigEndian ? "big" : "little", validBits),
                       UnexpectedError);
    bits = channelBits;
    driverIsFloat = isFloat;
    channelInfos.push_back(channel);
  }
  // The bytes are copied as they are: a stream of another depth would be read past its samples.
  if (bits != format.bitsPerSample)
    throw CException(FormatString("ASIO sample type of %u bits does not match the stream's %zu bits",
                                  static_cast<unsigned>(bits), static_cast<size_t>(format.bitsPerSample)),
                     UnexpectedError);
  if (driverIsFloat != format.isFloat)
    throw CException(FormatString("ASIO %s samples do not match the stream's %s samples", driverIsFloat ? "floating point" : "integer",
                                  format.isFloat ? "floating point" : "integer"),
                     UnexpectedError);
  bytesPerSample = bits / 8;
  for (const ASIOBufferInfo& info : bufferInfos) std::memset(info.buffers[1], 0, bytesPerSample * bufferFrames);
  framesWritten = bufferFrames;
  outputReadySupported = driver->OutputReady() == ASE_OK;
  long inputLatency = 0, output = 0;
  const ASIOError result = driver->GetLatencies(&inputLatency, &output);
  if (result != ASE_OK)
    throw CException(FormatString("IASIO::getLatencies() failed with %ld(%s)", result, ErrorText().c_str()), UnexpectedError);
  outputLatency = static_cast<int32_t>(output);
  if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("ASIO device output latency - %ld", output);

  std::lock_guard lock(s_instanceMutex);
  if (s_activeInstance) ThrowRunning(s_activeInstance);
  const ASIOError started = driver->Start();
  if (started != ASE_OK)
    throw CException(FormatString("IASIO::start() failed with %ld(%s)", started, ErrorText().c_str()), UnexpectedError);
  s_activeInstance = this;
}

CWindowsAsioAsynchronousAudioWriter::~CWindowsAsioAsynchronousAudioWriter() {
  {
    std::lock_guard lock(s_instanceMutex);
    if (s_activeInstance == this)
      s_activeInstance = nullptr;
    else if (g_Logger.level >= LogLevel::Error)
      g_Logger.Print("Unexpected WindowsAsioAsynchronousAudioWriter instance value %p, expected %p",
                     static_cast<void*>(s_activeInstance), static_cast<void*>(this));
  }
  // Each in its own guard: a driver that faults in stop still gets its buffers back.
  try {
    const ASIOError stopped = driver->Stop();
    if (stopped != ASE_OK && g_Logger.level >= LogLevel::Error) g_Logger.Print("IASIO::stop() failed with %ld", stopped);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  try {
    const ASIOError disposed = driver->DisposeBuffers();
    if (disposed != ASE_OK && g_Logger.level >= LogLevel::Error)
      g_Logger.Print("IASIO::disposeBuffers() failed with %ld", disposed);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void CWindowsAsioAsynchronousAudioWriter::Submit(std::unique_ptr<IAudioSampleBuffer>&& buffer) {
  if (buffer && (buffer->GetChannelCount() != format.channelCount || buffer->GetBitsPerSample() != format.bitsPerSample))
    throw CException(FormatString("Unsupported audio sample buffer of %llu channels and %llu bits",
                                  static_cast<unsigned long long>(buffer->GetChannelCount()),
                                  static_cast<unsigned long long>(buffer->GetBitsPerSample())),
                     UnexpectedError);
  CAsynchronousAudioWriter::Submit(std::move(buffer));
}

std::string CWindowsAsioAsynchronousAudioWriter::ErrorText() { return driver->ErrorText(); }

void CWindowsAsioAsynchronousAudioWriter::ReportCallbackFault(const std::exception& e) {
  if (callbackFaults++ == 0) KESTRUNE_LOG_CAUGHT(e);
}

void CWindowsAsioAsynchronousAudioWriter::BufferSwitch(long index, ASIOBool) {
  std::lock_guard lock(s_instanceMutex);
  CWindowsAsioAsynchronousAudioWriter* writer = s_activeInstance;
  if (!writer) return;
  try {
    ASIOTime time{};
    ASIOError result = ASE_NotPresent;
    try {
      result = writer->driver->GetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime);
    } catch (const std::exception& e) {
      writer->ReportCallbackFault(e);
    }
    if (result == ASE_OK) time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    writer->OnBufferSwitch(result == ASE_OK ? &time : nullptr, index);
  } catch (const std::exception& e) {
    writer->ReportCallbackFault(e);
  }
}

ASIOTime* CWindowsAsioAsynchronousAudioWriter::BufferSwitchTimeInfo(ASIOTime* params, long index, ASIOBool) {
  std::lock_guard lock(s_instanceMutex);
  if (CWindowsAsioAsynchronousAudioWriter* writer = s_activeInstance) {
    try {
      writer->OnBufferSwitch(params, index);
    } catch (const std::exception& e) {
      writer->ReportCallbackFault(e);
    }
  }
  return nullptr;
}

void CWindowsAsioAsynchronousAudioWriter::SampleRateDidChange(ASIOSampleRate) {}

long CWindowsAsioAsynchronousAudioWriter::AsioMessage(long selector, long value, void*, double*) {
  switch (selector) {
    case kAsioSelectorSupported:
      if (value >= kAsioEngineVersion && value <= kAsioSupportsTimeInfo) return 1;
      if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("ASIO driver queried support for unknown ASIO selector %ld", value);
      return 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest:
    case kAsioBufferSizeChange:
    case kAsioResyncRequest:
    case kAsioLatenciesChanged: {
      std::lock_guard lock(s_instanceMutex);
      if (s_activeInstance && s_activeInstance->sessionListener) {
        try {
          s_activeInstance->sessionListener->OnSessionFormatChanged(nullptr);
        } catch (const std::exception& e) {
          KESTRUNE_LOG_CAUGHT(e);
        }
      }
      return 0;
    }
    case kAsioSupportsTimeInfo:
      return 1;
    default:
      return 0;
  }
}

uint64_t CWindowsAsioAsynchronousAudioWriter::PresentationTime(uint64_t c) const {
  // Signed: a driver position ahead of the written frames gives a time before the switch, not one in the far future.
  const auto frames = static_cast<int64_t>(c + static_cast<uint64_t>(static_cast<int64_t>(outputLatency)) - samplePosition);
  const double ticks = static_cast<double>(frames) * 10000000.0 / static_cast<double>(format.sampleRate) +
                       static_cast<double>(systemTimeNanoseconds / 100);
  // Before the clock's origin (a driver position ahead of the frames and no system time): 0, not a wrapped time.
  return ticks > 0 ? static_cast<uint64_t>(ticks) : 0;
}

void CWindowsAsioAsynchronousAudioWriter::OnBufferSwitch(const ASIOTime* time, long index) {
  const uint64_t n = bufferFrames;
  uint64_t remaining = n;
  const bool timeInfo = time != nullptr;
  systemTimeNanoseconds = timeInfo && (time->timeInfo.flags & kSystemTimeValid)
                              ? AsioJoin(time->timeInfo.systemTime.hi, time->timeInfo.systemTime.lo)
                              : 0;
  if (timeInfo && (time->timeInfo.flags & kSamplePositionValid))
    samplePosition = AsioJoin(time->timeInfo.samplePosition.hi, time->timeInfo.samplePosition.lo);
  else if (firstSwitch)
    firstSwitch = false;
  else
    samplePosition += n;

  const size_t half = static_cast<size_t>(index & 1);
  for (;;) {
    if (!currentBuffer) {
      if (flushRequested.load()) Flush();
      currentBufferStart = framesWritten;
      if (!filledBuffers.try_dequeue(currentBuffer)) break;
    }
    const uint64_t count = std::min(currentBuffer->GetLength() - readOffset, remaining);
    for (size_t k = 0; k < bufferInfos.size(); ++k) {
      const auto* source = static_cast<const uint8_t*>(currentBuffer->GetChannelData(sourceChannels[k]));
      auto* target = static_cast<uint8_t*>(bufferInfos[k].buffers[half]);
      std::memcpy(target + (n - remaining) * bytesPerSample, source + readOffset * bytesPerSample, count * bytesPerSample);
    }
    remaining -= count;
    readOffset += count;
    framesWritten += count;
    if (readOffset == currentBuffer->GetLength()) {
      currentBuffer->timestamp = PresentationTime(currentBufferStart);
      currentBuffer->streamPosition = currentBufferStart;
      Recycle(std::move(currentBuffer));
      currentBuffer.reset();
      readOffset = 0;
    }
    if (remaining == 0) break;
  }
  const uint64_t t = PresentationTime(currentBufferStart);
  const auto rate = static_cast<uint32_t>(format.sampleRate);
  if (IsTimelineEnabled()) timeline.AddTimelineEntry(t, samplePosition, static_cast<uint32_t>(n - remaining), rate, false);
  if (remaining > 0) {
    if (IsTimelineEnabled()) timeline.AddTimelineEntry(t, samplePosition, static_cast<uint32_t>(remaining), rate, true);
    for (const ASIOBufferInfo& info : bufferInfos)
      std::memset(static_cast<uint8_t*>(info.buffers[half]) + (n - remaining) * bytesPerSample, 0, remaining * bytesPerSample);
    framesWritten += remaining;
  }
  if (outputReadySupported) {
    try {
      driver->OutputReady();
    } catch (const std::exception& e) {
      ReportCallbackFault(e);
    }
  }
  if (positionListener) positionListener->OnStreamPosition(static_cast<uint32_t>(samplePosition), systemTimeNanoseconds);
}

}  // namespace Kestrune::Audio
