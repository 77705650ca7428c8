// The schema of the configuration database and its versioned update.
#include <algorithm>
#include <iomanip>
#include <optional>
#include <sstream>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/databasebackup.h"
#include "ambivox/configuration/schemascripts.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitetransaction.h"
#include "core/softwaremanagement/ostheme.h"
#include "platform/win32/clock.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;

namespace {

// The stored step is the first one not yet run, so it is one above the last step. A new step 11
// needs kLastUpdateStep 11 and kCurrentStep 12.
constexpr int kCurrentStep = 11;
constexpr int kLastUpdateStep = 10;

// The first column of the first row as an integer; `found` tells whether there was a row.
int64_t QueryInteger(SqliteConnection& connection, const char* sql, bool& found) {
  SqliteStatement statement(connection);
  statement.Prepare(sql);
  const int result = statement.Step();
  found = result == SQLITE_ROW;
  // No row is a valid answer and reported through `found`; other results, such as a busy or
  // damaged file, must not pass for an empty one.
  if (!found && result != SQLITE_DONE)
    throw CException(FormatString("Failed execute query %s: %d - %s", sql, result, statement.GetResultText().c_str()),
                     UnexpectedError);
  return found ? statement.ColumnInt64(0) : 0;
}

// Expects a count(*) query, which yields a row even for no match; `found` can therefore be
// ignored.
bool HasTable(SqliteConnection& connection, const char* sql) {
  bool found = false;
  return QueryInteger(connection, sql, found) != 0;
}

int ReadUpdateStep(SqliteConnection& connection) {
  static const char* const sql = "SELECT UpdateStep FROM VersionTable";
  bool found = false;
  const int64_t step = QueryInteger(connection, sql, found);
  // A version table without a row is an error: returning 0 would look like a step number.
  if (!found)
    throw CException(FormatString("Failed execute query %s: %d - %s", sql, SQLITE_DONE,
                                  SqliteStatement::ResultText(SQLITE_DONE).c_str()),
                     UnexpectedError);
  // Saturates instead of wrapping: 4294967298 would be cut to 2, a plausible step, but becomes
  // INT32_MAX and is then treated as a newer schema.
  return static_cast<int>(std::clamp<int64_t>(step, INT32_MIN, INT32_MAX));
}

// Whether the file holds the store's tables, and its schema step (0 for a new file).
struct SSchemaState {
  // True when table Main is there; it selects the range of steps to run and whether a backup is
  // made.
  bool existing;
  int step;
};

SSchemaState ReadSchemaState(SqliteConnection& connection) {
  if (HasTable(connection, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name = 'Main'")) {
    // Main without a version table means that the update has to begin with step 1.
    if (!HasTable(connection, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name = 'VersionTable'"))
      return {true, 1};
    const int step = ReadUpdateStep(connection);
    // A file with a version table is already past step 1, so a smaller number cannot be a valid
    // state.
    if (step < 2) throw CException("Invalid update version step index", UnexpectedError);
    return {true, step};
  }
  // Tables, but none of ours: another program's file, which the new schema must not be mixed into.
  if (HasTable(connection,
               "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"))
    throw CException("The configuration database holds tables of another program, not table Main", UnexpectedError);
  return {false, 0};
}

// Changes the step in place without inserting, so VersionTable and its row must exist before the
// call.
void WriteUpdateStep(SqliteConnection& connection, int step) {
  SqliteStatement statement(connection);
  statement.Prepare("update VersionTable set UpdateStep = ?");
  statement.BindInt(0, step);
  const int result = statement.Step();
  if (result != SQLITE_DONE)
    throw CException(FormatString("Failed execute query %s: %d - %s", statement.GetSql().c_str(), result,
                                  statement.GetResultText().c_str()),
                     UnexpectedError);
}

// The copy of a file at `step` that an update leaves beside it, in "OldConfig".
std::filesystem::path BackupPath(SqliteConnection& connection, int step) {
  // The folder follows the file the connection really has open, not a configured path.
  const std::filesystem::path folder = std::filesystem::path(sqlite3_db_filename(connection.GetHandle(), "main"))
                                           .parent_path() / "OldConfig";
  const auto seconds = static_cast<long long>((Platform::CClock::SystemNow() - 116444736000000000ULL) / 10000000);
  std::string name = FormatString("AmbivoxConfigBeforeUpdate-%d-%lld", step, seconds);
  std::filesystem::path path = folder / (name + ".db");
  // Two updates from the same step within one second would share a name. The first gets
  // "<name>.db", the next "<name>-2.db", then "<name>-3.db", so an earlier copy is not
  // overwritten.
  for (int copy = 2; std::filesystem::exists(path); ++copy)
    path = folder / FormatString("%s-%d.db", name.c_str(), copy);
  return path;
}

// Only logs; each row gives the id that stays and the model id that is taken.
void WarnOfKeptDeviceIds(SqliteConnection& connection) {
  SqliteStatement statement(connection);
  statement.Prepare(AmbivoxSchema::step_10_kept_device_ids);
  while (statement.Step() == SQLITE_ROW)
    g_Logger.Print(LogLevel::Warning, "Device settings %s keep their id: another device has the model id %s",
                   statement.ColumnText(0).c_str(), statement.ColumnText(1).c_str());
}

void Info(const char* text) { g_Logger.Print(LogLevel::Info, "%s", text); }

// The update renames tables that others refer to: the references keep the name, as in the files the
// scripts were written for, rather than following the renamed table.
class CLegacyAlterTable {
 public:
  // The switch applies to the whole connection, so it is bound to a scope: the destructor turns it
  // off even when a script throws.
  explicit CLegacyAlterTable(SqliteConnection& connection) : connection_(connection) { Set(1); }
  ~CLegacyAlterTable() { Set(0); }

 private:
  void Set(int on) {
    sqlite3_db_config(connection_.GetHandle(), SQLITE_DBCONFIG_LEGACY_ALTER_TABLE, on, nullptr);
  }
  SqliteConnection& connection_;
};

}  // namespace

// Reads the state, takes a transaction if there is work, saves a copy of an existing file, runs
// the steps, stores the new step number and commits. An exception on the way, other than one from
// the backup, leaves the function before Commit().
void CAmbivoxConfig::UpdateSchema() {
  Info("Start Ambivox config database update");
  std::shared_ptr<SqliteLockGuard> guard = CreateLockGuard();
  // A file that needs no update is only read, without the write lock: a process that starts while another
  // one writes then opens the store instead of failing after the busy time-out.
  SSchemaState state = ReadSchemaState(connection);
  // Optional so that an up-to-date or newer file starts no transaction, yet one that is started
  // lives until the function ends.
  std::optional<SqliteTransaction> transaction;
  if (state.step < kCurrentStep) {
    transaction.emplace(connection);
    state = ReadSchemaState(connection);  // as it is now that no other process can write
  }
  const auto [existing, step] = state;
  if (existing) Info("Existing database file found");
  // A newer file is left as it is; running older steps on it could damage a schema this code does
  // not know.
  if (step > kCurrentStep) {
    Info("Existing database appears to be from newer Ambivox version. Not updating");
    return;
  }
  // Also reached when another process finished the update between the two reads; the transaction
  // then ends with nothing written.
  if (step == kCurrentStep) {
    Info("Existing database appears to be up to date. Not updating");
    return;
  }
  if (existing) {
    Info("Dumping database content before update");
    std::ostringstream dump;
    // The dump holds the column layout of the tables, not their rows.
    DumpDatabase(connection, dump);
    g_Logger.Print(LogLevel::Info, "%s", dump.str().c_str());
    // Without a copy the update still runs in its one transaction: failing here would fail the opening, after
    // which the application sets the file aside and starts with an empty store.
    try {
      // Taken before the first script runs, so the copy still has the old schema and `step` in its
      // name matches its content.
      const std::filesystem::path backup = BackupPath(connection, step);
      BackUpDatabase(connection, backup);
      g_Logger.Print(LogLevel::Info, "Database backed up to %s", backup.string().c_str());
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
  g_Logger.Print(LogLevel::Info, "Perform database update; step %d", step);
  // An existing file at step 7 runs 7 to 10. A new file runs only 0 and 1 and is then marked as
  // step 11, so the scripts of 0 and 1 must already create the current schema: a change to it
  // belongs both there and in a new step.
  RunUpdateSteps(connection, step, existing ? kLastUpdateStep : 1);
  g_Logger.Print(LogLevel::Info, "Update version table to %d", kCurrentStep);
  // Written in the same transaction as the scripts, so the number and the schema change together
  // or not at all.
  WriteUpdateStep(connection, kCurrentStep);
  if (!existing)
    GetSettingsGeneral()->SetColorScheme(SoftwareManagement::IsOsDarkTheme(1) ? "dark" : "light");
  transaction->Commit();
  Info("Database update completed!");
}

// Runs `first` to `last`, both included, in rising order, because each step builds on the schema
// left by the one before. An existing file enters at its stored step and falls through to the end
// of the loop.
void CAmbivoxConfig::RunUpdateSteps(SqliteConnection& connection, int first, int last) {
  using namespace AmbivoxSchema;
  CLegacyAlterTable legacyAlterTable(connection);
  for (int step = first; step <= last; ++step) {
    switch (step) {
      case 0:
        Info(">> case_0_tables.sqlite");
        RunScript(connection, false, case_0_tables);
        break;
      case 1:
        Info(">> case_1_version_table.sqlite");
        RunScript(connection, false, case_1_version_table);
        break;
      case 2:
        // RunScript stops at the first failing statement here; the catch then skips the rest of
        // this script only, and the columns below are still added.
        try {
          RunScript(connection, false, step_2_recent_profiles);
        } catch (const std::exception& e) {
          KESTRUNE_LOG_CAUGHT(e);  // the profiles hold their full path already
        }
        // With true, a failing statement is logged and the following ones still run.
        RunScript(connection, true, step_2_columns);
        break;
      case 3:
        // The four scripts depend on their order, and each stops the update on failure, so the
        // drop is reached only after the rename, the new tables and the presets all went through.
        RunScript(connection, false, step_3_rename);
        Info(">> case_3_tables.sqlite");
        RunScript(connection, false, case_3_tables);
        Info(">> case_3_presets.sqlite");
        RunScript(connection, false, case_3_presets);
        RunScript(connection, false, step_3_drop);
        break;
      // Steps 4 to 7 tolerate failing statements; 8 to 10 do not, and a failure there ends the
      // whole update.
      case 4: RunScript(connection, true, step_4_prebuffered_buffer_count); break;
      case 5: RunScript(connection, true, step_5_disable_gpu_process); break;
      case 6: RunScript(connection, true, step_6_midi_hotkeys); break;
      case 7: RunScript(connection, true, step_7_model_uid); break;
      case 8: RunScript(connection, false, step_8_sync_color_scheme); break;
      case 9: RunScript(connection, false, step_9_warn_before_switching); break;
      case 10:
        Info(">> case_10_drop_modelid.sqlite");
        // Must come before the script, while the ids it compares are still unchanged.
        WarnOfKeptDeviceIds(connection);
        RunScript(connection, false, case_10_drop_modelid);
        break;
      default: break;
    }
  }
}

// Cuts the script at every ";" and runs the pieces one by one. The cut knows no SQL, so a script
// must not have a ";" inside a string literal, a comment or a trigger body.
void CAmbivoxConfig::RunScript(SqliteConnection& connection, bool continueOnError, const char* script) {
  // A null script counts as empty and runs nothing.
  const std::string text = script ? script : "";
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(';', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "a;b;" gives "a" and "b"; the empty piece after the last ";" is dropped.
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::string& piece : pieces) {
    // Removes the block comments one at a time until none is left. One that is never closed stays
    // in the piece, and the loop must stop there or it would not end.
    for (;;) {
      const size_t open = piece.find("/*");
      if (open == std::string::npos) break;
      const size_t close = piece.find("*/", open);
      if (close == std::string::npos) break;
      piece.erase(open, close + 2 - open);
    }
    const size_t first = piece.find_first_not_of("\n\t ");
    // A piece of blanks or comments only has no statement to run.
    if (first == std::string::npos) continue;
    piece = piece.substr(first, piece.find_last_not_of("\n\t ") - first + 1);
    g_Logger.Print(LogLevel::Info, "About to run query (ContinueOnError=%d)\n%s", continueOnError ? 1 : 0,
                   piece.c_str());
    try {
      SqliteStatement statement(connection);
      statement.Prepare(piece);
      const int result = statement.Step();
      // A row counts as success too, since a script may hold a statement that returns one; only
      // the first step is made.
      if (result != SQLITE_ROW && result != SQLITE_DONE)
        throw CException(FormatString("Failed execute query %s: %d - %s", piece.c_str(), result,
                                      statement.GetResultText().c_str()),
                         UnexpectedError);
      Info("done!");
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
      // The rethrow passes through RunUpdateSteps and keeps UpdateSchema from committing, except
      // in the first script of step 2, where it is caught.
      if (!continueOnError) throw;
    }
  }
}

void CAmbivoxConfig::DumpDatabase(SqliteConnection& connection, std::ostream& out) {
  struct Column {
    std::string cid, name, type, notnull, defaultValue, pk;
  };
  SqliteStatement tables(connection);
  tables.Prepare("SELECT name FROM sqlite_master WHERE type='table'");
  while (tables.Step() == SQLITE_ROW) {
    const std::string table = tables.ColumnText(0);
    // The name comes from the file: it is bound, never written into the text.
    SqliteStatement info(connection);
    info.Prepare("SELECT * FROM pragma_table_info(?)");
    info.BindText(0, table);
    std::vector<Column> columns;
    // Starting widths are the lengths of the headings, "cid" 3 to "dflt_value" 10, so a column is
    // never narrower than its title. Entries 3 and 5 are not widened later because their values
    // are just "0" or "1".
    size_t widths[6] = {3, 4, 4, 7, 10, 2};
    while (info.Step() == SQLITE_ROW) {
      Column column{std::to_string(info.ColumnInt(0)), info.ColumnText(1), info.ColumnText(2),
                    info.ColumnInt(3) > 0 ? "1" : "0", info.ColumnText(4), info.ColumnInt(5) > 0 ? "1" : "0"};
      widths[0] = std::max(widths[0], column.cid.size());
      widths[1] = std::max(widths[1], column.name.size());
      widths[2] = std::max(widths[2], column.type.size());
      widths[4] = std::max(widths[4], column.defaultValue.size());
      columns.push_back(std::move(column));
    }
    size_t total = 0;
    for (size_t width : widths) total += width;
    // Roughly centers the name: with the smallest widths the total is 30 and the indent 15.
    out << std::string(total / 2, ' ') << table << "\n";
    const char* headers[5] = {"cid| ", "name| ", "type| ", "notnull| ", "dflt_value| "};
    // The headings carry their "| " separator, hence the 2 extra: "cid| " fills 3 + 2, just as a
    // value of width 3 followed by "| " does below.
    for (size_t i = 0; i < 5; ++i) out << std::setw(static_cast<int>(widths[i] + 2)) << headers[i];
    out << std::setw(2) << "pk" << "\n";
    for (const Column& column : columns) {
      const std::string* values[6] = {&column.cid,     &column.name,         &column.type,
                                      &column.notnull, &column.defaultValue, &column.pk};
      for (size_t i = 0; i < 6; ++i) {
        out << std::setw(static_cast<int>(widths[i])) << *values[i];
        if (i < 5) out << "| ";
      }
      out << "\n";
    }
  }
}
