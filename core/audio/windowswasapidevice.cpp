/*
 * Wraps an active WASAPI endpoint as an audio device with volume, mute, peak and format queries.
 * Construction reads the endpoint's description, activates the COM interfaces and registers for
 * volume notifications; the destructor undoes the registration and passes the interfaces to a
 * deleter. Volume, mute and peak operations run through Guarded, which turns failures into false,
 * whereas the channel count and format queries throw. The event context links the setters with
 * OnVolumeNotification: changes tagged with it are recognised as the device's own.
 */
#include "core/audio/windowswasapidevice.h"

#include <cstring>

#include "core/audio/asynchronouswasapiwriter.h"
#include "core/audio/comerror.h"
#include "core/audio/windowswasapihelpers.h"
#include "core/audio/windowswasapiinputstream.h"
#include "core/audio/windowswasapioutputstream.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/com/combase.h"
#include "platform/com/cotaskmem.h"
#include "platform/com/guid.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// Steps 1 and 2 of construction: whether volume and mute can be read, then the endpoint's values.
SWasapiDeviceDescription Describe(IMMDevice* device, IAudioEndpointVolume* endpointVolume) {
  SWasapiDeviceDescription description;
  // Support is judged by whether the read succeeds; the values themselves are dropped and read
  // again during construction. Without an endpoint volume both flags stay false.
  if (endpointVolume) {
    BOOL muted = FALSE;
    float volume = 0;
    description.supportsMute = SUCCEEDED(endpointVolume->GetMute(&muted));
    description.supportsVolume = SUCCEEDED(endpointVolume->GetMasterVolumeLevelScalar(&volume));
  }
  description.direction = GetDeviceDirection(device);
  description.containerId = GetDeviceContainerId(device);
  description.name = GetDeviceFriendlyName(device);
  description.id = GetEndpointId(device);
  return description;
}

// The returned pointer carries one use count, which the caller has to attach. A success that
// yields no object is passed on as null, and `name` serves only the error text.
template <class Interface>
Interface* Activate(IMMDevice* device, const char* name) {
  Interface* object = nullptr;
  const HRESULT hr = device->Activate(UuidOf<Interface>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&object));
  if (FAILED(hr))
    throw CException(FormatString("IMMDevice::Activate(__uuidof(%s), ...) failed with 0x%x", name, static_cast<unsigned>(hr)),
                     ComError);
  return object;
}

// GetMixFormat allocates its result with the COM task allocator, so it has to be freed with
// CoTaskMemFree, not delete.
struct CoTaskMemDeleter {
  void operator()(void* block) const { CoTaskMemFree(block); }
};

// The client's mix format; a failure, or success without a format, throws "COM call failed with 0x%x".
std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> MixFormat(IAudioClient* client) {
  WAVEFORMATEX* mix = nullptr;
  HRESULT hr = client->GetMixFormat(&mix);
  // Ownership is taken before any check, so the block is freed even if the next lines throw.
  std::unique_ptr<WAVEFORMATEX, CoTaskMemDeleter> owned(mix);
  // Success without a format becomes a failure code, which lets callers dereference the result
  // without testing it.
  if (SUCCEEDED(hr) && !mix) hr = E_POINTER;
  ThrowIfFailed(hr);
  return owned;
}

}  // namespace

CComPtr<IAudioEndpointVolume> ActivateEndpointVolume(IMMDevice* device) {
  CComPtr<IAudioEndpointVolume> volume;
  volume.Attach(Activate<IAudioEndpointVolume>(device, "IAudioEndpointVolume"));
  if (!volume) throw CException("Could not activate IAudioEndpointVolume interface for audio device", UnexpectedError);
  return volume;
}

// Delegates so that the description is read once, before the base class, which needs its values as
// constructor arguments. If reading it throws, nothing has been acquired yet.
template <class Base>
CWindowsWasapiDevice<Base>::CWindowsWasapiDevice(IMMDevice* device, std::shared_ptr<CWasapiObjectDeleter> deleter,
                                                 IAudioEndpointVolume* endpointVolume)
    : CWindowsWasapiDevice(Describe(device, endpointVolume), device, std::move(deleter), endpointVolume) {}

