#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Platform {

// The folder that the processes of this user share for named objects, windows and handle passing:
// /tmp/kestrune-<uid>, or $KESTRUNE_SESSION_FOLDER when set (each test program has its own), readable by its
// owner only. Sub-folders are created on demand.
class CSessionFolder {
 public:
  // The sub-folder's path, or nothing when the folder cannot be made or is not the user's own.
  static std::optional<std::filesystem::path> Get(const std::string& subFolder);
};

}  // namespace Platform
