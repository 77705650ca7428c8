#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/shared/sqlite/sqliteconnection.h"

namespace Kestrune::Serialization::Sqlite {

// Table name to the names of its changed columns; the unit of change reporting.
using ChangedColumns = std::map<std::string, std::set<std::string>>;

// Holding one means holding the database owner's cross-process lock; releasing the last copy releases it.
class SqliteLockGuard {
 public:
  virtual ~SqliteLockGuard() = default;
};

// Base of a database owner.
class SqliteDatabase {
 public:
  virtual ~SqliteDatabase() = default;

  // Takes the owner's cross-process lock (may wait for another process).
  virtual std::shared_ptr<SqliteLockGuard> CreateLockGuard() = 0;

  // Told which columns a table object saved, after its lock is released. Does nothing until replaced.
  std::function<void(const ChangedColumns&)> settingsChangedCallback = [](const ChangedColumns&) {};
  SqliteConnection connection;
};

}  // namespace Kestrune::Serialization::Sqlite
