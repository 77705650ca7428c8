#pragma once

#include <string>

namespace Kestrune {

// A module's path, by default the running executable's.
class CModulePath {
 public:
  CModulePath();
  explicit CModulePath(std::wstring path) : path_(std::move(path)) {}

  const std::wstring& GetPath() const { return path_; }
  // The part after the last backslash (or slash, the separator here); the whole path when there is none.
  std::wstring GetFileName() const;

 private:
  std::wstring path_;
};

}  // namespace Kestrune
