// The folder every test program makes for itself: what a program leaves behind when it is killed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/win32/scopedenvironmentvariable.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/win32/tests/polling.h"
#include "platform/win32/tests/support/endedprocess.h"

extern char** environ;

namespace Platform {
namespace {

const std::string kAppData = "app data \u00e9";

std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::filesystem::path OwnFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp ? tmp : "";
}

// This program once more, with its temporary folder at `tmp`, running the tests `filter` names (none by
// default); its exit code, 128 and the signal for one that was killed.
DWORD RunSelf(const std::filesystem::path& tmp, const std::string& filter = "-*") {
  CScopedEnvironmentVariable folder("TMPDIR", tmp.c_str());
  CPeerProcess program("/proc/self/exe", "--gtest_filter=" + filter);
  return program.ExitCode();
}

// Whether nobody holds the folder's lock (or it is gone).
bool LockIsFree(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST(TestProcessFolder, ItsOwnFolderIsLockedWhileItRuns) {
  const std::filesystem::path own = OwnFolder();
  ASSERT_EQ(own.filename().string().rfind("kestrune-test-" + std::to_string(getpid()) + "-", 0), 0u) << own;
  EXPECT_TRUE(std::filesystem::is_directory(own / kAppData));
  EXPECT_FALSE(LockIsFree(own));
}

TEST(TestProcessFolder, AKilledProgramsFolderIsRemovedByTheNext) {
  const std::filesystem::path tmp = OwnFolder() / "programs";
  const std::filesystem::path outside = OwnFolder() / "outside";
  std::filesystem::create_directory(tmp);
  std::filesystem::create_directories(outside / kAppData);
  const std::string ended = std::to_string(EndedProcessId());
  const std::string stem = "kestrune-test-" + ended + "-";
  // As a killed program leaves its folder: made whole, its process ended, nobody holding its lock. One also
  // holds a link to a folder outside, which stays.
  const std::string killed = stem + "aaaaaa", killedWithLink = stem + "iiiiii";
  std::filesystem::create_directories(tmp / killed / kAppData / "settings");
  std::filesystem::create_directories(tmp / killed / "session");
  std::ofstream(tmp / killed / kAppData / "settings" / "hive") << "x";
  std::filesystem::create_directories(tmp / killedWithLink / kAppData);
  std::filesystem::create_directory_symlink(outside, tmp / killedWithLink / kAppData / "link");
  // Kept: a folder still locked (by a program it started, or one whose id is not seen from here); one being
  // made (not yet whole); one of a running process that takes no lock (an earlier build); names that are not
  // a process's; a link to a folder outside; a file; folders of other kinds.
  const std::string running = stem + "bbbbbb", beingMade = stem + "cccccc", link = stem + "link";
  const std::string unlocked = "kestrune-test-" + std::to_string(getppid()) + "-dddddd";
  const std::set<std::string> otherNames = {"kestrune-test-x-eeeeee", "kestrune-test--ffffff", "kestrune-test-",
                                            "kestrune-test-0-gggggg", "kestrune-test-99999999999-hhhhhh", "other"};
  for (const std::string& name : {running, unlocked}) std::filesystem::create_directories(tmp / name / kAppData);
  std::filesystem::create_directory(tmp / beingMade);
  for (const std::string& name : otherNames) std::filesystem::create_directories(tmp / name / kAppData);
  std::filesystem::create_directory_symlink(outside, tmp / link);
  std::ofstream(tmp / (stem + "file")) << "x";
  const int lock = open((tmp / running).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  const DWORD exitCode = RunSelf(tmp);
  close(lock);
  EXPECT_EQ(exitCode, 0u);
  // The program removed the killed ones' folders and its own, and nothing else.
  std::set<std::string> kept = otherNames;
  kept.insert({running, beingMade, unlocked, link, stem + "file"});
  EXPECT_EQ(Names(tmp), kept);
  EXPECT_TRUE(std::filesystem::exists(tmp / running / kAppData));
  EXPECT_TRUE(std::filesystem::is_directory(outside / kAppData));

  // Unlocked now, the locked one's folder is stale too.
  EXPECT_EQ(RunSelf(tmp), 0u);
  kept.erase(running);
  EXPECT_EQ(Names(tmp), kept);
  std::filesystem::remove_all(tmp);
  std::filesystem::remove_all(outside);
}

// Run by the test below as a program of its own: starts a program that outlives it (silent, and ending by
// itself within a minute), writes that one's id to the file $KESTRUNE_FOLDER_PROBE names, and is killed.
TEST(TestProcessFolder, ProbeKilledWhileAProgramItStartedRuns) {
  const char* file = std::getenv("KESTRUNE_FOLDER_PROBE");
  if (!file) GTEST_SKIP() << "started by AProgramAKilledOneStartedKeepsItsFolder";
  posix_spawn_file_actions_t silent;
  posix_spawn_file_actions_init(&silent);
  posix_spawn_file_actions_addopen(&silent, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&silent, 1, 2);
  std::string program = "/bin/sleep", seconds = "60";
  char* argv[] = {program.data(), seconds.data(), nullptr};
  pid_t child = 0;
  const int started = posix_spawn(&child, program.c_str(), &silent, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&silent);
  ASSERT_EQ(started, 0);
  std::ofstream(file) << child << "\n";
  raise(SIGKILL);
}

// Kills the process when it goes, whatever the test's checks found.
class CKilledAtEnd {
 public:
  explicit CKilledAtEnd(pid_t pid) : pid_(pid) {}
  ~CKilledAtEnd() { Kill(); }
  CKilledAtEnd(const CKilledAtEnd&) = delete;
  CKilledAtEnd& operator=(const CKilledAtEnd&) = delete;
  void Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

TEST(TestProcessFolder, AProgramAKilledOneStartedKeepsItsFolder) {
  const std::filesystem::path tmp = OwnFolder() / "killed";
  const std::filesystem::path idFile = OwnFolder() / "outliving-program";
  std::filesystem::create_directory(tmp);
  CScopedEnvironmentVariable probe("KESTRUNE_FOLDER_PROBE", idFile.c_str());
  const DWORD exitCode = RunSelf(tmp, "TestProcessFolder.ProbeKilledWhileAProgramItStartedRuns");
  pid_t id = 0;
  std::ifstream(idFile) >> id;
  CKilledAtEnd outliving(id);
  ASSERT_EQ(exitCode, 128u + SIGKILL);
  ASSERT_GT(id, 0);
  const std::set<std::string> left = Names(tmp);
  ASSERT_EQ(left.size(), 1u);

  // The killed program's folder stays while the program it started may still use it.
  EXPECT_EQ(RunSelf(tmp), 0u);
  EXPECT_EQ(Names(tmp), left);
  outliving.Kill();
  EXPECT_TRUE(Eventually([&] { return LockIsFree(tmp / *left.begin()); }));
  EXPECT_EQ(RunSelf(tmp), 0u);
  EXPECT_TRUE(Names(tmp).empty());
  std::filesystem::remove_all(tmp);
  std::filesystem::remove(idFile);
}

}  // namespace
}  // namespace Platform
