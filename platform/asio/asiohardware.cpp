/*
 * Simulates ASIO drivers: each AsioHardware plays the part of one driver's device, clock and
 * callback thread, and the functions at the end enter drivers in the registry, the COM class table
 * and a map by key. A run is a chain of scheduled switches: SwitchLocked moves one block of audio,
 * leaves a pending callback, wakes the thread and schedules the next switch. RunThread then calls
 * the host with the mutex released, so the host may call back into the driver. Methods ending in
 * Locked expect mutex_ to be held, and StopAndWait also needs the lock object because it releases
 * it while the thread ends.
 */
#include "platform/asio/asiohardware.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/asio/asioinstance.h"
#include "platform/com/combase.h"
#include "platform/sim/deviceevents.h"
#include "platform/sim/error.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/registry.h"
#include "platform/win32/seh.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {

namespace {

// Bytes kept per output channel, 16 MiB. With 512-frame blocks of 32-bit samples (2048 bytes)
// exactly 8192 blocks fit.
constexpr size_t kPlayedLimit = 16u << 20;

// Guards the map alone; the state of each driver has its own mutex_.
std::mutex g_driversMutex;
std::map<std::string, std::shared_ptr<AsioHardware>> g_drivers;

// One sample of a driver sample type as float and back; the types without a case are neither played into
// a room nor fed from one.
float DecodeSample(long type, const uint8_t* p) {
  switch (type) {
    case ASIOSTInt16LSB: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v / 32768.0);
    }
    case ASIOSTInt24LSB: {
      // The three bytes are moved to the top of the word and shifted back down to extend the sign:
      // FF FF FF becomes 0xFFFFFF00, then -1.
      const int32_t v = static_cast<int32_t>((uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16) << 8) >> 8;
      return static_cast<float>(v / 8388608.0);
    }
    case ASIOSTInt32LSB: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v / 2147483648.0);
    }
    case ASIOSTFloat32LSB: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0.0f;
  }
}

void EncodeSample(long type, float x, uint8_t* p) {
  // The clamp serves the integer cases; the Float32 case stores x itself, so values beyond full
  // scale survive there.
  const double v = std::clamp(static_cast<double>(x), -1.0, 1.0);
  switch (type) {
    case ASIOSTInt16LSB: {
      // Positive full scale does not fit the integer: 1.0 gives 32768 and is limited to 32767,
      // while -1.0 gives -32768 exactly. The other integer widths follow the same pattern.
      const auto s = static_cast<int16_t>(std::clamp(std::lround(v * 32768.0), -32768l, 32767l));
      std::memcpy(p, &s, 2);
      break;
    }
    case ASIOSTInt24LSB: {
      const auto s = static_cast<int32_t>(std::clamp(std::lround(v * 8388608.0), -8388608l, 8388607l));
      p[0] = static_cast<uint8_t>(s);
      p[1] = static_cast<uint8_t>(s >> 8);
      p[2] = static_cast<uint8_t>(s >> 16);
      break;
    }
    case ASIOSTInt32LSB: {
      const auto s = static_cast<int32_t>(std::clamp(std::llround(v * 2147483648.0), -2147483648ll, 2147483647ll));
      std::memcpy(p, &s, 4);
      break;
    }
    case ASIOSTFloat32LSB:
      std::memcpy(p, &x, 4);
      break;
    default:
      break;
  }
}

}  // namespace

// Presence, rate and the two callback options are copied because they change during a simulation,
// while description_ keeps the installed values.
AsioHardware::AsioHardware(AsioDriverDescription description, std::weak_ptr<Machine> machine)
    : description_(std::move(description)),
      machine_(std::move(machine)),
      present_(description_.present),
      rate_(description_.rate),
      useTimeInfo_(description_.timeInfo),
      directProcess_(description_.directProcess) {}

// A running thread holds its own shared_ptr to this object, so destruction cannot begin while that
// reference exists. Dropping the outside references therefore does not end a run; Shutdown has to
// be called, as UninstallAsioDrivers does.
AsioHardware::~AsioHardware() {
  Shutdown();
  if (wake_) CloseHandle(wake_);
}

void AsioHardware::Shutdown() {
  std::unique_lock lock(mutex_);
  StopAndWait(lock);
}

// Called both with and without mutex_ held, so it must not lock it. Once the machine is gone,
// nothing is recorded.
void AsioHardware::Journal(const std::string& method, const std::string& arguments, const std::string& result) const {
  if (auto machine = machine_.lock()) machine->GetJournal().Record("asio." + method, description_.key, arguments, result);
}

