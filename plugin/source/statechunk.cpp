#include "plugin/source/statechunk.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Whether the text, trailing white space and zeros aside, ends its last tag: JUCE's parser takes a document cut
// off inside a tag as whole.
bool EndsInATag(const std::string& text) {
  const auto last = text.find_last_not_of(std::string(" \t\r\n\0", 5));
  return last != std::string::npos && text[last] == '>';
}

bool HasDocumentType(const std::string& text) {
  static const std::string doctype = "<!doctype";
  return std::search(text.begin(), text.end(), doctype.begin(), doctype.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != text.end();
}

// Whether a processing instruction stands anywhere but as the leading declaration. JUCE's parser skips one as
// white space, and inside an element, before text, goes back over it without end.
bool HasInnerProcessingInstruction(const std::string& text) {
  std::size_t from = 0;
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != std::string::npos && text.compare(start, 2, "<?") == 0) {
    const std::size_t end = text.find("?>", start + 2);
    if (end == std::string::npos) return true;
    from = end + 2;
  }
  return text.find("<?", from) != std::string::npos;
}

}  // namespace

void WriteStateChunk(const juce::XmlElement& root, juce::MemoryBlock& chunk) {
  chunk.reset();
  {
    juce::MemoryOutputStream out(chunk, false);
    out.writeInt(static_cast<int>(StateChunkMagic));
    out.writeInt(0);
    root.writeTo(out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
    out.writeByte(0);
  }
  const uint32_t length = static_cast<uint32_t>(chunk.getSize() - 9);
  const uint8_t bytes[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  chunk.copyFrom(bytes, 4, sizeof bytes);
}

std::unique_ptr<juce::XmlElement> ReadStateChunk(const void* data, int size) {
  if (data == nullptr || size <= 8) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (LittleEndian32(bytes) != StateChunkMagic) return nullptr;
  const uint32_t length = LittleEndian32(bytes + 4);
  if (length == 0 || length > static_cast<uint32_t>(size - 8)) return nullptr;
  // A copy, zero-terminated: JUCE's UTF-8 decoding looks one character past a text's given end.
  return ParseStateText(std::string(reinterpret_cast<const char*>(bytes + 8), length));
}

std::unique_ptr<juce::XmlElement> ParseStateText(const std::string& utf8) {
  if (std::count(utf8.begin(), utf8.end(), '<') > MaxStateTags || HasDocumentType(utf8) ||
      HasInnerProcessingInstruction(utf8) || !EndsInATag(utf8))
    return nullptr;
  // JUCE's parser reads past the end of its text when it meets broken UTF-8 (the plug-in writes only ASCII).
  if (!juce::CharPointer_UTF8::isValidString(utf8.c_str(), static_cast<int>(utf8.size()))) return nullptr;
  return juce::parseXML(juce::String::fromUTF8(utf8.c_str(), static_cast<int>(utf8.size())));
}
