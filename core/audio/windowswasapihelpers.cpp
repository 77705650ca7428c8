#include "core/audio/windowswasapihelpers.h"

#include "core/audio/comerror.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/textconversion.h"
#include "platform/com/combase.h"
#include "platform/com/cotaskmem.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// The property's value from the read-only store; the caller clears it.
PROPVARIANT ReadProperty(IMMDevice* device, const PROPERTYKEY& key) {
  CComPtr<IPropertyStore> store;
  ThrowIfFailed(device->OpenPropertyStore(STGM_READ, &store));
  PROPVARIANT value;
  PropVariantInit(&value);
  ThrowIfFailed(store->GetValue(key, &value));
  return value;
}

// A format structure as the Parts read them: cbSize 22 selects the extensible reader.
CAudioStreamFormat FromStructure(const WAVEFORMATEX& format) {
  return format.cbSize == kWaveFormatExtensibleExtraBytes ? CAudioStreamFormat::FromWaveFormatExtensible(format)
                                                          : CAudioStreamFormat::FromWaveFormat(format);
}

}  // namespace

std::string GetDeviceFriendlyName(IMMDevice* device) {
  PROPVARIANT value = ReadProperty(device, PKEY_Device_FriendlyName);
  const std::string name = value.vt == VT_LPWSTR && value.pwszVal ? ToUtf8(value.pwszVal, -1) : std::string();
  PropVariantClear(&value);
  return name;
}

std::string GetDeviceContainerId(IMMDevice* device) {
  PROPVARIANT value = ReadProperty(device, PKEY_Device_ContainerId);
  if (value.vt != VT_CLSID || !value.puuid) {
    PropVariantClear(&value);
    return {};
  }
  LPWSTR text = nullptr;
  const HRESULT hr = StringFromCLSID(*value.puuid, &text);
  PropVariantClear(&value);
  ThrowIfFailed(hr);
  const std::string id = ToUtf8(text, -1);
  CoTaskMemFree(text);
  return id;
}

std::string GetEndpointId(IMMDevice* device) {
  LPWSTR id = nullptr;
  ThrowIfFailed(device->GetId(&id));
  const std::string text = id ? ToUtf8(id, -1) : std::string();
  CoTaskMemFree(id);
  return text;
}

int DataFlowToDirection(EDataFlow flow) {
  switch (flow) {
    case eRender:
      return 2;
    case eCapture:
      return 1;
    default:
      throw CException(FormatString("Invalid data flow %d", static_cast<int>(flow)), UnexpectedError);
  }
}

int DataFlowToDirectionMask(EDataFlow flow) {
  switch (flow) {
    case eRender:
      return 2;
    case eCapture:
      return 1;
    case eAll:
      return 3;
    default:
      throw CException(FormatString("Invalid data flow %d", static_cast<int>(flow)), UnexpectedError);
  }
}

int GetDeviceDirection(IMMDevice* device) {
  CComPtr<IMMEndpoint> endpoint;
  if (FAILED(device->QueryInterface(UuidOf<IMMEndpoint>(), reinterpret_cast<void**>(&endpoint))) || !endpoint)
    throw CException(FormatString("Could not query IMMEndpoint interface from IMMDevice %p", static_cast<void*>(device)),
                     UnexpectedError);
  EDataFlow flow = eAll;
  ThrowIfFailed(endpoint->GetDataFlow(&flow));
  return DataFlowToDirection(flow);
}

CAudioStreamFormat GetDeviceMixFormat(IMMDevice* device) {
  CComPtr<IAudioClient> client;
  HRESULT hr = device->Activate(UuidOf<IAudioClient>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
  if (FAILED(hr))
    throw CException(FormatString("IMMDevice::Activate(__uuidof(IAudioClient), ...) failed with 0x%x", static_cast<unsigned>(hr)),
                     ComError);
  WAVEFORMATEX* mix = nullptr;
  hr = client->GetMixFormat(&mix);
  // A client that claims success without a format has failed all the same.
  if (SUCCEEDED(hr) && !mix) hr = E_POINTER;
  if (FAILED(hr))
    throw CException(FormatString("IAudioClient::GetMixFormat() failed with 0x%x", static_cast<unsigned>(hr)), ComError);
  try {
    const CAudioStreamFormat format = FromStructure(*mix);
    CoTaskMemFree(mix);
    return format;
  } catch (...) {
    CoTaskMemFree(mix);
    throw;
  }
}

CAudioStreamFormat GetSharedModeFormat(IMMDevice* device) {
  PROPVARIANT value = ReadProperty(device, PKEY_AudioEngine_DeviceFormat);
  // A blob too short for the structure it starts is as good as none.
  const bool usable = value.vt == VT_BLOB && value.blob.pBlobData && value.blob.cbSize >= sizeof(WAVEFORMATEX) &&
                      value.blob.cbSize >= sizeof(WAVEFORMATEX) + reinterpret_cast<WAVEFORMATEX*>(value.blob.pBlobData)->cbSize;
  if (!usable) {
    PropVariantClear(&value);
    throw CException(FormatString("Empty shared-mode format was returned by the device %s", GetDeviceFriendlyName(device).c_str()),
                     UnexpectedError);
  }
  try {
    const CAudioStreamFormat format = FromStructure(*reinterpret_cast<WAVEFORMATEX*>(value.blob.pBlobData));
    PropVariantClear(&value);
    return format;
  } catch (...) {
    PropVariantClear(&value);
    throw;
  }
}

CComPtr<IAudioClock> GetAudioClock(IAudioClient* audioClient) {
  CComPtr<IAudioClock> clock;
  ThrowIfFailed(audioClient->GetService(UuidOf<IAudioClock>(), reinterpret_cast<void**>(&clock)));
  return clock;
}

}  // namespace Kestrune::Audio