// The name built here must match those used by the fault setters below: Check("start") looks up
// "asio.IASIO.start", which HangStart arms.
std::optional<FaultEffect> AsioHardware::Check(const std::string& method) const {
  return Faults::Check("asio.IASIO." + method, {description_.key});
}

size_t AsioHardware::SampleBytes(long type) const {
  switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
      return 2;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
      return 3;
    case ASIOSTFloat64MSB:
    case ASIOSTFloat64LSB:
      return 8;
    default:
      return 4;
  }
}

// at() throws std::out_of_range for a bad channel; a negative number turns into a huge index and
// is caught the same way.
long AsioHardware::ChannelType(bool input, long channel) const {
  const auto& channels = input ? description_.inputs : description_.outputs;
  return channels.at(static_cast<size_t>(channel)).type;
}

void AsioHardware::UseTimeInfo(bool use) {
  std::lock_guard lock(mutex_);
  useTimeInfo_ = use;
}

void AsioHardware::DirectProcess(bool direct) {
  std::lock_guard lock(mutex_);
  directProcess_ = direct;
}

// The host is not told the new rate directly: a running host gets a reset request.
// SampleRateDidChange instead reports the rate through the host's own callback.
void AsioHardware::SetHardwareRate(double rate) {
  std::lock_guard lock(mutex_);
  rate_ = rate;
  Journal("SetHardwareRate", std::to_string(rate), "");
  if (running_) PostLocked([](const ASIOCallbacks& c) { c.asioMessage(kAsioResetRequest, 0, nullptr, nullptr); });
}

void AsioHardware::SampleRateDidChange(double rate) {
  std::lock_guard lock(mutex_);
  rate_ = rate;
  PostLocked([rate](const ASIOCallbacks& c) {
    if (c.sampleRateDidChange) c.sampleRateDidChange(rate);
  });
}

void AsioHardware::Message(long selector, long value) {
  std::lock_guard lock(mutex_);
  PostLocked([selector, value](const ASIOCallbacks& c) { c.asioMessage(selector, value, nullptr, nullptr); });
}

// The broadcast comes after the lock is released, since a listener may ask this object for its
// state and mutex_ is not recursive.
void AsioHardware::PlugInterface() {
  {
    std::lock_guard lock(mutex_);
    present_ = true;
    Journal("PlugInterface", "", "");
  }
  BroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE, InterfaceName());
}

void AsioHardware::UnplugInterface() {
  {
    std::unique_lock lock(mutex_);
    present_ = false;
    Journal("UnplugInterface", "", "");
    if (running_) {
      // Must be queued before StopAndWait, which clears thread_; after that PostLocked would drop
      // it. The thread empties its message queue before it obeys the stop.
      PostLocked([](const ASIOCallbacks& c) { c.asioMessage(kAsioResetRequest, 0, nullptr, nullptr); });
      StopAndWait(lock);
    }
  }
  BroadcastDeviceInterfaceChange(DBT_DEVICEREMOVECOMPLETE, GUID_DEVINTERFACE_USB_DEVICE, InterfaceName());
}

std::wstring AsioHardware::InterfaceName() const {
  return L"\\\\?\\USB#SIM_" + Utf8ToWideText(description_.key);
}

// The renderer is built from the room in StartLocked, so a room given during a run takes effect at
// the next start.
void AsioHardware::Loopback(Room room) {
  std::lock_guard lock(mutex_);
  room_ = std::move(room);
  Journal("Loopback", std::to_string(room_->taps.size()) + " taps", "");
}

// Switch k reports the same buffer index as the switch before it; SwitchLocked looks k up.
void AsioHardware::RepeatIndex(int64_t k) {
  std::lock_guard lock(mutex_);
  repeats_.push_back(k);
}

// From switch k on, the reported position is off by d samples. Jumps add up: with (10, 64) and
// (20, -16), switch 25 is shifted by 48.
void AsioHardware::JumpPosition(int64_t k, int64_t d) {
  std::lock_guard lock(mutex_);
  jumps_.emplace_back(k, d);
}

// The next n calls of getSamplePosition answer ASE_SPNotAdvancing.
FaultId AsioHardware::FailSamplePosition(uint64_t n) {
  return Faults::Fail({"asio.IASIO.getSamplePosition", description_.key, FaultWhen::NextCalls(n),
                       FaultEffect::Return(ASE_SPNotAdvancing)});
}

