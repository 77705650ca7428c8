/*
 * Builds and converts the record of a calibration profile, which can come from JSON text, from a
 * bare path or from the profile file itself. Serialize and GetProperties expose the same three
 * members, so a new member has to be added to both. Only ReadCalibrationProfileMetadata opens the
 * file; the other ways take the values as given. The helpers at the end cut a path down to its
 * file name.
 */
#include "ambivox/configuration/calibrationprofile.h"

#include "core/dsp/firconfigurator.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/json/jsonarchivescope.h"

using Kestrune::CException;
using Kestrune::FormatString;
using Kestrune::UnexpectedError;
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
  // The flag and mode keep their defaults, whatever the extension says.
  profile->path = path;
  return profile;
}

V8::PropertyMap CCalibrationProfile::GetProperties() {
  V8::PropertyMap properties = V8::CReflection<CCalibrationProfile>::GetProperties();
  // The properties point at this record's own members, so they are usable only while it lives.
  properties.emplace("path", std::make_unique<V8::CProperty<std::filesystem::path>>(&path));
  properties.emplace("isIndividual", std::make_unique<V8::CProperty<bool>>(&isIndividual));
  properties.emplace("mode", std::make_unique<V8::CProperty<int>>(&mode));
  return properties;
}

V8::FunctionMap CCalibrationProfile::GetFunctions() { return V8::CReflection<CCalibrationProfile>::GetFunctions(); }

void CCalibrationProfile::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  // The path's native text is UTF-8 here.
  std::string text = path.string();
  scope.Field("path", text);
  if (scope.IsReading()) path = text;
  scope.Field("isIndividual", isIndividual);
  scope.Field("mode", mode);
}

std::shared_ptr<CCalibrationProfile> ReadCalibrationProfileMetadata(const std::filesystem::path& path,
                                                                    const std::string& keyText) {
  // Catches an empty path and one ending in a separator, such as "profiles/".
  if (path.filename().empty()) throw CException("Invalid calibration profile name", UnexpectedError);
  const bool headphone = path.extension() == ".kshp";
  Kestrune::DSP::CFirConfigurator reader;
  // The key must be set before LoadFile, which reads the streams.
  reader.SetKeyText(keyText);
  const std::string utf8Path = path.string();
  if (reader.LoadFile(utf8Path, headphone) != 0)
    throw CException(FormatString("Failed to read calibration file metadata (%s)", utf8Path.c_str()), UnexpectedError);
  auto profile = std::make_shared<CCalibrationProfile>();
  profile->path = path;
  // The flag needs the reader to confirm a headphone profile, while the mode follows the extension
  // alone.
  profile->isIndividual = reader.IsHeadphone() && reader.IsIndividual();
  profile->mode = headphone ? 1 : 0;
  return profile;
}

std::string ExtractFileName(std::string path) {
  size_t separator = path.rfind('/');
  // A backslash counts only if there is no "/" at all: "a/b\c" gives "b\c", "a\b" gives "b", and
  // "a/" gives an empty text.
  if (separator == std::string::npos) separator = path.rfind('\\');
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::filesystem::path GetPathFileName(const std::filesystem::path& path) {
  return std::filesystem::path(ExtractFileName(path.string()));
}
