#pragma once

#include <functional>
#include <set>
#include <string>

#include "core/shared/sqlite/sqlitedatabase.h"

namespace Kestrune::Serialization::Sqlite {

// Collects the columns that the saves of one table object wrote; when the last holder releases it, calls the
// callback once with them (nothing when none were written or there is no callback).
class SettingsReport {
 public:
  explicit SettingsReport(std::function<void(const ChangedColumns&)> callback) : callback_(std::move(callback)) {}
  ~SettingsReport();
  SettingsReport(const SettingsReport&) = delete;
  SettingsReport& operator=(const SettingsReport&) = delete;

  void Merge(const std::string& tableName, const std::set<std::string>& columns);
  const ChangedColumns& GetChangedColumns() const { return changed_; }

 private:
  std::function<void(const ChangedColumns&)> callback_;
  ChangedColumns changed_;
};

}  // namespace Kestrune::Serialization::Sqlite
