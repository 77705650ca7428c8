// The virtual device's control, reader and diagnostics against the simulated machine: its device store and
// its virtual driver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ambivox/audio/tests/virtualdevicetesting.h"
#include "ambivox/audio/virtualdevicediagnostics.h"
#include "ambivox/audio/virtualdeviceidentity.h"
#include "ambivox/audio/windowsambivoxdriver.h"
#include "ambivox/audio/windowsambivoxdriverasyncreader.h"
#include "core/audio/tests/testdevice.h"
#include "core/shared/exception.h"
#include "platform/ks/ks.h"
#include "platform/ks/setupapi.h"
#include "platform/ks/virtualdriver.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/scopedmachine.h"
#include "platform/sim/source.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::Audio {
namespace {

using namespace Testing;
using namespace Platform;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr wchar_t kBound[] = L"ROOT\\MEDIA\\0000";

Sim::MachineDescription EmptyStore() {
  return Sim::MachineDescription::Parse(R"({"endpoints": [{"name": "headphones", "friendlyName": "Headphones",
    "flow": "render", "format": {"rate": 48000, "bits": 16, "channels": 2}}]})",
                                        "");
}

std::string Service() { return MakeVirtualDeviceIdentity().serviceName; }

CAudioStreamFormat Wanted48k() {
  CAudioStreamFormat f;
  f.sampleRate = 48000;
  f.bitsPerSample = 32;
  f.channelCount = 2;
  f.channelLayout = ChannelLayoutFromChannelCount(2);
  f.sampleLayout = kSampleLayoutInterleaved;
  return f;
}

class MissingDevice : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { g_Logger.level = LogLevel::Info; }
};

