/*
 * Builds state chunks byte by byte and checks that WriteStateChunk gives the same layout, that
 * ReadStateChunk reads it back, and that damaged input yields null. ParseStateText is then tried
 * directly with texts that are hard on an XML parser: malformed references, overlong UTF-8,
 * document types and too many tags. Nearly every refusal is paired with a similar text that must
 * be accepted, so that a check cannot become too strict unnoticed.
 */
#include "plugin/source/statechunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

// Lays out four fixed bytes, the text's length in the machine's byte order, and the text without a
// closing zero. `declared` replaces the true length, for chunks that lie about it; ChunkOf("") is
// eight bytes with length 0.
std::vector<uint8_t> ChunkOf(const std::string& text, std::optional<uint32_t> declared = std::nullopt) {
  const uint8_t magic[4] = {0x56, 0x43, 0x32, 0x21};
  const uint32_t length = declared.value_or(static_cast<uint32_t>(text.size()));
  std::vector<uint8_t> chunk(8 + text.size());
  std::memcpy(chunk.data(), magic, 4);
  std::memcpy(chunk.data() + 4, &length, 4);
  std::memcpy(chunk.data() + 8, text.data(), text.size());
  return chunk;
}

TEST(StateChunk, WritesAndReadsTheBinaryLayout) {
  juce::XmlElement root("state");
  root.setAttribute("headphoneModeEnabled", "1");
  root.createNewChildElement("settingsHP")->setAttribute("profile", "a<b");
  juce::MemoryBlock chunk;
  chunk.setSize(1000, true);  // what the host's block held before is replaced
  WriteStateChunk(root, chunk);
  const std::string xml = "<state headphoneModeEnabled=\"1\"><settingsHP profile=\"a&lt;b\"/></state>";
  const std::vector<uint8_t> expected = [&] {
    auto bytes = ChunkOf(xml);
    // The writer adds a zero that the length does not count: a text of n bytes declares n and
    // takes n + 9 in all.
    bytes.push_back(0);
    return bytes;
  }();
  ASSERT_EQ(chunk.getSize(), expected.size());
  EXPECT_EQ(std::memcmp(chunk.getData(), expected.data(), expected.size()), 0);

  const auto read = ReadStateChunk(chunk.getData(), static_cast<int>(chunk.getSize()));
  ASSERT_NE(read, nullptr);
  // With `false` the order of the attributes counts too.
  EXPECT_TRUE(read->isEquivalentTo(&root, false));
  const auto withoutZero = ChunkOf(xml);  // the trailing zero is not needed
  EXPECT_NE(ReadStateChunk(withoutZero.data(), static_cast<int>(withoutZero.size())), nullptr);
}

TEST(StateChunk, RefusesWhatIsNotAWholeDocument) {
  const std::string xml = "<state a=\"1\"/>";
  std::vector<uint8_t> badMagic = ChunkOf(xml);
  badMagic[3] = 0x22;
  // In order: no room for a length, no text, a wrong fourth byte, a length one byte too long, a
  // huge length, a tag without its end, and no XML. Adding the eight header bytes to 0xFFFFFFFE in
  // 32 bits wraps round to 6, so a bounds check done that way would let it pass.
  const std::vector<std::vector<uint8_t>> chunks = {
      {0x56, 0x43, 0x32, 0x21},
      ChunkOf(""),
      badMagic,
      ChunkOf(xml, static_cast<uint32_t>(xml.size()) + 1),
      ChunkOf(xml, 0xFFFFFFFE),
      ChunkOf("<state a=\"1\""),
      ChunkOf("not xml at all"),
  };
  for (const auto& chunk : chunks)
    EXPECT_EQ(ReadStateChunk(chunk.data(), static_cast<int>(chunk.size())), nullptr) << chunk.size();
  EXPECT_EQ(ReadStateChunk(nullptr, 100), nullptr);
  const auto good = ChunkOf(xml);
  EXPECT_EQ(ReadStateChunk(good.data(), -1), nullptr);
  // The text ends where its declared length says, inside a longer chunk.
  auto longer = ChunkOf(xml + "<garbage");
  const uint32_t length = static_cast<uint32_t>(xml.size());
  std::memcpy(longer.data() + 4, &length, 4);
  EXPECT_NE(ReadStateChunk(longer.data(), static_cast<int>(longer.size())), nullptr);
}

