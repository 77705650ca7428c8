#include "ambivox/audio/windowsambivoxdriver.h"

#include <algorithm>
#include <cstring>

#include "ambivox/audio/foreachservicenode.h"
#include "ambivox/audio/virtualdevicediagnostics.h"
#include "ambivox/audio/virtualdeviceformats.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/com/combase.h"
#include "platform/com/unknown.h"
#include "platform/coreaudio/policyconfig.h"
#include "platform/ks/ks.h"
#include "platform/ks/setupapi.h"
#include "platform/win32/clock.h"
#include "platform/win32/devicefile.h"
#include "platform/win32/event.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

constexpr uint32_t kReadMode = AMBIVOX_READ_MODE;
constexpr uint32_t kAudioHeaderBytes = 12;
constexpr DWORD kFormatReplyBytes = 4 + sizeof(WAVEFORMATEXTENSIBLE);
// A read buffer larger than this comes from an answer no driver gives.
constexpr uint64_t kLargestReadBuffer = 64ull << 20;

// The first interface of the node `instanceId` that opens, or INVALID_HANDLE_VALUE.
HANDLE OpenFirstInterface(const WCHAR* instanceId) {
  const HDEVINFO set = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, instanceId, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  HANDLE opened = INVALID_HANDLE_VALUE;
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof interfaceData;
  for (DWORD index = 0; opened == INVALID_HANDLE_VALUE &&
                        SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_TOPOLOGY, index, &interfaceData);
       ++index) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    // Whole WCHARs past the record, so that the path always ends inside the allocation.
    std::vector<WCHAR> storage(required / sizeof(WCHAR) + 2, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr)) continue;
    opened = CreateFileW(detail->DevicePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  SetupDiDestroyDeviceInfoList(set);
  return opened;
}

}  // namespace

SOpenVirtualDevice OpenAmbivoxVirtualDevice(const std::string& serviceName) {
  HANDLE opened = INVALID_HANDLE_VALUE;
  ForEachServiceNode(serviceName, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE,
                     [&](HDEVINFO, SP_DEVINFO_DATA&, const WCHAR* instanceId) {
                       opened = OpenFirstInterface(instanceId);
                       return opened != INVALID_HANDLE_VALUE;
                     });
  if (opened != INVALID_HANDLE_VALUE) return {serviceName, opened};
  LogAmbivoxVirtualDeviceDiagnostics(serviceName);
  throw CException("Could not find Kestrune virtual audio device", UnexpectedError);
}

CWindowsAmbivoxDriver::CWindowsAmbivoxDriver(IVirtualDeviceOwner* owner_, const std::string& serviceName)
    : CWindowsAmbivoxDriver(owner_, OpenAmbivoxVirtualDevice(serviceName)) {}

CWindowsAmbivoxDriver::CWindowsAmbivoxDriver(IVirtualDeviceOwner* owner_, SOpenVirtualDevice device_)
    : owner(owner_), readMode(kReadMode), device(std::move(device_)) {
  audioEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!audioEvent) {
    const DWORD error = GetLastError();
    if (IsOpen()) CloseHandle(device.device);
    throw CException(FormatString("CreateEvent() failed with %d", error), UnexpectedError);
  }
  SetProperty(KSPROPERTY_AMBIVOX_ENABLE, 0);
}

CWindowsAmbivoxDriver::~CWindowsAmbivoxDriver() {
  SetProperty(KSPROPERTY_AMBIVOX_ENABLE, 0);
  inputDevice.reset();
  CloseHandle(audioEvent);
  if (IsOpen()) CloseHandle(device.device);
}

bool CWindowsAmbivoxDriver::IsOpen() const { return device.device != INVALID_HANDLE_VALUE; }

bool CWindowsAmbivoxDriver::Request(uint32_t id, uint32_t flags, void* value, DWORD size, DWORD& returned) {
  returned = 0;
  if (!IsOpen()) return false;
  KSPROPERTY property{KSPROPSETID_Ambivox, id, flags};
  if (!DeviceIoControl(device.device, IOCTL_KS_PROPERTY, &property, sizeof property, value, size, &returned, nullptr))
    return false;
  // A driver that claims more than the buffer holds is not believed.
  return returned <= size;
}

