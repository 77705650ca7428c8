/*
 * Ties the simulation together: it builds endpoints from a description, changes them on request
 * and tells those concerned. A change typically takes the machine's lock, updates the endpoint,
 * records it in the journal, calls attachments or observers, and then recomputes which endpoints
 * tick. Several public operations pass through a shared step such as ChangeState, SetDefaultLocked
 * or SetVolumeState, which keeps that order. The lock is recursive, so an operation may call
 * another while holding it. Defaults, volumes and the facilities' sections are saved beside the
 * description file and loaded again by Build.
 */
#include "platform/sim/machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/com/combase.h"
#include "platform/sim/control.h"
#include "platform/sim/controlserver.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/error.h"
#include "platform/win32/clock.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {
namespace {

std::mutex& CurrentMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<Machine>& CurrentMachine() {
  static std::shared_ptr<Machine> machine;
  return machine;
}

const char* FlowName(EDataFlow flow) { return flow == eRender ? "render" : "capture"; }
const char* RoleName(ERole role) {
  switch (role) {
    case eConsole:
      return "console";
    case eMultimedia:
      return "multimedia";
    default:
      return "communications";
  }
}
constexpr ERole kRoles[] = {eConsole, eMultimedia, eCommunications};

std::string StateText(DWORD state) { return "state=" + std::to_string(state); }

}  // namespace

// Building is a second step because MakeEndpoint calls weak_from_this, which yields an empty
// pointer until a shared_ptr owns the machine, so it cannot run from the constructor.
std::shared_ptr<Machine> Machine::Create(MachineDescription description) {
  std::shared_ptr<Machine> machine(new Machine(std::move(description)));
  machine->Build();
  return machine;
}

std::shared_ptr<Machine> Machine::Current() {
  std::lock_guard lock(CurrentMutex());
  auto& current = CurrentMachine();
  // The mutex stays held while the first machine is built, so concurrent first callers share one.
  // It is not recursive: nothing run by Create or ServeControl on this thread may call Current.
  if (!current) {
    current = Create(MachineDescription::FromEnvironment());
    CQuiescence::SetDeadlineSource(&current->GetHardware());
    if (const char* control = std::getenv("KESTRUNE_SIM_CONTROL"); control && *control) {
      // A socket in use (another process's, whose environment this one inherited) stays that process's;
      // this machine goes on without one.
      try {
        current->ServeControl(control);
      } catch (const CSimError& e) {
        std::fprintf(stderr, "Sim: no control socket: %s\n", e.what());
      }
    }
  }
  return current;
}

std::shared_ptr<Machine> Machine::Install(MachineDescription description) {
  std::shared_ptr<Machine> previous;
  // Built before the exchange, so a description that throws leaves the current machine in place.
  std::shared_ptr<Machine> machine = Create(std::move(description));
  {
    std::lock_guard lock(CurrentMutex());
    // `previous` outlives the lock's scope: destroying the old machine can wait for its hardware
    // thread, and an action there could itself need CurrentMutex. The deadline source is switched
    // first, so it does not point at hardware being destroyed.
    previous = std::exchange(CurrentMachine(), machine);
    CQuiescence::SetDeadlineSource(&machine->GetHardware());
  }
  return machine;
}

void Machine::Uninstall() {
  std::shared_ptr<Machine> previous;
  {
    std::lock_guard lock(CurrentMutex());
    previous = std::exchange(CurrentMachine(), nullptr);
    if (previous) CQuiescence::SetDeadlineSource(nullptr);
  }
}

Machine::Machine(MachineDescription description)
    : description_(std::move(description)),
      mutex_(std::make_shared<std::recursive_mutex>()),
      hardware_(std::make_unique<Hardware>()),
      audioService_(std::make_unique<AudioService>()) {
  control_ = std::make_unique<CControl>(*this);
}

Machine::~Machine() {
  // The server goes first, since it is built on control_; then the hardware thread is stopped, so
  // no further tick or scripted action starts while the audio service is taken down.
  server_.reset();
  hardware_.reset();
  audioService_.reset();
}

