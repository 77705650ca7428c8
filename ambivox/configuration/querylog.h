#pragma once

#include "core/shared/sqlite/sqlitestatement.h"

// Logs "Query failed: %d - %s. %s" (the statement's last result code, its text and its SQL) at Error level,
// the line that follows the caught-exception line of a failed configuration query.
void LogQueryFailure(const Kestrune::Serialization::Sqlite::SqliteStatement& statement);
