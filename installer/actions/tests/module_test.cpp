// The custom-action library as the installer loads it: by path, its two actions looked up by name.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/msi/installsession.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::Installer {
namespace {

using Platform::CInstallSession;
using Platform::MSIHANDLE;
using Platform::UINT;
using Action = UINT (*)(MSIHANDLE);

class LoadedActions : public ::testing::Test {
 protected:
  void SetUp() override {
    module = dlopen(KESTRUNE_INSTALLER_ACTIONS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    create = reinterpret_cast<Action>(dlsym(module, "CreateDeviceNode"));
    remove = reinterpret_cast<Action>(dlsym(module, "RemoveDeviceNode"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(remove, nullptr);
  }
  void TearDown() override {
    if (module) dlclose(module);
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

}  // namespace
}  // namespace Kestrune::Installer
