#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/sqlite/settingsreport.h"
#include "core/shared/sqlite/sqlitecolumnnamecache.h"
#include "core/shared/sqlite/sqlitestatement.h"

namespace Kestrune::Serialization::Sqlite {

// The SQL texts of row objects. Names are checked with CheckSqlName; values are always bound.
std::string BuildLoadFirstRowSql(const std::string& tableName);
// "update T set a = ?,b = ? where rowid = ?"
std::string BuildUpdateSql(const std::string& tableName, const std::set<std::string>& columns);
// "insert into T (a,b) VALUES (?,?)"
std::string BuildInsertSql(const std::string& tableName, const std::set<std::string>& columns);

// One row of a table with its bookkeeping; it is a `Row`, so its fields read directly. `Row` holds the
// fields and maps them to columns in
//   void Serialize(SqliteStatement& statement, const SqliteStatement::FieldMap& map);
// with one statement.SerializeField(map, "Column", field) per field. A row type's own setters call Set of
// the table object that it is (see SqliteTable).
template <typename Row>
class SqliteRow : public Row, public std::enable_shared_from_this<SqliteRow<Row>> {
 public:
  SqliteRow(SqliteConnection& connection, std::shared_ptr<const SqliteColumnNameCache> columns, std::string tableName,
            std::shared_ptr<SettingsReport> report)
      : Row(), connection_(connection), columns_(std::move(columns)), tableName_(std::move(tableName)),
        report_(std::move(report)) {}
  virtual ~SqliteRow() = default;

  const Row& Get() const { return *this; }
  int64_t GetRowId() const { return rowId_; }
  bool IsDirty() const { return dirty_; }
  const std::set<std::string>& GetChangedColumns() const { return changed_; }
  const std::string& GetTableName() const { return tableName_; }
  SqliteConnection& GetConnection() const { return connection_; }
  const std::shared_ptr<const SqliteColumnNameCache>& GetColumnCache() const { return columns_; }
  const std::shared_ptr<SettingsReport>& GetSettingsReport() const { return report_; }

  // Reads the fields from the current row of `statement` by column name, and the rowid from its last column.
  // A field whose column the table lacks throws "Failed to find column (%s) index in cache for table %s".
  void Read(SqliteStatement& statement) {
    SqliteStatement::FieldMap map{false, [this](const char* column) {
      int index = columns_->Find(column);
      if (index < 0)
        throw CException(FormatString("Failed to find column (%s) index in cache for table %s", column,
                                      tableName_.c_str()),
                         UnexpectedError);
      return index;
    }};
    Row row = Get();
    row.Serialize(statement, map);
    static_cast<Row&>(*this) = row;
    rowId_ = statement.ColumnInt64(statement.ColumnCount() - 1);
  }

  // Assigns a differing value and records its column as changed. Throws std::bad_weak_ptr (changing nothing)
  // when the object is not held by a shared pointer.
  template <typename T, typename V>
  std::shared_ptr<SqliteRow> Set(const char* column, T Row::*member, V&& value) {
    auto self = this->shared_from_this();
    if (!(this->*member == value)) {
      this->*member = std::forward<V>(value);
      changed_.insert(CheckSqlName(column));
      dirty_ = true;
    }
    return self;
  }

  // Writes the changed columns (update with a rowid, else insert, taking the new rowid), then reports them.
  // Throws CException (UnexpectedError); the row then stays dirty.
  std::shared_ptr<SqliteRow> Save() {
    auto self = this->shared_from_this();
    SaveChanges();
    return self;
  }

 protected:
  void SaveChanges() {
    if (!dirty_) return;
    std::vector<std::string> order(changed_.begin(), changed_.end());
    SqliteStatement statement(connection_);
    statement.Prepare(rowId_ ? BuildUpdateSql(tableName_, changed_) : BuildInsertSql(tableName_, changed_));
    SqliteStatement::FieldMap map{true, [&order](const char* column) {
      for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == column) return static_cast<int>(i);
      return -1;
    }};
    Row::Serialize(statement, map);
    if (rowId_) statement.BindInt64(order.size(), rowId_);
    int result = statement.Step();
    if (result != SQLITE_DONE)
      throw CException(FormatString("Failed to save sqlite table %s: %d - %s", tableName_.c_str(), result,
                                    statement.GetResultText().c_str()),
                       UnexpectedError);
    if (!rowId_) rowId_ = sqlite3_last_insert_rowid(connection_.GetHandle());
    dirty_ = false;
    if (report_) report_->Merge(tableName_, changed_);
    changed_.clear();
  }

  SqliteConnection& connection_;
  std::shared_ptr<const SqliteColumnNameCache> columns_;
  std::string tableName_;
  std::set<std::string> changed_;
  bool dirty_ = false;
  std::shared_ptr<SettingsReport> report_;
  int64_t rowId_ = 0;
};

}  // namespace Kestrune::Serialization::Sqlite
