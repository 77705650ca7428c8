/*
 * Plays the host against simulated ASIO drivers and checks what reaches each side. A test sets up
 * a machine with its drivers, creates buffers, starts, and then moves the simulated clock with
 * Advance or lets the driver's thread catch up with Settle. The callbacks find their state through
 * g_host, log each switch and message there, and write the output halves, so that expectations can
 * be read from Host, from the hardware's counters and from the journal. A stream has to be stopped
 * before g_host is cleared, since the callbacks use it unchecked.
 */
#include "platform/asio/asiohardware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/asio/tests/asiotesting.h"
#include "platform/sim/error.h"
#include "platform/win32/clock.h"
#include "platform/win32/registry.h"
#include "platform/win32/seh.h"

namespace Platform::Sim {
namespace {

using Testing::CreateDriver;
using Testing::SimInterface;

// The host side of the tests: what each callback saw. The driver calls plain functions, so the host is
// process-wide, one test at a time.
struct Switch {
  long index;
  bool timeInfo;
  // This and the two fields below stay 0 when the switch came through OnSwitch, which brings no
  // time information.
  unsigned long long position;
  unsigned long long systemTime;
  unsigned long flags;
};
struct Host {
  std::vector<Switch> switches;
  // Selectors in order of arrival, with -1 for a rate change. The questions createBuffers asks
  // land here too, so tests about later messages clear the list first.
  std::vector<long> messages;
  IASIO* driver = nullptr;
  // Must equal the size given to createBuffers, since Fill reads and writes this many samples in a
  // half.
  long bufferSize = 0;
  // Points to the list whose buffer pointers createBuffers fills in; with null, Fill does nothing.
  std::vector<ASIOBufferInfo>* infos = nullptr;
  bool supportsTimeInfo = true;
  uint32_t throwCode = 0;    // a structured exception the host lets escape from its switch
  DWORD sleepMs = 0;         // the host takes this long in each switch
  bool click = false;        // the outputs carry one click of 0.5 at position 0 instead of the switch count
  std::vector<int32_t> recorded;  // the input halves, one after the other
};
Host* g_host = nullptr;

void Fill(long index) {
  // Output channel buffers get the number of the switch in every sample.
  if (!g_host->infos) return;
  for (auto& info : *g_host->infos) {
    auto* samples = static_cast<int32_t*>(info.buffers[index]);
    if (info.isInput) {
      // With one input channel and no missed callback, the half of switch k lands at k·N, so an
      // index into recorded is also a host position.
      g_host->recorded.insert(g_host->recorded.end(), samples, samples + g_host->bufferSize);
      continue;
    }
    // The switch is logged before Fill runs, so the count is 1 during the first one. The click is
    // therefore the first sample of the first half, and 1 << 30 is half of the 2^31 full scale.
    for (long i = 0; i < g_host->bufferSize; ++i)
      samples[i] = g_host->click ? (g_host->switches.size() == 1 && i == 0 ? 1 << 30 : 0)
                                 : static_cast<int32_t>(g_host->switches.size());
  }
}

void OnSwitch(long index, ASIOBool) {
  g_host->switches.push_back({index, false, 0, 0, 0});
  Fill(index);
  if (g_host->sleepMs) Sleep(g_host->sleepMs);
  // Thrown after logging and filling, so the switch that fails still counts as seen.
  if (g_host->throwCode) throw StructuredException{g_host->throwCode};
}
ASIOTime* OnSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
  g_host->switches.push_back({index, true, AsioJoin(time->timeInfo.samplePosition.hi, time->timeInfo.samplePosition.lo),
                              AsioJoin(time->timeInfo.systemTime.hi, time->timeInfo.systemTime.lo), time->timeInfo.flags});
  Fill(index);
  if (g_host->sleepMs) Sleep(g_host->sleepMs);
  if (g_host->throwCode) throw StructuredException{g_host->throwCode};
  return nullptr;
}
// Claims support for time information and nothing else; whether it then accepts it is the test's
// choice through supportsTimeInfo. Reset requests are logged and answered with 0.
long OnMessage(long selector, long value, void*, double*) {
  g_host->messages.push_back(selector);
  if (selector == kAsioSelectorSupported) return value == kAsioSupportsTimeInfo ? 1 : 0;
  if (selector == kAsioSupportsTimeInfo) return g_host->supportsTimeInfo ? 1 : 0;
  return 0;
}
void OnRate(double) { g_host->messages.push_back(-1); }
ASIOCallbacks g_callbacks{&OnSwitch, &OnRate, &OnMessage, &OnSwitchTimeInfo};

class AsioDriver : public ::testing::Test {
 protected:
  AsioDriver() { g_host = &host; }
  // Runs after the test body, whose local driver pointers are gone by then; releasing the owner
  // has stopped the stream, so no callback finds g_host null.
  ~AsioDriver() override { g_host = nullptr; }

