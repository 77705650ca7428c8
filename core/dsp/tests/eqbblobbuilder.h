/*
 * Appending calls add little-endian fields to one growing body, and the finishing calls return
 * that body behind a magic and version header, plain or encrypted. Appends return the builder, so
 * a call chain reads in file order. Counts of records are not tracked: the caller writes them with
 * Int32 first, which lets tests build inconsistent blobs. Finishing leaves the body unchanged, so
 * one builder can yield several forms.
 */
#pragma once

// Builds correction blobs byte by byte for the reader tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/dsp/eqbreader.h"
#include "core/shared/crypto/aescbccipher.h"

namespace Kestrune::DSP::Testing {

class EqbBlobBuilder {
 public:
  // The cast to unsigned makes the shift well defined for negatives: 4097 becomes 01 10 00 00 and
  // -1 becomes four FF bytes.
  EqbBlobBuilder& Int32(int32_t value) {
    for (int i = 0; i < 4; ++i) body_.push_back(uint8_t(uint32_t(value) >> (8 * i)));
    return *this;
  }
  EqbBlobBuilder& Double(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) body_.push_back(uint8_t(bits >> (8 * i)));
    return *this;
  }
  // Takes 24 bytes plus 24 for each point, so three points make 96 bytes.
  EqbBlobBuilder& Record(int32_t type, double level, double delay, const std::vector<EqbPoint>& points) {
    Int32(type).Double(level).Double(delay).Int32(int32_t(points.size()));
    for (const EqbPoint& p : points) Double(p.frequency).Double(p.response).Double(p.groupDelay);
    return *this;
  }
  // A zero flag byte comes first, then the length in bytes, then the text without a terminator.
  EqbBlobBuilder& Text(const std::string& text) {
    body_.push_back(0);
    Int32(int32_t(text.size()));
    body_.insert(body_.end(), text.begin(), text.end());
    return *this;
  }
  // The count is of pairs, not texts: two pairs write 2 followed by four texts.
  EqbBlobBuilder& Meta(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Int32(int32_t(pairs.size()));
    for (const auto& [key, value] : pairs) Text(key).Text(value);
    return *this;
  }
  const std::vector<uint8_t>& Body() const { return body_; }

  // Version 3.0.0.0: magic, version, body.
  std::vector<uint8_t> Plain() const { return Wrap({3, 0, 0, 0}, {}); }
  // Version 3.0.0.1 with lead byte 0 and the plain body.
  std::vector<uint8_t> LeadPlain() const { return Wrap({3, 0, 0, 1}, {0}); }
  // Version 3.0.0.1 with the body encrypted under `keyText`.
  std::vector<uint8_t> Encrypted(const std::string& keyText) const {
    // A fixed IV keeps the blob identical from run to run, so a test's outcome cannot vary.
    const Cryptography::AesIv iv = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> sealed = {1};
    // The IV travels unencrypted between the lead byte and the ciphertext, since decryption needs
    // it first.
    sealed.insert(sealed.end(), iv.begin(), iv.end());
    const std::vector<uint8_t> cipher =
        CAesCbcCipher(DeriveProfileKey(keyText), iv).Encrypt(body_.data(), body_.size());
    sealed.insert(sealed.end(), cipher.begin(), cipher.end());
    std::vector<uint8_t> blob = {'P', 'E', 'Q', 'b', 3, 0, 0, 1};
    blob.insert(blob.end(), sealed.begin(), sealed.end());
    return blob;
  }

 private:
  std::vector<uint8_t> Wrap(std::vector<uint8_t> version, std::vector<uint8_t> lead) const {
    std::vector<uint8_t> blob = {'P', 'E', 'Q', 'b'};
    blob.reserve(blob.size() + version.size() + lead.size() + body_.size());  // gcc 12 -O3 misreads the growth
    blob.insert(blob.end(), version.begin(), version.end());
    blob.insert(blob.end(), lead.begin(), lead.end());
    blob.insert(blob.end(), body_.begin(), body_.end());
    return blob;
  }

  std::vector<uint8_t> body_;
};

// The example of the blob writer: two corrections of three points, levels 0 and -1.5, delays 2 ms.
inline EqbBlobBuilder ExampleBody() {
  const std::vector<EqbPoint> points = {{20.0, 1.0, 0.0}, {1000.0, -2.0, 0.0}, {20000.0, 0.5, 0.0}};
  EqbBlobBuilder builder;
  builder.Int32(2).Record(1, 0.0, 2.0, points).Record(2, -1.5, 2.0, points).Int32(0);
  return builder;
}

}  // namespace Kestrune::DSP::Testing
