#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

// gzip compression of file parts and payloads.
namespace ZLib {

// Result reported when the output cannot grow.
constexpr int OutputBufferError = -99;

// The growable output of the deflate and inflate loops.
class OutputBuffer {
 public:
  // First call: 0x100000 bytes; later calls grow to 1.5 times the size, keeping what was produced, and point
  // the stream's output at the free space. False when the buffer cannot grow.
  bool Grow(z_stream& stream);
  // The bytes produced so far (the stream's total output); the buffer is left empty.
  std::vector<uint8_t> Take(const z_stream& stream);

 private:
  std::vector<uint8_t> data_;
};

// gzip stream (window bits 31, default level). Empty input gives an empty result.
// Throws CException "ZLib::Compress failed with %d" (UnexpectedError).
std::vector<uint8_t> Compress(const void* data, size_t length);
// zlib or gzip stream (window bits 47). A stream cut short or damaged throws
// CException "ZLib::Decompress failed with %d" (UnexpectedError).
std::vector<uint8_t> Decompress(const void* data, size_t length);

}  // namespace ZLib
