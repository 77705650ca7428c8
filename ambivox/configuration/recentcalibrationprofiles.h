#pragma once

#include <cstdint>
#include <string>

#include "core/shared/sqlite/sqlitestatement.h"

// One row of table "RecentCorrectionProfiles", as the table object and the row cursor read it.
struct CRecentCalibrationProfiles {
  std::wstring ProfilePath;  // stored as UTF-8 text
  bool IsIndividual = false;
  int32_t DSPMode = 1;

  void Serialize(Kestrune::Serialization::Sqlite::SqliteStatement& statement,
                 const Kestrune::Serialization::Sqlite::SqliteStatement::FieldMap& map);
};
