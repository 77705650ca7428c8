#pragma once

#include <memory>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/sim/machine.h"

namespace Platform::Sim {

// The callbacks registered for an endpoint's volume through any of its IAudioEndpointVolume objects; each
// effective change reaches every one of them on Sim.AudioService, with the changer's event context.
class CVolumeNotifier final : public IEndpointAttachment {
 public:
  // The endpoint's notifier, made on first use. Under the machine's lock.
  static std::shared_ptr<CVolumeNotifier> Of(Endpoint& endpoint, std::weak_ptr<Machine> machine);
  CVolumeNotifier(Endpoint& endpoint, std::weak_ptr<Machine> machine) : endpoint_(endpoint), machine_(std::move(machine)) {}
  ~CVolumeNotifier() override;
  HRESULT Register(IAudioEndpointVolumeCallback* callback);
  HRESULT Unregister(IAudioEndpointVolumeCallback* callback);
  void VolumeChanged(const GUID& context) override;

 private:
  Endpoint& endpoint_;
  std::weak_ptr<Machine> machine_;
  std::vector<IAudioEndpointVolumeCallback*> callbacks_;  // each holds a use count
};

// IAudioEndpointVolume: levels in dB within the range, scalars from 0 to 1, mute. Setters change the
// machine's volume state, which notifies.
class CVolume final : public ComObject<IAudioEndpointVolume> {
 public:
  CVolume(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine);
  ~CVolume() override;
  HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override;
  HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override;
  HRESULT SetMasterVolumeLevel(float levelDb, LPCGUID context) override;
  HRESULT SetMasterVolumeLevelScalar(float level, LPCGUID context) override;
  HRESULT GetMasterVolumeLevel(float* levelDb) override;
  HRESULT GetMasterVolumeLevelScalar(float* level) override;
  HRESULT SetChannelVolumeLevel(UINT channel, float levelDb, LPCGUID context) override;
  HRESULT SetChannelVolumeLevelScalar(UINT channel, float level, LPCGUID context) override;
  HRESULT GetChannelVolumeLevel(UINT channel, float* levelDb) override;
  HRESULT GetChannelVolumeLevelScalar(UINT channel, float* level) override;
  HRESULT SetMute(BOOL mute, LPCGUID context) override;
  HRESULT GetMute(BOOL* mute) override;
  HRESULT GetVolumeRange(float* minDb, float* maxDb, float* stepDb) override;
  HRESULT GetChannelCount(UINT* count) override;

 private:
  template <class Body>
  HRESULT Call(const char* method, std::string arguments, Body body);
  // Changes the state through the machine, or refuses the value.
  HRESULT Change(const VolumeState& volume, LPCGUID context);

  std::shared_ptr<Endpoint> endpoint_;
  std::weak_ptr<Machine> machine_;
  std::shared_ptr<CVolumeNotifier> notifier_;
};

// IAudioMeterInformation: the largest absolute sample of the last period, per channel or overall.
class CMeter final : public ComObject<IAudioMeterInformation> {
 public:
  CMeter(std::shared_ptr<Endpoint> endpoint, std::weak_ptr<Machine> machine);
  HRESULT GetPeakValue(float* peak) override;
  HRESULT GetChannelsPeakValues(UINT32 count, float* peaks) override;

 private:
  std::shared_ptr<Endpoint> endpoint_;
  std::weak_ptr<Machine> machine_;
};

}  // namespace Platform::Sim
