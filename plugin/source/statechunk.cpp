#include "plugin/source/statechunk.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/win32/stringconversion.h"
#include "plugin/source/asciicase.h"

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
  return std::search(text.begin(), text.end(), doctype.begin(), doctype.end(), MatchesLower) != text.end();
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

// Whether every '&' starts a reference of the kinds JUCE's writer makes: a named one of XML's five, or the
// number of a character. JUCE's parser takes any other as a name up to the next ';', scanning the rest of the text
// for each, parses such a name again as XML when it starts with '<', and reads past the end of one that ends
// in "&#x".
bool HasOnlyWrittenReferences(std::string_view text) {
  static constexpr std::string_view names[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
  for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
    const std::string_view rest = text.substr(at + 1);
    const auto named = [&](std::string_view name) { return StartsWithLower(rest, name); };
    if (std::any_of(std::begin(names), std::end(names), named)) continue;
    if (rest.empty() || rest[0] != '#') return false;
    const bool hex = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
    // At most eight digits, then ';'.
    const std::size_t first = hex ? 2 : 1;
    const char* last = rest.data() + rest.size();
    uint32_t number = 0;
    const auto [end, error] =
        std::from_chars(rest.data() + first, rest.data() + std::min(rest.size(), first + 8), number, hex ? 16 : 10);
    if (error != std::errc() || end == last || *end != ';') return false;
    // A character: the parser stores any number, and one beyond them writes as bytes that read back shorter.
    if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return false;
  }
  return true;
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
  // First: JUCE's parser reads past the end of its text on broken UTF-8, and reads an overlong form as the
  // character it encodes, which the checks on bytes below would not see (the plug-in writes only ASCII).
  if (!Platform::IsUtf8Text(utf8)) return nullptr;
  if (std::count(utf8.begin(), utf8.end(), '<') > MaxStateTags || HasDocumentType(utf8) ||
      HasInnerProcessingInstruction(utf8) || !HasOnlyWrittenReferences(utf8) || !EndsInATag(utf8))
    return nullptr;
  return juce::parseXML(juce::String::fromUTF8(utf8.c_str(), static_cast<int>(utf8.size())));
}
