#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include <sqlite3.h>

namespace Kestrune::Serialization::Sqlite {

// One SQLite connection shared by every thread of the process (serialized threading mode).
class SqliteConnection {
 public:
  SqliteConnection() = default;
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Nothing when open. Opens read-write, creating the file (UTF-16 text encoding for a new database), with a
  // busy time-out of 2000 ms and extended result codes. Throws CException (UnexpectedError)
  // "Failed to open Sqlite database %s: %d - %s" with the path as UTF-8.
  void Open(const std::wstring& path);
  // Deferred close: the file is released once the last statement is finalized. Throws
  // "Unfinalized resources/statements during database close: %d - %s".
  void Close();

  sqlite3* GetHandle() const { return handle_; }
  // The error text of the connection's last failed call.
  std::string GetErrorMessage() const;

  // Guards inTransaction and the BEGIN, COMMIT and ROLLBACK commands.
  std::recursive_mutex mutex;
  std::atomic<bool> inTransaction{false};

 private:
  sqlite3* handle_ = nullptr;
};

}  // namespace Kestrune::Serialization::Sqlite
