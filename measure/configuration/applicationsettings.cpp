#include "measure/configuration/applicationsettings.h"

#include <system_error>

#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"

namespace Kestrune::Configuration {

namespace fs = std::filesystem;

namespace {

void CopyShippedUserSettings(const fs::path& moduleDirectory, const fs::path& userSettingsPath) {
  const fs::path source = moduleDirectory / userSettingsPath.filename();
  const fs::path folder = userSettingsPath.parent_path();
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) throw CException("Failed to create settings directory!", UnexpectedError);
  }
  try {
    ReplaceFileContents(userSettingsPath, Serialization::XmlFile::Read(source));
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    throw CException(FormatString("Failed to copy UserSettings to corresponding dir %s from %s", folder.string().c_str(),
                                  source.string().c_str()),
                     UnexpectedError);
  }
}

}  // namespace

fs::path GetUserSettingsPath() {
  return GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Measure" / "usersettings.config";
}

void LoadApplicationSettings(const fs::path& moduleDirectory, const fs::path& userSettingsPath,
                             const std::function<bool()>& isImperialRegion, CAudioSettingsSectionGroup& audioSettings,
                             CUserSettingSectionGroup& userSettings) {
  std::error_code error;
  if (!fs::exists(userSettingsPath, error)) CopyShippedUserSettings(moduleDirectory, userSettingsPath);
  if (audioSettings.LoadFromFile(moduleDirectory / "audiosettings.config") != 0)
    throw CException("Failed to parse Audio Settings", UnexpectedError);
  if (userSettings.Load(userSettingsPath) != 0) throw CException("Failed to parse User Settings", UnexpectedError);
  if (userSettings.AppSetup.IsFirstRun) {
    userSettings.AppSetup.UseMetricSystem = !isImperialRegion();
    userSettings.AppSetup.IsFirstRun = false;
    userSettings.Save(userSettingsPath);
  }
}

}  // namespace Kestrune::Configuration
