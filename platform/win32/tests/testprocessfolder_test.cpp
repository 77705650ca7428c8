// The folder every test program makes for itself: what a program leaves behind when it is killed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// This program once more, running no test, with its temporary folder at `tmp`; its exit status.
int RunSelfWithTemporaryFolder(const std::filesystem::path& tmp) {
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    if (std::string(*v).rfind("TMPDIR=", 0) != 0) variables.emplace_back(*v);
  }
  variables.push_back("TMPDIR=" + tmp.string());
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe", filter = "--gtest_filter=-*";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return status;
}

// The id of a process that has ended (and been reaped).
std::string EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return std::to_string(child);
}

TEST(TestProcessFolder, AKilledProgramsFolderIsRemovedByTheNext) {
  const std::filesystem::path tmp = std::filesystem::path(std::getenv("TMPDIR")) / "programs";
  std::filesystem::create_directory(tmp);
  const std::string ended = EndedProcess();
  // As a killed program leaves its folder: made whole, its process ended, nobody holding its lock.
  const std::string killed = "kestrune-test-" + ended + "-aaaaaa";
  std::filesystem::create_directories(tmp / killed / "app data \u00e9" / "settings");
  std::filesystem::create_directories(tmp / killed / "session");
  std::ofstream(tmp / killed / "app data \u00e9" / "settings" / "hive") << "x";
  // Kept: a folder still locked (a program that shares the folder, or one whose id is not seen from here);
  // one being made (not yet whole); one of a running process that takes no lock (an earlier build); names
  // that are not a process's; folders of other kinds.
  const std::string running = "kestrune-test-" + ended + "-bbbbbb", beingMade = "kestrune-test-" + ended + "-cccccc";
  const std::string unlocked = "kestrune-test-" + std::to_string(getppid()) + "-dddddd";
  const std::set<std::string> otherNames = {"kestrune-test-x-eeeeee", "kestrune-test--ffffff", "kestrune-test-",
                                            "kestrune-test-0-gggggg", "kestrune-test-99999999999-hhhhhh", "other"};
  for (const std::string& name : {running, unlocked}) {
    std::filesystem::create_directories(tmp / name / "app data \u00e9");
  }
  std::filesystem::create_directory(tmp / beingMade);
  for (const std::string& name : otherNames) std::filesystem::create_directories(tmp / name / "app data \u00e9");
  std::ofstream(tmp / ("kestrune-test-" + ended + "-file")) << "x";
  const int lock = open((tmp / running).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  const int status = RunSelfWithTemporaryFolder(tmp);
  close(lock);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The program removed the killed one's folder and its own, and nothing else.
  std::set<std::string> kept = otherNames;
  kept.insert({running, beingMade, unlocked, "kestrune-test-" + ended + "-file"});
  EXPECT_EQ(Names(tmp), kept);
  EXPECT_TRUE(std::filesystem::exists(tmp / running / "app data \u00e9"));

  // Unlocked now, the locked one's folder is stale too.
  EXPECT_EQ(RunSelfWithTemporaryFolder(tmp), 0);
  kept.erase(running);
  EXPECT_EQ(Names(tmp), kept);
  std::filesystem::remove_all(tmp);
}

}  // namespace
