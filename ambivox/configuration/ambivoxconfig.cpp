/*
 * Opens the per-user SQLite store, sets up the named mutex that processes share, and hands out
 * table objects that work under it. The constructor runs in a fixed order: connection, mutex,
 * schema update, removal of temporary presets. Each table getter goes through MakeTable, which
 * takes the mutex through a lock guard and gives that guard to the table. The SQL template helpers
 * at the end work on strings alone and touch neither the connection nor the mutex.
 */
#include "ambivox/configuration/ambivoxconfig.h"

#include <random>

#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/textconversion.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/mutex.h"
#include "platform/win32/wait.h"

using namespace Kestrune;
using namespace Kestrune::Serialization::Sqlite;

namespace {

constexpr size_t kMutexNameLength = 20;
constexpr char kMutexNameAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string GenerateMutexName() {
  // Static, so the generator is seeded once per process and later calls continue its sequence.
  static std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive. The alphabet has 62 characters and sizeof counts the terminating
  // zero as well, so 63 - 2 = 61 is the last valid index.
  std::uniform_int_distribution<int> index(0, static_cast<int>(sizeof kMutexNameAlphabet) - 2);
  std::string name;
  for (size_t i = 0; i < kMutexNameLength; ++i) name += kMutexNameAlphabet[index(generator)];
  return name;
}

// Holds the named mutex from construction to destruction.
class CLockGuard : public SqliteLockGuard {
 public:
  explicit CLockGuard(Platform::HANDLE mutex) : mutex_(mutex) {
    const Platform::DWORD result = Platform::WaitForSingleObject(mutex_, Platform::INFINITE);
    if (result == Platform::WAIT_OBJECT_0) return;
    // Built before the abandoned case is told apart, because both the log line and the exception
    // use it.
    const std::string failure = FormatString("WaitForSingleObject() failed with %u, %d", result,
                                             static_cast<int>(Platform::GetLastError()));
    // An owner that ended without releasing handed the mutex over. What it guarded is in the file as SQLite
    // keeps it (a write it had not finished is undone), so the lock is taken over: failing here would fail
    // whatever this process does next, the opening of the store by a process that starts included.
    if (result == Platform::WAIT_ABANDONED_0) {
      g_Logger.Print(LogLevel::Error, "%s", failure.c_str());
      return;
    }
    // A throw here means the destructor never runs, so a mutex that was not obtained is not
    // released either.
    throw CException(failure, UnexpectedError);
  }
  // Windows lets only the owning thread release a mutex, so a guard must be destroyed on the
  // thread that created it. The handle is borrowed and stays open.
  ~CLockGuard() override { Platform::ReleaseMutex(mutex_); }

 private:
  Platform::HANDLE mutex_;
};

}  // namespace

CAmbivoxConfig::CAmbivoxConfig(const std::string& mutexName) {
  const std::filesystem::path path = GetDatabasePath();
  try {
    connection.Open(ToUtf16(path.string()));
    // Does nothing, so that a table made before another callback is assigned still has one to
    // report to.
    settingsChangedCallback = [](const ChangedColumns&) {};
    if (mutexName.empty()) {
      mutexName_ = GenerateMutexName();
      generatedName_ = true;
    } else {
      mutexName_ = mutexName;
    }
    // No security descriptor means the default one; TRUE makes the handle inheritable by child
    // processes.
    Platform::SECURITY_ATTRIBUTES attributes{sizeof(Platform::SECURITY_ATTRIBUTES), nullptr, Platform::TRUE};
    const std::wstring wideName(mutexName_.begin(), mutexName_.end());
    // FALSE leaves the new mutex unowned, so the first guard has to wait for it like any later
    // one. If the name already exists, the call opens that mutex instead.
    mutex_ = Platform::CreateMutexW(&attributes, Platform::FALSE, wideName.c_str());
    if (!mutex_) {
      // CreateMutexW reports failure with null, while this class marks "no mutex" with
      // INVALID_HANDLE_VALUE; the clean-up below tests for that value alone.
      mutex_ = Platform::INVALID_HANDLE_VALUE;
      throw CException(FormatString("CreateMutex() failed with %d", static_cast<int>(Platform::GetLastError())),
                       UnexpectedError);
    }
    UpdateSchema();
    RemoveTemporaryPresets();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    g_Logger.Print(LogLevel::Error, "Failed to open the configuration database %s", path.string().c_str());
    // The destructor does not run for an object whose constructor threw, so the handle is closed
    // here, whether the name was generated or received.
    if (mutex_ != Platform::INVALID_HANDLE_VALUE) Platform::CloseHandle(mutex_);
    throw;  // the connection closes with the base
  }
}

CAmbivoxConfig::~CAmbivoxConfig() {
  // A process that received the name keeps its handle until it ends.
  if (generatedName_ && mutex_ != Platform::INVALID_HANDLE_VALUE) Platform::CloseHandle(mutex_);
  // An exception leaving a destructor would end the process, so a failed close is only logged.
  try {
    connection.Close();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

std::filesystem::path CAmbivoxConfig::GetDatabasePath() {
  return GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Ambivox" / "Ambivoxcfg.db";
}

// The wait happens in the guard's constructor, so this call returns only once the lock is held.
// The guard uses the config's handle and must not outlive it.
std::shared_ptr<SqliteLockGuard> CAmbivoxConfig::CreateLockGuard() { return std::make_shared<CLockGuard>(mutex_); }

// The body is in this file, so a getter for a further table belongs here too. The call can block
// at the guard while another process holds the lock.
template <typename Row>
CAmbivoxConfig::TablePtr<Row> CAmbivoxConfig::MakeTable(const std::string& tableName) {
  auto columns = std::make_shared<SqliteColumnNameCache>(connection, tableName);
  auto report = std::make_shared<SettingsReport>(settingsChangedCallback);
  std::shared_ptr<SqliteLockGuard> guard = CreateLockGuard();
  return std::make_shared<SqliteTable<Row>>(connection, tableName, columns, guard, report);
}

CAmbivoxConfig::TablePtr<CDSPMain> CAmbivoxConfig::GetMainTable() { return MakeTable<CDSPMain>("Main"); }

CAmbivoxConfig::TablePtr<CSettingsGeneral> CAmbivoxConfig::GetSettingsGeneral() {
  return MakeTable<CSettingsGeneral>("SettingsGeneral");
}

CAmbivoxConfig::TablePtr<CRecentCalibrationProfiles> CAmbivoxConfig::GetRecentCorrectionProfilesTable() {
  return MakeTable<CRecentCalibrationProfiles>("RecentCorrectionProfiles");
}

void CAmbivoxConfig::ReplaceSqlTemplateKey(std::string& sql, const std::string& key, const std::string& replacement) {
  const size_t position = sql.find("{" + key);
  if (position == std::string::npos || sql.find('}', position) == std::string::npos)
    throw CException(FormatString("failed to parse sql template key '%s'", key.c_str()), UnexpectedError);
  // The 2 stands for the braces: for the key "ids", the five characters of "{ids}" are replaced.
  sql.replace(position, key.size() + 2, replacement);
}

// With count 3, item "?" and separator ",", the key becomes "(?,?,?)"; the separator goes before
// each item but the first. A count of 0 gives "()".
void CAmbivoxConfig::ExpandSqlTemplate(std::string& sql, const std::string& key, size_t count, const std::string& item,
                                       const std::string& separator) {
  std::string list;
  for (size_t i = 0; i < count; ++i) list += (i ? separator : std::string()) + item;
  ReplaceSqlTemplateKey(sql, key, "(" + list + ")");
}
