// The preset editor's lists and its device sidebar.
#include <algorithm>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/queryhelpers.h"
#include "core/shared/exception.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitetransaction.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;
using namespace PresetEditorJsonObjects;

namespace {

// A first step that is neither a row nor the end throws `failure`.
void ExpectRowsOrDone(int result, const char* failure) {
  // A query without rows gives SQLITE_DONE at its first step and passes, so an empty result is not
  // an error.
  if (result != SQLITE_ROW && result != SQLITE_DONE) throw CException(failure, UnexpectedError);
}

// After each row's step: back to the start with no bindings, for the next row.
void Rewind(SqliteStatement& statement) {
  // SQLite refuses new bindings on a statement that has been stepped until it is reset. A reset
  // alone keeps the old values, so they are cleared to stop one row's values from carrying over
  // into the next.
  if (statement.Reset() != SQLITE_OK) throw CException("Failed to reset statement", UnexpectedError);
  statement.ClearBindings();
}

}  // namespace

// The result follows the table, not the argument: ids that are unknown or belong to a preset with
// another status are left out, a repeated id gives one record, and no order is requested.
std::vector<std::shared_ptr<CPresetObject>> CAmbivoxConfig::GetPresets(std::vector<int64_t> presetIds) {
  SqliteStatement statement(connection);
  try {
    std::string sql =
        "select p.rowid, p.PresetName, cp.ProfilePath, cp.IsIndividual, cp.DSPMode from Presets p, "
        "CalibrationProfiles cp where p.profilerowid = cp.rowid and p.Status = 0";
    if (!presetIds.empty()) {
      sql += " and p.rowid in (";
      // Adds one placeholder per id, so three ids give "(?,?,?)". The values are bound and never
      // become part of the SQL text, but SQLite's limit on parameters bounds the length of the
      // list.
      for (size_t i = 0; i < presetIds.size(); ++i) sql += i ? ",?" : "?";
      sql += ")";
    }
    statement.Prepare(sql);
    for (size_t i = 0; i < presetIds.size(); ++i) statement.BindInt64(i, presetIds[i]);
    std::vector<std::shared_ptr<CPresetObject>> presets;
    int result = statement.Step();
    ExpectRowsOrDone(result, "Failed to retrieve presets");
    for (; result == SQLITE_ROW; result = statement.Step()) {
      auto preset = std::make_shared<CPresetObject>();
      preset->PresetId = statement.ColumnInt64(0);
      preset->PresetName = statement.ColumnText(1);
      // The profile object is made from the stored path first; the flag and mode from the database
      // are assigned afterwards so that they replace what the object started with.
      preset->CalibrationProfile = CCalibrationProfile::CreateFromPath(statement.ColumnText(2));
      preset->CalibrationProfile->isIndividual = statement.ColumnInt(3) > 0;
      preset->CalibrationProfile->mode = statement.ColumnInt(4);
      presets.push_back(std::move(preset));
    }
    return presets;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Returns one record per mapping, so a device that has the preset on two channel pairs appears
// twice. The name is the stored one, which GetSidebarMappedDevices brings up to date. An unknown
// preset gives an empty list.
std::vector<std::shared_ptr<CPresetDeviceObject>> CAmbivoxConfig::GetPresetDevices(int64_t presetId) {
  SqliteStatement statement(connection);
  try {
    statement.Prepare(
        "select pm.rowid, d.DeviceId, pm.DeviceName, pm.LeftChannel, pm.RightChannel, pm.LeftChannelName, "
        "pm.RightChannelName from DeviceSettings d, PresetMapping pm, Presets p where d.rowid = pm.devicerowid "
        "and pm.presetrowid = p.rowid and p.Status = 0 and pm.Status = 0 and p.rowid = ?");
    statement.BindInt64(0, presetId);
    std::vector<std::shared_ptr<CPresetDeviceObject>> devices;
    int result = statement.Step();
    ExpectRowsOrDone(result, "Failed to retrieve presets devices");
    for (; result == SQLITE_ROW; result = statement.Step()) {
      auto device = std::make_shared<CPresetDeviceObject>();
      device->PresetMappingId = statement.ColumnInt64(0);
      device->DeviceId = statement.ColumnText(1);
      device->Name = statement.ColumnText(2);
      device->LeftChannel = statement.ColumnInt(3);
      device->RightChannel = statement.ColumnInt(4);
      device->LeftChannelName = statement.ColumnText(5);
      device->RightChannelName = statement.ColumnText(6);
      // Active means being the newest history entry of that device. A device without history
      // yields -1, and the flag stays false. The lookup runs for each row while the outer query is
      // still being stepped.
      device->IsActivePresetMapping = GetLastPresetMappingId(device->DeviceId) == device->PresetMappingId;
      devices.push_back(std::move(device));
    }
    return devices;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

void CAmbivoxConfig::UpdatePresetMappingNames(const std::vector<std::shared_ptr<CPresetDeviceObject>>& devices) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    statement.Prepare(
        "update PresetMapping set   DeviceName = ?, LeftChannelName = ?, RightChannelName = ? where rowid = ?");
    // The statement is prepared once and run for each record. An id without a row changes nothing
    // and is no error, while a failure at a later record ends the loop before Commit, which covers
    // all of them.
    for (const auto& device : devices) {
      statement.BindText(0, device->Name);
      statement.BindText(1, device->LeftChannelName);
      statement.BindText(2, device->RightChannelName);
      statement.BindInt64(3, device->PresetMappingId);
      StepToDone(statement, "Failed to update preset mapping device name");
      Rewind(statement);
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// `devices` is extended while the rows are read, so entries appended before a failure remain in it
// even though the database changes are not committed.
void CAmbivoxConfig::GetSidebarMappedDevices(std::vector<std::shared_ptr<CSidebarDevicesMappedDevice>>& devices) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    statement.Prepare(
        "select pm.rowid, pm.DeviceName, d.DeviceId from PresetMapping pm, DeviceSettings d where pm.devicerowid = "
        "d.rowid and pm.Status = 0");
    // Collected first and written after the loop, because the update reuses the statement object
    // that is still delivering the rows.
    std::vector<std::pair<int64_t, std::string>> renames;  // mapping id, the present device's name
    int result = statement.Step();
    ExpectRowsOrDone(result, "Failed to retrieve preset devices");
    for (; result == SQLITE_ROW; result = statement.Step()) {
      const int64_t mapping = statement.ColumnInt64(0);
      const std::string storedName = statement.ColumnText(1);
      const std::string deviceId = statement.ColumnText(2);
      // The search also covers entries appended earlier in this loop, so an absent device with
      // several mappings is added once.
      auto found = std::find_if(devices.begin(), devices.end(),
                                [&](const auto& device) { return device->DeviceId == deviceId; });
      if (found == devices.end()) {
        auto absent = std::make_shared<CSidebarDevicesMappedDevice>();
        // Only the id and name are known for an absent device; its other members keep their
        // defaults.
        absent->DeviceId = deviceId;
        absent->DeviceName = storedName;
        devices.push_back(std::move(absent));
      } else if ((*found)->DeviceName != storedName) {
        // Only names that differ are queued, so a call that finds the stored names up to date
        // writes nothing.
        renames.emplace_back(mapping, (*found)->DeviceName);
      }
    }
    if (!renames.empty()) {
      PrepareAgain(statement, "update PresetMapping set DeviceName = ? where rowid = ?");
      for (const auto& [mapping, name] : renames) {
        statement.BindText(0, name);
        statement.BindInt64(1, mapping);
        StepToDone(statement, "Failed to update preset mapping device name");
        Rewind(statement);
      }
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Goes through the device's mappings and adds each one's preset to the pair with the same
// channels. Presets are appended to what a pair already holds, so passing the same list twice
// would enter them twice.
void CAmbivoxConfig::GetSidebarChannelPairs(const std::string& deviceId,
                                            std::vector<std::shared_ptr<CSidebarDevicesChannelPair>>& pairs) {
  SqliteStatement statement(connection);
  statement.Prepare(
      "select pm.rowid, pm.LeftChannel, pm.RightChannel, pm.LeftChannelName, pm.RightChannelName from PresetMapping "
      "pm, DeviceSettings d, Presets p where pm.devicerowid = d.rowid and d.DeviceId = ? and pm.presetrowid = "
      "p.rowid and p.Status = 0 and pm.Status = 0");
  statement.BindText(0, deviceId);
  // Read once, since all rows below belong to this one device.
  const int64_t active = GetLastPresetMappingId(deviceId);
  int result = statement.Step();
  ExpectRowsOrDone(result, "Failed to retrieve mapped device channel data");
  for (; result == SQLITE_ROW; result = statement.Step()) {
    const int64_t mapping = statement.ColumnInt64(0);
    const int left = statement.ColumnInt(1);
    const int right = statement.ColumnInt(2);
    // Both channels must match in the same order: left 0 and right 1 is a different pair from left
    // 1 and right 0.
    auto found = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) {
      return pair->LeftChannel == left && pair->RightChannel == right;
    });
    // Takes a copy of the shared pointer, not a reference into the vector, which may move its
    // elements when a later row appends a pair.
    std::shared_ptr<CSidebarDevicesChannelPair> pair =
        found != pairs.end() ? *found : pairs.emplace_back(std::make_shared<CSidebarDevicesChannelPair>());
    pair->DeviceId = deviceId;
    pair->LeftChannel = left;
    pair->RightChannel = right;
    // The stored names replace those the caller supplied. When several mappings share the pair,
    // the row read last decides; UpdateChannelPairNames gives them all the same names.
    pair->LeftChannelName = statement.ColumnText(3);
    pair->RightChannelName = statement.ColumnText(4);

    // A second statement is needed because the outer one is still in the middle of its rows. One
    // mapping leads to one preset and one profile, so this adds at most one entry.
    SqliteStatement presets(connection);
    presets.Prepare(
        "select p.rowid, p.PresetName, cp.DSPMode from Presets p, PresetMapping pm, CalibrationProfiles cp, "
        "DeviceSettings d where p.rowid = pm.presetrowid and p.profilerowid = cp.rowid and pm.rowid = ? and d.rowid "
        "= pm.devicerowid and p.Status = 0 and pm.Status = 0");
    presets.BindInt64(0, mapping);
    int presetResult = presets.Step();
    ExpectRowsOrDone(presetResult, "Failed to retrieve mapped device channel preset data");
    for (; presetResult == SQLITE_ROW; presetResult = presets.Step()) {
      auto preset = std::make_shared<CSidebarDevicesChannelPairPreset>();
      preset->PresetMappingId = mapping;
      preset->PresetId = presets.ColumnInt64(0);
      preset->PresetName = presets.ColumnText(1);
      // Mode 1 counts as headphone, any other value does not.
      preset->IsHeadphone = presets.ColumnInt(2) == 1;
      preset->IsActivePresetMapping = active == mapping;
      pair->Presets.push_back(std::move(preset));
    }
  }
}

// Rows are chosen by device and channels, not by mapping id, so one step can change several: if
// three presets are mapped to channels 0 and 1 of a device, all three rows get the new names. A
// pair without a mapping changes nothing.
void CAmbivoxConfig::UpdateChannelPairNames(const std::vector<std::shared_ptr<CSidebarDevicesChannelPair>>& pairs) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    statement.Prepare(
        "update PresetMapping set  LeftChannelName = ?, RightChannelName = ? where devicerowid in (select rowid from "
        "DeviceSettings where DeviceId = ?) and LeftChannel = ? and RightChannel = ? ");
    for (const auto& pair : pairs) {
      statement.BindText(0, pair->LeftChannelName);
      statement.BindText(1, pair->RightChannelName);
      statement.BindText(2, pair->DeviceId);
      statement.BindInt(3, pair->LeftChannel);
      statement.BindInt(4, pair->RightChannel);
      StepToDone(statement, "Failed to update preset mapping device channel name");
      // Needed before the next pair can be bound to the same prepared statement.
      Rewind(statement);
    }
    // Reached only when every pair was written, so a failure part-way does not commit names for
    // some pairs only.
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}
