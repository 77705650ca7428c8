/*
 * Keeps the plug-in's settings as text values under one registry key of the current user. Each
 * read or write opens the key, handles one value and closes it again, so nothing is cached and
 * changes made by other processes show at the next read. Flags are stored as "1" or "0", and a
 * missing or overlong value gives the getter's default. The constructor creates the keys, so it
 * comes before the first write.
 */
#include "plugin/source/configmanager.h"

#include <optional>
#include <vector>

#include "core/shared/logger.h"
#include "platform/crypto/machineid.h"
#include "platform/win32/registry.h"

using namespace Platform;

namespace {

constexpr const wchar_t* kMakerKey = L"Software\\Kestrune";
constexpr const wchar_t* kSettingsKey = L"Software\\Kestrune\\Aurelay 4 Plugin";
// In bytes: room for one digit and a terminating zero.
constexpr std::size_t kFlagLimit = 2;

// The settings key, open for the life of the object; null when it could not be opened.
class CSettingsKey {
 public:
  explicit CSettingsKey(REGSAM access) {
    // The same registry view as in EnsureKey; the two must agree, or values could be looked for in
    // a different key from the one created.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, access | KEY_WOW64_32KEY, &m_key) != ERROR_SUCCESS)
      m_key = nullptr;
  }
  ~CSettingsKey() {
    if (m_key) RegCloseKey(m_key);
  }
  // A copy would close the same handle twice.
  CSettingsKey(const CSettingsKey&) = delete;
  CSettingsKey& operator=(const CSettingsKey&) = delete;
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// The value's text up to its first zero byte; nothing when the key or value is missing or the data is longer
// than `limit` bytes. The value's type is not looked at.
std::optional<std::string> ReadText(const char* name, std::size_t limit) {
  CSettingsKey key(KEY_QUERY_VALUE);
  if (!key.Get()) return std::nullopt;
  // One byte more than the query may fill, and zeroed, so the text always ends, even when the
  // value was stored without a terminator.
  std::vector<BYTE> buffer(limit + 1, 0);
  DWORD size = static_cast<DWORD>(limit);
  // Data longer than the limit makes the query fail, so it counts as missing and is not cut short.
  if (RegQueryValueExA(key.Get(), name, nullptr, nullptr, buffer.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

void WriteText(const char* name, const std::string& text) {
  CSettingsKey key(KEY_ALL_ACCESS);
  // Stored without the terminating zero, which ReadText supplies itself.
  RegSetValueExA(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                 static_cast<DWORD>(text.size()));
}

bool ReadFlag(const char* name, bool fallback) {
  const std::optional<std::string> text = ReadText(name, kFlagLimit);
  // Only exactly "1" is true; "0", "2" and an empty text are false. The fallback serves only when
  // nothing could be read.
  return text ? *text == "1" : fallback;
}

void WriteFlag(const char* name, bool value) { WriteText(name, value ? "1" : "0"); }

void WriteLimitedText(const char* name, const std::string& text, std::size_t limit) {
  // Longer text could be written but would then read as missing, so it is refused and the earlier
  // value stays.
  if (text.size() > limit) {
    Kestrune::g_Logger.Print(Kestrune::LogLevel::Warning, "%s of %zu bytes not stored: at most %zu bytes are read back", name,
                   text.size(), limit);
    return;
  }
  WriteText(name, text);
}

void EnsureKey(const wchar_t* path) {
  HKEY key = nullptr;
  // Tries to open first, so an existing key needs only read access here; creating is left for when
  // that fails.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
      key = nullptr;
  }
  if (key) RegCloseKey(key);
}

}  // namespace

ConfigManager::ConfigManager() {
  EnsureKey(kMakerKey);
  EnsureKey(kSettingsKey);
}

// The one flag that defaults to true: notices stay on until they are turned off.
bool ConfigManager::GetNotifyMeAboutUpdates() const { return ReadFlag("notifyMeAboutUpdates", true); }
void ConfigManager::SetNotifyMeAboutUpdates(bool value) const { WriteFlag("notifyMeAboutUpdates", value); }
bool ConfigManager::GetDoNotShow() const { return ReadFlag("DoNotShow", false); }
void ConfigManager::SetDoNotShow(bool value) const { WriteFlag("DoNotShow", value); }
bool ConfigManager::GetFirstRun() const { return ReadFlag("FirstRun", false); }
void ConfigManager::SetFirstRun(bool value) const { WriteFlag("FirstRun", value); }
bool ConfigManager::GetAutosend() const { return ReadFlag("Autosend", false); }
bool ConfigManager::GetDisableDAWCheck() const { return ReadFlag("DisableDAWCheck", false); }

// A missing value and an empty one look the same to the caller.
std::string ConfigManager::GetAnalyticsSettings() const { return ReadText("AnalyticsSettings", TextLimit).value_or(""); }
std::string ConfigManager::GetSharedSettings() const { return ReadText("SharedSettings", TextLimit).value_or(""); }
std::string ConfigManager::GetDefaultSettings() const { return ReadText("DefaultSettings", TextLimit).value_or(""); }

void ConfigManager::SetDefaultSettings(const std::string& text) const {
  WriteLimitedText("DefaultSettings", text, TextLimit);
}

std::string ConfigManager::GetOnboardingData() const {
  return ReadText("OnboardingData", OnboardingDataLimit).value_or("");
}

void ConfigManager::SetOnboardingData(const std::string& text) const {
  WriteLimitedText("OnboardingData", text, OnboardingDataLimit);
}

bool ConfigManager::IsKeyWritable() const {
  WriteFlag("TestKey", true);
  // Each fallback is the opposite of what was written, so a value that cannot be read fails the
  // test. Writing both states also keeps an old value from passing for a successful write: a
  // leftover "1" passes here but fails the second check.
  if (!ReadFlag("TestKey", false)) return false;
  WriteFlag("TestKey", false);
  return !ReadFlag("TestKey", true);
}

std::string ConfigManager::GetComputerId() const { return Kestrune::Platform::GetMachineIdText("Aurelay 4 Plugin"); }
