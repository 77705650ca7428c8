#pragma once

// A store with devices and presets made through its own operations, and a second connection to look at the
// rows it wrote.
#include <memory>
#include <optional>
#include <string>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/tests/configtesting.h"

namespace AmbivoxConfigTesting {

struct SPresetSpec {
  std::string name = "Desk";
  std::string device = "dev-a";
  std::string profilePath = std::string();
  int mode = 1;
  bool individual = false;
  bool temporary = false;
  int status = 0;
  int left = 0;
  int right = 1;
};

class PresetStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    file_.emplace(DatabasePath());
  }
  void TearDown() override {
    file_.reset();
    StoreTest::TearDown();
  }

  // Stores the settings of an output device, which a mapping needs.
  void AddDevice(const std::string& deviceId) {
    auto device = std::make_shared<Kestrune::Audio::COutputDeviceParameters>();
    device->deviceId = deviceId;
    config_->SaveDeviceSettings(device);
  }
  static std::shared_ptr<PresetEditorJsonObjects::CNewPreset> NewPreset(const SPresetSpec& spec) {
    auto preset = std::make_shared<PresetEditorJsonObjects::CNewPreset>();
    preset->IsTemporary = spec.temporary;
    preset->Status = spec.status;
    preset->CalibrationProfile = CCalibrationProfile::CreateFromPath(spec.profilePath);
    preset->CalibrationProfile->mode = spec.mode;
    preset->CalibrationProfile->isIndividual = spec.individual;
    preset->PresetName = spec.name;
    preset->OutputDeviceId = spec.device;
    preset->OutputDeviceName = spec.device + " name";
    preset->LeftChannel = spec.left;
    preset->RightChannel = spec.right;
    preset->LeftChannelName = "L" + std::to_string(spec.left);
    preset->RightChannelName = "R" + std::to_string(spec.right);
    return preset;
  }
  SPresetIdentity Create(const SPresetSpec& spec = {}) { return config_->CreatePreset(NewPreset(spec)); }
  SPresetIdentity Assign(int64_t presetId, const std::string& device, int left, int right, bool temporary = false) {
    auto assignment = std::make_shared<PresetEditorJsonObjects::CAssignPreset>();
    assignment->IsTemporary = temporary;
    assignment->PresetId = presetId;
    assignment->OutputDeviceId = device;
    assignment->OutputDeviceName = device + " name";
    assignment->LeftChannel = left;
    assignment->RightChannel = right;
    return config_->AssignPresetToDevice(assignment);
  }
  SPresetIdentity CreateDefault(const std::string& device) {
    auto parameters = std::make_shared<Kestrune::Audio::COutputDeviceParameters>();
    parameters->deviceId = device;
    return config_->CreateDefaultPreset(parameters);
  }

  CDatabaseFile& File() { return *file_; }
  std::string Value(const std::string& sql) { return file_->Value(sql); }
  std::vector<std::string> Rows(const std::string& sql) { return file_->Rows(sql); }
  std::string Count(const std::string& table) { return Value("select count(*) from " + table); }
  // The mapping history, oldest first.
  std::vector<std::string> History() {
    return Rows("select presetmappingrowid from PresetMappingHistory order by rowid");
  }

 private:
  std::optional<CDatabaseFile> file_;
};

// How often `part` occurs in `text`.
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace AmbivoxConfigTesting
