#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ambivox/configuration/calibrationprofile.h"
#include "ambivox/configuration/dspconfigfield.h"
#include "ambivox/configuration/dspmain.h"
#include "ambivox/configuration/midihotkeyconfig.h"
#include "ambivox/configuration/outputdeviceparameters.h"
#include "ambivox/configuration/preseteditorjsonobjects.h"
#include "ambivox/configuration/presetmappingconfig.h"
#include "ambivox/configuration/presetstatus.h"
#include "ambivox/configuration/recentcalibrationprofiles.h"
#include "ambivox/configuration/settingsgeneral.h"
#include "core/shared/sqlite/sqlitedatabase.h"
#include "core/shared/sqlite/sqlitestatement.h"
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
  // which generates one), brings the schema up to date and removes the temporary presets. A file that cannot
  // be opened or updated fails the construction with a logged error, the file unchanged.
  explicit CAmbivoxConfig(const std::string& mutexName);
  ~CAmbivoxConfig() override;
  CAmbivoxConfig(const CAmbivoxConfig&) = delete;
  CAmbivoxConfig& operator=(const CAmbivoxConfig&) = delete;

  static std::filesystem::path GetDatabasePath();
  const std::string& GetMutexName() const { return mutexName_; }

  // Waits without a time-out for the named mutex ("WaitForSingleObject() failed with %u, %d" for any other
  // result than holding it; a mutex abandoned by a process that ended is logged so and taken over). A thread
  // may hold several guards.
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

  // Presets and preset mappings. A preset owns one DSP and one CalibrationProfiles row; a mapping puts it on
  // a device's channel pair. Writes run in one transaction each (joining one open on the connection), so a
  // failure leaves no partial rows; failures are logged as a failed query and passed on.
  SPresetIdentity CreatePreset(const std::shared_ptr<PresetEditorJsonObjects::CNewPreset>& preset);
  // The device's default preset: empty name, channels 0 and 1, headphone mode, no profile.
  SPresetIdentity CreateDefaultPreset(const std::shared_ptr<Kestrune::Audio::COutputDeviceParameters>& device);
  // A new name and profile; {PresetId, -1, Uuid}.
  SPresetIdentity UpdatePreset(const std::shared_ptr<PresetEditorJsonObjects::CEditPreset>& preset);
  // A further mapping of an existing preset, also when an equal one exists (see FindPresetMapping).
  SPresetIdentity AssignPresetToDevice(const std::shared_ptr<PresetEditorJsonObjects::CAssignPreset>& assignment);
  // A new preset over a copy of the source preset's DSP row, with the record's name, profile and device.
  SPresetIdentity CopyPresetDSP(const std::shared_ptr<PresetEditorJsonObjects::CCopyPreset>& copy);
  // The normal mapping of a normal preset on that device and channel pair; 0 when there is none.
  int64_t FindPresetMapping(const std::string& deviceId, int leftChannel, int rightChannel, int64_t presetId);
  // With its history entries, and for a normal mapping its Preset hotkeys. A default mapping is refused (an
  // error line is logged); an unknown id does nothing.
  void DeletePresetMapping(int64_t presetMappingId);
  // With all its mappings and its DSP and CalibrationProfiles rows; refused and unknown ids as above.
  void DeletePreset(int64_t presetId);
  // Deletes the temporary mappings, then the temporary presets; a failure is logged and ends the clean-up.
  void RemoveTemporaryPresets();

  // Building blocks of the above, run on the caller's statement object inside its transaction.
  SPresetIdentity CreatePresetRows(Kestrune::Serialization::Sqlite::SqliteStatement& statement,
                                   const std::shared_ptr<PresetEditorJsonObjects::CNewPreset>& preset,
                                   int64_t dspRowid);
  int64_t AddCalibrationProfile(Kestrune::Serialization::Sqlite::SqliteStatement& statement,
                                const std::shared_ptr<CCalibrationProfile>& profile);
  void RemoveCalibrationProfile(Kestrune::Serialization::Sqlite::SqliteStatement& statement, int64_t rowid);

  // A mapping read in one piece when its status is in `statuses`; empty for an id below 1, when not found,
  // and on a failure (logged).
  std::shared_ptr<CPresetMappingConfig> GetPresetMappingConfig(int64_t presetMappingId,
                                                               const std::vector<int>& statuses);
  // Every mapping of the device whose status is in `statuses`; empty on a failure (logged).
  std::vector<std::shared_ptr<CPresetMappingConfig>> GetDevicePresetMappingConfigs(const std::string& deviceId,
                                                                                   const std::vector<int>& statuses);

  // The mapping history: the newest entry among a device's normal or default mappings is its current
  // mapping. An empty id asks for the newest of any device; -1 when there is none.
  int64_t GetLastPresetMappingId(const std::string& deviceId);
  SDevicePresetMapping GetLastPresetMappingForDevices(
      const std::vector<std::shared_ptr<Kestrune::Audio::CAudioDevice>>& devices);
  // Makes the mapping the newest entry.
  void PushPresetMappingHistory(int64_t presetMappingId);
  // Makes the mapping the oldest entry unless it has one already.
  void PrependPresetMappingHistory(int64_t presetMappingId);
  // Makes the device's entries the newest, in their order.
  void PromoteDevicePresetHistory(const std::string& deviceId);

  // Writes the selected DSP settings (DSPConfigField indexes) of the preset behind the config's mapping on
  // that device, in one transaction; an empty selection writes all of them and the application-wide
  // DSPCommon.EnabledResponseCurves. A mapping of another device, or none, changes nothing.
  void UpdateDSPConfig(const std::string& deviceId, const std::shared_ptr<CPresetMappingConfig>& config,
                       const std::set<int>& fields);

  // The preset editor's lists and its device sidebar; normal presets and mappings only.
  // Every normal preset, or those of the ids.
  std::vector<std::shared_ptr<PresetEditorJsonObjects::CPresetObject>> GetPresets(std::vector<int64_t> presetIds);
  std::vector<std::shared_ptr<PresetEditorJsonObjects::CPresetDeviceObject>> GetPresetDevices(int64_t presetId);
  // Writes each record's names to its mapping, of any status.
  void UpdatePresetMappingNames(
      const std::vector<std::shared_ptr<PresetEditorJsonObjects::CPresetDeviceObject>>& devices);
  // Merges the devices of the stored mappings into the present ones: an absent device is appended (offline,
  // inactive, with its stored name); the mappings of a present device take its live name.
  void GetSidebarMappedDevices(
      std::vector<std::shared_ptr<PresetEditorJsonObjects::CSidebarDevicesMappedDevice>>& devices);
  // Merges the device's stored channel pairs, with their names and presets, into the present ones.
  void GetSidebarChannelPairs(const std::string& deviceId,
                              std::vector<std::shared_ptr<PresetEditorJsonObjects::CSidebarDevicesChannelPair>>& pairs);
  // Writes each pair's names to every mapping of its device and channel pair.
  void UpdateChannelPairNames(
      const std::vector<std::shared_ptr<PresetEditorJsonObjects::CSidebarDevicesChannelPair>>& pairs);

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
