/*
 * Checks the log's line format, its level, the place of its file, the clean-up of old files and
 * the termination handler. Some tests write through the process-wide g_Logger, whose file they
 * share; they set the level they need first and then search the file for text of their own. The
 * others build CLogger objects under a temporary application data folder, because level, path and
 * clean-up are settled when a logger is constructed, so everything it reads must be in place
 * before that.
 */
#include "core/shared/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/shared/tests/patterns.h"
#include "platform/win32/registry.h"
#include "platform/win32/scopedenvironmentvariable.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Kestrune {
namespace {

// A file that is missing or empty gives an empty string, so a failed write shows up as text not
// found.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both separators count, whatever the platform: a backslash path is cut to its last component just
// as a slash path is.
TEST(SourceFileName, DropsFoldersAndExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\src\\ambivox\\applicationfactory.cpp", "applicationfactory"},
      {"/work/core/shared/logger.cpp", "logger"},
      {"main.cpp", "main"},
      {"noextension", "noextension"},
  };
  for (const auto& c : cases) EXPECT_EQ(SourceFileName(c.path), c.name) << c.path;
}

TEST(CLogger, WritesCaughtExceptionLineWithPrefix) {
  CLogger::GetInstance();  // the engine writer must not disturb the process writer
  g_Logger.level = 5;
  LogCaughtException("/x/y/browserprocesshandler.cpp", 42, std::runtime_error("boom"));
  const std::string text = ReadAll(g_Logger.GetLogFilePath());
  // Searches for the pattern anywhere, since the file may already hold lines of other tests.
  EXPECT_TRUE(Testing::ContainsPattern(
      text, R"(\[\d{2}-\d{2}-\d{4} \d{2}:\d{2}\] browserprocesshandler\(42\): Caught exception:\n\tboom\n)"))
      << text;
}

TEST(CLogger, ThresholdOverloadRespectsLevel) {
  // At level 2 the Info line must be dropped and the Error line written. The level goes back to 5
  // before the file is read.
  g_Logger.level = 2;
  g_Logger.Print(LogLevel::Info, "hidden %d", 1);
  g_Logger.Print(LogLevel::Error, "shown %d", 2);
  g_Logger.level = 5;
  const std::string text = ReadAll(g_Logger.GetLogFilePath());
  EXPECT_EQ(text.find("hidden 1"), std::string::npos);
  EXPECT_NE(text.find("shown 2"), std::string::npos);
}

