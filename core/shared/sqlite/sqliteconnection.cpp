#include "core/shared/sqlite/sqliteconnection.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/stringconversion.h"

namespace Kestrune::Serialization::Sqlite {

namespace {
constexpr int BusyTimeoutMs = 2000;
}

SqliteConnection::~SqliteConnection() {
  try {
    Close();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void SqliteConnection::Open(const std::wstring& path) {
  if (handle_) return;
  std::u16string utf16 = Platform::WideToUtf16(path);
  sqlite3* handle = nullptr;
  int result = sqlite3_open16(utf16.c_str(), &handle);
  if (result == SQLITE_OK) result = sqlite3_busy_timeout(handle, BusyTimeoutMs);
  if (result == SQLITE_OK) result = sqlite3_extended_result_codes(handle, 1);
  if (result != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
    sqlite3_close_v2(handle);
    // The path goes into the message as UTF-8: the C library's "%ls" fails on non-ASCII text here.
    throw CException(FormatString("Failed to open Sqlite database %s: %d - %s", WideToUtf8(path).c_str(), result,
                                  message.c_str()),
                     UnexpectedError);
  }
  handle_ = handle;
}

void SqliteConnection::Close() {
  if (!handle_) return;
  sqlite3* handle = handle_;
  handle_ = nullptr;
  int result = sqlite3_close_v2(handle);
  if (result != SQLITE_OK)
    throw CException(FormatString("Unfinalized resources/statements during database close: %d - %s", result,
                                  sqlite3_errstr(result)),
                     UnexpectedError);
}

std::string SqliteConnection::GetErrorMessage() const {
  return handle_ ? sqlite3_errmsg(handle_) : "no database connection";
}

}  // namespace Kestrune::Serialization::Sqlite
