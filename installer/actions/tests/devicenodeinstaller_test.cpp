#include "installer/actions/devicenodeinstaller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ambivox/audio/virtualdeviceowner.h"
#include "ambivox/audio/windowsambivoxdriver.h"
#include "installer/actions/customactions.h"
#include "platform/ks/ks.h"
#include "platform/ks/setupapi.h"
#include "platform/msi/wcautil.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/faults.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Installer {
namespace {

using namespace Platform;
using ::testing::ElementsAre;

constexpr wchar_t kFirst[] = L"ROOT\\MEDIA\\0000";

class NoEngine : public Audio::IVirtualDeviceOwner {
 public:
  void OnDeviceAdded(const std::shared_ptr<Audio::CAudioDevice>&) override {}
  void OnDeviceRemoved(const std::shared_ptr<Audio::CAudioDevice>&) override {}
  void OnDeviceMuteChanged(const std::shared_ptr<Audio::CAudioDevice>&, bool) override {}
  void OnDeviceVolumeChanged(const std::shared_ptr<Audio::CAudioDevice>&, float) override {}
  void OnDefaultDeviceChanged(const std::shared_ptr<Audio::CAudioDevice>&, int) override {}
  void OnDeviceFormatChanged(const std::shared_ptr<Audio::CAudioDevice>&) override {}
  void OnVirtualDeviceReaderEnded() override {}
};

Sim::MachineDescription EmptyStore() {
  return Sim::MachineDescription::Parse(R"({"endpoints": [{"name": "headphones", "friendlyName": "Headphones",
    "flow": "render", "format": {"rate": 48000, "bits": 16, "channels": 2}}]})",
                                        "");
}

// One installation at a time on a machine whose store starts empty.
class DeviceNodeActions : public ::testing::Test {
 protected:
  void SetUp() override { WcaGlobalInitialize(nullptr); }
  void TearDown() override {
    CFailureInjection::ClearAll();
    WcaGlobalFinalize();
  }
  // The action's result and the messages it logged, without the action's name.
  struct Outcome {
    UINT result;
    std::vector<std::string> log;
    bool reboot;
  };
  Outcome Run(UINT (*action)(MSIHANDLE)) {
    CInstallSession session;
    const UINT result = action(session.Handle());
    std::vector<std::string> log;
    for (const std::string& line : session.LogLines()) log.push_back(line.substr(line.find(":  ") + 3));
    return {result, log, MsiGetMode(session.Handle(), MSIRUNMODE_REBOOTATEND) != FALSE};
  }
  std::vector<std::wstring> MediaNodes() {
    auto lock = machine->Hold();
    std::vector<std::wstring> ids;
    for (const auto& node : machine->Devices().Nodes()) ids.push_back(node.instanceId);
    return ids;
  }

  CScopedLocalAppData folder;
  Sim::CScopedMachine machine{EmptyStore()};
};

TEST_F(DeviceNodeActions, CreateMakesTheNodeTheEngineThenFinds) {
  const auto created = Run(RunCreateDeviceNode);
  EXPECT_EQ(created.result, 0u);
  EXPECT_THAT(created.log, ElementsAre("Existing device not found, creating new device.", "Created a device."));
  EXPECT_THAT(MediaNodes(), ElementsAre(kFirst));
  EXPECT_TRUE(machine->GetEndpoint("virtual")->IsActive());
  NoEngine engine;
  EXPECT_NO_THROW(Audio::CWindowsAmbivoxDriver(&engine, "kestrune_VirtualDevice"));

  const auto again = Run(RunCreateDeviceNode);
  EXPECT_EQ(again.result, 0u);
  EXPECT_THAT(again.log, ElementsAre("DeviceId found *KESTRUNEDevice : 0", "Existing device found."));
  EXPECT_THAT(MediaNodes(), ElementsAre(kFirst)) << "no second node";
}

TEST_F(DeviceNodeActions, OurIdSecondAndInLowerCaseIsFound) {
  ASSERT_EQ(Run(RunCreateDeviceNode).result, 0u);
  {
    auto lock = machine->Hold();
    machine->Devices().SetHardwareIds(kFirst, {L"ROOT\\OTHER", L"*kestrunedevice"});
  }
  const auto outcome = Run(RunCreateDeviceNode);
  EXPECT_THAT(outcome.log, ElementsAre("DeviceId found ROOT\\OTHER : 0", "DeviceId found *kestrunedevice : 0",
                                       "Existing device found."));
  EXPECT_THAT(MediaNodes(), ElementsAre(kFirst));
}

TEST_F(DeviceNodeActions, AnUnterminatedHardwareIdPropertyIsSkipped) {
  ASSERT_EQ(Run(RunCreateDeviceNode).result, 0u);
  {
    const std::wstring id = L"*KESTRUNEDevice";
    std::vector<BYTE> bytes(id.size() * sizeof(WCHAR));
    std::memcpy(bytes.data(), id.data(), bytes.size());
    auto lock = machine->Hold();
    machine->Devices().SetProperty(kFirst, DEVPKEY_Device_HardwareIds, {DEVPROP_TYPE_STRING_LIST, bytes});
  }
  const auto outcome = Run(RunCreateDeviceNode);
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_THAT(outcome.log, ElementsAre("Buffer is not null terminated!", "Existing device not found, creating new device.",
                                       "Created a device."));
  EXPECT_EQ(MediaNodes().size(), 2u);
}