void Machine::Build() {
  auto lock = Hold();
  // Set before any endpoint is made, because MakeEndpoint reads the counter for the origin of a
  // new device clock.
  if (description_.counterFrequency) CClock::SetPerformanceFrequency(description_.counterFrequency);
  for (const auto& e : description_.endpoints) {
    auto endpoint = MakeEndpoint(e);
    endpoints_.push_back(endpoint);
    if (endpoint->state != DEVICE_STATE_NOTPRESENT) {
      endpoint->everPlugged = true;
      endpoint->plugOrder = nextPlugOrder_++;
    }
  }
  for (const auto& [key, name] : description_.defaults) defaults_[key] = GetEndpoint(name);
  for (EDataFlow flow : {eRender, eCapture})
    for (ERole role : kRoles)
      if (!defaults_[{flow, role}].lock()) defaults_[{flow, role}] = FallbackFor(flow, nullptr);
  for (const auto& room : description_.rooms)
    GetEndpoint(room.input)->loopbacks.push_back(std::make_shared<LoopbackPath>(GetEndpoint(room.output), room.room));
  // Comes after the defaults and volumes of the description, because saved values replace them. It
  // writes the fields directly, so loading notifies no observer and saves nothing.
  LoadState();
  devices_ = std::make_unique<DeviceStore>(*this);
  devices_->Load(description_);
}

std::shared_ptr<Endpoint> Machine::MakeEndpoint(const EndpointDescription& d) {
  auto endpoint = std::make_shared<Endpoint>(weak_from_this(), d.name, EndpointId(d.flow, d.guid), d.flow);
  endpoint->state = d.state;
  endpoint->friendlyName = d.friendlyName;
  endpoint->containerId = d.container;
  endpoint->directSoundGuid = d.directSound;
  endpoint->deviceFormat = d.format;
  endpoint->formats = d.formats;
  endpoint->period = d.period;
  endpoint->minimumPeriod = d.minimumPeriod;
  endpoint->latency = d.latency;
  endpoint->clockInTicks = d.clockInTicks;
  endpoint->volume = d.volume;
  endpoint->properties = d.properties;
  endpoint->driver = d.driver;
  auto& clock = clocks_[d.container];
  // The first endpoint of a container fixes the clock for those that follow: if it has ppm 50 and
  // the second 0, both run at 50. Remove does not erase the clock, so an endpoint added again to
  // the container continues on the old one.
  if (!clock) {
    clock = std::make_shared<DeviceClock>();
    clock->origin = CClock::Now();
    clock->ppm = d.ppm;
    clock->phase = d.phase;
  }
  endpoint->clock = clock;
  if (d.record) endpoint->recorder.Start();
  return endpoint;
}

// --- time

void Machine::UseVirtualTime(LONGLONG start) {
  CClock::DisableVirtualTime();
  CClock::EnableVirtualTime(start);
  SeedGuids(1);
  auto lock = Hold();
  // The device clocks start again at the new time.
  for (auto& [container, clock] : clocks_) clock->origin = start;
  UpdateAllTicking();
  Note("UseVirtualTime", "", std::to_string(start));
}

void Machine::UseRealTime() {
  CClock::DisableVirtualTime();
  auto lock = Hold();
  const LONGLONG now = CClock::Now();
  for (auto& [container, clock] : clocks_) clock->origin = now;
  UpdateAllTicking();
}

void Machine::Advance(LONGLONG d) {
  RefuseInsideTheSimulation();
  // `d` is in units of 100 ns and Sleep takes milliseconds, so in real time 25000 becomes 2 ms,
  // the remainder is cut off, and a negative span becomes 0.
  if (CClock::IsVirtual())
    CQuiescence::Advance(d);
  else
    Platform::Sleep(static_cast<DWORD>(std::max<LONGLONG>(d, 0) / 10000));
}

void Machine::Settle() {
  RefuseInsideTheSimulation();
  CQuiescence::Settle();
}

void Machine::RefuseInsideTheSimulation() const {
  // The simulation's own threads are what time waits for: stepping from one of them would fire deadlines
  // behind the stepping of the outside.
  if (hardware_->IsCurrentThread() || audioService_->IsCurrentThread())
    throw CSimError("time moves only from outside the simulation, not from inside the simulation's own threads");
}

