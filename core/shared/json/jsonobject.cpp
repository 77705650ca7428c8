#include "core/shared/json/jsonobject.h"

#include <cstring>
#include <istream>
#include <optional>
#include <ostream>

#include "core/shared/files.h"
#include "core/shared/logger.h"

namespace Kestrune::Serialization::Json {

void JsonObject::FromString(const char* buffer, size_t length) {
  JsonArchive archive(JsonArchive::Mode::Reading);
  if (!buffer || !archive.Parse(buffer, length)) return;
  if (const JsonValue* root = archive.GetRoot()) Serialize(archive, root, false);
}

void JsonObject::FromString(const std::string& text) { FromString(text.data(), text.size()); }

std::string JsonObject::ToString() {
  JsonArchive archive(JsonArchive::Mode::Writing);
  Serialize(archive, nullptr, false);
  return archive.GetText();
}

void JsonObject::FromStream(std::istream& stream, size_t maxBytes) {
  std::optional<std::string> text = ReadStream(stream, maxBytes);
  if (!text) {
    g_Logger.Print(LogLevel::Warning, "JSON text larger than %zu bytes not read", maxBytes);
    return;
  }
  JsonArchive archive(JsonArchive::Mode::Reading);
  if (!archive.Parse(std::move(*text))) return;
  if (const JsonValue* root = archive.GetRoot()) Serialize(archive, root, false);
}

void JsonObject::ToStream(std::ostream& stream) { stream << ToString(); }

std::unique_ptr<char[]> JsonObject::ToBuffer(size_t trailingZeros, size_t& length) {
  std::string text = ToString();
  auto buffer = std::make_unique<char[]>(text.size() + trailingZeros);
  std::memcpy(buffer.get(), text.data(), text.size());
  std::memset(buffer.get() + text.size(), 0, trailingZeros);
  length = text.size();
  return buffer;
}

}  // namespace Kestrune::Serialization::Json
