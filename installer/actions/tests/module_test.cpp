// The custom-action library as the installer loads it: by path, its two actions looked up by name. The library
// carries its own copy of the platform layer and so its own simulated machine; the test reaches that machine
// through the machine's state file and its control socket.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/msi/installsession.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/scopedenvironmentvariable.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Installer {
namespace {

using ::testing::ElementsAre;
using Platform::CInstallSession;
using Platform::MSIHANDLE;
using Platform::UINT;
using Action = UINT (*)(MSIHANDLE);

// The library, loaded once and kept as the installer keeps it while it runs (its machine has threads that must
// not outlive its code), and the description and control socket its machine is made with, in a folder of the
// process's own removed at the end.
class LoadedLibrary {
 public:
  static LoadedLibrary& Get() {
    static LoadedLibrary library;
    return library;
  }
  ~LoadedLibrary() {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }

  // One control request to the library's machine; its answer.
  nlohmann::json Control(const nlohmann::json& request) const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "control").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return {{"ok", false}, {"error", "no connection"}};
    }
    const std::string line = request.dump() + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      close(fd);
      return {{"ok", false}, {"error", "not written"}};
    }
    std::string answer;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
    close(fd);
    return nlohmann::json::parse(answer, nullptr, false);
  }

  std::filesystem::path folder;
  std::filesystem::path machineFile;
  void* module = nullptr;
  Action create = nullptr;
  Action remove = nullptr;

 private:
  LoadedLibrary()
      : folder(std::filesystem::temp_directory_path() / ("kestrune-installer-" + std::to_string(getpid()))),
        machineFile(folder / "machine.json") {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::ofstream(machineFile) << R"({"endpoints": [{"name": "headphones", "friendlyName": "Headphones",
      "flow": "render", "format": {"rate": 48000, "bits": 16, "channels": 2}}]})";
    module = dlopen(KESTRUNE_INSTALLER_ACTIONS_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    create = reinterpret_cast<Action>(dlsym(module, "CreateDeviceNode"));
    remove = reinterpret_cast<Action>(dlsym(module, "RemoveDeviceNode"));
    // The library's machine is made by its first action, from the environment of that moment.
    Platform::CScopedEnvironmentVariable description("KESTRUNE_SIM_MACHINE", machineFile.string().c_str());
    Platform::CScopedEnvironmentVariable control("KESTRUNE_SIM_CONTROL", (folder / "control").string().c_str());
    Platform::CScopedLocalAppData sessions;
    CInstallSession session;
    if (remove) remove(session.Handle());
  }
};

class LoadedActions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.module, nullptr) << dlerror();
    ASSERT_NE(library.create, nullptr);
    ASSERT_NE(library.remove, nullptr);
  }
  void TearDown() override { library.Control({{"op", "clearFaults"}}); }
  // The messages of one run of `action`, without the action's name.
  std::vector<std::string> Run(Action action, UINT expected) {
    CInstallSession session;
    EXPECT_EQ(action(session.Handle()), expected);
    std::vector<std::string> log;
    for (const std::string& line : session.LogLines()) log.push_back(line.substr(line.find(":  ") + 3));
    return log;
  }
  void Fail(const std::string& point, const std::string& target = {}) {
    const auto answer = library.Control({{"op", "fail"}, {"point", point}, {"target", target},
                                         {"effect", {{"kind", "return"}, {"code", 5}}}});
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
  }
  std::vector<std::wstring> Nodes() {
    Platform::Sim::CScopedMachine machine(Platform::Sim::MachineDescription::Load(library.machineFile));
    auto lock = machine->Hold();
    std::vector<std::wstring> ids;
    for (const auto& node : machine->Devices().Nodes()) ids.push_back(node.instanceId);
    return ids;
  }

  LoadedLibrary& library = LoadedLibrary::Get();
  Platform::CScopedLocalAppData folder;
};

TEST_F(LoadedActions, ExportNothingButTheTwoActions) {
  for (const char* name : {"DllMain", "WcaLog", "WcaInitialize", "MsiSetMode", "SetupDiGetClassDevsExW",
                           "_ZN8Kestrune9Installer19RunCreateDeviceNodeEj"})
    EXPECT_EQ(dlsym(library.module, name), nullptr) << name;
}

// The action cannot start outside an installation: nothing is logged and the installer hears 1603.
TEST_F(LoadedActions, FailWithoutAnInstallation) {
  CInstallSession session;
  for (Action action : {library.create, library.remove}) EXPECT_EQ(action(session.Handle() + 1), 1603u);
  EXPECT_THAT(session.LogLines(), ::testing::IsEmpty());
}

// The node the action creates is in the machine's state for the next process, and the action finds it again.
TEST_F(LoadedActions, CreateFindAndRemoveTheNode) {
  EXPECT_THAT(Run(library.create, 0),
              ElementsAre("Existing device not found, creating new device.", "Created a device."));
  EXPECT_THAT(Run(library.create, 0), ElementsAre("DeviceId found *KESTRUNEDevice : 0", "Existing device found."));
  EXPECT_THAT(Nodes(), ElementsAre(L"ROOT\\MEDIA\\0000"));
  EXPECT_THAT(Run(library.remove, 0), ElementsAre("IIDFromString exited with : 0", "Removed a device."));
  EXPECT_TRUE(Nodes().empty());
}

TEST_F(LoadedActions, EveryFailureHasItsMessageAnd1603) {
  struct Case {
    std::string point, target;
    Action action;
    std::vector<std::string> log;
  };
  const std::string notFound = "Existing device not found, creating new device.";
  const Case cases[] = {
      {"ks.SetupDiGetClassDevsEx", "", library.create, {"SetupDiGetClassDevsEx returned INVALID_HANDLE_VALUE"}},
      {"ks.SetupDiCreateDeviceInfoList", "", library.create, {notFound, "Device info list initialization failed."}},
      {"ks.SetupDiCreateDeviceInfo", "", library.create, {notFound, "Device info data initialization failed : 5"}},
      {"ks.SetupDiSetDeviceRegistryProperty", "", library.create, {notFound, "Set SPDRP_HARDWAREID failed."}},
      {"ks.SetupDiCallClassInstaller", "DIF_REGISTERDEVICE", library.create, {notFound, "DIF_REGISTERDEVICE failed."}},
      {"ks.SetupDiGetClassDevsEx",
       "",
       library.remove,
       {"IIDFromString exited with : 0", "SetupDiGetClassDevsEx returned INVALID_HANDLE_VALUE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    Fail(c.point, c.target);
    EXPECT_EQ(Run(c.action, 1603), c.log);
    library.Control({{"op", "clearFaults"}});
    EXPECT_TRUE(Nodes().empty()) << "nothing half made";
  }
}

}  // namespace
}  // namespace Kestrune::Installer
