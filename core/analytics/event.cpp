#include "core/analytics/event.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "platform/win32/clock.h"

namespace Kestrune::Analytics {

using namespace Serialization::Json;

namespace {

constexpr const char* kTypeNames[] = {"ValueString", "ValueFile", "ValueBool", "ValueInt", "ValueDec"};
constexpr uint64_t kUnixEpochInFileTime = 116444736000000000ULL;

// The places of the shortest text that reads back as the value, so that a read field writes what it read.
int32_t DecimalPlaces(double value) {
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const auto point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int32_t>(text.size() - point - 1);
}

}  // namespace

std::string FormatDecimal(double value, int places) {
  char buffer[400];
  // The shortest text that reads back as the value, so that 2.3 is not cut to 2.29.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  const auto point = text.find('.');
  if (point != std::string::npos) {
    text.resize(std::min(text.size(), point + 1 + static_cast<size_t>(std::max(places, 0))));
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

void Event::FieldArray::Field::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("Name", Name);
  if (archive.IsReading()) {
    if (!value || !value->IsObject()) return;
    for (int t = ValueString; t <= ValueDec; ++t) {
      auto it = value->FindMember(kTypeNames[t - 1]);
      if (it == value->MemberEnd()) continue;
      type = t;
      const JsonValue& v = it->value;
      if ((t == ValueString || t == ValueFile) && v.IsString()) text.assign(v.GetString(), v.GetStringLength());
      if (t == ValueBool && v.IsBool()) slot = v.GetBool() ? 1 : 0;
      if (t == ValueInt && v.IsInt()) slot = v.GetInt();
      if (t == ValueDec && v.IsNumber()) {
        number = v.GetDouble();
        slot = DecimalPlaces(number);
      }
      return;
    }
    return;
  }
  if (type < ValueString || type > ValueDec) return;
  JsonWriter& writer = archive.GetWriter();
  writer.Key(kTypeNames[type - 1]);
  switch (type) {
    case ValueString:
    case ValueFile:
      writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
      break;
    case ValueBool:
      writer.Bool(slot != 0);
      break;
    case ValueInt:
      writer.Int(slot);
      break;
    case ValueDec:
      if (std::isfinite(number)) {
        const std::string decimal = FormatDecimal(number, slot);
        writer.RawValue(decimal.data(), decimal.size(), rapidjson::kNumberType);
      } else {
        writer.Null();
      }
      break;
  }
}

Event::FieldArray::Field& Event::FieldArray::Add(const Field& field) { return fields.emplace_back(field); }

Event::FieldArray::Field& Event::FieldArray::AddString(const std::string& name, const std::string& text) {
  Field field;
  field.type = Field::ValueString;
  field.Name = name;
  field.text = text;
  return Add(field);
}

Event::FieldArray::Field& Event::FieldArray::AddString(const std::string& name, const char* text) {
  return AddString(name, std::string(text ? text : ""));
}

Event::FieldArray::Field& Event::FieldArray::AddFile(const std::string& name, const std::string& path) {
  Field& field = AddString(name, path);
  field.type = Field::ValueFile;
  return field;
}

Event::FieldArray::Field& Event::FieldArray::AddBool(const std::string& name, bool value) {
  Field field;
  field.type = Field::ValueBool;
  field.Name = name;
  field.slot = value ? 1 : 0;
  return Add(field);
}

Event::FieldArray::Field& Event::FieldArray::AddInt(const std::string& name, int32_t value) {
  Field field;
  field.type = Field::ValueInt;
  field.Name = name;
  field.slot = value;
  return Add(field);
}

Event::FieldArray::Field& Event::FieldArray::AddDecimal(const std::string& name, double value, int32_t places) {
  Field field;
  field.type = Field::ValueDec;
  field.Name = name;
  field.slot = places;
  field.number = value;
  return Add(field);
}

void Event::FieldArray::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  // A JSON array of field objects, written under the event's "Fields" key.
  if (archive.IsReading()) {
    if (!value || !value->IsArray()) return;
    for (const JsonValue& element : value->GetArray()) fields.emplace_back().Serialize(archive, &element, false);
    return;
  }
  archive.GetWriter().StartArray();
  for (Field& field : fields) field.Serialize(archive, nullptr, false);
  archive.GetWriter().EndArray();
}

void Event::SetEventTime() {
  const uint64_t now = Platform::CClock::SystemNow();
  const uint64_t milliseconds = (now - kUnixEpochInFileTime) / 10000;
  EventTime = std::to_string(milliseconds);
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  TimezoneOffset = std::to_string(local.tm_gmtoff / 60);
}

void Event::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  JsonArchiveScope scope(archive, value, inlineMembers);
  const bool reading = archive.IsReading();
  auto optional = [&](const char* key, std::string& member) {
    if (reading || !member.empty()) scope.Field(key, member);
  };
  optional("GroupId", GroupId);
  optional("UniqueId", UniqueId);
  scope.Field("EventTime", EventTime);
  optional("Category", Category);
  optional("SubCategory", SubCategory);
  optional("Cause", Cause);
  optional("Name", Name);
  optional("PreviousState", PreviousState);
  optional("CurrentState", CurrentState);
  optional("AdditionalData96", AdditionalData96);
  optional("AdditionalDataMax", AdditionalDataMax);
  optional("Comment", Comment);
  scope.Field("TimezoneOffset", TimezoneOffset);
  optional("TrackID1", TrackID1);
  optional("TrackID2", TrackID2);
  scope.Field("EventType", EventType);
  if (reading) {
    if (value && value->IsObject()) {
      auto it = value->FindMember("Fields");
      if (it != value->MemberEnd()) {
        Fields.Clear();
        Fields.Serialize(archive, &it->value, true);
      }
    }
    return;
  }
  archive.GetWriter().Key("Fields");
  Fields.Serialize(archive, nullptr, true);
}

}  // namespace Kestrune::Analytics
