/*
 * Each record lists its members by name in a single Serialize method, which opens a
 * JsonArchiveScope on the archive and passes every member to it by reference. The largest record
 * derives from a small one and also holds a third as pointer, optional and list element, so
 * inheritance and nesting are covered together.
 */
#pragma once

// A JSON record with one member of every field kind, shared by the record tests and the fuzz target.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/json/jsonobject.h"

namespace Kestrune::Serialization::Json::Testing {

struct Inner : JsonObject {
  int32_t id = 0;
  std::string name;
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override {
    JsonArchiveScope scope(archive, value, inlineMembers);
    scope.Field("Id", id);
    scope.Field("Name", name);
  }
  // Lets an optional or a vector of Inner be compared by value. Shared pointers still compare by
  // address, so nested and pointers have to be dereferenced first.
  bool operator==(const Inner& other) const { return id == other.id && name == other.name; }
};

struct Base : JsonObject {
  std::string kind = "base";
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override {
    JsonArchiveScope scope(archive, value, inlineMembers);
    scope.Field("Kind", kind);
  }
};

// One member of every handler kind; the base record's members come first, inline.
struct Everything : Base {
  bool flag = false;
  int32_t i32 = 0;
  int64_t i64 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  float number = 0;
  std::string text;
  std::vector<int32_t> ints;
  std::vector<uint32_t> uints;
  std::vector<std::string> strings;
  std::vector<std::string> raw;
  std::map<int32_t, std::string> names;
  std::map<float, float> curve;
  std::shared_ptr<Inner> nested;
  std::optional<Inner> maybe;
  std::vector<Inner> inners;
  std::vector<std::shared_ptr<Inner>> pointers;

  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override {
    JsonArchiveScope scope(archive, value, inlineMembers);
    // Passing true for inlineMembers puts Kind among this record's own members instead of in an
    // object of its own. The call follows the opening of the scope and precedes the other fields,
    // which keeps Kind first.
    Base::Serialize(archive, value, true);
    scope.Field("Flag", flag);
    scope.Field("I32", i32);
    scope.Field("I64", i64);
    scope.Field("U32", u32);
    scope.Field("U64", u64);
    scope.Field("Number", number);
    scope.Field("Text", text);
    scope.Field("Ints", ints);
    scope.Field("Uints", uints);
    scope.Field("Strings", strings);
    // The member has the same type as strings, so an overload of Field could not tell the two
    // apart; the separate method name selects the raw handling.
    scope.RawValuesField("Raw", raw);
    scope.Field("Names", names);
    scope.Field("Curve", curve);
    scope.Field("Nested", nested);
    scope.Field("Maybe", maybe);
    scope.Field("Inners", inners);
    scope.Field("Pointers", pointers);
  }
};

}  // namespace Kestrune::Serialization::Json::Testing
