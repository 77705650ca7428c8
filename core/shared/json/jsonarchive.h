#pragma once

#include <cstddef>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Kestrune::Serialization::Json {

using JsonValue = rapidjson::Value;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The serialisation context of JsonObject::Serialize: a parsed document when reading, a compact writer when
// writing.
class JsonArchive {
 public:
  enum class Mode { Reading, Writing };

  explicit JsonArchive(Mode mode);
  JsonArchive(const JsonArchive&) = delete;
  JsonArchive& operator=(const JsonArchive&) = delete;

  bool IsReading() const { return mode_ == Mode::Reading; }
  bool IsWriting() const { return mode_ == Mode::Writing; }

  // Reading: parses the text (a leading UTF-8 byte-order mark is skipped). False, and no root, when the text
  // is not JSON or nests deeper than MaxDepth.
  bool Parse(const char* text, size_t length);
  // The same for a text the archive takes over: parsed in place, its strings are not copied again.
  bool Parse(std::string&& text);
  // The parsed document; null before a successful Parse and for a JSON null document.
  const JsonValue* GetRoot() const;

  // Writing: a caller can open an array, call Serialize of each element and close it.
  void BeginArray();
  void EndArray();
  JsonWriter& GetWriter() { return writer_; }
  // The text written so far.
  std::string GetText() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

  static constexpr size_t MaxDepth = 256;

 private:
  Mode mode_;
  std::string ownText_;  // the text parsed in place, which the document's strings point into
  rapidjson::Document document_;
  bool parsed_ = false;
  rapidjson::StringBuffer buffer_;
  JsonWriter writer_;
};

}  // namespace Kestrune::Serialization::Json
