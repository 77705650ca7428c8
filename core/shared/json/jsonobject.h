#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

#include "core/shared/json/jsonarchive.h"

namespace Kestrune::Serialization::Json {

// Base of every JSON record. A record lists its members once, in Serialize, through a JsonArchiveScope;
// the same code reads and writes. Records override only the destructor and Serialize.
class JsonObject {
 public:
  virtual ~JsonObject() = default;

  // Reading: `value` is the record's JSON value (null or not an object: nothing is read).
  // Writing: `value` is unused; with `inlineMembers` the members go into the enclosing object (a base
  // record's members written first in the derived record's object), else into an object of their own.
  virtual void Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) = 0;

  // A text that does not parse, or a JSON null, leaves the record unchanged. A leading UTF-8 byte-order mark
  // is skipped.
  virtual void FromString(const char* buffer, size_t length);
  virtual void FromString(const std::string& text);
  // Compact UTF-8 JSON, members in Serialize order.
  virtual std::string ToString();
  // The bound of FromStream unless the caller gives one: far above any record's file.
  static constexpr size_t DefaultMaxStreamBytes = size_t{64} << 20;

  // Reads the rest of the stream as one text (parsed in place, so a file takes about twice its size). A stream
  // holding more than `maxBytes` is not read: the record stays unchanged and a warning is logged.
  virtual void FromStream(std::istream& stream, size_t maxBytes = DefaultMaxStreamBytes);
  virtual void ToStream(std::ostream& stream);
  // The text in a new buffer followed by `trailingZeros` zero bytes; `length` receives the text's length
  // (the zeros not counted).
  virtual std::unique_ptr<char[]> ToBuffer(size_t trailingZeros, size_t& length);
};

}  // namespace Kestrune::Serialization::Json
