#include "core/shared/sqlite/sqliterow.h"

namespace Kestrune::Serialization::Sqlite {

std::string BuildLoadFirstRowSql(const std::string& tableName) {
  return "select *, ROWID from " + CheckSqlName(tableName) + " ORDER BY ROWID ASC LIMIT 1 OFFSET ?";
}

std::string BuildUpdateSql(const std::string& tableName, const std::set<std::string>& columns) {
  std::string assignments;
  for (const std::string& column : columns) {
    if (!assignments.empty()) assignments += ",";
    assignments += CheckSqlName(column) + " = ?";
  }
  return "update " + CheckSqlName(tableName) + " set " + assignments + " where rowid = ?";
}

std::string BuildInsertSql(const std::string& tableName, const std::set<std::string>& columns) {
  std::string names;
  std::string placeholders;
  for (const std::string& column : columns) {
    if (!names.empty()) {
      names += ",";
      placeholders += ",";
    }
    names += CheckSqlName(column);
    placeholders += "?";
  }
  return "insert into " + CheckSqlName(tableName) + " (" + names + ") VALUES (" + placeholders + ")";
}

}  // namespace Kestrune::Serialization::Sqlite