// No node, or a bound node with a problem: the engine cannot be built, and the diagnostics tell why at
// level 9 and say nothing at level 5.
TEST_P(MissingDevice, ThrowsAfterItsDiagnostics) {
  for (const bool withProblem : {false, true}) {
    SCOPED_TRACE(withProblem ? "problem 28" : "no node");
    Sim::CScopedMachine machine(withProblem ? Sim::MachineDescription::Default() : EmptyStore());
    if (withProblem) {
      auto lock = machine->Hold();
      machine->Devices().SetProblem(kBound, 28);
    }
    g_Logger.level = GetParam();
    const LogWatch log;
    RecordingOwner owner;
    try {
      CWindowsAmbivoxDriver driver(&owner, Service());
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "Could not find Kestrune virtual audio device");
      EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
    }
    if (withProblem && GetParam() >= LogLevel::Debug) {
      EXPECT_THAT(log.Text(), HasSubstr("DEVPKEY_Device_ProblemCode - 1c(28)\nCM_PROB_FAILED_INSTALL\n"));
      EXPECT_THAT(log.Text(), HasSubstr("DEVPKEY_Device_Service: kestrune_VirtualDevice\n"));
    } else {
      EXPECT_THAT(log.Text(), Not(HasSubstr("DEVPKEY_")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LogLevels, MissingDevice, ::testing::Values(LogLevel::Debug, LogLevel::Info));

TEST(VirtualDeviceSearch, TakesTheFirstMatchingNodeAndTriesItsInterfacesInOrder) {
  Sim::CScopedMachine machine(EmptyStore());
  const std::wstring first = L"ROOT\\MEDIA\\0007";
  const std::wstring failing = L"\\\\?\\root#media#0007#{dda54a40-1e4c-11d1-a050-405705c10000}\\first";
  const std::wstring second = L"\\\\?\\root#media#0007#{dda54a40-1e4c-11d1-a050-405705c10000}\\second";
  {
    auto lock = machine->Hold();
    machine->Devices().AddNode({first, GUID_DEVCLASS_MEDIA, {L"ROOT\\OTHER"}, L"KESTRUNE_VIRTUALDEVICE", true, 0,
                                {{KSCATEGORY_TOPOLOGY, failing, true, 5, "virtual"},
                                 {KSCATEGORY_TOPOLOGY, second, true, 0, "virtual"}}});
    machine->Devices().AddNode({L"ROOT\\MEDIA\\0008", GUID_DEVCLASS_MEDIA, {L"ROOT\\OTHER"}, L"kestrune_VirtualDevice",
                                true, 0, {{KSCATEGORY_TOPOLOGY, L"\\\\?\\root#media#0008#x\\topo", true, 0, "virtual"}}});
  }
  const auto opened = OpenAmbivoxVirtualDevice(Service());
  ASSERT_NE(opened.device, INVALID_HANDLE_VALUE);
  const auto opens = machine->GetJournal().Query("ks.CreateFileW", "");
  std::vector<std::string> targets;
  for (const auto& entry : opens) targets.push_back(entry.arguments + " " + entry.result);
  EXPECT_THAT(targets, ::testing::ElementsAre(HasSubstr("first error 5"), HasSubstr("second ok")));
  CloseHandle(opened.device);
}

TEST(VirtualDeviceDiagnosticsWalk, WritesOneEntryPerNodeOfTheService) {
  Sim::CScopedMachine machine;
  {
    auto lock = machine->Hold();
    machine->Devices().AddNode({L"ROOT\\MEDIA\\0009", GUID_DEVCLASS_MEDIA, {L"ROOT\\OTHER"}, L"KESTRUNE_VirtualDevice",
                                true, 0, {}});
  }
  g_Logger.level = LogLevel::Debug;
  {
    const LogWatch log;
    LogAmbivoxVirtualDeviceDiagnostics("no_such_service");
    EXPECT_THAT(log.Text(), Not(HasSubstr("DEVPKEY_")));
  }
  const LogWatch log;
  LogAmbivoxVirtualDeviceDiagnostics(Service());
  const std::string text = log.Text();
  size_t entries = 0;
  for (size_t at = text.find("DEVPKEY_Device_Service: "); at != std::string::npos;
       at = text.find("DEVPKEY_Device_Service: ", at + 1))
    ++entries;
  EXPECT_EQ(entries, 2u);
  EXPECT_THAT(text, HasSubstr("DEVPKEY_Device_DriverDate - 2020-05-14 00:00:00\n"));
  EXPECT_THAT(text, HasSubstr("DEVPKEY_Device_IsPresent - 255\n"));
  g_Logger.level = LogLevel::Info;
}

// The engine's side of the virtual device on the default machine.
class VirtualDeviceScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::Driver().SetInternalBufferBytes(96000);
    driver = std::make_shared<CWindowsAmbivoxDriver>(&owner, Service());
    driver->Configure();
  }
  void TearDown() override {
    if (reader) reader->Stop();
    reader.reset();
    driver.reset();
  }
  CAudioStreamFormat Negotiate() {
    CAudioStreamFormat format;
    RunInVirtualTime([&] { format = driver->NegotiateFormat(Wanted48k()); });
    return format;
  }

  // Negotiates, starts the reader and plays into the virtual endpoint for a while.
  void StartReading(uint64_t preBufferCount = 0) {
    reader = std::make_unique<CWindowsAmbivoxDriverAsyncReader>(driver, Negotiate(), 480, 100, preBufferCount);
    reader->Start();
    machine->Play("default render", std::make_shared<Sim::SineSource>(997, -20, 0, 2));
    machine->AdvanceMilliseconds(30);
  }

  Sim::CScopedMachine machine;
  RecordingOwner owner;
  std::shared_ptr<CWindowsAmbivoxDriver> driver;
  std::unique_ptr<CWindowsAmbivoxDriverAsyncReader> reader;
};

TEST_F(VirtualDeviceScenario, ConfigureLeavesTheDeviceEnabledWithItsModes) {
  const auto state = Sim::Driver().State();
  EXPECT_EQ(state.enable, 1u);
  EXPECT_EQ(state.readMode, 1794u);
  EXPECT_EQ(state.dataRangeMode, 9062u);
  EXPECT_EQ(state.nameMangling, 0u);
  EXPECT_EQ(state.offered.size(), 32u);
}

// What reached the simulated driver, in order: the request and the first word of its result.
std::vector<std::string> DriverRequests(Sim::Machine& machine) {
  std::vector<std::string> sent;
  for (const auto& entry : machine.GetJournal().Query("ks.DeviceIoControl", "virtual"))
    sent.push_back(entry.arguments + " " + entry.result.substr(0, entry.result.find(' ')));
  return sent;
}

// The set-up as the driver saw it: disabled at construction, then the event (8 bytes), the name-mangling
// check, the whole table (32 entries of 40 bytes), the data range mode, name mangling off, the read mode and
// enabling last.
TEST_F(VirtualDeviceScenario, ConfigureReachesTheDriverInItsOrder) {
  EXPECT_THAT(DriverRequests(*machine),
              ::testing::ElementsAre("SET 4=0 ok", "SET 12 size=8 ok", "GET 8 ok", "SET 5 size=1280 ok",
                                     "SET 9=9062 ok", "SET 8=0 ok", "SET 6=1794 ok", "SET 4=1 ok"));
  const auto table = MakeVirtualDeviceFormatTable();
  const auto offered = Sim::Driver().State().offered;
  ASSERT_EQ(offered.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(offered[i].rate, table[i].Format.nSamplesPerSec);
    EXPECT_EQ(offered[i].channels, table[i].Format.nChannels);
    EXPECT_EQ(offered[i].validBits, table[i].Samples.wValidBitsPerSample);
    EXPECT_EQ(offered[i].isFloat, table[i].SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  }
}

TEST_F(VirtualDeviceScenario, NegotiationTakesTheNewGenerationAndSizesTheBuffer) {
  const auto format = Negotiate();
  EXPECT_EQ(format.sampleRate, 48000u);
  EXPECT_EQ(format.bitsPerSample, 32u);
  EXPECT_FALSE(format.isFloat);
  const auto state = Sim::Driver().State();
  EXPECT_EQ(state.generation, 2u);
  EXPECT_TRUE(state.acknowledged);
  EXPECT_EQ(state.bufferFrames, 6000u);
  EXPECT_EQ(driver->GetReadBufferSize(), 48012u);
}

// Scenario of a format the driver changes by itself while the reader runs: the reader reports it and ends,
// and the restart offers the wanted format again, so the chain does not run at the driver's new rate.
TEST_F(VirtualDeviceScenario, ADriverSideChangeIsReportedAndTheRestartSendsTheWantedFormat) {
  const auto format = Negotiate();
  reader = std::make_unique<CWindowsAmbivoxDriverAsyncReader>(driver, format, 480, 100, 0);
  reader->Start();
  machine->Play("default render", std::make_shared<Sim::SineSource>(997, -20, 0, 2));
  machine->AdvanceMilliseconds(30);
  Sim::Driver().ForceFormatChange(Sim::Format::Pcm(44100, 2, 16));
  machine->AdvanceMilliseconds(200);
  EXPECT_THAT(owner.events, ::testing::ElementsAre("format changed", "reader ended"));
  reader->Stop();
  EXPECT_EQ(Sim::Driver().State().format.rate, 44100u);
  const auto again = Negotiate();
  EXPECT_EQ(again.sampleRate, 48000u) << "the restart put the driver back at the output's rate";
  EXPECT_EQ(Sim::Driver().State().format.rate, 48000u);
}

TEST_F(VirtualDeviceScenario, ARestartWithTheSameFormatKeepsTheReaderRunning) {
  const auto format = Negotiate();
  reader = std::make_unique<CWindowsAmbivoxDriverAsyncReader>(driver, format, 480, 100, 0);
  reader->Start();
  machine->Play("default render", std::make_shared<Sim::SineSource>(997, -20, 0, 2));
  machine->AdvanceMilliseconds(30);
  Sim::Driver().RestartStream();
  machine->AdvanceMilliseconds(200);
  EXPECT_TRUE(owner.events.empty());
  EXPECT_TRUE(Sim::Driver().State().acknowledged);
  HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase> buffer;
  EXPECT_TRUE(reader->Read(buffer, &stop)) << "audio still arrives";
  CloseHandle(stop);
}

// The wanted format becomes the virtual endpoint's Windows format through the policy object, once.
TEST_F(VirtualDeviceScenario, NegotiationAppliesTheWindowsFormatOnce) {
  const auto endpoint = machine->GetEndpoint("virtual");
  driver->SetInputDevice(std::make_shared<Testing::CTestDevice>(WideToUtf8Text(endpoint->id),
                                                                "Speakers (Kestrune Virtual Audio Device)"));
  g_Logger.level = LogLevel::Debug;
  Negotiate();
  {
    auto lock = machine->Hold();
    EXPECT_EQ(endpoint->deviceFormat.rate, 48000u);
    EXPECT_EQ(endpoint->deviceFormat.containerBits, 32u);
  }
  const LogWatch log;
  Negotiate();
  EXPECT_THAT(log.Text(), HasSubstr("No need to update formats for driver"));
  g_Logger.level = LogLevel::Info;
}

// A switch slower than the negotiation's half second: the negotiation returns the old format, and the reader
// meets the switch later. It reports the change and its own end, so that the engine restarts even though
// rate and channel count are the same.
TEST_F(VirtualDeviceScenario, ALateSwitchEndsTheReaderWithAReport) {
  Sim::Driver().SetSwitchDelay(8000000);
  const auto format = Negotiate();
  EXPECT_EQ(format.bitsPerSample, 24u) << "the old format";
  reader = std::make_unique<CWindowsAmbivoxDriverAsyncReader>(driver, format, 480, 100, 0);
  reader->Start();
  machine->Play("default render", std::make_shared<Sim::SineSource>(997, -20, 0, 2));
  machine->AdvanceMilliseconds(600);
  EXPECT_THAT(owner.events, ::testing::ElementsAre("format changed", "reader ended"));
  EXPECT_EQ(Sim::Driver().State().format.validBits, 32u);
}

// The driver moves packed 24-bit samples into 32-bit containers: the same sound by rate, bits and channels,
// but frames of 8 bytes where the reader cuts 6. The reader reports a change rather than read them as 6.
TEST_F(VirtualDeviceScenario, AChangedContainerSizeIsAFormatChange) {
  CAudioStreamFormat wanted = Wanted48k();
  wanted.bitsPerSample = 24;
  CAudioStreamFormat format;
  RunInVirtualTime([&] { format = driver->NegotiateFormat(wanted); });
  ASSERT_EQ(driver->GetCurrentFormat().Format.nBlockAlign, 6u);
  reader = std::make_unique<CWindowsAmbivoxDriverAsyncReader>(driver, format, 480, 100, 0);
  reader->Start();
  machine->Play("default render", std::make_shared<Sim::SineSource>(997, -20, 0, 2));
  machine->AdvanceMilliseconds(30);
  Sim::Driver().ForceFormatChange(Sim::Format::Pcm(48000, 2, 32, 24));
  machine->AdvanceMilliseconds(200);
  EXPECT_THAT(owner.events, ::testing::ElementsAre("format changed", "reader ended"));
  reader->Stop();
  RunInVirtualTime([&] { driver->NegotiateFormat(wanted); });
  EXPECT_EQ(driver->GetCurrentFormat().Format.nBlockAlign, 6u) << "the restart offers the packed format again";
  EXPECT_EQ(Sim::Driver().State().format.containerBits, 24u);
}

// A reply whose extensible format lacks part of its extension is no format: its sample type and valid
// bits would be guessed from zeros. The negotiation fails instead, and succeeds once the driver answers whole.
TEST_F(VirtualDeviceScenario, AFormatReplyCutInsideItsExtensionIsRefused) {
  for (const int bytes : {22, 28, 43}) {
    SCOPED_TRACE(bytes);
    machine->Fail({"ks.DeviceIoControl", "0.GET", Sim::FaultWhen::EveryCall(),
                   Sim::FaultEffect::Altered("fewer bytes", bytes)});
    try {
      Negotiate();
      ADD_FAILURE() << "a cut format was taken";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), "Could not read virtual audio device format");
    }
    machine->ClearFaults();
  }
  EXPECT_EQ(Negotiate().bitsPerSample, 32u);
}

