/*
 * Models the driver behind the virtual audio endpoint: it turns what Windows mixes into PCM, keeps
 * it in a ring and hands it to a client through property requests. Rendered fills the ring and a
 * diagnostic tap on each tick and signals the client's event, and Get with AUDIO_DATA drains the
 * ring. A format change goes through RequestSwitch, a delay and then Switch, which raises the
 * generation; frames flow again once the client acknowledges it. Tests and scripts steer the
 * driver through the control operations. Shared state is guarded by the machine's lock, which the
 * public setters and observers take themselves.
 */
#include "platform/ks/virtualdriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/ks/ksdevicefile.h"
#include "platform/sim/control.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/error.h"
#include "platform/win32/clock.h"

namespace Platform::Sim {
namespace {

constexpr size_t kTapBytes = 64u << 20;     // the driver tap keeps the newest 64 MiB
constexpr double kPositionsStepPpm = 1000;  // positions pacing changes the period by at most 0.1 % a tick
// The clock may move at most 1 % to either side of the endpoint's own rate, which is 4.8 frames in
// a period of 480.
constexpr double kPositionsRangePpm = 10000;

// Guards the statics in Current. As a function-local static the mutex is constructed on first use,
// whatever the order in which other static objects are initialised.
std::mutex& CurrentMutex() {
  static std::mutex mutex;
  return mutex;
}

// What a format list entry means, whatever form it came in: the speaker mask a client would assume.
Format Normalised(Format f) {
  f.channelMask = f.EffectiveMask();
  return f;
}

// Tells which formats fit the short WAVEFORMATEX reply. 16 valid bits in a wider container do not
// qualify, as the short form cannot express them.
bool IsPlain16(const Format& f) { return !f.isFloat && f.containerBits == 16 && f.validBits == 16; }

// Copies instead of casting the pointer, since a request buffer need not be aligned for a 32-bit
// read.
uint32_t ReadU32(const BYTE* value) {
  uint32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

void WriteU32(BYTE* out, uint32_t v) { std::memcpy(out, &v, sizeof v); }

}  // namespace

// Gives the driver of the current machine, building a new one when the machine has changed since
// the last call. The machine is remembered weakly, so this static does not keep it alive, and one
// that has gone compares unequal.
std::shared_ptr<VirtualDriver> VirtualDriver::Current() {
  static std::weak_ptr<Machine> owner;
  static std::shared_ptr<VirtualDriver> driver;
  UseKsDeviceFiles();
  std::lock_guard guard(CurrentMutex());
  auto machine = Machine::Current();
  if (driver && owner.lock() == machine) return driver;
  const auto& d = machine->Description().virtualDevice;
  // A machine described without a virtual device still gets a driver, with default settings.
  driver = std::make_shared<VirtualDriver>(machine, d ? *d : VirtualDeviceDescription{});
  owner = machine;
  // Registration and attachment need weak_from_this, which works only once a shared_ptr owns the
  // object, so they happen here and not in the constructor.
  machine->AddObserver(driver);
  driver->RegisterOperations(machine->GetControl());
  // Endpoints that appear later arrive through EndpointAdded; one that exists already is attached
  // here. The machine's lock is taken after CurrentMutex, and other callers must keep that order.
  auto lock = machine->Hold();
  if (auto endpoint = driver->TargetEndpoint()) driver->AttachTo(*endpoint);
  return driver;
}

VirtualDriver::VirtualDriver(std::weak_ptr<Machine> machine, const VirtualDeviceDescription& description)
    : machine_(std::move(machine)),
      switchDelay_(description.switchDelay),
      internalBufferPeriods_(description.internalBufferPeriods) {
  // Generation 1 starts unacknowledged, so reads answer -1 until the client confirms it. The
  // format is a placeholder until AttachTo takes over the endpoint's.
  state_.generation = 1;
  state_.acknowledged = false;
  state_.format = Format::Pcm(48000, 2, 24);
  state_.nameMangling = description.nameMangling;
  // Any pacing text other than "positions" means free run.
  state_.freeRun = description.pacing != "positions";
}

// Withdraws a scheduled switch if the machine still exists. The callback holds only a weak
// pointer, so it would do nothing once the driver is gone.
VirtualDriver::~VirtualDriver() {
  if (auto machine = machine_.lock(); machine && switchDeadline_) machine->GetHardware().Cancel(*switchDeadline_);
}

// Finds the first present endpoint served by this driver. Null is a normal answer, when the
// machine or the device has gone, and callers have to handle it.
std::shared_ptr<Endpoint> VirtualDriver::TargetEndpoint() const {
  auto machine = machine_.lock();
  if (!machine) return nullptr;
  for (const auto& e : machine->Endpoints())
    if (e->driver == "virtual" && e->state != DEVICE_STATE_NOTPRESENT) return e;
  return nullptr;
}

void VirtualDriver::AttachTo(Endpoint& endpoint) {
  endpoint.Attach(weak_from_this());
  // While a switch is pending the old format stays in force; Switch will replace it.
  if (!state_.pending) state_.format = endpoint.deviceFormat;
  // Remembers the clock's own rate. Free run returns to it, and positions pacing is limited to a
  // range around it.
  basePpm_ = endpoint.clock->ppm;
}

void VirtualDriver::EndpointAdded(Endpoint& endpoint) {
  if (endpoint.driver == "virtual") AttachTo(endpoint);
}

void VirtualDriver::PropertyChanged(Endpoint& endpoint, const PROPERTYKEY& key) {
  // Switch stores the new format before it announces it, so the notification it causes finds both
  // formats equal and requests nothing further.
  if (endpoint.driver != "virtual" || key != PKEY_AudioEngine_DeviceFormat) return;
  // A change from Windows' side (the policy's device format); the driver's own switches land here too.
  if (endpoint.deviceFormat != state_.format) RequestSwitch(endpoint.deviceFormat, false);
}

// --- control

namespace {
// Throws instead of returning null, so an operation stops before it has changed anything when a
// field is missing.
const nlohmann::json& Field(const nlohmann::json& r, const char* name) {
  if (!r.contains(name)) throw CSimError(std::string("missing \"") + name + "\"");
  return r[name];
}
double Number(const nlohmann::json& r, const char* name) {
  const auto& v = Field(r, name);
  if (!v.is_number()) throw CSimError(std::string("\"") + name + "\" must be a number");
  return v.get<double>();
}
}  // namespace

void VirtualDriver::RegisterOperations(CControl& control) {
  // The machine's control stores these closures, so they hold the driver weakly and do not extend
  // its life. An operation that arrives after the driver has gone gets an error.
  std::weak_ptr<VirtualDriver> weak = weak_from_this();
  auto op = [&control, weak](const char* name, std::function<nlohmann::json(VirtualDriver&, const nlohmann::json&)> action) {
    control.Register(name, [weak, action](const nlohmann::json& r) {
      auto driver = weak.lock();
      if (!driver) throw CSimError("the virtual driver has gone");
      return action(*driver, r);
    });
  };
  op("forceFormatChange", [](VirtualDriver& d, const nlohmann::json& r) {
    d.ForceFormatChange(ParseFormat(Field(r, "format"), "forceFormatChange"));
    return nlohmann::json::object();
  });
  op("restartStream", [](VirtualDriver& d, const nlohmann::json&) {
    d.RestartStream();
    return nlohmann::json::object();
  });
  op("setSwitchDelay", [](VirtualDriver& d, const nlohmann::json& r) {
    // A millisecond is 10000 units of 100 ns, so 10 ms becomes 100000.
    d.SetSwitchDelay(static_cast<LONGLONG>(Number(r, "ms") * 10000));
    return nlohmann::json::object();
  });
  op("setInternalBufferBytes", [](VirtualDriver& d, const nlohmann::json& r) {
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined behaviour.
    d.SetInternalBufferBytes(static_cast<uint32_t>(std::clamp(Number(r, "bytes"), 0.0, 4294967295.0)));
    return nlohmann::json::object();
  });
  op("setStatus", [](VirtualDriver& d, const nlohmann::json& r) {
    d.SetStatus(static_cast<uint64_t>(std::max(0.0, Number(r, "reads"))),
                static_cast<int32_t>(std::clamp(Number(r, "status"), -2147483648.0, 2147483647.0)));
    return nlohmann::json::object();
  });
  op("setPacing", [](VirtualDriver& d, const nlohmann::json& r) {
    const auto& pacing = Field(r, "pacing");
    // An unknown word is refused here, since the next line would otherwise take anything but
    // "freeRun" as positions pacing.
    if (pacing != "freeRun" && pacing != "positions") throw CSimError("\"pacing\" must be \"freeRun\" or \"positions\"");
    d.SetPacing(pacing == "freeRun" ? Pacing::FreeRun : Pacing::Positions);
    return nlohmann::json::object();
  });
  op("setNameMangling", [](VirtualDriver& d, const nlohmann::json& r) {
    d.SetNameMangling(static_cast<DWORD>(std::clamp(Number(r, "value"), 0.0, 4294967295.0)));
    return nlohmann::json::object();
  });
  op("driverState", [](VirtualDriver& d, const nlohmann::json&) {
    // One snapshot taken under the machine's lock, so the reported values belong together.
    const DriverState s = d.State();
    return nlohmann::json{{"generation", s.generation}, {"acknowledged", s.acknowledged}, {"format", s.format.Text()},
                          {"pending", s.pending ? nlohmann::json(s.pending->Text()) : nlohmann::json()},
                          {"enable", s.enable}, {"nameMangling", s.nameMangling}, {"ringFrames", s.ringFrames},
                          {"waitingFrames", s.waitingFrames}, {"overrunFrames", s.overrunFrames},
                          {"cyclicStream", s.cyclicStream}, {"pacing", s.freeRun ? "freeRun" : "positions"}};
  });
}

// Refuses an unusable format at once, but only schedules a usable one: the old format stays in
// force until the switch delay has passed.
void VirtualDriver::ForceFormatChange(const Format& format) {
  if (!format.IsUsable()) throw CSimError("unsupported driver format " + format.Text());
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  RequestSwitch(format, false);
}

void VirtualDriver::RestartStream() {
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  // The restart flag gets past the check for an unchanged format. It also replaces a pending
  // change, so a format waiting to be switched to is given up.
  RequestSwitch(state_.format, true);
}

void VirtualDriver::SetSwitchDelay(LONGLONG hundredNanoseconds) {
  if (hundredNanoseconds < 0) throw CSimError("a switch delay is not negative");
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  // Applies to later requests; a switch already scheduled keeps its deadline.
  switchDelay_ = hundredNanoseconds;
}

void VirtualDriver::SetInternalBufferBytes(uint32_t bytes) {
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  internalBufferBytes_ = bytes ? std::optional<uint32_t>(bytes) : std::nullopt;
}

// The next reads of audio answer this status without frames, whether or not the generation is
// acknowledged. A new call replaces what is left of the previous count, and 0 reads ends the
// override.
void VirtualDriver::SetStatus(uint64_t reads, int32_t status) {
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  statusReads_ = reads;
  status_ = status;
}

void VirtualDriver::SetPacing(Pacing pacing) {
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  state_.freeRun = pacing == Pacing::FreeRun;
  // Free run puts the endpoint's own rate back at once. Positions pacing leaves the clock alone
  // until the next rendered tick calls Pace.
  if (state_.freeRun)
    if (auto endpoint = TargetEndpoint()) Retime(*endpoint, basePpm_);
  Journal("driver.Pacing", state_.freeRun ? "freeRun" : "positions");
}

void VirtualDriver::SetNameMangling(DWORD value) {
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  state_.nameMangling = value;
}

// --- observation

DriverState VirtualDriver::State() const {
  // The lock is optional so that the state can still be read after the machine has gone.
  auto machine = machine_.lock();
  std::optional<Machine::Lock> lock;
  if (machine) lock = machine->Hold();
  DriverState s = state_;
  s.ringFrames = RingCapacity();
  // The divisor is kept at 1 or more, so a format with no block size cannot cause a division by
  // zero.
  s.waitingFrames = static_cast<uint32_t>(ring_.size() / std::max<uint32_t>(1, state_.format.BlockAlign()));
  s.cyclicStream = CyclicStream();
  return s;
}

// Returns copies made under the lock, so the caller can examine them while rendering goes on.
std::vector<DriverTapBlock> VirtualDriver::Tap() const {
  auto machine = machine_.lock();
  std::optional<Machine::Lock> lock;
  if (machine) lock = machine->Hold();
  return {tap_.begin(), tap_.end()};
}

void VirtualDriver::ClearTap() {
  auto machine = machine_.lock();
  std::optional<Machine::Lock> lock;
  if (machine) lock = machine->Hold();
  tap_.clear();
  // The byte count must go with the blocks, or Rendered would later evict new blocks on account of
  // old ones.
  tapBytes_ = 0;
}

// --- requests

std::optional<DWORD> VirtualDriver::ValueSize(ULONG id, ULONG flags) {
  // Gives the smallest buffer a request needs, or nothing if the property cannot be used that way.
  // The flags are compared whole, so get and set together match neither branch.
  if (flags == KSPROPERTY_TYPE_GET) {
    switch (id) {
      case KSPROPERTY_AMBIVOX_FORMAT:
        // 44 bytes are demanded even when the current format will fill only 22, so the client need
        // not know the format in advance.
        return 4 + sizeof(WAVEFORMATEXTENSIBLE);
      case KSPROPERTY_AMBIVOX_AUDIO_DATA:
        // Only the header is required; the space beyond it decides how many frames fit.
        return 12;
      case KSPROPERTY_AMBIVOX_ENABLE:
      case KSPROPERTY_AMBIVOX_NAME_MANGLING:
      case KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE:
        return 4;
      case KSPROPERTY_AMBIVOX_CYCLIC_STREAM:
        return 1;
      default:
        return std::nullopt;
    }
  }
  if (flags == KSPROPERTY_TYPE_SET) {
    switch (id) {
      case KSPROPERTY_AMBIVOX_SUPPORTED_FORMATS:
        return 0;  // a list: its size is checked by the request itself
      case KSPROPERTY_AMBIVOX_BUFFER_FRAMES:
      case KSPROPERTY_AMBIVOX_ENABLE:
      case KSPROPERTY_AMBIVOX_READ_MODE:
      case KSPROPERTY_AMBIVOX_FORMAT_ACK:
      case KSPROPERTY_AMBIVOX_NAME_MANGLING:
      case KSPROPERTY_AMBIVOX_DATA_RANGE_MODE:
      case KSPROPERTY_AMBIVOX_STREAM_POSITION:
        return 4;
      case KSPROPERTY_AMBIVOX_EVENT_HANDLE:
        return 8;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// The caller must have checked the buffer against ValueSize, as the writes here do not check
// again.
DWORD VirtualDriver::Get(ULONG id, BYTE* out, DWORD outSize, DWORD& returned) {
  switch (id) {
    case KSPROPERTY_AMBIVOX_FORMAT: {
      // The generation comes in the same reply as its format, so the client knows which number to
      // acknowledge for it.
      WriteU32(out, state_.generation);
      const WAVEFORMATEXTENSIBLE w = state_.format.ToWaveFormatExtensible();
      if (IsPlain16(state_.format)) {
        // The short form is 18 bytes, and with the generation the reply is 22. The tag and cbSize
        // are rewritten because they still describe the extensible form.
        WAVEFORMATEX plain = w.Format;
        plain.wFormatTag = WAVE_FORMAT_PCM;
        plain.cbSize = 0;
        std::memcpy(out + 4, &plain, sizeof plain);
        returned = 4 + sizeof plain;
      } else {
        std::memcpy(out + 4, &w, sizeof w);
        returned = 4 + sizeof w;
      }
      return 0;
    }
    case KSPROPERTY_AMBIVOX_AUDIO_DATA:
      return ReadAudio(out, outSize, returned);
    case KSPROPERTY_AMBIVOX_ENABLE:
      WriteU32(out, state_.enable);
      returned = 4;
      return 0;
    case KSPROPERTY_AMBIVOX_NAME_MANGLING:
      WriteU32(out, state_.nameMangling);
      returned = 4;
      return 0;
    case KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE:
      // Without an override, 1920 frames of 24-bit stereo give 1920 x 6 x 2 = 23040.
      WriteU32(out, internalBufferBytes_ ? *internalBufferBytes_
                                         : RingCapacity() * state_.format.BlockAlign() * state_.format.channels);
      returned = 4;
      return 0;
    case KSPROPERTY_AMBIVOX_CYCLIC_STREAM:
      out[0] = CyclicStream() ? 1 : 0;
      returned = 1;
      return 0;
    default:
      return ERROR_NOT_FOUND;
  }
}

// Moves frames out of the ring behind a 12-byte header with the frame count in the second word and
// the status in the third. The request succeeds even when the status is negative. The buffer must
// hold the header, or the room computed from outSize - 12 would wrap around.
DWORD VirtualDriver::ReadAudio(BYTE* out, DWORD outSize, DWORD& returned) {
  uint32_t header[3] = {0, 0, 0};
  returned = sizeof header;
  // A scripted status comes first, and each read uses one up. Neither this case nor the
  // unacknowledged one takes anything from the ring.
  if (statusReads_) {
    --statusReads_;
    header[2] = static_cast<uint32_t>(status_);
  } else if (!state_.acknowledged) {
    header[2] = static_cast<uint32_t>(-1);
  } else {
    const uint32_t align = state_.format.BlockAlign();
    const auto waiting = static_cast<uint32_t>(ring_.size() / align);
    const uint32_t largest = state_.bufferFrames ? state_.bufferFrames : RingCapacity();
    // The smallest of three limits. With 480 waiting, 300 allowed and room for 1920, 300 are
    // given. The division rounds down, so only whole frames leave the ring.
    const uint32_t frames = std::min({waiting, largest, (outSize - 12) / align});
    const size_t bytes = static_cast<size_t>(frames) * align;
    std::copy(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(bytes), out + sizeof header);
    ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(bytes));
    header[1] = frames;
    returned += static_cast<DWORD>(bytes);
    // The client may have stopped reading because its buffer was full. Without a new signal it
    // could sleep until the next tick while frames wait.
    if (!ring_.empty()) SignalEvent();
  }
  std::memcpy(out, header, sizeof header);
  return 0;
}

DWORD VirtualDriver::Set(ULONG id, const BYTE* value, DWORD size) {
  switch (id) {
    case KSPROPERTY_AMBIVOX_BUFFER_FRAMES:
      state_.bufferFrames = ReadU32(value);
      return 0;
    case KSPROPERTY_AMBIVOX_ENABLE:
      // Any value but zero counts as on. Switching off empties the ring; setting on again keeps it
      // but restarts the counts Pace works from.
      state_.enable = ReadU32(value) ? 1 : 0;
      if (!state_.enable) ring_.clear();
      producedFrames_ = 0;
      positionsStart_.reset();
      return 0;
    case KSPROPERTY_AMBIVOX_SUPPORTED_FORMATS:
      return SetSupportedFormats(value, size);
    case KSPROPERTY_AMBIVOX_READ_MODE:
      state_.readMode = ReadU32(value);
      if (state_.readMode != AMBIVOX_READ_MODE) Journal("driver.UnexpectedReadMode", std::to_string(state_.readMode));
      return 0;
    case KSPROPERTY_AMBIVOX_FORMAT_ACK:
      // Only the current generation can be acknowledged. A client that read generation 1 and
      // answers after the switch to 2 is refused, so it gets no frames in a format it has not
      // seen.
      if (ReadU32(value) != state_.generation) return ERROR_INVALID_PARAMETER;
      state_.acknowledged = true;
      return 0;
    case KSPROPERTY_AMBIVOX_NAME_MANGLING:
      state_.nameMangling = ReadU32(value);
      return 0;
    case KSPROPERTY_AMBIVOX_DATA_RANGE_MODE:
      state_.dataRangeMode = ReadU32(value);
      if (state_.dataRangeMode != AMBIVOX_DATA_RANGE_MODE)
        Journal("driver.UnexpectedDataRangeMode", std::to_string(state_.dataRangeMode));
      Offer();
      return 0;
    case KSPROPERTY_AMBIVOX_EVENT_HANDLE: {
      uint64_t handle;
      std::memcpy(&handle, value, sizeof handle);
      // Keeps the event object found behind the handle, not the handle's number. An unknown handle
      // is refused and leaves the earlier event in use.
      auto event = CHandleTable::FindAs<CEvent>(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle)));
      if (!event) return ERROR_INVALID_HANDLE;
      event_ = std::move(event);
      return 0;
    }
    case KSPROPERTY_AMBIVOX_STREAM_POSITION: {
      const uint32_t low = ReadU32(value);
      // Widened from its low 32 bits: the nearest value to the last one.
      const int64_t last = state_.lastPosition ? position_ : 0;
      // With a last position of 4294967290 and a new low word of 4, the difference is 10 and the
      // position becomes 4294967300. The signed cast also lets a position step back, as when a
      // client starts again near 0.
      position_ = last + static_cast<int32_t>(low - static_cast<uint32_t>(last));
      positionTime_ = CClock::Now();
      state_.lastPosition = low;
      // The first report after enable is set becomes the origin for measuring the engine's rate.
      if (!positionsStart_) positionsStart_ = {position_, positionTime_};
      return 0;
    }
    default:
      return ERROR_NOT_FOUND;
  }
}

// Accepts the list as a whole or not at all: entries are gathered in a local vector, so a bad one
// leaves the previous list in force.
DWORD VirtualDriver::SetSupportedFormats(const BYTE* value, DWORD size) {
  constexpr DWORD kEntry = sizeof(WAVEFORMATEXTENSIBLE);
  if (size == 0 || size % kEntry) return ERROR_INVALID_PARAMETER;
  std::vector<Format> offered;
  for (DWORD at = 0; at < size; at += kEntry) {
    WAVEFORMATEXTENSIBLE entry;
    std::memcpy(&entry, value + at, kEntry);
    auto format = Format::FromWaveFormat(&entry.Format);
    // The block size is compared with the entry's own, so a structure whose fields contradict each
    // other is refused.
    if (!format || !format->IsUsable() || format->BlockAlign() != entry.Format.nBlockAlign) {
      Journal("driver.RefusedFormatList", "entry " + std::to_string(at / kEntry));
      return ERROR_INVALID_PARAMETER;
    }
    offered.push_back(Normalised(*format));
  }
  state_.offered = std::move(offered);
  Offer();
  // A pending format is the one about to apply, so it is what the list must contain. If it is
  // missing, the first entry of the list is requested.
  const Format current = state_.pending ? *state_.pending : state_.format;
  if (std::find(state_.offered.begin(), state_.offered.end(), Normalised(current)) == state_.offered.end())
    RequestSwitch(state_.offered.front(), false);
  return 0;
}

// Publishes the formats on the endpoint. With no endpoint present nothing happens, but the
// client's list stays in the state for a later call.
void VirtualDriver::Offer() {
  auto endpoint = TargetEndpoint();
  if (!endpoint) return;
  if (state_.dataRangeMode == AMBIVOX_DATA_RANGE_MODE) {
    endpoint->formats = state_.offered;
    return;
  }
  // The driver's whole range: stereo at eight rates, 16, 24 and 32-bit integer and 32-bit float.
  endpoint->formats.clear();
  for (uint32_t rate : {44100u, 48000u, 88200u, 96000u, 176400u, 192000u, 352800u, 384000u}) {
    for (uint16_t bits : {16, 24, 32}) endpoint->formats.push_back(Normalised(Format::Pcm(rate, 2, bits)));
    endpoint->formats.push_back(Normalised(Format::Float(rate, 2)));
  }
}

bool VirtualDriver::CyclicStream() const {
  if (!state_.enable) return false;
  auto machine = machine_.lock();
  auto endpoint = TargetEndpoint();
  if (!machine || !endpoint || !endpoint->IsActive()) return false;
  // A player with no endpoint of its own follows the default device, so it counts as a stream here
  // only while the virtual endpoint is that default.
  const auto followed = machine->Default(eRender, eMultimedia);
  for (const auto& p : machine->Players())
    if ((p.endpoint ? p.endpoint : followed) == endpoint) return true;
  // Other running attachments count as well. The driver is attached to the endpoint itself and
  // must be left out.
  for (const auto& a : endpoint->Attachments())
    if (a.get() != this && a->IsRunning()) return true;
  return false;
}

// --- what Windows plays

uint32_t VirtualDriver::RingCapacity() const {
  auto endpoint = TargetEndpoint();
  // Without an endpoint a period is taken as 10 ms of the current rate, for example 441 frames at
  // 44100 Hz.
  const uint32_t period = endpoint ? endpoint->PeriodFrames() : state_.format.rate / 100;
  return period * internalBufferPeriods_;
}

void VirtualDriver::Rendered(const Tick& tick, const float* mix) {
  auto endpoint = TargetEndpoint();
  if (!endpoint) return;
  const Format& f = state_.format;
  // Between a change on the endpoint and the driver's own switch, the mix no longer has the shape
  // state_.format describes. Converting it would misread the samples, so the block goes to neither
  // ring nor tap.
  if (f.rate != endpoint->deviceFormat.rate || f.channels != endpoint->deviceFormat.channels) {
    Journal("driver.Dropped", "frames=" + std::to_string(tick.frames) + " (switch pending)");
    return;
  }
  DriverTapBlock block{tick.time, tick.firstFrame, state_.generation, f,
                       std::vector<BYTE>(static_cast<size_t>(tick.frames) * f.BlockAlign()), false};
  FromFloat(f, mix, tick.frames, block.bytes.data());
  // Records whether the block entered the ring, which needs both enable and acknowledgement.
  block.enabled = state_.enable && state_.acknowledged;
  if (block.enabled) {
    ring_.insert(ring_.end(), block.bytes.begin(), block.bytes.end());
    const size_t capacity = static_cast<size_t>(RingCapacity()) * f.BlockAlign();
    if (ring_.size() > capacity) {
      // Drops the oldest bytes. The ring receives whole frames and is emptied at a format switch,
      // so the excess is whole frames too: 2400 frames in a ring of 1920 lose 480.
      const size_t dropped = ring_.size() - capacity;
      ring_.erase(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(dropped));
      state_.overrunFrames += dropped / f.BlockAlign();
      Journal("driver.Overrun", "frames=" + std::to_string(dropped / f.BlockAlign()));
    }
    // Counts what entered the ring, including frames lost to an overrun later.
    producedFrames_ += tick.frames;
  }
  // Unacknowledged, the reader still wakes, to meet the negative status.
  if (state_.enable) SignalEvent();
  if (state_.enable && !state_.freeRun) Pace(*endpoint);
  // The size is added before the block is moved into the tap, since the move gives its bytes away.
  // The loop below then evicts from the old end until the limit holds.
  tapBytes_ += block.bytes.size();
  tap_.push_back(std::move(block));
  while (tapBytes_ > kTapBytes && !tap_.empty()) {
    tapBytes_ -= tap_.front().bytes.size();
    tap_.pop_front();
  }
}

void VirtualDriver::SignalEvent() {
  if (!event_) return;
  // The event is set and its waiters are notified under the dispatcher's mutex, so a wait cannot
  // slip in between the two steps.
  std::lock_guard lock(CDispatcher::Mutex());
  event_->Set(true);
  CDispatcher::NotifyWaitersOf(event_.get());
}

void VirtualDriver::Pace(Endpoint& endpoint) {
  // A rate needs two positions at different times. With just the first one the elapsed time would
  // be 0 and the division below meaningless.
  if (!positionsStart_ || positionTime_ <= positionsStart_->second) return;
  const double rate = endpoint.deviceFormat.rate;
  const auto perTick = [&](LONGLONG ticks) { return static_cast<double>(ticks) * rate / 1e7; };
  // The engine's own rate, over every position since the driver was enabled.
  const double engineFrames = static_cast<double>(position_ - positionsStart_->first);
  // An engine that advanced 47904 frames in the time of 48000 comes out at -2000 ppm.
  const double enginePpm = (engineFrames / perTick(positionTime_ - positionsStart_->second) - 1) * 1e6;
  // Carries the last reported position forward to now at the nominal rate, so the lead does not
  // depend on how long ago the report came.
  const double consumed = static_cast<double>(position_) + perTick(CClock::Now() - positionTime_);
  const double lead = static_cast<double>(producedFrames_) - consumed;
  // Run at the engine's rate, and close the distance from 2 periods within about a second.
  const double period = endpoint.PeriodFrames();
  // With a lead of 1440 frames, a period of 480 and 48 kHz, the excess of 480 frames subtracts
  // 10000 ppm, which would work it off in one second.
  const double wanted = std::clamp(enginePpm - (lead - 2 * period) / rate * 1e6, basePpm_ - kPositionsRangePpm,
                                   basePpm_ + kPositionsRangePpm);
  const double now = endpoint.clock->ppm;
  // Moves at most 1000 ppm per tick towards the wanted rate, so a correction of 10000 ppm is
  // spread over ten ticks.
  Retime(endpoint, now + std::clamp(wanted - now, -kPositionsStepPpm, kPositionsStepPpm));
}

void VirtualDriver::Retime(Endpoint& endpoint, double ppm) {
  if (ppm == endpoint.clock->ppm) return;
  // The next ticks fall on the new grid from the last tick on, so that no period is lost or repeated.
  const LONGLONG now = CClock::Now();
  // The last tick that is not in the future. Its time is taken while the old rate still applies.
  const int64_t k = endpoint.FirstTickAfter(now) - 1;
  const LONGLONG last = endpoint.TickTime(k);
  endpoint.clock->ppm = ppm;
  // With the new rate tick k would fall at another time, so the origin moves by the difference and
  // keeps it in place.
  endpoint.clock->origin += last - endpoint.TickTime(k);
  // The tick already scheduled lies on the old grid, so ticking is stopped and set up again.
  endpoint.StopTicking();
  endpoint.UpdateTicking();
}

// --- format changes

void VirtualDriver::RequestSwitch(const Format& format, bool restart) {
  // Repeating a pending request leaves its deadline as it is instead of pushing it back. Asking
  // for the current format while another is pending is not ignored: it replaces the pending one
  // and ends as a restart.
  if (!restart && ((state_.pending && *state_.pending == format) || (!state_.pending && format == state_.format))) return;
  auto machine = machine_.lock();
  if (!machine) return;
  // Only one switch may be scheduled, so a newer request cancels the older one and waits the full
  // delay again.
  if (switchDeadline_) machine->GetHardware().Cancel(*switchDeadline_);
  state_.pending = format;
  Journal(restart ? "driver.RestartRequested" : "driver.FormatChangeRequested", format.Text());
  std::weak_ptr<VirtualDriver> self = weak_from_this();
  switchDeadline_ = machine->GetHardware().Schedule(CClock::Now() + switchDelay_, Order::Device, [self] {
    if (auto driver = self.lock()) driver->Switch();
  });
}

// Carries out the pending change when its deadline comes. The lock is held through the
// announcement, so requests cannot meet a half-changed state.
void VirtualDriver::Switch() {
  auto machine = machine_.lock();
  if (!machine) return;
  auto lock = machine->Hold();
  switchDeadline_.reset();
  if (!state_.pending) return;
  // Decided before the format is overwritten, as the two are equal afterwards.
  const bool restart = *state_.pending == state_.format;
  // The waiting bytes are in the old format and would be misread in the new one, so they are
  // discarded even when the client had not read them.
  ring_.clear();
  state_.format = *state_.pending;
  state_.pending.reset();
  // After the largest value the count goes on at 1, so 0 never becomes a generation.
  state_.generation = state_.generation == UINT32_MAX ? 1 : state_.generation + 1;
  // Stops both filling and reading of the ring until the client acknowledges the new number.
  state_.acknowledged = false;
  Journal("driver.FormatSwitched", state_.format.Text(), "generation=" + std::to_string(state_.generation));
  // A restart is announced as a format change too: Windows' sessions on the endpoint start again.
  if (auto endpoint = TargetEndpoint()) machine->ChangeDeviceFormatLocked(*endpoint, state_.format, restart);
}

void VirtualDriver::Journal(const std::string& what, const std::string& arguments, const std::string& result) const {
  // The prefix is added here, so "driver.Overrun" is found in the journal as "ks.driver.Overrun".
  // Without a machine the record is dropped.
  if (auto machine = machine_.lock()) machine->GetJournal().Record("ks." + what, "virtual", arguments, result);
}

// --- control of the process's machine

VirtualDriver& Driver() { return *VirtualDriver::Current(); }

void InstallVirtualDriverPackage() {
  auto machine = Machine::Current();
  // Run before the install so that the driver already observes the machine and can attach to an
  // endpoint that is added. It is also called before the lock is taken, because Current takes its
  // own mutex first and then the machine's lock.
  VirtualDriver::Current();
  auto lock = machine->Hold();
  machine->Devices().InstallVirtualDriverPackage();
}

void RemoveVirtualDriverPackage() {
  auto machine = Machine::Current();
  auto lock = machine->Hold();
  machine->Devices().RemoveVirtualDriverPackage();
}

}  // namespace Platform::Sim