void Machine::At(LONGLONG time, std::function<void()> action) {
  // Scripted sorts before the device orders, so the action takes effect before ticks due at the
  // same instant. It runs on Sim.Hardware, where Advance and Settle throw.
  hardware_->Schedule(time, Order::Scripted, std::move(action));
}

LONGLONG Machine::Now() const { return CClock::Now(); }

// --- endpoints

std::shared_ptr<Endpoint> Machine::GetEndpoint(const std::string& nameOrId) const {
  auto lock = Hold();
  const std::wstring id = Utf8ToWideText(nameOrId);
  for (const auto& e : endpoints_)
    if (e->name == nameOrId || e->id == id) return e;
  throw CSimError("unknown endpoint \"" + nameOrId + "\"");
}

std::shared_ptr<Endpoint> Machine::FindEndpoint(const std::wstring& id) const {
  auto lock = Hold();
  for (const auto& e : endpoints_)
    if (e->id == id) return e;
  return nullptr;
}

std::vector<std::shared_ptr<Endpoint>> Machine::Endpoints() const {
  auto lock = Hold();
  std::vector<std::shared_ptr<Endpoint>> plugged;
  // Endpoints plugged at least once come first, by plugOrder, and the rest follow in list order:
  // with A plugged second, B first and C not yet, the result is B, A, C. FallbackFor relies on
  // this order.
  for (const auto& e : endpoints_)
    if (e->everPlugged) plugged.push_back(e);
  std::stable_sort(plugged.begin(), plugged.end(), [](auto& a, auto& b) { return a->plugOrder < b->plugOrder; });
  for (const auto& e : endpoints_)
    if (!e->everPlugged) plugged.push_back(e);
  return plugged;
}

std::shared_ptr<Endpoint> Machine::AddEndpoint(const EndpointDescription& description) {
  auto lock = Hold();
  for (const auto& e : endpoints_)
    if (e->name == description.name) throw CSimError("endpoint \"" + description.name + "\" exists already");
  EndpointDescription notYetPresent = description;
  const DWORD state = description.state;
  // Entering as not present lets PlugLocked run the full first plug: the plug order, the Added
  // entry, the observers, and the state change with its effect on defaults.
  notYetPresent.state = DEVICE_STATE_NOTPRESENT;
  auto endpoint = MakeEndpoint(notYetPresent);
  endpoints_.push_back(endpoint);
  if (state == DEVICE_STATE_ACTIVE) PlugLocked(*endpoint);
  return endpoint;
}

void Machine::PlugLocked(Endpoint& endpoint) {
  if (endpoint.IsActive()) return;
  // Observers hear EndpointAdded on the first plug alone, and while the endpoint still has its old
  // state; StateChanged follows.
  if (!endpoint.everPlugged) {
    endpoint.everPlugged = true;
    endpoint.plugOrder = nextPlugOrder_++;
    Note("Added", endpoint.name);
    ForEachObserver([&](IMachineObserver& o) { o.EndpointAdded(endpoint); });
  }
  ChangeState(endpoint, DEVICE_STATE_ACTIVE, DisconnectReasonDeviceRemoval);
}

void Machine::Plug(const std::string& name) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  PlugLocked(*endpoint);
}

void Machine::Unplug(const std::string& name, DWORD state) {
  if (state != DEVICE_STATE_UNPLUGGED && state != DEVICE_STATE_NOTPRESENT)
    throw CSimError("an endpoint is unplugged with state 8 or 4, not " + std::to_string(state));
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  ChangeState(*endpoint, state, DisconnectReasonDeviceRemoval);
}

void Machine::Disable(const std::string& name) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  ChangeState(*endpoint, DEVICE_STATE_DISABLED, DisconnectReasonDeviceRemoval);
}

void Machine::Enable(const std::string& name) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  // An endpoint that is unplugged or not present stays as it is; Plug is the way back for those.
  if (endpoint->state == DEVICE_STATE_DISABLED) ChangeState(*endpoint, DEVICE_STATE_ACTIVE, DisconnectReasonDeviceRemoval);
}