template <class Base>
CWindowsWasapiDevice<Base>::CWindowsWasapiDevice(const SWasapiDeviceDescription& d, IMMDevice* device,
                                                 std::shared_ptr<CWasapiObjectDeleter> deleter,
                                                 IAudioEndpointVolume* endpointVolume)
    : Base(d.id, d.name, d.containerId, d.direction, kAudioDeviceKindWasapi, d.supportsVolume, d.supportsMute),
      deleter(std::move(deleter)) {
  CWindowsWasapiDeviceVolumeCallback* callback = nullptr;
  ThrowIfFailed(CWindowsWasapiDeviceVolumeCallback::Create(&callback));
  volumeCallback.Attach(callback);
  // From here on the destructor does not run for a failure: each step undoes what came before it.
  CComPtr<IAudioEndpointVolume> volumeHeld(endpointVolume);
  CComPtr<IMMDevice> deviceHeld(device);
  CComPtr<IAudioClient> clientHeld;
  clientHeld.Attach(Activate<IAudioClient>(device, "IAudioClient"));
  CComPtr<IAudioMeterInformation> meterHeld;
  meterHeld.Attach(Activate<IAudioMeterInformation>(device, "IAudioMeterInformation"));
  // The context must exist before registration, since the callback compares every incoming
  // notification against it.
  ThrowIfFailed(CoCreateGuid(&eventContext));
  if (endpointVolume) {
    // Set before registering, so that even the first notification finds its function. The lambda
    // holds a bare `this`, which is why the destructor has to clear it.
    volumeCallback->SetFunction([this](AUDIO_VOLUME_NOTIFICATION_DATA* data) { return OnVolumeNotification(data); });
    try {
      const HRESULT hr = endpointVolume->RegisterControlChangeNotify(volumeCallback.Get());
      if (FAILED(hr))
        throw CException(
            FormatString("IAudioEndpointVolume::RegisterControlChangeNotify() failed with 0x%x", static_cast<unsigned>(hr)),
            ComError);
    } catch (const std::exception& e) {
      // A failed registration is not fatal: the device is still built, but it does not follow
      // changes made elsewhere.
      volumeCallback->SetFunction(nullptr);
      KESTRUNE_LOG_CAUGHT(e);
    }
    BOOL muted = FALSE;
    // Read after registering, so a change made in between is either seen here or notified. In the
    // opposite order it could be missed. A failed read leaves the initial value, and no listener
    // is told.
    if (SUCCEEDED(endpointVolume->GetMute(&muted))) this->mute.exchange(muted == 1);
    float volume = 0;
    if (SUCCEEDED(endpointVolume->GetMasterVolumeLevelScalar(&volume))) this->volume.exchange(volume);
  }
  // The members are plain pointers that nothing releases if construction fails, so they receive
  // their counts together, only after the last step that can throw.
  this->endpointVolume = volumeHeld.Detach();
  this->device = deviceHeld.Detach();
  audioClient = clientHeld.Detach();
  meter = meterHeld.Detach();
}

