#include "core/analytics/headerevent.h"

#include "core/shared/json/jsonarchivescope.h"

namespace Kestrune::Analytics {

using namespace Serialization::Json;

void HeaderEvent::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("ComputerId", ComputerId);
  scope.Field("Product", Product);
  scope.Field("Version", Version);
  scope.Field("SessionId", SessionId);
  scope.Field("PlatformVersion", PlatformVersion);
  if (archive.IsReading() || !UserId.empty()) scope.Field("UserId", UserId);
}

void BatchRecord::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  if (archive.IsReading()) {
    auto it = value && value->IsObject() ? value->FindMember("Header") : JsonValue::ConstMemberIterator();
    if (value && value->IsObject() && it != value->MemberEnd()) Header.Serialize(archive, &it->value, false);
  } else {
    archive.GetWriter().Key("Header");
    Header.Serialize(archive, nullptr, false);
  }
  scope.RawValuesField("Events", Events);
}

bool BatchRecord::Parse(const std::string& text) {
  JsonArchive archive(JsonArchive::Mode::Reading);
  if (!archive.Parse(text.data(), text.size())) return false;
  const JsonValue* root = archive.GetRoot();
  if (!root || !root->IsObject()) return false;
  auto header = root->FindMember("Header");
  auto events = root->FindMember("Events");
  if (header == root->MemberEnd() || !header->value.IsObject() || events == root->MemberEnd() ||
      !events->value.IsArray() || events->value.Empty())
    return false;
  for (const JsonValue& event : events->value.GetArray())
    if (!event.IsObject()) return false;
  BatchRecord parsed;
  parsed.Serialize(archive, root, false);
  *this = std::move(parsed);
  return true;
}

}  // namespace Kestrune::Analytics
