#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/cef/cef_process_message.h"
#include "platform/cef/cef_task.h"
#include "platform/cef/messagewire.h"

namespace Platform::Cef {

// One end of the channel that carries process messages between a browser process and a render process.
// Sending serialises the message at once (later changes to it do not travel; one object can be sent
// many times). What arrives from the other end is read back as a new read-only message and handed to the
// receiver's handler as a task on the receiver's runner, in arrival order; messages that arrive before a
// receiver is set wait in the channel. A frame that cannot be read is dropped and counted; a broken stream
// (an impossible frame length) closes the channel.
class CMessageChannel {
 public:
  using Handler = std::function<void(int browserId, CefRefPtr<CefProcessMessage> message)>;

  virtual ~CMessageChannel() = default;
  CMessageChannel(const CMessageChannel&) = delete;
  CMessageChannel& operator=(const CMessageChannel&) = delete;

  // False, sending nothing, when the channel is closed, or the message is larger than kMaxFrameLength or
  // nests deeper than kMaxValueDepth.
  bool Send(int browserId, CefRefPtr<CefProcessMessage> message);
  void SetReceiver(CefRefPtr<CefTaskRunner> runner, Handler handler);
  bool IsOpen() const;
  // Frames that arrived but could not be read, or whose receiver's thread had ended.
  size_t GetDroppedCount() const;

 protected:
  CMessageChannel() = default;
  // Hands a whole frame to the other end; false when it is gone.
  virtual bool Transmit(const std::vector<uint8_t>& frame) = 0;
  // Bytes from the other end. False once the stream is broken (the channel is then closed).
  bool Receive(const uint8_t* data, size_t size);
  void MarkClosed();

 private:
  void Deliver(CDeliveredMessage delivered);

  mutable std::mutex mutex_;
  CFrameReader reader_;
  CefRefPtr<CefTaskRunner> runner_;
  Handler handler_;
  std::deque<CDeliveredMessage> waiting_;
  size_t dropped_ = 0;
  bool closed_ = false;
  std::mutex sendMutex_;  // keeps the frames of concurrent senders whole and in order
};

}  // namespace Platform::Cef
