#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/shared/sqlite/sqlitestatement.h"

namespace Kestrune::Serialization::Sqlite {
template <typename Row>
class SqliteTable;
}

// The single row of table "SettingsGeneral": the user's options. The fields start at the column defaults
// of a new database.
struct CSettingsGeneral {
  using Table = Kestrune::Serialization::Sqlite::SqliteTable<CSettingsGeneral>;

  bool LaunchOnStartup = true;
  bool BypassSysWhenPluginIsActive = false;
  bool NotifyOutputDeviceChanged = true;
  bool NotifyWhenPluginIsActive = false;
  int32_t DontShowNewDeviceDetected = 0;  // 1: don't show
  bool NotifyOnExclusiveModeAccess = true;
  bool NotifyOnUpdates = true;
  std::string ColorScheme = "light";  // "light" or "dark"
  bool SyncColorSchemeWithOSSetting = true;
  int32_t AudioDeviceKind = 0;  // 0 not chosen yet, 2 WASAPI, 4 ASIO
  bool WarnBeforeSwitchingAmbivoxAudioMode = true;

  void Serialize(Kestrune::Serialization::Sqlite::SqliteStatement& statement,
                 const Kestrune::Serialization::Sqlite::SqliteStatement::FieldMap& map);

  // Setters of the table object: a differing value is assigned and its column recorded as changed.
  std::shared_ptr<Table> SetLaunchOnStartup(bool value);
  std::shared_ptr<Table> SetBypassSysWhenPluginIsActive(bool value);
  std::shared_ptr<Table> SetNotifyOutputDeviceChanged(bool value);
  std::shared_ptr<Table> SetNotifyWhenPluginIsActive(bool value);
  std::shared_ptr<Table> SetDontShowNewDeviceDetected(int32_t value);
  std::shared_ptr<Table> SetNotifyOnExclusiveModeAccess(bool value);
  std::shared_ptr<Table> SetNotifyOnUpdates(bool value);
  std::shared_ptr<Table> SetColorScheme(std::string value);
  std::shared_ptr<Table> SetSyncColorSchemeWithOSSetting(bool value);
  std::shared_ptr<Table> SetAudioDeviceKind(int32_t value);
  std::shared_ptr<Table> SetWarnBeforeSwitchingAmbivoxAudioMode(bool value);
};
