/*
 * Checks how records are written to and read from JSON, through a sample type whose members cover
 * numbers, text, lists, maps, raw JSON and nested records. One function builds a filled sample and
 * one constant holds the exact text it must give; the tests compare against that pair or look for
 * single keys in the text. Several reading tests start from the filled record, so that a member
 * left alone can be told from one reset to its default. A stream buffer without a known length
 * tests the size bound on streams, and the last two tests drive the archive and its scope
 * directly.
 */
#include "core/shared/json/jsonobject.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <limits>
#include <sstream>

#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/tests/everyfieldrecord.h"
#include "core/shared/tests/loggedby.h"

using namespace Kestrune::Serialization::Json;
using namespace Kestrune::Serialization::Json::Testing;

namespace {

Everything Filled() {
  Everything e;
  e.kind = "derived";
  e.flag = true;
  e.i32 = -7;
  // The integers need their full types: -9000000000 does not fit 32 bits, 4000000000 is above the
  // int32 maximum 2147483647, and 18000000000000000000 is above the int64 maximum. A detour
  // through a narrower or signed type would change them.
  e.i64 = -9000000000LL;
  e.u32 = 4000000000u;
  e.u64 = 18000000000000000000ULL;
  // 0.1 has no exact float form; widened to double it becomes 0.10000000149011612, the number in
  // FilledText.
  e.number = 0.1f;
  // The quote, backslash and tab have to be escaped in JSON, while é is written as its two UTF-8
  // bytes.
  e.text = "quote \" backslash \\ tab\t é";
  e.ints = {1, -2};
  e.uints = {3};
  e.strings = {"a", ""};
  // The spaces in the first raw value are lost on writing, so it reads back as {"x":[1,2]} and not
  // as entered here.
  e.raw = {"{\"x\": [1, 2]}", "3"};
  // Entered as 10, -1 but written in ascending key order, -1 first.
  e.names = {{10, "ten"}, {-1, "minus"}};
  // A float key is written with six decimals, "20.000000", unlike a float value, which is written
  // as 1.5.
  e.curve = {{20.0f, 1.5f}};
  e.nested = std::make_shared<Inner>();
  e.nested->id = 5;
  e.maybe = Inner();
  e.maybe->name = "m";
  e.inners = {Inner(), Inner()};
  e.inners[1].id = 2;
  e.pointers = {std::make_shared<Inner>(), nullptr};
  return e;
}

// Has to change together with Filled(). Whole texts are compared, so key order and the absence of
// spaces matter as much as the values.
const char* FilledText =
    "{\"Kind\":\"derived\",\"Flag\":true,\"I32\":-7,\"I64\":-9000000000,\"U32\":4000000000,"
    "\"U64\":18000000000000000000,\"Number\":0.10000000149011612,"
    "\"Text\":\"quote \\\" backslash \\\\ tab\\t \xC3\xA9\",\"Ints\":[1,-2],\"Uints\":[3],\"Strings\":[\"a\",\"\"],"
    "\"Raw\":[{\"x\":[1,2]},3],\"Names\":{\"-1\":\"minus\",\"10\":\"ten\"},\"Curve\":{\"20.000000\":1.5},"
    "\"Nested\":{\"Id\":5,\"Name\":\"\"},\"Maybe\":{\"Id\":0,\"Name\":\"m\"},"
    "\"Inners\":[{\"Id\":0,\"Name\":\"\"},{\"Id\":2,\"Name\":\"\"}],\"Pointers\":[{\"Id\":0,\"Name\":\"\"}]}";

}  // namespace

TEST(JsonObject, WritesEveryKindCompactlyInSerializeOrder) { EXPECT_EQ(Filled().ToString(), FilledText); }

