#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ambivox/configuration/calibrationprofile.h"
#include "ambivox/configuration/dspmain.h"
#include "ambivox/configuration/midihotkeyconfig.h"
#include "ambivox/configuration/outputdeviceparameters.h"
#include "ambivox/configuration/recentcalibrationprofiles.h"
#include "ambivox/configuration/settingsgeneral.h"
#include "core/shared/sqlite/sqlitedatabase.h"
#include "core/shared/sqlite/sqlitetable.h"
#include "platform/win32/types.h"

// The configuration store of Aurelay 4 Ambivox: one SQLite file per user, "Ambivoxcfg.db" in
// Kestrune\Aurelay 4\Ambivox under the local application-data folder, opened by every process of the
// application but the GPU process, each with its own connection. A named mutex, whose name the first
// process generates and hands to its children ("--dbmutex="), serialises the schema update and every use of
// a table object across the processes; all other statements rely on SQLite's file locking with a busy
// time-out of 2000 ms. Failures are CException of kind 3 unless an operation says otherwise.
class CAmbivoxConfig : public Kestrune::Serialization::Sqlite::SqliteDatabase {
 public:
  using SqliteConnection = Kestrune::Serialization::Sqlite::SqliteConnection;
  template <typename Row>
  using TablePtr = std::shared_ptr<Kestrune::Serialization::Sqlite::SqliteTable<Row>>;

  // Opens the file (the folder must exist), sets up the mutex (an empty name: this is the first process,
  // which generates one) and brings the schema up to date. A file that cannot be opened or updated fails
  // the construction with a logged error, the file unchanged.
  explicit CAmbivoxConfig(const std::string& mutexName);
  ~CAmbivoxConfig() override;
  CAmbivoxConfig(const CAmbivoxConfig&) = delete;
  CAmbivoxConfig& operator=(const CAmbivoxConfig&) = delete;

  static std::filesystem::path GetDatabasePath();
  const std::string& GetMutexName() const { return mutexName_; }

  // Waits without a time-out for the named mutex ("WaitForSingleObject() failed with %u, %d" for any other
  // result than holding it; an abandoned mutex is released again). A thread may hold several guards.
  std::shared_ptr<Kestrune::Serialization::Sqlite::SqliteLockGuard> CreateLockGuard() override;

  // Single-row tables, each holding the cross-process lock while it lives; the changes saved through it are
  // reported to settingsChangedCallback once it is released.
  TablePtr<CDSPMain> GetMainTable();
  TablePtr<CSettingsGeneral> GetSettingsGeneral();
  TablePtr<CRecentCalibrationProfiles> GetRecentCorrectionProfilesTable();

  // Schema and its update.
  void UpdateSchema();
  // Runs the update steps `first` to `last` (0 to 10) of the schema's scripts.
  static void RunUpdateSteps(SqliteConnection& connection, int first, int last);
  static void RunScript(SqliteConnection& connection, bool continueOnError, const char* script);
  static void DumpDatabase(SqliteConnection& connection, std::ostream& out);

  // Main settings.
  bool IsAggressiveOvertakeEnabled();
  bool IsAdjustOutputDeviceGainEnabled();
  bool IsAggressiveOvertakeNotificationEnabled();
  void SetAggressiveOvertakeEnabled(bool value);
  void SetAdjustOutputDeviceGainEnabled(bool value);
  void SetAggressiveOvertakeNotificationEnabled(bool value);

  // Device settings; an empty id selects every device.
  std::vector<std::shared_ptr<Kestrune::Audio::COutputDeviceParameters>> GetDeviceSettingsList(
      const std::string& deviceId);
  std::shared_ptr<Kestrune::Audio::COutputDeviceParameters> GetDeviceSettings(const std::string& deviceId);
  void SaveDeviceSettings(const std::shared_ptr<Kestrune::Audio::COutputDeviceParameters>& parameters);

  // Recent calibration profiles: at most five, the newest of each mode always among them.
  std::vector<std::shared_ptr<CCalibrationProfile>> GetRecentCalibrationProfiles();
  void AddRecentCalibrationProfile(const std::shared_ptr<CCalibrationProfile>& profile);
  void RemoveRecentCalibrationProfiles(const std::vector<std::shared_ptr<CCalibrationProfile>>& profiles);

  // MIDI hotkeys, one row per device and key.
  std::shared_ptr<CMidiHotkeyConfig> FindMidiHotkey(const std::string& deviceId, int keyNumber);
  std::vector<std::shared_ptr<CMidiHotkeyConfig>> GetMidiHotkeys();
  bool SaveMidiHotkey(const std::string& deviceId, int keyNumber, const std::shared_ptr<CMidiHotkeyTarget>& target);
  void DeleteMidiHotkeysForPresetMapping(int64_t presetMappingId);
  void DeleteAllMidiHotkeys();

  // SQL templates: the first "{key}" of `sql` becomes `count` copies of `item` joined by `separator`, in
  // parentheses ("failed to parse sql template key '%s'" when it is missing).
  static void ExpandSqlTemplate(std::string& sql, const std::string& key, size_t count, const std::string& item,
                                const std::string& separator);
  static void ReplaceSqlTemplateKey(std::string& sql, const std::string& key, const std::string& replacement);

 private:
  template <typename Row>
  TablePtr<Row> MakeTable(const std::string& tableName);

  Platform::HANDLE mutex_ = Platform::INVALID_HANDLE_VALUE;
  bool generatedName_ = false;
  std::string mutexName_;
};
