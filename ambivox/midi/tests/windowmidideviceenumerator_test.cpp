/*
 * Runs the MIDI enumerator and its input devices on a simulated machine. Tests plug, unplug and
 * hold ports, inject failures, send messages and advance the simulated clock, then compare the
 * listener's records and the machine's journal of MIDI calls. The first Enumerate starts a chain
 * of rescans 5000 ms apart, so advancing the clock brings the next one. Messages reach the
 * listener from callbacks on other threads, hence a test calls Settle before it reads the results.
 * Several tests act on a device from inside its own callback, where closing the handle has to wait
 * until the callback has returned.
 */
#include "ambivox/midi/windowmidideviceenumerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ambivox/midi/windowmidiinputdevice.h"
#include "core/shared/exception.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/midi/midiports.h"
#include "platform/midi/tests/midiinput.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/event.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Kestrune::Midi {
namespace {

using Platform::Sim::CScopedMachine;
using Platform::Sim::FaultEffect;
using Platform::Sim::FaultWhen;
using Platform::Sim::MachineDescription;
using Platform::Sim::MidiInputDescription;
using Platform::Sim::Testing::MidiInput;
using Platform::Sim::MidiPorts;
using Testing::ContainsPattern;
using Testing::LoggedBy;

using Device = std::shared_ptr<CMidiDevice>;

// What the enumerator reports; a test may act from inside a handler.
class Listener : public CMidiDeviceEventListener {
 public:
  void OnDeviceAdded(Device device) override {
    std::lock_guard lock(mutex_);
    added.push_back(device);
  }
  void OnDeviceRemoved(Device device) override {
    {
      std::lock_guard lock(mutex_);
      removed.push_back(device);
    }
    // The hook runs after mutex_ is released, so a handler may block or throw while other threads
    // still record their events.
    if (onRemoved) onRemoved(device);
  }
  // The message is recorded before the hook runs, so it counts even if the handler closes the
  // device or throws.
  void OnMidiDeviceMessage(Device device, CMidiMessage message) override {
    {
      std::lock_guard lock(mutex_);
      messages.emplace_back(device, message);
    }
    if (onMessage) onMessage(device, message);
  }
  size_t MessageCount() {
    std::lock_guard lock(mutex_);
    return messages.size();
  }

  // Holding the devices here keeps removed ones alive, so comparing pointers later really compares
  // objects and not reused addresses.
  std::vector<Device> added, removed;
  std::vector<std::pair<Device, CMidiMessage>> messages;
  // The hooks are not guarded by mutex_. Set or clear them only while no callback that reads them
  // can be running.
  std::function<void(const Device&)> onRemoved;
  std::function<void(const Device&, const CMidiMessage&)> onMessage;

 private:
  std::mutex mutex_;
};

// "a" gets index 0 and "b" index 1. The version 0x0203 of "b" appears in its title as "2.3".
MachineDescription TwoInputs() {
  auto d = MachineDescription::Default();
  d.midi = {MidiInput("a", L"Pads A"), MidiInput("b", L"Keys B", 0x0203)};
  return d;
}

// Gives access to the index, the handle and the open state, which the CMidiDevice interface lacks.
// The cast holds because the devices passed here are CWindowMidiInputDevice objects.
CWindowMidiInputDevice& Window(const Device& device) { return static_cast<CWindowMidiInputDevice&>(*device); }

class MidiEnumeratorTest : public ::testing::Test {
 protected:
  // Titles include the version, as in "Pads A - 1.0". Without a match the test is marked as failed
  // and the result is null.
  Device Named(const std::string& title) {
    for (const auto& d : enumerator->GetDevices())
      if (d->GetTitle() == title) return d;
    ADD_FAILURE() << "no device " << title;
    return nullptr;
  }
  // The port's input was closed once, without error.
  void ExpectClosedOnce(const std::string& port) {
    const auto closes = machine->GetJournal().Query("midi.midiInClose", port);
    ASSERT_EQ(closes.size(), 1u) << port;
    EXPECT_EQ(closes[0].result, "MMSYSERR_NOERROR") << port;
  }
  // Each rescan asks for the count (and so does each change of a device's open state).
  size_t Scans() { return machine->GetJournal().Query("midi.midiInGetNumDevs").size(); }