// The node goes while the reader runs: its handle answers 1617 from then on, and the reader ends and says
// so instead of waiting for an event that no longer comes.
struct Removal {
  const char* name;
  uint64_t preBufferCount;
  bool signalled;  // an event already on its way when the node went: the reader reads and hears 1617
  int withinMs;
};

class NodeRemovedWhileReading : public VirtualDeviceScenario, public ::testing::WithParamInterface<Removal> {};

TEST_P(NodeRemovedWhileReading, EndsTheReaderWithAReport) {
  StartReading(GetParam().preBufferCount);
  const LogWatch log;
  {
    auto lock = machine->Hold();
    machine->Devices().RemoveNode(kBound);
  }
  if (GetParam().signalled) SetEvent(driver->GetAudioEvent());
  machine->AdvanceMilliseconds(GetParam().withinMs);
  EXPECT_THAT(owner.events, ::testing::ElementsAre("reader ended"));
  EXPECT_THAT(log.Text(), HasSubstr("The Kestrune virtual audio device was removed"));
}

INSTANTIATE_TEST_SUITE_P(Removals, NodeRemovedWhileReading,
                         ::testing::Values(Removal{"Idle", 0, false, 1500}, Removal{"PreBuffering", 2, false, 100},
                                           Removal{"EventOnItsWay", 0, true, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HostileAnswer {
  const char* name;
  Sim::FaultSpec fault;
  const char* logged;  // empty: the reader goes on
  bool restart = false;  // the driver restarts its stream meanwhile, so the reader asks for the format
};

class HostileDriverAnswers : public VirtualDeviceScenario, public ::testing::WithParamInterface<HostileAnswer> {};

// Answers of the driver while reading: the reader never reads past what came, ends with a report on a reply
// that cannot be audio, and goes on past calls that merely fail.
TEST_P(HostileDriverAnswers, AreRefusedWithoutReadingPastTheReply) {
  StartReading();
  const LogWatch log;
  machine->Fail(GetParam().fault);
  if (GetParam().restart) Sim::Driver().RestartStream();
  machine->AdvanceMilliseconds(200);
  machine->ClearFaults();
  if (*GetParam().logged) {
    EXPECT_THAT(log.Text(), HasSubstr(GetParam().logged));
    EXPECT_THAT(owner.events, ::testing::ElementsAre("reader ended"));
  } else {
    EXPECT_TRUE(owner.events.empty());
    machine->AdvanceMilliseconds(50);
    HANDLE stop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase> buffer;
    EXPECT_TRUE(reader->Read(buffer, &stop)) << "audio still arrives";
    CloseHandle(stop);
  }
}

using Sim::FaultEffect;
using Sim::FaultWhen;

INSTANTIATE_TEST_SUITE_P(
    Reading, HostileDriverAnswers,
    ::testing::Values(
        HostileAnswer{"ShortHeader",
                      {"ks.DeviceIoControl", "1.GET", FaultWhen::NextCalls(), FaultEffect::Altered("fewer bytes", 5)},
                      "Invalid number of bytes (5) returned upon an attempt to read audio data"},
        HostileAnswer{"FramesBeyondTheReply",
                      {"ks.DeviceIoControl", "1.GET", FaultWhen::NextCalls(), FaultEffect::Altered("fewer bytes", 20)},
                      "returned upon an attempt to read audio data of 20 bytes"},
        HostileAnswer{"FormatCutShort",
                      {"ks.DeviceIoControl", "0.GET", FaultWhen::EveryCall(), FaultEffect::Altered("fewer bytes", 10)},
                      "Could not read virtual audio device format", true},
        HostileAnswer{"FailingReads",
                      {"ks.DeviceIoControl", "1.GET", FaultWhen::NextCalls(3), FaultEffect::Return(31)}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Kestrune::Audio