// Compares member by member, so that a failure names the member, and then writes the record again
// to compare the whole.
TEST(JsonObject, ReadsBackEveryKind) {
  Everything read;
  read.FromString(FilledText);
  Everything expected = Filled();
  EXPECT_EQ(read.kind, expected.kind);
  EXPECT_EQ(read.flag, expected.flag);
  EXPECT_EQ(read.i32, expected.i32);
  EXPECT_EQ(read.i64, expected.i64);
  EXPECT_EQ(read.u32, expected.u32);
  EXPECT_EQ(read.u64, expected.u64);
  // Exact comparison is right here: the written digits give the widened double, which narrows to
  // the same float.
  EXPECT_EQ(read.number, expected.number);
  EXPECT_EQ(read.text, expected.text);
  EXPECT_EQ(read.ints, expected.ints);
  EXPECT_EQ(read.uints, expected.uints);
  EXPECT_EQ(read.strings, expected.strings);
  EXPECT_EQ(read.raw, (std::vector<std::string>{"{\"x\":[1,2]}", "3"}));
  EXPECT_EQ(read.names, expected.names);
  EXPECT_EQ(read.curve, expected.curve);
  ASSERT_TRUE(read.nested);
  EXPECT_EQ(*read.nested, *expected.nested);
  ASSERT_TRUE(read.maybe);
  EXPECT_EQ(*read.maybe, *expected.maybe);
  EXPECT_EQ(read.inners, expected.inners);
  ASSERT_EQ(read.pointers.size(), 1u);  // the unset pointer was not written
  EXPECT_EQ(read.ToString(), FilledText);
}

// Some of these texts begin with a valid "I32":5. The filled record holds -7, so a 5 in the result
// would show that members were set before the whole text had parsed. "null" and "[1,2]" are valid
// JSON but not objects, and are refused too.
TEST(JsonObject, TextsThatDoNotParseLeaveTheRecordUnchanged) {
  std::string deep(1000, '[');
  const std::string texts[] = {"", "{", "{\"I32\":5", "{\"I32\":5}x", "null", "[1,2]", "nonsense",
                               "{\"I32\":5,\"Nested\":" + deep + "}"};
  for (const std::string& text : texts) {
    Everything record = Filled();
    record.FromString(text);
    // Only the first 30 characters go into the failure message, as one text holds 1000 brackets.
    EXPECT_EQ(record.ToString(), FilledText) << text.substr(0, 30);
  }
}

// Each value misses its member's type in its own way: 2147483648 is one above the int32 maximum,
// 1.5 is no integer, -1 has no unsigned form, and {} and [] stand where a list and a map belong.
TEST(JsonObject, ValuesOfAnotherTypeLeaveMembersUnchangedButStringsBecomeEmpty) {
  Everything record = Filled();
  record.FromString(
      "{\"Flag\":1,\"I32\":2147483648,\"I64\":1.5,\"U32\":-1,\"U64\":-1,\"Number\":\"x\",\"Text\":null,"
      "\"Ints\":[1,\"2\"],\"Uints\":{},\"Strings\":[null,7,\"s\"],\"Names\":[],\"Nested\":5,\"Maybe\":null}");
  Everything expected = Filled();
  EXPECT_EQ(record.flag, expected.flag);
  EXPECT_EQ(record.i32, expected.i32);
  EXPECT_EQ(record.i64, expected.i64);
  EXPECT_EQ(record.u32, expected.u32);
  EXPECT_EQ(record.u64, expected.u64);
  EXPECT_EQ(record.number, expected.number);
  EXPECT_EQ(record.text, "");
  // One wrong element refuses the whole list: the valid 1 before "2" is not taken either.
  EXPECT_EQ(record.ints, expected.ints);
  EXPECT_EQ(record.uints, expected.uints);
  // A string list is replaced and keeps its length: null and 7 each become an empty string instead
  // of being dropped.
  EXPECT_EQ(record.strings, (std::vector<std::string>{"", "", "s"}));
  EXPECT_EQ(record.names, expected.names);
  EXPECT_EQ(*record.nested, *expected.nested);
  // Null does not clear a Maybe that already holds a record.
  EXPECT_EQ(*record.maybe, *expected.maybe);
}

