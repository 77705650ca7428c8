/*
 * Checks the parser that turns named, typed values into a chunk's data area and back. The data
 * begins with four bytes of 1; each entry then has a type letter, a second tag byte, the name with
 * its zero byte padded to a multiple of four, and the value with its highest byte first. Written
 * runs the writing side, asking for the size and then filling a Record of that size, while the
 * reading tests hand a Record with chosen bytes to LoadChunk.
 */
#include "plugin/aax/aax_cchunkdataparser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Kestrune::Aax {
namespace {

using Bytes = std::vector<uint8_t>;

// A chunk record: the 56-byte header and room for `capacity` bytes of data.
class Record {
 public:
  // The 0xEE fill makes unwritten bytes visible: a padding byte the parser skips would compare as
  // 0xEE instead of 0.
  explicit Record(size_t capacity) : bytes_(sizeof(ChunkHeader) + capacity, 0xEE) {}
  // Makes a record for reading. The header's size counts the data alone, and version 7 is a mark
  // that the loading tests look for afterwards.
  explicit Record(const Bytes& data) : bytes_(sizeof(ChunkHeader), 0) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    Header()->size = static_cast<int32_t>(data.size());
    Header()->version = 7;
  }
  ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(bytes_.data()); }
  // Takes the length from the header, so after a write it yields as many bytes as the parser
  // claimed, not the whole buffer.
  Bytes Data() { return Bytes(bytes_.begin() + sizeof(ChunkHeader), bytes_.begin() + sizeof(ChunkHeader) + Header()->size); }

 private:
  Bytes bytes_;
};

// The parser receives just a header pointer and no capacity, so the buffer has to be sized from
// GetChunkDataSize before the write.
Bytes Written(const AAX_CChunkDataParser& parser) {
  Record record(parser.GetChunkDataSize());
  EXPECT_EQ(parser.GetChunkData(record.Header()), kSuccess);
  EXPECT_EQ(record.Header()->size, parser.GetChunkDataSize());
  return record.Data();
}