  // The machine is declared first, so it exists before the ports and the enumerator are created
  // and goes only after they are gone.
  CScopedMachine machine{TwoInputs()};
  std::shared_ptr<MidiPorts> ports = MidiPorts::Current();
  Listener listener;
  std::shared_ptr<CWindowMidiDeviceEnumerator> enumerator = std::make_shared<CWindowMidiDeviceEnumerator>(&listener);
};

TEST(MidiInputDevice, IdsAndTitlesComeFromTheCaps) {
  struct Case {
    MidiInputDescription input;
    std::string id, title;
  };
  // The title shows the high and the low byte of the version as decimal numbers: 0x0102 gives
  // "1.2" and 0x0A0B gives "10.11". The two numbers after the version in the first case change the
  // id but not the title.
  const Case cases[] = {
      {MidiInput("x", L"Ab", 0x0102, 0x1234, 0x5678), "NBJ4VgIBAABBAGIA", "Ab - 1.2"},
      {MidiInput("x", L"Sim Keys"), "AQABAAABAABTAGkAbQAgAEsAZQB5AHMA", "Sim Keys - 1.0"},
      // Beyond ASCII: UTF-16LE in the id (a surrogate pair for U+1D11E), UTF-8 in the title.
      {MidiInput("x", L"\u00C4\u20AC", 0x0A0B), "AQABAAsKAADEAKwg", "\xC3\x84\xE2\x82\xAC - 10.11"},
      {MidiInput("x", L"\U0001D11E"), "AQABAAABAAA02B7d", "\xF0\x9D\x84\x9E - 1.0"},
  };
  for (const auto& c : cases) {
    auto description = MachineDescription::Default();
    description.midi = {c.input};
    CScopedMachine machine(description);
    // A device can read its caps without an enumerator; it only needs a machine that has an input
    // at index 0.
    CWindowMidiInputDevice device(nullptr, 0);
    EXPECT_EQ(device.GetDeviceId(), c.id) << c.title;
    EXPECT_EQ(device.GetTitle(), c.title);
    EXPECT_EQ(device.GetDeviceType(), 0);
  }
}

TEST_F(MidiEnumeratorTest, ReportsEveryInputOnceAndKeepsItsObjectAcrossRescans) {
  enumerator->Enumerate();
  ASSERT_EQ(listener.added.size(), 2u);
  EXPECT_EQ(listener.added[0]->GetTitle(), "Pads A - 1.0");
  EXPECT_EQ(listener.added[1]->GetTitle(), "Keys B - 2.3");
  const auto first = enumerator->GetDevices();
  for (int rescan = 0; rescan < 2; ++rescan) {
    const size_t scans = Scans();
    // The period is exact: nothing is scanned up to 4999 ms, and one more millisecond brings the
    // rescan.
    machine->AdvanceMilliseconds(4999);
    EXPECT_EQ(Scans(), scans);
    machine->AdvanceMilliseconds(1);
    EXPECT_GT(Scans(), scans);
  }
  EXPECT_EQ(listener.added.size(), 2u);
  EXPECT_TRUE(listener.removed.empty());
  // Comparing the lists compares shared pointers, so equal means the very same device objects in
  // the same order.
  EXPECT_EQ(enumerator->GetDevices(), first);
}

// Calls to Enumerate at 0, 2000 and 3000 ms must leave one chain that keeps the times set by the
// first call.
TEST_F(MidiEnumeratorTest, RescansAskedForWhileOneIsPendingMakeNoSecondChain) {
  enumerator->Enumerate();
  machine->AdvanceMilliseconds(2000);
  enumerator->Enumerate();
  machine->AdvanceMilliseconds(1000);
  enumerator->Enumerate();
  const size_t scans = Scans();
  // One rescan costs one count, and one for each of the two devices' open state.
  struct Step {
    int advanceMs;
    size_t rescans;
  };
  // Counted from the first call, the steps end at 4999, 5000, 7000, 9999, 10000 and 15000 ms.
  // Rescans fall at 5000, 10000 and 15000 only; a second chain would show at 7000, and a postponed
  // one would miss 5000.
  const Step steps[] = {{1999, 0}, {1, 1}, {2000, 1}, {2999, 1}, {1, 2}, {5000, 3}};
  int elapsedMs = 3000;
  for (const auto& step : steps) {
    machine->AdvanceMilliseconds(step.advanceMs);
    elapsedMs += step.advanceMs;
    EXPECT_EQ(Scans(), scans + 3 * step.rescans) << "at " << elapsedMs << " ms";
  }
}

TEST_F(MidiEnumeratorTest, AnUnplugIsReportedAtTheNextRescanAndLaterIndexesShift) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0"), b = Named("Keys B - 2.3");
  // Enabling b before a is unplugged lets the test see that the change of index does not disturb
  // an open input.
  b->Enable(true);
  machine->AdvanceMilliseconds(1000);
  ports->Unplug("a");
  // The clock now stands at 4999 ms, so the removal is not yet noticed; the next millisecond
  // brings the rescan.
  machine->AdvanceMilliseconds(3999);
  EXPECT_TRUE(listener.removed.empty());
  machine->AdvanceMilliseconds(1);
  ASSERT_EQ(listener.removed.size(), 1u);
  EXPECT_EQ(listener.removed[0], a);
  // With a gone, b moves from index 1 to 0.
  EXPECT_EQ(Window(b).GetDeviceIndex(), 0u);
  // b stays open at its new index.
  EXPECT_TRUE(Window(b).IsOpen());
  ports->Send("b", 0x90, 60, 1);
  machine->Settle();
  EXPECT_EQ(listener.MessageCount(), 1u);

