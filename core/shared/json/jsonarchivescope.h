#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/shared/json/jsonarchive.h"
#include "core/shared/json/jsonobject.h"

namespace Kestrune::Serialization::Json {

// The field handlers of one JSON object (or array) level. Writing: each handler emits the key (object scope)
// and the value. Reading: each handler looks the key up (object scope) or takes the next element (array
// scope); a missing key or a value of another type leaves the member unchanged, except for strings, where a
// null or non-string value reads as an empty text.
class JsonArchiveScope {
 public:
  enum class Kind { Object, Array };

  // Writing: opens the object (or array) unless `inlineMembers`; the destructor closes it.
  // Reading: handlers look into `value`, which may be null.
  JsonArchiveScope(JsonArchive& archive, const JsonValue* value, bool inlineMembers, Kind kind = Kind::Object);
  ~JsonArchiveScope();
  JsonArchiveScope(const JsonArchiveScope&) = delete;
  JsonArchiveScope& operator=(const JsonArchiveScope&) = delete;

  bool IsReading() const { return archive_.IsReading(); }

  void Field(const char* key, bool& member);
  void Field(const char* key, int32_t& member);
  void Field(const char* key, int64_t& member);
  void Field(const char* key, uint32_t& member);
  void Field(const char* key, uint64_t& member);
  // Written as the shortest text that reads back to the widened value; NaN and infinities write no key.
  // Reading accepts any number.
  void Field(const char* key, float& member);
  void Field(const char* key, std::string& member) { IsReading() ? ReadField(key, member) : WriteField(key, member); }
  void ReadField(const char* key, std::string& member);
  void WriteField(const char* key, const std::string& member);

  void Field(const char* key, std::vector<int32_t>& member);
  void Field(const char* key, std::vector<uint32_t>& member);
  void Field(const char* key, std::vector<std::string>& member);
  // Each element is itself a JSON text, written unquoted (an element that is not JSON is left out);
  // reading gives each element's compact text.
  void RawValuesField(const char* key, std::vector<std::string>& member);
  // Keys are the decimal texts.
  void Field(const char* key, std::map<int32_t, std::string>& member);
  // Keys are "%f" texts.
  void Field(const char* key, std::map<float, float>& member);

  // Nested record: nothing written for an empty pointer; reading creates the record when the key holds an
  // object or null (null leaves a new record at its defaults).
  template <typename T>
  void Field(const char* key, std::shared_ptr<T>& member) {
    if (!IsReading()) {
      if (member) {
        WriteKey(key);
        member->Serialize(archive_, nullptr, false);
      }
      return;
    }
    const JsonValue* value = Find(key);
    if (!value || !(value->IsObject() || value->IsNull())) return;
    if (!member) member = std::make_shared<T>();
    member->Serialize(archive_, value, false);
  }

  // Optional record: written as the object or as null; read when present and not null.
  template <typename T>
  void Field(const char* key, std::optional<T>& member) {
    if (!IsReading()) {
      WriteKey(key);
      if (member)
        member->Serialize(archive_, nullptr, false);
      else
        archive_.GetWriter().Null();
      return;
    }
    const JsonValue* value = Find(key);
    if (!value || !value->IsObject()) return;
    if (!member) member.emplace();
    member->Serialize(archive_, value, false);
  }

  // Records held by value or by pointer: writing skips unset pointers; reading appends one default record
  // per array entry (a null entry stays at its defaults) and keeps the existing entries.
  template <typename T>
  void Field(const char* key, std::vector<T>& member) {
    static_assert(std::is_base_of_v<JsonObject, T>);
    ForRecords(key, member.size(), [&](size_t i) -> JsonObject* { return &member[i]; },
               [&]() -> JsonObject* { return &member.emplace_back(); });
  }
  template <typename T>
  void Field(const char* key, std::vector<std::shared_ptr<T>>& member) {
    static_assert(std::is_base_of_v<JsonObject, T>);
    ForRecords(key, member.size(), [&](size_t i) -> JsonObject* { return member[i].get(); },
               [&]() -> JsonObject* { return member.emplace_back(std::make_shared<T>()).get(); });
  }

 private:
  // Writes the key in an object scope.
  void WriteKey(const char* key);
  // Reading: the value of the key, or the next array element; null when there is none.
  const JsonValue* Find(const char* key);
  template <typename Get, typename Append>
  void ForRecords(const char* key, size_t count, Get get, Append append) {
    if (!IsReading()) {
      WriteKey(key);
      archive_.GetWriter().StartArray();
      for (size_t i = 0; i < count; ++i)
        if (JsonObject* record = get(i)) record->Serialize(archive_, nullptr, false);
      archive_.GetWriter().EndArray();
      return;
    }
    const JsonValue* value = Find(key);
    if (!value || !value->IsArray()) return;
    for (const JsonValue& element : value->GetArray()) append()->Serialize(archive_, &element, false);
  }

  JsonArchive& archive_;
  const JsonValue* value_;
  bool inline_;
  Kind kind_;
  size_t next_ = 0;  // next element of an array scope
};

}  // namespace Kestrune::Serialization::Json
