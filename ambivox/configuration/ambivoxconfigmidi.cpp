// The MIDI hotkey rows.
#include <functional>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/queryhelpers.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitetransaction.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;

namespace {

// Stores which action a key of a MIDI device triggers, as rows looked up by device id and key
// number. Saving replaces the row of that pair inside one transaction, and reading turns rows back
// into a config with its target. FindMidiHotkey and SaveMidiHotkey let exceptions reach the
// caller, while GetMidiHotkeys and the two bulk deletes log them and carry on.
std::shared_ptr<CMidiHotkeyTarget> ReadTarget(const SqliteStatement& statement, int firstColumn) {
  auto target = std::make_shared<CMidiHotkeyTarget>();
  // The three target columns must be adjacent and in this order; firstColumn is 0 when they lead
  // the select list and 2 when device and key stand before them.
  target->HotkeyType = statement.ColumnText(firstColumn);
  target->DSPButtonId = statement.ColumnText(firstColumn + 1);
  target->PresetMappingId = statement.ColumnInt(firstColumn + 2);
  return target;
}

// One delete in its own transaction; a failure is rolled back and logged, not passed on.
void RunLoggedDelete(SqliteConnection& connection, const char* sql, const std::function<void(SqliteStatement&)>& bind,
                     const std::string& failure) {
  // Lives outside the try block so that the handler can still log it after the transaction object
  // has been destroyed.
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    statement.Prepare(sql);
    // Binding is left to the callback and has to follow Prepare, since the parameters belong to
    // the prepared statement.
    bind(statement);
    StepToDone(statement, failure);
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
  }
}

}  // namespace

// Returns null when the pair has no row. The device id and key in the result are the caller's
// arguments, not values read back.
std::shared_ptr<CMidiHotkeyConfig> CAmbivoxConfig::FindMidiHotkey(const std::string& deviceId, int keyNumber) {
  SqliteStatement statement(connection);
  statement.Prepare(
      "select HotkeyType, DSPButtonId, PresetMappingId from MidiHotkeyConfigs where MidiDeviceId = ? and "
      "MidiKeyNumber = ?");
  statement.BindText(0, deviceId);
  statement.BindInt(1, keyNumber);
  if (statement.Step() != SQLITE_ROW) return nullptr;
  auto hotkey = std::make_shared<CMidiHotkeyConfig>();
  hotkey->DeviceId = deviceId;
  hotkey->KeyNumber = keyNumber;
  hotkey->HotkeyTarget = ReadTarget(statement, 0);
  return hotkey;
}

// Lists the stored hotkeys in no promised order, as the query has no order by.
std::vector<std::shared_ptr<CMidiHotkeyConfig>> CAmbivoxConfig::GetMidiHotkeys() {
  std::vector<std::shared_ptr<CMidiHotkeyConfig>> hotkeys;
  SqliteStatement statement(connection);
  try {
    statement.Prepare(
        "select MidiDeviceId, MidiKeyNumber, HotkeyType, DSPButtonId, PresetMappingId from MidiHotkeyConfigs");
    while (statement.Step() == SQLITE_ROW) {
      auto hotkey = std::make_shared<CMidiHotkeyConfig>();
      hotkey->DeviceId = statement.ColumnText(0);
      hotkey->KeyNumber = statement.ColumnInt(1);
      hotkey->HotkeyTarget = ReadTarget(statement, 2);
      hotkeys.push_back(std::move(hotkey));
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
  }
  // Rows read before a failure are still returned, so the list can be partial.
  return hotkeys;
}

// A null target does not remove the hotkey: the row is written with the values of a
// default-constructed target. Returns true on success; failures leave as exceptions, so there is
// no false result to test for.
bool CAmbivoxConfig::SaveMidiHotkey(const std::string& deviceId, int keyNumber,
                                    const std::shared_ptr<CMidiHotkeyTarget>& target) {
  const CMidiHotkeyTarget none;
  // Binds a reference without copying, so `none` has to live as long as `action`.
  const CMidiHotkeyTarget& action = target ? *target : none;
  SqliteTransaction transaction(connection);
  {
    // Deleting first lets the same code serve a new key and a changed one. The inner scope ends
    // this statement before the insert is prepared.
    SqliteStatement remove(connection);
    remove.Prepare("delete from MidiHotkeyConfigs where MidiDeviceId = ? and MidiKeyNumber = ?");
    remove.BindText(0, deviceId);
    remove.BindInt(1, keyNumber);
    StepToDone(remove,
               FormatString("Failed to delete MIDI config device %s; keyNumber %d", deviceId.c_str(), keyNumber));
  }
  SqliteStatement insert(connection);
  insert.Prepare(
      "insert into MidiHotkeyConfigs (MidiDeviceId, MidiKeyNumber, HotkeyType, DSPButtonId, PresetMappingId) "
      "VALUES(?, ?, ?, ?, ?)");
  insert.BindText(0, deviceId);
  insert.BindInt(1, keyNumber);
  insert.BindText(2, action.HotkeyType);
  insert.BindText(3, action.DSPButtonId);
  insert.BindInt(4, action.PresetMappingId);
  StepToDone(insert, FormatString("Failed to insert MIDI config device %s; keyNumber %d; data %s", deviceId.c_str(),
                                  keyNumber, CMidiHotkeyTarget(action).ToString().c_str()));
  // If anything above throws, this is not reached and the previous hotkey survives the rollback.
  transaction.Commit();
  return true;
}

// The type condition spares rows of other hotkey types that hold the same number in
// PresetMappingId. A database failure ends in the log, so DeletePresetMapping still goes on to
// commit its own deletes.
void CAmbivoxConfig::DeleteMidiHotkeysForPresetMapping(int64_t presetMappingId) {
  RunLoggedDelete(connection, "delete from MidiHotkeyConfigs where PresetMappingId = ? and HotkeyType = 'Preset'",
                  [&](SqliteStatement& statement) { statement.BindInt64(0, presetMappingId); },
                  FormatString("Failed to delete MIDI config; Preset Mapping ID %lld",
                               static_cast<long long>(presetMappingId)));
}

// The statement has no parameters, hence the empty callback.
void CAmbivoxConfig::DeleteAllMidiHotkeys() {
  RunLoggedDelete(connection, "delete from MidiHotkeyConfigs", [](SqliteStatement&) {},
                  "Failed to erase all midi hotkeys");
}
