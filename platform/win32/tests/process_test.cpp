/*
 * Checks the calls that tell a program about its surroundings: the local data folder, the path of
 * its executable, its process id and the long form of a path. Much of it concerns returned
 * lengths, which count the terminating zero in some cases and leave it out in others.
 */
#include "platform/win32/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/fileapi.h"
#include "platform/win32/knownfolders.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/scopedenvironmentvariable.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

TEST(SHGetFolderPathW, LocalAppDataComesFromTheFirstVariableSet) {
  const struct {
    const char* kestrune;
    const char* xdg;
    const char* home;
    const wchar_t* expected;
  } cases[] = {
      {"/k", "/x", "/h", L"/k"},
      {nullptr, "/x", "/h", L"/x"},
      {"", "/x", "/h", L"/x"},
      {nullptr, nullptr, "/h", L"/h/.local/share"},
  };
  for (const auto& c : cases) {
    // All three variables are set up for each case, so that the environment of the test run cannot
    // decide the result.
    CScopedEnvironmentVariable k("KESTRUNE_LOCALAPPDATA", c.kestrune), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
    wchar_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_STREQ(path, c.expected);
  }
  wchar_t path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005, nullptr, 0, path), E_INVALIDARG);
}

TEST(GetModuleFileNameW, GivesTheExecutableAndTruncatesToTheBuffer) {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::filesystem::path(WideToUtf8Text(path)).filename(), "platform_win32_tests");
  wchar_t small[5];
  // A buffer that is too small gets 4 characters and a terminating zero, and the call returns the
  // buffer's size, 5, instead of a length.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::wstring(small), std::wstring(path, 4));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(GetModuleFileNameW, ReportsAGivenExecutablePathUntilItIsTakenBack) {
  SetExecutablePath(L"C:\\Program Files\\Host\\Host.exe");
  wchar_t path[MAX_PATH];
  // The path has 30 characters; the terminating zero is not counted.
  EXPECT_EQ(GetModuleFileNameW(nullptr, path, MAX_PATH), 30u);
  EXPECT_STREQ(path, L"C:\\Program Files\\Host\\Host.exe");
  // The given path holds for the whole process, so it must be taken back or later tests would see
  // Host.exe too.
  SetExecutablePath(std::nullopt);
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  EXPECT_EQ(std::filesystem::path(WideToUtf8Text(path)).filename(), "platform_win32_tests");
}

TEST(GetLongPathNameW, ExistingPathIsItsOwnLongForm) {
  CScopedLocalAppData folder;
  const std::wstring file = Utf8ToWideText((folder.path() / "a file.txt").string());
  std::ofstream(WideToUtf8Text(file)) << "x";
  // With no buffer the result is the size needed, terminating zero included; on success it is the
  // length without it. A path of 20 characters gives 21 here and 20 below.
  const DWORD needed = GetLongPathNameW(file.c_str(), nullptr, 0);
  EXPECT_EQ(needed, file.size() + 1);
  std::wstring buffer(needed, L'\0');
  EXPECT_EQ(GetLongPathNameW(file.c_str(), buffer.data(), needed), file.size());
  // `buffer` is one character longer than the path because it holds the terminating zero as well,
  // so the comparison goes through c_str().
  EXPECT_EQ(buffer.c_str(), file);
  EXPECT_EQ(GetLongPathNameW(L"/no/such/file", buffer.data(), needed), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace Platform
