#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ambivox/configuration/reflection.h"
#include "core/shared/json/jsonobject.h"

// The record of one calibration profile file outside the correction engine: in preset rows, the recent
// profiles, the preset editor's JSON, as a page's JavaScript object and in process messages. Always made
// shared.
class CCalibrationProfile : public V8::CReflection<CCalibrationProfile>,
                            public Kestrune::Serialization::Json::JsonObject {
 public:
  // A new record with the defaults, then filled from the JSON text; text that does not parse leaves the
  // defaults.
  static std::shared_ptr<CCalibrationProfile> CreateFromJson(const std::string& json);
  // A new record with only the path set; the file is not opened.
  static std::shared_ptr<CCalibrationProfile> CreateFromPath(const std::filesystem::path& path);

  // "path" (a string holding the path), "isIndividual" (boolean) and "mode" (integer), all writable.
  V8::PropertyMap GetProperties() override;
  // None.
  V8::FunctionMap GetFunctions() override;

  // {"path" (UTF-8), "isIndividual", "mode"}.
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;

  std::filesystem::path path;
  bool isIndividual = false;  // an individually calibrated headphone profile
  int mode = 1;               // the DSP mode: 0 speakers, 1 headphones
};

// Opens a profile file with the correction engine's reader only to learn its kind: mode 1 for a ".kshp" path
// (compared case-sensitively), else 0; individual when a headphone profile's metadata says so. `keyText`
// (the application's setting, Kestrune::Platform::GetProfileKeyText) opens encrypted profile streams; it is a
// secret and never logged. Throws CException (kind 3) "Invalid
// calibration profile name" for a path without a file name, "Failed to read calibration file metadata (%s)"
// (the path) when the file is missing, unreadable or not a profile.
std::shared_ptr<CCalibrationProfile> ReadCalibrationProfileMetadata(const std::filesystem::path& path,
                                                                    const std::string& keyText);

// The part after the last "/", or, without one, after the last "\"; the whole text without either.
std::string ExtractFileName(std::string path);
// The file name of a path by ExtractFileName, for reports that must name only the file.
std::filesystem::path GetPathFileName(const std::filesystem::path& path);
