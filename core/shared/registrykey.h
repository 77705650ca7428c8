#pragma once

#include <string>
#include <vector>

#include "platform/win32/registry.h"

namespace Kestrune {

// An open registry key owned by the object.
class CRegistryKey {
 public:
  struct CValue {
    Platform::DWORD type = 0;
    std::vector<Platform::BYTE> data;
    Platform::DWORD size = 0;
    // A string value: the wide text up to its first NUL or the end of the data.
    std::wstring GetString() const;
  };

  // Throws "RegOpenKeyEx(%p,%s) failed with %d" with the sub-key as UTF-8 (kind 3).
  CRegistryKey(Platform::HKEY parent, const wchar_t* subKey, Platform::REGSAM access);
  ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;
  CRegistryKey(CRegistryKey&& other) noexcept;
  CRegistryKey& operator=(CRegistryKey&& other) noexcept;

  // Throws "RegQueryValueEx() failed with %d" (kind 3), for a missing value too.
  CValue QueryValue(const wchar_t* valueName) const;
  // The sub keys in index order, each opened for reading. Throws "RegEnumKeyEx() failed with %d".
  std::vector<CRegistryKey> EnumSubKeys() const;

  std::wstring name;  // the last component of the sub-key path
  Platform::HKEY hkey = nullptr;
};

}  // namespace Kestrune