FaultId AsioHardware::Throw(const std::string& method, uint32_t code) {
  return Faults::Fail({"asio.IASIO." + method, description_.key, FaultWhen::EveryCall(), FaultEffect::ThrowException(code)});
}

FaultId AsioHardware::HangCreate(LONGLONG duration) {
  return Faults::Fail({"asio.CoCreateInstance", description_.key, FaultWhen::EveryCall(),
                       FaultEffect::HangUntilReleased(duration)});
}

FaultId AsioHardware::HangInit(LONGLONG duration) {
  return Faults::Fail({"asio.IASIO.init", description_.key, FaultWhen::EveryCall(), FaultEffect::HangUntilReleased(duration)});
}

FaultId AsioHardware::HangStart(LONGLONG duration) {
  return Faults::Fail({"asio.IASIO.start", description_.key, FaultWhen::EveryCall(), FaultEffect::HangUntilReleased(duration)});
}

bool AsioHardware::Present() const {
  std::lock_guard lock(mutex_);
  return present_;
}

bool AsioHardware::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

double AsioHardware::Rate() const {
  std::lock_guard lock(mutex_);
  return rate_;
}

uint64_t AsioHardware::Switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

uint64_t AsioHardware::Callbacks() const {
  std::lock_guard lock(mutex_);
  return hostCalls_;
}

uint64_t AsioHardware::Overloads() const {
  std::lock_guard lock(mutex_);
  return overloads_;
}

bool AsioHardware::ThreadEnded() const {
  std::lock_guard lock(mutex_);
  return threadEnded_;
}

std::vector<uint8_t> AsioHardware::Played(long channel) const {
  std::lock_guard lock(mutex_);
  if (channel < 0 || static_cast<size_t>(channel) >= played_.size()) return {};
  return played_[static_cast<size_t>(channel)];
}

// Drops the call when no thread can deliver it. The asioMessage test here lets the queued calls
// use that callback without a test of their own; other callbacks must be checked by the call
// itself.
void AsioHardware::PostLocked(std::function<void(const ASIOCallbacks&)> call) {
  if (!thread_ || threadEnded_ || !callbacks_.asioMessage) return;
  messages_.push_back(std::move(call));
  SetEvent(wake_);
}

void AsioHardware::StartLocked() {
  running_ = true;
  start_ = CClock::Now();
  next_ = 0;
  switches_ = hostCalls_ = overloads_ = 0;
  pending_.reset();
  // Until the first callback, the last known block is position 0 at the start time.
  last_ = {0, 0, 0, start_};
  acoustic_.Reset();
  renderer_ = room_ ? std::make_unique<RoomRenderer>(*room_) : nullptr;
  // An auto-reset event: a signal set before the thread begins to wait is kept, so no wake-up is
  // lost between its unlock and its wait.
  if (!wake_) wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!thread_) {
    stopThread_ = false;
    threadEnded_ = false;
    // The new thread owns the heap-allocated shared_ptr and frees it in ThreadProcedure. It starts
    // suspended so that it has its name before it runs, and then blocks on mutex_ until the caller
    // of StartLocked lets go.
    thread_ = CreateThread(nullptr, 0, &AsioHardware::ThreadProcedure, new std::shared_ptr<AsioHardware>(shared_from_this()),
                           CREATE_SUSPENDED, &threadId_);
    SetThreadDescription(thread_, Utf8ToWideText("Sim.Asio." + description_.key).c_str());
    ResumeThread(thread_);
  }
  ScheduleSwitchLocked();
}

void AsioHardware::ScheduleSwitchLocked() {
  auto machine = machine_.lock();
  if (!machine || !running_) return;
  const int64_t k = next_;
  // Time is in 100 ns units and computed from the start, not from the previous switch, so rounding
  // does not add up. At 48000 Hz with 512 frames, switch 1 comes after 106667 units and switch 3
  // after exactly 320000.
  const LONGLONG time = start_ + std::llround(static_cast<double>(k) * bufferSize_ * 1e7 / rate_);
  // The scheduled event holds a weak reference, so a queued switch does not keep the driver alive.
  std::weak_ptr<AsioHardware> self = weak_from_this();
  scheduled_ = machine->GetHardware().Schedule(time, Order::Device, [self, k] {
    if (auto hardware = self.lock()) {
      std::lock_guard lock(hardware->mutex_);
      hardware->SwitchLocked(k);
    }
  });
}

