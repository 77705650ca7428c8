// The process-message wire form: any byte stream is cut into frames, or found broken, without failing; a
// message read from a frame is written again as a frame that reads back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "platform/cef/messagewire.h"

using namespace Platform::Cef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFrameReader reader;
  // In two pieces, as a stream arrives.
  const size_t half = size / 2;
  reader.Feed(data, half);
  reader.Feed(data + half, size - half);
  while (std::optional<CFrameReader::Frame> frame = reader.Next()) {
    std::optional<CDeliveredMessage> delivered = DecodeProcessMessage(frame->payload.data(), frame->payload.size());
    if (!delivered) continue;
    if (!delivered->message->IsReadOnly()) std::abort();
    std::optional<std::vector<uint8_t>> written = EncodeProcessMessageFrame(delivered->browserId, delivered->message);
    if (!written) std::abort();
    CFrameReader again;
    again.Feed(written->data(), written->size());
    std::optional<CFrameReader::Frame> reread = again.Next();
    if (!reread) std::abort();
    std::optional<CDeliveredMessage> second = DecodeProcessMessage(reread->payload.data(), reread->payload.size());
    if (!second || second->browserId != delivered->browserId) std::abort();
    if (EncodeProcessMessageFrame(second->browserId, second->message) != written) std::abort();
  }
  return 0;
}
