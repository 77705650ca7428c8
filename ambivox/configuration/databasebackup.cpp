#include "ambivox/configuration/databasebackup.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

using namespace Kestrune;

void BackUpDatabase(Serialization::Sqlite::SqliteConnection& connection, const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  // A connection of its own reads the file: a backup cannot read through a connection that is in a write
  // transaction, as the update's is from its start (it has written nothing yet).
  // The copy is made under a name of its own and takes the target's name once whole, so that a process killed
  // while it copies leaves no file under the copy's name that SQLite would read as an empty database.
  const std::filesystem::path partial = target.string() + ".part";
  sqlite3* source = nullptr;
  sqlite3* copy = nullptr;
  int result = sqlite3_open_v2(sqlite3_db_filename(connection.GetHandle(), "main"), &source, SQLITE_OPEN_READONLY,
                               nullptr);
  if (result == SQLITE_OK) result = sqlite3_busy_timeout(source, 2000);
  if (result == SQLITE_OK)
    result = sqlite3_open_v2(partial.string().c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (result == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (backup) {
      result = sqlite3_backup_step(backup, -1);
      const int finished = sqlite3_backup_finish(backup);
      result = result == SQLITE_DONE ? finished : result;
    } else {
      result = sqlite3_errcode(copy);
    }
  }
  std::string message = copy ? sqlite3_errmsg(copy) : source ? sqlite3_errmsg(source) : sqlite3_errstr(result);
  sqlite3_close_v2(copy);
  sqlite3_close_v2(source);
  if (result == SQLITE_OK) {
    std::filesystem::rename(partial, target, error);
    if (!error) return;
    result = SQLITE_CANTOPEN;
    message = error.message();
  }
  std::filesystem::remove(partial, error);
  throw CException(FormatString("Failed to back up the database to %s: %d - %s", target.string().c_str(), result,
                                message.c_str()),
                   UnexpectedError);
}