void Machine::Remove(const std::string& name) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  // The state change runs while the endpoint is still listed, so its streams are invalidated and
  // its default roles handed on first. The local pointer then keeps it alive for the observers
  // after it leaves the list.
  ChangeState(*endpoint, DEVICE_STATE_NOTPRESENT, DisconnectReasonDeviceRemoval);
  std::erase(endpoints_, endpoint);
  for (auto& e : endpoints_) std::erase_if(e->loopbacks, [&](auto& path) { return path->Output() == endpoint; });
  // Players that follow the default have a null endpoint and survive this; those aimed at the
  // removed one go.
  std::erase_if(players_, [&](const Player& p) { return p.endpoint == endpoint; });
  Note("Removed", endpoint->name);
  ForEachObserver([&](IMachineObserver& o) { o.EndpointRemoved(*endpoint); });
}

// The order matters. Attachments are told while the endpoint still counts as active, observers
// hear of the change once the new state is in place, and its default roles move after that.
// Setting the state it already has does nothing, not even a journal entry.
void Machine::ChangeState(Endpoint& endpoint, DWORD state, AudioSessionDisconnectReason reason) {
  const DWORD previous = endpoint.state;
  if (previous == state) return;
  if (previous == DEVICE_STATE_ACTIVE) Invalidate(endpoint, reason);
  endpoint.state = state;
  if (state != DEVICE_STATE_ACTIVE) endpoint.StopTicking();
  Note("StateChanged", endpoint.name, StateText(state));
  ForEachObserver([&](IMachineObserver& o) { o.StateChanged(endpoint, previous); });
  if (previous == DEVICE_STATE_ACTIVE) ReplaceDefaultsOf(endpoint);
  if (state == DEVICE_STATE_ACTIVE) {
    // An endpoint becoming active takes over roles that nobody holds and leaves the others alone.
    // If unplugging the last active render endpoint left all three roles empty, the next one
    // plugged gets all three.
    std::vector<ERole> vacant;
    for (ERole role : kRoles)
      if (!Default(endpoint.flow, role)) vacant.push_back(role);
    if (!vacant.empty()) SetDefaultLocked(endpoint.flow, endpoint.shared_from_this(), vacant);
  }
  UpdateAllTicking();
}

void Machine::Invalidate(Endpoint& endpoint, AudioSessionDisconnectReason reason) {
  Note("Invalidated", endpoint.name, "reason=" + std::to_string(reason));
  for (auto& a : endpoint.Attachments()) a->Invalidated(reason);
}

// The endpoint the description names for the flow wins if it is active; otherwise the first active
// one in the order of Endpoints(). `leaving` shuts out an endpoint that is losing its roles, and
// null shuts out none.
std::shared_ptr<Endpoint> Machine::FallbackFor(EDataFlow flow, const Endpoint* leaving) const {
  auto usable = [&](const std::shared_ptr<Endpoint>& e) {
    return e && e.get() != leaving && e->flow == flow && e->IsActive();
  };
  if (auto it = description_.fallback.find(flow); it != description_.fallback.end())
    for (const auto& e : endpoints_)
      if (e->name == it->second && usable(e)) return e;
  for (const auto& e : Endpoints())
    if (usable(e)) return e;
  return nullptr;
}

void Machine::ReplaceDefaultsOf(Endpoint& endpoint) {
  for (ERole role : kRoles)
    if (Default(endpoint.flow, role).get() == &endpoint)
      SetDefaultLocked(endpoint.flow, FallbackFor(endpoint.flow, &endpoint), {role});
}

void Machine::SetDefault(EDataFlow flow, const std::string& name, std::vector<ERole> roles) {
  auto lock = Hold();
  std::shared_ptr<Endpoint> endpoint;
  if (!name.empty()) {
    endpoint = GetEndpoint(name);
    if (endpoint->flow != flow) throw CSimError("\"" + name + "\" is not a " + FlowName(flow) + " endpoint");
    if (!endpoint->IsActive()) throw CSimError("\"" + name + "\" is not active");
  }
  SetDefaultLocked(flow, endpoint, roles);
}

