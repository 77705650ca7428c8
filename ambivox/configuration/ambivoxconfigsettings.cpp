// Main settings and device settings.
#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/queryhelpers.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitetransaction.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;
using Kestrune::Audio::COutputDeviceParameters;

// The three getters read the flag from the main table's row on each call; no copy is kept in this
// function.
bool CAmbivoxConfig::IsAggressiveOvertakeEnabled() { return GetMainTable()->AggressiveOvertakeEnabled; }

bool CAmbivoxConfig::IsAdjustOutputDeviceGainEnabled() { return GetMainTable()->AdjustOutputDeviceGainEnabled; }

bool CAmbivoxConfig::IsAggressiveOvertakeNotificationEnabled() {
  return GetMainTable()->AggressiveOvertakeNotificationEnabled;
}

// Changing the row object and storing it are two calls: the chain has to end in Save().
void CAmbivoxConfig::SetAggressiveOvertakeEnabled(bool value) {
  GetMainTable()->SetAggressiveOvertakeEnabled(value)->Save();
}

void CAmbivoxConfig::SetAdjustOutputDeviceGainEnabled(bool value) {
  GetMainTable()->SetAdjustOutputDeviceGainEnabled(value)->Save();
}

void CAmbivoxConfig::SetAggressiveOvertakeNotificationEnabled(bool value) {
  GetMainTable()->SetAggressiveOvertakeNotificationEnabled(value)->Save();
}

// A non-empty id selects its own row, at most one because the upsert below relies on DeviceId
// being unique; an empty id selects all rows.
std::vector<std::shared_ptr<COutputDeviceParameters>> CAmbivoxConfig::GetDeviceSettingsList(
    const std::string& deviceId) {
  SqliteStatement statement(connection);
  statement.Prepare(
      "select DeviceId, BufferSize, SampleRate, Volume, IsMute, SupportsVolume from DeviceSettings "
      "where (LENGTH(?) > 0 and DeviceId = ?) or (LENGTH(?) = 0)");
  // The id fills all three placeholders: two length tests and the comparison.
  for (size_t i = 0; i < 3; ++i) statement.BindText(i, deviceId);
  std::vector<std::shared_ptr<COutputDeviceParameters>> list;
  // Kept after the loop, where it tells a finished query from a failed one.
  int result;
  while ((result = statement.Step()) == SQLITE_ROW) {
    auto parameters = std::make_shared<COutputDeviceParameters>();
    parameters->deviceId = statement.ColumnText(0);
    // Undoes the cast made when saving: 4294967295 is stored as -1 and comes back as 4294967295.
    parameters->bufferSize = static_cast<uint32_t>(statement.ColumnInt(1));
    parameters->sampleRate = static_cast<uint32_t>(statement.ColumnInt(2));
    parameters->volume = statement.ColumnDouble(3);
    parameters->isMute = statement.ColumnInt(4) > 0;
    parameters->supportsVolume = statement.ColumnInt(5) > 0;
    list.push_back(std::move(parameters));
  }
  // An empty list is a valid answer only if the query ran to its end.
  if (list.empty() && result != SQLITE_DONE)
    throw CException(FormatString("Failed to query for device settings list (DeviceId=%s)", deviceId.c_str()),
                     UnexpectedError);
  return list;
}

std::shared_ptr<COutputDeviceParameters> CAmbivoxConfig::GetDeviceSettings(const std::string& deviceId) {
  auto list = GetDeviceSettingsList(deviceId);
  // Null means that nothing is stored for the device, while a failed query throws.
  return list.empty() ? nullptr : list.front();
}

// Inserts the device's row or, if the id exists, overwrites its other columns, in one statement,
// so no lookup is needed first.
void CAmbivoxConfig::SaveDeviceSettings(const std::shared_ptr<COutputDeviceParameters>& parameters) {
  SqliteTransaction transaction(connection);
  // Declared before the try block so that the handler can still report on it.
  SqliteStatement statement(connection);
  try {
    statement.Prepare(
        "INSERT INTO DeviceSettings (DeviceId, BufferSize, SampleRate, Volume, IsMute, SupportsVolume) "
        "VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (DeviceId) "
        "DO UPDATE SET BufferSize = ?, SampleRate = ?, Volume = ?, IsMute = ?, SupportsVolume = ?");
    statement.BindText(0, parameters->deviceId);
    // The five values are bound twice, at 1 to 5 for the insert and at 6 to 10 for the update;
    // index 0 is the id. A new column shifts the second offset.
    for (size_t offset : {size_t{1}, size_t{6}}) {
      statement.BindInt(offset, static_cast<int32_t>(parameters->bufferSize));
      statement.BindInt(offset + 1, static_cast<int32_t>(parameters->sampleRate));
      statement.BindDouble(offset + 2, parameters->volume);
      statement.BindInt(offset + 3, parameters->isMute ? 1 : 0);
      statement.BindInt(offset + 4, parameters->supportsVolume ? 1 : 0);
    }
    StepToDone(statement, FormatString("Failed to upsert device settings (DeviceId=%s)", parameters->deviceId.c_str()));
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    // The caller learns of the failure, and Commit() has not completed.
    throw;
  }
}
