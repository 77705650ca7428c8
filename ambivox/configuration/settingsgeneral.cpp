/*
 * Ties the fields of the settings row to their columns, once for statements and once for changes.
 * Serialize passes each field to the statement under its column name, and the setters below it
 * store a new value and note the same name as changed. A further option therefore needs an entry
 * in both lists, besides its field and setter in the header.
 */
#include "ambivox/configuration/settingsgeneral.h"

#include "core/shared/sqlite/sqlitetable.h"

using Kestrune::Serialization::Sqlite::SqliteStatement;

// The column names are plain text that the compiler cannot compare with the schema, so a renamed
// column has to be renamed here by hand.
void CSettingsGeneral::Serialize(SqliteStatement& statement, const SqliteStatement::FieldMap& map) {
  statement.SerializeField(map, "LaunchOnStartup", LaunchOnStartup);
  statement.SerializeField(map, "BypassSysWhenPluginIsActive", BypassSysWhenPluginIsActive);
  statement.SerializeField(map, "NotifyOutputDeviceChanged", NotifyOutputDeviceChanged);
  statement.SerializeField(map, "NotifyWhenPluginIsActive", NotifyWhenPluginIsActive);
  statement.SerializeField(map, "DontShowNewDeviceDetected", DontShowNewDeviceDetected);
  statement.SerializeField(map, "NotifyOnExclusiveModeAccess", NotifyOnExclusiveModeAccess);
  statement.SerializeField(map, "NotifyOnUpdates", NotifyOnUpdates);
  statement.SerializeField(map, "ColorScheme", ColorScheme);
  statement.SerializeField(map, "SyncColorSchemeWithOSSetting", SyncColorSchemeWithOSSetting);
  statement.SerializeField(map, "AudioDeviceKind", AudioDeviceKind);
  statement.SerializeField(map, "WarnBeforeSwitchingAmbivoxAudioMode", WarnBeforeSwitchingAmbivoxAudioMode);
}

// The type must match the field and the setter's declaration. On a row still holding "light",
// SetColorScheme("light") records nothing, while SetColorScheme("dark") assigns the value and
// records ColorScheme.
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, LaunchOnStartup, bool)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, BypassSysWhenPluginIsActive, bool)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, NotifyOutputDeviceChanged, bool)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, NotifyWhenPluginIsActive, bool)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, DontShowNewDeviceDetected, int32_t)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, NotifyOnExclusiveModeAccess, bool)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, NotifyOnUpdates, bool)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, ColorScheme, std::string)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, SyncColorSchemeWithOSSetting, bool)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, AudioDeviceKind, int32_t)
KESTRUNE_SQLITE_ROW_SETTER(CSettingsGeneral, WarnBeforeSwitchingAmbivoxAudioMode, bool)