  // Plugged back: a new object with the same id, at the end.
  ports->Plug("a");
  machine->AdvanceMilliseconds(5000);
  ASSERT_EQ(listener.added.size(), 3u);
  // The earlier object was dropped when its removal was reported, so the returning input gets a
  // new one although the ids are equal.
  EXPECT_NE(listener.added[2], a);
  EXPECT_EQ(listener.added[2]->GetDeviceId(), a->GetDeviceId());
  EXPECT_EQ(Window(listener.added[2]).GetDeviceIndex(), 1u);
  EXPECT_EQ(enumerator->GetDevices().back(), listener.added[2]);
}

TEST_F(MidiEnumeratorTest, AnUnpluggedOpenInputIsClosedAndItsPortFreed) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  ports->Unplug("a");
  // Only closed: stopping an input that went away would fail.
  EXPECT_EQ(LoggedBy(LogLevel::Error, [&] { machine->AdvanceMilliseconds(5000); }), "");
  // The journal shows a close without a stop before it.
  EXPECT_TRUE(machine->GetJournal().Query("midi.midiInStop", "a").empty());
  ExpectClosedOnce("a");
  EXPECT_FALSE(Window(a).IsOpen());
  a->Enable(true);  // gone: neither opened nor closed
  EXPECT_FALSE(Window(a).IsOpen());
}

TEST_F(MidiEnumeratorTest, AnInputRepluggedBetweenRescansIsOpenedAgain) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  ports->Unplug("a");
  ports->Plug("a");
  machine->AdvanceMilliseconds(5000);
  // Both changes fall between two rescans, so the rescan finds an input with the same caps and
  // keeps the object without any report.
  EXPECT_TRUE(listener.removed.empty());
  // A port that is plugged in again comes last, and the device list follows that order.
  EXPECT_EQ(enumerator->GetDevices().back(), a);
  EXPECT_TRUE(Window(a).IsOpen());
  // The first handle died with the unplug. The device was still wanted, so the rescan opened the
  // port a second time.
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInOpen", "a").size(), 2u);
  ports->Send("a", 0x90, 60, 100);
  machine->Settle();
  ASSERT_EQ(listener.MessageCount(), 1u);
  EXPECT_EQ(listener.messages[0].first, a);
}

TEST_F(MidiEnumeratorTest, AnInputRepluggedDuringItsCallbackAndEnabledThereIsOpenedAgain) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  listener.onMessage = [&](const Device& device, const CMidiMessage& message) {
    // Only note 60 causes the re-plug; note 61, sent afterwards, is just recorded.
    if (message.data1 != 60) return;
    ports->Unplug("a");
    ports->Plug("a");
    // The device counts as enabled already, but its handle is dead. Enable has to notice that and
    // open a new one.
    device->Enable(true);
  };
  const std::string log = LoggedBy(LogLevel::Error, [&] {
    ports->Send("a", 0x90, 60, 100);
    machine->Settle();
  });
  EXPECT_EQ(log, "");
  EXPECT_TRUE(Window(a).IsOpen());
  // The dead handle is closed once its callback has returned.
  ExpectClosedOnce("a");
  ports->Send("a", 0x90, 61, 100);
  machine->Settle();
  // The second message proves that the new handle is the one that delivers.
  ASSERT_EQ(listener.MessageCount(), 2u);
  EXPECT_EQ(listener.messages[1].second.data1, 61);
}

