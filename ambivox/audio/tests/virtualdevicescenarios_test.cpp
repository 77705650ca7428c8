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

}  // namespace
}  // namespace Kestrune::Audio
