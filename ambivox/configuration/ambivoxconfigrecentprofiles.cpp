// The recent calibration profiles.
#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/queryhelpers.h"
#include "core/shared/sqlite/sqliterowselector.h"
#include "core/shared/sqlite/sqlitetransaction.h"
#include "core/shared/textconversion.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;

namespace {

// Upper bound on all rows left after a trim, the protected newest row of each mode included: with
// one protected row for both modes, 5 - 2 = 3 others can stay.
constexpr int kMaxRecentProfiles = 5;

// The profile's path as stored: UTF-8 text (the path's native text is UTF-8 here).
std::string StoredPath(const CCalibrationProfile& profile) { return profile.path.string(); }

// Joins one "?" per value: 2 gives "?,?" and 0 gives an empty text, which leaves "in ()", a list
// SQLite accepts as empty.
std::string Placeholders(size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) list += i ? ",?" : "?";
  return list;
}

}  // namespace

std::vector<std::shared_ptr<CCalibrationProfile>> CAmbivoxConfig::GetRecentCalibrationProfiles() {
  // Declared outside the block because the selector must outlive the table object it is built
  // from.
  std::shared_ptr<SqliteRowSelector<CRecentCalibrationProfiles>> selector;
  {
    auto table = GetRecentCorrectionProfilesTable();
    selector = std::make_shared<SqliteRowSelector<CRecentCalibrationProfiles>>(
        table->GetConnection(), table->GetColumnCache(), table->GetTableName(), table->GetSettingsReport());
  }  // the cross-process lock is released before the rows are read
  selector->AddClause("order by InsertedDatetime desc")->Execute();
  std::vector<std::shared_ptr<CCalibrationProfile>> profiles;
  while (auto row = selector->Next()) {
    auto profile = std::make_shared<CCalibrationProfile>();
    profile->path = ToUtf8(row->ProfilePath);
    profile->isIndividual = row->IsIndividual;
    profile->mode = row->DSPMode;
    profiles.push_back(std::move(profile));
  }
  return profiles;
}

void CAmbivoxConfig::AddRecentCalibrationProfile(const std::shared_ptr<CCalibrationProfile>& profile) {
  // Insert or refresh and the trim form one transaction, so the list is not committed with a new
  // entry but untrimmed.
  SqliteTransaction transaction(connection);
  const std::string path = StoredPath(*profile);
  // Both statements below take path, flag and mode in this order, so one binder serves them;
  // indexes count from 0.
  const auto bindProfile = [&](SqliteStatement& statement) {
    statement.BindText(0, path);
    statement.BindInt(1, profile->isIndividual ? 1 : 0);
    statement.BindInt(2, profile->mode);
  };
  SqliteStatement insert(connection);
  insert.Prepare("insert into RecentCorrectionProfiles (ProfilePath, Isindividual, DSPMode) VALUES(?, ?, ?)");
  bindProfile(insert);
  // The low byte holds the primary result code, so extended constraint codes match too: 2067 &
  // 0xFF is 19, SQLITE_CONSTRAINT.
  if ((insert.Step() & 0xFF) == SQLITE_CONSTRAINT) {
    // Listed already: the row of the same path, flag and mode moves to the front.
    SqliteStatement refresh(connection);
    refresh.Prepare(
        "update RecentCorrectionProfiles set InsertedDatetime = STRFTIME('%Y-%m-%d %H:%M:%f', 'NOW') \t\t\twhere "
        "ProfilePath = ? and IsIndividual = ? and DSPMode = ?");
    bindProfile(refresh);
    StepToDone(refresh, "Failed to update recent calibration profile database");
  }
  insert.Finalize();

  std::vector<std::string> kept;  // the newest row of each mode
  for (int mode : {1, 0}) {
    SqliteStatement newest(connection);
    newest.Prepare(
        "select rowid from RecentCorrectionProfiles where DSPMode = ? order by InsertedDatetime desc limit 1");
    newest.BindInt(0, mode);
    if (newest.Step() == SQLITE_ROW) kept.push_back(newest.ColumnText(0));
  }
  const std::string list = Placeholders(kept.size());
  SqliteStatement trim(connection);
  // Deletes what is neither protected nor among the newest of the rest. With 8 rows and 2
  // protected, the limit is 3, so 3 of the 6 others go. The id list stands in the text twice and
  // has to be bound twice.
  trim.Prepare("delete from RecentCorrectionProfiles where rowid not in (" + list +
               ") and rowid not in(select rowid from RecentCorrectionProfiles where rowid not in (" + list +
               ") order by InsertedDatetime desc limit ?)");
  for (size_t i = 0; i < kept.size(); ++i) {
    trim.BindText(i, kept[i]);
    trim.BindText(kept.size() + i, kept[i]);
  }
  // With 2 protected ids, indexes 0-1 and 2-3 hold them and the limit is parameter 4.
  trim.BindInt64(2 * kept.size(), kMaxRecentProfiles - static_cast<int64_t>(kept.size()));
  StepToDone(trim, "Failed to trim recent calibration profile list");
  transaction.Commit();
}

void CAmbivoxConfig::RemoveRecentCalibrationProfiles(
    const std::vector<std::shared_ptr<CCalibrationProfile>>& profiles) {
  // Without a profile the condition would be empty and the "where" invalid SQL.
  if (profiles.empty()) return;
  std::string condition;
  for (size_t i = 0; i < profiles.size(); ++i) condition += i ? "or(ProfilePath = ?)" : "(ProfilePath = ?)";
  SqliteStatement statement(connection);
  statement.Prepare("delete from RecentCorrectionProfiles where " + condition);
  // Only the path is compared, so the rows of a path go whatever their flag or mode.
  for (size_t i = 0; i < profiles.size(); ++i) statement.BindText(i, StoredPath(*profiles[i]));
  StepToDone(statement, "Failed to remove recent calibration profiles");
}
