/*
 * Carries the row of table Main between the database and CDSPMain, with Serialize tying each
 * member to a column and the macro lines supplying the setters that the header declares.
 */
#include "ambivox/configuration/dspmain.h"

#include "core/shared/sqlite/sqlitetable.h"

using Kestrune::Serialization::Sqlite::SqliteStatement;

// Members are matched to columns by name, not by position. This matters because a newly created
// Main has DisableGpuProcess before PreBufferedBufferCount, while an updated one has them the
// other way round.
void CDSPMain::Serialize(SqliteStatement& statement, const SqliteStatement::FieldMap& map) {
  statement.SerializeField(map, "VURefreshDelay", VURefreshDelay);
  statement.SerializeField(map, "IsOnboardingCompleted", IsOnboardingCompleted);
  statement.SerializeField(map, "IsAmbivoxOnboardingCompleted", IsAmbivoxOnboardingCompleted);
  statement.SerializeField(map, "AdjustOutputDeviceGainEnabled", AdjustOutputDeviceGainEnabled);
  statement.SerializeField(map, "AggressiveOvertakeEnabled", AggressiveOvertakeEnabled);
  statement.SerializeField(map, "AggressiveOvertakeNotificationEnabled", AggressiveOvertakeNotificationEnabled);
  statement.SerializeField(map, "IsOldConfigMigrated", IsOldConfigMigrated);
  statement.SerializeField(map, "EnableAnalyticsDataCollection", EnableAnalyticsDataCollection);
  statement.SerializeField(map, "DisableGpuProcess", DisableGpuProcess);
  statement.SerializeField(map, "PreBufferedBufferCount", PreBufferedBufferCount);
}

// The type given here must agree with the setter's declaration in the header. The two onboarding
// fields are int32_t, although their names read like switches.
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, VURefreshDelay, int32_t)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, IsOnboardingCompleted, int32_t)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, IsAmbivoxOnboardingCompleted, int32_t)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, AdjustOutputDeviceGainEnabled, bool)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, AggressiveOvertakeEnabled, bool)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, AggressiveOvertakeNotificationEnabled, bool)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, IsOldConfigMigrated, bool)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, EnableAnalyticsDataCollection, bool)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, DisableGpuProcess, bool)
KESTRUNE_SQLITE_ROW_SETTER(CDSPMain, PreBufferedBufferCount, int32_t)
