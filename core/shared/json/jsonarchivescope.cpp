#include "core/shared/json/jsonarchivescope.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/shared/formatstring.h"

namespace Kestrune::Serialization::Json {

namespace {

// The whole text as a 32-bit decimal number.
bool ParseInt32(const char* text, int32_t& value) {
  errno = 0;
  char* end = nullptr;
  long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

// A JSON number as a float; one beyond the float range, which would round to infinity, does not fit.
bool ToFloat(const JsonValue& value, float& result) {
  if (!value.IsNumber()) return false;
  float number = static_cast<float>(value.GetDouble());
  if (!std::isfinite(number)) return false;
  result = number;
  return true;
}

bool ParseFloat(const char* text, float& value) {
  char* end = nullptr;
  float parsed = std::strtof(text, &end);
  if (end == text || *end != '\0') return false;
  value = parsed;
  return true;
}

}  // namespace

JsonArchiveScope::JsonArchiveScope(JsonArchive& archive, const JsonValue* value, bool inlineMembers, Kind kind)
    : archive_(archive), value_(value), inline_(inlineMembers), kind_(kind) {
  if (archive_.IsWriting() && !inline_) {
    if (kind_ == Kind::Object)
      archive_.GetWriter().StartObject();
    else
      archive_.GetWriter().StartArray();
  }
}

JsonArchiveScope::~JsonArchiveScope() {
  if (archive_.IsWriting() && !inline_) {
    if (kind_ == Kind::Object)
      archive_.GetWriter().EndObject();
    else
      archive_.GetWriter().EndArray();
  }
}

void JsonArchiveScope::WriteKey(const char* key) {
  if (kind_ == Kind::Object) archive_.GetWriter().Key(key);
}

const JsonValue* JsonArchiveScope::Find(const char* key) {
  if (!value_) return nullptr;
  if (kind_ == Kind::Array) {
    if (!value_->IsArray() || next_ >= value_->Size()) return nullptr;
    return &(*value_)[static_cast<rapidjson::SizeType>(next_++)];
  }
  if (!value_->IsObject()) return nullptr;
  auto member = value_->FindMember(key);
  return member == value_->MemberEnd() ? nullptr : &member->value;
}

void JsonArchiveScope::Field(const char* key, bool& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().Bool(member);
  } else if (const JsonValue* value = Find(key); value && value->IsBool()) {
    member = value->GetBool();
  }
}

void JsonArchiveScope::Field(const char* key, int32_t& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().Int(member);
  } else if (const JsonValue* value = Find(key); value && value->IsInt()) {
    member = value->GetInt();
  }
}

void JsonArchiveScope::Field(const char* key, int64_t& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().Int64(member);
  } else if (const JsonValue* value = Find(key); value && value->IsInt64()) {
    member = value->GetInt64();
  }
}

void JsonArchiveScope::Field(const char* key, uint32_t& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().Uint(member);
  } else if (const JsonValue* value = Find(key); value && value->IsUint()) {
    member = value->GetUint();
  }
}

void JsonArchiveScope::Field(const char* key, uint64_t& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().Uint64(member);
  } else if (const JsonValue* value = Find(key); value && value->IsUint64()) {
    member = value->GetUint64();
  }
}

void JsonArchiveScope::Field(const char* key, float& member) {
  if (!IsReading()) {
    if (!std::isfinite(member)) return;
    WriteKey(key);
    archive_.GetWriter().Double(static_cast<double>(member));
  } else if (const JsonValue* value = Find(key); value) {
    ToFloat(*value, member);
  }
}

void JsonArchiveScope::ReadField(const char* key, std::string& member) {
  const JsonValue* value = Find(key);
  if (!value) return;
  if (value->IsString())
    member.assign(value->GetString(), value->GetStringLength());
  else
    member.clear();
}

void JsonArchiveScope::WriteField(const char* key, const std::string& member) {
  WriteKey(key);
  archive_.GetWriter().String(member.data(), static_cast<rapidjson::SizeType>(member.size()));
}

void JsonArchiveScope::Field(const char* key, std::vector<int32_t>& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().StartArray();
    for (int32_t element : member) archive_.GetWriter().Int(element);
    archive_.GetWriter().EndArray();
    return;
  }
  const JsonValue* value = Find(key);
  if (!value || !value->IsArray()) return;
  std::vector<int32_t> result;
  for (const JsonValue& element : value->GetArray()) {
    if (!element.IsInt()) return;
    result.push_back(element.GetInt());
  }
  member = std::move(result);
}

