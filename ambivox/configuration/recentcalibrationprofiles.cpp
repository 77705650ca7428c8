/*
 * Ties three columns of a recent profile's row to the struct by name; the table's InsertedDatetime
 * is not read into it.
 */
#include "ambivox/configuration/recentcalibrationprofiles.h"

using Kestrune::Serialization::Sqlite::SqliteStatement;

void CRecentCalibrationProfiles::Serialize(SqliteStatement& statement, const SqliteStatement::FieldMap& map) {
  statement.SerializeField(map, "ProfilePath", ProfilePath);
  statement.SerializeField(map, "IsIndividual", IsIndividual);
  statement.SerializeField(map, "DSPMode", DSPMode);
}
