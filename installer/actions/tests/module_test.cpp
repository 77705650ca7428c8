// The custom-action library as the installer loads it: by path, its two actions looked up by name.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/msi/installsession.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/scopedenvironmentvariable.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Installer {
namespace {

using Platform::CInstallSession;
using Platform::MSIHANDLE;
using Platform::UINT;
using Action = UINT (*)(MSIHANDLE);

class LoadedActions : public ::testing::Test {
 protected:
  // Loaded once and kept, as the installer keeps it while it runs: the library's simulated machine has threads of
  // its own that must not outlive its code.
  void SetUp() override {
    static void* const loaded = dlopen(KESTRUNE_INSTALLER_ACTIONS_MODULE, RTLD_NOW | RTLD_LOCAL);
    module = loaded;
    ASSERT_NE(module, nullptr) << dlerror();
    create = reinterpret_cast<Action>(dlsym(module, "CreateDeviceNode"));
    remove = reinterpret_cast<Action>(dlsym(module, "RemoveDeviceNode"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(remove, nullptr);
  }
  Platform::CScopedLocalAppData folder;
  void* module = nullptr;
  Action create = nullptr;
  Action remove = nullptr;
};

TEST_F(LoadedActions, ExportNothingButTheTwoActions) {
  for (const char* name : {"DllMain", "WcaLog", "WcaInitialize", "MsiSetMode", "SetupDiGetClassDevsExW",
                           "_ZN8Kestrune9Installer19RunCreateDeviceNodeEj"})
    EXPECT_EQ(dlsym(module, name), nullptr) << name;
}

// The action cannot start outside an installation: nothing is logged and the installer hears 1603.
TEST_F(LoadedActions, FailWithoutAnInstallation) {
  CInstallSession session;
  for (Action action : {create, remove}) EXPECT_EQ(action(session.Handle() + 1), 1603u);
  EXPECT_THAT(session.LogLines(), ::testing::IsEmpty());
}

// The machine the library makes on first use lives as long as the library: its description stays for the
// process, in a folder of its own removed at the end.
struct MachineFile {
  MachineFile() : folder(std::filesystem::temp_directory_path() / ("kestrune-installer-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "machine.json") << R"({"endpoints": [{"name": "headphones", "friendlyName": "Headphones",
      "flow": "render", "format": {"rate": 48000, "bits": 16, "channels": 2}}]})";
  }
  ~MachineFile() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  std::filesystem::path folder;
};

// The library's own copy of the machine and the test's share the machine's state file: the node the action
// creates is there for the next process, and the action finds it again.
TEST_F(LoadedActions, CreateAndRemoveTheNodeOfTheSharedMachine) {
  static const MachineFile machineFolder;
  const auto file = machineFolder.folder / "machine.json";
  Platform::CScopedEnvironmentVariable machineFile("KESTRUNE_SIM_MACHINE", file.string().c_str());
  auto lines = [](const CInstallSession& session) {
    std::vector<std::string> log;
    for (const std::string& line : session.LogLines()) log.push_back(line.substr(line.find(":  ") + 3));
    return log;
  };
  {
    CInstallSession session;
    EXPECT_EQ(create(session.Handle()), 0u);
    EXPECT_EQ(create(session.Handle()), 0u);
    EXPECT_THAT(lines(session), ::testing::ElementsAre("Existing device not found, creating new device.",
                                                       "Created a device.", "DeviceId found *KESTRUNEDevice : 0",
                                                       "Existing device found."));
  }
  {
    Platform::Sim::CScopedMachine machine(Platform::Sim::MachineDescription::Load(file));
    auto lock = machine->Hold();
    ASSERT_EQ(machine->Devices().Nodes().size(), 1u);
    EXPECT_EQ(machine->Devices().Nodes()[0].instanceId, L"ROOT\\MEDIA\\0000");
    EXPECT_TRUE(machine->Devices().Nodes()[0].bound);
  }
  {
    CInstallSession session;
    EXPECT_EQ(remove(session.Handle()), 0u);
    EXPECT_THAT(lines(session), ::testing::ElementsAre("IIDFromString exited with : 0", "Removed a device."));
    EXPECT_FALSE(Platform::MsiGetMode(session.Handle(), Platform::MSIRUNMODE_REBOOTATEND));
  }
  Platform::Sim::CScopedMachine machine(Platform::Sim::MachineDescription::Load(file));
  auto lock = machine->Hold();
  EXPECT_TRUE(machine->Devices().Nodes().empty());
}

}  // namespace
}  // namespace Kestrune::Installer
