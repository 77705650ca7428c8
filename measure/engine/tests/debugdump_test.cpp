/*
 * Writes small dumps through WriteDebugDump into the real dump folder and reads them back. The
 * fixture gives the files a prefix of this process, finds them again by that prefix and removes
 * them after each test, so the tests can count on starting without dumps of their own. Covered are
 * the file name, the contents, a name already taken, and input or a folder that yields no file.
 */
#include "measure/engine/debugdump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/shared/logger.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/process.h"

namespace Kestrune::TestScenarios {
namespace {

namespace fs = std::filesystem;

// The dumps lie in a folder beside the log file, so the logger's path decides where the tests
// look.
fs::path DumpFolder() { return CLogger::GetInstance().GetLogFilePath().parent_path() / "Dumps"; }

// This process's dumps of `prefix`, removed when the test ends.
class DebugDump : public ::testing::Test {
 protected:
  // The error code overload keeps a file that cannot be removed from throwing out of the teardown.
  void TearDown() override {
    std::error_code error;
    for (const auto& path : Made()) fs::remove(path, error);
  }
  // Looks for the prefix anywhere in the name, since a clash puts a number in front of it, as in
  // 1_Probe1234_1700000000.raw. A folder that cannot be opened gives an empty list.
  std::vector<fs::path> Made() const {
    std::vector<fs::path> made;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(DumpFolder(), error))
      if (entry.path().filename().string().find(prefix) != std::string::npos) made.push_back(entry.path());
    return made;
  }
  static uint64_t Now() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  }
  // The process id keeps test processes running side by side from removing each other's files. The
  // closing "_" stops Probe12 from matching Probe123.
  const std::string prefix = "Probe" + std::to_string(Platform::GetCurrentProcessId()) + "_";
};

std::vector<char> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DebugDump, WritesTheBytesUnderTheSecondsSince1970AndNumbersAClash) {
  // The zeros and 0xff would show a write that stops at a zero byte.
  const std::vector<char> bytes = {0, 1, 2, static_cast<char>(0xff), 'x', 0};
  // The clock is read on both sides of the write, so the second in the name has to lie between the
  // two readings.
  const uint64_t before = Now();
  const fs::path first = WriteDebugDump(prefix, bytes.data(), bytes.size());
  const uint64_t after = Now();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.parent_path(), DumpFolder());
  EXPECT_EQ(Contents(first), bytes);
  const std::string name = first.filename().string();
  ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
  // Demands at least one character between prefix and ".raw"; otherwise the number below would be
  // cut from nothing and std::stoull would throw.
  ASSERT_GT(name.size(), prefix.size() + 4) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".raw");
  const uint64_t seconds = std::stoull(name.substr(prefix.size(), name.size() - prefix.size() - 4));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);

  // The same name once more: a running number and "_" in front, the first file untouched.
  const fs::path taken = DumpFolder() / (prefix + std::to_string(Now()) + ".raw");
  // The first dump already holds this name unless the second has changed since; then a file is
  // planted to force the clash.
  if (!fs::exists(taken)) std::ofstream(taken, std::ios::binary) << "old";
  const std::string again = WriteDebugDump(prefix, bytes.data(), 3);
  ASSERT_FALSE(again.empty());
  const std::string againName = fs::path(again).filename().string();
  // If the clock moves on between Now() and the write, the name is free and carries no number, so
  // there is nothing to check here.
  if (againName.find(prefix) != 0) {  // not a second later
    const size_t underscore = againName.find('_');
    ASSERT_NE(underscore, std::string::npos) << againName;
    EXPECT_GT(underscore, 0u) << againName;
    EXPECT_EQ(againName.find_first_not_of("0123456789"), underscore) << againName;
  }
  EXPECT_EQ(Contents(again), std::vector<char>(bytes.begin(), bytes.begin() + 3));
  EXPECT_EQ(Contents(first), bytes);
}

TEST_F(DebugDump, NothingToWriteOrAFailedWriteLeavesNoFileAndThrowsNothing) {
  const char data[] = {1, 2, 3};
  struct Case {
    const char* what;
    std::string prefix;
    const void* data;
    size_t bytes;
    bool logged;
  };
  const Case cases[] = {
      {"no bytes", prefix, data, 0, false},
      {"no data", prefix, nullptr, 3, false},
      {"a folder that is not there", prefix + "missing/", data, 3, true},
  };
  for (const Case& c : cases) {
    // Starts as something other than the expected result, so an empty path must come from the
    // call.
    std::string path = "unset";
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
      EXPECT_NO_THROW(path = WriteDebugDump(c.prefix, c.data, c.bytes)) << c.what;
    });
    EXPECT_EQ(path, "") << c.what;
    // This would also catch a writer that creates the missing folder, because the folder's own
    // name contains the prefix.
    EXPECT_TRUE(Made().empty()) << c.what;
    // Empty input passes silently; only the failed write may leave a caught exception in the log.
    EXPECT_EQ(log.find("Caught exception") != std::string::npos, c.logged) << c.what << ": " << log;
  }
}

}  // namespace
}  // namespace Kestrune::TestScenarios
