// Presets and preset mappings.
#include <optional>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/compactguid.h"
#include "ambivox/configuration/queryhelpers.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitetransaction.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;
using namespace PresetEditorJsonObjects;

namespace {

// Creates, edits, copies, assigns and deletes presets. A Presets row points to a DSP row and a
// calibration profile row, and PresetMapping rows tie it to a device and a channel pair. Creation
// therefore inserts DSP, profile, preset and mapping in that order, passing on each new rowid, and
// deletion starts from the mappings. The multi-step changes run in a transaction and pass one
// statement through the helpers, so values must be read from a row before the next helper prepares
// it again.
constexpr int kNormal = static_cast<int>(PresetStatus::Normal);
// Some queries below spell statuses as the numbers 0 and 1, so renumbering the enum means changing
// that SQL as well.
constexpr int kTemporary = static_cast<int>(PresetStatus::Temporary);
constexpr int kDefault = static_cast<int>(PresetStatus::Default);

// A record without a profile stands for a preset without one.
std::shared_ptr<CCalibrationProfile> ProfileOf(const std::shared_ptr<CCalibrationProfile>& profile) {
  // The result is not null, so callers dereference it without a check.
  return profile ? profile : std::make_shared<CCalibrationProfile>();
}

// The rowid of the device's DeviceSettings row: a mapping is made only for a stored device.
int64_t SelectDeviceRowid(SqliteStatement& statement, const std::string& deviceId) {
  PrepareAgain(statement, "select rowid from DeviceSettings where DeviceId = ?");
  statement.BindText(0, deviceId);
  if (statement.Step() != SQLITE_ROW)
    throw CException("Failed to select output device from DeviceSettings", UnexpectedError);
  // Callers run this inside their transaction, so an unknown device also undoes the rows they have
  // inserted before it.
  return statement.ColumnInt64(0);
}

// The string members are references into the caller's preset or assignment. A row is meant to be
// built within the InsertMapping call and not kept. It is filled by position, so reordering fields
// would silently swap the channels or names.
struct SMappingRow {
  int64_t presetId;
  int64_t deviceRowid;
  const std::string& deviceName;
  int leftChannel;
  int rightChannel;
  const std::string& leftChannelName;
  const std::string& rightChannelName;
  int status;
};

int64_t InsertMapping(SqliteConnection& connection, SqliteStatement& statement, const SMappingRow& row) {
  PrepareAgain(statement,
               "INSERT INTO PresetMapping (presetrowid, devicerowid, DeviceName, LeftChannel, RightChannel, "
               "LeftChannelName, RightChannelName, Status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  statement.BindInt64(0, row.presetId);
  statement.BindInt64(1, row.deviceRowid);
  statement.BindText(2, row.deviceName);
  statement.BindInt(3, row.leftChannel);
  statement.BindInt(4, row.rightChannel);
  statement.BindText(5, row.leftChannelName);
  statement.BindText(6, row.rightChannelName);
  statement.BindInt(7, row.status);
  StepToDone(statement, "Failed to create PresetMapping row");
  // SQLite reports the last insert of the whole connection, so this has to be read before anything
  // else is inserted.
  return sqlite3_last_insert_rowid(connection.GetHandle());
}

// The status of a row, or nothing when there is none; any other result throws `failure`.
std::optional<int> SelectStatus(SqliteStatement& statement, const char* sql, int64_t rowid,
                                const std::string& failure) {
  PrepareAgain(statement, sql);
  statement.BindInt64(0, rowid);
  const int result = statement.Step();
  // A missing row is a normal outcome for the delete methods, which then do nothing.
  if (result == SQLITE_DONE) return std::nullopt;
  if (result != SQLITE_ROW) throw CException(failure, UnexpectedError);
  return statement.ColumnInt(0);
}

// Every rowid a query yields; the rows are deleted only once it has ended.
std::vector<int64_t> SelectRowids(SqliteStatement& statement, const char* sql, const int64_t* bound) {
  PrepareAgain(statement, sql);
  // A null pointer means that the query has no parameter.
  if (bound) statement.BindInt64(0, *bound);
  std::vector<int64_t> rowids;
  while (statement.Step() == SQLITE_ROW) rowids.push_back(statement.ColumnInt64(0));
  // Ends the read before the caller starts deleting from the same table; the statement can be
  // prepared again later.
  statement.Finalize();
  return rowids;
}

}  // namespace

// Inserts a new row even if the same path is already stored. A preset thus gets a profile row of
// its own, which lets UpdatePreset and DeletePreset remove it without affecting other presets. The
// profile must not be null.
int64_t CAmbivoxConfig::AddCalibrationProfile(SqliteStatement& statement,
                                              const std::shared_ptr<CCalibrationProfile>& profile) {
  PrepareAgain(statement, "INSERT INTO CalibrationProfiles (ProfilePath, IsIndividual, DSPMode) VALUES (?, ?, ?)");
  statement.BindText(0, profile->path.string());
  statement.BindInt(1, profile->isIndividual ? 1 : 0);
  statement.BindInt(2, profile->mode);
  StepToDone(statement, "Failed to create CalibrationProfiles row");
  return sqlite3_last_insert_rowid(connection.GetHandle());
}

// Call this once the preset no longer points to the row. A preset left pointing to a deleted
// profile would drop out of the inner join in GetPresetMappingConfig.
void CAmbivoxConfig::RemoveCalibrationProfile(SqliteStatement& statement, int64_t rowid) {
  PrepareAgain(statement, "delete from CalibrationProfiles where rowid = ?");
  statement.BindInt64(0, rowid);
  StepToDone(statement,
             FormatString("Failed to remove calibration profile row with rowid %lld", static_cast<long long>(rowid)));
}

// Adds the profile, preset and first device mapping for an existing DSP row. It opens no
// transaction of its own; CreatePreset and CopyPresetDSP provide one and roll everything back if a
// step throws.
SPresetIdentity CAmbivoxConfig::CreatePresetRows(SqliteStatement& statement, const std::shared_ptr<CNewPreset>& preset,
                                                 int64_t dspRowid) {
  // IsTemporary overrides the requested status, and the result is stored in both the preset and
  // its mapping.
  const int status = preset->IsTemporary ? kTemporary : preset->Status;
  const std::shared_ptr<CCalibrationProfile> profile = ProfileOf(preset->CalibrationProfile);
  const int64_t profileRowid = AddCalibrationProfile(statement, profile);
  SPresetIdentity identity;
  identity.Uuid = NewCompactGuid();

  PrepareAgain(statement,
               "INSERT INTO Presets (dsprowid, profilerowid, PresetName, Status, Uuid) VALUES (?, ?, ?, ?, ?)");
  statement.BindInt64(0, dspRowid);
  statement.BindInt64(1, profileRowid);
  statement.BindText(2, preset->PresetName);
  statement.BindInt(3, status);
  statement.BindText(4, identity.Uuid);
  StepToDone(statement, "Failed to create Presets row");
  // Must be taken before InsertMapping, which changes the connection's last rowid.
  identity.PresetId = sqlite3_last_insert_rowid(connection.GetHandle());

  const int64_t deviceRowid = SelectDeviceRowid(statement, preset->OutputDeviceId);
  identity.PresetMappingId =
      InsertMapping(connection, statement,
                    {identity.PresetId, deviceRowid, preset->OutputDeviceName, preset->LeftChannel,
                     preset->RightChannel, preset->LeftChannelName, preset->RightChannelName, status});
  // A preset without a profile still gets a profile row, but its empty path is kept out of the
  // recent list.
  if (!profile->path.empty()) AddRecentCalibrationProfile(profile);
  return identity;
}

// Creates a preset with a new DSP row. The columns not named in the insert take their defaults
// from the table.
SPresetIdentity CAmbivoxConfig::CreatePreset(const std::shared_ptr<CNewPreset>& preset) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    statement.Prepare("INSERT INTO DSP (DSPMode, IsKAEnabled, IsHeadroomEnabled) VALUES (?, ?, ?)");
    // The profile's mode is written twice, here and in the profile row that AddCalibrationProfile
    // adds.
    statement.BindInt(0, ProfileOf(preset->CalibrationProfile)->mode);
    statement.BindInt(1, preset->IsKAEnabled ? 1 : 0);
    // Headroom starts off for a default preset and on for others. The test uses the requested
    // status, before IsTemporary is applied.
    statement.BindInt(2, preset->Status == kDefault ? 0 : 1);
    StepToDone(statement, "Failed to create DSP row");
    // The DSP rowid is evaluated as an argument, before CreatePresetRows makes its own inserts.
    const SPresetIdentity identity =
        CreatePresetRows(statement, preset, sqlite3_last_insert_rowid(connection.GetHandle()));
    transaction.Commit();
    return identity;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Builds the default preset of a device on channels 0 and 1, without a calibration profile. The
// device must already have a DeviceSettings row, otherwise CreatePreset throws.
SPresetIdentity CAmbivoxConfig::CreateDefaultPreset(
    const std::shared_ptr<Kestrune::Audio::COutputDeviceParameters>& device) {
  auto preset = std::make_shared<CNewPreset>();
  preset->CalibrationProfile = std::make_shared<CCalibrationProfile>();
  preset->Status = kDefault;
  preset->OutputDeviceId = device->deviceId;
  preset->LeftChannel = 0;
  preset->RightChannel = 1;
  return CreatePreset(preset);
}

// Changes the name and the calibration profile. The DSP row, the Uuid and the mappings stay as
// they are, and PresetMappingId is not set in the result.
SPresetIdentity CAmbivoxConfig::UpdatePreset(const std::shared_ptr<CEditPreset>& preset) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    SPresetIdentity identity;
    identity.PresetId = preset->PresetId;
    statement.Prepare("select profilerowid, Uuid from Presets where rowid = ?");
    statement.BindInt64(0, preset->PresetId);
    if (statement.Step() != SQLITE_ROW) throw CException("Failed to select old profile row", UnexpectedError);
    // Both columns are read now because AddCalibrationProfile prepares the same statement again.
    const int64_t oldProfileRowid = statement.ColumnInt64(0);
    identity.Uuid = statement.ColumnText(1);

