/*
 * Simulates winmm MIDI input for a machine: the inputs it describes can be plugged in, unplugged,
 * held or fed messages through control operations, while the midiIn-style calls open and drive
 * them. A sent message goes through Post into the queue of the port's open handle, and that
 * handle's own thread takes it out in Deliver and calls the client's callback. Ports, handles and
 * queues change under CDispatcher::Mutex, which is released around callbacks so that they can call
 * back in. The winmm calls that take an index or a handle run through Simulate, which checks for a
 * fault first, then runs the body under the lock and records the result. Closing joins the
 * delivery thread before MIM_CLOSE is sent.
 */
#include "platform/midi/midiports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/sim/control.h"
#include "platform/sim/error.h"
#include "platform/sim/machine.h"
#include "platform/win32/clock.h"
#include "platform/win32/faults.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {

// Shared by ports_, which keeps every known input, and present_, which holds those plugged in. An
// unplugged port therefore keeps its description and holder for the next Plug.
struct MidiPorts::Port {
  MidiInputDescription description;
  std::shared_ptr<Input> open;  // the handle open on it, if any
};

// One open handle and its delivery thread. The fields change under the dispatcher's lock.
struct MidiPorts::Input {
  struct Message {
    UINT message;
    DWORD_PTR param1, param2;
    bool raw;  // delivered as given, also while stopped
  };

  HMIDIIN handle = nullptr;
  std::string port;
  std::weak_ptr<Machine> machine;
  MIDIINPROC callback = nullptr;
  DWORD_PTR instance = 0;
  bool started = false;
  bool invalid = false;  // the port was unplugged
  // Set once, by Close or the destructor, and never cleared: it ends the loop in Deliver.
  bool stopping = false;
  LONGLONG startTime = 0;
  std::deque<Message> queue;
  DWORD callbackThread = 0;  // the thread inside a callback of this handle, else 0
  // Null until the delivery thread has started running; it is what the other methods notify to
  // wake that thread.
  CLayerThread* record = nullptr;
  // Owned by this handle: Close waits for it and closes it, or the destructor does for handles
  // still open.
  HANDLE thread = nullptr;

  // Must be called without the dispatcher's lock, since the callback may itself call Stop, Start
  // or others that take it. With CALLBACK_NULL the pointer is null and the message is simply used
  // up.
  void Call(UINT message, DWORD_PTR param1, DWORD_PTR param2) const {
    if (callback) callback(handle, message, instance, param1, param2);
  }
};

namespace {

// Finds the one MidiPorts of each machine. Both sides are weak, so an entry keeps neither alive,
// and Of drops the expired ones.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::weak_ptr<Machine>, std::weak_ptr<MidiPorts>>> entries;
};

Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

// Handle values are unique in the process, so that a handle of a machine that is gone is never taken
// for another's.
HMIDIIN NextHandle() {
  static std::atomic<uintptr_t> next{0x4D490000};
  return reinterpret_cast<HMIDIIN>(next.fetch_add(0x10));
}

std::string ResultText(MMRESULT result) {
  switch (result) {
    case MMSYSERR_NOERROR: return "MMSYSERR_NOERROR";
    case MMSYSERR_BADDEVICEID: return "MMSYSERR_BADDEVICEID";
    case MMSYSERR_ALLOCATED: return "MMSYSERR_ALLOCATED";
    case MMSYSERR_INVALHANDLE: return "MMSYSERR_INVALHANDLE";
    case MMSYSERR_NOMEM: return "MMSYSERR_NOMEM";
    case MMSYSERR_INVALFLAG: return "MMSYSERR_INVALFLAG";
    case MMSYSERR_INVALPARAM: return "MMSYSERR_INVALPARAM";
    case MMSYSERR_HANDLEBUSY: return "MMSYSERR_HANDLEBUSY";
    // Codes without a name here, such as an arbitrary one injected by a fault, are recorded as
    // their number.
    default: return std::to_string(result);
  }
}

std::string HandleText(HMIDIIN handle) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", static_cast<void*>(handle));
  return text;
}

// A fault's code for the call, if one applies; delays and hangs have passed when it returns.
std::optional<MMRESULT> FaultFor(const std::string& call, const std::string& port) {
  const auto fault = Faults::Check("midi." + call, {port});
  // Only a ReturnCode fault replaces the call; after any other kind the call goes on as usual.
  if (fault && fault->kind == FaultEffect::ReturnCode) return static_cast<MMRESULT>(fault->code);
  return std::nullopt;
}