void Machine::SetDefaultLocked(EDataFlow flow, const std::shared_ptr<Endpoint>& endpoint, const std::vector<ERole>& roles) {
  // Sorting makes the notifications follow the order of the enum whatever the caller passed:
  // {eCommunications, eConsole, eConsole} announces eConsole, then eCommunications.
  std::vector<ERole> sorted = roles;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  bool changed = false;
  for (ERole role : sorted) {
    auto& slot = defaults_[{flow, role}];
    if (slot.lock() == endpoint) continue;
    slot = endpoint;
    changed = true;
    Note("DefaultChanged", endpoint ? endpoint->name : "", std::string(FlowName(flow)) + " " + RoleName(role));
    ForEachObserver([&](IMachineObserver& o) { o.DefaultChanged(flow, role, endpoint.get()); });
  }
  if (!changed) return;
  SaveState();
  UpdateAllTicking();
}

std::shared_ptr<Endpoint> Machine::Default(EDataFlow flow, ERole role) const {
  auto lock = Hold();
  auto it = defaults_.find({flow, role});
  return it == defaults_.end() ? nullptr : it->second.lock();
}

void Machine::ChangeDeviceFormat(const std::string& name, const Format& format) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  ChangeDeviceFormatLocked(*endpoint, format);
}

void Machine::ChangeDeviceFormatLocked(Endpoint& endpoint, const Format& format, bool announceUnchanged) {
  if (!format.IsUsable()) throw CSimError("unsupported device format " + format.Text());
  if (format == endpoint.deviceFormat && !announceUnchanged) return;
  if (endpoint.IsActive()) Invalidate(endpoint, DisconnectReasonFormatChanged);
  // The pending tick was timed for the old format, so it is cancelled before the format changes;
  // UpdateTicking at the end schedules anew if something still needs ticks.
  endpoint.StopTicking();
  endpoint.deviceFormat = format;
  endpoint.history.Reset();
  Note("DeviceFormatChanged", endpoint.name, format.Text());
  ForEachObserver([&](IMachineObserver& o) { o.PropertyChanged(endpoint, PKEY_AudioEngine_DeviceFormat); });
  endpoint.UpdateTicking();
}

void Machine::SetFriendlyName(const std::string& name, const std::wstring& friendlyName) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  if (endpoint->friendlyName == friendlyName) return;
  endpoint->friendlyName = friendlyName;
  Note("FriendlyNameChanged", endpoint->name, WideToUtf8Text(friendlyName));
  ForEachObserver([&](IMachineObserver& o) { o.PropertyChanged(*endpoint, PKEY_Device_FriendlyName); });
}

// The volume operations below end here. States are compared on level, mute and channels, and equal
// ones cause no callback and no save. An empty channel list differs from {0, 0}, so filling it in
// counts as a change.
void Machine::SetVolumeState(Endpoint& endpoint, const VolumeState& volume, const GUID& context) {
  const VolumeState& old = endpoint.volume;
  if (old.masterDb == volume.masterDb && old.mute == volume.mute && old.channelDb == volume.channelDb) return;
  endpoint.volume = volume;
  std::ostringstream args;
  args << "db=" << volume.masterDb << " mute=" << volume.mute << " context=" << WideToUtf8Text(GuidText(context));
  Note("VolumeChanged", endpoint.name, args.str());
  for (auto& a : endpoint.Attachments()) a->VolumeChanged(context);
  SaveState();
}

void Machine::SetVolume(const std::string& name, float scalar, const GUID& context) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(scalar >= 0 && scalar <= 1)) throw CSimError("a volume scalar lies between 0 and 1");
  // A copy is changed, because SetVolumeState compares it with the endpoint's own state; editing
  // that in place would look like no change.
  VolumeState v = endpoint->volume;
  v.masterDb = v.ToDb(scalar);
  SetVolumeState(*endpoint, v, context);
}

void Machine::SetVolumeDb(const std::string& name, float db, const GUID& context) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  VolumeState v = endpoint->volume;
  if (!(db >= v.minDb && db <= v.maxDb)) throw CSimError("the level lies outside the volume range");
  v.masterDb = db;
  SetVolumeState(*endpoint, v, context);
}

void Machine::SetChannelVolume(const std::string& name, uint32_t channel, float scalar, const GUID& context) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  if (channel >= endpoint->deviceFormat.channels) throw CSimError("no channel " + std::to_string(channel));
  if (!(scalar >= 0 && scalar <= 1)) throw CSimError("a volume scalar lies between 0 and 1");
  VolumeState v = endpoint->volume;
  // The list can be shorter than the channel count; missing entries become 0 dB, so with the
  // default range a first call for channel 1 with 0.5 on a stereo endpoint stores about {0,
  // -6.02}.
  v.channelDb.resize(endpoint->deviceFormat.channels, 0.0f);
  v.channelDb[channel] = v.ToDb(scalar);
  SetVolumeState(*endpoint, v, context);
}