template <class Base>
CWindowsWasapiDevice<Base>::~CWindowsWasapiDevice() {
  // A notification on its way finds no function from here on.
  volumeCallback->SetFunction(nullptr);
  if (endpointVolume) {
    // An exception leaving a destructor would terminate the process, so a failed unregistration is
    // only logged. This has to come before the endpoint volume is handed over below.
    try {
      ThrowIfFailed(endpointVolume->UnregisterControlChangeNotify(volumeCallback.Get()));
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
  // The device's own counts go to the deleter: were it to release copies while this thread released the
  // originals, either thread could make the last release.
  SDeviceComObjects objects;
  objects.meter.Attach(meter);
  objects.endpointVolume.Attach(endpointVolume);
  objects.audioClient.Attach(audioClient);
  objects.device.Attach(device);
  // A null deleter skips the hand-over, and the counts stay with the local objects.
  if (deleter) deleter->Enqueue(std::move(objects));
}

template <class Base>
HRESULT CWindowsWasapiDevice<Base>::OnVolumeNotification(AUDIO_VOLUME_NOTIFICATION_DATA* data) {
  // A change made through SetMute, for example, comes back carrying this device's event context;
  // all 16 bytes match, and it is dropped without touching the stored state or telling listeners.
  if (!data || std::memcmp(&data->guidEventContext, &eventContext, sizeof(GUID)) == 0) return S_OK;
  // A listener may let go of the owner's last share inside a report: the device lives to the end.
  const std::shared_ptr<CAudioDevice> keep = this->weak_from_this().lock();
  try {
    const bool muted = data->bMuted == 1;
    if (muted != this->mute.load()) {
      // The new value is stored before the report, so a listener that reads it back sees the
      // change. If mute and volume both changed, mute is reported first.
      this->mute.exchange(muted);
      this->NotifyMuteChanged();
    }
    const float volume = data->fMasterVolume;
    // The comparison is exact, so even the smallest difference counts as a change.
    if (!(volume == this->volume.load())) {
      this->volume.exchange(volume);
      this->NotifyVolumeChanged();
    }
  } catch (const std::exception& e) {
    // A device that no shared pointer owns any more (going away) or a listener that threw.
    KESTRUNE_LOG_CAUGHT(e);
  }
  // Problems in a listener are logged above and not reported to the caller of the callback.
  return S_OK;
}

// Runs an operation that returns an HRESULT and answers whether it succeeded. Both a failing
// result and an exception thrown inside the body end as a log entry and false. Only the peak meter
// passes false for `needsEndpointVolume`, as it does not use that interface.
template <class Base>
template <class Body>
bool CWindowsWasapiDevice<Base>::Guarded(bool needsEndpointVolume, Body body) {
  if (needsEndpointVolume && !endpointVolume) return false;
  try {
    ThrowIfFailed(body());
    return true;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

// With two channels, 0 and 1 pass and 2 throws. A negative index converted to unsigned becomes
// huge and is rejected too. The count is fetched from the audio client on each call.
template <class Base>
void CWindowsWasapiDevice<Base>::CheckChannel(uint32_t channel) {
  if (channel >= GetChannelCount())
    throw CException(FormatString("Channel index %d out of range", static_cast<int>(channel)), UnexpectedError);
}

template <class Base>
uint64_t CWindowsWasapiDevice<Base>::GetChannelCount() {
  WAVEFORMATEX* mix = nullptr;
  const HRESULT hr = audioClient->GetMixFormat(&mix);
  if (FAILED(hr))
    throw CException(FormatString("can't get channel count: mix format call failed with 0x%x", static_cast<unsigned>(hr)),
                     UnexpectedError);
  if (!mix)
    throw CException(FormatString("can't get channel count: mix format empty 0x%x", static_cast<unsigned>(hr)),
                     UnexpectedError);
  // Copied out before the block that holds it is freed.
  const uint64_t channels = mix->nChannels;
  CoTaskMemFree(mix);
  return channels;
}

template <class Base>
CAudioStreamFormat CWindowsWasapiDevice<Base>::GetStreamFormat() {
  // The temporary owner lives until the end of the full expression, so the structure stays valid
  // while it is converted.
  return FromStructure(*MixFormat(audioClient));
}

template <class Base>
std::vector<uint32_t> CWindowsWasapiDevice<Base>::GetSupportedSampleRates() {
  // The braces build a list with one element, the mix rate. With parentheses, a rate of 48000
  // would instead mean 48000 zero entries.
  return {MixFormat(audioClient)->nSamplesPerSec};
}

template <class Base>
bool CWindowsWasapiDevice<Base>::SetMute(bool value) {
  // Passing the event context is what lets OnVolumeNotification recognise the echo; a new setter
  // has to pass it as well.
  return Guarded(true, [&] { return endpointVolume->SetMute(value ? TRUE : FALSE, &eventContext); });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::GetPeakValue(float* peak) {
  // Works without an endpoint volume, because the meter is a separate interface.
  return Guarded(false, [&] { return meter->GetPeakValue(peak); });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::SetMasterVolumeScalar(float value) {
  // The scalar runs from 0.0 to 1.0; the endpoint refuses values outside it, which gives false
  // here.
  return Guarded(true, [&] { return endpointVolume->SetMasterVolumeLevelScalar(value, &eventContext); });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::SetChannelVolumeScalar(uint32_t channel, float value) {
  return Guarded(true, [&] {
    // Checked inside the body so that a bad index is logged and answered with false; outside it,
    // the exception would reach the caller.
    CheckChannel(channel);
    return endpointVolume->SetChannelVolumeLevelScalar(channel, value, &eventContext);
  });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::GetChannelVolumeScalar(uint32_t channel, float* value) {
  return Guarded(true, [&] {
    CheckChannel(channel);
    return endpointVolume->GetChannelVolumeLevelScalar(channel, value);
  });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::GetMasterVolumeDb(float* value) {
  // Without an endpoint volume the body does not run and `value` is left untouched, so callers
  // must test the result before using it.
  return Guarded(true, [&] { return endpointVolume->GetMasterVolumeLevel(value); });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::SetMasterVolumeDb(float value) {
  return Guarded(true, [&] { return endpointVolume->SetMasterVolumeLevel(value, &eventContext); });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::SetChannelVolumeDb(uint32_t channel, float value) {
  return Guarded(true, [&] {
    CheckChannel(channel);
    return endpointVolume->SetChannelVolumeLevel(channel, value, &eventContext);
  });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::GetChannelVolumeDb(uint32_t channel, float* value) {
  return Guarded(true, [&] {
    CheckChannel(channel);
    return endpointVolume->GetChannelVolumeLevel(channel, value);
  });
}

template <class Base>
bool CWindowsWasapiDevice<Base>::GetVolumeRange(float* minimum, float* maximum, float* step) {
  return Guarded(true, [&] { return endpointVolume->GetVolumeRange(minimum, maximum, step); });
}

template <class Base>
void CWindowsWasapiDevice<Base>::RefreshSupportedFormats() {
  // The list is emptied first, so a throw from the first query leaves it empty and one from the
  // second leaves just the mix format. Equal formats are not merged.
  this->supportedFormats.clear();
  this->supportedFormats.push_back(GetDeviceMixFormat(device));
  this->supportedFormats.push_back(GetSharedModeFormat(device));
}

template <class Base>
void CWindowsWasapiDevice<Base>::FillSupportedFormats() {
  // Called while a device is being constructed: a failed query costs entries in the format list,
  // not the whole device.
  try {
    RefreshSupportedFormats();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

template class CWindowsWasapiDevice<CAudioOutputDevice>;
template class CWindowsWasapiDevice<CAudioInputDevice>;

CWindowsWasapiOutputDevice::CWindowsWasapiOutputDevice(IMMDevice* device, std::shared_ptr<CWasapiObjectDeleter> deleter,
                                                       IAudioEndpointVolume* endpointVolume)
    : CWindowsWasapiDevice(device, std::move(deleter), endpointVolume) {
  // Runs after the base constructor because the queries read the device pointer, which is assigned
  // in its last steps.
  FillSupportedFormats();
}

std::unique_ptr<CAudioOutputStream> CWindowsWasapiOutputDevice::CreateStream(const CAudioStreamFormat& format) {
  return std::make_unique<CWindowsWasapiOutputStream>(GetDevice(), format, nullptr);
}

std::unique_ptr<IAsynchronousAudioWriter> CWindowsWasapiOutputDevice::CreateAsynchronousWriter(
    const CAudioStreamFormat& format, uint64_t bufferFrames, uint64_t bufferCount, IAudioDeviceSessionEventListener* listener) {
  return std::make_unique<CAsynchronousWasapiWriter>(GetDevice(), format, bufferFrames, bufferCount, listener);
}

CWindowsWasapiInputDevice::CWindowsWasapiInputDevice(IMMDevice* device, std::shared_ptr<CWasapiObjectDeleter> deleter,
                                                     IAudioEndpointVolume* endpointVolume)
    : CWindowsWasapiDevice(device, std::move(deleter), endpointVolume) {
  FillSupportedFormats();
}

std::unique_ptr<CAudioInputStream> CWindowsWasapiInputDevice::CreateStream(const CAudioStreamFormat& format) {
  return std::make_unique<CWindowsWasapiInputStream>(GetDevice(), format);
}

}  // namespace Kestrune::Audio