// Waits, under the dispatcher's lock, until no callback of `input` runs.
void WaitForCallback(std::unique_lock<std::mutex>& lock, const MidiPorts::Input& input, const char* what) {
  while (input.callbackThread != 0) CDispatcher::WaitUntil(lock, std::nullopt, what);
}

// MIM_OPEN and MIM_CLOSE come on the thread that opens or closes.
void CallOnThisThread(MidiPorts::Input& input, UINT message) {
  {
    // Marking this thread makes Stop or Close from inside the callback answer MMSYSERR_HANDLEBUSY,
    // and makes the same calls from other threads wait until the mark is cleared.
    std::lock_guard lock(CDispatcher::Mutex());
    input.callbackThread = GetCurrentThreadId();
  }
  input.Call(message, 0, 0);
  std::lock_guard lock(CDispatcher::Mutex());
  input.callbackThread = 0;
  CDispatcher::NotifyAll();
}

// The delivery loop of one handle. It holds the lock except while journalling and calling back,
// and returns once `stopping` is set, without delivering what is still queued.
void Deliver(MidiPorts::Input& input) {
  std::unique_lock lock(CDispatcher::Mutex());
  // A message queued before this point is not missed, because the loop looks at the queue before
  // it first waits.
  input.record = CLayerThread::Current();
  while (!input.stopping) {
    if (input.queue.empty()) {
      CDispatcher::WaitUntil(lock, std::nullopt, "Sim.Midi's next message");
      // Waking proves nothing by itself, so both `stopping` and the queue are tested again.
      continue;
    }
    const auto m = input.queue.front();
    input.queue.pop_front();
    if (input.invalid || (!m.raw && !input.started)) continue;
    // A sent message gets its time here, at delivery and not when it was posted: milliseconds
    // since Start, from a clock in 100 ns units. Started at 5,000,000 and delivered at 5,250,000
    // gives 250,000 / 10000 = 25.
    const DWORD_PTR param2 = m.raw ? m.param2 : static_cast<DWORD_PTR>((CClock::Now() - input.startTime) / 10000);
    // Set before the lock is released, so that Stop and Close can't see 0 while a callback is
    // about to run.
    input.callbackThread = GetCurrentThreadId();
    lock.unlock();
    if (auto machine = input.machine.lock())
      machine->GetJournal().Record("midi.MidiInProc", input.port,
                                   std::to_string(m.message) + ", " + std::to_string(m.param1) + ", " + std::to_string(param2), "");
    try {
      input.Call(m.message, m.param1, param2);
    } catch (const std::exception& e) {
      // A throwing callback costs only its own message: the thread goes on, and callbackThread is
      // still cleared below, without which Stop and Close would wait forever.
      std::fprintf(stderr, "Sim.Midi.%s: the callback failed: %s\n", input.port.c_str(), e.what());
    }
    lock.lock();
    input.callbackThread = 0;
    CDispatcher::NotifyAll();
  }
}

DWORD Run(LPVOID parameter) {
  // Takes over the heap-allocated shared_ptr made in Open. This reference keeps the Input alive
  // until Deliver returns, even after Close has removed it from inputs_.
  const std::unique_ptr<std::shared_ptr<MidiPorts::Input>> input(static_cast<std::shared_ptr<MidiPorts::Input>*>(parameter));
  Deliver(**input);
  return 0;
}

}  // namespace

std::shared_ptr<MidiPorts> MidiPorts::Of(const std::shared_ptr<Machine>& machine) {
  auto& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  // Erasing expired entries first keeps the list from growing with each machine that has gone.
  std::erase_if(registry.entries, [](const auto& e) { return e.first.expired() || e.second.expired(); });
  for (const auto& [m, p] : registry.entries)
    if (!m.owner_before(machine) && !machine.owner_before(m))
      if (auto ports = p.lock()) return ports;
  // Registration is a separate step after construction because it calls shared_from_this, which
  // needs a shared_ptr to own the object already.
  std::shared_ptr<MidiPorts> ports(new MidiPorts(machine));
  // The machine's control holds the ports from now on: they live as long as the machine.
  ports->RegisterOperations(*machine);
  registry.entries.emplace_back(machine, ports);
  return ports;
}

