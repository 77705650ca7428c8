#pragma once

#include <cstddef>
#include <string>

// The plug-in's settings outside the host's project: values under HKEY_CURRENT_USER
// "Software\Kestrune\Aurelay 4 Plugin" (32-bit view), shared by every instance in every host and by both
// plug-in builds. Nothing is kept in memory: every accessor opens the key, reads or writes one value and closes
// it again. No accessor throws; a failed read gives the value's default, a failed write is lost.
class ConfigManager {
 public:
  static constexpr std::size_t TextLimit = 102400;           // bytes read of a text value
  static constexpr std::size_t OnboardingDataLimit = 3000;

  // Makes sure that the key and its parent exist.
  ConfigManager();

  bool GetNotifyMeAboutUpdates() const;  // default true
  void SetNotifyMeAboutUpdates(bool value) const;
  bool GetDoNotShow() const;
  void SetDoNotShow(bool value) const;
  bool GetFirstRun() const;
  void SetFirstRun(bool value) const;
  bool GetAutosend() const;
  bool GetDisableDAWCheck() const;
  std::string GetAnalyticsSettings() const;
  std::string GetSharedSettings() const;
  std::string GetDefaultSettings() const;
  // A text longer than the value's read limit would read back as empty: it is refused (logged) and the stored
  // value is kept.
  void SetDefaultSettings(const std::string& text) const;
  std::string GetOnboardingData() const;
  void SetOnboardingData(const std::string& text) const;

  // Writes "TestKey" true and false, reading each back; true when both read-backs match. "TestKey" stays "0".
  bool IsKeyWritable() const;

  // An opaque, stable identifier of the computer.
  std::string GetComputerId() const;

  // The processor's current mode, which a copy takes over. It changes where nothing is stored.
  bool IsHeadphoneMode() const { return m_headphoneMode; }
  void SetHeadphoneMode(bool headphone) { m_headphoneMode = headphone; }

 private:
  bool m_headphoneMode = true;
};
