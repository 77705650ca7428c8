#include "platform/win32/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/win32/failureinjection.h"
#include "platform/win32/registrystore.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Platform {
namespace {

class Registry : public ::testing::Test {
 protected:
  HKEY Create(HKEY root, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
  }
  static void SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  static void SetDword(HKEY key, const wchar_t* name, DWORD value) {
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  }
  // Size probe, then read.
  static std::vector<BYTE> Query(HKEY key, const wchar_t* name, DWORD* type) {
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS);
    std::vector<BYTE> data(size);
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, data.data(), &size), ERROR_SUCCESS);
    return data;
  }
  static std::wstring AsText(const std::vector<BYTE>& data) {
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
  }

  CScopedLocalAppData root_;
};

TEST_F(Registry, ValuesOfEachTypeReadBackAsWritten) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Kestrune");
  SetString(key, L"Name", L"Gr\u00fc\u00dfe \U0001F3A7");
  SetDword(key, L"ENABLE_LOG", 7);
  const BYTE blob[] = {0, 1, 2, 0xFF};
  ASSERT_EQ(RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);

  DWORD type = 0;
  EXPECT_EQ(AsText(Query(key, L"Name", &type)), L"Gr\u00fc\u00dfe \U0001F3A7");
  EXPECT_EQ(type, REG_SZ);
  const auto dword = Query(key, L"enable_log", &type);  // names ignore case
  ASSERT_EQ(dword.size(), 4u);
  EXPECT_EQ(dword[0], 7);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(Query(key, L"Blob", &type), std::vector<BYTE>(blob, blob + 4));
  EXPECT_EQ(type, REG_BINARY);
  RegCloseKey(key);
}

