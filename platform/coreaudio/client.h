#pragma once

#include <memory>

#include "platform/com/comobject.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/endpointstream.h"

namespace Platform::Sim {

// IAudioClient of a simulated endpoint; its services share its stream. Fault points are
// "coreaudio.<interface>.<method>", with the endpoint's short name or id as the target.
class CClient final : public ComObject<IAudioClient> {
 public:
  CClient(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine);

  HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                     const WAVEFORMATEX* format, LPCGUID session) override;
  HRESULT GetBufferSize(UINT32* frames) override;
  HRESULT GetCurrentPadding(UINT32* frames) override;
  // The mix format (extensible float 32 at the device's rate and channels), whether initialised or not.
  // Fault alteration "null format": S_OK with a null pointer.
  HRESULT GetMixFormat(WAVEFORMATEX** format) override;
  HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override;
  HRESULT Start() override;
  HRESULT Stop() override;
  HRESULT Reset() override;
  HRESULT SetEventHandle(HANDLE event) override;
  // IAudioRenderClient (render only), IAudioCaptureClient (capture only), IAudioClock, IAudioSessionControl.
  HRESULT GetService(REFIID iid, void** service) override;

 private:
  std::shared_ptr<CEndpointStream> stream_;
};

class CRenderClient final : public ComObject<IAudioRenderClient> {
 public:
  explicit CRenderClient(std::shared_ptr<CEndpointStream> stream);
  HRESULT GetBuffer(UINT32 frames, BYTE** data) override;
  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override;

 private:
  std::shared_ptr<CEndpointStream> stream_;
};

class CCaptureClient final : public ComObject<IAudioCaptureClient> {
 public:
  explicit CCaptureClient(std::shared_ptr<CEndpointStream> stream);
  HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* qpcPosition) override;
  HRESULT ReleaseBuffer(UINT32 frames) override;
  HRESULT GetNextPacketSize(UINT32* frames) override;

 private:
  std::shared_ptr<CEndpointStream> stream_;
};

// IAudioClock. Fault alteration "position 0": S_OK with position 0.
class CClockService final : public ComObject<IAudioClock> {
 public:
  explicit CClockService(std::shared_ptr<CEndpointStream> stream);
  HRESULT GetFrequency(UINT64* frequency) override;
  HRESULT GetPosition(UINT64* position, UINT64* qpcPosition) override;

 private:
  std::shared_ptr<CEndpointStream> stream_;
};

}  // namespace Platform::Sim
