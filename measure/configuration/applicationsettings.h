#pragma once

#include <filesystem>
#include <functional>

#include "measure/configuration/audiosettingssectiongroup.h"
#include "measure/configuration/usersettingsectiongroup.h"

namespace Kestrune::Configuration {

// The user's live settings: <local application data>/Kestrune/Aurelay 4/Measure/usersettings.config.
std::filesystem::path GetUserSettingsPath();

// The measurement application's settings at start-up, from the files beside the executable
// (`moduleDirectory`) and the user's live file:
// 1. when the live file does not exist, its folder is created when missing and the shipped
//    usersettings.config is copied there (the copy appears whole or not at all);
// 2. audiosettings.config is read into `audioSettings`, then the live file into `userSettings`;
// 3. on the first run UseMetricSystem becomes the opposite of `isImperialRegion()` (asked only then),
//    IsFirstRun false, and the live file is saved.
// Failures throw CException (kind 3): "Failed to create settings directory!", "Failed to copy UserSettings to
// corresponding dir %s from %s" (the live folder, then the shipped file), "Failed to parse Audio Settings",
// "Failed to parse User Settings"; a missing settings file throws OpenInputFile's exception, a failed save
// Save's.
void LoadApplicationSettings(const std::filesystem::path& moduleDirectory, const std::filesystem::path& userSettingsPath,
                             const std::function<bool()>& isImperialRegion, CAudioSettingsSectionGroup& audioSettings,
                             CUserSettingSectionGroup& userSettings);

}  // namespace Kestrune::Configuration
