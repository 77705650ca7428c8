#pragma once

#include <cwctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace Platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// Key and value names compare without regard to case, as on Windows.
struct CRegistryNameLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
      return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
    });
  }
};

// A value as the Windows build stores it: string types hold UTF-16LE bytes.
struct CRegistryValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct CRegistryNode {
  std::map<std::wstring, CRegistryNode, CRegistryNameLess> keys;
  std::map<std::wstring, CRegistryValue, CRegistryNameLess> values;
};

// The registry kept in files: one file per hive inside `folder`. Each change writes the whole hive
// to a temporary file and renames it over the old one, under a lock file, so readers in any process
// see the old or the new hive, never half of one. A hive file changed by another process is read
// again before use. A damaged hive file (not the store's JSON, keys nested too deep, a value type that is
// not a 32-bit unsigned number) makes every call fail with ERROR_BADDB and is left untouched.
class CRegistryStore {
 public:
  // Keys nest at most this deep below a hive's root, as on Windows; a hive file nested deeper is damaged.
  static constexpr size_t MaxKeyDepth = 512;

  explicit CRegistryStore(std::filesystem::path folder);

  // The store under the current local application-data folder; without one, every call fails with
  // ERROR_PATH_NOT_FOUND.
  static CRegistryStore& ForLocalAppData();

  // Runs `action` on the hive's root and returns its result (or the store's own error).
  LSTATUS Read(RegistryHive hive, const std::function<LSTATUS(const CRegistryNode&)>& action);
  // Runs `action` on a copy of the hive; when it returns ERROR_SUCCESS the copy is written and kept.
  // ERROR_REGISTRY_IO_FAILED when the write fails; the hive then stays as it was.
  LSTATUS Modify(RegistryHive hive, const std::function<LSTATUS(CRegistryNode&)>& action);

  std::filesystem::path HiveFile(RegistryHive hive) const;

 private:
  struct Hive {
    CRegistryNode root;
    bool loaded = false;
    bool damaged = false;
    std::string stamp;  // identity of the file version last read
  };

  LSTATUS Refresh(RegistryHive hive, Hive& state);
  bool Write(RegistryHive hive, const CRegistryNode& root, std::string& stamp);

  std::filesystem::path folder_;
  std::mutex mutex_;
  Hive hives_[2];
};

// The hive and key path of an open key (or predefined root); false for an unknown handle.
bool ResolveRegistryKey(HKEY key, RegistryHive& hive, std::vector<std::wstring>& path);

}  // namespace Platform