TEST(StateChunk, ReadsNoByteBeyondTheChunk) {
  // A text ending in the lead byte of a multi-byte character: the decoder would look at the next byte.
  std::vector<uint8_t> chunk = ChunkOf("<state a=\"\xF0");
  std::vector<uint8_t> exact(chunk.begin(), chunk.end());  // AddressSanitizer sees any read past its end
  EXPECT_EQ(ReadStateChunk(exact.data(), static_cast<int>(exact.size())), nullptr);
  // Broken UTF-8 inside: JUCE's parser would read past the end of its own copy.
  chunk = ChunkOf("<state a=\"\xC3\"/> \xE2\x82>");
  exact.assign(chunk.begin(), chunk.end());
  EXPECT_EQ(ReadStateChunk(exact.data(), static_cast<int>(exact.size())), nullptr);
  // A complete two-byte character has to survive, so the check may refuse only broken sequences.
  chunk = ChunkOf("<state a=\"K\xC3\xB6nig\"/>");
  EXPECT_EQ(ReadStateChunk(chunk.data(), static_cast<int>(chunk.size()))->getStringAttribute("a"),
            juce::String::fromUTF8("K\xC3\xB6nig"));
}

TEST(ParseStateText, RefusesWhatJucesParserWouldMishandle) {
  EXPECT_NE(ParseStateText("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <state/>"), nullptr);
  std::string manyOverlongTags;
  // 0xC0 0xBC decodes to 0x3C, '<', in a lenient decoder, while a count of plain '<' bytes misses
  // it. The literal is in two parts because the `a` would otherwise be read as part of the hex
  // escape.
  for (int i = 0; i < 200000; ++i) manyOverlongTags += "\xC0\xBC" "a>";
  const struct {
    std::string text;
    const char* why;
  } refused[] = {
      {"<state><?p?>text</state>", "an instruction before text keeps the parser going round"},
      {"<?xml version=\"1.0\"?><state a=\"1\"><?p?>x</state>", "the same after a declaration"},
      {"<?xml version=\"1.0\"<state/>", "a declaration without its end"},
      {"<state><\xC0\xBFp?>text</state>", "an overlong '?'"},
      {manyOverlongTags + "</a>", "overlong '<'s past the count of tags"},
      {"<!\xC1\x84OCTYPE s [<!ENTITY a \"xyz\">]><s x=\"&a;\"/>", "an overlong 'D'"},
      {"<s>&<ab>&#x;</s>", "a name parsed again, read past its end"},
      {"<s>" + std::string(1 << 20, '&') + "</s>", "a name scanned to the end for each '&'"},
      {"<s>&unknown;</s>", "a reference to no character"},
      {"<s>&#;</s>", "a number without digits"},
      {"<s>&#x123456789;</s>", "a number of more digits than a character has"},
      {"<s a=\"&#x400000;xyz\"/>", "a number beyond the characters, whose bytes read back as 0"},
      {"<s>&#1114112;</s>", "the same in decimal"},
      {"<s>&#xD800;</s>", "a surrogate"},
      {"<s>&#0;</s>", "no character"},
  };
  for (const auto& c : refused) EXPECT_EQ(ParseStateText(c.text), nullptr) << c.why;
  // Names count in capitals too, as `&LT;` shows. 1114111 is 0x10FFFF, the last character there
  // is; the refused 1114112 is one more.
  const auto references = ParseStateText("<s a=\"&amp;&LT;&gt;&quot;&apos;&#10;&#x1F3A7;&#1114111;\"/>");
  ASSERT_NE(references, nullptr);
  EXPECT_EQ(references->getStringAttribute("a"),
            juce::String::fromUTF8("&<>\"'\n\xF0\x9F\x8E\xA7\xF4\x8F\xBF\xBF"));
  // An entity that names itself twice would double with each expansion, without end.
  EXPECT_EQ(ParseStateText("<!DOCTYPE state [<!ENTITY a \"&a;&a;\">]><state x=\"&a;\"/>"), nullptr);
  EXPECT_EQ(ParseStateText("<!doctype state SYSTEM \"/etc/passwd\"><state/>"), nullptr);
  std::string deep;
  // With the `<a/>` added below, this makes one opening tag more than MaxStateTags.
  for (int i = 0; i < MaxStateTags; ++i) deep += "<a>";
  EXPECT_EQ(ParseStateText(deep + "<a/>"), nullptr);
  std::string nested;
  // Nesting half as deep as MaxStateTags, with every tag closed, is still accepted.
  for (int i = 0; i < MaxStateTags / 2; ++i) nested += "<a>";
  for (int i = 0; i < MaxStateTags / 2; ++i) nested += "</a>";
  EXPECT_NE(ParseStateText(nested), nullptr);
  EXPECT_EQ(ParseStateText(""), nullptr);
}

}  // namespace