void AsioHardware::SwitchLocked(int64_t k) {
  scheduled_.reset();
  // An event that fires after a stop, or whose number is not the one expected next, does nothing.
  if (!running_ || k != next_) return;
  ++switches_;
  const size_t bytes = static_cast<size_t>(bufferSize_);
  // The "DAC" takes the half the host filled at the previous switch (the zeroed second half first).
  const long played = static_cast<long>((k + 1) % 2);
  for (const ASIOBufferInfo& info : infos_) {
    if (info.isInput) continue;
    const size_t size = bytes * SampleBytes(ChannelType(false, info.channelNum));
    auto& tap = played_.at(static_cast<size_t>(info.channelNum));
    // A block that would pass the limit is left out whole, so the recording ends on a block
    // boundary.
    if (tap.size() + size > kPlayedLimit) continue;
    const auto* half = static_cast<const uint8_t*>(info.buffers[played]);
    tap.insert(tap.end(), half, half + size);
  }
  // The "ADC": silence, or what the room carries from the outputs.
  for (const ASIOBufferInfo& info : infos_)
    if (info.isInput)
      std::memset(info.buffers[k % 2], 0, bytes * SampleBytes(ChannelType(true, info.channelNum)));
  // Follows the clearing of the inputs, so input types EncodeSample does not handle stay silent.
  if (renderer_) LoopbackLocked(k, played);
  const bool repeated = std::find(repeats_.begin(), repeats_.end(), k) != repeats_.end();
  int64_t shift = 0;
  for (const auto& [from, d] : jumps_)
    if (k >= from) shift += d;
  // The index normally alternates 0, 1, 0, 1. If switch 4 is marked as repeated it gives (4 + 1) %
  // 2 = 1, the index switch 3 gave. Audio still moves through half k % 2; only what the host is
  // told changes.
  const Pending p{k, static_cast<long>((repeated ? k + 1 : k) % 2),
                  static_cast<uint64_t>(k * bufferSize_ + shift), CClock::Now()};
  if (threadEnded_) {
    Journal("bufferSwitch", "k=" + std::to_string(k), "no host (the thread has ended)");
  } else if (inFlight_ || pending_) {
    // The host has not finished the earlier callback or message, or a block still waits behind a
    // message. The device does not wait: this block's callback is lost, but its audio was moved
    // and the count goes on.
    ++overloads_;
    Journal("overload", "k=" + std::to_string(k), "callback skipped");
  } else {
    pending_ = p;
    inFlight_ = true;
    SetEvent(wake_);
  }
  next_ = k + 1;
  ScheduleSwitchLocked();
}

void AsioHardware::LoopbackLocked(int64_t k, long playedHalf) {
  const auto n = static_cast<uint32_t>(bufferSize_);
  const int64_t position = k * bufferSize_;
  const auto& d = description_;
  // What the outputs play now is heard from P_k + dac on.
  const auto outputs = static_cast<uint16_t>(d.outputs.size());
  // Interleaved, one slot for every described output; channels the host did not create buffers for
  // stay zero.
  block_.assign(static_cast<size_t>(n) * outputs, 0.0f);
  for (const ASIOBufferInfo& info : infos_) {
    if (info.isInput) continue;
    const long type = ChannelType(false, info.channelNum);
    const size_t size = SampleBytes(type);
    const auto* half = static_cast<const uint8_t*>(info.buffers[playedHalf]);
    for (uint32_t i = 0; i < n; ++i) block_[static_cast<size_t>(i) * outputs + static_cast<size_t>(info.channelNum)] = DecodeSample(type, half + i * size);
  }
  // The outputs are written before the inputs are rendered. With 512 frames, k = 2 and dac = 100,
  // the block lands at frame 1124.
  acoustic_.Write(static_cast<uint64_t>(position + d.dac), outputs, block_.data(), n);
  // The inputs take the acoustic signal of [P_k − N − adc, P_k − adc).
  const auto inputs = static_cast<uint16_t>(d.inputs.size());
  block_.assign(static_cast<size_t>(n) * inputs, 0.0f);
  const double rate = rate_;
  // Turns a frame and a delay into a fractional source frame: frame 1000 with 0.01 s at 48000 Hz
  // reads from frame 520.
  const RoomRenderer::Ends ends{acoustic_, outputs, inputs, 1.0, [rate](int64_t frame, double delaySeconds) {
                                  return static_cast<double>(frame) - delaySeconds * rate;
                                }};
  renderer_->Render(ends, position - bufferSize_ - d.adc, n, block_.data());
  for (const ASIOBufferInfo& info : infos_) {
    if (!info.isInput) continue;
    const long type = ChannelType(true, info.channelNum);
    const size_t size = SampleBytes(type);
    auto* half = static_cast<uint8_t*>(info.buffers[k % 2]);
    for (uint32_t i = 0; i < n; ++i) EncodeSample(type, block_[static_cast<size_t>(i) * inputs + static_cast<size_t>(info.channelNum)], half + i * size);
  }
}

