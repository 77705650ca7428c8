/*
 * Checks compression to gzip and decompression of gzip and zlib streams, including damaged input
 * and a cap on the output size. Failures are recognised by the code at the end of the exception
 * message. The OutputBuffer tests play the part of zlib by moving next_out and avail_out by hand
 * between calls to Grow.
 */
#include "core/shared/zlib/zlib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/shared/exception.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/gzipofzeros.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Text that compresses well and random bytes that do not; both larger than the first output buffer.
std::vector<uint8_t> Repetitive(size_t size) {
  std::vector<uint8_t> data(size);
  // The literal has 42 characters, so the index repeats it without its terminating NUL.
  for (size_t i = 0; i < size; ++i) data[i] = "<Point><Frequency>20.5</Frequency></Point>"[i % 42];
  return data;
}
std::vector<uint8_t> Random(size_t size) {
  // A fixed seed gives the same bytes in each run.
  std::mt19937 generator(7);
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(generator());
  return data;
}

}  // namespace

TEST(ZLib, RoundTrips) {
  // The 5 MiB text makes the unpacked output outgrow a 1 MiB buffer several times. The 1.5 MiB of
  // random bytes hardly shrink, so the packed output outgrows it too.
  const std::vector<uint8_t> inputs[] = {Bytes("x"), Bytes("hello hello hello"), Repetitive(5 * 0x100000),
                                         Random(3 * 0x100000 / 2)};
  for (const std::vector<uint8_t>& input : inputs) {
    std::vector<uint8_t> packed = ZLib::Compress(input.data(), input.size());
    // A gzip stream has at least a 10-byte header and an 8-byte trailer.
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(packed[0], 0x1F);  // gzip magic
    EXPECT_EQ(packed[1], 0x8B);
    EXPECT_EQ(ZLib::Decompress(packed.data(), packed.size()), input) << input.size();
  }
  // Empty input gives no bytes at all, not a gzip stream of nothing. Such a result cannot be
  // passed back, as Decompress refuses empty data.
  EXPECT_TRUE(ZLib::Compress("", 0).empty());
}

TEST(ZLib, ReadsZlibStreamsToo) {
  std::vector<uint8_t> input = Repetitive(1000);
  uLongf size = compressBound(input.size());
  std::vector<uint8_t> packed(size);
  // compress2 writes a zlib header instead of a gzip one and stores the real length in size, which
  // starts as the upper bound; hence the resize.
  ASSERT_EQ(compress2(packed.data(), &size, input.data(), input.size(), 9), Z_OK);
  packed.resize(size);
  EXPECT_EQ(ZLib::Decompress(packed.data(), packed.size()), input);
}

TEST(ZLib, DamagedStreamsThrow) {
  using Kestrune::ExpectException;
  std::vector<uint8_t> packed = ZLib::Compress("hello hello hello", 17);
  std::vector<uint8_t> corrupted = packed;
  // Byte 12 lies behind the 10-byte header, inside the deflate data. Which error the damage causes
  // is left open, so the check at the end accepts any code.
  corrupted[12] ^= 0xFF;
  std::vector<uint8_t> badCheck = packed;
  // The trailer is four bytes of CRC-32 followed by four of length, so the fifth byte from the end
  // is the last one of the checksum.
  badCheck[badCheck.size() - 5] ^= 0x01;  // CRC-32 of the trailer
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::string message;
  };
  // -5 is zlib's Z_BUF_ERROR, here for input that ends too early; -3 is Z_DATA_ERROR, for a wrong
  // header or checksum.
  const Case cases[] = {
      {"empty", {}, "ZLib::Decompress failed with -5"},
      {"cut short", std::vector<uint8_t>(packed.begin(), packed.end() - 4), "ZLib::Decompress failed with -5"},
      {"header only", std::vector<uint8_t>(packed.begin(), packed.begin() + 10), "ZLib::Decompress failed with -5"},
      {"not compressed", Bytes("plain text, no header"), "ZLib::Decompress failed with -3"},
      {"checksum", badCheck, "ZLib::Decompress failed with -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectException([&] { ZLib::Decompress(c.data.data(), c.data.size()); }, Kestrune::Literal(c.message),
                    Kestrune::UnexpectedError);
  }
  ExpectException([&] { ZLib::Decompress(corrupted.data(), corrupted.size()); }, "ZLib::Decompress failed with -[0-9]+",
                  Kestrune::UnexpectedError);
}

