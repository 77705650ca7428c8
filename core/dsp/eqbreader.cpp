/*
 * Turns the bytes of a correction blob into records and META pairs, or throws at the first fault.
 * Read checks the magic and version, then hands ReadBody either the rest of the input or the
 * plaintext that Decrypt recovers from it. Everything goes through a ByteCursor, whose position
 * only moves forward, so fields must be read in exactly the order they are stored.
 */
#include "core/dsp/eqbreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/shared/crypto/hashalgorithm.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::DSP {

namespace {

constexpr int32_t kMaxRecords = 4096;
constexpr int32_t kMaxMetaPairs = 4096;
constexpr std::size_t kPointBytes = 24;

// Being noreturn lets Decrypt end in its catch block without a return value.
[[noreturn]] void Fail(const std::string& what) {
  throw CException("Invalid correction blob: " + what, UnexpectedError);
}

// Little-endian reads over a byte range; running past the end is a format fault.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Remaining() const { return bytes_.size() - position_; }
  std::span<const uint8_t> Rest() const { return bytes_.subspan(position_); }

  std::span<const uint8_t> Take(std::size_t count, const char* what) {
    // Comparing with what is left, rather than adding count to the position, cannot overflow
    // however large count is.
    if (count > Remaining()) Fail(FormatString("%s runs past the end", what));
    auto taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }
  uint8_t Byte(const char* what) { return Take(1, what)[0]; }
  int32_t Int32(const char* what) {
    auto b = Take(4, what);
    // Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  double Double(const char* what) {
    auto b = Take(8, what);
    uint64_t bits = 0;
    // Starts at the last byte so that b[0] ends up lowest; the bits are assembled by value,
    // whatever the host's byte order.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // A flag byte (0: a text follows), then an int32 length and the bytes.
  std::string Text(const char* what) {
    // A non-zero flag stands for an absent text: no length follows, and the result equals that of
    // a stored text of length 0.
    if (Byte(what) != 0) return std::string();
    const int32_t length = Int32(what);
    if (length < 0 || std::size_t(length) > Remaining()) Fail(FormatString("%s has a bad length %d", what, length));
    auto b = Take(std::size_t(length), what);
    return std::string(b.begin(), b.end());
  }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t position_ = 0;
};

EqbRecord ReadRecord(ByteCursor& cursor) {
  EqbRecord record;
  record.type = cursor.Int32("record type");
  if (record.type < 1 || record.type > 7) Fail(FormatString("unknown record type %d", record.type));
  record.level = cursor.Double("record level");
  record.delay = cursor.Double("record delay");
  // Types 3 to 7 keep level and delay as read, so these may be NaN or infinite there.
  if ((record.type == 1 || record.type == 2) && !(std::isfinite(record.level) && std::isfinite(record.delay))) {
    Fail(FormatString("record type %d has a non-finite level or delay", record.type));
  }
  const int32_t count = cursor.Int32("point count");
  // Bounding the count by the bytes left keeps a bad count from causing a huge reserve: with 100
  // bytes left, at most 100 / 24 = 4 points pass.
  if (count < 0 || std::size_t(count) > cursor.Remaining() / kPointBytes)
    Fail(FormatString("bad point count %d", count));
  record.points.reserve(std::size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    // Braced initialisation evaluates left to right, which the three reads depend on; a call with
    // parentheses would not guarantee that order.
    EqbPoint point{cursor.Double("point"), cursor.Double("point"), cursor.Double("point")};
    if (!std::isfinite(point.frequency) || !std::isfinite(point.response) || !std::isfinite(point.groupDelay)) {
      Fail(FormatString("record type %d has a non-finite point", record.type));
    }
    // Points at zero or negative frequency are dropped after being checked, so a record can hold
    // fewer points than its count.
    if (point.frequency > 0.0) record.points.push_back(point);
  }
  return record;
}

EqbBlob ReadBody(ByteCursor& cursor) {
  EqbBlob blob;
  const int32_t records = cursor.Int32("record count");
  if (records < 0 || records > kMaxRecords) Fail(FormatString("bad record count %d", records));
  for (int32_t i = 0; i < records; ++i) blob.records.push_back(ReadRecord(cursor));
  const int32_t pairs = cursor.Int32("META count");
  if (pairs < 0 || pairs > kMaxMetaPairs) Fail(FormatString("bad META count %d", pairs));
  for (int32_t i = 0; i < pairs; ++i) {
    std::string key = cursor.Text("META key");
    std::string value = cursor.Text("META value");
    // Repeated keys are all kept.
    blob.meta.emplace_back(std::move(key), std::move(value));
  }
  return blob;
}

std::vector<uint8_t> Decrypt(std::span<const uint8_t> sealed, std::string_view keyText) {
  if (keyText.empty()) Fail("encrypted body without a key");
  ByteCursor cursor(sealed);
  Cryptography::AesIv iv;
  // The vector is stored in front of the ciphertext, which is all that remains.
  auto ivBytes = cursor.Take(iv.size(), "initialisation vector");
  std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
  auto cipherText = cursor.Rest();
  try {
    return CAesCbcCipher(DeriveProfileKey(keyText), iv).Decrypt(cipherText.data(), cipherText.size());
  } catch (const CException&) {
    Fail("encrypted body does not decrypt");
  }
}

}  // namespace

Cryptography::AesKey128 DeriveProfileKey(std::string_view keyText) {
  std::vector<uint8_t> message;
  // Seven bits per byte, lowest first, with the top bit set while more follow: length 300 gives
  // 0xAC 0x02, and length 0 still gives one zero byte.
  for (uint64_t length = keyText.size();;) {
    const uint8_t low = uint8_t(length & 0x7F);
    length >>= 7;
    message.push_back(length != 0 ? uint8_t(low | 0x80) : low);
    if (length == 0) break;
  }
  message.insert(message.end(), keyText.begin(), keyText.end());
  const std::vector<uint8_t> digest = CHashAlgorithm(L"SHA1").Hash(message.data(), message.size());
  Cryptography::AesKey128 key;
  std::copy_n(digest.begin(), key.size(), key.begin());
  return key;
}

EqbBlob EqbReader::Read(std::span<const uint8_t> bytes, std::string_view keyText) {
  ByteCursor cursor(bytes);
  auto magic = cursor.Take(4, "magic");
  if (!std::equal(magic.begin(), magic.end(), "PEQb")) Fail("wrong magic");
  auto version = cursor.Take(4, "version");
  if (version[0] != 3 || version[1] != 0 || version[2] != 0 || version[3] > 1) {
    Fail(FormatString("unsupported version %u.%u.%u.%u", version[0], version[1], version[2], version[3]));
  }
  if (version[3] == 0 || cursor.Byte("lead byte") == 0) return ReadBody(cursor);

  const std::vector<uint8_t> plain = Decrypt(cursor.Rest(), keyText);
  ByteCursor body(plain);
  return ReadBody(body);
}

}  // namespace Kestrune::DSP