TEST_F(MidiEnumeratorTest, AnInputClosedFromItsCallbackCanBeEnabledAgainAtOnce) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  // A rescan keeps the timer queue busy, so the close asked for from the callback waits behind it.
  Platform::HANDLE release = Platform::CreateEventW(nullptr, Platform::TRUE, Platform::FALSE, nullptr);
  listener.onRemoved = [release](const Device&) { Platform::WaitForSingleObject(release, Platform::INFINITE); };
  ports->Unplug("b");
  // This rescan reports the removal of b and then stays blocked in the handler above until the
  // event is set.
  machine->AdvanceMilliseconds(5000);
  listener.onMessage = [](const Device& device, const CMidiMessage&) { device->Enable(false); };
  ports->Send("a", 0x90, 60, 100);
  machine->Settle();
  // The device counts as closed at once, even though the real close is still waiting in the queue.
  EXPECT_FALSE(Window(a).IsOpen());
  listener.onMessage = nullptr;
  // Enabling must not fail on the device's own old handle, whose queued close has not had its turn
  // yet.
  EXPECT_NO_THROW(a->Enable(true));
  EXPECT_TRUE(Window(a).IsOpen());
  // Now the timer queue goes on and reaches the queued close, which must leave the input opened
  // since then alone.
  Platform::SetEvent(release);
  machine->Settle();
  ports->Send("a", 0x90, 61, 100);
  machine->Settle();
  EXPECT_EQ(listener.MessageCount(), 2u);
  // The old handle is closed once and not a second time by the queued close.
  ExpectClosedOnce("a");
  Platform::CloseHandle(release);
}

TEST_F(MidiEnumeratorTest, AnInputClosedAndEnabledAgainInOneCallbackKeepsItsHandle) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  // Closing and enabling within one callback cancel each other, so the handle stays as it was: the
  // journal shows one open and no close.
  listener.onMessage = [](const Device& device, const CMidiMessage& message) {
    if (message.data1 != 60) return;
    device->Enable(false);
    device->Enable(true);
  };
  const std::string log = LoggedBy(LogLevel::Error, [&] {
    ports->Send("a", 0x90, 60, 100);
    machine->Settle();
  });
  EXPECT_EQ(log, "");
  EXPECT_TRUE(Window(a).IsOpen());
  ports->Send("a", 0x90, 61, 100);
  machine->Settle();
  ASSERT_EQ(listener.MessageCount(), 2u);
  EXPECT_EQ(listener.messages[1].second.data1, 61);
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInOpen", "a").size(), 1u);
  EXPECT_TRUE(machine->GetJournal().Query("midi.midiInClose", "a").empty());
}

TEST_F(MidiEnumeratorTest, MessagesArriveOnlyWhileEnabled) {
  enumerator->Enumerate();
  const Device b = Named("Keys B - 2.3");
  // Nothing is open yet, so this message is lost and not kept for later.
  ports->Send("b", 0x90, 60, 100);
  machine->Settle();
  EXPECT_EQ(listener.MessageCount(), 0u);

  b->Enable(true);
  EXPECT_TRUE(Window(b).IsOpen());
  machine->AdvanceMilliseconds(20);
  ports->Send("b", 0x90, 60, 100);
  ports->Send("b", 0x80, 60, 0);
  machine->Settle();
  ASSERT_EQ(listener.messages.size(), 2u);
  EXPECT_EQ(listener.messages[0].first, b);
  const CMidiMessage m = listener.messages[0].second;
  // The time counts from the start of the input, which was 20 simulated milliseconds earlier.
  EXPECT_EQ(m.timestamp, 20u);
  EXPECT_EQ(m.status, 0x90);
  EXPECT_EQ(m.data1, 60);
  EXPECT_EQ(m.data2, 100);
  EXPECT_EQ(listener.messages[1].second.status, 0x80);
  b->Enable(true);  // no change
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInOpen").size(), 1u);

  b->Enable(false);
  EXPECT_FALSE(Window(b).IsOpen());
  // A closed device holds a null handle, which the callback must not take for a match.
  EXPECT_EQ(Window(b).GetHandle(), nullptr);
  ports->Send("b", 0x90, 61, 100);
  machine->Settle();
  EXPECT_EQ(listener.MessageCount(), 2u);
}