void Machine::SetMute(const std::string& name, bool mute, const GUID& context) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  VolumeState v = endpoint->volume;
  v.mute = mute;
  SetVolumeState(*endpoint, v, context);
}

void Machine::TakeExclusive(const std::string& name, const std::string& process) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  // A second call by the holder changes nothing; another name replaces the holder and, on an
  // active endpoint, invalidates the streams again.
  if (endpoint->exclusiveHolder == process) return;
  endpoint->exclusiveHolder = process;
  Note("ExclusiveTaken", endpoint->name, process);
  if (endpoint->IsActive()) Invalidate(*endpoint, DisconnectReasonExclusiveModeOverride);
  endpoint->StopTicking();
}

void Machine::ReleaseExclusive(const std::string& name) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  if (!endpoint->exclusiveHolder) return;
  endpoint->exclusiveHolder.reset();
  Note("ExclusiveReleased", endpoint->name);
  endpoint->UpdateTicking();
}

void Machine::RaiseSessionEvent(const std::string& name, const std::string& event) {
  static const char* const kEvents[] = {"OnDisplayNameChanged", "OnIconPathChanged",      "OnSimpleVolumeChanged",
                                        "OnChannelVolumeChanged", "OnGroupingParamChanged", "OnStateChanged",
                                        "OnSessionDisconnected"};
  if (std::none_of(std::begin(kEvents), std::end(kEvents), [&](const char* e) { return event == e; }))
    throw CSimError("unknown session event \"" + event + "\"");
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  Note("SessionEvent", endpoint->name, event);
  for (auto& a : endpoint->Attachments()) a->SessionEvent(event);
}

void Machine::SetClock(const std::string& name, double ppm, LONGLONG phase) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  // The limit is 1 %: a nominal 48000 Hz can run at up to 48480 Hz. NaN is refused as well.
  if (!(std::abs(ppm) <= 10000)) throw CSimError("a clock deviates by at most 10000 ppm");
  endpoint->clock->ppm = ppm;
  endpoint->clock->phase = phase;
  Note("ClockChanged", endpoint->name, "ppm=" + std::to_string(ppm) + " phase=" + std::to_string(phase));
  // The period boundaries moved: every endpoint of the container ticks on the new grid.
  for (auto& e : endpoints_)
    if (e->clock == endpoint->clock) {
      e->StopTicking();
      e->UpdateTicking();
    }
}

void Machine::SetDeviceLatency(const std::string& name, LONGLONG latency) {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  if (latency < 0) throw CSimError("a latency is not negative");
  endpoint->latency = latency;
  Note("LatencyChanged", endpoint->name, std::to_string(latency));
}

// --- signals

uint64_t Machine::Play(const std::string& target, std::shared_ptr<Source> source) {
  if (!source) throw CSimError("nothing to play");
  auto lock = Hold();
  std::shared_ptr<Endpoint> endpoint;
  // For "default render" the pointer stays null, and PlayingInto resolves it anew at each call, so
  // the player moves along when the default changes.
  if (target != "default render") {
    endpoint = GetEndpoint(target);
    if (endpoint->flow != eRender) throw CSimError("\"" + target + "\" is not a render endpoint");
  }
  const uint64_t id = nextPlayer_++;
  players_.push_back({id, endpoint, std::move(source), false});
  Note("Play", target, "player=" + std::to_string(id));
  UpdateAllTicking();
  return id;
}

void Machine::Pause(uint64_t player) {
  auto lock = Hold();
  for (auto& p : players_)
    if (p.id == player) p.paused = true;
  UpdateAllTicking();
}

void Machine::Resume(uint64_t player) {
  auto lock = Hold();
  for (auto& p : players_)
    if (p.id == player) p.paused = false;
  UpdateAllTicking();
}

void Machine::Stop(uint64_t player) {
  auto lock = Hold();
  std::erase_if(players_, [&](const Player& p) { return p.id == player; });
  UpdateAllTicking();
}