    const int64_t profileRowid = AddCalibrationProfile(statement, ProfileOf(preset->CalibrationProfile));
    PrepareAgain(statement, "update Presets set PresetName = ?, profilerowid = ? where rowid = ?");
    statement.BindText(0, preset->PresetName);
    statement.BindInt64(1, profileRowid);
    statement.BindInt64(2, preset->PresetId);
    StepToDone(statement, FormatString("Failed to update preset row %lld with edited data",
                                       static_cast<long long>(preset->PresetId)));
    // The old profile goes last, when the preset already points to the new one.
    RemoveCalibrationProfile(statement, oldProfileRowid);
    transaction.Commit();
    return identity;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Maps an existing preset to a further device or channel pair. The preset is shared, not copied,
// so later edits show on every device it is mapped to. FindPresetMapping can tell beforehand
// whether such a mapping exists.
SPresetIdentity CAmbivoxConfig::AssignPresetToDevice(const std::shared_ptr<CAssignPreset>& assignment) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    SPresetIdentity identity;
    statement.Prepare("select rowid, Uuid from Presets where rowid = ?");
    statement.BindInt64(0, assignment->PresetId);
    if (statement.Step() != SQLITE_ROW)
      throw CException("Failed to assign device to preset: preset not found", UnexpectedError);
    identity.PresetId = statement.ColumnInt64(0);
    identity.Uuid = statement.ColumnText(1);

