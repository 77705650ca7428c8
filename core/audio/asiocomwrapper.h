#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/shared/exception.h"
#include "platform/asio/asio.h"

namespace Kestrune {

// A structured exception raised inside an ASIO driver (kind 13), with its code.
class CAsioDriverStructuredException : public CException {
 public:
  CAsioDriverStructuredException(std::string message, uint32_t code)
      : CException(std::move(message), AsioStructuredException), code_(code) {}
  uint32_t GetCode() const noexcept { return code_; }

 private:
  uint32_t code_;
};

}  // namespace Kestrune

namespace Kestrune::Audio {

// One loaded, initialised ASIO driver, shared by its devices and the ASIO writer. Every call is passed to
// the driver unchanged and guarded: a structured exception inside the driver becomes
// CAsioDriverStructuredException "IASIO::<method> on device <name>(<clsid>) caused a structured exception
// 0x<code>". No lock: the callers serialise what needs it.
class CAsioComWrapper {
 public:
  // Takes over the caller's reference to `driver`.
  CAsioComWrapper(std::string name, std::string clsid, Platform::IASIO* driver);
  // Logs "Destroying ASIO com object for device %s(%s)" at debug level and releases the driver.
  ~CAsioComWrapper();
  CAsioComWrapper(const CAsioComWrapper&) = delete;
  CAsioComWrapper& operator=(const CAsioComWrapper&) = delete;

  const std::string& GetName() const { return name; }
  const std::string& GetClsid() const { return clsid; }

  Platform::ASIOBool Init(void* systemHandle);
  void GetErrorMessage(char* text);
  Platform::ASIOError Start();
  Platform::ASIOError Stop();
  Platform::ASIOError GetChannels(long* inputs, long* outputs);
  Platform::ASIOError GetLatencies(long* input, long* output);
  Platform::ASIOError GetBufferSize(long* minimum, long* maximum, long* preferred, long* granularity);
  Platform::ASIOError CanSampleRate(Platform::ASIOSampleRate rate);
  Platform::ASIOError GetSampleRate(Platform::ASIOSampleRate* rate);
  Platform::ASIOError SetSampleRate(Platform::ASIOSampleRate rate);
  Platform::ASIOError GetSamplePosition(Platform::ASIOSamples* position, Platform::ASIOTimeStamp* time);
  Platform::ASIOError GetChannelInfo(Platform::ASIOChannelInfo* info);
  // With the ASIO writer's callbacks, or the given record.
  Platform::ASIOError CreateBuffers(Platform::ASIOBufferInfo* infos, long channels, long bufferSize);
  Platform::ASIOError CreateBuffers(Platform::ASIOBufferInfo* infos, long channels, long bufferSize,
                                    Platform::ASIOCallbacks* callbacks);
  Platform::ASIOError DisposeBuffers();
  Platform::ASIOError ControlPanel();
  Platform::ASIOError OutputReady();

  // The driver's error text, read into a zeroed 124-byte buffer.
  std::string ErrorText();

 private:
  template <class Call>
  auto Guarded(const char* method, Call call) -> decltype(call());

  const std::string name;
  const std::string clsid;
  Platform::IASIO* const driver;
};

// The bits per sample of an ASIO sample type, with its byte order, the valid bits inside a 32-bit
// container (0 when the sample fills it) and whether it is floating point. Any type outside the table,
// DSD included, throws CException "Unsupported ASIO sample format %d" (kind 3).
uint8_t DecodeAsioSampleType(int sampleType, bool* bigEndian, size_t* validBits, bool* isFloat);

}  // namespace Kestrune::Audio