TEST_F(Registry, MissingKeysValuesAndShortBuffersGiveWindowsCodes) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Kestrune");
  SetDword(key, L"Present", 1);
  HKEY opened = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Missing", 0, KEY_READ, &opened), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(opened, nullptr);
  EXPECT_EQ(RegQueryValueExW(key, L"Absent", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  BYTE small[2];
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, L"Present", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegDeleteValueW(key, L"Absent"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x55550), L"x", nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
  RegCloseKey(key);
}

TEST_F(Registry, AnsiCallsConvertStringsAndCountTheirBytes) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Kestrune");
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e";  // UTF-8, the ANSI code page here
  ASSERT_EQ(RegSetValueExA(key, "Ansi", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                           static_cast<DWORD>(text.size())),
            ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(AsText(Query(key, L"Ansi", &type)), L"Gr\u00fc\u00dfe");  // stored as the Windows build stores it

  SetString(key, L"Wide", L"Gr\u00fc\u00dfe");  // with its terminating zero
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExA(key, "Wide", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, text.size() + 1);
  std::string read(size, 'x');
  DWORD small = size - 1;
  EXPECT_EQ(RegQueryValueExA(key, "Wide", nullptr, &type, reinterpret_cast<BYTE*>(read.data()), &small),
            ERROR_MORE_DATA);
  EXPECT_EQ(small, size);
  ASSERT_EQ(RegQueryValueExA(key, "Wide", nullptr, &type, reinterpret_cast<BYTE*>(read.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, text + std::string(1, '\0'));
  EXPECT_EQ(type, REG_SZ);

  SetDword(key, L"Number", 0x01020304);
  size = 4;
  DWORD number = 0;
  ASSERT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
  EXPECT_EQ(number, 0x01020304u);
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Registry, EnumeratesSubKeysInNameOrderThenNoMoreItems) {
  HKEY asio = Create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO");
  for (const wchar_t* name : {L"Zeta Driver", L"alpha", L"Beta"}) RegCloseKey(Create(asio, name));
  HKEY read = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO", 0, KEY_READ | KEY_WOW64_32KEY, &read), ERROR_SUCCESS);
  std::vector<std::wstring> names;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    const LSTATUS status = RegEnumKeyExW(read, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(length, std::wcslen(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha", L"Beta", L"Zeta Driver"}));
  wchar_t tiny[3];
  DWORD length = 3;
  EXPECT_EQ(RegEnumKeyExW(read, 0, tiny, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(read);
  RegCloseKey(asio);
}

TEST_F(Registry, AccessRightsOfTheHandleAreEnforced) {
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software\\Kestrune"));
  HKEY readOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(readOnly, L"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(readOnly, L"x"), ERROR_ACCESS_DENIED);
  RegCloseKey(readOnly);
}

TEST_F(Registry, DeletingKeysAndValues) {
  HKEY parent = Create(HKEY_CURRENT_USER, L"Software\\Kestrune");
  HKEY child = Create(parent, L"Child\\Grandchild");
  EXPECT_EQ(RegDeleteKeyW(parent, L"Child"), ERROR_ACCESS_DENIED) << "a key with sub keys stays";
  EXPECT_EQ(RegDeleteKeyW(parent, L"Child\\Grandchild"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, L"Child\\Grandchild"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueExW(child, L"x", 0, REG_NONE, nullptr, 0), ERROR_KEY_DELETED) << "the handle outlived its key";
  SetDword(parent, L"v", 2);
  EXPECT_EQ(RegDeleteValueW(parent, L"v"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(parent, L"v", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(child);
  RegCloseKey(parent);
}

TEST_F(Registry, CreateReportsNewOrExisting) {
  DWORD disposition = 0;
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\new", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, HiveFileHoldsStringsAsUtf16AndSurvivesARestart) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Kestrune");
  SetString(key, L"Path", L"C:\\\u00e9");
  SetDword(key, L"ENABLE_LOG", 9);
  RegCloseKey(key);

  CRegistryStore fresh(root_.path() / "registry");  // as a new process would see it
  std::vector<BYTE> stored;
  DWORD level = 0;
  ASSERT_EQ(fresh.Read(RegistryHive::CurrentUser,
                       [&](const CRegistryNode& root) -> LSTATUS {
                         const auto& node = root.keys.at(L"software").keys.at(L"KESTRUNE");
                         stored = node.values.at(L"Path").data;
                         std::memcpy(&level, node.values.at(L"ENABLE_LOG").data.data(), 4);
                         return ERROR_SUCCESS;
                       }),
            ERROR_SUCCESS);
  const std::vector<BYTE> utf16 = {'C', 0, ':', 0, '\\', 0, 0xE9, 0, 0, 0};
  EXPECT_EQ(stored, utf16);
  EXPECT_EQ(level, 9u);
}

TEST_F(Registry, ChangesOfAChildProcessAreSeen) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software\\Kestrune");
  SetDword(key, L"Counter", 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HKEY k = nullptr;
    DWORD two = 2;
    const bool ok =
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kestrune", 0, KEY_WRITE, &k) == ERROR_SUCCESS &&
        RegSetValueExW(k, L"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4) == ERROR_SUCCESS;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  DWORD type = 0;
  const auto value = Query(key, L"Counter", &type);
  ASSERT_EQ(value.size(), 4u);
  EXPECT_EQ(value[0], 2);
  RegCloseKey(key);
}

TEST_F(Registry, DamagedHiveFailsEveryCallAndIsLeftAsItWas) {
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software\\Kestrune"));
  const auto file = CRegistryStore(root_.path() / "registry").HiveFile(RegistryHive::CurrentUser);
  { std::ofstream(file, std::ios::trunc) << "{\"keys\": {\"Software\": "; }
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BADDB);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ(text.str(), "{\"keys\": {\"Software\": ");
}

TEST_F(Registry, HivesNestedTooDeeplyOrWithBadValueTypesAreDamaged) {
  RegCloseKey(Create(HKEY_CURRENT_USER, L"Software"));
  const auto file = CRegistryStore(root_.path() / "registry").HiveFile(RegistryHive::CurrentUser);
  const auto nested = [](size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "{\"keys\":{\"k\":";
    text += "{\"keys\":{},\"values\":{}}";
    for (size_t i = 0; i < levels; ++i) text += "},\"values\":{}}";
    return text;
  };
  const auto withValue = [](const std::string& value) {
    return "{\"keys\":{},\"values\":{\"v\":" + value + "}}";
  };
  const std::string damaged[] = {
      nested(100000),  // 2.3 MB: the recursive reading would overflow the stack
      nested(CRegistryStore::MaxKeyDepth + 1),
      withValue("{\"type\":1e300,\"data\":\"\"}"),
      withValue("{\"type\":4294967296,\"data\":\"\"}"),
      withValue("{\"type\":-1,\"data\":\"\"}"),
      withValue("{\"type\":3.7,\"data\":\"\"}"),
      withValue("{\"type\":\"4\",\"data\":\"\"}"),
      withValue("{\"type\":4,\"data\":7}"),
      withValue("[4]"),
      "{\"keys\":[{\"keys\":{},\"values\":{}}],\"values\":{}}",
      "{\"keys\":{},\"values\":[]}",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.substr(0, 60));
    { std::ofstream(file, std::ios::trunc) << text; }
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(CRegistryStore(root_.path() / "registry").Read(RegistryHive::CurrentUser,
                                                              [](const CRegistryNode&) { return ERROR_SUCCESS; }),
              ERROR_BADDB);
  }
  // The deepest hive the keys can make reads back.
  { std::ofstream(file, std::ios::trunc) << nested(CRegistryStore::MaxKeyDepth); }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"k", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  { std::ofstream(file, std::ios::trunc) << withValue("{\"type\":4294967295,\"data\":\"01\"}"); }
  DWORD type = 0;
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, L"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, 4294967295u);
}

TEST_F(Registry, KeysNestAtMost512LevelsDeep) {
  std::wstring path = L"k";
  for (size_t i = 1; i < CRegistryStore::MaxKeyDepth; ++i) path += L"\\k";
  HKEY deepest = Create(HKEY_CURRENT_USER, path.c_str());
  ASSERT_NE(deepest, nullptr);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(deepest, L"one-more", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key, nullptr);
  RegCloseKey(deepest);
  CRegistryStore fresh(root_.path() / "registry");  // as another process reads the hive
  EXPECT_EQ(fresh.Read(RegistryHive::CurrentUser, [](const CRegistryNode&) { return ERROR_SUCCESS; }), ERROR_SUCCESS);
}

TEST_F(Registry, TheNextWriteRemovesWhatAKilledWriteLeft) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Software");
  const auto hive = CRegistryStore(root_.path() / "registry").HiveFile(RegistryHive::CurrentUser);
  // What a process killed while writing leaves: its temporary, in the earlier and the present form.
  const pid_t child = fork();
  if (child == 0) {
    std::ofstream(hive.string() + ".tmp" + std::to_string(getpid())) << "{";
    std::ofstream(hive.string() + ".tmp" + std::to_string(getpid()) + "-3") << "{";
    _exit(0);
  }
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string running = hive.string() + ".tmp" + std::to_string(getppid()) + "-0";
  std::ofstream(running) << "{";
  SetDword(key, L"Value", 1);
  RegCloseKey(key);
  EXPECT_FALSE(std::filesystem::exists(hive.string() + ".tmp" + std::to_string(child)));
  EXPECT_FALSE(std::filesystem::exists(hive.string() + ".tmp" + std::to_string(child) + "-3"));
  EXPECT_TRUE(std::filesystem::exists(running));
}

TEST_F(Registry, WithoutLocalAppDataNothingIsReadOrWritten) {
  CScopedFailure noFolder("SHGetFolderPathW", static_cast<uint32_t>(E_FAIL));
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_PATH_NOT_FOUND);
}

TEST_F(Registry, InjectedFailuresAreReturned) {
  CScopedFailure fail("RegOpenKeyExW", ERROR_ACCESS_DENIED, CScopedFailure::Mode::NextCall);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
}  // namespace Platform