    const int64_t deviceRowid = SelectDeviceRowid(statement, assignment->OutputDeviceId);
    // The mapping's status depends on the assignment alone, so a normal preset can have a
    // temporary mapping.
    identity.PresetMappingId =
        InsertMapping(connection, statement,
                      {identity.PresetId, deviceRowid, assignment->OutputDeviceName, assignment->LeftChannel,
                       assignment->RightChannel, assignment->LeftChannelName, assignment->RightChannelName,
                       assignment->IsTemporary ? kTemporary : kNormal});
    transaction.Commit();
    return identity;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Creates a new preset that starts with the DSP settings of another one. The name, profile, device
// and channels come from the request, and the source preset stays unchanged.
SPresetIdentity CAmbivoxConfig::CopyPresetDSP(const std::shared_ptr<CCopyPreset>& copy) {
  SqliteStatement statement(connection);
  try {
    SqliteTransaction transaction(connection);
    statement.Prepare("select dsprowid from Presets where rowid = ?");
    statement.BindInt64(0, copy->SourcePresetId);
    if (statement.Step() != SQLITE_ROW) throw CException("Failed to select source dsp row", UnexpectedError);
    const int64_t sourceDspRowid = statement.ColumnInt64(0);

    // In SQLite, "select *" leaves out the implicit rowid, so the copy receives a new one. This
    // relies on the table declaring no integer primary key column.
    PrepareAgain(statement, "insert into dsp select * from dsp where rowid = ?");
    statement.BindInt64(0, sourceDspRowid);
    StepToDone(statement, "Failed to create DSP row");
    const SPresetIdentity identity =
        CreatePresetRows(statement, copy, sqlite3_last_insert_rowid(connection.GetHandle()));
    transaction.Commit();
    return identity;
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Looks up a mapping by preset, device and exact channel pair; left 0 with right 1 does not match
// left 1 with right 0. Both the preset and the mapping must have status 0. Returns 0 when nothing
// matches.
int64_t CAmbivoxConfig::FindPresetMapping(const std::string& deviceId, int leftChannel, int rightChannel,
                                          int64_t presetId) {
  SqliteStatement statement(connection);
  try {
    statement.Prepare(
        "select pm.rowid from PresetMapping pm "
        "join DeviceSettings ds on pm.devicerowid = ds.rowid "
        "join Presets p on pm.presetrowid = p.rowid "
        "where p.Status = 0 and pm.Status = 0 and ds.DeviceId = ? and pm.presetrowid = ? "
        "and pm.LeftChannel = ? and pm.RightChannel = ?");
    statement.BindText(0, deviceId);
    statement.BindInt64(1, presetId);
    statement.BindInt(2, leftChannel);
    statement.BindInt(3, rightChannel);
    const int result = statement.Step();
    if (result == SQLITE_ROW) return statement.ColumnInt64(0);
    if (result == SQLITE_DONE) return 0;
    throw CException("Error while searching for preset mapping", UnexpectedError);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Deletes a mapping along with its history entry and preset hotkeys. An unknown id is ignored and
// a default mapping is refused with a log entry, both without an exception. DeletePreset calls
// this inside its own transaction.
void CAmbivoxConfig::DeletePresetMapping(int64_t presetMappingId) {
  SqliteStatement statement(connection);
  const std::string failure =
      FormatString("Failed to remove preset-device mapping with rowid %lld", static_cast<long long>(presetMappingId));
  try {
    SqliteTransaction transaction(connection);
    const std::optional<int> status =
        SelectStatus(statement, "select Status from PresetMapping where rowid = ?", presetMappingId, failure);
    // Leaving without a commit loses nothing, as only a read has happened so far.
    if (!status) return;
    if (*status == kDefault) {
      g_Logger.Print(LogLevel::Error, "Attempt to delete default preset mapping %lld",
                     static_cast<long long>(presetMappingId));
      return;
    }
    PrepareAgain(statement, "delete from PresetMapping where rowid = ?");
    statement.BindInt64(0, presetMappingId);
    StepToDone(statement, failure);
    PrepareAgain(statement, "delete from PresetMappingHistory where presetmappingrowid = ?");
    statement.BindInt64(0, presetMappingId);
    StepToDone(statement, failure);
    // Uses the status read at the start, since the row is gone by now.
    if (*status == kNormal) DeleteMidiHotkeysForPresetMapping(presetMappingId);
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Deletes a preset with its mappings, profile and DSP row. Unknown and default presets are handled
// as in DeletePresetMapping.
void CAmbivoxConfig::DeletePreset(int64_t presetId) {
  SqliteStatement statement(connection);
  const long long id = static_cast<long long>(presetId);
  try {
    SqliteTransaction transaction(connection);
    const std::optional<int> status = SelectStatus(statement, "select Status from Presets where rowid = ?", presetId,
                                                   FormatString("Failed to remove preset with rowid %lld", id));
    if (!status) return;
    if (*status == kDefault) {
      g_Logger.Print(LogLevel::Error, "Attempt to delete default preset %lld", id);
      return;
    }
    PrepareAgain(statement, "select dsprowid, profilerowid from Presets where rowid = ?");
    statement.BindInt64(0, presetId);
    if (statement.Step() != SQLITE_ROW)
      throw CException(FormatString("Failed to select preset row with presetrowid %lld", id), UnexpectedError);
    // The two rowids are kept because the Presets row that holds them is deleted first.
    const int64_t dspRowid = statement.ColumnInt64(0);
    const int64_t profileRowid = statement.ColumnInt64(1);

    // Going through DeletePresetMapping also clears the history and hotkeys, which a plain delete
    // on the table would leave to other code.
    for (int64_t mapping : SelectRowids(statement, "select rowid from PresetMapping where presetrowid = ?", &presetId))
      DeletePresetMapping(mapping);
    PrepareAgain(statement, "delete from Presets where rowid = ?");
    statement.BindInt64(0, presetId);
    StepToDone(statement, FormatString("Failed to remove preset row with rowid %lld", id));
    RemoveCalibrationProfile(statement, profileRowid);
    PrepareAgain(statement, "delete from DSP where rowid = ?");
    statement.BindInt64(0, dspRowid);
    StepToDone(statement, FormatString("Failed to remove dsp row with rowid %lld", static_cast<long long>(dspRowid)));
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}

// Removes rows of status 1, mappings first. That pass also catches such mappings on presets of
// another status, which themselves stay; DeletePreset then takes the presets with whatever
// mappings remain.
void CAmbivoxConfig::RemoveTemporaryPresets() {
  SqliteStatement statement(connection);
  try {
    for (int64_t mapping : SelectRowids(statement, "select rowid from PresetMapping where Status = 1", nullptr))
      DeletePresetMapping(mapping);
    for (int64_t preset : SelectRowids(statement, "select rowid from Presets where Status = 1", nullptr))
      DeletePreset(preset);
  } catch (const std::exception& e) {
    // The first failure ends the run without reaching the caller. There is no transaction around
    // the loops, so deletions already committed remain.
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
  }
}
