#pragma once

#include <string>
#include <vector>

// The host program the plug-in runs in, and the table of hosts whose offline rendering the plug-in notices.
class DawHostInfo {
 public:
  struct ListedHost {
    std::string executableName;
    std::string minimumVersion;
  };

  DawHostInfo(std::string executableName, std::string productVersion)
      : m_executableName(std::move(executableName)), m_productVersion(std::move(productVersion)) {}
  // The running host's name and product version.
  static DawHostInfo ForRunningHost();

  const std::string& GetExecutableName() const { return m_executableName; }
  const std::string& GetProductVersion() const { return m_productVersion; }

  // True when an entry has exactly this executable name (case counts) and a minimum version that the product
  // version reaches.
  bool IsListed() const;

  static const std::vector<ListedHost>& GetListedHosts();

 private:
  std::string m_executableName;
  std::string m_productVersion;
};

// The host executable's full path, as UTF-8.
std::string GetHostExecutablePath();
// Its file name: the part after the last backslash (or slash, the separator here).
std::string GetHostExecutableName();
// The product version of its version resource (the string table's "ProductVersion" of the preferred
// translation, else the fixed information's four parts without leading zero parts); empty without one.
std::string GetHostProductVersion();
// Dotted version texts compared component by component (each the decimal value of its characters, a missing
// component 0): -1, 0 or 1. "2019.1" equals "2019.01", "9.5" is below "10".
int CompareVersionTexts(const std::string& a, const std::string& b);
// Whether the running host is listed; false, logged, when finding that out fails.
bool IsListedDawHost();