// The largest float is about 3.4028e38, so -1e39 and 4e38 do not fit and 3.4e38 does. In the map
// only the pair that does not fit is dropped; the old entry for 20 goes as well, because reading
// replaces the map.
TEST(JsonObject, NumbersBeyondTheFloatRangeAreNotRead) {
  Everything record = Filled();
  record.FromString("{\"Number\":-1e39,\"Curve\":{\"1.0\":4e38,\"2.0\":3.4e38}}");
  EXPECT_EQ(record.number, Filled().number);
  EXPECT_EQ(record.curve, (std::map<float, float>{{2.0f, 3.4e38f}}));
}

TEST(JsonObject, AbsentKeysKeepDefaultsAndExtraKeysAreIgnored) {
  Everything record;
  // The text starts with the three bytes of a UTF-8 byte-order mark, which must be skipped. Number
  // is given as an integer, 12, and still fills a float.
  record.FromString("\xEF\xBB\xBF{\"Unknown\":1,\"i32\":3,\"Number\":12}");
  EXPECT_EQ(record.i32, 0);  // keys are case-sensitive
  EXPECT_EQ(record.number, 12.0f);
  EXPECT_EQ(record.kind, "base");
  EXPECT_FALSE(record.nested);
  EXPECT_FALSE(record.maybe);
}

TEST(JsonObject, NestedRecordsAndArraysOfRecords) {
  Everything record;
  record.inners = {Inner()};
  record.FromString("{\"Nested\":null,\"Inners\":[{\"Id\":4},null],\"Pointers\":[null]}");
  ASSERT_TRUE(record.nested);  // null creates the record at its defaults
  EXPECT_EQ(*record.nested, Inner());
  ASSERT_EQ(record.inners.size(), 3u);  // existing entries stay, one appended per entry
  EXPECT_EQ(record.inners[1].id, 4);
  EXPECT_EQ(record.inners[2], Inner());
  // Reading turns a null entry into a default record, whereas writing leaves a null pointer out.
  ASSERT_EQ(record.pointers.size(), 1u);
  ASSERT_TRUE(record.pointers[0]);

  // Unset members are written in two ways: Nested loses its key, while Maybe keeps the key with a
  // null.
  Everything empty;
  std::string text = empty.ToString();
  EXPECT_EQ(text.find("\"Nested\""), std::string::npos);
  EXPECT_NE(text.find("\"Maybe\":null"), std::string::npos);
}

// JSON has no text for NaN or infinity. A plain member loses its key, but a map loses just the
// entry concerned: of the keys 1 and 2, only 2 is written.
TEST(JsonObject, NonFiniteFloatsWriteNoKey) {
  for (float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
    Everything record;
    record.number = value;
    record.curve = {{1.0f, value}, {2.0f, 3.0f}};
    std::string text = record.ToString();
    EXPECT_EQ(text.find("\"Number\""), std::string::npos);
    EXPECT_NE(text.find("\"Curve\":{\"2.000000\":3.0}"), std::string::npos) << text;
  }
}

TEST(JsonObject, FloatsUseTheShortestRoundTripText) {
  const std::pair<float, const char*> exact[] = {{1.0f, "1.0"}, {-2.5f, "-2.5"}, {0.1f, "0.10000000149011612"}};
  for (const auto& [value, text] : exact) {
    Everything record;
    record.number = value;
    std::string json = record.ToString();
    // The comma in the searched text marks the end of the number; without it "1.0" would also
    // match the start of a longer one such as 1.05.
    EXPECT_NE(json.find(std::string("\"Number\":") + text + ","), std::string::npos) << json;
  }
  // The text reads back to the widened value exactly, and the record to the float.
  for (float value : {1e-7f, 3.4028235e38f, -1.17549435e-38f, 123456.789f}) {
    // The values include the largest float and the smallest normal one, the latter negated, where
    // lost digits or a wrong range check would show.
    Everything record;
    record.number = value;
    std::string json = record.ToString();
    // 9 is the length of "Number": with its two quotes and the colon, so start is the first
    // character of the value.
    size_t start = json.find("\"Number\":") + 9;
    std::string text = json.substr(start, json.find(',', start) - start);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), static_cast<double>(value)) << text;
    Everything back;
    back.FromString(json);
    EXPECT_EQ(back.number, value);
  }
}

