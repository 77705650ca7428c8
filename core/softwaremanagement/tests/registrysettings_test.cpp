#include <gtest/gtest.h>

#include <atomic>

#include "core/shared/modulepath.h"
#include "core/shared/registrykey.h"
#include "core/shared/tests/expectexception.h"
#include "core/softwaremanagement/launchonstartup.h"
#include "core/softwaremanagement/operatingsystemtags.h"
#include "core/softwaremanagement/ostheme.h"
#include "core/softwaremanagement/themechangeobserver.h"
#include "platform/win32/clock.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/registry.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune::SoftwareManagement {
namespace {

using namespace Platform;

class Settings : public ::testing::Test {
 protected:
  void SetThemeValue(const wchar_t* name, DWORD type, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(&value), sizeof value), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::optional<std::wstring> RunValue() {
    try {
      return CRegistryKey(HKEY_CURRENT_USER, kRunKey, KEY_READ).QueryValue(kStartupValueName).GetString();
    } catch (const CException&) {
      return std::nullopt;
    }
  }
  CScopedLocalAppData folder_;
};

TEST_F(Settings, LaunchOnStartupWritesTheQuotedProgramWithItsSwitchAndDeletesIt) {
  SetLaunchOnStartup(false);  // nothing to delete: no error
  SetLaunchOnStartup(true);
  EXPECT_EQ(RunValue(), L"\"" + CModulePath().GetPath() + L"\" --hide-ambivox");
  SetLaunchOnStartup(false);
  EXPECT_EQ(RunValue(), std::nullopt);
  CScopedFailure failure("RegSetValueExW", ERROR_ACCESS_DENIED);
  ExpectException([] { SetLaunchOnStartup(true); }, Literal("RegSetValueEx() failed with 5"), UnexpectedError);
}

TEST_F(Settings, DarkThemeWhenTheLightValueIsNotOne) {
  EXPECT_FALSE(IsOsDarkTheme(1)) << "no key";
  SetThemeValue(L"SystemUsesLightTheme", REG_DWORD, 0);
  SetThemeValue(L"AppsUseLightTheme", REG_DWORD, 1);
  EXPECT_TRUE(IsOsDarkTheme(1));
  EXPECT_FALSE(IsOsDarkTheme(0));
  EXPECT_FALSE(IsOsDarkTheme(2));
  SetThemeValue(L"AppsUseLightTheme", REG_DWORD, 2);
  EXPECT_TRUE(IsOsDarkTheme(0));
  SetThemeValue(L"AppsUseLightTheme", REG_BINARY, 0);
  EXPECT_FALSE(IsOsDarkTheme(0)) << "not a DWORD value";
}

TEST_F(Settings, ThemeObserverCallsBackAfterAChangeAndStopsAtOnce) {
  ExpectException([] { ThemeChangeObserver observer{std::function<void()>()}; },
                  "ThemeChangeObserver - invalid callback value", InvalidArgument);
  SetThemeValue(L"AppsUseLightTheme", REG_DWORD, 1);
  std::atomic<int> calls{0};
  {
    ThemeChangeObserver observer([&] { ++calls; });
    SetThemeValue(L"AppsUseLightTheme", REG_DWORD, 0);
    for (int i = 0; i < 1000 && calls == 0; ++i) Sleep(5);
    EXPECT_EQ(calls, 1);
    SetThemeValue(L"SystemUsesLightTheme", REG_DWORD, 0);
    for (int i = 0; i < 1000 && calls == 1; ++i) Sleep(5);
    EXPECT_EQ(calls, 2) << "it watches again after each change";
  }
}

// The watch is armed again before the callback runs: a change made meanwhile (here by the callback itself, as
// a test right after the first call would) is not lost.
TEST_F(Settings, ThemeObserverSeesAChangeMadeWhileItsCallbackRuns) {
  SetThemeValue(L"AppsUseLightTheme", REG_DWORD, 1);
  std::atomic<int> calls{0};
  {
    ThemeChangeObserver observer([&] {
      if (++calls == 1) SetThemeValue(L"SystemUsesLightTheme", REG_DWORD, 0);
    });
    SetThemeValue(L"AppsUseLightTheme", REG_DWORD, 0);
    for (int i = 0; i < 1000 && calls < 2; ++i) Sleep(5);
    EXPECT_EQ(calls, 2);
  }
}

TEST(OperatingSystemTags, FamilyAndVersion) {
  const auto tags = GetOperatingSystemTags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0], "os_other");
  EXPECT_TRUE(tags[1].starts_with("os_version_")) << tags[1];
  EXPECT_NE(tags[1], "os_version_0.0");
  CScopedFailure failure("RtlGetVersion", 0x80004005);
  EXPECT_EQ(GetOperatingSystemTags(), (std::vector<std::string>{"os_other", "os_version_unknown"}));
}

}  // namespace
}  // namespace Kestrune::SoftwareManagement
