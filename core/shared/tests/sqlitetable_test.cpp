/*
 * Runs a four-column row type through the SQLite wrapper classes against a database file made
 * fresh for each fixture test. The test database appends lock, unlock, callback and SQL texts to
 * one event list, so a test can compare the order of these steps as well as their results. Tables
 * are obtained through a helper that joins the column cache, settings report, lock and table, and
 * much of what is checked happens when the last pointer to such a table goes. Further tests cover
 * transactions, the row selector, opening at unusual paths and the settings report by itself.
 */
#include "core/shared/sqlite/sqlitetable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/shared/logger.h"
#include "core/shared/sqlite/sqlitedatabase.h"
#include "core/shared/sqlite/sqliterowselector.h"
#include "core/shared/sqlite/sqlitetransaction.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "core/shared/textconversion.h"
#include "platform/win32/scopedlocalappdata.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;

namespace {

// The fields are visited in the order of Serialize, each found by its column name in the map. A
// table that lacks a column fails at the first field it cannot supply: Narrow has Delay but no
// Enabled, so the error names Enabled.
struct TestRow {
  int32_t Delay = 0;
  bool Enabled = false;
  std::string Name;
  std::wstring Path;
  void Serialize(SqliteStatement& statement, const SqliteStatement::FieldMap& map) {
    statement.SerializeField(map, "Delay", Delay);
    statement.SerializeField(map, "Enabled", Enabled);
    statement.SerializeField(map, "Name", Name);
    statement.SerializeField(map, "Path", Path);
  }
};

// A database owner whose lock and callback write into one event list, next to the SQL texts run.
class TestDatabase : public SqliteDatabase {
 public:
  // Both the trace and the callback keep the address of this object, so it must not be moved or
  // copied while the connection is open. The trace needs the handle and is therefore registered
  // after Open.
  explicit TestDatabase(const std::filesystem::path& file) {
    connection.Open(file.wstring());
    sqlite3_trace_v2(connection.GetHandle(), SQLITE_TRACE_STMT, &TestDatabase::Trace, this);
    settingsChangedCallback = [this](const ChangedColumns& changed) {
      // A change of Delay and Enabled in Main becomes the single event "callback Main.Delay
      // Main.Enabled", which makes the number of callbacks visible as well as their content.
      std::string text = "callback";
      for (const auto& [table, columns] : changed)
        for (const std::string& column : columns) text += " " + table + "." + column;
      events.push_back(text);
    };
  }

  std::shared_ptr<SqliteLockGuard> CreateLockGuard() override {
    struct Guard : SqliteLockGuard {
      // The guard writes through a reference into the owner's list, so the database object must
      // outlive each guard. "unlock" is written when the last shared pointer to the guard goes,
      // not when a particular scope ends.
      explicit Guard(std::vector<std::string>& events) : events(events) { events.push_back("lock"); }
      ~Guard() override { events.push_back("unlock"); }
      std::vector<std::string>& events;
    };
    return std::make_shared<Guard>(events);
  }

  // The table accessor pattern: column cache, report, lock, table.
  std::shared_ptr<SqliteTable<TestRow>> GetTable(const std::string& name = "Main") {
    // The cache is filled before the lock is taken, and its query is filtered out of the trace, so
    // "lock" is the first event of a table's life. The table receives the guard, and that keeps
    // the lock held after the local pointer here is gone.
    auto columns = std::make_shared<SqliteColumnNameCache>(connection, name);
    auto report = std::make_shared<SettingsReport>(settingsChangedCallback);
    auto guard = CreateLockGuard();
    return std::make_shared<SqliteTable<TestRow>>(connection, name, columns, guard, report);
  }

