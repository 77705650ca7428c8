// Preset mapping configurations and the mapping history.
#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/queryhelpers.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitetransaction.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;

namespace {

// Loads the full settings of a preset mapping and keeps an ordered history of mapping ids. The
// order lives in the rowid alone: PushPresetMappingHistory deletes and reinserts an entry to make
// it the newest, and the two last-mapping lookups take the highest rowid that passes their
// filters. PrependPresetMappingHistory and PromoteDevicePresetHistory reorder the table by
// replaying such pushes. The config getters log a failure and return null or an empty list,
// whereas the history methods log and rethrow, so their callers have to expect exceptions.
constexpr const char* kPresetMappingConfigQuery =
    "select ds.DeviceId, ds.BufferSize, ds.SampleRate, ds.Volume, ds.IsMute, ds.SupportsVolume, "
    "pm.LeftChannel, pm.RightChannel, cp.ProfilePath, cp.DSPMode, "
    "DSP.IsKAEnabled, DSP.IsBoostAndTiltEnabled, DSP.BoostValue, DSP.TiltValue, "
    "DSP.IsPredefinedTargetCurveNameEnabled, DSP.PredefinedTargetCurveName, DSP.IsHeadroomEnabled, "
    "DSP.IsMonoEnabled, DSP.GainValue, DSP.FilterType, DSP.CustomLinearity, DSP.LimitControlsCorrection, "
    "DSP.LimitControlsMaxLow, DSP.LimitControlsMaxHigh, DSP.IsListeningSpotEnabled, DSP.DryWetValue, "
    "pm.rowid, p.rowid, p.Uuid, p.PresetName, pm.Status "
    "from DeviceSettings ds, PresetMapping pm, Presets p, DSP, CalibrationProfiles cp "
    "where ds.rowid = pm.devicerowid and p.rowid = pm.presetrowid and p.dsprowid = DSP.rowid "
    "and p.profilerowid = cp.rowid and pm.rowid = ? and pm.Status in {status}";

// The history joined with the mappings and their devices.
constexpr const char* kHistoryJoin =
    "from PresetMappingHistory pmh, PresetMapping pm, DeviceSettings ds "
    "where pmh.presetmappingrowid = pm.rowid and pm.devicerowid = ds.rowid ";

// Expands the first "{key}" into one placeholder per value.
std::string WithPlaceholders(std::string sql, const std::string& key, size_t count) {
  // The count must equal the number of values bound afterwards: two statuses need two
  // placeholders.
  CAmbivoxConfig::ExpandSqlTemplate(sql, key, count, "?", ",");
  return sql;
}

// Parameter indexes are zero-based here, so `first` equals the number of parameters that stand
// before the status list in the SQL. The list must be the one whose size was given to
// WithPlaceholders.
void BindStatuses(SqliteStatement& statement, size_t first, const std::vector<int>& statuses) {
  for (size_t i = 0; i < statuses.size(); ++i) statement.BindInt(first + i, statuses[i]);
}

// Flags are stored as integers; zero and negative values read as false.
bool Flag(const SqliteStatement& statement, int column) { return statement.ColumnInt(column) > 0; }

// Reads by position, so the numbers follow the select list of kPresetMappingConfigQuery, from 0
// for ds.DeviceId to 30 for pm.Status. A column inserted in the middle of that list shifts the
// ones after it and needs the same shift here. The statement must stand on a row.
// EnabledResponseCurves is not filled here, because it comes from another table.
std::shared_ptr<CPresetMappingConfig> ReadPresetMappingConfig(const SqliteStatement& statement) {
  auto config = std::make_shared<CPresetMappingConfig>();
  config->deviceId = statement.ColumnText(0);
  config->bufferSize = static_cast<uint32_t>(statement.ColumnInt(1));
  config->sampleRate = static_cast<uint32_t>(statement.ColumnInt(2));
  config->volume = statement.ColumnDouble(3);
  config->isMute = Flag(statement, 4);
  config->supportsVolume = Flag(statement, 5);
  config->leftChannel = static_cast<uint32_t>(statement.ColumnInt(6));
  config->rightChannel = static_cast<uint32_t>(statement.ColumnInt(7));
  config->ProfilePath = statement.ColumnText(8);
  config->DSPMode = statement.ColumnInt(9);
  config->IsKAEnabled = Flag(statement, 10);
  config->IsBoostAndTiltEnabled = Flag(statement, 11);
  config->BoostValue = statement.ColumnInt(12);
  config->TiltValue = statement.ColumnInt(13);
  config->IsPredefinedTargetCurveNameEnabled = Flag(statement, 14);
  config->PredefinedTargetCurveName = statement.ColumnText(15);
  config->IsHeadroomEnabled = Flag(statement, 16);
  config->IsMonoEnabled = Flag(statement, 17);
  config->GainValue = static_cast<float>(statement.ColumnDouble(18));
  config->FilterType = statement.ColumnInt(19);
  config->CustomLinearity = static_cast<float>(statement.ColumnDouble(20));
  config->LimitControlsCorrection = statement.ColumnInt(21);
  config->LimitControlsMaxLow = statement.ColumnInt(22);
  config->LimitControlsMaxHigh = statement.ColumnInt(23);
  config->IsListeningSpotEnabled = Flag(statement, 24);
  config->DryWetValue = statement.ColumnInt(25);
  // Two rowids follow each other: 26 is the mapping's and 27 the preset's. Both are plain
  // integers, so swapping them would go unnoticed by the compiler.
  config->PresetMappingId = statement.ColumnInt64(26);
  config->PresetId = statement.ColumnInt64(27);
  config->Uuid = statement.ColumnText(28);
  config->PresetName = statement.ColumnText(29);
  // This is the status of the mapping row, not the one stored in Presets.
  config->Status = statement.ColumnInt(30);
  return config;
}

}  // namespace