// Expects lock to be held and returns with it held, but releases it while waiting, so state read
// before the call may be out of date afterwards.
void AsioHardware::StopAndWait(std::unique_lock<std::mutex>& lock) {
  running_ = false;
  pending_.reset();
  if (scheduled_) {
    if (auto machine = machine_.lock()) machine->GetHardware().Cancel(*scheduled_);
    scheduled_.reset();
  }
  if (!thread_) return;
  // Taking the handle out first makes a second stop, arriving during the wait, return early
  // instead of closing the handle twice.
  HANDLE thread = std::exchange(thread_, nullptr);
  stopThread_ = true;
  SetEvent(wake_);
  // Waiting here for the thread itself would never end. RunThread clears inFlight_ when the
  // callback returns.
  if (GetCurrentThreadId() == threadId_) {
    CloseHandle(thread);  // the host stops the driver from its own callback: the thread ends when it returns
    return;
  }
  // The thread needs mutex_ to see stopThread_ and to finish a callback, so waiting with the lock
  // held would deadlock.
  lock.unlock();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  lock.lock();
  // SwitchLocked sets the flag when it queues a block. If that block was dropped above, the thread
  // never cleared it, and the next run would count its switches as overloads.
  inFlight_ = false;
}

DWORD AsioHardware::ThreadProcedure(LPVOID parameter) {
  // Frees the reference made in StartLocked on return, keeping the object alive for as long as
  // RunThread uses it.
  const std::unique_ptr<std::shared_ptr<AsioHardware>> self(static_cast<std::shared_ptr<AsioHardware>*>(parameter));
  (*self)->RunThread();
  return 0;
}

void AsioHardware::RunThread() {
  std::unique_lock lock(mutex_);
  HANDLE wake = wake_;
  for (;;) {
    // Queued messages first, so that a reset request sent just before a stop still reaches the host.
    while (!messages_.empty() || (pending_ && !stopThread_)) {
      // Copied under the lock, because the call runs without it and callbacks_ may change
      // meanwhile.
      const ASIOCallbacks callbacks = callbacks_;
      std::function<void()> call;
      if (!messages_.empty()) {
        auto message = std::move(messages_.front());
        messages_.pop_front();
        call = [message, callbacks] { message(callbacks); };
      } else {
        const Pending p = *pending_;
        pending_.reset();
        last_ = p;
        ++hostCalls_;
        // Time info is used when both host and driver have it enabled; without a
        // bufferSwitchTimeInfo callback the plain bufferSwitch is called.
        const bool timeInfo = hostTimeInfo_ && useTimeInfo_;
        const ASIOBool direct = directProcess_ ? ASIOTrue : ASIOFalse;
        const double rate = rate_;
        call = [p, callbacks, timeInfo, direct, rate] {
          if (timeInfo && callbacks.bufferSwitchTimeInfo) {
            ASIOTime time{};
            time.timeInfo.speed = 1.0;
            time.timeInfo.sampleRate = rate;
            time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
            // 100 ns units to nanoseconds: 106667 becomes 10666700.
            time.timeInfo.systemTime = AsioSplit<ASIOTimeStamp>(static_cast<unsigned long long>(p.time) * 100);
            time.timeInfo.samplePosition = AsioSplit<ASIOSamples>(p.position);
            callbacks.bufferSwitchTimeInfo(&time, p.index, direct);
          } else if (callbacks.bufferSwitch) {
            callbacks.bufferSwitch(p.index, direct);
          }
        };
      }
      inFlight_ = true;
      lock.unlock();
      std::string escaped;
      try {
        call();
      } catch (const StructuredException& e) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%x", e.code);
        escaped = std::string("structured exception ") + code;
      } catch (const std::exception& e) {
        escaped = std::string("exception: ") + e.what();
      }
      lock.lock();
      inFlight_ = false;
      idle_.notify_all();
      if (!escaped.empty()) {
        // As a fault escaping a driver's thread: the thread ends and no more callbacks come.
        threadEnded_ = true;
        // The thread handle stays in thread_ until StopAndWait closes it, so starting again
        // without a stop makes no new thread. Until then switches go on and are journaled as
        // having no host.
        messages_.clear();
        pending_.reset();
        Journal("thread", "", "terminated by " + escaped);
        return;
      }
    }
    if (stopThread_) return;
    lock.unlock();
    const DWORD woken = WaitForSingleObject(wake, INFINITE);
    lock.lock();
    if (woken != WAIT_OBJECT_0) return;
  }
}