// The padding cases in numbers: the name "ab" needs 2 tag bytes, 2 letters and a zero, 5 bytes
// padded to 8, so with the marker and a 4-byte integer the data is 16 bytes. The text "abc" fills
// 4 bytes with its zero, while "abcd" needs 5 and is padded to 8.
TEST(ChunkDataParserTest, WritesEachTypeAsItsByteVector) {
  struct Case {
    const char* what;
    void (*add)(AAX_CChunkDataParser&);
    Bytes bytes;
  } cases[] = {
      {"nothing", [](AAX_CChunkDataParser&) {}, {1, 1, 1, 1}},
      {"double 7 = 1.0", [](AAX_CChunkDataParser& p) { p.AddDouble("7", 1.0); },
       {1, 1, 1, 1, 0x64, 0x5F, 0x37, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"integer 1", [](AAX_CChunkDataParser& p) { p.AddInt32("a", 1); }, {1, 1, 1, 1, 'l', '_', 'a', 0, 0, 0, 0, 1}},
      {"integer -2", [](AAX_CChunkDataParser& p) { p.AddInt32("a", -2); },
       {1, 1, 1, 1, 'l', '_', 'a', 0, 0xFF, 0xFF, 0xFF, 0xFE}},
      {"two-character name", [](AAX_CChunkDataParser& p) { p.AddInt32("ab", 0); },
       {1, 1, 1, 1, 'l', '_', 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"text of three", [](AAX_CChunkDataParser& p) { p.AddString("t", "abc"); },
       {1, 1, 1, 1, 'r', '_', 't', 0, 'a', 'b', 'c', 0}},
      {"text of four, then an integer", [](AAX_CChunkDataParser& p) {
         // The integer has to start on a multiple of four: 4 bytes of marker, 4 of tag and name
         // and 8 of padded text put it at offset 16.
         p.AddString("t", "abcd");
         p.AddInt32("n", 3);
       },
       {1, 1, 1, 1, 'r', '_', 't', 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0, 'l', '_', 'n', 0, 0, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    AAX_CChunkDataParser parser;
    c.add(parser);
    EXPECT_EQ(parser.GetChunkDataSize(), static_cast<int32_t>(c.bytes.size())) << c.what;
    EXPECT_EQ(Written(parser), c.bytes) << c.what;
  }
}

// The entries mix types and lengths on purpose: "12345" with tag and zero byte fills exactly 8
// bytes, so it needs no padding, and an empty text must survive as an entry of its own.
TEST(ChunkDataParserTest, ReadsBackWhatItWrote) {
  AAX_CChunkDataParser writer;
  writer.AddDouble("0", 0.25);
  writer.AddString("name", "some text");
  writer.AddInt32("12345", -7);
  writer.AddString("empty", "");
  writer.AddDouble("1", -1e300);
  Record record(writer.GetChunkDataSize());
  ASSERT_EQ(writer.GetChunkData(record.Header()), kSuccess);
  // Set by hand after the write, so that a 3 from the reader can have come from nowhere but the
  // header.
  record.Header()->version = 3;

  AAX_CChunkDataParser reader;
  ASSERT_TRUE(reader.LoadChunk(record.Header()));
  EXPECT_EQ(reader.GetChunkVersion(), 3);
  ASSERT_EQ(reader.Entries().size(), writer.Entries().size());
  for (size_t i = 0; i < reader.Entries().size(); ++i) {
    EXPECT_EQ(reader.Entries()[i].type, writer.Entries()[i].type) << i;
    EXPECT_TRUE(reader.Entries()[i].name == writer.Entries()[i].name) << i;
    // Compares the stored bits, so the doubles must come back exactly and not merely close.
    EXPECT_EQ(reader.Entries()[i].value, writer.Entries()[i].value) << i;
    EXPECT_TRUE(reader.Entries()[i].text == writer.Entries()[i].text) << i;
  }
  double d = 0;
  int32_t n = 0;
  AAX_CString text;
  EXPECT_TRUE(reader.FindDouble("1", &d));
  EXPECT_EQ(d, -1e300);
  EXPECT_TRUE(reader.FindInt32("12345", &n));
  EXPECT_EQ(n, -7);
  EXPECT_TRUE(reader.FindString("name", &text));
  EXPECT_STREQ(text.Get(), "some text");
}

// A name matches only together with its type: "n" exists, yet asking for it as a double or a text
// fails. The outputs start at 9 and "kept" to show that a failed search writes nothing.
TEST(ChunkDataParserTest, FindsOnlyTheTypeAskedForAndLeavesOutputsAlone) {
  AAX_CChunkDataParser parser;
  parser.AddInt32("n", 5);
  parser.AddDouble("d", 2.0);
  double d = 9.0;
  int32_t n = 9;
  AAX_CString text("kept");
  EXPECT_FALSE(parser.FindDouble("n", &d));
  EXPECT_FALSE(parser.FindInt32("d", &n));
  EXPECT_FALSE(parser.FindString("n", &text));
  EXPECT_FALSE(parser.FindDouble("missing", &d));
  EXPECT_EQ(d, 9.0);
  EXPECT_EQ(n, 9);
  EXPECT_STREQ(text.Get(), "kept");
}

// With A, B, A at 0, 1, 2, the first search ends at 0 and the next starts at 1 and reaches 2.
// After B at 1, the failed search for C leaves the cursor there, so A is found at 2 rather than 0.
// Names are case-sensitive.
TEST(ChunkDataParserTest, NameSearchContinuesAfterTheLastFoundEntry) {
  AAX_CChunkDataParser parser;
  parser.AddInt32("A", 1);
  parser.AddInt32("B", 2);
  parser.AddInt32("A", 3);
  EXPECT_EQ(parser.FindName("A"), 0);
  EXPECT_EQ(parser.FindName("A"), 2);
  EXPECT_EQ(parser.FindName("A"), 0);  // the cursor at the last entry starts again at the first
  EXPECT_EQ(parser.FindName("B"), 1);
  EXPECT_EQ(parser.FindName("C"), -1);
  EXPECT_EQ(parser.FindName("A"), 2);  // a failed search keeps the cursor
  EXPECT_EQ(parser.FindName("a"), -1);
}

// A short takes four bytes with its value in the first two, so 0x12, 0x34, 0, 0 reads as 0x1234.
// An unknown type has no value, so the next entry begins right after its name. The data is 36
// bytes; the size to write is 32, as the unknown entry's 4 drop out.
TEST(ChunkDataParserTest, ReadsEveryTagByItsFirstByte) {
  Bytes data = {1, 1, 1, 1,
                'f', '_', 'x', 0, 0x3F, 0x80, 0, 0,            // float 1.0
                's', 'X', 's', 0, 0x12, 0x34, 0, 0,            // short, second tag byte not checked
                'q', '_', 'u', 0,                              // unknown: no value
                'd', '_', 'y', 0, 0x40, 0, 0, 0, 0, 0, 0, 0};  // double 2.0
  Record record(data);
  AAX_CChunkDataParser parser;
  ASSERT_TRUE(parser.LoadChunk(record.Header()));
  ASSERT_EQ(parser.Entries().size(), 4u);
  EXPECT_EQ(parser.Entries()[0].type, DataValue::kFloat);
  EXPECT_EQ(parser.Entries()[0].value, 0x3F800000u);
  EXPECT_EQ(parser.Entries()[1].type, DataValue::kShort);
  EXPECT_EQ(parser.Entries()[1].value, 0x1234u);
  EXPECT_EQ(parser.Entries()[2].type, DataValue::kUnknown);
  EXPECT_STREQ(parser.Entries()[2].name.Get(), "u");
  double y = 0;
  EXPECT_TRUE(parser.FindDouble("y", &y));
  EXPECT_EQ(y, 2.0);
  // Types that arise only from reading: the unknown entry is never written back.
  EXPECT_EQ(parser.GetChunkDataSize(), static_cast<int32_t>(data.size() - 4));
}

// One damaged entry makes the whole load fail, rather than keeping the entries read before it. The
// marker alone counts as whole, with no entries.
TEST(ChunkDataParserTest, ARecordThatIsNotWholeGivesNoEntries) {
  const Bytes good = {1, 1, 1, 1, 'l', '_', 'a', 0, 0, 0, 0, 1};
  struct Case {
    const char* what;
    Bytes data;
    bool whole;
  } cases[] = {
      {"empty area", {}, false},
      {"three bytes", {1, 1, 1}, false},
      {"marker only", {1, 1, 1, 1}, true},
      {"another marker", {2, 1, 1, 1, 'l', '_', 'a', 0, 0, 0, 0, 1}, false},
      {"value cut short", Bytes(good.begin(), good.end() - 1), false},
      {"name without its zero byte", {1, 1, 1, 1, 'l', '_', 'a', 'b'}, false},
      {"text without its zero byte", {1, 1, 1, 1, 'r', '_', 't', 0, 'a', 'b'}, false},
      {"text with no bytes left", {1, 1, 1, 1, 'r', '_', 't', 0}, false},
      {"double cut short", {1, 1, 1, 1, 'd', '_', 'x', 0, 0x3F, 0xF0, 0, 0}, false},
      {"whole", good, true},
  };
  for (const auto& c : cases) {
    Record record(c.data);
    AAX_CChunkDataParser parser;
    // An entry from before the load has to disappear even when the load fails; otherwise old
    // values would pass for the chunk's.
    parser.AddInt32("stale", 1);
    EXPECT_EQ(parser.LoadChunk(record.Header()), c.whole) << c.what;
    // The size test separates the marker alone, whole but with 0 entries, from the good record
    // with its 1 entry.
    EXPECT_EQ(parser.Entries().size(), c.whole && c.data.size() > 4 ? 1u : 0u) << c.what;
    // The version is taken from the header even when the data is refused.
    EXPECT_EQ(parser.GetChunkVersion(), 7) << c.what;
  }
}

// Exactly kMaxNameLength characters are accepted; one more and the entry is dropped on adding,
// leaving one entry. The record is then read back to show that writer and reader agree on the
// limit.
TEST(ChunkDataParserTest, NamesLongerThanTheReaderTakesAreRefused) {
  AAX_CChunkDataParser parser;
  const std::string longest(AAX_CChunkDataParser::kMaxNameLength, 'n');
  parser.AddInt32(AAX_CString(longest), 1);
  parser.AddInt32(AAX_CString(longest + "n"), 2);
  ASSERT_EQ(parser.Entries().size(), 1u);
  Record record(parser.GetChunkDataSize());
  ASSERT_EQ(parser.GetChunkData(record.Header()), kSuccess);
  AAX_CChunkDataParser reader;
  ASSERT_TRUE(reader.LoadChunk(record.Header()));
  int32_t value = 0;
  EXPECT_TRUE(reader.FindInt32(AAX_CString(longest), &value));
  EXPECT_EQ(value, 1);
}

TEST(ChunkDataParserTest, ClearResetsVersionAndEntries) {
  Record record(Bytes{1, 1, 1, 1});
  AAX_CChunkDataParser parser;
  // Loading first gives the version a value other than -1, so that the reset below is visible.
  parser.LoadChunk(record.Header());
  EXPECT_EQ(parser.GetChunkVersion(), 7);
  parser.AddDouble("a", 1);
  parser.Clear();
  EXPECT_EQ(parser.GetChunkVersion(), -1);
  EXPECT_TRUE(parser.Entries().empty());
  // Four bytes is the marker alone, the size of a parser without entries.
  EXPECT_EQ(parser.GetChunkDataSize(), 4);
}

}  // namespace
}  // namespace Kestrune::Aax
