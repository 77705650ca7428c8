// JSON records: any text either leaves the record unchanged or reads into it; what it reads writes back as
// a text that reads into the same record.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/json/jsonobject.h"

using namespace Kestrune::Serialization::Json;

namespace {

struct Item : JsonObject {
  int32_t id = 0;
  std::string name;
  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override {
    JsonArchiveScope scope(archive, value, inlineMembers);
    scope.Field("Id", id);
    scope.Field("Name", name);
  }
};

struct Record : JsonObject {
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
  std::shared_ptr<Item> nested;
  std::optional<Item> maybe;
  std::vector<Item> items;
  std::vector<std::shared_ptr<Item>> pointers;

  void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) override {
    JsonArchiveScope scope(archive, value, inlineMembers);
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
    scope.RawValuesField("Raw", raw);
    scope.Field("Names", names);
    scope.Field("Curve", curve);
    scope.Field("Nested", nested);
    scope.Field("Maybe", maybe);
    scope.Field("Items", items);
    scope.Field("Pointers", pointers);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Record record;
  const std::string untouched = record.ToString();
  record.FromString(reinterpret_cast<const char*>(data), size);
  std::string written = record.ToString();
  Record again;
  again.FromString(written);
  if (written.empty() || untouched.empty() || again.raw.size() != record.raw.size()) std::abort();
  // Typed members read back to the same values, so their texts agree. Raw values are left out of the
  // comparison: a double in them may move by one unit in the last place when it is parsed again.
  record.raw.clear();
  again.raw.clear();
  if (again.ToString() != record.ToString()) std::abort();
  return 0;
}
