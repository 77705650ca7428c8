#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/shared/sqlite/sqliterow.h"

namespace Kestrune::Serialization::Sqlite {

// A value bound to a "?" of a clause.
using SqliteValue = std::variant<int64_t, std::string>;

// A cursor over the rows of a table, made shared; it holds no lock guard. Clauses are SQL texts of the code;
// every value they compare with is bound, never written into the text.
template <typename Row>
class SqliteRowSelector : public std::enable_shared_from_this<SqliteRowSelector<Row>> {
 public:
  SqliteRowSelector(SqliteConnection& connection, std::shared_ptr<const SqliteColumnNameCache> columns,
                    std::string tableName, std::shared_ptr<SettingsReport> report)
      : connection_(connection), columns_(std::move(columns)), tableName_(std::move(tableName)),
        report_(std::move(report)) {}

  // Appends "clause"; its "?" placeholders take `values` in order.
  std::shared_ptr<SqliteRowSelector> AddClause(std::string clause, std::vector<SqliteValue> values = {}) {
    auto self = this->shared_from_this();
    clauses_.push_back(std::move(clause));
    values_.insert(values_.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    return self;
  }

  // Prepares "select *, ROWID from <table>" followed by the clauses, joined by " ", and binds their values.
  std::shared_ptr<SqliteRowSelector> Execute() {
    auto self = this->shared_from_this();
    std::string sql = "select *, ROWID from " + CheckSqlName(tableName_);
    for (const std::string& clause : clauses_) sql += " " + clause;
    auto statement = std::make_shared<SqliteStatement>(connection_);
    statement->Prepare(sql);
    for (size_t i = 0; i < values_.size(); ++i) {
      if (const int64_t* number = std::get_if<int64_t>(&values_[i]))
        statement->BindInt64(i, *number);
      else
        statement->BindText(i, std::get<std::string>(values_[i]));
    }
    statement_ = std::move(statement);
    return self;
  }

  // The next row, read by column name with its rowid; an empty pointer after the last row (or on a failed
  // step, which the statement logs), and the statement is dropped.
  std::shared_ptr<SqliteRow<Row>> Next() {
    if (!statement_) return nullptr;
    if (statement_->Step() != SQLITE_ROW) {
      statement_.reset();
      return nullptr;
    }
    auto row = std::make_shared<SqliteRow<Row>>(connection_, columns_, tableName_, report_);
    row->Read(*statement_);
    return row;
  }

 private:
  SqliteConnection& connection_;
  std::shared_ptr<const SqliteColumnNameCache> columns_;
  std::string tableName_;
  std::shared_ptr<SettingsReport> report_;
  std::vector<std::string> clauses_;
  std::vector<SqliteValue> values_;
  std::shared_ptr<SqliteStatement> statement_;
};

}  // namespace Kestrune::Serialization::Sqlite