  // An initialised driver with buffers on output channels 0 and 1 (and input 0 when asked), N frames.
  CComPtr<IASIO> Prepared(long n = 256, bool input = false) {
    auto driver = CreateDriver(description);
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    // The list is built afresh on each call, so a test may prepare several drivers in turn. The
    // input goes first when asked for.
    infos = {{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
    if (input) infos.insert(infos.begin(), {ASIOTrue, 0, {}});
    host.bufferSize = n;
    host.infos = &infos;
    EXPECT_EQ(driver->createBuffers(infos.data(), static_cast<long>(infos.size()), n, &g_callbacks), ASE_OK);
    return driver;
  }
  // When switch k falls after the start, in 100 ns units: k = 3 with 256 frames at 48000 gives
  // 160000, which is 16 ms. Values in between are rounded, so k = 1 gives 53333.
  LONGLONG SwitchTime(int k, long n = 256, double rate = 48000) {
    return std::llround(k * n * 1e7 / rate);
  }

  // Has to stay above machine, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  AsioDriverDescription description = SimInterface();
  Testing::CScopedAsioMachine machine{{description}};
  Host host;
  std::vector<ASIOBufferInfo> infos;
};

// The status is that of the step that failed, opening the key or reading the value. The text is
// zeroed beforehand, so a missing value comes back as an empty string.
std::wstring ReadValue(const std::wstring& key, const wchar_t* name, LSTATUS* status) {
  HKEY handle = nullptr;
  *status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle);
  if (*status != ERROR_SUCCESS) return {};
  wchar_t text[128] = {};
  DWORD size = sizeof text;
  *status = RegQueryValueExW(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(handle);
  return text;
}

TEST(AsioRegistry, EntriesCarryTheValuesTheDescriptionGives) {
  auto full = SimInterface("Full");
  auto noClsid = SimInterface("No class");
  // Without a class id the key is still written, but reading "CLSID" must give
  // ERROR_FILE_NOT_FOUND.
  noClsid.clsid.reset();
  auto renamed = SimInterface("Renamed");
  renamed.description = "Shown otherwise";
  renamed.clsid = GUID{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  Testing::CScopedAsioMachine machine({full, noClsid, renamed});
  struct Case {
    std::wstring key;
    LSTATUS clsidStatus;
    std::wstring clsid;
    std::wstring description;
  };
  // A braced GUID takes 38 characters and a terminator, so 40 is enough.
  wchar_t fullClsid[40];
  StringFromGUID2(*full.clsid, fullClsid, 40);
  const Case cases[] = {
      {L"Full", ERROR_SUCCESS, fullClsid, L"Full"},
      {L"No class", ERROR_FILE_NOT_FOUND, L"", L"No class"},
      {L"Renamed", ERROR_SUCCESS, L"{12345678-9ABC-DEF0-0102-030405060708}", L"Shown otherwise"},
  };
  for (const Case& c : cases) {
    LSTATUS status;
    EXPECT_EQ(ReadValue(L"SOFTWARE\\ASIO\\" + c.key, L"CLSID", &status), c.clsid);
    EXPECT_EQ(status, c.clsidStatus);
    EXPECT_EQ(ReadValue(L"SOFTWARE\\ASIO\\" + c.key, L"Description", &status), c.description);
  }
  RemoveAsioKey();
  HKEY asio = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_READ, &asio), ERROR_FILE_NOT_FOUND);
  // The classes stay registered: a stale registration still makes a driver.
  EXPECT_NO_THROW(CreateDriver(full));
}

TEST(AsioRegistry, TheMachineDescriptionsDriversAreInstalled) {
  CScopedLocalAppData folder;
  MachineDescription description = MachineDescription::Default();
  description.asio = {SimInterface("Described")};
  CScopedMachine machine(description);
  InstallAsioDrivers();
  LSTATUS status;
  EXPECT_EQ(ReadValue(L"SOFTWARE\\ASIO\\Described", L"Description", &status), L"Described");
  EXPECT_EQ(Asio("Described").Description().outputs.size(), 4u);
  EXPECT_THROW(Asio("Unknown"), CSimError);
  // Once uninstalled, a driver is as unknown to Asio as one that was never there.
  UninstallAsioDrivers();
  EXPECT_THROW(Asio("Described"), CSimError);
}

TEST_F(AsioDriver, IsMadeForItsOwnClassAsInterfaceOnly) {
  CComPtr<IASIO> driver;
  EXPECT_EQ(CoCreateInstance(*description.clsid, nullptr, CLSCTX_INPROC_SERVER, IUnknown::uuid,
                             reinterpret_cast<void**>(&driver)),
            S_OK);
  // Emptied before its address is passed again, so the first reference is not overwritten and
  // lost.
  driver.Release();
  EXPECT_EQ(CoCreateInstance(GUID{1, 2, 3, {}}, nullptr, CLSCTX_INPROC_SERVER, GUID{1, 2, 3, {}},
                             reinterpret_cast<void**>(&driver)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(AsioDriver, SwitchesFallEveryBufferWithAlternatingHalvesAndPositions) {
  auto driver = Prepared();
  // The simulated clock stands still between this reading and start, so switch 0 is expected at
  // exactly this time.
  const LONGLONG start = CClock::Now();
  ASSERT_EQ(driver->start(), ASE_OK);
  // Switch 0 falls at the start itself, so reaching switch 3 makes four callbacks, at positions 0,
  // 256, 512 and 768.
  machine->Advance(SwitchTime(3) + 1);
  ASSERT_EQ(host.switches.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(host.switches[k].index, k % 2);
    EXPECT_TRUE(host.switches[k].timeInfo);
    EXPECT_EQ(host.switches[k].flags, kSystemTimeValid | kSamplePositionValid);
    EXPECT_EQ(host.switches[k].position, 256u * k);
    EXPECT_EQ(host.switches[k].systemTime, static_cast<unsigned long long>(start + SwitchTime(k)) * 100) << k;
  }
  // Between switches the position is the last switch's.
  ASIOSamples position;
  ASIOTimeStamp time;
  ASSERT_EQ(driver->getSamplePosition(&position, &time), ASE_OK);
  EXPECT_EQ(AsioJoin(position.hi, position.lo), 768u);
  EXPECT_EQ(AsioJoin(time.hi, time.lo), static_cast<unsigned long long>(start + SwitchTime(3)) * 100);
  EXPECT_EQ(machine->GetJournal().Query("asio.IASIO.start", "Sim Interface").at(0).result, "0");
}

// Time information is used when the host accepts it and the script leaves it on; if either says
// no, the driver calls the plain OnSwitch.
TEST_F(AsioDriver, TheCallingStyleFollowsTheHostAndTheScript) {
  struct Case {
    bool hostTimeInfo;
    bool driverTimeInfo;
    bool expectTimeInfo;
  };
  for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
    // Assigned in place, so g_host stays valid while the log of the previous case is dropped.
    host = Host{};
    host.supportsTimeInfo = c.hostTimeInfo;
    Asio("Sim Interface").UseTimeInfo(c.driverTimeInfo);
    auto driver = Prepared();
    ASSERT_EQ(driver->start(), ASE_OK);
    machine->Advance(SwitchTime(1));
    ASSERT_EQ(host.switches.size(), 2u);
    EXPECT_EQ(host.switches[1].timeInfo, c.expectTimeInfo);
    // createBuffers asks both questions in all three cases, also when the script has turned time
    // information off.
    EXPECT_EQ(host.messages, (std::vector<long>{kAsioSelectorSupported, kAsioSupportsTimeInfo}));
    // Gives up ownership, so the driver of the next case can create its buffers.
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  }
}

TEST_F(AsioDriver, TheDacPlaysTheHalfFilledAtThePreviousSwitch) {
  auto driver = Prepared(64);
  ASSERT_EQ(driver->start(), ASE_OK);
  machine->Advance(SwitchTime(2, 64));
  const auto played = Asio("Sim Interface").Played(1);
  // Switches 0, 1 and 2 have each played 64 frames of 4 bytes, 768 bytes in all. A switch due
  // exactly at the time advanced to is included.
  ASSERT_EQ(played.size(), 3u * 64 * 4);
  std::vector<int32_t> samples(played.size() / 4);
  std::memcpy(samples.data(), played.data(), played.size());
  // Switch 0 plays the zeroed second half; switch k plays what the host wrote at switch k - 1 (its count).
  EXPECT_EQ(samples[0], 0);
  EXPECT_EQ(samples[63], 0);
  // The host's first callback wrote its count, 1, into half 0, which is heard from switch 1 on, at
  // sample 64; the second callback's 2 follows at sample 128.
  EXPECT_EQ(samples[64], 1);
  EXPECT_EQ(samples[128], 2);
  EXPECT_TRUE(Asio("Sim Interface").Played(2).empty()) << "no buffer on channel 2";
}

TEST_F(AsioDriver, LatenciesAddTheBufferToTheTrueOrReportedDelays) {
  struct Case {
    int32_t dac, adc;
    std::optional<int32_t> reportedDac, reportedAdc;
    long input, output;
  };
  // Neither case creates buffers, so the preferred size of 256 is the base. The second has the
  // same true delays, but the reported 7 and 9 replace them in the answers.
  const Case cases[] = {{164, 44, {}, {}, 256 + 44, 256 + 164}, {164, 44, 7, 9, 256 + 9, 256 + 7}};
  for (const Case& c : cases) {
    auto d = SimInterface("Latent");
    d.dac = c.dac;
    d.adc = c.adc;
    d.reportedDac = c.reportedDac;
    d.reportedAdc = c.reportedAdc;
    InstallAsioDriver(d);
    auto driver = CreateDriver(d);
    long input = 0, output = 0;
    ASSERT_EQ(driver->getLatencies(&input, &output), ASE_OK);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(output, c.output);
  }
}

TEST_F(AsioDriver, RatesAreCheckedAndARunningDriverAsksForAReset) {
  auto driver = Prepared();
  EXPECT_EQ(driver->canSampleRate(44100), ASE_OK);
  EXPECT_EQ(driver->canSampleRate(96000), ASE_NoClock);
  EXPECT_EQ(driver->setSampleRate(96000), ASE_NoClock);
  ASSERT_EQ(driver->start(), ASE_OK);
  machine->Settle();
  // Drops the two support questions from createBuffers, leaving the reset requests to be compared
  // alone.
  host.messages.clear();
  EXPECT_EQ(driver->setSampleRate(44100), ASE_OK);
  // The request is posted to the driver's thread, so it shows up after a settle and not when
  // setSampleRate returns.
  machine->Settle();
  EXPECT_EQ(host.messages, std::vector<long>{kAsioResetRequest});
  double rate = 0;
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 44100);
  // A change made at the hardware, as opposed to through the driver, also asks the host for a
  // reset, which makes the second entry.
  Asio("Sim Interface").SetHardwareRate(48000);
  machine->Settle();
  EXPECT_EQ(host.messages, (std::vector<long>{kAsioResetRequest, kAsioResetRequest}));
  EXPECT_EQ(Asio("Sim Interface").Rate(), 48000);
}

TEST_F(AsioDriver, InstancesShareTheHardware) {
  auto first = Prepared();
  ASSERT_EQ(first->start(), ASE_OK);
  // A probe of a second instance works while the first runs; its buffers are refused.
  auto second = CreateDriver(description);
  EXPECT_EQ(second->init(nullptr), ASIOTrue);
  long inputs = 0, outputs = 0;
  EXPECT_EQ(second->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 2);
  EXPECT_EQ(outputs, 4);
  std::vector<ASIOBufferInfo> other{{ASIOFalse, 2, {}}};
  // The hardware belongs to the first instance, so the call is refused before the channel or size
  // matters, and a start without ownership fails likewise.
  EXPECT_EQ(second->createBuffers(other.data(), 1, 256, &g_callbacks), ASE_InvalidMode);
  EXPECT_EQ(second->start(), ASE_InvalidMode);
  // The owner may make buffers again: the old ones stay alive and the clobber is journaled.
  void* old = infos[0].buffers[0];
  std::vector<ASIOBufferInfo> again{{ASIOFalse, 3, {}}};
  EXPECT_EQ(first->createBuffers(again.data(), 1, 256, &g_callbacks), ASE_OK);
  EXPECT_NE(again[0].buffers[0], old);
  // Covers the whole first half of the replaced buffer: 256 frames of 4 bytes.
  std::memset(old, 1, 256 * 4);  // still writable: AddressSanitizer would catch a freed block
  EXPECT_EQ(machine->GetJournal().Query("asio.clobber", "Sim Interface").size(), 1u);
  EXPECT_EQ(first->disposeBuffers(), ASE_OK);
  EXPECT_FALSE(Asio("Sim Interface").Running()) << "disposeBuffers stops the driver first";
}

// Walks one instance through its states, so the order of the calls matters: getChannels fails
// before init, and start and disposeBuffers fail while there are no buffers.
TEST_F(AsioDriver, StateErrorsAnswerTheirCodes) {
  auto driver = CreateDriver(description);
  long a, b;
  EXPECT_EQ(driver->getChannels(&a, &b), ASE_NotPresent) << "before init";
  EXPECT_EQ(driver->init(nullptr), ASIOTrue);
  EXPECT_EQ(driver->start(), ASE_InvalidMode) << "start without buffers";
  EXPECT_EQ(driver->stop(), ASE_OK) << "stop of a stopped driver";
  EXPECT_EQ(driver->disposeBuffers(), ASE_InvalidMode);
  // There are four outputs, so channel 4 is the first one out of range.
  ASIOChannelInfo info{4, ASIOFalse, 0, 0, 0, {}};
  EXPECT_EQ(driver->getChannelInfo(&info), ASE_InvalidParameter);
  info = {1, ASIOTrue, 0, 0, 0, {}};
  EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
  EXPECT_STREQ(info.name, "In 2");
  EXPECT_EQ(info.type, ASIOSTInt32LSB);
  std::vector<ASIOBufferInfo> wrong{{ASIOFalse, 9, {}}};
  EXPECT_EQ(driver->createBuffers(wrong.data(), 1, 256, &g_callbacks), ASE_InvalidParameter);
  ASIOSamples position;
  ASIOTimeStamp time;
  EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_SPNotAdvancing) << "not running";
}

TEST_F(AsioDriver, ScriptedFaultsFailAndThrow) {
  auto driver = Prepared();
  ASSERT_EQ(driver->start(), ASE_OK);
  machine->Settle();
  // The stream runs by now, so both refusals come from the script; the third call shows that the
  // count is used up.
  Asio("Sim Interface").FailSamplePosition(2);
  ASIOSamples position;
  ASIOTimeStamp time;
  EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_SPNotAdvancing);
  EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_SPNotAdvancing);
  EXPECT_EQ(driver->getSamplePosition(&position, &time), ASE_OK);