std::vector<Player> Machine::Players() const {
  auto lock = Hold();
  return players_;
}

std::vector<std::shared_ptr<Source>> Machine::PlayingInto(const Endpoint& endpoint) const {
  auto lock = Hold();
  std::vector<std::shared_ptr<Source>> sources;
  // Players on the default follow the multimedia role, not console or communications. If that role
  // is empty, `target` is null and matches no endpoint, so they go unheard.
  const auto followed = Default(eRender, eMultimedia);
  for (const auto& p : players_) {
    if (p.paused) continue;
    const Endpoint* target = p.endpoint ? p.endpoint.get() : followed.get();
    if (target == &endpoint) sources.push_back(p.source);
  }
  return sources;
}

void Machine::SetInput(const std::string& name, std::shared_ptr<Source> source) {
  auto endpoint = GetEndpoint(name);
  if (endpoint->flow != eCapture) throw CSimError("\"" + name + "\" is not a capture endpoint");
  auto lock = Hold();
  // A null source is accepted here, unlike in Play, and leaves the endpoint without an input
  // source.
  endpoint->input = std::move(source);
  Note("InputChanged", endpoint->name);
}

void Machine::Loopback(const std::string& output, const std::string& input, Room room) {
  auto out = GetEndpoint(output);
  auto in = GetEndpoint(input);
  if (out->flow != eRender) throw CSimError("\"" + output + "\" is not a render endpoint");
  if (in->flow != eCapture) throw CSimError("\"" + input + "\" is not a capture endpoint");
  auto lock = Hold();
  for (const auto& tap : room.taps)
    if (tap.from >= out->deviceFormat.channels || tap.to >= in->deviceFormat.channels)
      throw CSimError("a room tap names a channel the endpoints do not have");
  in->loopbacks.push_back(std::make_shared<LoopbackPath>(out, std::move(room)));
  Note("Loopback", input, output);
}

// The recorder is part of the endpoint, so the reference is valid no longer than the endpoint
// itself; after Remove the machine's list no longer keeps it alive.
Recorder& Machine::GetRecorder(const std::string& name) { return GetEndpoint(name)->recorder; }

// --- observation and facilities

std::vector<std::string> Machine::Streams() const {
  auto lock = Hold();
  std::vector<std::string> streams;
  for (const auto& e : endpoints_)
    for (const auto& a : e->Attachments())
      if (auto text = a->DescribeStream(); !text.empty()) streams.push_back(e->name + ": " + text);
  return streams;
}

std::vector<std::string> Machine::Sessions() const {
  auto lock = Hold();
  std::vector<std::string> sessions;
  for (const auto& e : endpoints_)
    for (const auto& a : e->Attachments())
      if (auto text = a->DescribeSession(); !text.empty()) sessions.push_back(e->name + ": " + text);
  return sessions;
}

std::vector<Mark> Machine::Glitches(const std::string& name) const {
  auto endpoint = GetEndpoint(name);
  auto lock = Hold();
  std::vector<Mark> glitches;
  for (const auto& m : endpoint->recorder.Marks())
    if (m.kind == "glitch") glitches.push_back(m);
  return glitches;
}

void Machine::AddObserver(std::weak_ptr<IMachineObserver> observer) {
  auto lock = Hold();
  // Expired observers are swept here; ForEachObserver merely skips them.
  std::erase_if(observers_, [](const auto& o) { return o.expired(); });
  observers_.push_back(std::move(observer));
}

void Machine::ForEachObserver(const std::function<void(IMachineObserver&)>& call) {
  auto lock = Hold();
  // Iterating over a copy lets an observer call AddObserver from its callback, which would
  // invalidate iterators into the live list; the newcomer is first called for the next event. The
  // locked pointer keeps the observer alive during its call.
  for (auto& weak : std::vector(observers_))
    if (auto o = weak.lock()) call(*o);
}

void Machine::UpdateAllTicking() {
  for (auto& e : endpoints_) {
    if (!e->IsActive()) e->StopTicking();
    e->UpdateTicking();
  }
}

void Machine::Note(const std::string& what, const std::string& target, std::string arguments) {
  // The prefix lets Query("machine.*") pick out these events; their result field stays empty.
  journal_.Record("machine." + what, target, std::move(arguments), "");
}

