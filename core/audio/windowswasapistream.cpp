#include "core/audio/windowswasapistream.h"

#include <vector>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/comerror.h"
#include "core/audio/windowswasapihelpers.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/com/combase.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE;  // 0x20040000

[[noreturn]] void ThrowInUse(IMMDevice* device) {
  std::string name;
  try {
    name = GetDeviceFriendlyName(device);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  if (name.empty()) throw CException("Audio device is in use by another process", DeviceInUse);
  throw CException(FormatString("Audio device %s is in use by another process", name.c_str()), DeviceInUse);
}

}  // namespace

template <class T>
CWindowsWasapiStream<T>::CWindowsWasapiStream(IMMDevice* device, const CAudioStreamFormat& format,
                                              IAudioDeviceSessionEventListener* listener)
    : T(format) {
  ThrowIfFailed(CWindowsWasapiDeviceSessionEvents::Create(&sessionEvents));
  ThrowIfFailed(device->Activate(UuidOf<IAudioClient>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&audioClient)));
  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  ThrowIfFailed(audioClient->GetDevicePeriod(&defaultPeriod, &minimumPeriod));
  const WAVEFORMATEXTENSIBLE wfx = this->format.ToWaveFormatExtensible();
  ThrowIfFailed(device->Activate(UuidOf<IAudioMeterInformation>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&meter)));
  const HRESULT hr = audioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, defaultPeriod, 0, &wfx.Format, &session_);
  if (hr == AUDCLNT_E_UNSUPPORTED_FORMAT) throw CException("invalid audio stream format", InvalidAudioStreamFormat);
  if (hr == AUDCLNT_E_DEVICE_IN_USE) ThrowInUse(device);
  ThrowIfFailed(hr);
  ThrowIfFailed(audioClient->GetBufferSize(&bufferFrames));
  ThrowIfFailed(audioClient->GetService(UuidOf<IAudioClock>(), reinterpret_cast<void**>(&clock)));
  ThrowIfFailed(clock->GetFrequency(&clockFrequency));
  ThrowIfFailed(audioClient->SetEventHandle(streamEvent.Get()));
  if (listener) {
    sessionEvents->SetListener(listener);
    ThrowIfFailed(audioClient->GetService(UuidOf<IAudioSessionControl>(), reinterpret_cast<void**>(&sessionControl)));
    ThrowIfFailed(sessionControl->RegisterAudioSessionNotification(sessionEvents));
  }
}

template <class T>
CWindowsWasapiStream<T>::~CWindowsWasapiStream() {
  if (sessionEvents && sessionControl) sessionControl->UnregisterAudioSessionNotification(sessionEvents);
  // A notification already on its way must not reach a listener that may be gone.
  if (sessionEvents) sessionEvents->SetListener(nullptr);
  if (audioClient) audioClient->Stop();
  // The members release sessionEvents, sessionControl, clock, meter and audioClient, then close the event.
}

template <class T>
std::unique_ptr<IAudioSampleBuffer> CWindowsWasapiStream<T>::CreateBuffer(uint32_t frames) {
  return CreateInterleavedAudioSampleBuffer(this->format.bitsPerSample, this->format.channelCount, frames,
                                            this->format.isFloat);
}

template <class T>
uint64_t CWindowsWasapiStream<T>::GetPositionMicroseconds() {
  UINT64 position = 0;
  ThrowIfFailed(clock->GetPosition(&position, nullptr));
  return static_cast<uint64_t>(static_cast<double>(position) / static_cast<double>(clockFrequency) * 1000000.0);
}

template <class T>
uint64_t CWindowsWasapiStream<T>::GetPositionFrames() {
  UINT64 position = 0;
  ThrowIfFailed(clock->GetPosition(&position, nullptr));
  return static_cast<uint64_t>(static_cast<double>(position) / static_cast<double>(clockFrequency) *
                               static_cast<double>(this->format.sampleRate));
}

template <class T>
bool CWindowsWasapiStream<T>::GetPeakValue(float* out) {
  try {
    ThrowIfFailed(meter->GetPeakValue(out));
    return true;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

template <class T>
bool CWindowsWasapiStream<T>::GetChannelPeakValue(uint32_t channel, float* out) {
  try {
    if (channel >= this->format.channelCount) throw CException("invalid channel index", UnexpectedError);
    std::vector<float> peaks(this->format.channelCount);
    ThrowIfFailed(meter->GetChannelsPeakValues(static_cast<UINT32>(peaks.size()), peaks.data()));
    *out = peaks[channel];
    return true;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    return false;
  }
}

template class CWindowsWasapiStream<CAudioOutputStream>;
template class CWindowsWasapiStream<CAudioInputStream>;

}  // namespace Kestrune::Audio
