#pragma once

#include <string>

#include "core/shared/sqlite/sqlitestatement.h"

// Helpers of the store's queries.

// Logs "Query failed: %d - %s. %s" (the statement's last result code, its text and its SQL) at Error level,
// the line that follows the caught-exception line of a failed configuration query.
void LogQueryFailure(const Kestrune::Serialization::Sqlite::SqliteStatement& statement);
// Prepares `sql` on a statement object, finalizing what it held before.
void PrepareAgain(Kestrune::Serialization::Sqlite::SqliteStatement& statement, const std::string& sql);
// Steps a statement that must complete (101); any other result throws CException (kind 3) with `failure`.
void StepToDone(Kestrune::Serialization::Sqlite::SqliteStatement& statement, const std::string& failure);