TEST(JsonObject, RawValuesThatAreNotJsonAreLeftOut) {
  Everything record;
  // RapidJSON reads this number as infinite, which no JSON text can hold.
  const char* infinite = "[27000001e0302]";
  // Five values go in and three come out: the broken object and the infinite number are dropped
  // without spoiling the list around them.
  record.raw = {"{\"ok\":true}", "{broken", "\"s\"", infinite, "null"};
  std::string text = record.ToString();
  EXPECT_NE(text.find("\"Raw\":[{\"ok\":true},\"s\",null]"), std::string::npos) << text;

  Everything read;
  // Reading drops the infinite element in the same way and keeps its neighbours, each as its own
  // compact text.
  read.FromString(std::string("{\"Raw\":[1,") + infinite + ",{\"a\":[2]}]}");
  EXPECT_EQ(read.raw, (std::vector<std::string>{"1", "{\"a\":[2]}"}));
}

TEST(JsonObject, StreamsAndBuffers) {
  Everything record = Filled();
  std::ostringstream out;
  record.ToStream(out);
  EXPECT_EQ(out.str(), FilledText);
  std::istringstream in(out.str());
  Everything back;
  back.FromStream(in);
  EXPECT_EQ(back.ToString(), FilledText);

  size_t length = 0;
  // Asks for two zero bytes after the text. They are not counted in length, which is why reading
  // buffer[length + 1] below stays inside the buffer.
  std::unique_ptr<char[]> buffer = record.ToBuffer(2, length);
  ASSERT_EQ(length, std::string(FilledText).size());
  EXPECT_EQ(std::string(buffer.get(), length), FilledText);
  EXPECT_EQ(buffer[length], '\0');
  EXPECT_EQ(buffer[length + 1], '\0');
  Everything fromBuffer;
  fromBuffer.FromString(buffer.get(), length + 2);  // trailing zeros are accepted
  EXPECT_EQ(fromBuffer.ToString(), FilledText);
}

// A stream of `size` bytes that cannot tell its length: `head`, then `fill` to the end.
class GeneratedStream : public std::streambuf {
 public:
  // The size includes the head. Seeking is not overridden, so the standard base class reports
  // failure when asked for a position, and a reader cannot learn the length beforehand.
  GeneratedStream(std::string head, char fill, size_t size) : head_(std::move(head)), fill_(fill), left_(size) {}

 private:
  // Called when the current piece is used up. It refills the same array with at most 4096 bytes,
  // so memory use stays small however large the stream claims to be.
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const size_t count = std::min(left_, piece_.size());
    for (size_t i = 0; i < count; ++i) piece_[i] = offset_ < head_.size() ? head_[offset_++] : fill_;
    left_ -= count;
    setg(piece_.data(), piece_.data(), piece_.data() + count);
    // The conversion keeps a byte such as 0xFF from being taken for the end of the stream.
    return traits_type::to_int_type(piece_[0]);
  }
  std::string head_;
  char fill_;
  size_t left_;
  size_t offset_ = 0;
  std::array<char, 4096> piece_{};
};

