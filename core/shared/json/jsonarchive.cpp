#include "core/shared/json/jsonarchive.h"

#include <algorithm>
#include <cstring>

namespace Kestrune::Serialization::Json {

namespace {

// An upper bound of the nesting of arrays and objects, brackets inside strings not counted.
size_t NestingBound(const char* text, size_t length) {
  size_t depth = 0;
  size_t deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

JsonArchive::JsonArchive(Mode mode) : mode_(mode), writer_(buffer_) {}

bool JsonArchive::Parse(const char* text, size_t length) {
  parsed_ = false;
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  // Deep nesting would exhaust the stack of the recursive walks over the document.
  if (NestingBound(text, length) > MaxDepth) return false;
  document_.Parse<rapidjson::kParseIterativeFlag>(text, length);
  if (document_.HasParseError()) return false;
  parsed_ = true;
  return true;
}

const JsonValue* JsonArchive::GetRoot() const { return parsed_ && !document_.IsNull() ? &document_ : nullptr; }

void JsonArchive::BeginArray() { writer_.StartArray(); }

void JsonArchive::EndArray() { writer_.EndArray(); }

}  // namespace Kestrune::Serialization::Json
