#include "platform/win32/temporaryfiles.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <string>
#include <string_view>

#include "platform/win32/processobject.h"

namespace Platform {
namespace {

constexpr std::string_view kMarker = ".tmp";

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The pid of a temporary of a file like `destination`, or 0 when `name` is not one.
DWORD TemporaryOwner(const std::string& name, const std::filesystem::path& destination) {
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string::npos || marker == 0) return 0;
  const std::filesystem::path base = name.substr(0, marker);
  const std::filesystem::path extension = destination.extension();
  if (extension.empty() ? base != destination.filename() : base.extension() != extension) return 0;
  std::string_view rest = std::string_view(name).substr(marker + kMarker.size());
  const size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    if (!AllDigits(rest.substr(dash + 1))) return 0;
    rest = rest.substr(0, dash);
  }
  if (!AllDigits(rest)) return 0;
  const unsigned long long pid = std::stoull(std::string(rest));
  return pid == 0 || pid > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(pid);
}

}  // namespace

std::filesystem::path TemporaryPathFor(const std::filesystem::path& destination) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = destination;
  temporary += std::string(kMarker) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return temporary;
}

void RemoveStaleTemporaries(const std::filesystem::path& destination) {
  const std::filesystem::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const DWORD pid = TemporaryOwner(entry.path().filename().string(), destination);
    if (pid == 0 || IsProcessRunning(pid)) continue;
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace Platform
