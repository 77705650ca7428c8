#pragma once

#include <cstdint>
#include <memory>

#include "core/shared/sqlite/sqlitestatement.h"

namespace Kestrune::Serialization::Sqlite {
template <typename Row>
class SqliteTable;
}

// The single row of table "Main": application-wide switches. The fields start at the column defaults,
// which is also what a table without a row reads as.
struct CDSPMain {
  using Table = Kestrune::Serialization::Sqlite::SqliteTable<CDSPMain>;

  int32_t VURefreshDelay = 50;
  int32_t IsOnboardingCompleted = 0;
  int32_t IsAmbivoxOnboardingCompleted = 0;
  bool AdjustOutputDeviceGainEnabled = true;
  bool AggressiveOvertakeEnabled = true;
  bool AggressiveOvertakeNotificationEnabled = true;
  bool IsOldConfigMigrated = false;
  bool EnableAnalyticsDataCollection = true;
  bool DisableGpuProcess = false;
  int32_t PreBufferedBufferCount = 0;

  void Serialize(Kestrune::Serialization::Sqlite::SqliteStatement& statement,
                 const Kestrune::Serialization::Sqlite::SqliteStatement::FieldMap& map);

  // Setters of the table object: a differing value is assigned and its column recorded as changed.
  std::shared_ptr<Table> SetVURefreshDelay(int32_t value);
  std::shared_ptr<Table> SetIsOnboardingCompleted(int32_t value);
  std::shared_ptr<Table> SetIsAmbivoxOnboardingCompleted(int32_t value);
  std::shared_ptr<Table> SetAdjustOutputDeviceGainEnabled(bool value);
  std::shared_ptr<Table> SetAggressiveOvertakeEnabled(bool value);
  std::shared_ptr<Table> SetAggressiveOvertakeNotificationEnabled(bool value);
  std::shared_ptr<Table> SetIsOldConfigMigrated(bool value);
  std::shared_ptr<Table> SetEnableAnalyticsDataCollection(bool value);
  std::shared_ptr<Table> SetDisableGpuProcess(bool value);
  std::shared_ptr<Table> SetPreBufferedBufferCount(int32_t value);
};
