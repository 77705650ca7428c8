#pragma once

#include "core/shared/sqlite/sqliteconnection.h"

namespace Kestrune::Serialization::Sqlite {

// A transaction scope. The outermost scope on a connection owns the transaction ("BEGIN IMMEDIATE"); scopes opened
// while it is open (on any thread) join it and commit or roll back nothing. The destructor rolls back what
// an owning scope did not commit. Failures throw CException (UnexpectedError).
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteConnection& connection);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  bool OwnsTransaction() const { return connection_ != nullptr; }
  // "Failed to commit sqlite transaction: %d - %s"; after a failure the scope still owns the transaction,
  // so its destructor rolls back.
  void Commit();
  // "Failed to rollback sqlite transaction: %d - %s".
  void Rollback();

 private:
  void End(const char* command, const char* failure);

  SqliteConnection* connection_ = nullptr;
};

}  // namespace Kestrune::Serialization::Sqlite