// Two controllers of one model share their caps and their id, yet each object opens its own input.
TEST(MidiEnumerator, InputsWithEqualCapsOpenEachTheirOwnPort) {
  // "u" comes first so that unplugging it later shifts both twins by one index.
  auto description = MachineDescription::Default();
  description.midi = {MidiInput("u", L"Other"), MidiInput("x", L"Pads"), MidiInput("y", L"Pads")};
  CScopedMachine machine(description);
  auto ports = MidiPorts::Current();
  Listener listener;
  auto enumerator = std::make_shared<CWindowMidiDeviceEnumerator>(&listener);
  enumerator->Enumerate();
  ASSERT_EQ(listener.added.size(), 3u);
  const Device x = listener.added[1], y = listener.added[2];
  // The id cannot tell the twins apart, so the devices have to be matched to their ports in some
  // other way.
  EXPECT_EQ(x->GetDeviceId(), y->GetDeviceId());
  // Both enabled at once, and one enabled alone: the second of the pair opens the second port.
  const std::vector<std::vector<Device>> enables = {{x, y}, {y}};
  // The first pass opens x and y together, the second y alone. With equal caps y could be given
  // the port of x by mistake; a message sent to port "y" must reach the object y in both passes.
  for (const auto& devices : enables) {
    for (const auto& device : devices) EXPECT_NO_THROW(device->Enable(true));
    for (const auto& device : devices) EXPECT_TRUE(Window(device).IsOpen());
    if (Window(y).IsOpen()) {
      ports->Send("y", 0x90, 60, 100);
      machine->Settle();
      ASSERT_FALSE(listener.messages.empty());
      EXPECT_EQ(listener.messages.back().first, y);
    }
    for (const auto& device : devices) device->Enable(false);
  }
  // An unplug shifts both; each keeps its own port.
  ports->Unplug("u");
  machine->AdvanceMilliseconds(5000);
  EXPECT_EQ(Window(x).GetDeviceIndex(), 0u);
  EXPECT_EQ(Window(y).GetDeviceIndex(), 1u);
  y->Enable(true);
  // Three opens of port "y": one in each of the two passes and one just above.
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInOpen", "y").size(), 3u);

  // x re-plugged while both are open comes after y: the rescan keeps y on its port and opens x again.
  x->Enable(true);
  // After this the machine lists y before x, the reverse of the order in which the devices were
  // found.
  ports->Unplug("x");
  ports->Plug("x");
  const std::string log = LoggedBy(LogLevel::Error, [&] { machine->AdvanceMilliseconds(5000); });
  EXPECT_EQ(log, "");
  // The one removal is "u" and the three additions are the first ones, so the re-plug of x caused
  // no report.
  EXPECT_TRUE(listener.removed.size() == 1u && listener.added.size() == 3u);
  EXPECT_TRUE(Window(x).IsOpen());
  EXPECT_TRUE(Window(y).IsOpen());
  // Sending to each port in turn shows that the twins did not swap their inputs during the rescan.
  for (const auto& [port, device] : {std::pair{"x", x}, std::pair{"y", y}}) {
    ports->Send(port, 0x90, 61, 100);
    machine->Settle();
    ASSERT_FALSE(listener.messages.empty());
    EXPECT_EQ(listener.messages.back().first, device) << port;
    EXPECT_EQ(listener.messages.back().second.data1, 61) << port;
  }
}

TEST_F(MidiEnumeratorTest, OpenAndStartFailuresAreThrownAndLeaveTheInputClosed) {
  enumerator->Enumerate();
  const Device b = Named("Keys B - 2.3");
  // While another program holds the port, opening it fails with an error of its own kind instead
  // of the general one with a code.
  ports->Hold("b", "OtherApp");
  ExpectException([&] { b->Enable(true); }, "Device locked", OutOfMemory);
  EXPECT_FALSE(Window(b).IsOpen());
  ports->Hold("b", "");
  // 7 is out of memory, not "allocated".
  machine->Fail({"midi.midiInOpen", "b", FaultWhen::NextCalls(1), FaultEffect::Return(7)});
  ExpectException([&] { b->Enable(true); }, "Failed to open MIDI input device with error code 7", UnexpectedError);
  // Here the open succeeds and only the start fails, so the handle just opened has to be closed
  // before the exception leaves Enable.
  machine->Fail({"midi.midiInStart", "b", FaultWhen::NextCalls(1), FaultEffect::Return(11)});
  ExpectException([&] { b->Enable(true); }, "Failed to start MIDI device: 11", UnexpectedError);
  EXPECT_FALSE(Window(b).IsOpen());
  // The failed start closed its handle again: the input is not locked by this program.
  b->Enable(true);
  EXPECT_TRUE(Window(b).IsOpen());
}