void JsonArchiveScope::Field(const char* key, std::vector<uint32_t>& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().StartArray();
    for (uint32_t element : member) archive_.GetWriter().Uint(element);
    archive_.GetWriter().EndArray();
    return;
  }
  const JsonValue* value = Find(key);
  if (!value || !value->IsArray()) return;
  std::vector<uint32_t> result;
  for (const JsonValue& element : value->GetArray()) {
    if (!element.IsUint()) return;
    result.push_back(element.GetUint());
  }
  member = std::move(result);
}

void JsonArchiveScope::Field(const char* key, std::vector<std::string>& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().StartArray();
    for (const std::string& element : member)
      archive_.GetWriter().String(element.data(), static_cast<rapidjson::SizeType>(element.size()));
    archive_.GetWriter().EndArray();
    return;
  }
  const JsonValue* value = Find(key);
  if (!value || !value->IsArray()) return;
  std::vector<std::string> result;
  for (const JsonValue& element : value->GetArray())
    result.push_back(element.IsString() ? std::string(element.GetString(), element.GetStringLength()) : std::string());
  member = std::move(result);
}

void JsonArchiveScope::RawValuesField(const char* key, std::vector<std::string>& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().StartArray();
    for (const std::string& element : member) {
      // Unchecked text would break the document around it.
      JsonArchive check(JsonArchive::Mode::Reading);
      if (!check.Parse(element.data(), element.size())) continue;
      rapidjson::Document copy;
      copy.Parse<rapidjson::kParseIterativeFlag>(element.data(), element.size());
      rapidjson::StringBuffer compact;
      JsonWriter writer(compact);
      if (copy.HasParseError() || !copy.Accept(writer)) continue;
      archive_.GetWriter().RawValue(compact.GetString(), compact.GetSize(), copy.GetType());
    }
    archive_.GetWriter().EndArray();
    return;
  }
  const JsonValue* value = Find(key);
  if (!value || !value->IsArray()) return;
  std::vector<std::string> result;
  for (const JsonValue& element : value->GetArray()) {
    // A number beyond the double range reads as infinite, which JSON cannot write.
    rapidjson::StringBuffer text;
    JsonWriter writer(text);
    if (element.Accept(writer)) result.emplace_back(text.GetString(), text.GetSize());
  }
  member = std::move(result);
}

void JsonArchiveScope::Field(const char* key, std::map<int32_t, std::string>& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().StartObject();
    for (const auto& [number, text] : member) {
      archive_.GetWriter().Key(std::to_string(number).c_str());
      archive_.GetWriter().String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    archive_.GetWriter().EndObject();
    return;
  }
  const JsonValue* value = Find(key);
  if (!value || !value->IsObject()) return;
  std::map<int32_t, std::string> result;
  for (const auto& entry : value->GetObject()) {
    int32_t number = 0;
    if (!ParseInt32(entry.name.GetString(), number)) continue;
    result[number] = entry.value.IsString() ? std::string(entry.value.GetString(), entry.value.GetStringLength())
                                            : std::string();
  }
  member = std::move(result);
}

void JsonArchiveScope::Field(const char* key, std::map<float, float>& member) {
  if (!IsReading()) {
    WriteKey(key);
    archive_.GetWriter().StartObject();
    for (const auto& [from, to] : member) {
      if (!std::isfinite(from) || !std::isfinite(to)) continue;
      archive_.GetWriter().Key(FormatString("%f", static_cast<double>(from)).c_str());
      archive_.GetWriter().Double(static_cast<double>(to));
    }
    archive_.GetWriter().EndObject();
    return;
  }
  const JsonValue* value = Find(key);
  if (!value || !value->IsObject()) return;
  std::map<float, float> result;
  for (const auto& entry : value->GetObject()) {
    float from = 0;
    float to = 0;
    if (!ToFloat(entry.value, to) || !ParseFloat(entry.name.GetString(), from) || !std::isfinite(from)) continue;
    result[from] = to;
  }
  member = std::move(result);
}

}  // namespace Kestrune::Serialization::Json
