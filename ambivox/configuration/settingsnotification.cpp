/*
 * Carries a map of changed tables and columns from one process to another as JSON text in a
 * process message. The sending function points a layout at its map and stores the resulting text
 * as argument 0; the receiving function points a layout at an empty map and parses that text into
 * it. The layout owns neither map, so both must outlive the call that uses them.
 */
#include "ambivox/configuration/settingsnotification.h"

#include "platform/win32/stringconversion.h"

using Kestrune::Serialization::Json::JsonArchive;
using Kestrune::Serialization::Json::JsonValue;
using Kestrune::Serialization::Sqlite::ChangedColumns;
using Platform::Cef::CefProcessMessage;
using Platform::Cef::CefRefPtr;

namespace {

constexpr char kMessageName[] = "SettingsNotification";
constexpr char kSettings[] = "Settings";

// Writes a member, not a whole object, so the caller must have an object open.
void WriteMap(JsonArchive& archive, const ChangedColumns& changed) {
  auto& writer = archive.GetWriter();
  writer.Key(kSettings);
  writer.StartObject();
  for (const auto& [table, columns] : changed) {
    // Passing the length keeps a name whole even if it holds a null character.
    writer.Key(table.data(), static_cast<rapidjson::SizeType>(table.size()));
    writer.StartArray();
    for (const std::string& column : columns)
      writer.String(column.data(), static_cast<rapidjson::SizeType>(column.size()));
    writer.EndArray();
  }
  writer.EndObject();
}

// The parser turns an escaped lone low surrogate into bytes that are not UTF-8, which name no table or column
// and would not cross again as they came.
bool IsText(const JsonValue& name) {
  return Platform::IsUtf8Text(std::string_view(name.GetString(), name.GetStringLength()));
}

// Skips what doesn't fit instead of failing: {"Settings":{"A":["x",7,null],"B":5}} gives A the
// columns "x" and "", and no entry for B.
void ReadMap(const JsonValue* value, ChangedColumns& changed) {
  if (!value || !value->IsObject()) return;
  const auto settings = value->FindMember(kSettings);
  if (settings == value->MemberEnd() || !settings->value.IsObject()) return;
  for (const auto& table : settings->value.GetObject()) {
    if (!table.value.IsArray() || !IsText(table.name)) continue;
    // The entry is made before its elements are read, so a table with an empty array still
    // appears, and a repeated table name adds to the same entry.
    auto& columns = changed[std::string(table.name.GetString(), table.name.GetStringLength())];
    for (const JsonValue& column : table.value.GetArray()) {
      if (column.IsString() && IsText(column))
        columns.insert(std::string(column.GetString(), column.GetStringLength()));
      else if (column.IsNull())
        columns.insert(std::string());
    }
  }
}

}  // namespace

void CMessageLayout::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  if (archive.IsReading()) {
    if (target) ReadMap(value, *target);
    return;
  }
  // With inlineMembers the surrounding object is already open, and braces here would nest a second
  // one.
  if (!inlineMembers) archive.GetWriter().StartObject();
  if (source) WriteMap(archive, *source);
  if (target) WriteMap(archive, *target);
  if (!inlineMembers) archive.GetWriter().EndObject();
}

CefRefPtr<CefProcessMessage> CreateSettingsNotificationMessage(const ChangedColumns& changed) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kMessageName);
  CMessageLayout layout;
  layout.source = &changed;
  message->GetArgumentList()->SetString(0, layout.ToString());
  return message;
}

ChangedColumns ReadSettingsNotificationMessage(CefRefPtr<CefProcessMessage> message) {
  ChangedColumns changed;
  if (!message || message->GetArgumentList()->GetSize() < 1) return changed;
  CMessageLayout layout;
  layout.target = &changed;
  layout.FromString(message->GetArgumentList()->GetString(0).ToString());
  return changed;
}
