#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Kestrune::Testing {

// A gzip stream of `size` zero bytes, made piece by piece: about a thousandth of that size.
inline std::vector<uint8_t> GzipOfZeros(size_t size) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_RLE);
  std::vector<uint8_t> zeros(1 << 20), chunk(1 << 16), packed;
  size_t left = size;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const size_t piece = std::min(left, zeros.size());
    left -= piece;
    flush = left ? Z_NO_FLUSH : Z_FINISH;
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(piece);
    do {
      stream.next_out = chunk.data();
      stream.avail_out = static_cast<uInt>(chunk.size());
      deflate(&stream, flush);
      packed.insert(packed.end(), chunk.data(), chunk.data() + chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return packed;
}

}  // namespace Kestrune::Testing