std::shared_ptr<MidiPorts> MidiPorts::Current() { return Of(Machine::Current()); }

MidiPorts::MidiPorts(const std::shared_ptr<Machine>& machine) : machine_(machine) {
  for (const auto& input : machine->Description().midi) {
    auto port = std::make_shared<Port>(Port{input, nullptr});
    ports_.push_back(port);
    if (input.present) present_.push_back(port);
  }
}

// Asks the threads of handles still open to stop, then joins them outside the lock, since each
// needs the lock to leave its loop. Handles already closed are no longer in inputs_, so nothing is
// joined twice.
MidiPorts::~MidiPorts() {
  std::vector<HANDLE> threads;
  {
    std::lock_guard lock(CDispatcher::Mutex());
    for (auto& [handle, input] : inputs_) {
      input->stopping = true;
      CDispatcher::NotifyThread(input->record);
      if (input->thread) threads.push_back(input->thread);
    }
  }
  for (HANDLE thread : threads) {
    // Deliver briefly holds the machine while it journals, so the last reference can be released
    // on a delivery thread and this destructor run there. Waiting for itself would never end.
    if (GetThreadId(thread) != GetCurrentThreadId()) WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

void MidiPorts::RegisterOperations(Machine& machine) {
  using json = nlohmann::json;
  auto self = shared_from_this();
  auto& control = machine.GetControl();
  const auto port = [](const json& r) { return r.at("port").get<std::string>(); };
  // A whole number from 0 to `most`; a float or a number that does not fit is refused, not cut down.
  const auto whole = [](const json& r, const char* field, uint64_t most, std::optional<uint64_t> fallback = {}) {
    // The fallback is returned without a range check. A missing field with no fallback makes at()
    // throw.
    if (fallback && !r.contains(field)) return *fallback;
    const json& v = r.at(field);
    // The sign is tested before the conversion to uint64_t: -1 would become 18446744073709551615,
    // which passes the upper limit where `most` is that same value, as for param1 in a 64-bit
    // build.
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<int64_t>() < 0) || v.get<uint64_t>() > most)
      throw CSimError(std::string("\"") + field + "\" must be a whole number from 0 to " + std::to_string(most));
    return v.get<uint64_t>();
  };
  const auto byte = [whole](const json& r, const char* field) { return static_cast<BYTE>(whole(r, field, 255)); };
  control.Register("addMidiInput", [self](const json& r) {
    json description = r;
    // "op" belongs to the request and not to the input's description, so it is removed before
    // parsing.
    description.erase("op");
    self->AddInput(ParseMidiInput(description, "addMidiInput"));
    return json::object();
  });
  control.Register("plugMidi", [self, port](const json& r) {
    self->Plug(port(r));
    return json::object();
  });
  control.Register("unplugMidi", [self, port](const json& r) {
    self->Unplug(port(r));
    return json::object();
  });
  control.Register("holdMidi", [self, port](const json& r) {
    // Leaving out "process" gives an empty holder, which releases the port, as Open refuses only a
    // holder that is not empty.
    self->Hold(port(r), r.value("process", std::string()));
    return json::object();
  });
  control.Register("sendMidi", [self, port, byte](const json& r) {
    self->Send(port(r), byte(r, "status"), byte(r, "data1"), byte(r, "data2"));
    return json::object();
  });
  control.Register("sendMidiRaw", [self, port, whole](const json& r) {
    constexpr uint64_t kParam = std::numeric_limits<DWORD_PTR>::max();
    self->SendRaw(port(r), static_cast<UINT>(whole(r, "message", std::numeric_limits<UINT>::max())),
                  static_cast<DWORD_PTR>(whole(r, "param1", kParam, 0)), static_cast<DWORD_PTR>(whole(r, "param2", kParam, 0)));
    return json::object();
  });
}

// The caller holds the dispatcher's lock. It searches unplugged ports too and throws for an
// unknown name, so callers can use the result without a null check.
std::shared_ptr<MidiPorts::Port> MidiPorts::FindLocked(const std::string& port) const {
  for (const auto& p : ports_)
    if (p->description.name == port) return p;
  throw CSimError("no MIDI input \"" + port + "\"");
}

