#include "core/shared/sqlite/sqlitetransaction.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"

namespace Kestrune::Serialization::Sqlite {

namespace {

// Runs one command; its result code.
int Execute(SqliteConnection& connection, const char* command) {
  return sqlite3_exec(connection.GetHandle(), command, nullptr, nullptr, nullptr);
}

}  // namespace

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) {
  std::lock_guard<std::recursive_mutex> lock(connection.mutex);
  if (connection.inTransaction.exchange(true)) return;  // joins the open transaction
  // Takes the write lock at once, waiting for other writers with the busy time-out: a deferred transaction
  // that reads first cannot wait for its write lock later, and fails at once when another process writes.
  int result = Execute(connection, "BEGIN IMMEDIATE");
  if (result != SQLITE_OK) {
    connection.inTransaction = false;
    throw CException(FormatString("Failed to start sqlite transaction: %d - %s", result,
                                  connection.GetErrorMessage().c_str()),
                     UnexpectedError);
  }
  connection_ = &connection;
}

SqliteTransaction::~SqliteTransaction() {
  try {
    Rollback();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void SqliteTransaction::Commit() { End("COMMIT", "Failed to commit sqlite transaction: %d - %s"); }

void SqliteTransaction::Rollback() { End("ROLLBACK", "Failed to rollback sqlite transaction: %d - %s"); }

void SqliteTransaction::End(const char* command, const char* failure) {
  if (!connection_) return;
  SqliteConnection& connection = *connection_;
  std::lock_guard<std::recursive_mutex> lock(connection.mutex);
  connection.inTransaction = false;
  int result = Execute(connection, command);
  if (result != SQLITE_OK) {
    // A failed command that leaves the transaction open keeps it owned (and marked), so that the destructor
    // rolls back and no other scope tries a second BEGIN.
    if (sqlite3_get_autocommit(connection.GetHandle()) == 0)
      connection.inTransaction = true;
    else
      connection_ = nullptr;
    throw CException(FormatString(failure, result, connection.GetErrorMessage().c_str()), UnexpectedError);
  }
  connection_ = nullptr;
}

}  // namespace Kestrune::Serialization::Sqlite