bool CWindowsAmbivoxDriver::GetUint32(uint32_t id, uint32_t& value) {
  DWORD returned = 0;
  return Request(id, KSPROPERTY_TYPE_GET, &value, sizeof value, returned) && returned == sizeof value;
}

bool CWindowsAmbivoxDriver::SetProperty(uint32_t id, uint32_t value) {
  DWORD returned = 0;
  return Request(id, KSPROPERTY_TYPE_SET, &value, sizeof value, returned);
}

bool CWindowsAmbivoxDriver::IsRemoved() {
  uint32_t enabled = 0;
  return !GetUint32(KSPROPERTY_AMBIVOX_ENABLE, enabled) && GetLastError() == ERROR_DEVICE_REMOVED;
}

void CWindowsAmbivoxDriver::SetStreamPosition(uint32_t position) {
  SetProperty(KSPROPERTY_AMBIVOX_STREAM_POSITION, position);
}

void CWindowsAmbivoxDriver::OnStreamPosition(uint32_t position, uint64_t) { SetStreamPosition(position); }

void CWindowsAmbivoxDriver::WriteDiagnostics() const {
  try {
    LogAmbivoxVirtualDeviceDiagnostics(device.serviceName);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void CWindowsAmbivoxDriver::Configure() {
  try {
    uint64_t event = reinterpret_cast<uintptr_t>(audioEvent);
    DWORD returned = 0;
    if (!IsOpen()) {
      WriteDiagnostics();
      throw CException("Could not set event handle", UnexpectedError);
    }
    if (!Request(KSPROPERTY_AMBIVOX_EVENT_HANDLE, KSPROPERTY_TYPE_SET, &event, sizeof event, returned)) {
      g_Logger.Print(LogLevel::Debug, "Could not pass audio i/o event handle to driver with - error %u", GetLastError());
      WriteDiagnostics();
      throw CException("Could not set event handle", UnexpectedError);
    }
    if (!SetSupportedFormats(MakeVirtualDeviceFormatTable()))
      throw CException("Could not set virtual audio device supported formats", UnexpectedError);
    if (!SetProperty(KSPROPERTY_AMBIVOX_DATA_RANGE_MODE, AMBIVOX_DATA_RANGE_MODE))
      throw CException("Could not set virtual audio device data range mode", UnexpectedError);
    if (!SetProperty(KSPROPERTY_AMBIVOX_NAME_MANGLING, 0))
      throw CException("Could not set virtual audio device name mangling", UnexpectedError);
    if (!SetProperty(KSPROPERTY_AMBIVOX_READ_MODE, readMode))
      throw CException("Could not set virtual audio device read mode", UnexpectedError);
    if (!SetProperty(KSPROPERTY_AMBIVOX_ENABLE, 1)) throw CException("Could not enable virtual audio device", UnexpectedError);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

bool CWindowsAmbivoxDriver::SetSupportedFormats(const std::vector<WAVEFORMATEXTENSIBLE>& formats) {
  if (supportedFormatsSent && formats.size() == supportedFormats.size() &&
      std::memcmp(formats.data(), supportedFormats.data(), formats.size() * sizeof(WAVEFORMATEXTENSIBLE)) == 0)
    return true;
  // Only a list the driver took counts as sent, so that a failed one goes out again next time.
  supportedFormats = formats;
  supportedFormatsSent = false;
  uint32_t nameMangling = 0;
  if (!IsOpen() || !GetUint32(KSPROPERTY_AMBIVOX_NAME_MANGLING, nameMangling)) return false;
  uint32_t enabled = 0;
  if (nameMangling != 0) {
    if (!GetUint32(KSPROPERTY_AMBIVOX_ENABLE, enabled)) return false;
    if (enabled != 0) Sleep(1000);
  }
  if (!formats.empty()) {
    DWORD returned = 0;
    std::vector<WAVEFORMATEXTENSIBLE> value = formats;
    if (!Request(KSPROPERTY_AMBIVOX_SUPPORTED_FORMATS, KSPROPERTY_TYPE_SET, value.data(),
                 static_cast<DWORD>(value.size() * sizeof(WAVEFORMATEXTENSIBLE)), returned)) {
      WriteDiagnostics();
      return false;
    }
    if (nameMangling != 0 && enabled != 0) Sleep(1000);
  }
  supportedFormatsSent = true;
  return true;
}

bool CWindowsAmbivoxDriver::QueryFormat(WAVEFORMATEXTENSIBLE& format) {
  uint8_t reply[kFormatReplyBytes] = {};
  DWORD returned = 0;
  if (!Request(KSPROPERTY_AMBIVOX_FORMAT, KSPROPERTY_TYPE_GET, reply, sizeof reply, returned)) {
    WriteDiagnostics();
    return false;
  }
  if (returned < 4) {
    g_Logger.Print(LogLevel::Error, "Invalid number of bytes (%u) returned upon an attempt to read the device format",
                   returned);
    return false;
  }
  WAVEFORMATEXTENSIBLE reported{};
  std::memcpy(&reported, reply + 4, std::min<size_t>(returned - 4, sizeof reported));
  // An extensible format is only known with its whole extension: valid bits and sample type live there.
  if (reported.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && returned < kFormatReplyBytes) {
    g_Logger.Print(LogLevel::Error, "Invalid number of bytes (%u) returned upon an attempt to read the device format",
                   returned);
    return false;
  }
  if (const auto why = CheckDriverFormat(reported)) {
    g_Logger.Print(LogLevel::Error, "%s", why->c_str());
    return false;
  }
  uint32_t index = 0;
  std::memcpy(&index, reply, sizeof index);
  format = reported;
  if (index == currentFormatIndex) return true;
  if (!SetProperty(KSPROPERTY_AMBIVOX_FORMAT_ACK, index)) {
    format = currentFormat;
    return true;
  }
  currentFormat = reported;
  currentFormatIndex = index;
  ResizeReadBuffer();
  // A format the driver chose itself: what was last offered and applied no longer holds, and the next
  // negotiation must send it again. Frames of another size count as another format.
  const CAudioStreamFormat now = StreamFormatFromDriverFormat(reported);
  const auto same = [&](const WAVEFORMATEXTENSIBLE& offered) {
    return SameSound(StreamFormatFromDriverFormat(offered), now) &&
           offered.Format.nBlockAlign == reported.Format.nBlockAlign;
  };
  if (supportedFormats.size() != 1 || !same(supportedFormats[0])) supportedFormatsSent = false;
  if (windowsFormatApplied && !same(windowsFormat.ToWaveFormatExtensible())) windowsFormatApplied = false;
  return true;
}

void CWindowsAmbivoxDriver::ResizeReadBuffer() {
  const uint64_t size = static_cast<uint64_t>(currentFormat.Format.nBlockAlign) * bufferFrames + kAudioHeaderBytes;
  if (size == readBufferSize || size > kLargestReadBuffer) return;
  readBuffer.reset(new uint8_t[size]);
  readBufferSize = static_cast<uint32_t>(size);
}

void CWindowsAmbivoxDriver::ReadBufferSize() {
  uint8_t cyclic = 0;
  DWORD returned = 0;
  const bool answered = Request(KSPROPERTY_AMBIVOX_CYCLIC_STREAM, KSPROPERTY_TYPE_GET, &cyclic, 1, returned);
  if (answered && returned == 0)
    throw CException(FormatString("Invalid number of bytes (%u) returned upon an attempt to read cyclic stream "
                                  "availability",
                                  returned),
                     UnexpectedError);
  if (!answered || cyclic == 0)
    g_Logger.Print(LogLevel::Debug, "No stream instance available (m_pMiniportWaveCyclicStream is NULL)");
  uint32_t internalBytes = 0;
  if (!GetUint32(KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE, internalBytes)) internalBytes = 0;
  if (internalBytes == 0) {
    WriteDiagnostics();
    throw CException("Invalid internal buffer size.", UnexpectedError);
  }
  const uint32_t blockAlign = currentFormat.Format.nBlockAlign;
  const uint32_t channels = currentFormat.Format.nChannels;
  if (blockAlign == 0 || channels == 0) throw CException("Invalid device format...", UnexpectedError);
  const uint32_t frames = internalBytes / blockAlign / channels;
  if (static_cast<uint64_t>(frames) * blockAlign + kAudioHeaderBytes > kLargestReadBuffer)
    throw CException("Invalid internal buffer size.", UnexpectedError);
  if (!IsOpen()) {
    WriteDiagnostics();
  } else if (frames != bufferFrames) {
    if (SetProperty(KSPROPERTY_AMBIVOX_BUFFER_FRAMES, frames)) {
      bufferFrames = frames;
      ResizeReadBuffer();
    } else {
      WriteDiagnostics();
    }
  }
  ResizeReadBuffer();
}

bool CWindowsAmbivoxDriver::UpdateWindowsDeviceFormat(const CAudioStreamFormat& format) {
  if (!IsOpen()) return false;
  if (windowsFormatApplied && SameSound(format, windowsFormat) && format.sampleLayout == windowsFormat.sampleLayout) {
    g_Logger.Print(LogLevel::Debug, "No need to update formats for driver");
    return true;
  }
  if (!inputDevice) return false;
  CComPtr<IPolicyConfig> policy;
  if (FAILED(CoCreateInstance(CLSID_PolicyConfig, nullptr, CLSCTX_ALL, UuidOf<IPolicyConfig>(),
                              reinterpret_cast<void**>(&policy))) ||
      !policy)
    return false;
  WAVEFORMATEXTENSIBLE wfx = format.ToWaveFormatExtensible();
  const std::wstring id = ToUtf16(inputDevice->GetId());
  policy->SetDeviceFormat(id.c_str(), &wfx.Format, &wfx.Format);
  windowsFormat = format;
  windowsFormatApplied = true;
  return true;
}

CAudioStreamFormat CWindowsAmbivoxDriver::NegotiateFormat(const CAudioStreamFormat& wanted) {
  if (!SetSupportedFormats({wanted.ToWaveFormatExtensible()}))
    throw CException("Failed to set supported formats!", UnexpectedError);
  SetProperty(KSPROPERTY_AMBIVOX_DATA_RANGE_MODE, AMBIVOX_DATA_RANGE_MODE);
  UpdateWindowsDeviceFormat(wanted);
  Sleep(500);
  WAVEFORMATEXTENSIBLE reported{};
  if (!QueryFormat(reported)) throw CException("Could not read virtual audio device format", UnexpectedError);
  ReadBufferSize();
  return StreamFormatFromDriverFormat(reported);
}

bool CWindowsAmbivoxDriver::ReadAudioData(SVirtualDeviceAudioData& data) {
  if (!IsOpen() || readBufferSize == 0) return false;
  DWORD returned = 0;
  KSPROPERTY property{KSPROPSETID_Ambivox, KSPROPERTY_AMBIVOX_AUDIO_DATA, KSPROPERTY_TYPE_GET};
  if (!DeviceIoControl(device.device, IOCTL_KS_PROPERTY, &property, sizeof property, readBuffer.get(), readBufferSize,
                       &returned, nullptr)) {
    // A removed device never signals again: the reader must end rather than wait for it.
    if (GetLastError() == ERROR_DEVICE_REMOVED)
      throw CException("The Kestrune virtual audio device was removed", UnexpectedError);
    return false;
  }
  if (returned < kAudioHeaderBytes || returned > readBufferSize)
    throw CException(FormatString("Invalid number of bytes (%u) returned upon an attempt to read audio data", returned),
                     UnexpectedError);
  std::memcpy(&data.frames, readBuffer.get() + 4, sizeof data.frames);
  std::memcpy(&data.status, readBuffer.get() + 8, sizeof data.status);
  if (static_cast<uint64_t>(data.frames) * currentFormat.Format.nBlockAlign > returned - kAudioHeaderBytes)
    throw CException(FormatString("Invalid number of frames (%u) returned upon an attempt to read audio data of %u "
                                  "bytes",
                                  data.frames, returned),
                     UnexpectedError);
  data.samples = readBuffer.get() + kAudioHeaderBytes;
  return true;
}

}  // namespace Kestrune::Audio