  // ASSERT_EQ returns from this function only, so a failed statement marks the test as failed but
  // the caller goes on. The SQL run here is traced too and lands in the event list.
  void Run(const char* sql) { ASSERT_EQ(sqlite3_exec(connection.GetHandle(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  // This query also adds an event, so tests look at the end of the event list before they call
  // Count.
  int64_t Count(const char* sql) {
    SqliteStatement statement(connection);
    statement.Prepare(sql);
    statement.Step();
    return statement.ColumnInt64(0);
  }

  std::vector<std::string> events;

 private:
  // SQLite calls this when a statement starts to run, so a statement that is prepared but not
  // stepped leaves no event. sqlite3_sql gives the text with its question marks, which is why the
  // expected events show no bound values.
  static int Trace(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // The column cache's own query (and SQLite's inner form of it) is left out.
    if (sql && std::string(sql).rfind("SELECT name, cid", 0) != 0 && std::string(sql).rfind("PRAGMA table_info", 0) != 0)
      static_cast<TestDatabase*>(context)->events.push_back(std::string("sql ") + sql);
    return 0;
  }
};

// What the log gains while `action` runs with every message written.
std::string LoggedBy(const std::function<void()>& action) { return Testing::LoggedBy(LogLevel::Debug, action); }

// Checks that `text` holds each of `parts`, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts, const std::string& what) {
  // The search resumes behind each match, so a part listed twice must occur twice, and other text
  // between the parts is ignored.
  size_t from = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, from);
    ASSERT_NE(found, std::string::npos) << what << ": missing \"" << part << "\" in\n" << text;
    from = found + part.size();
  }
}

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time in separate folders. Process
    // ids are reused, so a folder left by an earlier run is removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("sqlite_test_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    db_ = std::make_unique<TestDatabase>(dir_ / "test.db");
    db_->Run("create table Main (Delay INTEGER, Enabled INTEGER, Name TEXT, Path TEXT)");
    // Drops the event of the create statement, so that tests can compare the whole list from its
    // first entry.
    db_->events.clear();
  }
  void TearDown() override {
    // The database object goes first, since an open file can keep its folder from being removed on
    // some systems.
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::unique_ptr<TestDatabase> db_;
};

}  // namespace