// Returns null for an invalid id, for no match and for a failure alike; only the log tells a
// failure from the other two.
std::shared_ptr<CPresetMappingConfig> CAmbivoxConfig::GetPresetMappingConfig(int64_t presetMappingId,
                                                                             const std::vector<int>& statuses) {
  // GetLastPresetMappingId reports "none" as -1 and FindPresetMapping as 0, so either result can
  // be passed in directly and yields null.
  if (presetMappingId < 1) return nullptr;
  SqliteStatement statement(connection);
  const std::string failure =
      FormatString("Failed to retrieve preset for device (%lld)", static_cast<long long>(presetMappingId));
  try {
    statement.Prepare(WithPlaceholders(kPresetMappingConfigQuery, "status", statuses.size()));
    // The id placeholder precedes the status list in the query, so the id takes index 0 and the
    // statuses start at 1.
    statement.BindInt64(0, presetMappingId);
    BindStatuses(statement, 1, statuses);
    const int result = statement.Step();
    // The joins are inner joins, so this also covers a mapping whose status is not in the list or
    // whose device, preset, DSP or profile row is absent.
    if (result == SQLITE_DONE) return nullptr;
    if (result != SQLITE_ROW) throw CException(failure, UnexpectedError);
    std::shared_ptr<CPresetMappingConfig> config = ReadPresetMappingConfig(statement);

    // The statement is reused, which is possible because the config has already been copied out of
    // the first row. The curves come from one row shared by the presets, and its absence counts as
    // a failure.
    PrepareAgain(statement, "select EnabledResponseCurves from DSPCommon limit 1");
    if (statement.Step() != SQLITE_ROW) throw CException(failure, UnexpectedError);
    config->EnabledResponseCurves = statement.ColumnText(0);
    return config;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    // The statement is declared outside the try block so that it still exists here for the log.
    LogQueryFailure(statement);
    return nullptr;
  }
}

// Collects the matching rowids and loads each through GetPresetMappingConfig. A failure of this
// query gives an empty list, the same as a device without mappings.
std::vector<std::shared_ptr<CPresetMappingConfig>> CAmbivoxConfig::GetDevicePresetMappingConfigs(
    const std::string& deviceId, const std::vector<int>& statuses) {
  SqliteStatement statement(connection);
  try {
    statement.Prepare(
        WithPlaceholders("select pm.rowid from PresetMapping pm, DeviceSettings d where pm.devicerowid = d.rowid "
                         "and d.DeviceId = ? and pm.Status in {status_include}",
                         "status_include", statuses.size()));
    statement.BindText(0, deviceId);
    BindStatuses(statement, 1, statuses);
    std::vector<std::shared_ptr<CPresetMappingConfig>> configs;
    // The nested call prepares a statement of its own, so this one keeps its position in the
    // result. A mapping that fails to load is left out and the loop goes on.
    while (statement.Step() == SQLITE_ROW)
      if (auto config = GetPresetMappingConfig(statement.ColumnInt64(0), statuses)) configs.push_back(config);
    return configs;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    return {};
  }
}