// ASSERT_EQ needs a function returning void and leaves only this helper: after a failure the
// calling test goes on with the failure recorded.
void SetRegistryLevel(Platform::DWORD type, const std::vector<Platform::BYTE>& data) {
  Platform::HKEY key = nullptr;
  ASSERT_EQ(Platform::RegCreateKeyExW(Platform::HKEY_CURRENT_USER, L"Software\\Kestrune", 0, nullptr, 0,
                                      Platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            Platform::ERROR_SUCCESS);
  ASSERT_EQ(
      Platform::RegSetValueExW(key, L"ENABLE_LOG", 0, type, data.data(), static_cast<Platform::DWORD>(data.size())),
      Platform::ERROR_SUCCESS);
  Platform::RegCloseKey(key);
}

// Registry strings are stored with their terminating zero, hence size() + 1: "6" takes two wide
// characters.
std::vector<Platform::BYTE> WideBytes(const std::wstring& text) {
  std::vector<Platform::BYTE> bytes((text.size() + 1) * sizeof(wchar_t));
  std::memcpy(bytes.data(), text.c_str(), bytes.size());
  return bytes;
}

// A source that gives no number passes the choice on: "verbose" yields to the registry's 2, and a
// binary registry value yields to the default 5. The DWORD data are little-endian, so {7, 0, 0, 0}
// is 7, which the environment's 0 overrides.
TEST(CLogger, LevelComesFromEnvironmentThenRegistryThenFive) {
  const struct {
    const char* what;
    const char* environment;  // null: not set
    std::optional<Platform::DWORD> registryType;
    std::vector<Platform::BYTE> registryData;
    int level;
  } cases[] = {
      {"nothing set", nullptr, std::nullopt, {}, 5},
      {"environment", "9", std::nullopt, {}, 9},
      {"environment before registry", "0", Platform::REG_DWORD, {7, 0, 0, 0}, 0},
      {"registry DWORD", nullptr, Platform::REG_DWORD, {3, 0, 0, 0}, 3},
      {"registry string", nullptr, Platform::REG_SZ, WideBytes(L"6"), 6},
      {"environment not a number", "verbose", Platform::REG_DWORD, {2, 0, 0, 0}, 2},
      {"registry of another type", nullptr, Platform::REG_BINARY, {1}, 5},
  };
  for (const auto& c : cases) {
    Platform::CScopedLocalAppData root;
    Platform::CScopedEnvironmentVariable variable("KESTRUNE_ENABLE_LOG", c.environment);
    if (c.registryType) SetRegistryLevel(*c.registryType, c.registryData);
    // The logger is built last, after variable and registry value are set, because its constructor
    // picks the level.
    EXPECT_EQ(CLogger().level, c.level) << c.what;
  }
}

// A backslash in the sub-folder makes two folder levels, and Logs comes last in each path. The
// process id in the file name keeps programs running at the same time apart.
TEST(CLogger, FileLiesInTheSubFolderNamedAfterExecutableAndProcess) {
  Platform::CScopedLocalAppData root;
  const struct {
    std::wstring subFolder;
    std::filesystem::path folder;
  } cases[] = {
      {L"", root.path() / "Kestrune" / "Logs"},
      {L"Aurelay 4\\Measure", root.path() / "Kestrune" / "Aurelay 4" / "Measure" / "Logs"},
      {L"Messr\u00e4ume \U0001F3A7", root.path() / "Kestrune" / "Messr\u00e4ume \U0001F3A7" / "Logs"},
  };
  for (const auto& c : cases) {
    CLogger logger(c.subFolder);
    EXPECT_TRUE(std::filesystem::is_directory(c.folder));
    EXPECT_EQ(logger.GetLogFilePath(), c.folder / ("core_shared_tests." + std::to_string(getpid()) + ".log"));
    logger.Print("line %d", 1);
    // Reads the file while the logger is still open, so the line must not wait in a buffer for the
    // destructor.
    EXPECT_NE(ReadAll(logger.GetLogFilePath()).find("] line 1\n"), std::string::npos) << "flushed at once";
  }
}

// The limit is 168 hours: the log of 192 hours goes and that of 144 stays. The text file is far
// older but stays, as it is no log file.
TEST(CLogger, StartUpDeletesLogFilesOlderThanSevenDays) {
  Platform::CScopedLocalAppData root;
  const auto folder = root.path() / "Kestrune" / "Logs";
  std::filesystem::create_directories(folder);
  const auto now = std::filesystem::file_time_type::clock::now();
  const struct {
    const char* name;
    int ageHours;
    bool kept;
  } cases[] = {
      {"old.123.log", 8 * 24, false},
      {"recent.456.log", 6 * 24, true},
      {"old-notes.txt", 30 * 24, true},
  };
  for (const auto& c : cases) {
    std::ofstream(folder / c.name) << "x";
    // The age is set after the write, which would otherwise reset it to now.
    std::filesystem::last_write_time(folder / c.name, now - std::chrono::hours(c.ageHours));
  }
  CLogger logger;
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(folder / c.name), c.kept) << c.name;
}

// The statement runs in a child process, so the handler set there does not stay in this one. The
// empty pattern accepts any error output; the real check is the line the child leaves in the log.
TEST(OnTerminateDeathTest, LogsAndAborts) {
  g_Logger.level = 5;
  EXPECT_DEATH(
      {
        std::set_terminate(OnTerminate);
        std::terminate();
      },
      "");
  EXPECT_NE(ReadAll(g_Logger.GetLogFilePath()).find("] Termination handler invoked\n"), std::string::npos);
}

}  // namespace
}  // namespace Kestrune