// The caller holds the dispatcher's lock. An unknown or closed handle gives null, which the winmm
// calls turn into MMSYSERR_INVALHANDLE.
std::shared_ptr<MidiPorts::Input> MidiPorts::InputLocked(HMIDIIN handle) const {
  auto it = inputs_.find(handle);
  return it == inputs_.end() ? nullptr : it->second;
}

void MidiPorts::Record(const char* call, const std::string& port, std::string arguments, MMRESULT result) const {
  if (auto machine = machine_.lock()) machine->GetJournal().Record(std::string("midi.") + call, port, std::move(arguments), ResultText(result));
}

// --- control

void MidiPorts::AddInput(const MidiInputDescription& input) {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    for (const auto& p : ports_)
      if (p->description.name == input.name) throw CSimError("MIDI input \"" + input.name + "\" exists already");
    auto port = std::make_shared<Port>(Port{input, nullptr});
    ports_.push_back(port);
    if (input.present) present_.push_back(port);
  }
  if (auto machine = machine_.lock()) machine->Note("AddMidiInput", input.name);
}

void MidiPorts::Plug(const std::string& port) {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    auto p = FindLocked(port);
    if (std::find(present_.begin(), present_.end(), p) != present_.end()) throw CSimError("MIDI input \"" + port + "\" is plugged in");
    // The device index is the position in present_, so a port plugged in again comes last. With A,
    // B, C, unplugging A makes B 0 and C 1; plugging A in again makes it 2.
    present_.push_back(p);
  }
  if (auto machine = machine_.lock()) machine->Note("PlugMidi", port);
}

void MidiPorts::Unplug(const std::string& port) {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    auto p = FindLocked(port);
    auto it = std::find(present_.begin(), present_.end(), p);
    if (it == present_.end()) throw CSimError("MIDI input \"" + port + "\" is not plugged in");
    present_.erase(it);
    // The handle stays in inputs_ but is marked invalid: Start, Stop and GetId then refuse it,
    // while Close still accepts it and ends its thread. Resetting `open` lets the port be opened
    // anew once it is plugged in again.
    if (p->open) {
      p->open->invalid = true;
      p->open->queue.clear();
      p->open.reset();
    }
  }
  if (auto machine = machine_.lock()) machine->Note("UnplugMidi", port);
}

void MidiPorts::Hold(const std::string& port, const std::string& process) {
  {
    std::lock_guard lock(CDispatcher::Mutex());
    // Read only when a port is opened, so a handle that is already open goes on working.
    FindLocked(port)->description.holder = process;
  }
  if (auto machine = machine_.lock()) machine->Note("HoldMidi", port, process);
}

void MidiPorts::Send(const std::string& port, BYTE status, BYTE data1, BYTE data2) {
  // Packs the three bytes with the status lowest: 0x90, 0x3C, 0x64 become 0x643C90. The 0 for
  // param2 is replaced by the time in Deliver.
  Post(port, MIM_DATA, static_cast<DWORD_PTR>(status | data1 << 8 | data2 << 16), 0, false);
}

void MidiPorts::SendRaw(const std::string& port, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
  Post(port, message, param1, param2, true);
}

// Queues a message for the port's open handle. If none is open, or it is stopped and the message
// is not raw, the message is dropped and noted as such, without an error; only an unknown port
// throws.
void MidiPorts::Post(const std::string& port, UINT message, DWORD_PTR param1, DWORD_PTR param2, bool raw) {
  bool delivered = false;
  {
    std::lock_guard lock(CDispatcher::Mutex());
    const auto& input = FindLocked(port)->open;
    if (input && !input->invalid && (raw || input->started)) {
      input->queue.push_back({message, param1, param2, raw});
      CDispatcher::NotifyThread(input->record);
      delivered = true;
    }
  }
  if (auto machine = machine_.lock())
    machine->Note(raw ? "SendMidiRaw" : "SendMidi", port,
                  std::to_string(message) + ", " + std::to_string(param1) + (delivered ? "" : ", dropped"));
}

std::vector<std::string> MidiPorts::Present() const {
  std::lock_guard lock(CDispatcher::Mutex());
  std::vector<std::string> names;
  for (const auto& p : present_) names.push_back(p->description.name);
  return names;
}

// --- winmm

