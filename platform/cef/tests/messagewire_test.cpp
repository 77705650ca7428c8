/*
 * Checks the wire form of CEF process messages from both ends: a message is encoded into a frame,
 * fed to a CFrameReader and decoded again, or bytes written by hand go straight to the decoder.
 * The helpers build messages as input, and RoundTrip carries one over the whole path. The limits
 * on depth, value count and frame length are tested at the last accepted size and one past it.
 * Hand-written bytes are needed because the encoder will not produce a message beyond the limits.
 */
#include "platform/cef/messagewire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace Platform::Cef {
namespace {

// A message with an entry of every type, containers nested.
CefRefPtr<CefProcessMessage> EveryType() {
  // Later tests use this only as a bulky sample; the round-trip test also relies on this name and
  // on the surrogate being at index 4.
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("RequestAudioSettingChange");
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  arguments->SetNull(0);
  arguments->SetBool(1, true);
  arguments->SetInt(2, -48000);
  // A quarter is exact in binary, so comparing the values after the trip needs no tolerance.
  arguments->SetDouble(3, -0.25);
  arguments->SetString(4, CefString(std::u16string{u'\u20AC', char16_t(0xDC00)}));  // an unpaired surrogate
  // The zero in front would cut the data short if it were handled as a C string.
  const unsigned char bytes[] = {0, 255, 7};
  arguments->SetBinary(5, CefBinaryValue::Create(bytes, sizeof bytes));
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  dictionary->SetString("DeviceId", "{0.0.0.00000000}");
  dictionary->SetList("empty", CefListValue::Create());
  arguments->SetDictionary(6, dictionary);
  CefRefPtr<CefListValue> list = CefListValue::Create();
  // The dictionary goes in a second time, one level deeper, so its empty list sits at depth four:
  // arguments, list, dictionary, list.
  list->SetDictionary(0, dictionary);
  arguments->SetList(7, list);
  return message;
}

// Nothing comes back both when the encoder refuses and when the decoder does, so a test that must
// tell the two apart calls the encoder itself.
std::optional<CDeliveredMessage> RoundTrip(CefRefPtr<CefProcessMessage> message, int browserId = 3) {
  std::optional<std::vector<uint8_t>> frame = EncodeProcessMessageFrame(browserId, message);
  if (!frame) return std::nullopt;
  CFrameReader reader;
  EXPECT_TRUE(reader.Feed(frame->data(), frame->size()));
  std::optional<CFrameReader::Frame> read = reader.Next();
  EXPECT_TRUE(read);
  if (!read) return std::nullopt;
  EXPECT_EQ(read->kind, static_cast<uint8_t>(FrameKind::ProcessMessage));
  // One message must give exactly one frame, with nothing left over in the reader.
  EXPECT_FALSE(reader.Next());
  return DecodeProcessMessage(read->payload.data(), read->payload.size());
}

// Lists nested `depth` levels deep, the argument list counted.
CefRefPtr<CefProcessMessage> Nested(size_t depth) {
  // The innermost list stays empty. The argument list is level 1 and this one level `depth`, so
  // the loop adds only the levels between: for depth 4 it runs for 3 and 2, giving arguments,
  // outer, outer, value. `depth` must be at least 1, since 0 would wrap around in the unsigned
  // subtraction.
  CefRefPtr<CefListValue> value = CefListValue::Create();
  for (size_t level = depth - 1; level >= 2; --level) {
    CefRefPtr<CefListValue> outer = CefListValue::Create();
    outer->SetList(0, value);
    value = outer;
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Nested");
  // At depth 1 the argument list alone is the nesting, and `value` is dropped.
  if (depth > 1) message->GetArgumentList()->SetList(0, value);
  return message;
}

TEST(MessageWireTest, EveryValueTypeCrossesUnchanged) {
  CefRefPtr<CefProcessMessage> sent = EveryType();
  std::optional<CDeliveredMessage> delivered = RoundTrip(sent, 42);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->browserId, 42);
  EXPECT_EQ(delivered->message->GetName(), CefString("RequestAudioSettingChange"));
  EXPECT_TRUE(delivered->message->IsReadOnly());
  EXPECT_TRUE(delivered->message->GetArgumentList()->IsEqual(sent->GetArgumentList()));
  // Looks at the code unit itself: a lone surrogate has no valid UTF-8 form, so a detour through
  // UTF-8 would lose it.
  EXPECT_EQ(delivered->message->GetArgumentList()->GetString(4).ToString16()[1], char16_t(0xDC00));
}

TEST(MessageWireTest, AFrameIsItsLengthKindAndPayload) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("A");
  message->GetArgumentList()->SetBool(0, true);
  // The length leaves out its own four bytes: 1 for the kind, 4 for the browser id, 4 + 2 for the
  // name, 4 for the argument count and 2 for the bool make 17. Numbers are little-endian, and the
  // name's length counts UTF-16 units, not bytes.
  const std::vector<uint8_t> expected = {
      17, 0, 0, 0,       // length of what follows
      1,                 // a process message
      5, 0, 0, 0,        // browser id
      1, 0, 0, 0, 'A', 0,  // name
      1, 0, 0, 0,        // one argument
      VTYPE_BOOL, 1,
  };
  EXPECT_EQ(EncodeProcessMessageFrame(5, message), expected);
}