TEST(JsonObject, StreamsAreReadUpToTheirBound) {
  // 20 << 20 is 20971520 characters. The six-character escape at the end becomes the two bytes of
  // é, so the parsed name is shorter than its source.
  const std::string text = "{\"Id\":7,\"Name\":\"" + std::string(20 << 20, 'n') + "\\u00e9\"}";
  const std::string name = std::string(20 << 20, 'n') + "\u00e9";
  {
    std::istringstream in(text);  // parsed in place: the escape is translated all the same
    Inner record;
    record.FromStream(in);
    EXPECT_EQ(record.id, 7);
    EXPECT_EQ(record.name, name);
  }
  {
    std::istringstream in(text);
    Inner record;
    record.FromStream(in, text.size());  // exactly the bound
    EXPECT_EQ(record.name, name);
  }
  struct Case {
    const char* what;
    std::function<std::unique_ptr<std::istream>()> stream;
    size_t maxBytes;
  };
  // An istream does not own its buffer, so the buffer is kept here, where it outlives the stream
  // made in the lambda.
  std::unique_ptr<GeneratedStream> generated;
  const Case tooLarge[] = {
      {"a file one byte above", [&] { return std::make_unique<std::istringstream>(text); }, text.size() - 1},
      {"a stream without a length",
       [&] {
         // One byte above the default bound. The string is never closed, so the text would fail to
         // parse as well; the logged message checked below shows that the size was the reason.
         generated = std::make_unique<GeneratedStream>("{\"Name\":\"", 'x', JsonObject::DefaultMaxStreamBytes + 1);
         return std::make_unique<std::istream>(generated.get());
       },
       JsonObject::DefaultMaxStreamBytes},
  };
  for (const Case& c : tooLarge) {
    SCOPED_TRACE(c.what);
    Inner record;
    record.name = "unchanged";
    const std::unique_ptr<std::istream> in = c.stream();
    const std::string logged = Kestrune::Testing::LoggedBy(Kestrune::LogLevel::Warning,
                                                           [&] { record.FromStream(*in, c.maxBytes); });
    EXPECT_EQ(record.name, "unchanged");
    EXPECT_NE(logged.find("JSON text larger than " + std::to_string(c.maxBytes) + " bytes not read"), std::string::npos)
        << logged;
  }
  // A stream reads as the same text does, also one that begins with lone bytes of a byte-order mark.
  for (const std::string& marked : {std::string("\xEF\xBB\xBF{\"Id\":4}"), std::string("\xBB\xBF{\"Id\":4}"),
                                    std::string("\xEF{\"Id\":4}")}) {
    // A lone BB BF or EF before the object must be skipped both from text and from a stream.
    Inner fromText, fromStream;
    fromText.FromString(marked);
    std::istringstream in(marked);
    fromStream.FromStream(in);
    EXPECT_EQ(fromText.id, 4);
    EXPECT_EQ(fromStream.id, fromText.id);
  }
  // 4096 * 3 + 5 bytes arrive as three full pieces and one of five. The spaces after the object
  // are legal JSON whitespace.
  GeneratedStream small("{\"Id\":3}", ' ', 4096 * 3 + 5);  // within the bound, read piece by piece
  std::istream in(&small);
  Inner record;
  record.FromStream(in);
  EXPECT_EQ(record.id, 3);
}

TEST(JsonArchive, WritesAnArrayOfRecords) {
  JsonArchive empty(JsonArchive::Mode::Writing);
  empty.BeginArray();
  empty.EndArray();
  EXPECT_EQ(empty.GetText(), "[]");

  JsonArchive archive(JsonArchive::Mode::Writing);
  archive.BeginArray();
  Inner first, second;
  second.id = 1;
  // The null name is for array elements, which have no key.
  first.Serialize(archive, nullptr, false);
  second.Serialize(archive, nullptr, false);
  archive.EndArray();
  EXPECT_EQ(archive.GetText(), "[{\"Id\":0,\"Name\":\"\"},{\"Id\":1,\"Name\":\"\"}]");
}

TEST(JsonArchiveScope, ArrayScopeReadsTheNextElement) {
  JsonArchive archive(JsonArchive::Mode::Reading);
  // 14 is the length of the text, brackets and quotes included.
  ASSERT_TRUE(archive.Parse("[true, 7, \"x\"]", 14));
  JsonArchiveScope scope(archive, archive.GetRoot(), false, JsonArchiveScope::Kind::Array);
  bool flag = false;
  int32_t number = 0;
  std::string text;
  float missing = 1.0f;
  // With no key to go by, each call takes the next element, so the calls must follow the order of
  // the array. The fourth finds nothing left and keeps its 1.0.
  scope.Field(nullptr, flag);
  scope.Field(nullptr, number);
  scope.Field(nullptr, text);
  scope.Field(nullptr, missing);
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(missing, 1.0f);
}
