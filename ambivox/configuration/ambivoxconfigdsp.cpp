// The DSP settings update.
#include <variant>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/queryhelpers.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitetransaction.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;

namespace {

// One pair of parameters per DSP setting, in DSPConfigField order: NULL in both keeps the stored value.
constexpr const char* kUpdateDSPSql =
    "update DSP set\n"
    "IsKAEnabled = CASE WHEN ? is null THEN IsKAEnabled ELSE ? END,\n"
    "IsBoostAndTiltEnabled = CASE WHEN ? is null THEN IsBoostAndTiltEnabled ELSE ? END,\n"
    "BoostValue = CASE WHEN ? is null THEN BoostValue ELSE ? END,\n"
    "TiltValue = CASE WHEN ? is null THEN TiltValue ELSE ? END,\n"
    "IsPredefinedTargetCurveNameEnabled = CASE WHEN ? is null THEN IsPredefinedTargetCurveNameEnabled ELSE ? END,\n"
    "PredefinedTargetCurveName = CASE WHEN ? is null THEN PredefinedTargetCurveName ELSE ? END,\n"
    "IsHeadroomEnabled = CASE WHEN ? is null THEN IsHeadroomEnabled ELSE ? END,\n"
    "IsMonoEnabled = CASE WHEN ? is null THEN IsMonoEnabled ELSE ? END,\n"
    "GainValue = CASE WHEN ? is null THEN GainValue ELSE ? END,\n"
    "FilterType = CASE WHEN ? is null THEN FilterType ELSE ? END,\n"
    "CustomLinearity = CASE WHEN ? is null THEN CustomLinearity ELSE ? END,\n"
    "LimitControlsCorrection = CASE WHEN ? is null THEN LimitControlsCorrection ELSE ? END,\n"
    "LimitControlsMaxLow = CASE WHEN ? is null THEN LimitControlsMaxLow ELSE ? END,\n"
    "LimitControlsMaxHigh = CASE WHEN ? is null THEN LimitControlsMaxHigh ELSE ? END,\n"
    "IsListeningSpotEnabled = CASE WHEN ? is null THEN IsListeningSpotEnabled ELSE ? END,\n"
    "DryWetValue = CASE WHEN ? is null THEN DryWetValue ELSE ? END\n"
    "where rowid = (select p.dsprowid from Presets p, DeviceSettings ds, PresetMapping pm "
    "where pm.presetrowid = p.rowid and pm.devicerowid = ds.rowid and pm.rowid = ? and ds.DeviceId = ?)";

// There is no where clause, so the list is written to whatever rows DSPCommon holds, independent
// of the preset.
constexpr const char* kUpdateDSPCommonSql =
    "update DSPCommon set\n"
    "EnabledResponseCurves = ?";

// A setting's value as it is bound: flags and integers as int, the two floats widened, the curve name as text.
using DSPValue = std::variant<int, double, std::string>;

// `field` is the setting's position in the enumeration and also the position of its parameter pair
// in kUpdateDSPSql. A new setting therefore needs a case here and a pair at the same place in the
// statement.
DSPValue ValueOf(const CPresetMappingConfig& config, int field) {
  switch (static_cast<DSPConfigField>(field)) {
    case DSPConfigField::IsKAEnabled: return config.IsKAEnabled ? 1 : 0;
    case DSPConfigField::IsBoostAndTiltEnabled: return config.IsBoostAndTiltEnabled ? 1 : 0;
    case DSPConfigField::BoostValue: return config.BoostValue;
    case DSPConfigField::TiltValue: return config.TiltValue;
    case DSPConfigField::IsPredefinedTargetCurveNameEnabled: return config.IsPredefinedTargetCurveNameEnabled ? 1 : 0;
    case DSPConfigField::PredefinedTargetCurveName: return config.PredefinedTargetCurveName;
    case DSPConfigField::IsHeadroomEnabled: return config.IsHeadroomEnabled ? 1 : 0;
    case DSPConfigField::IsMonoEnabled: return config.IsMonoEnabled ? 1 : 0;
    // The cast settles which alternative of the variant the float goes to: double, not int.
    case DSPConfigField::GainValue: return static_cast<double>(config.GainValue);
    case DSPConfigField::FilterType: return config.FilterType;
    case DSPConfigField::CustomLinearity: return static_cast<double>(config.CustomLinearity);
    case DSPConfigField::LimitControlsCorrection: return config.LimitControlsCorrection;
    case DSPConfigField::LimitControlsMaxLow: return config.LimitControlsMaxLow;
    case DSPConfigField::LimitControlsMaxHigh: return config.LimitControlsMaxHigh;
    case DSPConfigField::IsListeningSpotEnabled: return config.IsListeningSpotEnabled ? 1 : 0;
    case DSPConfigField::DryWetValue: return config.DryWetValue;
  }
  // Reached only for an index without a case, which would then be written as 0.
  return 0;
}

// The alternative held by the value chooses the SQLite type. After int and double have been ruled
// out, text is the one left.
void Bind(SqliteStatement& statement, size_t index, const DSPValue& value) {
  if (const int* number = std::get_if<int>(&value))
    statement.BindInt(index, *number);
  else if (const double* real = std::get_if<double>(&value))
    statement.BindDouble(index, *real);
  else
    statement.BindText(index, std::get<std::string>(value));
}

}  // namespace

