#include "core/shared/zlib/zlib.h"

#include <algorithm>
#include <limits>

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace ZLib {

namespace {

// The first inflate output: a few times the input, at most 1 MiB, so that small streams stay small.
constexpr size_t MinimumFirstInflateSize = 4096;
constexpr size_t MaximumFirstInflateSize = 0x100000;
constexpr size_t InflateFirstRatio = 4;
constexpr int GzipWindowBits = 31;       // gzip wrapper, 32 KiB window
constexpr int DetectHeaderWindowBits = 47;  // zlib or gzip header detected
// zlib counts in 32-bit units: input is handed over in pieces of at most this size.
constexpr size_t MaxPiece = std::numeric_limits<uInt>::max();

[[noreturn]] void Fail(const char* format, int status) {
  throw Kestrune::CException(Kestrune::FormatString(format, status), Kestrune::UnexpectedError);
}

// Hands the stream the next piece of input; true when it was the last one.
bool Feed(z_stream& stream, const Bytef*& next, size_t& remaining) {
  if (stream.avail_in == 0 && remaining > 0) {
    size_t piece = remaining < MaxPiece ? remaining : MaxPiece;
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = static_cast<uInt>(piece);
    next += piece;
    remaining -= piece;
  }
  return remaining == 0;
}

}  // namespace

OutputBuffer::OutputBuffer(size_t firstSize, size_t limit) : firstSize_(firstSize), limit_(limit) {}

bool OutputBuffer::Grow(z_stream& stream) {
  size_t used = data_.size() - stream.avail_out;
  size_t size = data_.empty() ? firstSize_ : data_.size() + data_.size() / 2;
  if (size <= data_.size() || size - used > MaxPiece) size = data_.size() + (MaxPiece - stream.avail_out);
  size = std::min(size, limit_);
  if (size <= data_.size()) return false;
  try {
    data_.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  stream.next_out = data_.data() + used;
  stream.avail_out = static_cast<uInt>(data_.size() - used);
  return true;
}

std::vector<uint8_t> OutputBuffer::Take(const z_stream& stream) {
  data_.resize(data_.size() - stream.avail_out);
  return std::move(data_);
}

namespace {

// Runs `step` (one deflate or inflate call, told whether the input is all handed over) while it asks for
// more, feeding the input and growing the output; returns its last status, or OutputBufferError.
template <typename Step>
int Pump(z_stream& stream, OutputBuffer& output, const void* data, size_t length, Step step) {
  const Bytef* next = static_cast<const Bytef*>(data);
  size_t remaining = length;
  int status;
  do {
    if (stream.avail_out == 0 && !output.Grow(stream)) return OutputBufferError;
    const bool last = Feed(stream, next, remaining);
    status = step(last);
    // All input consumed with room left in the output: the stream was cut short.
    if (status == Z_BUF_ERROR && last && stream.avail_in == 0 && stream.avail_out > 0) break;
  } while (status == Z_OK || status == Z_BUF_ERROR);
  return status;
}

}  // namespace

std::vector<uint8_t> Compress(const void* data, size_t length) {
  if (length == 0) return {};
  z_stream stream{};
  int status = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) Fail("ZLib::Compress failed with %d", status);
  OutputBuffer output;
  status = Pump(stream, output, data, length,
                [&](bool last) { return deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH); });
  std::vector<uint8_t> result = output.Take(stream);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) Fail("ZLib::Compress failed with %d", status);
  return result;
}

std::vector<uint8_t> Decompress(const void* data, size_t length, size_t limit) {
  z_stream stream{};
  int status = inflateInit2(&stream, DetectHeaderWindowBits);
  if (status != Z_OK) Fail("ZLib::Decompress failed with %d", status);
  const size_t first = length < MaximumFirstInflateSize / InflateFirstRatio ? length * InflateFirstRatio
                                                                             : MaximumFirstInflateSize;
  OutputBuffer output(std::max(first, MinimumFirstInflateSize), limit);
  status = Pump(stream, output, data, length,
                [&](bool last) { return inflate(&stream, last ? Z_FINISH : Z_NO_FLUSH); });
  std::vector<uint8_t> result = output.Take(stream);
  inflateEnd(&stream);
  if (status != Z_STREAM_END) Fail("ZLib::Decompress failed with %d", status);
  return result;
}

}  // namespace ZLib
