// Linked into every test program: the program gets a folder of its own under the temporary folder, made
// before anything else runs and removed, with everything in it, when the program ends. The temporary folder
// (TMPDIR), the local application-data folder (named beyond ASCII) and the session folder of named objects,
// windows and channels all point into it, and the processes a test starts inherit them: two runs on one
// machine never meet, a test's child processes still find it, and nothing is left behind.
//
// A program that is killed never removes its folder: each program holds a lock on its folder while it runs
// (and so do the programs it starts, which inherit it and may still use the folder), and removes the folders
// of the others whose lock is free, that were made whole (the lock is taken before the application-data
// folder is made) and whose process has ended (a program of an earlier build takes no lock).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr char kPrefix[] = "kestrune-test-";
constexpr char kAppData[] = "app data \u00e9";

// The folder opened with its lock taken: -1 when it cannot be opened or locked.
int LockFolder(const std::filesystem::path& folder, int openFlags, int lockFlags) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | openFlags);
  if (fd < 0) return -1;
  if (flock(fd, lockFlags) == 0) return fd;
  close(fd);
  return -1;
}

// Whether the process a folder is named after may still run: its id, up to the dash after it.
bool OwnerMayRun(const std::string& name) {
  const std::size_t from = sizeof kPrefix - 1;
  const std::size_t dash = name.find('-', from);
  if (dash == std::string::npos || dash - from > 9) return true;
  pid_t owner = 0;
  for (std::size_t i = from; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return true;
    owner = owner * 10 + (name[i] - '0');
  }
  return owner == 0 || kill(owner, 0) == 0 || errno != ESRCH;
}

void RemoveStaleFolders(const std::filesystem::path& base, const std::filesystem::path& own) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path folder = it->path();
    const std::string name = folder.filename().string();
    if (folder == own || name.rfind(kPrefix, 0) != 0 || OwnerMayRun(name)) continue;
    const int fd = LockFolder(folder, O_CLOEXEC, LOCK_EX | LOCK_NB);
    if (fd < 0) continue;
    std::error_code ignored;
    if (std::filesystem::is_directory(folder / kAppData, ignored)) std::filesystem::remove_all(folder, ignored);
    close(fd);
  }
}

class CTestProcessFolder {
 public:
  CTestProcessFolder() : owner_(getpid()) {
    const char* tmp = getenv("TMPDIR");
    const std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
    std::string pattern = (base / (kPrefix + std::to_string(owner_) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return;  // the tests then use the shared folders
    folder_ = pattern;
    lock_ = LockFolder(folder_, 0, LOCK_EX);  // inherited by the programs the tests start
    const std::filesystem::path appData = folder_ / kAppData;
    std::error_code ignored;
    std::filesystem::create_directory(appData, ignored);
    setenv("TMPDIR", folder_.c_str(), 1);
    setenv("KESTRUNE_LOCALAPPDATA", appData.c_str(), 1);
    setenv("KESTRUNE_SESSION_FOLDER", (folder_ / "session").c_str(), 1);
    RemoveStaleFolders(base, folder_);
  }
  ~CTestProcessFolder() {
    if (folder_.empty() || getpid() != owner_) return;  // a forked child leaves its parent's folder alone
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    if (lock_ >= 0) close(lock_);
  }

 private:
  pid_t owner_;
  std::filesystem::path folder_;
  int lock_ = -1;
};

// Made before the test files' own static objects and destroyed after them.
__attribute__((init_priority(101))) CTestProcessFolder folder;

}  // namespace
