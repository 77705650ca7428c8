/*
 * Small helpers for preparing a statement again, running it to its end and logging its failure.
 */
#include "ambivox/configuration/queryhelpers.h"

#include "core/shared/exception.h"
#include "core/shared/logger.h"

void LogQueryFailure(const Kestrune::Serialization::Sqlite::SqliteStatement& statement) {
  // Should the getters return temporaries, these live until Print returns, so the pointers stay
  // valid for the call.
  Kestrune::g_Logger.Print(Kestrune::LogLevel::Error, "Query failed: %d - %s. %s", statement.GetResultCode(),
                           statement.GetResultText().c_str(), statement.GetSql().c_str());
}

void StepToDone(Kestrune::Serialization::Sqlite::SqliteStatement& statement, const std::string& failure) {
  // A returned row counts as failure too, so this does not suit queries that yield rows.
  if (statement.Step() != SQLITE_DONE) throw Kestrune::CException(failure, Kestrune::UnexpectedError);
}

void PrepareAgain(Kestrune::Serialization::Sqlite::SqliteStatement& statement, const std::string& sql) {
  statement.Finalize();
  statement.Prepare(sql);
}
