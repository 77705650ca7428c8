#pragma once

#include <filesystem>

#include "core/shared/sqlite/sqliteconnection.h"

// Copies the database file of `connection` into a new file `target` (its folder is created) through SQLite's
// backup, read by a connection of its own: `connection` may hold a write transaction that has written
// nothing yet (what it wrote would not be in the copy). The copy is written as `target` + ".part" and renamed
// once whole. Throws CException (kind 3) "Failed to back up the database to %s: %d - %s"; a partial copy is
// removed.
void BackUpDatabase(Kestrune::Serialization::Sqlite::SqliteConnection& connection, const std::filesystem::path& target);
