// Linked into every test program: the program gets a folder of its own under the temporary folder, made
// before anything else runs and removed, with everything in it, when the program ends. The temporary folder
// (TMPDIR), the local application-data folder (named beyond ASCII) and the session folder of named objects,
// windows and channels all point into it, and the processes a test starts inherit them: two runs on one
// machine never meet, a test's child processes still find it, and nothing is left behind.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class CTestProcessFolder {
 public:
  CTestProcessFolder() : owner_(getpid()) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrune-test-" + std::to_string(owner_) +
                          "-XXXXXX";
    if (!mkdtemp(pattern.data())) return;  // the tests then use the shared folders
    folder_ = pattern;
    const std::filesystem::path appData = folder_ / "app data \u00e9";
    std::error_code ignored;
    std::filesystem::create_directory(appData, ignored);
    setenv("TMPDIR", folder_.c_str(), 1);
    setenv("KESTRUNE_LOCALAPPDATA", appData.c_str(), 1);
    setenv("KESTRUNE_SESSION_FOLDER", (folder_ / "session").c_str(), 1);
  }
  ~CTestProcessFolder() {
    if (folder_.empty() || getpid() != owner_) return;  // a forked child leaves its parent's folder alone
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  pid_t owner_;
  std::filesystem::path folder_;
};

// Made before the test files' own static objects and destroyed after them.
__attribute__((init_priority(101))) CTestProcessFolder folder;

}  // namespace
