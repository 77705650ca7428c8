#include "core/shared/sqlite/sqlitestatement.h"

#include <sys/types.h>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::Serialization::Sqlite {

void SqliteStatement::Prepare(const std::string& sql) {
  if (handle_) throw CException("Can't prepare query while previous query is not finalized", UnexpectedError);
  sqlite3_stmt* handle = nullptr;
  int result = sqlite3_prepare_v2(connection_.GetHandle(), sql.c_str(), static_cast<int>(sql.size()) + 1, &handle,
                                  nullptr);
  if (result != SQLITE_OK || !handle) {
    sqlite3_finalize(handle);
    throw CException(FormatString("Failed to create prepared statement (%s): %d - %s", sql.c_str(), result,
                                  connection_.GetErrorMessage().c_str()),
                     UnexpectedError);
  }
  handle_ = handle;
  sql_ = sql;
  result_ = 0;
}

int SqliteStatement::Step() {
  result_ = handle_ ? sqlite3_step(handle_) : SQLITE_MISUSE;
  if (result_ != SQLITE_ROW && result_ != SQLITE_DONE) {
    CException error(FormatString("Error while stepping statement (%s): %d - %s", sql_.c_str(), result_,
                                  connection_.GetErrorMessage().c_str()),
                     UnexpectedError);
    KESTRUNE_LOG_CAUGHT(error);
  }
  return result_;
}

void SqliteStatement::Finalize() {
  if (handle_) {
    int result = sqlite3_finalize(handle_);
    if (result != SQLITE_OK && (result_ == SQLITE_OK || result_ == SQLITE_ROW || result_ == SQLITE_DONE))
      g_Logger.Print(LogLevel::Error, "Failed to finalize prepared statement: %d - %s", result,
                     connection_.GetErrorMessage().c_str());
  }
  handle_ = nullptr;
  result_ = 0;
  sql_.clear();
}

void SqliteStatement::CheckBind(int result, const std::string& valueText, size_t index) {
  if (result != SQLITE_OK)
    throw CException(FormatString("Failed to bind (%s) at %zd for %s", valueText.c_str(), static_cast<ssize_t>(index),
                                  sql_.c_str()),
                     UnexpectedError);
}

void SqliteStatement::BindInt(size_t index, int32_t value) {
  int result = sqlite3_bind_int(handle_, static_cast<int>(index) + 1, value);
  if (result != SQLITE_OK)
    throw CException(
        FormatString("Failed to bind (%d) at %zd for %s", value, static_cast<ssize_t>(index), sql_.c_str()),
        UnexpectedError);
}

void SqliteStatement::BindInt64(size_t index, int64_t value) {
  int result = sqlite3_bind_int64(handle_, static_cast<int>(index) + 1, value);
  if (result != SQLITE_OK)
    throw CException(FormatString("Failed to bind (%lld) at %zd for %s", static_cast<long long>(value),
                                  static_cast<ssize_t>(index), sql_.c_str()),
                     UnexpectedError);
}

void SqliteStatement::BindDouble(size_t index, double value) {
  int result = sqlite3_bind_double(handle_, static_cast<int>(index) + 1, value);
  if (result != SQLITE_OK)
    throw CException(
        FormatString("Failed to bind (%f) at %zd for %s", value, static_cast<ssize_t>(index), sql_.c_str()),
        UnexpectedError);
}

void SqliteStatement::BindText(size_t index, const std::string& value) {
  CheckBind(sqlite3_bind_text(handle_, static_cast<int>(index) + 1, value.data(), static_cast<int>(value.size()),
                              SQLITE_TRANSIENT),
            value, index);
}

void SqliteStatement::BindWideText(size_t index, const std::wstring& value) {
  BindText(index, Platform::WideToUtf8Text(value));
}

void SqliteStatement::BindNull(size_t index) {
  int result = sqlite3_bind_null(handle_, static_cast<int>(index) + 1);
  if (result != SQLITE_OK)
    throw CException(FormatString("Failed to bind NULLat %zd for %s", static_cast<ssize_t>(index), sql_.c_str()),
                     UnexpectedError);
}

int SqliteStatement::Reset() { return sqlite3_reset(handle_); }

void SqliteStatement::ClearBindings() { sqlite3_clear_bindings(handle_); }

int32_t SqliteStatement::ColumnInt(int column) const { return sqlite3_column_int(handle_, column); }

int64_t SqliteStatement::ColumnInt64(int column) const { return sqlite3_column_int64(handle_, column); }

std::string SqliteStatement::ColumnText(int column) const {
  const unsigned char* text = sqlite3_column_text(handle_, column);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(handle_, column)));
}

double SqliteStatement::ColumnDouble(int column) const { return sqlite3_column_double(handle_, column); }

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(handle_); }

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }

void SqliteStatement::SerializeField(const FieldMap& map, const char* column, int32_t& field) {
  int index = map.resolve(column);
  if (index < 0) return;
  if (map.writing)
    BindInt(static_cast<size_t>(index), field);
  else
    field = ColumnInt(index);
}

void SqliteStatement::SerializeField(const FieldMap& map, const char* column, bool& field) {
  int index = map.resolve(column);
  if (index < 0) return;
  if (map.writing)
    BindInt64(static_cast<size_t>(index), field ? 1 : 0);
  else
    field = ColumnInt(index) == 1;
}

void SqliteStatement::SerializeField(const FieldMap& map, const char* column, std::string& field) {
  int index = map.resolve(column);
  if (index < 0) return;
  if (map.writing)
    BindText(static_cast<size_t>(index), field);
  else
    field = ColumnText(index);
}

void SqliteStatement::SerializeField(const FieldMap& map, const char* column, std::wstring& field) {
  int index = map.resolve(column);
  if (index < 0) return;
  if (map.writing)
    BindWideText(static_cast<size_t>(index), field);
  else
    field = Platform::Utf8ToWideText(ColumnText(index));
}

std::string SqliteStatement::ResultText(int code) {
  switch (code) {
    case SQLITE_OK: return "";
    case SQLITE_ROW: return "another row available";
    case SQLITE_DONE: return "no more rows available";
    case SQLITE_ABORT_ROLLBACK: return "abort due to ROLLBACK";
  }
  int primary = code & 0xFF;
  return primary >= 1 && primary <= 28 ? sqlite3_errstr(primary) : "unknown error";
}

}  // namespace Kestrune::Serialization::Sqlite