TEST_F(MidiEnumeratorTest, ALockedInputStaysWantedAndARescanOpensItOnceItIsFree) {
  enumerator->Enumerate();
  const Device b = Named("Keys B - 2.3");
  ports->Hold("b", "OtherApp");
  ExpectException([&] { b->Enable(true); }, "Device locked", OutOfMemory);
  // The failed Enable still leaves the device wanted. The rescan tries again, and its failure is
  // logged because no caller is there to catch it.
  const std::string log = LoggedBy(LogLevel::Error, [&] { machine->AdvanceMilliseconds(5000); });
  EXPECT_TRUE(ContainsPattern(log, "Caught exception:\\s+Device locked")) << log;
  EXPECT_FALSE(Window(b).IsOpen());
  ports->Hold("b", "");
  // The port is free now, so the next rescan opens it without another call of Enable.
  machine->AdvanceMilliseconds(5000);
  EXPECT_TRUE(Window(b).IsOpen());
}

TEST_F(MidiEnumeratorTest, StopAndCloseFailuresAreLogged) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  // Both calls fail in one Enable(false). The close is still tried after the failed stop, neither
  // error is thrown, and the device counts as closed in the end.
  machine->Fail({"midi.midiInStop", "a", FaultWhen::NextCalls(1), FaultEffect::Return(5)});
  machine->Fail({"midi.midiInClose", "a", FaultWhen::NextCalls(1), FaultEffect::Return(12)});
  const std::string log = LoggedBy(LogLevel::Error, [&] { a->Enable(false); });
  EXPECT_TRUE(ContainsPattern(log, "Failed to stop MIDI device with error code 5")) << log;
  EXPECT_TRUE(ContainsPattern(log, "Failed to close MIDI device with error code 12")) << log;
  EXPECT_FALSE(Window(a).IsOpen());
}

TEST_F(MidiEnumeratorTest, ACapsFailureLeavesThatInputOutOfThisRescanOnly) {
  // The fault hits each caps query of "b" until it is released; the scan must go on and report the
  // other input.
  const auto fault = machine->Fail({"midi.midiInGetDevCapsW", "b", FaultWhen::EveryCall(), FaultEffect::Return(7)});
  const std::string log = LoggedBy(LogLevel::Error, [&] { enumerator->Enumerate(); });
  EXPECT_TRUE(ContainsPattern(log, "Caught exception:\\s+Failed to get MIDI device caps: 7")) << log;
  ASSERT_EQ(listener.added.size(), 1u);
  EXPECT_EQ(listener.added[0]->GetTitle(), "Pads A - 1.0");
  machine->Release(fault);
  // A later rescan picks the input up as a new one, with nothing remembered from the failure.
  machine->AdvanceMilliseconds(5000);
  ASSERT_EQ(listener.added.size(), 2u);
  EXPECT_EQ(listener.added[1]->GetTitle(), "Keys B - 2.3");
}

TEST_F(MidiEnumeratorTest, LongDataAndUnknownHandlesCallNothing) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  // Only short messages are passed on; other kinds sent on an open input must not reach the
  // listener.
  ports->SendRaw("a", Platform::MIM_LONGDATA, 0x1234, 0);
  ports->SendRaw("a", Platform::MIM_ERROR, 0x90, 0);
  machine->Settle();
  EXPECT_EQ(listener.MessageCount(), 0u);
  // The callback gets the enumerator through its instance parameter, so the test can call it
  // directly with handles of its own choice.
  const auto instance = reinterpret_cast<Platform::DWORD_PTR>(enumerator.get());
  CWindowMidiDeviceEnumerator::MidiInProc(reinterpret_cast<Platform::HMIDIIN>(0x10), Platform::MIM_DATA, instance, 0x90, 0);
  // b is closed and therefore holds a null handle itself; a null handle in the callback must still
  // not be matched to it.
  CWindowMidiDeviceEnumerator::MidiInProc(nullptr, Platform::MIM_DATA, instance, 0x90, 0);
  EXPECT_EQ(listener.MessageCount(), 0u);
  // The same data as short data reaches the listener.
  ports->SendRaw("a", Platform::MIM_DATA, 0x7F3C90, 33);
  machine->Settle();
  ASSERT_EQ(listener.MessageCount(), 1u);
  EXPECT_EQ(listener.messages[0].second.timestamp, 33u);
}