nlohmann::json Machine::PersistentSection(const std::string& name) const {
  auto lock = Hold();
  // The const operator[] of nlohmann::json requires the key to exist, so its presence is tested
  // first; a missing section comes back as null.
  return sections_.contains(name) ? sections_[name] : nlohmann::json();
}

void Machine::SetPersistentSection(const std::string& name, nlohmann::json value) {
  auto lock = Hold();
  sections_[name] = std::move(value);
  SaveState();
}

// The new server is built before the old one is released, so if its constructor throws, the old
// one stays in place.
void Machine::ServeControl(const std::string& path) { server_ = std::make_unique<CControlServer>(*control_, path); }

// --- the persistent state: defaults, volumes and the facilities' sections

std::filesystem::path Machine::StatePath() const {
  // An empty path switches saving and loading off. Otherwise `+=` appends without a separator:
  // desk.json gives desk.json.state.
  if (description_.file.empty()) return {};
  std::filesystem::path path = description_.file;
  path += ".state";
  return path;
}

void Machine::SaveState() const {
  const auto path = StatePath();
  if (path.empty()) return;
  nlohmann::json state;
  for (EDataFlow flow : {eRender, eCapture})
    for (ERole role : kRoles) {
      // An empty role is written as null, which clears the role again on loading.
      const auto e = Default(flow, role);
      state["defaults"][FlowName(flow)][RoleName(role)] = e ? nlohmann::json(e->name) : nlohmann::json();
    }
  for (const auto& e : endpoints_)
    state["volumes"][e->name] = {{"db", e->volume.masterDb}, {"mute", e->volume.mute}, {"channelsDb", e->volume.channelDb}};
  state["sections"] = sections_;
  // The text goes to a second file that then replaces the first by rename, so a failed write
  // leaves the previous state readable. The inner scope closes the stream before the rename.
  // Failures are not reported: the old state file simply stays.
  std::filesystem::path aside = path;
  aside += ".partial";
  {
    std::ofstream out(aside, std::ios::trunc);
    out << state.dump(2);
    if (!out.flush()) return;
  }
  std::error_code error;
  std::filesystem::rename(aside, path, error);
}

void Machine::LoadState() {
  const auto path = StatePath();
  if (path.empty() || !std::filesystem::exists(path)) return;
  std::ifstream in(path);
  nlohmann::json state;
  try {
    state = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw CSimError(path.string() + ": not a JSON text: " + e.what());
  }
  auto find = [&](const nlohmann::json& name) -> std::shared_ptr<Endpoint> {
    if (!name.is_string()) return nullptr;
    for (const auto& e : endpoints_)
      if (e->name == name.get<std::string>()) return e;
    return nullptr;  // an endpoint the description no longer has
  };
  try {
    if (state.contains("defaults"))
      for (EDataFlow flow : {eRender, eCapture})
        for (ERole role : kRoles) {
          const auto& saved = state["defaults"][FlowName(flow)][RoleName(role)];
          auto e = find(saved);
          // Null, which a missing key also reads as, clears the role. A name that is unknown or
          // belongs to the other flow leaves the default from Build in place.
          if (saved.is_null() || (e && e->flow == flow)) defaults_[{flow, role}] = e;
        }
    if (state.contains("volumes"))
      for (const auto& [name, v] : state["volumes"].items())
        if (auto e = find(name)) {
          // The range comes from the description and may have narrowed since saving: a stored -80
          // with minDb at -60 loads as -60.
          e->volume.masterDb = std::clamp(v.at("db").get<float>(), e->volume.minDb, e->volume.maxDb);
          e->volume.mute = v.at("mute").get<bool>();
          e->volume.channelDb = v.at("channelsDb").get<std::vector<float>>();
          // This can shorten the list but not lengthen it: 6 saved levels on a stereo endpoint
          // become 2, and 1 stays 1.
          e->volume.channelDb.resize(std::min<size_t>(e->volume.channelDb.size(), e->deviceFormat.channels));
        }
    if (state.contains("sections") && state["sections"].is_object()) sections_ = state["sections"];
  } catch (const nlohmann::json::exception& e) {
    throw CSimError(path.string() + ": " + e.what());
  }
}

}  // namespace Platform::Sim
