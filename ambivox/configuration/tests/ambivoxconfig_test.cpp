// The database object: its file, its named lock across threads and processes, and the SQL templates.
#include "ambivox/configuration/ambivoxconfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "ambivox/configuration/tests/configtesting.h"
#include "platform/win32/tests/peerprocess.h"
#include "core/shared/files.h"
#include "core/shared/tests/patterns.h"
#include "core/shared/tests/expectexception.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/mutex.h"
#include "platform/win32/tests/polling.h"

using namespace AmbivoxConfigTesting;
using Kestrune::ExpectException;
using Kestrune::Literal;

namespace {

class AmbivoxConfigTest : public ConfigTest {};

TEST_F(AmbivoxConfigTest, TheFileLiesUnderLocalApplicationData) {
  const std::filesystem::path expected =
      Kestrune::GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Ambivox" / "Ambivoxcfg.db";
  EXPECT_EQ(CAmbivoxConfig::GetDatabasePath(), expected);
  CAmbivoxConfig config("");
  EXPECT_TRUE(std::filesystem::exists(expected));
}

TEST_F(AmbivoxConfigTest, AFirstProcessGeneratesItsMutexNameAndAChildTakesTheGivenOne) {
  CAmbivoxConfig first("");
  CAmbivoxConfig second("");
  const std::string twenty = "[0-9a-zA-Z]{20}";
  EXPECT_TRUE(Kestrune::Testing::MatchesPattern(first.GetMutexName(), twenty)) << first.GetMutexName();
  EXPECT_TRUE(Kestrune::Testing::MatchesPattern(second.GetMutexName(), twenty));
  EXPECT_NE(first.GetMutexName(), second.GetMutexName());
  CAmbivoxConfig child(first.GetMutexName());
  EXPECT_EQ(child.GetMutexName(), first.GetMutexName());
}

// Whether a mutex of that name exists (some handle to it is open); the probe's own handle is closed again.
bool MutexExists(const std::string& name) {
  const std::wstring wide(name.begin(), name.end());
  Platform::HANDLE probe = Platform::CreateMutexW(nullptr, Platform::FALSE, wide.c_str());
  const bool existed = Platform::GetLastError() == Platform::ERROR_ALREADY_EXISTS;
  Platform::CloseHandle(probe);
  return existed;
}

TEST_F(AmbivoxConfigTest, OnlyTheProcessThatMadeTheNameClosesTheMutex) {
  std::string generated;
  std::string received;
  {
    CAmbivoxConfig first("");
    generated = first.GetMutexName();
    CAmbivoxConfig child("child-" + generated);
    received = child.GetMutexName();
    EXPECT_TRUE(MutexExists(generated));
    EXPECT_TRUE(MutexExists(received));
  }
  EXPECT_FALSE(MutexExists(generated));
  EXPECT_TRUE(MutexExists(received));  // kept until the process ends
}

TEST_F(AmbivoxConfigTest, AThreadTakesTheLockAgainAndItIsFreeOnceEveryGuardIsGone) {
  CAmbivoxConfig config("");
  CAmbivoxConfig other(config.GetMutexName());  // as another process would, over the same name
  auto first = config.CreateLockGuard();
  auto second = config.CreateLockGuard();  // no deadlock on its own thread
  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    auto guard = other.CreateLockGuard();
    taken = true;
  });
  first.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken) << "free while a guard remains";
  second.reset();
  waiter.join();
  EXPECT_TRUE(taken);
}

TEST_F(AmbivoxConfigTest, SqlTemplatesExpandTheirFirstPlaceholder) {
  std::string sql = "select * from Presets where Status in {status_include} and Other in {status_include}";
  CAmbivoxConfig::ExpandSqlTemplate(sql, "status_include", 3, "?", ",");
  EXPECT_EQ(sql, "select * from Presets where Status in (?,?,?) and Other in {status_include}");
  std::string empty = "where DeviceId in {devices}";
  CAmbivoxConfig::ExpandSqlTemplate(empty, "devices", 0, "?", ",");
  EXPECT_EQ(empty, "where DeviceId in ()");
  for (const char* text : {"where Status in {other}", "where Status in {status"}) {
    std::string missing = text;
    ExpectException([&] { CAmbivoxConfig::ExpandSqlTemplate(missing, "status", 1, "?", ","); },
                    Literal("failed to parse sql template key 'status'"), Kestrune::UnexpectedError);
  }
}

class AmbivoxConfigProcessTest : public ConfigTest {
 protected:
  // A normal preset on device "dev-a"; its mapping's id.
  static int64_t MakeMapping(CAmbivoxConfig& config) {
    auto device = std::make_shared<Kestrune::Audio::COutputDeviceParameters>();
    device->deviceId = "dev-a";
    config.SaveDeviceSettings(device);
    auto preset = std::make_shared<PresetEditorJsonObjects::CNewPreset>();
    preset->PresetName = "Desk";
    preset->OutputDeviceId = "dev-a";
    return config.CreatePreset(preset).PresetMappingId;
  }
  // A peer that holds a write transaction open for `milliseconds` (0: until it is killed).
  static std::unique_ptr<Platform::CPeerProcess> StartWriter(CAmbivoxConfig& config, int milliseconds) {
    const std::filesystem::path marker = DatabasePath().parent_path() / "written.txt";
    std::filesystem::remove(marker);
    auto peer = std::make_unique<Platform::CPeerProcess>(
        KESTRUNE_CONFIG_PEER, "write \"" + marker.string() + "\" " + std::to_string(milliseconds) +
                                  " --dbmutex=" + config.GetMutexName());
    EXPECT_TRUE(Platform::Eventually([&] { return std::filesystem::exists(marker); }));
    return peer;
  }
};