TEST(MessageWireTest, NestingBeyondTheLimitIsNeitherSentNorRead) {
  EXPECT_TRUE(RoundTrip(Nested(kMaxValueDepth)));
  EXPECT_FALSE(EncodeProcessMessageFrame(1, Nested(kMaxValueDepth + 1)));
  // The same depth written by hand: a list tag and a count of one per level.
  const auto handWritten = [](size_t depth) {
    // This is a payload only, without frame length and kind, because DecodeProcessMessage takes
    // what the reader has already unwrapped.
    std::vector<uint8_t> payload = {1, 0, 0, 0, 0, 0, 0, 0};  // browser 1, empty name
    for (size_t level = 1; level < depth; ++level) payload.insert(payload.end(), {1, 0, 0, 0, VTYPE_LIST});
    // The innermost list has a count of zero. At depth 2 the bytes after the name are thus one
    // entry, a list tag and an empty list.
    payload.insert(payload.end(), {0, 0, 0, 0});
    return payload;
  };
  const std::vector<uint8_t> deepest = handWritten(kMaxValueDepth);
  EXPECT_TRUE(DecodeProcessMessage(deepest.data(), deepest.size()));
  const std::vector<uint8_t> tooDeep = handWritten(kMaxValueDepth + 1);
  EXPECT_FALSE(DecodeProcessMessage(tooDeep.data(), tooDeep.size()));
}

// A value takes a byte or a few on the wire and tens in memory: a frame within the length limit must not
// become gigabytes in the receiver, so the values of one message are counted, on both sides.
TEST(MessageWireTest, MoreValuesThanTheLimitAreNeitherSentNorRead) {
  const auto nulls = [](uint32_t count) {
    std::vector<uint8_t> payload = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, VTYPE_LIST};  // one list of `count`
    // The count goes out low byte first, so 258 becomes 2, 1, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) payload.push_back(static_cast<uint8_t>(count >> shift));
    // A null is its tag byte alone, the cheapest value there is, which lets a small payload reach
    // the count limit.
    payload.insert(payload.end(), count, VTYPE_NULL);
    return payload;
  };
  // The argument list's one entry is a value too.
  const std::vector<uint8_t> most = nulls(kMaxValueCount - 1);
  std::optional<CDeliveredMessage> read = DecodeProcessMessage(most.data(), most.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->message->GetArgumentList()->GetList(0)->GetSize(), kMaxValueCount - 1);
  // The message just read holds exactly kMaxValueCount values, so the encoder must accept it as
  // well.
  EXPECT_TRUE(EncodeProcessMessageFrame(1, read->message));
  const std::vector<uint8_t> tooMany = nulls(kMaxValueCount);
  EXPECT_FALSE(DecodeProcessMessage(tooMany.data(), tooMany.size()));

  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Many");
  // Here the values lie directly in the argument list, with no enclosing list to count, so the
  // full limit fits. Setting the index one past the end then grows the list by a single entry.
  message->GetArgumentList()->SetSize(kMaxValueCount);
  EXPECT_TRUE(EncodeProcessMessageFrame(1, message));
  message->GetArgumentList()->SetNull(kMaxValueCount);
  EXPECT_FALSE(EncodeProcessMessageFrame(1, message));
}

