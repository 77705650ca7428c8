#include "platform/win32/sessionfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Platform {
namespace {

// Creates `path` as a folder of this user with mode 0700 and checks that what is there is that.
bool MakePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  if ((info.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace

std::optional<std::filesystem::path> CSessionFolder::Get(const std::string& subFolder) {
  const char* chosen = std::getenv("KESTRUNE_SESSION_FOLDER");
  const std::string root = chosen && *chosen ? std::string(chosen) : "/tmp/kestrune-" + std::to_string(geteuid());
  if (!MakePrivateFolder(root)) return std::nullopt;
  const std::string path = root + "/" + subFolder;
  if (!MakePrivateFolder(path)) return std::nullopt;
  return std::filesystem::path(path);
}

}  // namespace Platform
