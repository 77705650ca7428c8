#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace Platform {

// One installed product of the simulated Windows Installer.
struct CInstalledProduct {
  std::wstring productCode;  // braced GUIDs, compared without regard to case
  std::wstring upgradeCode;
  std::map<std::wstring, std::wstring> properties;
};

// The product table in one JSON file, <local app data>/Kestrune/Installer/products.json, written whole to a
// temporary file and renamed over the old one. It is also the control interface with which tests and the
// demo install and remove products. A damaged file is reported (ERROR_BAD_CONFIGURATION) and left as it is.
class CInstallerStore {
 public:
  explicit CInstallerStore(std::filesystem::path file) : file_(std::move(file)) {}
  // The store of the current local application-data folder.
  static CInstallerStore ForLocalAppData();

  // Every product in installation order, or the error: ERROR_BAD_CONFIGURATION for a damaged file (one whose
  // product or upgrade codes are not all braced GUIDs included), and then no products.
  DWORD Read(std::vector<CInstalledProduct>& products) const;
  // Adds the product, or replaces the one with its product code. ERROR_INVALID_PARAMETER for codes that
  // are not braced GUIDs; ERROR_BAD_CONFIGURATION, or ERROR_ACCESS_DENIED when the file cannot be written.
  DWORD Install(const CInstalledProduct& product);
  // ERROR_UNKNOWN_PRODUCT when it is not installed.
  DWORD Remove(const std::wstring& productCode);

  static bool IsBracedGuid(const std::wstring& text);
  static bool SameCode(const std::wstring& a, const std::wstring& b);

 private:
  DWORD Write(const std::vector<CInstalledProduct>& products);
  std::filesystem::path file_;
};

}  // namespace Platform