TEST(MessageWireTest, MalformedPayloadsAreRefused) {
  // Browser 2, the name "N" and one int argument of 9. It must decode, or the refusals below would
  // prove nothing about the change made in each case.
  const std::vector<uint8_t> good = {2, 0, 0, 0, 1, 0, 0, 0, 'N', 0, 1, 0, 0, 0, VTYPE_INT, 9, 0, 0, 0};
  ASSERT_TRUE(DecodeProcessMessage(good.data(), good.size()));
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
  };
  // The huge counts and lengths claim far more than the few bytes that follow, so the decoder has
  // to refuse them.
  const Case cases[] = {
      {"empty", {}},
      {"cut inside the value", {good.begin(), good.end() - 1}},
      {"a byte too many", [&] { auto p = good; p.push_back(0); return p; }()},
      {"unknown type", {2, 0, 0, 0, 1, 0, 0, 0, 'N', 0, 1, 0, 0, 0, 9}},
      {"invalid type", {2, 0, 0, 0, 1, 0, 0, 0, 'N', 0, 1, 0, 0, 0, VTYPE_INVALID}},
      {"bool of 2", {2, 0, 0, 0, 1, 0, 0, 0, 'N', 0, 1, 0, 0, 0, VTYPE_BOOL, 2}},
      {"name longer than the payload", {2, 0, 0, 0, 255, 255, 255, 255, 'N', 0}},
      {"huge list count", {2, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, VTYPE_NULL}},
      {"huge dictionary count", {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, VTYPE_DICTIONARY, 255, 255, 255, 255}},
      {"binary longer than the payload", {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, VTYPE_BINARY, 9, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeProcessMessage(c.payload.data(), c.payload.size())) << c.what;
}

TEST(MessageWireTest, FramesArriveInPiecesAndTogether) {
  std::vector<uint8_t> stream;
  // Differing browser ids show afterwards that the frames came out whole and in the order they
  // were sent.
  for (int browser = 1; browser <= 3; ++browser) {
    std::optional<std::vector<uint8_t>> frame = EncodeProcessMessageFrame(browser, EveryType());
    stream.insert(stream.end(), frame->begin(), frame->end());
  }
  CFrameReader reader;
  std::vector<int> browsers;
  for (uint8_t byte : stream) {  // one byte at a time
    ASSERT_TRUE(reader.Feed(&byte, 1));
    // Next gives nothing until the last byte of a frame has arrived, so most passes of the outer
    // loop add no id.
    while (std::optional<CFrameReader::Frame> frame = reader.Next())
      browsers.push_back(DecodeProcessMessage(frame->payload.data(), frame->payload.size())->browserId);
  }
  EXPECT_EQ(browsers, (std::vector<int>{1, 2, 3}));
}

TEST(MessageWireTest, AnImpossibleFrameLengthBreaksTheStream) {
  // Zero is impossible because the length covers at least the kind byte; the other two lie above
  // the limit, one of them just barely.
  for (uint32_t length : {uint32_t{0}, static_cast<uint32_t>(kMaxFrameLength + 1), uint32_t{0xFFFFFFFF}}) {
    CFrameReader reader;
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &length, 4);
    EXPECT_FALSE(reader.Feed(bytes.data(), bytes.size())) << length;
    EXPECT_TRUE(reader.IsBroken());
    // Taken alone these bytes have an acceptable length of 1 and a kind. They are refused all the
    // same, because a broken reader cannot know where the next frame starts.
    const uint8_t more[] = {1, 0, 0, 0, 1};
    EXPECT_FALSE(reader.Feed(more, sizeof more));
    EXPECT_FALSE(reader.Next());
  }
}

TEST(MessageWireTest, AMessageLargerThanTheLimitIsNotSent) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Big");
  // Kind, browser id, name (4 + 6), list count, tag and binary count: 24 bytes besides the data.
  std::vector<uint8_t> data(kMaxFrameLength - 24 + 1);
  message->GetArgumentList()->SetBinary(0, CefBinaryValue::Create(data.data(), data.size()));
  EXPECT_FALSE(EncodeProcessMessageFrame(1, message));
  message->GetArgumentList()->SetBinary(0, CefBinaryValue::Create(data.data(), data.size() - 1));
  std::optional<std::vector<uint8_t>> frame = EncodeProcessMessageFrame(1, message);
  ASSERT_TRUE(frame);
  // The limit applies to what follows the length field, so the whole frame is four bytes longer.
  EXPECT_EQ(frame->size(), kMaxFrameLength + 4);
}

}  // namespace
}  // namespace Platform::Cef