TEST(ZLib, OutputBeyondTheLimitIsRefused) {
  using Kestrune::ExpectException;
  // Half a megabyte that inflates to 512 MiB: refused once the output reaches the default limit.
  const std::vector<uint8_t> bomb = Kestrune::Testing::GzipOfZeros(size_t{512} << 20);
  ASSERT_LT(bomb.size(), 600000u);
  // -99 is not one of zlib's own codes, so reaching the limit can be told from damaged data.
  ExpectException([&] { ZLib::Decompress(bomb.data(), bomb.size()); }, "ZLib::Decompress failed with -99",
                  Kestrune::UnexpectedError);
  // A limit the caller gives: a stream of exactly that size passes, one byte more does not.
  const std::vector<uint8_t> packed = Kestrune::Testing::GzipOfZeros(3000000);
  EXPECT_EQ(ZLib::Decompress(packed.data(), packed.size(), 3000000).size(), 3000000u);
  ExpectException([&] { ZLib::Decompress(packed.data(), packed.size(), 2999999); },
                  "ZLib::Decompress failed with -99", Kestrune::UnexpectedError);
  const std::vector<uint8_t> input = Repetitive(5 * 0x100000);
  const std::vector<uint8_t> text = ZLib::Compress(input.data(), input.size());
  EXPECT_EQ(ZLib::Decompress(text.data(), text.size(), input.size()), input);
}

TEST(ZLib, GzipToolReadsTheOutput) {
  std::vector<uint8_t> input = Repetitive(300000);
  std::vector<uint8_t> packed = ZLib::Compress(input.data(), input.size());
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zlib_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // gzip opens it.
  std::ofstream(dir / "data.gz", std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), packed.size());
  std::string command = "gzip -dc '" + (dir / "data.gz").string() + "' > '" + (dir / "data").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream file(dir / "data", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> output((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(output, input);
  std::filesystem::remove_all(dir);
}

TEST(ZLibOutputBuffer, GrowsByHalfKeepingTheOutput) {
  z_stream stream{};
  ZLib::OutputBuffer buffer;
  ASSERT_TRUE(buffer.Grow(stream));
  EXPECT_EQ(stream.avail_out, 0x100000u);
  stream.next_out[0] = 42;
  stream.next_out += 0x100000;
  stream.avail_out = 0;
  ASSERT_TRUE(buffer.Grow(stream));
  EXPECT_EQ(stream.avail_out, 0x80000u);  // 1.5 times the size, the new half free
  // Pretends that three more bytes were written without moving next_out, so Take has to work from
  // avail_out: 0x180000 - (0x80000 - 3) = 0x100000 + 3.
  stream.avail_out -= 3;
  std::vector<uint8_t> produced = buffer.Take(stream);
  EXPECT_EQ(produced.size(), 0x100000u + 3);
  EXPECT_EQ(produced[0], 42);
}

TEST(ZLibOutputBuffer, NeverGrowsBeyondItsLimit) {
  z_stream stream{};
  // First size 16, limit 20.
  ZLib::OutputBuffer buffer(16, 20);
  ASSERT_TRUE(buffer.Grow(stream));
  EXPECT_EQ(stream.avail_out, 16u);
  stream.next_out += 16;
  stream.avail_out = 0;
  ASSERT_TRUE(buffer.Grow(stream));
  EXPECT_EQ(stream.avail_out, 4u);  // 24 would pass the limit
  stream.next_out += 4;
  stream.avail_out = 0;
  // At the limit Grow reports false but keeps the output, so Take still returns all 20 bytes.
  EXPECT_FALSE(buffer.Grow(stream));
  EXPECT_EQ(buffer.Take(stream).size(), 20u);
}
