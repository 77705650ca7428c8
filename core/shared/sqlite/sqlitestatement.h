#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/shared/sqlite/sqliteconnection.h"

namespace Kestrune::Serialization::Sqlite {

// One prepared statement on a connection. Bind indexes are 0-based. Failures throw CException
// (UnexpectedError); Step only logs.
class SqliteStatement {
 public:
  // Maps a column name to an index: a result column when reading, a 0-based bind index when writing;
  // a negative index skips the field.
  using ColumnResolver = std::function<int(const char* column)>;
  struct FieldMap {
    bool writing;
    ColumnResolver resolve;
  };

  explicit SqliteStatement(SqliteConnection& connection) : connection_(connection) {}
  ~SqliteStatement() { Finalize(); }
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // "Can't prepare query while previous query is not finalized";
  // "Failed to create prepared statement (%s): %d - %s".
  void Prepare(const std::string& sql);
  // Steps once; 100 (row) and 101 (done) silently, any other result is logged. The result is kept and
  // returned, never thrown.
  int Step();
  // Also run by the destructor. A failure is logged when the last step result was 0, 100 or 101.
  void Finalize();

  void BindInt(size_t index, int32_t value);
  void BindInt64(size_t index, int64_t value);
  void BindDouble(size_t index, double value);
  // UTF-8, copied by SQLite.
  void BindText(size_t index, const std::string& value);
  void BindWideText(size_t index, const std::wstring& value);
  // "Failed to bind NULLat %zd for %s".
  void BindNull(size_t index);
  // Back to the start, bindings kept; SQLite's result (that of the last step when it failed).
  int Reset();
  void ClearBindings();

  int32_t ColumnInt(int column) const;
  int64_t ColumnInt64(int column) const;
  double ColumnDouble(int column) const;
  // NULL reads as an empty text.
  std::string ColumnText(int column) const;
  int ColumnCount() const;
  bool IsNull(int column) const;

  // Row fields: read from the current row or bound, as `map` says. Bool is true only for the integer 1 and
  // binds 0 or 1.
  void SerializeField(const FieldMap& map, const char* column, int32_t& field);
  void SerializeField(const FieldMap& map, const char* column, bool& field);
  void SerializeField(const FieldMap& map, const char* column, std::string& field);
  void SerializeField(const FieldMap& map, const char* column, std::wstring& field);

  int GetResultCode() const { return result_; }
  std::string GetResultText() const { return ResultText(result_); }
  const std::string& GetSql() const { return sql_; }
  bool IsPrepared() const { return handle_ != nullptr; }

  // "" for 0, "another row available" for 100, "no more rows available" for 101, "abort due to ROLLBACK"
  // for 516, SQLite's message when the low eight bits are 1 to 28, else "unknown error".
  static std::string ResultText(int code);

 private:
  void CheckBind(int result, const std::string& valueText, size_t index);

  SqliteConnection& connection_;
  sqlite3_stmt* handle_ = nullptr;
  std::string sql_;
  int result_ = 0;
};

}  // namespace Kestrune::Serialization::Sqlite
