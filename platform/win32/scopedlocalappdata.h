#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/win32/scopedenvironmentvariable.h"

namespace Platform {

// Gives the process a fresh, empty local application-data folder ($KESTRUNE_LOCALAPPDATA, its name not
// plain ASCII) for the life of the object; the folder is removed and the previous setting restored
// afterwards.
// Tests use it so that each case has its own registry and log files.
class CScopedLocalAppData {
 public:
  CScopedLocalAppData();
  ~CScopedLocalAppData();
  CScopedLocalAppData(const CScopedLocalAppData&) = delete;
  CScopedLocalAppData& operator=(const CScopedLocalAppData&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<CScopedEnvironmentVariable> variable_;
};

}  // namespace Platform
