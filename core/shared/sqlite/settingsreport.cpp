#include "core/shared/sqlite/settingsreport.h"

#include "core/shared/logger.h"

namespace Kestrune::Serialization::Sqlite {

SettingsReport::~SettingsReport() {
  if (!callback_ || changed_.empty()) return;
  try {
    callback_(changed_);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void SettingsReport::Merge(const std::string& tableName, const std::set<std::string>& columns) {
  if (columns.empty()) return;
  changed_[tableName].insert(columns.begin(), columns.end());
}

}  // namespace Kestrune::Serialization::Sqlite