TEST_F(AmbivoxConfigProcessTest, AChildWaitsForTheLockThatTheParentHolds) {
  CAmbivoxConfig config("");
  const std::filesystem::path answer = DatabasePath().parent_path() / "answer.txt";
  std::optional<Platform::CPeerProcess> peer;
  {
    auto table = config.GetMainTable();
    table->SetVURefreshDelay(61)->Save();
    peer.emplace(KESTRUNE_CONFIG_PEER, "read \"" + answer.string() + "\" --dbmutex=" + config.GetMutexName());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(answer)) << "the child read while the parent held the lock";
  }
  EXPECT_EQ(peer->ExitCode(), 0u);
  EXPECT_EQ(FileBytes(answer), "61");
}

TEST_F(AmbivoxConfigProcessTest, TwoProcessesWritingUnderTheLockLoseNothing) {
  CAmbivoxConfig config("");
  constexpr int kEach = 40;
  Platform::CPeerProcess peer(KESTRUNE_CONFIG_PEER,
                              "increment " + std::to_string(kEach) + " --dbmutex=" + config.GetMutexName());
  for (int i = 0; i < kEach; ++i) {
    auto table = config.GetMainTable();
    table->SetVURefreshDelay(table->VURefreshDelay + 1)->Save();
  }
  EXPECT_EQ(peer.ExitCode(), 0u);
  EXPECT_EQ(config.GetMainTable()->VURefreshDelay, 50 + 2 * kEach);
}

// A process that ended while it held the lock (a crashed page, say) leaves the file as SQLite keeps it: the
// next one to wait is told, logs it and goes on with the lock, so a process starting then opens the store.
TEST_F(AmbivoxConfigProcessTest, ALockLeftByAProcessThatEndedIsReportedAndTakenOver) {
  CAmbivoxConfig config("");
  const std::filesystem::path marker = DatabasePath().parent_path() / "held.txt";
  {
    Platform::CPeerProcess peer(KESTRUNE_CONFIG_PEER,
                                "hold \"" + marker.string() + "\" --dbmutex=" + config.GetMutexName());
    ASSERT_TRUE(Platform::Eventually([&] { return std::filesystem::exists(marker); }));
  }  // killed while it holds the lock
  const std::string log = Kestrune::Testing::LoggedBy(Kestrune::LogLevel::Error, [&] {
    CAmbivoxConfig starting(config.GetMutexName());
    EXPECT_EQ(starting.GetMainTable()->VURefreshDelay, 50);
  });
  EXPECT_TRUE(Kestrune::Testing::ContainsPattern(log, "WaitForSingleObject\\(\\) failed with 128, \\d+")) << log;
  // Released with the guard that took it over: another process gets it.
  const std::filesystem::path answer = DatabasePath().parent_path() / "answer.txt";
  Platform::CPeerProcess reader(KESTRUNE_CONFIG_PEER,
                                "read \"" + answer.string() + "\" --dbmutex=" + config.GetMutexName());
  EXPECT_EQ(reader.ExitCode(), 0u);
  EXPECT_EQ(FileBytes(answer), "50");
}

// A transaction that reads before it writes waits, as every other write does, for a writer of another process
// to finish, rather than failing at once.
TEST_F(AmbivoxConfigProcessTest, AWriteAfterAReadWaitsForTheWriterOfAnotherProcess) {
  CAmbivoxConfig config("");
  const int64_t mapping = MakeMapping(config);
  auto writer = StartWriter(config, 400);
  EXPECT_NO_THROW(config.DeletePresetMapping(mapping));
  EXPECT_EQ(writer->ExitCode(), 0u);
  EXPECT_FALSE(config.GetPresetMappingConfig(mapping, {0, 1, 2}));
  EXPECT_TRUE(config.GetDeviceSettings("peer-device"));
}

// A process that starts while another is in a long write (a page stuck in its transaction, say) opens a
// current store: it only reads the schema step, and a failed opening would cost the user the whole store.
TEST_F(AmbivoxConfigProcessTest, ACurrentStoreOpensWhileAnotherProcessIsInAWrite) {
  CAmbivoxConfig config("");
  auto writer = StartWriter(config, 0);  // longer than the busy time-out
  std::unique_ptr<CAmbivoxConfig> starting;
  ASSERT_NO_THROW(starting = std::make_unique<CAmbivoxConfig>(config.GetMutexName()));
  EXPECT_EQ(starting->GetMainTable()->VURefreshDelay, 50);
}

TEST_F(AmbivoxConfigProcessTest, AProcessKilledInItsTransactionLeavesNothingOfItAndTheFileUsable) {
  CAmbivoxConfig config("");
  const int64_t mapping = MakeMapping(config);
  StartWriter(config, 0).reset();  // killed with its transaction open
  EXPECT_FALSE(config.GetDeviceSettings("peer-device"));
  EXPECT_NO_THROW(config.DeletePresetMapping(mapping));
  auto device = std::make_shared<Kestrune::Audio::COutputDeviceParameters>();
  device->deviceId = "dev-b";
  EXPECT_NO_THROW(config.SaveDeviceSettings(device));
  EXPECT_EQ(config.GetDeviceSettingsList("").size(), 2u);
}

}  // namespace
