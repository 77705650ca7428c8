/*
 * Checks ConfigManager against the registry key of the current user in which it keeps its values.
 * Tests write through the class and read the raw value, or write raw values and read through the
 * class, which reaches types and lengths that the setters do not produce. Flags and texts follow
 * different rules for data that does not fit, and both are tested at their exact limits. The
 * remaining tests deal with a missing key, copies of the object and the computer id.
 */
#include "plugin/source/configmanager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/win32/registry.h"
#include "platform/win32/scopedlocalappdata.h"

namespace {

using namespace Platform;

class ConfigManagerTest : public ::testing::Test {
 protected:
  // Writes a value as another writer would, bypassing ConfigManager.
  static void SetRaw(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune\\Aurelay 4 Plugin", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void SetText(const char* name, const std::string& text) {
    SetRaw(name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
  }
  // The stored bytes as the ANSI query sees them, and the type.
  static std::string Stored(const char* name, DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune\\Aurelay 4 Plugin", 0, KEY_READ, &key) != ERROR_SUCCESS)
      return "<no key>";
    DWORD size = 0;
    std::string data;
    if (RegQueryValueExA(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
      data.resize(size);
      RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    } else {
      data = "<missing>";
    }
    RegCloseKey(key);
    return data;
  }

  CScopedLocalAppData root_;
};

TEST_F(ConfigManagerTest, AFreshAccountGetsTheKeysAndTheDefaults) {
  HKEY key = nullptr;
  // Checked before the object exists, since its constructor is what creates the keys.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune", 0, KEY_READ, &key), ERROR_SUCCESS);
  const ConfigManager config;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune\\Aurelay 4 Plugin", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Of the five flags only this one starts out true.
  EXPECT_TRUE(config.GetNotifyMeAboutUpdates());
  EXPECT_FALSE(config.GetDoNotShow());
  EXPECT_FALSE(config.GetFirstRun());
  EXPECT_FALSE(config.GetAutosend());
  EXPECT_FALSE(config.GetDisableDAWCheck());
  EXPECT_EQ(config.GetAnalyticsSettings(), "");
  EXPECT_EQ(config.GetSharedSettings(), "");
  EXPECT_EQ(config.GetDefaultSettings(), "");
  EXPECT_EQ(config.GetOnboardingData(), "");
}

TEST_F(ConfigManagerTest, FlagsAreOneCharacterTextsWithoutTerminator) {
  const ConfigManager config;
  config.SetFirstRun(true);
  DWORD type = 0;
  EXPECT_EQ(Stored("FirstRun", &type), "1");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_TRUE(config.GetFirstRun());
  config.SetNotifyMeAboutUpdates(false);
  EXPECT_EQ(Stored("notifyMeAboutUpdates"), "0");
  EXPECT_FALSE(config.GetNotifyMeAboutUpdates());
  config.SetDoNotShow(true);
  EXPECT_TRUE(config.GetDoNotShow());
}

TEST_F(ConfigManagerTest, FlagsWrittenByOthersReadWithinTwoBytes) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    bool expected;  // of "notifyMeAboutUpdates", whose default is true
  };
  const DWORD dword = 1;
  // A flag counts as read if its data fits two bytes, and then only a "1" is true; "0", "2" and an
  // empty value are false despite the default. Three bytes or a DWORD do not fit and give the
  // default.
  const Case cases[] = {
      {"one with its terminator", REG_SZ, std::string("1\0", 2), true},
      {"zero", REG_SZ, "0", false},
      {"two", REG_SZ, "2", false},
      {"empty", REG_SZ, "", false},
      {"three bytes", REG_SZ, "111", true},
      {"a DWORD", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4), true},
  };
  const ConfigManager config;
  for (const Case& c : cases) {
    SetRaw("notifyMeAboutUpdates", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(config.GetNotifyMeAboutUpdates(), c.expected) << c.name;
  }
  SetRaw("DoNotShow", REG_SZ, "1\0", 2);
  EXPECT_TRUE(config.GetDoNotShow());
  // The same DWORD of 1 that gave true above gives false here, so the result is the default of
  // each flag and not the number stored.
  SetRaw("DoNotShow", REG_DWORD, &dword, 4);
  EXPECT_FALSE(config.GetDoNotShow());  // the default
}

TEST_F(ConfigManagerTest, TextsReadUpToTheirLimitAndTheirFirstZero) {
  const ConfigManager config;
  const std::string whole(ConfigManager::TextLimit, 'x');
  SetText("SharedSettings", whole);
  EXPECT_EQ(config.GetSharedSettings(), whole);
  // One byte over the limit gives an empty text, not one cut to length.
  SetText("SharedSettings", whole + "x");
  EXPECT_EQ(config.GetSharedSettings(), "");
  SetText("OnboardingData", std::string(ConfigManager::OnboardingDataLimit, 'o'));
  EXPECT_EQ(config.GetOnboardingData().size(), ConfigManager::OnboardingDataLimit);
  SetText("OnboardingData", std::string(ConfigManager::OnboardingDataLimit + 1, 'o'));
  EXPECT_EQ(config.GetOnboardingData(), "");
  // The length of 12 is needed to get the zero and the text behind it into the string: 6 + 1 + 5
  // bytes. The reader stops at the zero.
  SetText("AnalyticsSettings", std::string("before\0after", 12));
  EXPECT_EQ(config.GetAnalyticsSettings(), "before");
}

TEST_F(ConfigManagerTest, TextsAreStoredUnchangedAndSeenByEveryInstance) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state profile=\"Kopfh\xC3\xB6rer\"/>";
  // Each call uses a temporary object, so the text can only come back from the registry. The two
  // UTF-8 bytes of the umlaut must pass through unconverted.
  ConfigManager().SetDefaultSettings(text);
  EXPECT_EQ(Stored("DefaultSettings"), text);  // no terminating zero
  EXPECT_EQ(ConfigManager().GetDefaultSettings(), text);
  ConfigManager().SetOnboardingData("{\"step\":3}");
  EXPECT_EQ(ConfigManager().GetOnboardingData(), "{\"step\":3}");
}