// Each failure of creation, with its message and 1603.
TEST_F(DeviceNodeActions, CreationFailuresAreLoggedAndFailTheInstallation) {
  struct Case {
    const char* point;
    std::string target;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"ks.SetupDiGetClassDevsEx", "", {"SetupDiGetClassDevsEx returned INVALID_HANDLE_VALUE"}},
      {"ks.SetupDiCreateDeviceInfoList",
       "",
       {"Existing device not found, creating new device.", "Device info list initialization failed."}},
      {"ks.SetupDiCreateDeviceInfo",
       "",
       {"Existing device not found, creating new device.", "Device info data initialization failed : 5"}},
      {"ks.SetupDiSetDeviceRegistryProperty",
       "",
       {"Existing device not found, creating new device.", "Set SPDRP_HARDWAREID failed."}},
      {"ks.SetupDiCallClassInstaller",
       "DIF_REGISTERDEVICE",
       {"Existing device not found, creating new device.", "DIF_REGISTERDEVICE failed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    Sim::Faults::Fail({c.point, c.target, Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(5)});
    const auto outcome = Run(RunCreateDeviceNode);
    Sim::Faults::ClearAll();
    EXPECT_EQ(outcome.result, 1603u);
    EXPECT_EQ(outcome.log, c.log);
    EXPECT_TRUE(MediaNodes().empty()) << "nothing half made";
  }
}

TEST_F(DeviceNodeActions, AnActionThatCannotStartFailsBoth) {
  for (auto action : {RunCreateDeviceNode, RunRemoveDeviceNode}) {
    CFailureInjection::FailNextCall("WcaInitialize", static_cast<uint32_t>(E_FAIL));
    const auto outcome = Run(action);
    EXPECT_EQ(outcome.result, 1603u);
    EXPECT_TRUE(outcome.log.empty());
  }
  EXPECT_TRUE(MediaNodes().empty());
}

TEST_F(DeviceNodeActions, RemoveTakesEveryNodeWithTheId) {
  ASSERT_EQ(Run(RunCreateDeviceNode).result, 0u);
  {
    auto lock = machine->Hold();
    machine->Devices().AddNode({L"ROOT\\MEDIA\\0001", GUID_DEVCLASS_MEDIA, {L"*KESTRUNEDevice"}, L"", true, 0, {}});
    machine->Devices().AddNode({L"ROOT\\MEDIA\\0002", GUID_DEVCLASS_MEDIA, {L"ROOT\\OTHER"}, L"", true, 0, {}});
  }
  const auto outcome = Run(RunRemoveDeviceNode);
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_THAT(outcome.log, ElementsAre("IIDFromString exited with : 0", "Removed a device.", "Removed a device."));
  EXPECT_FALSE(outcome.reboot);
  EXPECT_THAT(MediaNodes(), ElementsAre(L"ROOT\\MEDIA\\0002"));
}

TEST_F(DeviceNodeActions, RemovalUnderAnOpenHandleSchedulesAReboot) {
  ASSERT_EQ(Run(RunCreateDeviceNode).result, 0u);
  NoEngine engine;
  Audio::CWindowsAmbivoxDriver driver(&engine, "kestrune_VirtualDevice");
  const auto outcome = Run(RunRemoveDeviceNode);
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_THAT(outcome.log, ElementsAre("IIDFromString exited with : 0", "Removed a device."));
  EXPECT_TRUE(outcome.reboot);
  EXPECT_FALSE(driver.SetProperty(KSPROPERTY_AMBIVOX_ENABLE, 1));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_REMOVED);
}

TEST_F(DeviceNodeActions, RemovalFailuresAreLoggedOnly) {
  ASSERT_EQ(Run(RunCreateDeviceNode).result, 0u);
  Sim::Faults::Fail({"ks.SetupDiCallClassInstaller", "DIF_REMOVE", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(5)});
  const auto failed = Run(RunRemoveDeviceNode);
  EXPECT_EQ(failed.result, 0u);
  EXPECT_THAT(failed.log, ElementsAre("IIDFromString exited with : 0", "Remove device failed. : 5"));
  EXPECT_THAT(MediaNodes(), ElementsAre(kFirst));

  Sim::Faults::Fail({"ks.SetupDiGetClassDevsEx", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(5)});
  const auto unlisted = Run(RunRemoveDeviceNode);
  EXPECT_EQ(unlisted.result, 1603u);
  EXPECT_THAT(unlisted.log,
              ElementsAre("IIDFromString exited with : 0", "SetupDiGetClassDevsEx returned INVALID_HANDLE_VALUE"));
}

}  // namespace
}  // namespace Kestrune::Installer