// --- installation

std::shared_ptr<AsioHardware> InstallAsioDriver(const AsioDriverDescription& description) {
  // Writes the registry key first and throws if that fails, before any class or map entry exists.
  // A driver without a class identifier gets a key but no COM class. Installing a key again
  // replaces the map entry.
  auto hardware = std::make_shared<AsioHardware>(description, Machine::Current());
  const std::wstring path = L"SOFTWARE\\ASIO\\" + Utf8ToWideText(description.key);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw CSimError("cannot write the registry key of ASIO driver " + description.key);
  const auto setString = [key](const wchar_t* name, const std::wstring& text) {
    // The size counts the terminating NUL, as REG_SZ data requires.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  };
  if (description.clsid) {
    wchar_t text[40];
    StringFromGUID2(*description.clsid, text, 40);
    setString(L"CLSID", text);
  }
  if (description.description) setString(L"Description", Utf8ToWideText(*description.description));
  RegCloseKey(key);
  if (description.clsid) {
    const GUID clsid = *description.clsid;
    // The class factory must not keep the driver alive; once the driver is gone, creation answers
    // REGDB_E_CLASSNOTREG.
    std::weak_ptr<AsioHardware> weak = hardware;
    RegisterComClass(clsid, [weak, clsid](REFIID iid, void** object) -> HRESULT {
      auto driver = weak.lock();
      if (!driver) return REGDB_E_CLASSNOTREG;
      if (auto fault = Faults::Check("asio.CoCreateInstance", {driver->Key()}); fault && fault->kind == FaultEffect::ReturnCode)
        return static_cast<HRESULT>(fault->code);
      auto* instance = new AsioInstance(driver, clsid);
      const HRESULT hr = instance->QueryInterface(iid, object);
      // Drops the reference from creation. On success the caller's reference from QueryInterface
      // remains; on failure the instance goes away here.
      instance->Release();
      driver->Journal("CoCreateInstance", "", hr == S_OK ? "S_OK" : "E_NOINTERFACE");
      return hr;
    });
  }
  std::lock_guard lock(g_driversMutex);
  g_drivers[description.key] = hardware;
  return hardware;
}

void InstallAsioDrivers() {
  for (const auto& driver : Machine::Current()->Description().asio) InstallAsioDriver(driver);
}

// The reference does not keep the driver alive: it is good while the driver stays installed or
// another shared_ptr holds it.
AsioHardware& Asio(const std::string& key) {
  std::lock_guard lock(g_driversMutex);
  auto it = g_drivers.find(key);
  if (it == g_drivers.end()) throw CSimError("no ASIO driver " + key);
  return *it->second;
}

void RemoveAsioKey() {
  HKEY asio = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_ALL_ACCESS, &asio) != ERROR_SUCCESS) return;
  for (;;) {
    wchar_t name[256];
    DWORD length = 256;
    // Index 0 each time, because deleting a key moves the others down. A key that cannot be
    // deleted ends the loop, which would otherwise meet it again forever.
    if (RegEnumKeyExW(asio, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (RegDeleteKeyW(asio, name) != ERROR_SUCCESS) break;
  }
  RegCloseKey(asio);
  // RegDeleteKeyW refuses a key that still has subkeys, hence the loop before it.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO");
}

void UninstallAsioDrivers() {
  std::map<std::string, std::shared_ptr<AsioHardware>> drivers;
  {
    std::lock_guard lock(g_driversMutex);
    // The map is emptied under the lock but the drivers are stopped outside it: Shutdown waits for
    // host callbacks, and one that calls Asio would block on g_driversMutex.
    drivers.swap(g_drivers);
  }
  for (auto& [key, hardware] : drivers) {
    // The class factory is withdrawn before the stop, so that no new instance is created from a
    // driver being shut down.
    if (hardware->Description().clsid) RegisterComClass(*hardware->Description().clsid, nullptr);
    hardware->Shutdown();
  }
}

}  // namespace Platform::Sim