TEST(SqliteStatementText, ResultTexts) {
  // Extended codes carry the primary code in their low eight bits: 2067 is 8 * 256 + 19 and takes
  // the text of 19. 516 is 2 * 256 + 4 but has a text of its own, so it must be matched as a whole
  // before it is reduced to 4.
  const std::pair<int, std::string> cases[] = {
      {0, ""},
      {100, "another row available"},
      {101, "no more rows available"},
      {516, "abort due to ROLLBACK"},
      {1, sqlite3_errstr(1)},
      {19, "constraint failed"},
      {2067, "constraint failed"},  // extended code, low eight bits 19
      {28, sqlite3_errstr(28)},
      {29, "unknown error"},
      {-1, "unknown error"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(SqliteStatement::ResultText(code), text) << code;
}

TEST_F(SqliteTest, StatementBindsWithZeroBasedIndexesAndReportsFailures) {
  SqliteStatement statement(db_->connection);
  statement.Prepare("select ?, ?, ?");
  // SQLite counts parameters from 1 and this wrapper from 0, so index 3 in the failing calls below
  // would be a fourth parameter of a statement that has three.
  statement.BindInt(0, 5);
  // 1 << 40 does not fit in 32 bits, so a narrowing on the way in or out would change the value
  // read back.
  statement.BindInt64(1, 1LL << 40);
  statement.BindText(2, "text");
  EXPECT_EQ(statement.Step(), SQLITE_ROW);
  EXPECT_EQ(statement.GetResultText(), "another row available");
  EXPECT_EQ(statement.ColumnInt(0), 5);
  EXPECT_EQ(statement.ColumnInt64(1), 1LL << 40);
  EXPECT_EQ(statement.ColumnText(2), "text");
  // The refused Prepare leaves the earlier statement in place: the messages that follow still
  // quote its text.
  ExpectException([&] { statement.Prepare("select 1"); }, Literal("Can't prepare query while previous query is not finalized"), UnexpectedError);
  ExpectException([&] { statement.BindInt(3, 7); }, Literal("Failed to bind (7) at 3 for select ?, ?, ?"), UnexpectedError);
  ExpectException([&] { statement.BindInt64(3, -8); }, Literal("Failed to bind (-8) at 3 for select ?, ?, ?"), UnexpectedError);
  ExpectException([&] { statement.BindText(3, "t"); }, Literal("Failed to bind (t) at 3 for select ?, ?, ?"), UnexpectedError);
  ExpectException([&] { statement.BindDouble(3, 0.5); }, Literal("Failed to bind (0.500000) at 3 for select ?, ?, ?"), UnexpectedError);
  ExpectException([&] { statement.BindNull(3); }, Literal("Failed to bind NULLat 3 for select ?, ?, ?"), UnexpectedError);
  statement.Finalize();
  // Parameter and column numbers differ here. The literal null takes column 1 without being a
  // parameter, so parameter 1 comes back as column 2.
  statement.Prepare("select ?, null, ?");
  statement.BindDouble(0, 0.5);
  statement.BindInt(1, 4);
  EXPECT_EQ(statement.Step(), SQLITE_ROW);
  EXPECT_EQ(statement.ColumnDouble(0), 0.5);
  EXPECT_FALSE(statement.IsNull(0));
  EXPECT_TRUE(statement.IsNull(1));
  // A reset statement runs again with its bindings, until they are cleared or replaced.
  EXPECT_EQ(statement.Reset(), SQLITE_OK);
  // Only parameter 0 is replaced. The 4 bound before the reset is still there and shows up again
  // in column 2.
  statement.BindNull(0);
  EXPECT_EQ(statement.Step(), SQLITE_ROW);
  EXPECT_TRUE(statement.IsNull(0));
  EXPECT_EQ(statement.ColumnInt(2), 4);
  statement.Reset();
  // Clearing sets the parameters to NULL, so the column that gave 4 a moment ago is now null.
  statement.ClearBindings();
  EXPECT_EQ(statement.Step(), SQLITE_ROW);
  EXPECT_TRUE(statement.IsNull(2));
  statement.Finalize();
  EXPECT_FALSE(statement.IsPrepared());
  EXPECT_EQ(statement.GetSql(), "");
  // The message joins the SQL text, the result code and SQLite's own error message, in that order.
  ExpectException([&] { statement.Prepare("selec 1"); }, Literal("Failed to create prepared statement (selec 1): 1 - near \"selec\": syntax error"), UnexpectedError);
}

TEST_F(SqliteTest, StepReturnsFailuresWithoutThrowing) {
  db_->Run("create table Unique1 (Id INTEGER UNIQUE)");
  db_->Run("insert into Unique1 values (1)");
  SqliteStatement statement(db_->connection);
  statement.Prepare("insert into Unique1 values (?)");
  // The value 1 is already in the unique column, so the insert is refused when the statement is
  // stepped, not when it is bound.
  statement.BindInt(0, 1);
  const std::string log = LoggedBy([&] { EXPECT_EQ(statement.Step(), 2067); });  // extended result codes are on
  EXPECT_EQ(statement.GetResultCode(), 2067);
  EXPECT_EQ(statement.GetResultText(), "constraint failed");
  ExpectInOrder(log,
                {"Caught exception:\n\tError while stepping statement (insert into Unique1 values (?)): 2067 - "
                 "UNIQUE constraint failed: Unique1.Id\n"},
                "failed step");
  // sqlite3_finalize returns the error of the last failed step once more. The empty log shows that
  // Finalize does not report that failure a second time.
  EXPECT_EQ(LoggedBy([&] {
              statement.Finalize();
              statement.Prepare("select 1");
              EXPECT_EQ(statement.Step(), SQLITE_ROW);
              EXPECT_EQ(statement.Step(), SQLITE_DONE);
            }),
            "");  // rows and the end are not logged
}

TEST_F(SqliteTest, TableRunsTheExactSqlTexts) {
  {
    auto table = db_->GetTable();
    // Row id 0 stands for a row that is not in the table yet. It makes the first Save an insert,
    // and the id that the insert yields makes the next Save an update of that row.
    EXPECT_EQ(table->GetRowId(), 0);
    // The columns are set as Enabled, Delay but appear in the SQL as Delay,Enabled: the statement
    // lists them by name, not by order of the calls.
    table->Set("Enabled", &TestRow::Enabled, true)->Set("Delay", &TestRow::Delay, 7)->Save();
    EXPECT_EQ(table->GetRowId(), 1);
    // The quote and the semicolon travel as a bound value and never become part of the SQL.
    // Enabled has not changed since the first save, so the update leaves it out.
    table->Set("Name", &TestRow::Name, std::string("it's; drop table Main"))->Set("Delay", &TestRow::Delay, 8)->Save();
  }
  // Two saves share one lock and end in one callback, which names Delay once although both saves
  // wrote it. The callback comes after "unlock", so a listener can take the lock itself. Nothing
  // was dirty at release, so no third write appears.
  const std::vector<std::string> expected = {
      "lock",
      "sql SELECT count(*) FROM sqlite_master WHERE type='table' AND name = ?",
      "sql select *, ROWID from Main ORDER BY ROWID ASC LIMIT 1 OFFSET ?",
      "sql insert into Main (Delay,Enabled) VALUES (?,?)",
      "sql update Main set Delay = ?,Name = ? where rowid = ?",
      "unlock",
      "callback Main.Delay Main.Enabled Main.Name",
  };
  EXPECT_EQ(db_->events, expected);

  auto table = db_->GetTable();
  EXPECT_EQ(table->Get().Delay, 8);
  EXPECT_TRUE(table->Get().Enabled);
  EXPECT_EQ(table->Get().Name, "it's; drop table Main");
  EXPECT_EQ(table->GetRowId(), 1);
}

TEST_F(SqliteTest, TableLoadsTheFirstRowInRowidOrder) {
  // Row 5 goes in before row 3, so a table that took the rows in order of insertion would load the
  // wrong one.
  db_->Run("insert into Main (rowid, Delay, Enabled, Name, Path) values (5, 2, 2, NULL, 'p\xC3\xA9')");
  db_->Run("insert into Main (rowid, Delay, Enabled) values (3, 9, 1)");
  auto table = db_->GetTable();
  EXPECT_EQ(table->GetRowId(), 3);
  EXPECT_EQ(table->Get().Delay, 9);
  EXPECT_TRUE(table->Get().Enabled);
  db_->Run("delete from Main where rowid = 3");
  // Built by hand with null in place of the lock guard and the report, which the table accepts for
  // reading. It loads row 5, the only one left.
  auto second = std::make_shared<SqliteTable<TestRow>>(db_->connection, "Main",
                                                       std::make_shared<SqliteColumnNameCache>(db_->connection, "Main"),
                                                       nullptr, nullptr);
  EXPECT_FALSE(second->Get().Enabled);  // only the integer 1 reads as true
  EXPECT_EQ(second->Get().Name, "");     // NULL reads as empty
  // The two UTF-8 bytes C3 A9 in the file come back as the one wide character 00E9.
  EXPECT_EQ(second->Get().Path, L"p\u00E9");
}

TEST_F(SqliteTest, ReleaseSavesUnderTheLockAndReportsOnceAfterIt) {
  // The table is a temporary, so its last pointer goes at the end of this statement. The insert
  // comes from that release, as there is no call to Save.
  db_->GetTable()->Set("Delay", &TestRow::Delay, 3);
  const std::vector<std::string> expected = {
      "lock",
      "sql SELECT count(*) FROM sqlite_master WHERE type='table' AND name = ?",
      "sql select *, ROWID from Main ORDER BY ROWID ASC LIMIT 1 OFFSET ?",
      "sql insert into Main (Delay) VALUES (?)",
      "unlock",
      "callback Main.Delay",
  };
  EXPECT_EQ(db_->events, expected);
  EXPECT_EQ(db_->Count("select Delay from Main"), 3);

  db_->events.clear();
  db_->GetTable()->Set("Delay", &TestRow::Delay, 3);  // same value: nothing changes, nothing reported
  // A callback would come after "unlock", so "unlock" as the last event shows that none was made.
  EXPECT_EQ(db_->events.back(), "unlock");
}

TEST_F(SqliteTest, NothingIsSavedWhileAnExceptionUnwinds) {
  try {
    auto table = db_->GetTable();
    // This leaves the row dirty, so without the exception the release would insert it, as in the
    // test above. The throw destroys the table during unwinding, and there the change is dropped
    // while the lock is still released.
    table->Set("Delay", &TestRow::Delay, 4);
    throw std::runtime_error("fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(db_->events.back(), "unlock");
  EXPECT_EQ(db_->Count("select count(*) from Main"), 0);
}

TEST_F(SqliteTest, FailedSaveKeepsTheRowDirtyAndThrows) {
  // True is stored as 1, which the CHECK refuses. The 275 in the message is 1 * 256 + 19, the
  // extended code of a failed CHECK constraint.
  db_->Run("create table Strict1 (Delay INTEGER, Enabled INTEGER CHECK (Enabled = 0), Name TEXT, Path TEXT)");
  auto table = db_->GetTable("Strict1");
  table->Set("Enabled", &TestRow::Enabled, true);
  ExpectException([&] { table->Save(); }, Literal("Failed to save sqlite table Strict1: 275 - constraint failed"), UnexpectedError);
  EXPECT_TRUE(table->IsDirty());
  // The same object can be corrected and saved again after the failure, since 0 passes the CHECK.
  table->Set("Enabled", &TestRow::Enabled, false);
  table->Save();
  EXPECT_FALSE(table->IsDirty());
}

TEST_F(SqliteTest, ReleaseLogsFailuresAndThrowsNothing) {
  db_->Run("create table Strict1 (Delay INTEGER, Enabled INTEGER CHECK (Enabled = 0), Name TEXT, Path TEXT)");
  // Each case gives an action that destroys the object under test, the texts the log must hold in
  // order, and a check of what is left in the database.
  const struct {
    const char* what;
    std::function<void()> release;
    std::vector<std::string> logged;
    std::function<void()> check;
  } cases[] = {
      {"table with a row that cannot be saved",
       [&] { db_->GetTable("Strict1")->Set("Enabled", &TestRow::Enabled, true); },
       {"Exception while commiting sqlite changes during destruction\n",
        "sqlitetable(", "Caught exception:\n\tFailed to save sqlite table Strict1: 275 - constraint failed\n"},
       [&] {
         EXPECT_EQ(db_->events.back(), "unlock");  // the lock is released, nothing is reported
         EXPECT_EQ(db_->Count("select count(*) from Strict1"), 0);
       }},
      {"settings report whose callback throws",
       [] {
         // The report calls its callback from its destructor, at the end of this lambda, so the
         // exception has to be caught and logged there.
         SettingsReport report([](const ChangedColumns&) { throw std::runtime_error("callback fails"); });
         report.Merge("Main", {"Delay"});
       },
       {"settingsreport(", "Caught exception:\n\tcallback fails\n"},
       [] {}},
      {"table whose settings callback throws",
       [&] {
         // This replaces the callback for the rest of the test, so the case stands last. It throws
         // the project's own exception type where the case before throws a standard one, and both
         // must be contained.
         db_->settingsChangedCallback = [](const ChangedColumns&) { throw CException("listener fails", UnexpectedError); };
         db_->GetTable()->Set("Delay", &TestRow::Delay, 6);
       },
       {"settingsreport(", "Caught exception:\n\tlistener fails\n"},
       [&] { EXPECT_EQ(db_->Count("select Delay from Main"), 6); }},  // saved before the report
  };
  for (const auto& c : cases) {
    // The cases share one database, so events of an earlier case must not reach the next check.
    db_->events.clear();
    std::string log;
    EXPECT_NO_THROW(log = LoggedBy(c.release)) << c.what;
    ExpectInOrder(log, c.logged, c.what);
    c.check();
  }
}

TEST_F(SqliteTest, TableErrors) {
  db_->Run("create table Narrow (Delay INTEGER)");
  ExpectException([&] { db_->GetTable("Nope"); }, Literal("Missing table Nope"), UnexpectedError);
  db_->Run("insert into Narrow values (1)");
  ExpectException([&] { db_->GetTable("Narrow"); }, Literal("Failed to find column (Enabled) index in cache for table Narrow"), UnexpectedError);
  // The name is bound as a value in the lookup of sqlite_master, so the whole text is taken as one
  // table name that does not exist. Main is still there for the lines below.
  ExpectException([&] { db_->GetTable("Main; drop table Main"); }, Literal("Missing table Main; drop table Main"), UnexpectedError);
  // Names that are placed into SQL text cannot be bound, so they are checked instead. A quote or a
  // leading digit is refused, while letters, an underscore and a later digit pass and the name is
  // returned.
  ExpectException([] { CheckSqlName("Name\""); }, Literal("Invalid SQL name Name\""), InvalidArgument);
  ExpectException([] { CheckSqlName("1abc"); }, Literal("Invalid SQL name 1abc"), InvalidArgument);
  EXPECT_EQ(CheckSqlName("Is_Ok2"), "Is_Ok2");

  // Set returns a shared pointer to its own table for chaining, which needs a table that is owned
  // by a shared pointer. On this local object it throws, and the row stays clean because the throw
  // comes before any change.
  SqliteTable<TestRow> unshared(db_->connection, "Main", std::make_shared<SqliteColumnNameCache>(db_->connection, "Main"),
                                nullptr, nullptr);
  EXPECT_THROW(unshared.Set("Delay", &TestRow::Delay, 1), std::bad_weak_ptr);
  EXPECT_FALSE(unshared.IsDirty());
}

TEST_F(SqliteTest, ColumnNameCacheBindsTheTableName) {
  SqliteColumnNameCache cache(db_->connection, "Main");
  EXPECT_EQ(cache.GetTableName(), "Main");
  // Positions count from 0 in the order of the create statement, and -1 from Find means that the
  // table has no such column.
  EXPECT_EQ(cache.GetColumns(), (std::map<std::string, int>{{"Delay", 0}, {"Enabled", 1}, {"Name", 2}, {"Path", 3}}));
  EXPECT_EQ(cache.Find("Name"), 2);
  EXPECT_EQ(cache.Find("Other"), -1);
  // An unknown table gives an empty cache, not an exception. The quote and the comment dashes are
  // part of the name looked up.
  EXPECT_TRUE(SqliteColumnNameCache(db_->connection, "Main') --").GetColumns().empty());
}

TEST_F(SqliteTest, TransactionsFollowTheOutermostScope) {
  {
    SqliteTransaction outer(db_->connection);
    EXPECT_TRUE(outer.OwnsTransaction());
    {
      // A transaction is already marked on the connection, so this scope joins it and leaves both
      // commit and rollback to the outer one.
      SqliteTransaction inner(db_->connection);
      EXPECT_FALSE(inner.OwnsTransaction());
      db_->Run("insert into Main (Delay) values (1)");
      inner.Commit();  // commits nothing
    }
    EXPECT_TRUE(db_->connection.inTransaction);
  }  // rolled back
  EXPECT_FALSE(db_->connection.inTransaction);
  // The row was inserted in the inner scope, whose Commit was called, yet it is gone because the
  // outer scope ended without a commit.
  EXPECT_EQ(db_->Count("select count(*) from Main"), 0);

  SqliteTransaction scope(db_->connection);
  db_->Run("insert into Main (Delay) values (2)");
  scope.Commit();
  // Ownership ends with the successful Commit while the object still lives, so its destructor has
  // no transaction left to roll back.
  EXPECT_FALSE(scope.OwnsTransaction());
  EXPECT_EQ(db_->Count("select count(*) from Main"), 1);
}

TEST_F(SqliteTest, FailedBeginLeavesNoTransactionMarked) {
  // A plain BEGIN bypasses the connection's own flag, so the scope believes that no transaction is
  // open and its BEGIN is refused by SQLite.
  db_->Run("BEGIN");
  ExpectException([&] { SqliteTransaction scope(db_->connection); }, Literal("Failed to start sqlite transaction: 1 - cannot start a transaction within a transaction"), UnexpectedError);
  // A constructor that throws gets no destructor call to clear the flag. Were it left set, later
  // scopes would join a transaction that nobody ends.
  EXPECT_FALSE(db_->connection.inTransaction);
  db_->Run("ROLLBACK");
}

TEST_F(SqliteTest, FailedCommitKeepsTheTransactionOwnedUntilTheDestructorRollsBack) {
  db_->Run("PRAGMA foreign_keys = ON");
  db_->Run("create table Parent (Id INTEGER PRIMARY KEY)");
  db_->Run("create table Child (ParentId INTEGER REFERENCES Parent (Id) DEFERRABLE INITIALLY DEFERRED)");
  {
    SqliteTransaction scope(db_->connection);
    db_->Run("insert into Child values (5)");  // checked only at commit
    // 787 is 3 * 256 + 19, the extended code of a foreign key failure. SQLite keeps the
    // transaction open after such a commit, so the scope must go on owning it.
    ExpectException([&] { scope.Commit(); }, Literal("Failed to commit sqlite transaction: 787 - FOREIGN KEY constraint failed"), UnexpectedError);
    EXPECT_TRUE(scope.OwnsTransaction());
    EXPECT_TRUE(db_->connection.inTransaction);
    EXPECT_EQ(sqlite3_get_autocommit(db_->connection.GetHandle()), 0);
    // Destroyed before `scope`, as locals go in reverse order. It owns nothing, so the rollback is
    // left to `scope`.
    SqliteTransaction joined(db_->connection);  // no second BEGIN
    EXPECT_FALSE(joined.OwnsTransaction());
  }
  EXPECT_FALSE(db_->connection.inTransaction);
  EXPECT_NE(sqlite3_get_autocommit(db_->connection.GetHandle()), 0);
  EXPECT_EQ(db_->Count("select count(*) from Child"), 0);
}

TEST_F(SqliteTest, RowSelectorBindsItsValuesAndEndsWithAnEmptyPointer) {
  // The rows get the row ids 1 to 4. Delay > 1 with the name it's leaves rows 2 and 4, and the
  // descending order puts Delay 5 before Delay 4.
  db_->Run("insert into Main (Delay, Name) values (1, 'a'), (5, 'it''s'), (3, 'c'), (4, 'it''s')");
  db_->events.clear();
  auto columns = std::make_shared<SqliteColumnNameCache>(db_->connection, "Main");
  auto selector = std::make_shared<SqliteRowSelector<TestRow>>(db_->connection, columns, "Main", nullptr);
  // The values fill the question marks in order, and the clauses are joined with a space into one
  // statement.
  selector->AddClause("where Delay > ? and Name = ?", {int64_t{1}, std::string("it's")})
      ->AddClause("order by Delay desc")
      ->Execute();
  std::vector<int32_t> delays;
  std::vector<int64_t> rowIds;
  while (auto row = selector->Next()) {
    delays.push_back(row->Get().Delay);
    rowIds.push_back(row->GetRowId());
  }
  EXPECT_EQ(delays, (std::vector<int32_t>{5, 4}));
  EXPECT_EQ(rowIds, (std::vector<int64_t>{2, 4}));
  // sqlite3_step would start a finished statement again, so the selector has to remember that it
  // reached the end. A second run would also show up as another event in the check below.
  EXPECT_EQ(selector->Next(), nullptr);
  EXPECT_EQ(db_->events,
            (std::vector<std::string>{"sql select *, ROWID from Main where Delay > ? and Name = ? order by Delay desc"}));
}

TEST(SqliteConnection, OpenFailureNamesThePath) {
  const struct {
    const wchar_t* path;
    const char* named;  // as UTF-8
  } cases[] = {
      {L"/nonexistent-dir/x/y.db", "/nonexistent-dir/x/y.db"},
      {L"/nonexistent-dir/Messr\u00E4ume \u97F3/y.db", "/nonexistent-dir/Messr\xC3\xA4ume \xE9\x9F\xB3/y.db"},
  };
  for (const auto& c : cases) {
    SqliteConnection connection;
    try {
      connection.Open(c.path);
      // Reached only when Open returns. It records a failure without throwing, so the catch below
      // cannot hide it.
      ADD_FAILURE() << c.named;
    } catch (const CException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Failed to open Sqlite database ") + c.named + ": 14 - unable to open database file");
      EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
    }
    // sqlite3_open usually hands out a handle even when it fails, so this checks that the
    // connection does not keep it.
    EXPECT_EQ(connection.GetHandle(), nullptr);
  }
}

TEST(SqliteConnection, OpensAtANonAsciiPath) {
  Platform::CScopedLocalAppData root;
  const std::filesystem::path folder = root.path() / "Messr\u00e4ume \u97f3";
  std::filesystem::create_directory(folder);
  {
    // The inner scope ends the connection before the file is looked for. Finding it through the
    // filesystem library shows that SQLite used the same folder name and not another encoding of
    // it.
    SqliteConnection connection;
    connection.Open(ToUtf16((folder / "a.db").string()));
    ASSERT_NE(connection.GetHandle(), nullptr);
    EXPECT_EQ(sqlite3_exec(connection.GetHandle(), "create table T (x INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "a.db"));
}

TEST(SettingsReport, CallsOnceOnlyWithChanges) {
  int calls = 0;
  ChangedColumns seen;
  {
    SettingsReport report([&](const ChangedColumns& changed) {
      ++calls;
      seen = changed;
    });
    // Merges add up per table: b gets y and then x, y, which makes {x, y}. Table c is merged with
    // no columns and must not appear in the result.
    report.Merge("b", {"y"});
    report.Merge("a", {"x"});
    report.Merge("b", {"x", "y"});
    report.Merge("c", {});
  }
  // The callback runs when the scope above ends, once for all four merges.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (ChangedColumns{{"a", {"x"}}, {"b", {"x", "y"}}}));
  { SettingsReport unchanged([&](const ChangedColumns&) { ++calls; }); }
  { SettingsReport noCallback(nullptr); noCallback.Merge("a", {"x"}); }
  // The count stays at 1: a report without changes makes no call, and one with changes but a null
  // callback is destroyed without harm.
  EXPECT_EQ(calls, 1);
}