UINT MidiPorts::GetNumDevs() const {
  // A fault's code is the count answered.
  UINT count;
  if (auto code = FaultFor("midiInGetNumDevs", {})) {
    count = *code;
  } else {
    std::lock_guard lock(CDispatcher::Mutex());
    count = static_cast<UINT>(present_.size());
  }
  if (auto machine = machine_.lock()) machine->GetJournal().Record("midi.midiInGetNumDevs", "", "", std::to_string(count));
  return count;
}

// The common path of the calls. A fault is answered without running `body`, so it changes no
// state. `body` receives the lock itself because Stop and Close must release it while they wait
// for a callback.
template <class Body>
MMRESULT MidiPorts::Simulate(const char* call, const std::string& port, const std::string& arguments, Body body) {
  if (auto code = FaultFor(call, port)) {
    Record(call, port, arguments + ", fault", *code);
    return *code;
  }
  MMRESULT result;
  {
    std::unique_lock lock(CDispatcher::Mutex());
    result = body(lock);
  }
  Record(call, port, arguments, result);
  return result;
}

// Gives the name used for fault matching and the journal. It takes the lock itself, so it must be
// called before Simulate's body; an index out of range gives an empty name, and the body tests the
// index again.
std::string MidiPorts::PortAt(UINT_PTR index) const {
  std::lock_guard lock(CDispatcher::Mutex());
  return index < present_.size() ? present_[index]->description.name : std::string();
}

std::string MidiPorts::PortOf(HMIDIIN handle) const {
  std::lock_guard lock(CDispatcher::Mutex());
  auto input = InputLocked(handle);
  return input ? input->port : std::string();
}

MMRESULT MidiPorts::GetDevCaps(UINT_PTR index, MIDIINCAPSW* caps, UINT size) {
  return Simulate("midiInGetDevCapsW", PortAt(index), std::to_string(index) + ", " + std::to_string(size), [&](auto&) {
    if (index >= present_.size()) return MMSYSERR_BADDEVICEID;
    if (!caps || size == 0) return MMSYSERR_INVALPARAM;
    const auto& d = present_[index]->description;
    MIDIINCAPSW full{};
    full.wMid = d.manufacturer;
    full.wPid = d.product;
    full.vDriverVersion = d.driverVersion;
    // A name of 40 characters is cut to MAXPNAMELEN - 1 = 31; the zeroed structure supplies the
    // terminator.
    const size_t length = std::min<size_t>(d.productName.size(), MAXPNAMELEN - 1);
    std::copy_n(d.productName.begin(), length, full.szPname);
    full.dwSupport = 0;
    // A smaller `size` receives just the beginning of the structure, and a larger one leaves the
    // bytes beyond it untouched.
    std::memcpy(caps, &full, std::min<size_t>(size, sizeof full));
    return MMSYSERR_NOERROR;
  });
}