TEST_F(ConfigManagerTest, TextsBeyondTheirLimitAreRefusedAndTheOldValueKept) {
  const ConfigManager config;
  config.SetDefaultSettings("<state/>");
  // One byte too many, and the write is dropped whole. Storing it would make the getter return an
  // empty text and lose the old settings.
  config.SetDefaultSettings(std::string(ConfigManager::TextLimit + 1, 'x'));
  EXPECT_EQ(config.GetDefaultSettings(), "<state/>");
  config.SetDefaultSettings(std::string(ConfigManager::TextLimit, 'y'));
  EXPECT_EQ(config.GetDefaultSettings(), std::string(ConfigManager::TextLimit, 'y'));
  config.SetOnboardingData("{}");
  config.SetOnboardingData(std::string(ConfigManager::OnboardingDataLimit + 1, 'o'));
  EXPECT_EQ(config.GetOnboardingData(), "{}");
}

TEST_F(ConfigManagerTest, TheWritabilityProbeLeavesTestKeyZero) {
  const ConfigManager config;
  // The probe really writes, so it leaves a value behind that other readers of the key can see.
  EXPECT_TRUE(config.IsKeyWritable());
  EXPECT_EQ(Stored("TestKey"), "0");
}

TEST_F(ConfigManagerTest, AKeyThatCannotBeOpenedKeepsEveryAccessorOnItsDefault) {
  const ConfigManager config;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Deleted after the constructor ran, because a new object would create the key again. Neither
  // getters nor setters do so, which is why the flag set below reads as false.
  ASSERT_EQ(RegDeleteKeyW(key, L"Aurelay 4 Plugin"), ERROR_SUCCESS);
  RegCloseKey(key);
  config.SetFirstRun(true);  // lost without notice
  EXPECT_FALSE(config.GetFirstRun());
  EXPECT_TRUE(config.GetNotifyMeAboutUpdates());
  EXPECT_FALSE(config.IsKeyWritable());
  EXPECT_EQ(config.GetDefaultSettings(), "");
}

TEST_F(ConfigManagerTest, CopiesShareTheStoreAndKeepTheirOwnMode) {
  ConfigManager config;
  config.SetHeadphoneMode(false);
  config.SetFirstRun(true);
  {
    // The copy takes over the mode of that moment, and from then on each object has its own. The
    // flag lives in the registry, so both see it.
    ConfigManager copy = config;
    EXPECT_FALSE(copy.IsHeadphoneMode());
    EXPECT_TRUE(copy.GetFirstRun());
    copy.SetHeadphoneMode(true);
  }
  // The copy is gone by now, and its end must not have affected the original.
  EXPECT_FALSE(config.IsHeadphoneMode());
  EXPECT_TRUE(config.GetFirstRun());
}

TEST_F(ConfigManagerTest, TheComputerIdIsStableAndDoesNotShowTheMachineId) {
  const std::string id = ConfigManager().GetComputerId();
  EXPECT_EQ(id, ConfigManager().GetComputerId());
  std::ifstream machine("/etc/machine-id");
  std::string raw;
  // Without this file there is nothing to compare with, and only the stability of the id is
  // checked. With it, the id has 64 characters and must not contain the text of the file.
  if (std::getline(machine, raw) && !raw.empty()) {
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find(raw), std::string::npos);
  }
}

}  // namespace
