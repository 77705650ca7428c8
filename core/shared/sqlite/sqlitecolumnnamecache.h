#pragma once

#include <map>
#include <string>

#include "core/shared/sqlite/sqliteconnection.h"

namespace Kestrune::Serialization::Sqlite {

// The columns of one table, by name, with their index. A table that does not exist has none.
class SqliteColumnNameCache {
 public:
  // Throws CException (UnexpectedError) when the query cannot be prepared.
  SqliteColumnNameCache(SqliteConnection& connection, std::string tableName);

  const std::string& GetTableName() const { return tableName_; }
  const std::map<std::string, int>& GetColumns() const { return columns_; }
  // The column's index, or -1.
  int Find(const std::string& column) const;

 private:
  std::string tableName_;
  std::map<std::string, int> columns_;
};

// Table and column names are put into SQL texts: only names of letters, digits and "_" (not starting with
// a digit) are accepted; anything else throws CException (InvalidArgument) "Invalid SQL name %s".
const std::string& CheckSqlName(const std::string& name);

}  // namespace Kestrune::Serialization::Sqlite
