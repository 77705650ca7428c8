/*
 * Each test builds a blob in memory, passes it to EqbReader::Read with a key text, and checks
 * either the parsed records and meta pairs or that a CException is thrown. Valid blobs come
 * straight from the builder, while damaged ones are made by patching bytes, appending raw ones or
 * writing counts that the data does not match. The last test checks key derivation alone against
 * fixed digests, because a builder and reader sharing one derivation would agree even if it
 * changed.
 */
#include "core/dsp/eqbreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/dsp/tests/eqbblobbuilder.h"
#include "core/shared/exception.h"

namespace Kestrune::DSP {
namespace {

using Testing::EqbBlobBuilder;
using Testing::ExampleBody;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EqbReaderTest, WriterExampleReadsBack) {
  const std::vector<uint8_t> blob = ExampleBody().Plain();
  // 8 header bytes, a 4-byte record count, two records of 96 and a 4-byte meta count give 208.
  ASSERT_EQ(blob.size(), 208u);
  const EqbBlob read = EqbReader::Read(blob, "");
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(read.records[0].type, 1);
  // Exact comparison is right here, as the doubles are stored bit for bit and never rounded.
  EXPECT_EQ(read.records[0].level, 0.0);
  EXPECT_EQ(read.records[1].type, 2);
  EXPECT_EQ(read.records[1].level, -1.5);
  for (const EqbRecord& record : read.records) {
    EXPECT_EQ(record.delay, 2.0);
    ASSERT_EQ(record.points.size(), 3u);
    EXPECT_EQ(record.points[1].frequency, 1000.0);
    EXPECT_EQ(record.points[1].response, -2.0);
  }
  EXPECT_TRUE(read.meta.empty());
}

TEST(EqbReaderTest, EveryVersionFormReadsTheSameBody) {
  EqbBlobBuilder body = ExampleBody();
  // The key is passed for the unencrypted forms too, so this also shows that supplying one does
  // not stop them from being read.
  for (const auto& blob : {body.Plain(), body.LeadPlain(), body.Encrypted("secret")}) {
    const EqbBlob read = EqbReader::Read(blob, "secret");
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records[1].level, -1.5);
  }
}

TEST(EqbReaderTest, EncryptedBodyNeedsTheRightKey) {
  const std::vector<uint8_t> blob = ExampleBody().Encrypted("secret");
  EXPECT_THROW(EqbReader::Read(blob, "other"), CException);
  EXPECT_THROW(EqbReader::Read(blob, ""), CException);
}

TEST(EqbReaderTest, MetaPairsKeepFileOrderAndFlaggedTextsAreEmpty) {
  EqbBlobBuilder builder;
  // Two pairs are announced but only three texts written; the byte appended below stands for the
  // fourth.
  builder.Int32(0).Int32(2).Text("b").Text("1").Text("a");
  std::vector<uint8_t> blob = builder.Plain();
  // With a non-zero flag neither length nor characters follow, so this single byte completes the
  // blob.
  blob.push_back(7);  // a non-zero flag byte: empty value
  const EqbBlob read = EqbReader::Read(blob, "");
  ASSERT_EQ(read.meta.size(), 2u);
  EXPECT_EQ(read.meta[0], (std::pair<std::string, std::string>("b", "1")));
  EXPECT_EQ(read.meta[1], (std::pair<std::string, std::string>("a", "")));
}

TEST(EqbReaderTest, PointsAtOrBelowZeroHertzAreDropped) {
  EqbBlobBuilder builder;
  // The stored count stays 3 although one point survives, so the reader has to consume the bytes
  // of dropped points to reach the meta count.
  builder.Int32(1).Record(3, 0.0, 0.0, {{0.0, 1.0, 0.0}, {-5.0, 1.0, 0.0}, {10.0, 2.0, 0.0}}).Int32(0);
  const EqbBlob read = EqbReader::Read(builder.Plain(), "");
  ASSERT_EQ(read.records[0].points.size(), 1u);
  EXPECT_EQ(read.records[0].points[0].frequency, 10.0);
}

struct RejectCase {
  const char* name;
  std::vector<uint8_t> blob;
};

