#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/cef/cef_process_message.h"

// The bytes that cross between the browser and a render process. A frame is a u32 length (little-endian,
// of what follows it), a u8 kind and the payload. A process message's payload is its browser id (i32), its
// name and its argument list. A value is its type tag (u8, the CefValueType) followed by nothing (null), a
// u8 0 or 1 (bool), an i32 (int), an f64 (double), a u32 count of UTF-16LE units (string, unpaired
// surrogates kept), a u32 count of bytes (binary), a u32 count of key and value pairs, each key a string
// (dictionary), or a u32 count of values (list).

namespace Platform::Cef {

enum class FrameKind : uint8_t {
  ProcessMessage = 1,
};

constexpr size_t kMaxFrameLength = size_t{64} << 20;
// Lists and dictionaries inside one another, the argument list counted.
constexpr size_t kMaxValueDepth = 64;
// Values of one message at every depth (the argument list's entries, theirs and so on): a value takes a
// byte or a few on the wire and tens in memory, so the length limit alone would let a frame grow into
// gigabytes in the receiver.
constexpr size_t kMaxValueCount = size_t{1} << 20;

struct CDeliveredMessage {
  int browserId;
  CefRefPtr<CefProcessMessage> message;
};

// The whole frame of a process message; nothing when it would be longer than kMaxFrameLength, or its
// values nest deeper than kMaxValueDepth or are more than kMaxValueCount.
std::optional<std::vector<uint8_t>> EncodeProcessMessageFrame(int browserId, CefRefPtr<CefProcessMessage> message);
// A process message's payload read back as a new read-only message; nothing unless the payload is
// exactly one well-formed message.
std::optional<CDeliveredMessage> DecodeProcessMessage(const uint8_t* payload, size_t size);

// Cuts a byte stream into frames.
class CFrameReader {
 public:
  struct Frame {
    uint8_t kind;
    std::vector<uint8_t> payload;
  };

  // Takes the next bytes of the stream. False once the stream is broken (a frame length of 0 or above
  // kMaxFrameLength): no frame can be found after that, and nothing more is kept.
  bool Feed(const uint8_t* data, size_t size);
  // The next complete frame.
  std::optional<Frame> Next();
  bool IsBroken() const { return broken_; }

 private:
  // Breaks the stream when the length of the frame that comes next is out of bounds.
  void CheckNextLength();

  std::vector<uint8_t> buffer_;
  size_t offset_ = 0;
  bool broken_ = false;
};

}  // namespace Platform::Cef