// Finds the newest history entry with a persistent status, for one device or, with an empty id,
// for any device. Returns -1 when there is none.
int64_t CAmbivoxConfig::GetLastPresetMappingId(const std::string& deviceId) {
  SqliteStatement statement(connection);
  try {
    // The numbered parameters ?1 to ?3 come first. SQLite gives a plain ? the next number after
    // the largest so far, so the statuses begin at ?4, which is index 3 below.
    statement.Prepare(WithPlaceholders(std::string("select pmh.presetmappingrowid ") + kHistoryJoin +
                                           "and ((ds.DeviceId = ?1 and 0 == ?2) or (1 == ?3)) "
                                           "and pm.Status in {status_include} order by pmh.rowid desc limit 1",
                                       "status_include", PersistentPresetStatuses.size()));
    // With an empty id this is 1, so "0 == ?2" fails and "1 == ?3" holds for every joined row.
    // With an id it is 0, and the row's DeviceId has to match.
    const int anyDevice = deviceId.empty() ? 1 : 0;
    statement.BindText(0, deviceId);
    statement.BindInt(1, anyDevice);
    statement.BindInt(2, anyDevice);
    BindStatuses(statement, 3, PersistentPresetStatuses);
    const int result = statement.Step();
    if (result == SQLITE_ROW) return statement.ColumnInt64(0);
    if (result == SQLITE_DONE) return -1;
    throw CException(FormatString("Failed to select from preset mapping history for device %s", deviceId.c_str()),
                     UnexpectedError);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Finds the newest persistent history entry among the given devices and returns it with the
// caller's own device object. The pointers in the list must not be null. An empty result means no
// devices or no history.
SDevicePresetMapping CAmbivoxConfig::GetLastPresetMappingForDevices(
    const std::vector<std::shared_ptr<Kestrune::Audio::CAudioDevice>>& devices) {
  if (devices.empty()) return {};
  SqliteStatement statement(connection);
  try {
    std::string sql = WithPlaceholders(std::string("select pmh.presetmappingrowid, ds.DeviceId ") + kHistoryJoin +
                                           "and ds.DeviceId in {devices} and pm.Status in {status_include} "
                                           "order by pmh.rowid desc limit 1",
                                       "devices", devices.size());
    // The second pass fills the status list that the first one left in the text.
    statement.Prepare(WithPlaceholders(sql, "status_include", PersistentPresetStatuses.size()));
    // Binding follows the order in the SQL: with three devices they take indexes 0 to 2 and the
    // statuses start at 3.
    for (size_t i = 0; i < devices.size(); ++i) statement.BindText(i, devices[i]->GetId());
    BindStatuses(statement, devices.size(), PersistentPresetStatuses);
    const int result = statement.Step();
    if (result == SQLITE_DONE) return {};
    if (result != SQLITE_ROW) throw CException("Failed to select from preset mapping history", UnexpectedError);
    const std::string deviceId = statement.ColumnText(1);
    for (const auto& device : devices)
      if (device->GetId() == deviceId) return {device, statement.ColumnInt64(0)};
    throw CException("Failed to select from preset mapping history: unknown device id slected", UnexpectedError);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Makes a mapping the newest entry, adding it if it is not there yet. With entries A, B, C from
// old to new, pushing A gives B, C, A.
void CAmbivoxConfig::PushPresetMappingHistory(int64_t presetMappingId) {
  SqliteStatement statement(connection);
  const std::string failure =
      FormatString("Failed to update preset mapping history %lld", static_cast<long long>(presetMappingId));
  try {
    // PrependPresetMappingHistory calls this with its own transaction open, so SqliteTransaction
    // has to support nesting.
    SqliteTransaction transaction(connection);
    statement.Prepare("delete from PresetMappingHistory where presetmappingrowid = ?");
    statement.BindInt64(0, presetMappingId);
    StepToDone(statement, failure);
    // Deleting first keeps one entry per mapping, and the reinserted row gets a rowid above the
    // largest one left.
    PrepareAgain(statement, "insert into PresetMappingHistory (presetmappingrowid) values (?)");
    statement.BindInt64(0, presetMappingId);
    StepToDone(statement, failure);
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Puts a mapping at the old end of the history by emptying the table and pushing the entries back
// behind it.
void CAmbivoxConfig::PrependPresetMappingHistory(int64_t presetMappingId) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    // The new id goes first and so becomes the oldest. If rows are read as 5, 9, prepending 7
    // gives 7, 5, 9. An id already present keeps its place: with 5, 7, 9 the list is 7, 5, 7, 9,
    // and the second push of 7 moves it behind 5 again.
    std::vector<int64_t> history = {presetMappingId};
    statement.Prepare("select presetmappingrowid from PresetMappingHistory");
    while (statement.Step() == SQLITE_ROW) history.push_back(statement.ColumnInt64(0));
    PrepareAgain(statement, "delete from PresetMappingHistory");
    StepToDone(statement,
               FormatString("Failed to update preset mapping history %lld", static_cast<long long>(presetMappingId)));
    // Releases this statement before the pushes run their own on the same table.
    statement.Finalize();
    for (int64_t id : history) PushPresetMappingHistory(id);
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Moves the entries of one device to the new end of the history and keeps their order among
// themselves.
void CAmbivoxConfig::PromoteDevicePresetHistory(const std::string& deviceId) {
  SqliteStatement statement(connection);
  try {
    statement.Prepare(std::string("select pmh.presetmappingrowid ") + kHistoryJoin +
                      "and ds.DeviceId = ? order by pmh.rowid asc");
    statement.BindText(0, deviceId);
    std::vector<int64_t> ids;
    int result;
    while ((result = statement.Step()) == SQLITE_ROW) ids.push_back(statement.ColumnInt64(0));
    if (ids.empty() && result != SQLITE_DONE)
      throw CException(FormatString("Failed to select device %s preset history", deviceId.c_str()), UnexpectedError);
    statement.Finalize();
    // Pushing from oldest to newest preserves the order: with A1, B1, A2, promoting device A gives
    // B1, A1, A2. There is no enclosing transaction here, so pushes made before a failure stay.
    for (int64_t id : ids) PushPresetMappingHistory(id);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}
