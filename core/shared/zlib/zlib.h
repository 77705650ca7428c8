#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

// gzip compression of file parts and payloads.
namespace ZLib {

// Result reported when the output cannot grow.
constexpr int OutputBufferError = -99;

// Output limit of Decompress when the caller gives none: well above the largest project and far below a
// machine's memory.
constexpr size_t DefaultDecompressLimit = size_t{256} << 20;

// The growable output of the deflate and inflate loops.
class OutputBuffer {
 public:
  // Holds at most `limit` bytes; the first call to Grow provides `firstSize` of them.
  explicit OutputBuffer(size_t firstSize = 0x100000, size_t limit = SIZE_MAX);

  // First call: `firstSize` bytes; later calls grow to 1.5 times the size (at most the limit), keeping what was
  // produced, and point the stream's output at the free space. False when the buffer cannot grow.
  bool Grow(z_stream& stream);
  // The bytes produced so far (the stream's total output); the buffer is left empty.
  std::vector<uint8_t> Take(const z_stream& stream);

 private:
  std::vector<uint8_t> data_;
  size_t firstSize_;
  size_t limit_;
};

// gzip stream (window bits 31, default level). Empty input gives an empty result.
// Throws CException "ZLib::Compress failed with %d" (UnexpectedError).
std::vector<uint8_t> Compress(const void* data, size_t length);
// zlib or gzip stream (window bits 47). A stream cut short or damaged throws
// CException "ZLib::Decompress failed with %d" (UnexpectedError); one that inflates to more than `limit`
// bytes fails with OutputBufferError once the output reaches the limit.
std::vector<uint8_t> Decompress(const void* data, size_t length, size_t limit = DefaultDecompressLimit);

}  // namespace ZLib
