#include "core/shared/sqlite/sqlitecolumnnamecache.h"

#include <cctype>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/sqlite/sqlitestatement.h"

namespace Kestrune::Serialization::Sqlite {

SqliteColumnNameCache::SqliteColumnNameCache(SqliteConnection& connection, std::string tableName)
    : tableName_(std::move(tableName)) {
  // The table name is bound, not written into the text.
  SqliteStatement statement(connection);
  statement.Prepare("SELECT name, cid FROM pragma_table_info(?)");
  statement.BindText(0, tableName_);
  while (statement.Step() == SQLITE_ROW) columns_[statement.ColumnText(0)] = statement.ColumnInt(1);
}

int SqliteColumnNameCache::Find(const std::string& column) const {
  auto found = columns_.find(column);
  return found == columns_.end() ? -1 : found->second;
}

const std::string& CheckSqlName(const std::string& name) {
  bool valid = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char c : name) valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!valid) throw CException(FormatString("Invalid SQL name %s", name.c_str()), InvalidArgument);
  return name;
}

}  // namespace Kestrune::Serialization::Sqlite