std::vector<RejectCase> RejectCases() {
  // Builds a well-formed blob with one record and one point, so the value under test is the only
  // thing that can cause the rejection.
  auto one = [](int32_t type, double level, double delay, EqbPoint point) {
    EqbBlobBuilder builder;
    builder.Int32(1).Record(type, level, delay, {point}).Int32(0);
    return builder.Plain();
  };
  const EqbPoint ok{100.0, 0.0, 0.0};
  std::vector<uint8_t> badMagic = ExampleBody().Plain();
  // Changes only the case of the last magic letter, so the match must be case-sensitive.
  badMagic[3] = 'B';
  std::vector<uint8_t> badVersion = ExampleBody().Plain();
  badVersion[7] = 2;
  std::vector<uint8_t> badMajor = ExampleBody().Plain();
  badMajor[4] = 4;
  EqbBlobBuilder hugeCount, hugePoints, negativeMeta, longText;
  hugeCount.Int32(4097);
  // Announces 1000 points, which would take 24000 bytes, with just 4 bytes following.
  hugePoints.Int32(1).Int32(1).Double(0).Double(0).Int32(1000).Int32(0);
  negativeMeta.Int32(0).Int32(-1);
  longText.Int32(0).Int32(1);
  std::vector<uint8_t> longTextBlob = longText.Plain();
  // A zero flag, the little-endian length 100 and then a single character, so the length runs past
  // the end of the blob.
  longTextBlob.insert(longTextBlob.end(), {0, 100, 0, 0, 0, 'x'});
  return {
      {"magic", badMagic},
      {"version byte 3", badVersion},
      {"version byte 0", badMajor},
      {"type 0", one(0, 0, 0, ok)},
      {"type 8", one(8, 0, 0, ok)},
      {"NaN level of type 1", one(1, kNaN, 0, ok)},
      {"NaN delay of type 2", one(2, 0, kNaN, ok)},
      {"infinite level of type 1", one(1, std::numeric_limits<double>::infinity(), 0, ok)},
      {"NaN frequency", one(3, 0, 0, {kNaN, 0, 0})},
      {"NaN response", one(6, 0, 0, {100, kNaN, 0})},
      {"NaN group delay", one(5, 0, 0, {100, 0, kNaN})},
      {"record count", hugeCount.Plain()},
      {"point count", hugePoints.Plain()},
      {"META count", negativeMeta.Plain()},
      {"META text length", longTextBlob},
      {"encrypted without body", {'P', 'E', 'Q', 'b', 3, 0, 0, 1, 1, 0, 0}},
  };
}

TEST(EqbReaderTest, DamagedBlobsAreRejected) {
  // The same key goes to every case, and the streamed name tells which one failed to throw.
  for (const RejectCase& c : RejectCases()) {
    EXPECT_THROW(EqbReader::Read(c.blob, "key"), CException) << c.name;
  }
}

TEST(EqbReaderTest, NaNLevelOutsideCorrectionRecordsIsAccepted) {
  EqbBlobBuilder builder;
  // Types 3 and 5 accept the NaN that types 1 and 2 refuse in the cases above. Both records have
  // no points, which is valid as well.
  builder.Int32(2).Record(3, kNaN, kNaN, {}).Record(5, kNaN, 0, {}).Int32(0);
  EXPECT_EQ(EqbReader::Read(builder.Plain(), "").records.size(), 2u);
}

TEST(EqbReaderTest, EveryTruncationIsRejected) {
  const std::vector<uint8_t> blob = ExampleBody().Plain();
  // Runs over lengths 0 to 207 and stops short of the full blob, which is valid. Even losing one
  // byte of the final meta count must throw.
  for (std::size_t length = 0; length < blob.size(); ++length) {
    EXPECT_THROW(EqbReader::Read(std::span(blob.data(), length), ""), CException) << length;
  }
}

TEST(EqbReaderTest, KeyDerivationMatchesSha1OfLengthAndText) {
  struct Case {
    std::string text;
    const char* hex;  // first 16 bytes of SHA-1(LEB128 length || text), computed independently
  };
  // The lengths cover both prefix sizes: 0 and 3 fit in one LEB128 byte, while 200 needs two, C8
  // 01.
  const Case cases[] = {{"", "5ba93c9db0cff93f52b521d7420e43f6"},
                        {"abc", "44ba8821161c91a7b3855dbbde12f447"},
                        {std::string(200, 'x'), "a5845b7341fc848d68e8945b487b4c75"}};
  for (const Case& c : cases) {
    const Cryptography::AesKey128 key = DeriveProfileKey(c.text);
    std::string hex;
    for (uint8_t b : key) {
      // Two hex digits and the terminator; the zero padding keeps a byte such as 7 as "07", so the
      // string stays 32 characters long.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", b);
      hex += digits;
    }
    EXPECT_EQ(hex, c.hex) << c.text.size();
  }
}

}  // namespace
}  // namespace Kestrune::DSP
