#pragma once

#include <filesystem>

#include "core/shared/sqlite/sqliteconnection.h"

// Copies the whole database of `connection` into a new file `target` (its folder is created), through
// SQLite's backup, so that the copy is consistent while the connection is in a transaction. Throws
// CException (kind 3) "Failed to back up the database to %s: %d - %s"; a partial copy is removed.
void BackUpDatabase(Kestrune::Serialization::Sqlite::SqliteConnection& connection, const std::filesystem::path& target);
