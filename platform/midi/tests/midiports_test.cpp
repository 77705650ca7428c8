/*
 * Drives the simulated MIDI inputs from both sides: the tests call the winmm functions as a
 * program would, and plug, hold and send through the ports object or the machine's control
 * operations. Callbacks land in a recorder, whose address travels as the instance value. Messages
 * are delivered on another thread, so a test settles the machine before it reads what arrived or
 * claims that nothing did. Time is the machine's own and moves when a test advances it, which
 * makes the expected time stamps exact.
 */
#include "platform/midi/midiports.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/control.h"
#include "platform/sim/error.h"
#include "platform/midi/tests/midiinput.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/event.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {
namespace {

using Testing::MidiInput;

// What a callback was called with, and where.
struct Call {
  HMIDIIN handle;
  UINT message;
  DWORD_PTR instance, param1, param2;
  std::string thread;
};

// The callbacks' record; `instance` is the recorder. A test may hook in to act from inside the callback.
struct Recorder {
  // Guards the calls, which delivery threads append to while the test thread reads them.
  std::mutex mutex;
  std::vector<Call> calls;
  // Not covered by the mutex, so it is set before the handle is opened and cleared after the
  // machine has settled, when no callback is running.
  std::function<void(const Call&)> hook;

  static void Proc(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2) {
    auto* self = reinterpret_cast<Recorder*>(instance);
    Call call{handle, message, instance, param1, param2, WideToUtf8Text(CQuiescence::CurrentThreadName())};
    {
      // The lock ends before the hook runs. A hook may block until the test releases it, and the
      // test must still be able to read the calls meanwhile, including the one whose hook is
      // waiting.
      std::lock_guard lock(self->mutex);
      self->calls.push_back(call);
    }
    if (self->hook) self->hook(call);
  }
  // Returns a copy in order of arrival, so the caller can inspect it without the lock while more
  // calls come in.
  std::vector<Call> Calls(UINT message) {
    std::lock_guard lock(mutex);
    std::vector<Call> matching;
    for (const auto& c : calls)
      if (c.message == message) matching.push_back(c);
    return matching;
  }
  // The recorder's address becomes the instance value, so the recorder must outlive the handle
  // opened here.
  MMRESULT Open(UINT index, HMIDIIN* handle) {
    return midiInOpen(handle, index, reinterpret_cast<DWORD_PTR>(&Proc), reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  }
};

// Replaces the default machine's inputs, so the indexes are 0 for "a", 1 for "b" and 2 for "c".
// "a" and "c" share a product name: it does not identify a port, the port name does.
MachineDescription ThreeInputs() {
  auto d = MachineDescription::Default();
  d.midi = {MidiInput("a", L"Pads A"), MidiInput("b", L"Keys B", 0x0203), MidiInput("c", L"Pads A")};
  return d;
}

// A failed query is reported as a test failure and yields an empty name, since the record starts
// zeroed.
std::wstring Name(UINT index) {
  MIDIINCAPSW caps{};
  EXPECT_EQ(midiInGetDevCapsW(index, &caps, sizeof caps), MMSYSERR_NOERROR);
  return caps.szPname;
}

// The member order matters: the ports are those of the process's machine, so the machine has to be
// built before they are fetched.
class MidiPortsTest : public ::testing::Test {
 protected:
  CScopedMachine machine{ThreeInputs()};
  std::shared_ptr<MidiPorts> ports = MidiPorts::Current();
  Recorder recorder;
};

TEST_F(MidiPortsTest, PortsKeepPlugOrderAndUnplugShiftsLaterIndexes) {
  ASSERT_EQ(midiInGetNumDevs(), 3u);
  MIDIINCAPSW caps{};
  ASSERT_EQ(midiInGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(caps.wMid, 1);
  EXPECT_EQ(caps.wPid, 1);
  EXPECT_EQ(caps.vDriverVersion, 0x0203u);
  EXPECT_EQ(std::wstring(caps.szPname), L"Keys B");
  EXPECT_EQ(caps.dwSupport, 0u);

  // "b" and "c" move down to 0 and 1, which leaves index 2 past the end.
  ports->Unplug("a");
  EXPECT_EQ(midiInGetNumDevs(), 2u);
  EXPECT_EQ(Name(0), L"Keys B");
  EXPECT_EQ(midiInGetDevCapsW(2, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  // The port does not get its old index 0 back but joins at the end, as index 2.
  ports->Plug("a");
  EXPECT_EQ(ports->Present(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(Name(2), L"Pads A");
  EXPECT_THROW(ports->Plug("a"), CSimError);
  EXPECT_THROW(ports->Unplug("nothing"), CSimError);
}

TEST_F(MidiPortsTest, CapsQueriesCheckTheirArguments) {
  MIDIINCAPSW caps{};
  caps.szPname[0] = L'x';
  // A short record gets what fits of the caps.
  EXPECT_EQ(midiInGetDevCapsW(0, &caps, 8), MMSYSERR_NOERROR);
  // The 8 bytes cover the two 16-bit ids and the 32-bit version, so the copy stops right before
  // the name and the 'x' survives.
  EXPECT_EQ(caps.vDriverVersion, 0x0100u);
  EXPECT_EQ(caps.szPname[0], L'x');
  EXPECT_EQ(midiInGetDevCapsW(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiInGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  // A name longer than the record holds is cut at 31 characters, terminated.
  ports->AddInput(MidiInput("long", std::wstring(40, L'n')));
  // The added port is present, so it takes index 3, which was refused just above.
  ASSERT_EQ(midiInGetDevCapsW(3, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(std::wstring(caps.szPname), std::wstring(31, L'n'));
}

TEST_F(MidiPortsTest, OpenCallsBackBeforeItReturnsAndRefusesWhatItCannotOpen) {
  HMIDIIN handle = nullptr;
  ASSERT_EQ(recorder.Open(0, &handle), MMSYSERR_NOERROR);
  ASSERT_NE(handle, nullptr);
  // No settling is needed here, because the open callback has run by the time the open call
  // returns.
  auto opens = recorder.Calls(MIM_OPEN);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].handle, handle);
  EXPECT_EQ(opens[0].instance, reinterpret_cast<DWORD_PTR>(&recorder));

  HMIDIIN other = nullptr;
  EXPECT_EQ(recorder.Open(0, &other), MMSYSERR_ALLOCATED);  // open already
  ports->Hold("b", "OtherApp");
  EXPECT_EQ(recorder.Open(1, &other), MMSYSERR_ALLOCATED);
  // An empty process lets go of the port again.
  ports->Hold("b", "");
  EXPECT_EQ(recorder.Open(7, &other), MMSYSERR_BADDEVICEID);
  // Index 2 is present, free and not held, so this refusal and the next two come from the
  // arguments and not from the port's state.
  EXPECT_EQ(midiInOpen(nullptr, 2, reinterpret_cast<DWORD_PTR>(&Recorder::Proc), 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiInOpen(&other, 2, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
  // The callback is null here as well, yet the answer names the flag: an unsupported flag takes
  // precedence over a missing callback.
  EXPECT_EQ(midiInOpen(&other, 2, 0, 0, 0x00010000 /* window */), MMSYSERR_INVALFLAG);

  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(recorder.Calls(MIM_CLOSE).size(), 1u);
  // A closed handle is forgotten, so a second close is refused and makes no second callback.
  EXPECT_EQ(midiInClose(handle), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(recorder.Open(0, &handle), MMSYSERR_NOERROR);  // free again
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(MidiPortsTest, DataArrivesInOrderOnThePortsThreadOnlyWhileStarted) {
  HMIDIIN handle = nullptr;
  ASSERT_EQ(recorder.Open(1, &handle), MMSYSERR_NOERROR);
  ports->Send("b", 0x90, 60, 100);  // before start: dropped
  // Without settling, the empty record could merely mean that the message had not been delivered
  // yet.
  machine->Settle();
  EXPECT_TRUE(recorder.Calls(MIM_DATA).empty());

  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  machine->AdvanceMilliseconds(250);
  ports->Send("b", 0x90, 60, 100);
  ports->Send("b", 0x80, 60, 0);
  machine->AdvanceMilliseconds(10);
  ports->Send("b", 0xB0, 7, 127);
  machine->Settle();
  auto data = recorder.Calls(MIM_DATA);
  ASSERT_EQ(data.size(), 3u);
  // 0x90 is the low byte, 60 (0x3C) is shifted by 8 and 100 (0x64) by 16, which gives 0x643C90.
  EXPECT_EQ(data[0].param1, 0x00643C90u);
  EXPECT_EQ(data[0].param2, 250u);
  EXPECT_EQ(data[1].param1, 0x00003C80u);
  EXPECT_EQ(data[2].param1, 0x007F07B0u);
  // 250 ms before the first message plus the 10 ms advanced since, counted from the start call and
  // not from the open call.
  EXPECT_EQ(data[2].param2, 260u);
  for (const auto& c : data) {
    EXPECT_EQ(c.thread, "Sim.Midi.b");
    EXPECT_EQ(c.handle, handle);
  }

  ASSERT_EQ(midiInStop(handle), MMSYSERR_NOERROR);
  ports->Send("b", 0x90, 61, 100);
  machine->Settle();
  // Still three: a message sent while stopped is dropped, not kept for the next start.
  EXPECT_EQ(recorder.Calls(MIM_DATA).size(), 3u);
  // A restart begins a new time base.
  machine->AdvanceMilliseconds(1000);
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  machine->AdvanceMilliseconds(5);
  ports->Send("b", 0x90, 62, 1);
  machine->Settle();
  data = recorder.Calls(MIM_DATA);
  ASSERT_EQ(data.size(), 4u);
  // Counted from the first start this would be 1265 (250 + 10 + 1000 + 5); the second start resets
  // the base, so it is 5.
  EXPECT_EQ(data[3].param2, 5u);
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(MidiPortsTest, RawMessagesArriveAsGivenWhileOpen) {
  HMIDIIN handle = nullptr;
  ASSERT_EQ(recorder.Open(0, &handle), MMSYSERR_NOERROR);
  // The handle is open but was never started, which is enough for a raw message, unlike one sent
  // with Send.
  ports->SendRaw("a", MIM_LONGDATA, 0x1234, 77);
  machine->Settle();
  auto longData = recorder.Calls(MIM_LONGDATA);
  ASSERT_EQ(longData.size(), 1u);
  EXPECT_EQ(longData[0].param1, 0x1234u);
  EXPECT_EQ(longData[0].param2, 77u);
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
  // Sending to a port that exists but is not open does not throw; the message is dropped.
  ports->SendRaw("a", MIM_ERROR, 1, 2);
  machine->Settle();
  EXPECT_TRUE(recorder.Calls(MIM_ERROR).empty());
}

TEST_F(MidiPortsTest, StopAndCloseFromInsideTheCallbackAnswerHandleBusy) {
  HMIDIIN handle = nullptr;
  std::vector<MMRESULT> inside;
  // Acts on both kinds of callback, the one made during the open call and the one made for
  // delivered data, since stop and close must refuse in either.
  recorder.hook = [&](const Call& call) {
    if (call.message != MIM_DATA && call.message != MIM_OPEN) return;
    inside.push_back(midiInStop(call.handle));
    inside.push_back(midiInClose(call.handle));
  };
  ASSERT_EQ(recorder.Open(0, &handle), MMSYSERR_NOERROR);
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  ports->Send("a", 0x90, 1, 2);
  machine->Settle();
  // Two callbacks with two refused calls each. The refusals leave the handle intact: the start
  // above succeeded after the first pair, and the close below succeeds after the second.
  EXPECT_EQ(inside, (std::vector<MMRESULT>{MMSYSERR_HANDLEBUSY, MMSYSERR_HANDLEBUSY, MMSYSERR_HANDLEBUSY, MMSYSERR_HANDLEBUSY}));
  recorder.hook = nullptr;
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(MidiPortsTest, CloseWaitsForARunningCallback) {
  HMIDIIN handle = nullptr;
  // A manual-reset event stays signaled once set, so no later callback could get stuck on it.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  recorder.hook = [&](const Call& call) {
    if (call.message == MIM_DATA) WaitForSingleObject(release, INFINITE);
  };
  ASSERT_EQ(recorder.Open(0, &handle), MMSYSERR_NOERROR);
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  ports->Send("a", 0x90, 1, 2);
  machine->Settle();  // the callback waits for the event
  // Closes from a second thread, because a close on the test thread would block before it could
  // release the callback. The object lives on the test's stack, so the thread must have ended
  // before the test leaves.
  struct Closer {
    HMIDIIN handle;
    std::atomic<bool> done{false};
    static DWORD Run(LPVOID p) {
      auto* self = static_cast<Closer*>(p);
      EXPECT_EQ(midiInClose(self->handle), MMSYSERR_NOERROR);
      self->done = true;
      return 0;
    }
  } closer{handle};
  HANDLE thread = CreateThread(nullptr, 0, &Closer::Run, &closer, 0, nullptr);
  // Settling returns even though the callback and the closing thread are both blocked, so the
  // checks below see the close while it waits.
  machine->Settle();
  EXPECT_FALSE(closer.done);
  EXPECT_TRUE(recorder.Calls(MIM_CLOSE).empty());
  SetEvent(release);
  // Waiting for the thread to end makes the result final before it is checked and keeps the closer
  // alive for as long as it is used.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(closer.done);
  EXPECT_EQ(recorder.Calls(MIM_CLOSE).size(), 1u);
  CloseHandle(thread);
  CloseHandle(release);
}

TEST_F(MidiPortsTest, AnUnpluggedPortsHandleOnlyCloses) {
  HMIDIIN handle = nullptr;
  ASSERT_EQ(recorder.Open(1, &handle), MMSYSERR_NOERROR);
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  ports->Unplug("b");
  // The port is gone but still known by name, so this drops the message instead of throwing.
  ports->Send("b", 0x90, 1, 2);
  machine->Settle();
  EXPECT_TRUE(recorder.Calls(MIM_DATA).empty());
  // Starts at a value that is no port's index, so the 1 below must have been written by the call.
  UINT id = 9;
  HMIDIIN other = nullptr;
  ASSERT_EQ(recorder.Open(1, &other), MMSYSERR_NOERROR);  // "c", now at index 1
  EXPECT_EQ(midiInGetID(other, &id), MMSYSERR_NOERROR);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(midiInClose(other), MMSYSERR_NOERROR);
  EXPECT_EQ(midiInStart(handle), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiInStop(handle), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiInGetID(handle, &id), MMSYSERR_INVALHANDLE);
  // Plugged back, it is another port: the old handle stays dead, and a new one can be opened.
  ports->Plug("b");
  EXPECT_EQ(midiInStart(handle), MMSYSERR_INVALHANDLE);
  HMIDIIN again = nullptr;
  // The order is now "a", "c", "b", so the re-plugged port is at index 2.
  EXPECT_EQ(recorder.Open(2, &again), MMSYSERR_NOERROR);
  // The dead handle still closes, even with a new handle open on the same port, and does not
  // disturb the new one.
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(midiInClose(again), MMSYSERR_NOERROR);
}

TEST_F(MidiPortsTest, AnUnplugDuringACallbackDropsTheMessagesStillQueued) {
  HMIDIIN handle = nullptr;
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  recorder.hook = [&](const Call& call) {
    if (call.message == MIM_DATA) WaitForSingleObject(release, INFINITE);
  };
  ASSERT_EQ(recorder.Open(0, &handle), MMSYSERR_NOERROR);
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  ports->Send("a", 0x90, 1, 2);
  machine->Settle();  // the first message's callback waits
  // The delivery thread is held in the first callback, so these two messages have to wait in the
  // queue.
  ports->Send("a", 0x90, 3, 4);
  ports->Send("a", 0x90, 5, 6);
  // Returns while the callback is still blocked: an unplug does not wait for it, or the event
  // below would never be set.
  ports->Unplug("a");
  SetEvent(release);
  machine->Settle();
  const auto data = recorder.Calls(MIM_DATA);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].param1, 0x00020190u);
  EXPECT_EQ(midiInStop(handle), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
  // Closing still calls back for an unplugged port, so a program gets its MIM_CLOSE either way.
  EXPECT_EQ(recorder.Calls(MIM_CLOSE).size(), 1u);
  CloseHandle(release);
}

TEST_F(MidiPortsTest, FaultsAnswerTheirCodesAndCallsAreJournaled) {
  // The fault is matched by the port's name, not its index, and is used up after one call.
  machine->Fail({"midi.midiInOpen", "c", FaultWhen::NextCalls(1), FaultEffect::Return(MMSYSERR_NOMEM)});
  HMIDIIN handle = nullptr;
  EXPECT_EQ(recorder.Open(2, &handle), MMSYSERR_NOMEM);
  // A fault answers before the call's body runs, so nothing was opened or called back and the same
  // port opens on the next try.
  EXPECT_TRUE(recorder.Calls(MIM_OPEN).empty());
  EXPECT_EQ(recorder.Open(2, &handle), MMSYSERR_NOERROR);
  auto opens = machine->GetJournal().Query("midi.midiInOpen", "c");
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].result, "MMSYSERR_NOMEM");
  EXPECT_EQ(opens[1].result, "MMSYSERR_NOERROR");
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(MidiPortsTest, ControlOperations) {
  CControl& control = machine->GetControl();
  using json = nlohmann::json;
  EXPECT_EQ(control.Handle({{"op", "addMidiInput"}, {"name", "pad"}, {"productName", "Pad"}, {"driverVersion", "2.1"}})["ok"], true);
  EXPECT_EQ(Name(3), L"Pad");
  // Port names are unique: adding "pad" a second time is refused.
  EXPECT_EQ(control.Handle({{"op", "addMidiInput"}, {"name", "pad"}, {"productName", "Pad"}})["ok"], false);
  HMIDIIN handle = nullptr;
  ASSERT_EQ(recorder.Open(3, &handle), MMSYSERR_NOERROR);
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  EXPECT_EQ(control.Handle({{"op", "sendMidi"}, {"port", "pad"}, {"status", 144}, {"data1", 60}, {"data2", 100}})["ok"], true);
  // 300 does not fit in a byte. Control requests report such errors as "ok" false instead of
  // throwing to the caller.
  EXPECT_EQ(control.Handle({{"op", "sendMidi"}, {"port", "pad"}, {"status", 300}, {"data1", 60}, {"data2", 100}})["ok"], false);
  // The two parameters may be left out of a raw message.
  EXPECT_EQ(control.Handle({{"op", "sendMidiRaw"}, {"port", "pad"}, {"message", MIM_LONGDATA}})["ok"], true);
  machine->Settle();
  EXPECT_EQ(recorder.Calls(MIM_DATA).size(), 1u);
  EXPECT_EQ(recorder.Calls(MIM_LONGDATA).size(), 1u);
  EXPECT_EQ(control.Handle({{"op", "unplugMidi"}, {"port", "pad"}})["ok"], true);
  EXPECT_EQ(midiInGetNumDevs(), 3u);
  // The port is back, but the handle opened before the unplug stays dead and can merely be closed,
  // as the last line does.
  EXPECT_EQ(control.Handle({{"op", "plugMidi"}, {"port", "pad"}})["ok"], true);
  EXPECT_EQ(control.Handle({{"op", "holdMidi"}, {"port", "a"}, {"process", "OtherApp"}})["ok"], true);
  HMIDIIN held = nullptr;
  EXPECT_EQ(recorder.Open(0, &held), MMSYSERR_ALLOCATED);
  EXPECT_EQ(control.Handle(json{{"op", "unplugMidi"}, {"port", "none"}})["ok"], false);
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(MidiPortsTest, ControlOperationsRefuseNumbersThatAreNotWholeOrDoNotFit) {
  using json = nlohmann::json;
  HMIDIIN handle = nullptr;
  ASSERT_EQ(recorder.Open(0, &handle), MMSYSERR_NOERROR);
  ASSERT_EQ(midiInStart(handle), MMSYSERR_NOERROR);
  // Several of these would turn into valid messages if the number were simply cut to size:
  // 4294967440 keeps 144 in its low bits, 4294968259 keeps 963, and 144.5 truncates to 144. They
  // must be refused before any narrowing.
  const json sends[] = {
      {{"op", "sendMidi"}, {"port", "a"}, {"status", 4294967440LL}, {"data1", 60}, {"data2", 100}},  // 144 + 2^32
      {{"op", "sendMidi"}, {"port", "a"}, {"status", 144.5}, {"data1", 60}, {"data2", 100}},
      {{"op", "sendMidi"}, {"port", "a"}, {"status", 1e20}, {"data1", 60}, {"data2", 100}},
      {{"op", "sendMidi"}, {"port", "a"}, {"status", 144}, {"data1", -1}, {"data2", 100}},
      {{"op", "sendMidiRaw"}, {"port", "a"}, {"message", -1}},
      {{"op", "sendMidiRaw"}, {"port", "a"}, {"message", 4294968259LL}},  // MIM_DATA + 2^32
      {{"op", "sendMidiRaw"}, {"port", "a"}, {"message", MIM_DATA}, {"param1", -1}},
      {{"op", "sendMidiRaw"}, {"port", "a"}, {"message", MIM_DATA}, {"param2", 1.5}},
  };
  for (const auto& request : sends) EXPECT_EQ(machine->GetControl().Handle(request)["ok"], false) << request.dump();
  machine->Settle();
  // The handle is open and started, so a request that slipped through would show up here.
  EXPECT_TRUE(recorder.Calls(MIM_DATA).empty());
  EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
}

TEST(MidiPorts, ComeFromTheDescriptionAndGoWithTheMachine) {
  auto description = MachineDescription::Default();
  description.midi.push_back(MidiInput("held", L"Held", 0x0100));
  description.midi.back().holder = "OtherApp";
  description.midi.push_back(MidiInput("away", L"Away", 0x0100));
  description.midi.back().present = false;
  // Observes the ports without keeping them alive, so it can tell after the block whether they
  // went with the machine.
  std::weak_ptr<MidiPorts> weak;
  {
    CScopedMachine machine(description);
    auto ports = MidiPorts::Current();
    weak = ports;
    EXPECT_EQ(ports, MidiPorts::Of(machine.Get()));
    // "keys" comes from the default description. "held" is listed because a port held by another
    // program is still present, while "away" has no index until it is plugged.
    EXPECT_EQ(ports->Present(), (std::vector<std::string>{"keys", "held"}));
    EXPECT_EQ(Name(0), L"Sim Keys");
    Recorder recorder;
    HMIDIIN handle = nullptr;
    EXPECT_EQ(recorder.Open(1, &handle), MMSYSERR_ALLOCATED);
  }
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace Platform::Sim
