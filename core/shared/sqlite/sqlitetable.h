#pragma once

#include <exception>
#include <memory>
#include <string>

#include "core/shared/logger.h"
#include "core/shared/sqlite/sqliterow.h"

namespace Kestrune::Serialization::Sqlite {

// A single-row table handle that holds the owner's cross-process lock while it lives. It checks that the
// table exists and loads its first row (in ROWID order). When the last owner releases it while no exception
// is in flight, a still-dirty row is saved under the lock; the lock is released after that and the settings
// report (so its callback) last.
template <typename Row>
class SqliteTable : public SqliteRow<Row> {
 public:
  // Throws CException (UnexpectedError): "Missing table %s", "Failed to check if table %s exists: %d - %s",
  // a failed load, or a column missing from the table.
  SqliteTable(SqliteConnection& connection, std::string tableName, std::shared_ptr<const SqliteColumnNameCache> columns,
              std::shared_ptr<SqliteLockGuard> lockGuard, std::shared_ptr<SettingsReport> report)
      : SqliteRow<Row>(connection, std::move(columns), std::move(tableName), std::move(report)),
        lockGuard_(std::move(lockGuard)) {
    CheckTable();
    LoadFirstRow();
  }

  ~SqliteTable() override {
    if (!this->dirty_) return;
    if (std::uncaught_exceptions() > uncaughtAtConstruction_) {
      g_Logger.Print(LogLevel::Warning, "Unsaved sqlite changes of table %s dropped while an exception is in flight",
                     this->tableName_.c_str());
      return;
    }
    try {
      this->SaveChanges();
    } catch (const std::exception& e) {
      g_Logger.Print(LogLevel::Error, "Exception while commiting sqlite changes during destruction");
      KESTRUNE_LOG_CAUGHT(e);
    }
  }

  // The table object that `row` is: for the setters of row types whose rows are only ever table objects.
  static SqliteTable& Of(Row& row) { return static_cast<SqliteTable&>(row); }

  template <typename T, typename V>
  std::shared_ptr<SqliteTable> Set(const char* column, T Row::*member, V&& value) {
    return std::static_pointer_cast<SqliteTable>(SqliteRow<Row>::Set(column, member, std::forward<V>(value)));
  }

  std::shared_ptr<SqliteTable> Save() { return std::static_pointer_cast<SqliteTable>(SqliteRow<Row>::Save()); }

 private:
  void CheckTable() {
    SqliteStatement statement(this->connection_);
    statement.Prepare("SELECT count(*) FROM sqlite_master WHERE type='table' AND name = ?");
    statement.BindText(0, this->tableName_);
    int result = statement.Step();
    if (result != SQLITE_ROW)
      throw CException(FormatString("Failed to check if table %s exists: %d - %s", this->tableName_.c_str(), result,
                                    statement.GetResultText().c_str()),
                       UnexpectedError);
    if (statement.ColumnInt(0) != 1)
      throw CException(FormatString("Missing table %s", this->tableName_.c_str()), UnexpectedError);
  }

  void LoadFirstRow() {
    SqliteStatement statement(this->connection_);
    statement.Prepare(BuildLoadFirstRowSql(this->tableName_));
    statement.BindInt(0, 0);
    int result = statement.Step();
    if (result == SQLITE_ROW)
      this->Read(statement);
    else if (result != SQLITE_DONE)
      throw CException(FormatString("Failed to load sqlite table %s: %d - %s", this->tableName_.c_str(), result,
                                    statement.GetResultText().c_str()),
                       UnexpectedError);
  }

  std::shared_ptr<SqliteLockGuard> lockGuard_;
  int uncaughtAtConstruction_ = std::uncaught_exceptions();
};

}  // namespace Kestrune::Serialization::Sqlite

// Defines the setter `Row::Set<Field>(Type)` of a row type whose rows are only ever table objects (its
// `Row::Table` is SqliteTable<Row>): a differing value is assigned and its column recorded as changed; the
// table object is returned.
#define KESTRUNE_SQLITE_ROW_SETTER(Row, Field, Type)                    \
  std::shared_ptr<Row::Table> Row::Set##Field(Type value) {             \
    return Row::Table::Of(*this).Set(#Field, &Row::Field, std::move(value)); \
  }
