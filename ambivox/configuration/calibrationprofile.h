#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/shared/json/jsonobject.h"

// The record of one calibration profile file outside the correction engine: in preset rows, the recent
// profiles, the preset editor's JSON and process messages. Always made shared.
class CCalibrationProfile : public Kestrune::Serialization::Json::JsonObject,
                            public std::enable_shared_from_this<CCalibrationProfile> {
 public:
  // A new record with the defaults, then filled from the JSON text; text that does not parse leaves the
  // defaults.
  static std::shared_ptr<CCalibrationProfile> CreateFromJson(const std::string& json);
  // A new record with only the path set; the file is not opened.
  static std::shared_ptr<CCalibrationProfile> CreateFromPath(const std::filesystem::path& path);

  // {"path" (UTF-8), "isIndividual", "mode"}.
  void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                 const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;

  std::filesystem::path path;
  bool isIndividual = false;  // an individually calibrated headphone profile
  int mode = 1;               // the DSP mode: 0 speakers, 1 headphones
};