TEST_F(MidiEnumeratorTest, AListenerFailureInACallbackIsLogged) {
  enumerator->Enumerate();
  Named("Pads A - 1.0")->Enable(true);
  // An exception must not leave the callback, as it would pass into the system code that called
  // it; it is caught there and logged.
  listener.onMessage = [](const Device&, const CMidiMessage&) { throw std::runtime_error("listener broke"); };
  const std::string log = LoggedBy(LogLevel::Info, [&] {
    ports->Send("a", 0x90, 60, 100);
    machine->Settle();
  });
  EXPECT_TRUE(ContainsPattern(log, "Midi proc exception[^]*Caught exception:\\s+listener broke")) << log;
}

TEST_F(MidiEnumeratorTest, AListenerFailureDuringARescanStopsTheRescans) {
  enumerator->Enumerate();
  // The removal is reported from within the rescan, so this exception ends the rescan before the
  // next one is arranged.
  listener.onRemoved = [](const Device&) { throw std::runtime_error("listener broke"); };
  ports->Unplug("a");
  const std::string log = LoggedBy(LogLevel::Info, [&] { machine->AdvanceMilliseconds(5000); });
  EXPECT_TRUE(ContainsPattern(log, "Midi enum exception[^]*Caught exception:\\s+listener broke")) << log;
  const size_t scans = Scans();
  // 20000 ms would be time for four more rescans.
  machine->AdvanceMilliseconds(20000);
  EXPECT_EQ(Scans(), scans);
}

TEST_F(MidiEnumeratorTest, ClosingFromInsideTheCallback) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0"), b = Named("Keys B - 2.3");
  a->Enable(true);
  b->Enable(true);
  // A message on a closes a; one on b closes b and a.
  listener.onMessage = [&](const Device& device, const CMidiMessage&) {
    device->Enable(false);
    // Message b closes a second device from a callback that belongs to the first, which covers
    // closing across inputs.
    if (device == b) a->Enable(false);
  };
  const std::string log = LoggedBy(LogLevel::Error, [&] {
    ports->Send("a", 0x90, 60, 100);
    // This second message was sent to an input that the first one closes, so it must not be
    // delivered.
    ports->Send("a", 0x90, 61, 100);
    machine->Settle();
  });
  EXPECT_EQ(log, "");
  EXPECT_EQ(listener.MessageCount(), 1u);
  EXPECT_FALSE(Window(a).IsOpen());
  ExpectClosedOnce("a");

  // Opened again, it is not held by the earlier handle.
  listener.onMessage = nullptr;
  a->Enable(true);
  ports->Send("a", 0x90, 62, 100);
  machine->Settle();
  EXPECT_EQ(listener.MessageCount(), 2u);

  listener.onMessage = [&](const Device& device, const CMidiMessage&) {
    device->Enable(false);
    if (device == b) a->Enable(false);
  };
  ports->Send("b", 0x90, 60, 100);
  machine->Settle();
  EXPECT_FALSE(Window(a).IsOpen());
  EXPECT_FALSE(Window(b).IsOpen());
  // Port "a" was closed once in the first round and once now, "b" only now.
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInClose", "a").size(), 2u);
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInClose", "b").size(), 1u);
}

// Handle values only grow: what a span of them still holds was made in it and is still alive.
size_t LiveHandlesBetween(Platform::HANDLE first, Platform::HANDLE last) {
  size_t live = 0;
  // Both ends are left out of the count. Handle values are multiples of 4, hence the step.
  for (auto h = reinterpret_cast<uintptr_t>(first) + 4; h < reinterpret_cast<uintptr_t>(last); h += 4)
    if (Platform::CHandleTable::Find(reinterpret_cast<Platform::HANDLE>(h))) ++live;
  return live;
}

TEST_F(MidiEnumeratorTest, ClosesFromTheCallbackLeaveNoTimerBehind) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  listener.onMessage = [](const Device& device, const CMidiMessage&) { device->Enable(false); };
  // The two events only mark the ends of a span of handle values. Whatever is created between
  // them, such as the timers that carry out the closes, must be gone by the end.
  const Platform::HANDLE before = Platform::CreateEventW(nullptr, Platform::TRUE, Platform::FALSE, nullptr);
  for (int i = 0; i < 3; ++i) {
    a->Enable(true);
    ports->Send("a", 0x90, 60, 100);
    machine->Settle();
    EXPECT_FALSE(Window(a).IsOpen());
  }
  const Platform::HANDLE after = Platform::CreateEventW(nullptr, Platform::TRUE, Platform::FALSE, nullptr);
  // Three real closes show that the empty span below is not empty merely because nothing happened.
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInClose", "a").size(), 3u);
  EXPECT_EQ(LiveHandlesBetween(before, after), 0u);
  Platform::CloseHandle(before);
  Platform::CloseHandle(after);
}

