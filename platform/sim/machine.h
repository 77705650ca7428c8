#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/com/comobject.h"
#include "platform/sim/audioservice.h"
#include "platform/sim/description.h"
#include "platform/sim/hardware.h"
#include "platform/sim/journal.h"
#include "platform/sim/source.h"
#include "platform/win32/faults.h"

namespace Platform::Sim {

class CControl;
class CControlServer;
class DeviceStore;

// The first virtual counter reading of UseVirtualTime: the same on every run, so journals repeat.
constexpr LONGLONG kVirtualStart = 10000000000;  // 1000 s

// Machine-wide changes, for the facilities (the endpoint enumerator's notifications). Called under the
// machine's lock on the thread that made the change; they must not block or call into the Parts.
class IMachineObserver {
 public:
  virtual ~IMachineObserver() = default;
  virtual void EndpointAdded(Endpoint& endpoint) {}
  virtual void EndpointRemoved(Endpoint& endpoint) {}
  virtual void StateChanged(Endpoint& endpoint, DWORD previous) {}
  virtual void DefaultChanged(EDataFlow flow, ERole role, Endpoint* endpoint) {}
  virtual void PropertyChanged(Endpoint& endpoint, const PROPERTYKEY& key) {}
};

// A source playing into an endpoint, or into whatever is the default render endpoint (role eMultimedia).
struct Player {
  uint64_t id;
  std::shared_ptr<Endpoint> endpoint;  // null: the default render endpoint
  std::shared_ptr<Source> source;
  bool paused = false;
};

// The simulated machine: its endpoints and other entities, time, faults, the journal, and the control
// interface through which tests and the demo script it. One per process (Current); tests install their
// own. Operations return at once; Settle waits until their effects have reached the Parts.
class Machine : public std::enable_shared_from_this<Machine> {
 public:
  using Lock = std::unique_lock<std::recursive_mutex>;

  // The process's machine, made on first use from KESTRUNE_SIM_MACHINE (else the default machine); its
  // control socket is opened when KESTRUNE_SIM_CONTROL names one.
  static std::shared_ptr<Machine> Current();
  // Replaces the process's machine (tests). The previous one stops once nothing holds it.
  static std::shared_ptr<Machine> Install(MachineDescription description);
  static void Uninstall();
  // A machine that is not the process's (its hardware does not take part in virtual time's steps).
  static std::shared_ptr<Machine> Create(MachineDescription description);

  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The one lock of the machine's state; recursive, held briefly, never while calling the Parts.
  Lock Hold() const { return Lock(*mutex_); }
  const std::shared_ptr<std::recursive_mutex>& Mutex() const { return mutex_; }
  const MachineDescription& Description() const { return description_; }

  // --- time
  // Virtual time from kVirtualStart (or `start`), with GUIDs made in a repeatable sequence.
  void UseVirtualTime(LONGLONG start = kVirtualStart);
  void UseRealTime();
  // Virtual time: settle, move to the next deadline, fire it, up to now + d; real time: sleeps d. Advance and
  // Settle throw CSimError on the simulation's own threads (scripted actions, callbacks).
  void Advance(LONGLONG hundredNanoseconds);
  void AdvanceMilliseconds(double milliseconds) { Advance(static_cast<LONGLONG>(milliseconds * 10000)); }
  void Settle();
  // A scripted action at counter time `time`, on Sim.Hardware, before the devices' ticks of that instant.
  void At(LONGLONG time, std::function<void()> action);
  LONGLONG Now() const;

  // --- endpoints (by short name or id; an unknown one throws CSimError)
  std::shared_ptr<Endpoint> GetEndpoint(const std::string& nameOrId) const;
  std::shared_ptr<Endpoint> FindEndpoint(const std::wstring& id) const;
  // In plug order.
  std::vector<std::shared_ptr<Endpoint>> Endpoints() const;
  std::shared_ptr<Endpoint> AddEndpoint(const EndpointDescription& description);
  void Plug(const std::string& endpoint);
  // state 8 for a jack, 4 for a USB device.
  void Unplug(const std::string& endpoint, DWORD state = DEVICE_STATE_UNPLUGGED);
  void Disable(const std::string& endpoint);
  void Enable(const std::string& endpoint);
  void Remove(const std::string& endpoint);
  // The default for each of `roles`; an empty name leaves the flow without a default.
  void SetDefault(EDataFlow flow, const std::string& endpoint, std::vector<ERole> roles = {eConsole, eMultimedia, eCommunications});
  std::shared_ptr<Endpoint> Default(EDataFlow flow, ERole role) const;
  void ChangeDeviceFormat(const std::string& endpoint, const Format& format);
  void SetFriendlyName(const std::string& endpoint, const std::wstring& name);
  // Volume changes record the event context and notify the endpoint's volume objects; an unchanged value
  // changes nothing. Channel -1 is the master level.
  void SetVolume(const std::string& endpoint, float scalar, const GUID& context = GUID_NULL);
  void SetVolumeDb(const std::string& endpoint, float db, const GUID& context = GUID_NULL);
  void SetChannelVolume(const std::string& endpoint, uint32_t channel, float scalar, const GUID& context = GUID_NULL);
  void SetMute(const std::string& endpoint, bool mute, const GUID& context = GUID_NULL);
  void TakeExclusive(const std::string& endpoint, const std::string& process);
  void ReleaseExclusive(const std::string& endpoint);
  void RaiseSessionEvent(const std::string& endpoint, const std::string& event);
  void SetClock(const std::string& endpoint, double ppm, LONGLONG phase = 0);
  void SetDeviceLatency(const std::string& endpoint, LONGLONG latency);

