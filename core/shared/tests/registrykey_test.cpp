/*
 * Checks that CRegistryKey opens, queries, enumerates and moves registry keys, and that failed
 * calls raise exceptions with the expected texts. The tests create their keys through the plain
 * registry functions first, so that the class under test only has to read. Failures that are hard
 * to provoke are injected by function name.
 */
#include "core/shared/registrykey.h"

#include <gtest/gtest.h>

#include "core/shared/tests/expectexception.h"
#include "platform/win32/failureinjection.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune {
namespace {

using namespace Platform;

class RegistryKey : public ::testing::Test {
 protected:
  // Writes the string with its terminating zero, hence size() + 1, and closes its own handle, so
  // the test opens the key afresh.
  static void CreateWithString(HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // Made anew for each test, as GoogleTest builds one fixture object per test. The enumeration
  // test relies on this: a "Sim Driver" left under ASIO would give it three keys, not two.
  CScopedLocalAppData root_;
};

TEST_F(RegistryKey, OpensQueriesAndNamesItselfAfterTheLastComponent) {
  CreateWithString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Sim Driver", L"CLSID", L"{0000-1111}");
  CRegistryKey key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Sim Driver", KEY_READ | KEY_WOW64_32KEY);
  EXPECT_EQ(key.name, L"Sim Driver");
  const auto value = key.QueryValue(L"CLSID");
  EXPECT_EQ(value.type, REG_SZ);
  EXPECT_EQ(value.size, value.data.size());
  EXPECT_EQ(value.GetString(), L"{0000-1111}");
  // A path without a backslash is its own last component.
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE", KEY_READ).name, L"SOFTWARE");
}

TEST_F(RegistryKey, EnumSubKeysOpensEachInIndexOrder) {
  // Created in reverse, b before A, so the expected order cannot come from the order of creation.
  CreateWithString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\b driver", L"CLSID", L"B");
  CreateWithString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\A driver", L"CLSID", L"A");
  CRegistryKey asio(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", KEY_READ);
  const std::vector<CRegistryKey> keys = asio.EnumSubKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].name, L"A driver");
  EXPECT_EQ(keys[1].name, L"b driver");
  EXPECT_EQ(keys[1].QueryValue(L"CLSID").GetString(), L"B");
  // A key without sub-keys gives an empty list, not an exception.
  EXPECT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\A driver", KEY_READ).EnumSubKeys().empty());
}

TEST_F(RegistryKey, MovingHandsTheKeyOver) {
  CreateWithString(HKEY_CURRENT_USER, L"Software\\Kestrune", L"x", L"1");
  CRegistryKey first(HKEY_CURRENT_USER, L"Software\\Kestrune", KEY_READ);
  // Kept to show that moving passes on this very handle instead of opening the key again.
  const HKEY handle = first.hkey;
  CRegistryKey second(std::move(first));
  EXPECT_EQ(first.hkey, nullptr);
  EXPECT_EQ(second.hkey, handle);
  // The target already holds an open key, so the assignment has to replace one handle with
  // another.
  CRegistryKey third(HKEY_CURRENT_USER, L"Software", KEY_READ);
  third = std::move(second);
  EXPECT_EQ(third.hkey, handle);
  EXPECT_EQ(third.QueryValue(L"x").GetString(), L"1");
}

TEST_F(RegistryKey, FailuresGiveTheirTexts) {
  CreateWithString(HKEY_CURRENT_USER, L"Software\\Kestrune", L"x", L"1");
  // Opened before any failure is injected, so only the call under test fails.
  CRegistryKey key(HKEY_CURRENT_USER, L"Software\\Kestrune", KEY_READ);
  // The number ending each text is the Win32 error code: 2 for not found, 87 for an invalid
  // parameter, and 5 for the injected access denial. The ü is expected as two UTF-8 bytes, so the
  // wide path must be converted.
  const struct {
    const char* facility;  // injected, or null
    std::function<void()> call;
    std::string pattern;
  } cases[] = {
      {nullptr, [] { CRegistryKey(HKEY_CURRENT_USER, L"Software\\M\u00fcssing", KEY_READ); },
       Literal("RegOpenKeyEx(0x80000001,Software\\M\xc3\xbcssing) failed with 2")},
      {nullptr, [] { CRegistryKey(HKEY_CURRENT_USER, nullptr, KEY_READ); },
       Literal("RegOpenKeyEx(0x80000001,(null)) failed with 87")},
      {nullptr, [&] { key.QueryValue(L"absent"); }, Literal("RegQueryValueEx() failed with 2")},
      {"RegQueryValueExW", [&] { key.QueryValue(L"x"); }, Literal("RegQueryValueEx() failed with 5")},
      {"RegEnumKeyExW", [&] { key.EnumSubKeys(); }, Literal("RegEnumKeyEx() failed with 5")},
  };
  for (const auto& c : cases) {
    // The injection ends with its loop pass and cannot reach the next case.
    std::optional<CScopedFailure> fail;
    if (c.facility) fail.emplace(c.facility, ERROR_ACCESS_DENIED);
    ExpectException(c.call, c.pattern, UnexpectedError);
  }
}

}  // namespace
}  // namespace Kestrune