TEST_F(MidiEnumeratorTest, ACloseFromTheCallbackThatCannotBeQueuedIsDoneAtTheNextRescan) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  listener.onMessage = [](const Device& device, const CMidiMessage&) { device->Enable(false); };
  const std::string log = LoggedBy(LogLevel::Error, [&] {
    // The failure covers the next timer creation, which is the one that queues the close from the
    // callback. The object's scope ends the injection before the rescan further down.
    Platform::CScopedFailure fail("CreateTimerQueueTimer", 8, Platform::CScopedFailure::Mode::NextCall);
    ports->Send("a", 0x90, 60, 100);
    machine->Settle();
  });
  EXPECT_TRUE(ContainsPattern(log, "Failed to queue closing a MIDI device")) << log;
  EXPECT_TRUE(machine->GetJournal().Query("midi.midiInClose", "a").empty());
  // The handle could not be closed from the callback, so it waits for the rescan, which closes it
  // once.
  machine->AdvanceMilliseconds(5000);
  ExpectClosedOnce("a");
}

TEST_F(MidiEnumeratorTest, TheEnumeratorClosesItsInputsWhenItGoes) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0");
  a->Enable(true);
  // This drops the last reference to the enumerator, while the device lives on through `a` and the
  // listener.
  enumerator.reset();
  EXPECT_FALSE(Window(a).IsOpen());
  EXPECT_EQ(machine->GetJournal().Query("midi.midiInClose", "a").size(), 1u);
  a->Enable(true);  // no enumerator left to call back
  EXPECT_FALSE(Window(a).IsOpen());
  const size_t scans = Scans();
  // Two periods pass without a scan, so no timer has outlived the enumerator.
  machine->AdvanceMilliseconds(10000);
  EXPECT_EQ(Scans(), scans);
}

TEST_F(MidiEnumeratorTest, AnInputClosedFromItsCallbackWhileTheEnumeratorGoesIsClosedToo) {
  enumerator->Enumerate();
  const Device a = Named("Pads A - 1.0"), b = Named("Keys B - 2.3");
  a->Enable(true);
  b->Enable(true);
  listener.onMessage = [](const Device& device, const CMidiMessage&) { device->Enable(false); };
  // The enumerator's destructor is held while it stops a, the first input it closes; b's callback then
  // closes b, with the timer queue already gone.
  const auto hold = machine->Fail({"midi.midiInStop", "a", FaultWhen::NextCalls(1), FaultEffect::HangUntilReleased()});
  // CreateThread takes a plain function with one pointer, so the enumerator travels in this
  // struct. It holds the last reference, which makes the destructor run on the new thread.
  struct Destroyer {
    std::shared_ptr<CWindowMidiDeviceEnumerator> enumerator;
    static Platform::DWORD Run(Platform::LPVOID self) {
      static_cast<Destroyer*>(self)->enumerator.reset();
      return 0;
    }
  } destroyer{std::move(enumerator)};
  Platform::HANDLE thread = Platform::CreateThread(nullptr, 0, &Destroyer::Run, &destroyer, 0, nullptr);
  // Returns once the destructor is held in its stop of a; b is still open at that point and can
  // receive a message.
  machine->Settle();
  ports->Send("b", 0x90, 60, 100);
  machine->Settle();
  EXPECT_EQ(listener.MessageCount(), 1u);
  machine->Release(hold);
  // The thread uses `destroyer` on this function's stack, so it has to finish before the function
  // returns.
  EXPECT_EQ(Platform::WaitForSingleObject(thread, Platform::INFINITE), Platform::WAIT_OBJECT_0);
  Platform::CloseHandle(thread);
  // Each handle is closed exactly once, although the destructor and the callback of b were both at
  // work on closing.
  ExpectClosedOnce("a");
  ExpectClosedOnce("b");
  EXPECT_FALSE(Window(b).IsOpen());
}

}  // namespace
}  // namespace Kestrune::Midi
