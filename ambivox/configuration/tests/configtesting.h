#pragma once

// Helpers of the configuration store's tests: each test has its own local application-data folder, so its
// own database file, registry and mutex names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ambivox/configuration/ambivoxconfig.h"
#include "core/shared/logger.h"
#include "core/shared/sqlite/sqliteconnection.h"
#include "core/shared/sqlite/sqlitestatement.h"
#include "core/shared/tests/loggedby.h"
#include "core/shared/textconversion.h"
#include "platform/win32/scopedlocalappdata.h"

namespace AmbivoxConfigTesting {

using Kestrune::Serialization::Sqlite::SqliteConnection;
using Kestrune::Serialization::Sqlite::SqliteStatement;

// A second connection to a database file, for building fixtures and looking at what the store wrote.
class CDatabaseFile {
 public:
  explicit CDatabaseFile(const std::filesystem::path& path) { connection_.Open(Kestrune::ToUtf16(path.string())); }

  void Run(const std::string& sql) {
    char* error = nullptr;
    const int result = sqlite3_exec(connection_.GetHandle(), sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
  // Every row of a query, each as its column texts joined by "|" (NULL as "NULL").
  std::vector<std::string> Rows(const std::string& sql) {
    SqliteStatement statement(connection_);
    statement.Prepare(sql);
    std::vector<std::string> rows;
    while (statement.Step() == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < statement.ColumnCount(); ++i) {
        if (i) row += "|";
        row += statement.IsNull(i) ? "NULL" : statement.ColumnText(i);
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::string Value(const std::string& sql) {
    const std::vector<std::string> rows = Rows(sql);
    return rows.empty() ? "<no row>" : rows.front();
  }
  SqliteConnection& connection() { return connection_; }

 private:
  SqliteConnection connection_;
};

// The database folder made in a fresh local application-data folder.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appData_.emplace();
    std::filesystem::create_directories(CAmbivoxConfig::GetDatabasePath().parent_path());
  }
  void TearDown() override { appData_.reset(); }

  static std::filesystem::path DatabasePath() { return CAmbivoxConfig::GetDatabasePath(); }
  static std::filesystem::path BackupFolder() { return DatabasePath().parent_path() / "OldConfig"; }
  static std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  std::optional<Platform::CScopedLocalAppData> appData_;
};

// A store opened on a new database for each test.
class StoreTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    config_ = std::make_unique<CAmbivoxConfig>("");
  }
  void TearDown() override {
    config_.reset();
    ConfigTest::TearDown();
  }

  std::unique_ptr<CAmbivoxConfig> config_;
};

// What the log gains while `action` runs, at the information level.
inline std::string LoggedBy(const std::function<void()>& action) {
  return Kestrune::Testing::LoggedBy(Kestrune::LogLevel::Info, action);
}

}  // namespace AmbivoxConfigTesting
