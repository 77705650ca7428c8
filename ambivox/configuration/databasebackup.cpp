#include "ambivox/configuration/databasebackup.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

using namespace Kestrune;

void BackUpDatabase(Serialization::Sqlite::SqliteConnection& connection, const std::filesystem::path& target) {
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  sqlite3* copy = nullptr;
  int result = sqlite3_open_v2(target.string().c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (result == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", connection.GetHandle(), "main");
    if (backup) {
      result = sqlite3_backup_step(backup, -1);
      const int finished = sqlite3_backup_finish(backup);
      result = result == SQLITE_DONE ? finished : result;
    } else {
      result = sqlite3_errcode(copy);
    }
  }
  const std::string message = copy ? sqlite3_errmsg(copy) : sqlite3_errstr(result);
  sqlite3_close_v2(copy);
  if (result == SQLITE_OK) return;
  std::filesystem::remove(target, error);
  throw CException(FormatString("Failed to back up the database to %s: %d - %s", target.string().c_str(), result,
                                message.c_str()),
                   UnexpectedError);
}
