#include "ambivox/configuration/calibrationprofile.h"

#include "core/shared/json/jsonarchivescope.h"

using Kestrune::Serialization::Json::JsonArchive;
using Kestrune::Serialization::Json::JsonArchiveScope;
using Kestrune::Serialization::Json::JsonValue;

std::shared_ptr<CCalibrationProfile> CCalibrationProfile::CreateFromJson(const std::string& json) {
  auto profile = std::make_shared<CCalibrationProfile>();
  profile->FromString(json);
  return profile;
}

std::shared_ptr<CCalibrationProfile> CCalibrationProfile::CreateFromPath(const std::filesystem::path& path) {
  auto profile = std::make_shared<CCalibrationProfile>();
  profile->path = path;
  return profile;
}

void CCalibrationProfile::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  // The path's native text is UTF-8 here.
  std::string text = path.string();
  scope.Field("path", text);
  if (scope.IsReading()) path = text;
  scope.Field("isIndividual", isIndividual);
  scope.Field("mode", mode);
}