// Reserves the port under the lock, then starts the delivery thread, and finally sends MIM_OPEN on
// the calling thread. `*handle` is written only on success.
MMRESULT MidiPorts::Open(LPHMIDIIN handle, UINT index, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  constexpr DWORD kCallbackTypeMask = 0x00070000;
  const std::string port = PortAt(index);
  char arguments[64];
  std::snprintf(arguments, sizeof arguments, "%u, 0x%lx", index, static_cast<unsigned long>(flags));
  std::shared_ptr<Input> input;
  const MMRESULT result = Simulate("midiInOpen", port, arguments, [&](auto&) {
    const DWORD type = flags & kCallbackTypeMask;
    if (!handle || (type == CALLBACK_FUNCTION && !callback)) return MMSYSERR_INVALPARAM;
    if (type != CALLBACK_FUNCTION && type != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
    // The ports may have changed since the fault check: the index is read again.
    if (index >= present_.size()) return MMSYSERR_BADDEVICEID;
    auto& p = present_[index];
    // A port takes one handle at a time, and a holder blocks it just as an open handle does.
    if (!p->description.holder.empty() || p->open) return MMSYSERR_ALLOCATED;
    input = std::make_shared<Input>();
    input->handle = NextHandle();
    input->port = p->description.name;
    input->machine = machine_;
    input->callback = type == CALLBACK_FUNCTION ? reinterpret_cast<MIDIINPROC>(callback) : nullptr;
    input->instance = instance;
    p->open = input;
    inputs_[input->handle] = input;
    return MMSYSERR_NOERROR;
  });
  if (result != MMSYSERR_NOERROR) return result;
  // Created suspended so that its name and input->thread are in place before it runs. The new
  // shared_ptr passes to Run, which deletes it.
  HANDLE thread = CreateThread(nullptr, 0, &Run, new std::shared_ptr<Input>(input), CREATE_SUSPENDED, nullptr);
  SetThreadDescription(thread, (L"Sim.Midi." + Utf8ToWideText(input->port)).c_str());
  {
    std::lock_guard guard(CDispatcher::Mutex());
    input->thread = thread;
  }
  ResumeThread(thread);
  *handle = input->handle;
  // Comes after `*handle` is written, so a callback that reads the caller's variable already finds
  // the handle.
  CallOnThisThread(*input, MIM_OPEN);
  return MMSYSERR_NOERROR;
}

MMRESULT MidiPorts::Start(HMIDIIN handle) {
  return Simulate("midiInStart", PortOf(handle), HandleText(handle), [&](auto&) {
    auto input = InputLocked(handle);
    if (!input || input->invalid) return MMSYSERR_INVALHANDLE;
    // Starting twice keeps the first start time, so message times run on; a start after Stop
    // counts from 0 again.
    if (!input->started) {
      input->started = true;
      input->startTime = CClock::Now();
    }
    return MMSYSERR_NOERROR;
  });
}

MMRESULT MidiPorts::Stop(HMIDIIN handle) {
  return Simulate("midiInStop", PortOf(handle), HandleText(handle), [&](auto& lock) {
    auto input = InputLocked(handle);
    if (!input || input->invalid) return MMSYSERR_INVALHANDLE;
    // Tested before anything changes: a callback that stops its own handle would otherwise wait
    // for itself to end.
    if (input->callbackThread == GetCurrentThreadId()) return MMSYSERR_HANDLEBUSY;
    input->started = false;
    // Raw messages stay queued, since they are delivered to a stopped handle too.
    std::erase_if(input->queue, [](const Input::Message& m) { return !m.raw; });
    WaitForCallback(lock, *input, "midiInStop waits for the MIDI callback");
    return MMSYSERR_NOERROR;
  });
}

MMRESULT MidiPorts::Close(HMIDIIN handle) {
  std::shared_ptr<Input> input;
  const MMRESULT result = Simulate("midiInClose", PortOf(handle), HandleText(handle), [&](auto& lock) {
    input = InputLocked(handle);
    // `invalid` is deliberately not tested, so the handle of an unplugged port can still be
    // closed.
    if (!input) return MMSYSERR_INVALHANDLE;
    if (input->callbackThread == GetCurrentThreadId()) return MMSYSERR_HANDLEBUSY;
    // From here a second Close finds no handle and answers MMSYSERR_INVALHANDLE. The local `input`
    // keeps the object for the join below.
    inputs_.erase(handle);
    for (auto& p : ports_)
      if (p->open == input) p->open.reset();
    input->started = false;
    input->stopping = true;
    input->queue.clear();
    CDispatcher::NotifyThread(input->record);
    WaitForCallback(lock, *input, "midiInClose waits for the MIDI callback");
    return MMSYSERR_NOERROR;
  });
  if (result != MMSYSERR_NOERROR) return result;
  // The thread's handle is set before midiInOpen returns, so before any close.
  WaitForSingleObject(input->thread, INFINITE);
  // The thread has ended by now, so MIM_CLOSE is the last message the callback gets. The join
  // happens outside the lock because Deliver must take it again to leave its loop.
  CloseHandle(input->thread);
  CallOnThisThread(*input, MIM_CLOSE);
  return MMSYSERR_NOERROR;
}

MMRESULT MidiPorts::GetId(HMIDIIN handle, UINT* index) {
  return Simulate("midiInGetID", PortOf(handle), HandleText(handle), [&](auto&) {
    auto input = InputLocked(handle);
    if (!input || input->invalid) return MMSYSERR_INVALHANDLE;
    if (!index) return MMSYSERR_INVALPARAM;
    // The search succeeds for every handle that gets here: Open takes only ports in present_, and
    // Unplug marks the handle invalid. The index may differ from the one given to Open if ports
    // were unplugged since.
    const auto it = std::find_if(present_.begin(), present_.end(), [&](const auto& p) { return p->open == input; });
    *index = static_cast<UINT>(it - present_.begin());
    return MMSYSERR_NOERROR;
  });
}

}  // namespace Platform::Sim