  Asio("Sim Interface").Throw("stop", 0xC0000005);
  // SehGuard turns the structured exception into its code, while a stop that returned normally
  // would give 0.
  const uint32_t caught = SehGuard([&] { driver->stop(); return 0u; }, [](uint32_t code) { return code; });
  EXPECT_EQ(caught, 0xC0000005u);
  // Throw has no count and stays in force, so a later stop would throw again without this.
  Faults::ClearAll();
}

TEST_F(AsioDriver, AnExceptionEscapingTheHostEndsOnlyTheDriversThread) {
  auto driver = Prepared();
  host.throwCode = 0xC0000094;
  ASSERT_EQ(driver->start(), ASE_OK);
  // Switches 0 to 4 fall due, five in all, though the thread died in the first callback: the
  // hardware counts them without it.
  machine->Advance(SwitchTime(4));
  EXPECT_EQ(host.switches.size(), 1u) << "no callback after the fault";
  EXPECT_TRUE(Asio("Sim Interface").ThreadEnded());
  EXPECT_EQ(Asio("Sim Interface").Switches(), 5u) << "the hardware goes on";
  const auto entries = machine->GetJournal().Query("asio.thread", "Sim Interface");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].result, "terminated by structured exception 0xc0000094");
  // Stopping must not hang on a thread that has already ended.
  EXPECT_EQ(driver->stop(), ASE_OK);
}

