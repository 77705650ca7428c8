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

// Skips a leading UTF-8 byte-order mark; false when the text nests deeper than the limit (deep nesting would
// exhaust the stack of the recursive walks over the document).
bool Prepare(const char*& text, size_t& length) {
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    text += 3;
    length -= 3;
  }
  return NestingBound(text, length) <= JsonArchive::MaxDepth;
}

// The parser that reads a text of known length (not the one that parses in place) also skips each byte of a
// mark that is there alone, in order: the text parsed in place starts where that parser would start.
const char* SkipLoneMarkBytes(const char* text) {
  for (const unsigned char byte : {0xEF, 0xBB, 0xBF}) {
    if (static_cast<unsigned char>(*text) == byte) ++text;
  }
  return text;
}

}  // namespace

JsonArchive::JsonArchive(Mode mode) : mode_(mode), writer_(buffer_) {}

bool JsonArchive::Parse(const char* text, size_t length) {
  parsed_ = false;
  if (!Prepare(text, length)) return false;
  document_.Parse<rapidjson::kParseIterativeFlag>(text, length);
  parsed_ = !document_.HasParseError();
  return parsed_;
}

bool JsonArchive::Parse(std::string&& text) {
  parsed_ = false;
  ownText_ = std::move(text);
  const char* start = ownText_.data();
  size_t length = ownText_.size();
  if (!Prepare(start, length)) return false;
  start = SkipLoneMarkBytes(start);
  document_.ParseInsitu<rapidjson::kParseIterativeFlag>(ownText_.data() + (start - ownText_.data()));
  parsed_ = !document_.HasParseError();
  return parsed_;
}

const JsonValue* JsonArchive::GetRoot() const { return parsed_ && !document_.IsNull() ? &document_ : nullptr; }

void JsonArchive::BeginArray() { writer_.StartArray(); }

void JsonArchive::EndArray() { writer_.EndArray(); }

}  // namespace Kestrune::Serialization::Json