  // The same for callers that hold the endpoint and the machine's lock (the facilities).
  void SetVolumeState(Endpoint& endpoint, const VolumeState& volume, const GUID& context);
  void SetDefaultLocked(EDataFlow flow, const std::shared_ptr<Endpoint>& endpoint, const std::vector<ERole>& roles);
  // `announceUnchanged`: a device that restarts its stream in the same format (sessions get reason 2 and clients
  // the format's property change all the same).
  void ChangeDeviceFormatLocked(Endpoint& endpoint, const Format& format, bool announceUnchanged = false);

  // --- signals
  // Target: an endpoint, or "default render", which follows the default (role eMultimedia).
  uint64_t Play(const std::string& target, std::shared_ptr<Source> source);
  void Pause(uint64_t player);
  void Resume(uint64_t player);
  void Stop(uint64_t player);
  std::vector<Player> Players() const;
  // The sources playing into `endpoint` now.
  std::vector<std::shared_ptr<Source>> PlayingInto(const Endpoint& endpoint) const;
  // What a capture endpoint hears, besides its loopbacks (null: silence).
  void SetInput(const std::string& endpoint, std::shared_ptr<Source> source);
  void Loopback(const std::string& output, const std::string& input, Room room);
  Recorder& GetRecorder(const std::string& endpoint);

  // --- faults and observation
  FaultId Fail(FaultSpec spec) { return Faults::Fail(std::move(spec)); }
  void Release(FaultId fault) { Faults::Release(fault); }
  void ClearFaults() { Faults::ClearAll(); }
  Journal& GetJournal() { return journal_; }
  std::vector<LiveObject> LiveObjects() const { return Sim::LiveObjects(); }
  // One line per stream of every endpoint (the attachments' descriptions).
  std::vector<std::string> Streams() const;
  // One line per audio session of every endpoint.
  std::vector<std::string> Sessions() const;
  std::vector<Mark> Glitches(const std::string& endpoint) const;

  // --- for the facilities
  Hardware& GetHardware() { return *hardware_; }
  AudioService& GetAudioService() { return *audioService_; }
  CControl& GetControl() { return *control_; }
  // The device nodes (under the machine's lock).
  DeviceStore& Devices() { return *devices_; }
  // Serves the control interface as JSON lines on a Unix-domain socket at `path` (created for this user
  // only); throws CSimError when it cannot.
  void ServeControl(const std::string& path);
  void AddObserver(std::weak_ptr<IMachineObserver> observer);
  void ForEachObserver(const std::function<void(IMachineObserver&)>& call);
  // A facility's part of the persistent state (nodes, installed drivers): null until set.
  nlohmann::json PersistentSection(const std::string& name) const;
  void SetPersistentSection(const std::string& name, nlohmann::json value);
  // Journals a machine event under "machine.<what>".
  void Note(const std::string& what, const std::string& target, std::string arguments = {});

 private:
  explicit Machine(MachineDescription description);
  void Build();
  std::shared_ptr<Endpoint> MakeEndpoint(const EndpointDescription& description);
  void PlugLocked(Endpoint& endpoint);
  void ChangeState(Endpoint& endpoint, DWORD state, AudioSessionDisconnectReason reason);
  void Invalidate(Endpoint& endpoint, AudioSessionDisconnectReason reason);
  void ReplaceDefaultsOf(Endpoint& endpoint);
  std::shared_ptr<Endpoint> FallbackFor(EDataFlow flow, const Endpoint* leaving) const;
  void UpdateAllTicking();
  void RefuseInsideTheSimulation() const;
  void LoadState();
  void SaveState() const;
  std::filesystem::path StatePath() const;

  MachineDescription description_;
  std::shared_ptr<std::recursive_mutex> mutex_;
  Journal journal_;
  std::unique_ptr<Hardware> hardware_;
  std::unique_ptr<AudioService> audioService_;
  std::unique_ptr<CControl> control_;
  std::unique_ptr<CControlServer> server_;
  std::unique_ptr<DeviceStore> devices_;
  std::vector<std::shared_ptr<Endpoint>> endpoints_;  // plug order
  std::map<std::pair<EDataFlow, ERole>, std::weak_ptr<Endpoint>> defaults_;
  std::vector<Player> players_;
  uint64_t nextPlayer_ = 1;
  uint64_t nextPlugOrder_ = 1;
  std::map<GUID, std::shared_ptr<DeviceClock>> clocks_;  // by container
  std::vector<std::weak_ptr<IMachineObserver>> observers_;
  nlohmann::json sections_ = nlohmann::json::object();
};

}  // namespace Platform::Sim