TEST_F(AsioDriver, ASlowHostMissesTheSwitchesThatFallMeanwhile) {
  auto driver = Prepared();
  host.sleepMs = 12;  // more than two 5.33 ms buffers
  ASSERT_EQ(driver->start(), ASE_OK);
  // Switch 0 keeps the host busy until 12 ms, so switches 1 (5.33 ms) and 2 (10.67 ms) are
  // overloads. Switch 3, at 16 ms, is delivered and lasts until 28 ms, past switches 4 (21.33 ms)
  // and 5 (26.67 ms). That makes six switches, two callbacks and four overloads.
  machine->Advance(SwitchTime(5));
  EXPECT_EQ(Asio("Sim Interface").Switches(), 6u);
  EXPECT_EQ(host.switches.size(), 2u) << "switches 0 and 3";
  EXPECT_EQ(Asio("Sim Interface").Overloads(), 4u);
  // The position counts the missed buffers as well: the second callback stands at 768, not at 256.
  EXPECT_EQ(host.switches[1].position, 3u * 256);
  EXPECT_EQ(host.switches[1].index, 1) << "the index stops alternating";
  host.sleepMs = 0;
  machine->AdvanceMilliseconds(10);  // the host's last sleep ends before the driver stops
}

TEST(AsioLoopback, AClickReachesTheInputAfterBothLatenciesAndTheRoom) {
  struct Case {
    long n;
    int32_t dac, adc;
    double delaySamples, gainDb;
    size_t at;          // host position of the click in the input
    double amplitude;   // of the recorded click, linear
  };
  // The click is expected at 2N + dac + adc + delay, in the first case 512 + 164 + 44 + 110 = 830.
  // A gain of -6.0206 dB halves the amplitude, turning 0.5 into 0.25.
  const Case cases[] = {
      {256, 164, 44, 110, 0, 2 * 256 + 164 + 44 + 110, 0.5},
      {256, 0, 0, 0, -6.0206, 2 * 256, 0.25},
      {64, 10, 20, 300, 0, 2 * 64 + 30 + 300, 0.5},
  };
  // The cases differ in the driver's delays, so each gets its own host and machine and does
  // without the fixture.
  for (const Case& c : cases) {
    Host host;
    host.click = true;
    g_host = &host;
    AsioDriverDescription description = SimInterface();
    description.dac = c.dac;
    description.adc = c.adc;
    Testing::CScopedAsioMachine machine{{description}};
    // Set before start, since a room takes effect at the next one. The single tap leads from
    // output 0 to input 0, so the click that output 1 also carries is not heard.
    Asio("Sim Interface").Loopback(Room{{RoomTap{0, 0, c.delaySamples / 48000, c.gainDb, {}}}, {}});
    auto driver = CreateDriver(description);
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    std::vector<ASIOBufferInfo> infos{{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
    host.infos = &infos;
    host.bufferSize = c.n;
    ASSERT_EQ(driver->createBuffers(infos.data(), 3, c.n, &g_callbacks), ASE_OK);
    long input = 0, output = 0;
    ASSERT_EQ(driver->getLatencies(&input, &output), ASE_OK);
    // A host knows just the reported latencies: in the first case 300 + 420 plus the room's 110 is
    // again 830.
    ASSERT_EQ(static_cast<size_t>(input + output) + static_cast<size_t>(c.delaySamples), c.at) << "the alignment the hosts use";
    ASSERT_EQ(driver->start(), ASE_OK);
    // Runs two buffers past the one that holds the click. For 830 that is about 5.24 buffers, so
    // switches 0 to 5 record 1536 samples.
    machine->Advance(std::llround((static_cast<double>(c.at) / static_cast<double>(c.n) + 2) * static_cast<double>(c.n) * 1e7 / 48000));
    ASSERT_GT(host.recorded.size(), c.at);
    const auto loudest = std::max_element(host.recorded.begin(), host.recorded.end(),
                                          [](int32_t a, int32_t b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(static_cast<size_t>(loudest - host.recorded.begin()), c.at);
    EXPECT_NEAR(*loudest / 2147483648.0, c.amplitude, 1e-4);
    // The other samples must be exactly 0, which works because the room's delays here are whole
    // numbers of samples.
    EXPECT_EQ(std::count(host.recorded.begin(), host.recorded.end(), 0), static_cast<long>(host.recorded.size()) - 1)
        << "nothing but the click";
    // Stops the stream before g_host is cleared and this case's host goes out of scope.
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    g_host = nullptr;
  }
}

TEST_F(AsioDriver, ScriptedDropoutsRepeatAnIndexOrShiftThePositions) {
  // Both scripts are in place before the start. Switch 1 would carry index 1 and now repeats the 0
  // of switch 0, while switch 2 is back in step. From switch 3 on the positions are 100 higher:
  // 768 becomes 868 and 1024 becomes 1124.
  Asio("Sim Interface").RepeatIndex(1);
  Asio("Sim Interface").JumpPosition(3, 100);
  auto driver = Prepared();
  ASSERT_EQ(driver->start(), ASE_OK);
  machine->Advance(SwitchTime(4) + 1);
  ASSERT_EQ(host.switches.size(), 5u);
  const long indexes[] = {0, 0, 0, 1, 0};
  const unsigned long long positions[] = {0, 256, 512, 868, 1124};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(host.switches[k].index, indexes[k]) << k;
    EXPECT_EQ(host.switches[k].position, positions[k]) << k;
  }
}

TEST_F(AsioDriver, UnplugAsksForAResetStopsAndFailsTheNextInit) {
  auto driver = Prepared();
  ASSERT_EQ(driver->start(), ASE_OK);
  machine->Settle();
  host.messages.clear();
  Asio("Sim Interface").UnplugInterface();
  // No settle in between: the host has received the request, and the stream has stopped, by the
  // time UnplugInterface returns.
  EXPECT_EQ(host.messages, std::vector<long>{kAsioResetRequest});
  EXPECT_FALSE(Asio("Sim Interface").Running());
  auto probe = CreateDriver(description);
  EXPECT_EQ(probe->init(nullptr), ASIOFalse);
  // The size getErrorMessage may fill: 123 characters and the terminator.
  char text[124];
  probe->getErrorMessage(text);
  EXPECT_STREQ(text, "Device not connected");
  Asio("Sim Interface").PlugInterface();
  // The instance that failed can be initialised again once the device is back; no new object is
  // needed.
  EXPECT_EQ(probe->init(nullptr), ASIOTrue);
}

}  // namespace
}  // namespace Platform::Sim
