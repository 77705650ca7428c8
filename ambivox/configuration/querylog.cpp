/*
 * Reports a failed statement to the global logger from the statement's own state, so call it
 * before the statement is used again.
 */
#include "ambivox/configuration/querylog.h"

#include "core/shared/logger.h"

void LogQueryFailure(const Kestrune::Serialization::Sqlite::SqliteStatement& statement) {
  Kestrune::g_Logger.Print(Kestrune::LogLevel::Error, "Query failed: %d - %s. %s", statement.GetResultCode(),
                           statement.GetResultText().c_str(), statement.GetSql().c_str());
}
