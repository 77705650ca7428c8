/*
 * Maps the version service's nested JSON answer onto structs, one object for each struct. A
 * Serialize names its own keys and hands its nested vector to the scope, so serializing the
 * outermost struct takes in the products, platforms and versions beneath it. The key strings must
 * match the service's spelling, whatever the members are called.
 */
#include "plugin/source/latestversions.h"

#include "core/shared/json/jsonarchivescope.h"

using namespace Kestrune::Serialization::Json;

void SVersion::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("Status", Status);
  scope.Field("Version", Version);
  scope.Field("DownloadUrl", DownloadUrl);
  scope.Field("Changelog", Changelog);
}

void SPlatform::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("Name", Name);
  scope.Field("Versions", Versions);
}

void SProduct::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("Name", Name);
  scope.Field("Platforms", Platforms);
}

void SLatestVersions::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("Products", Products);
}