// Runs one fixed statement for any selection: the bindings, not the SQL text, decide which columns
// change. `config` must not be null. An empty `fields` means all settings, not none.
void CAmbivoxConfig::UpdateDSPConfig(const std::string& deviceId, const std::shared_ptr<CPresetMappingConfig>& config,
                                     const std::set<int>& fields) {
  // Declared outside the try block so that the handler can still log the failed query. The
  // transaction lives inside the block and is gone by the time the handler runs.
  SqliteStatement statement(connection);
  const std::string failure = FormatString("Failed to update DSP config for device %s", deviceId.c_str());
  try {
    SqliteTransaction transaction(connection);
    statement.Prepare(kUpdateDSPSql);
    for (int field = 0; field < kDSPConfigFieldCount; ++field) {
      // Parameters count from 0, two per setting. TiltValue, the fourth pair, has index 3 and so
      // takes parameters 6 and 7.
      const size_t first = 2 * static_cast<size_t>(field);
      if (fields.empty() || fields.count(field)) {
        // The same value goes into both parameters: the first is tested for NULL, the second is
        // stored. A flag that is off is bound as 0, which is not NULL, so switching a setting off
        // is written too.
        const DSPValue value = ValueOf(*config, field);
        Bind(statement, first, value);
        Bind(statement, first + 1, value);
      } else {
        // With NULL in the test the CASE picks the column's own value, so an unselected setting is
        // written back as it was.
        statement.BindNull(first);
        statement.BindNull(first + 1);
      }
    }
    // These two follow the setting pairs: 16 pairs fill parameters 0 to 31, leaving 32 for the
    // mapping and 33 for the device. If the mapping is not on that device, the subselect yields
    // NULL, no row matches and the step still succeeds.
    statement.BindInt64(2 * kDSPConfigFieldCount, config->PresetMappingId);
    statement.BindText(2 * kDSPConfigFieldCount + 1, deviceId);
    StepToDone(statement, failure);
    // SQLite counts the rows the update matched, even when their values stay the same, so this
    // tells whether the preset exists rather than whether something changed. It has to be read
    // before another statement writes on this connection.
    const bool presetFound = sqlite3_changes(connection.GetHandle()) > 0;

    // The curve list belongs to every preset: only a write of a preset's whole record carries it, so that a
    // caller writing its own few settings from an older copy cannot undo a change of the list made meanwhile.
    if (fields.empty() && presetFound) {
      // Reuses the statement object for the second update, inside the same transaction, so that
      // the preset's settings and the curve list are stored together or not at all.
      PrepareAgain(statement, kUpdateDSPCommonSql);
      statement.BindText(0, config->EnabledResponseCurves);
      StepToDone(statement, failure);
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    LogQueryFailure(statement);
    throw;
  }
}
