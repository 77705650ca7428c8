#include "platform/cef/messagechannel.h"

namespace Platform::Cef {

bool CMessageChannel::Send(int browserId, CefRefPtr<CefProcessMessage> message) {
  if (!IsOpen()) return false;
  std::optional<std::vector<uint8_t>> frame = EncodeProcessMessageFrame(browserId, message);
  if (!frame) return false;
  std::lock_guard lock(sendMutex_);
  if (Transmit(*frame)) return true;
  MarkClosed();
  return false;
}

void CMessageChannel::SetReceiver(CefRefPtr<CefTaskRunner> runner, Handler handler) {
  std::lock_guard lock(mutex_);
  runner_ = std::move(runner);
  handler_ = std::move(handler);
  std::deque<CDeliveredMessage> waiting;
  waiting.swap(waiting_);
  for (CDeliveredMessage& delivered : waiting) Deliver(std::move(delivered));
}

bool CMessageChannel::IsOpen() const {
  std::lock_guard lock(mutex_);
  return !closed_;
}

size_t CMessageChannel::GetDroppedCount() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool CMessageChannel::Receive(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  reader_.Feed(data, size);
  while (std::optional<CFrameReader::Frame> frame = reader_.Next()) {
    std::optional<CDeliveredMessage> delivered;
    if (frame->kind == static_cast<uint8_t>(FrameKind::ProcessMessage))
      delivered = DecodeProcessMessage(frame->payload.data(), frame->payload.size());
    if (delivered)
      Deliver(std::move(*delivered));
    else
      ++dropped_;
  }
  if (reader_.IsBroken()) closed_ = true;
  return !closed_;
}

void CMessageChannel::MarkClosed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void CMessageChannel::Deliver(CDeliveredMessage delivered) {
  if (!runner_ || !handler_) {
    waiting_.push_back(std::move(delivered));
    return;
  }
  const bool posted = runner_->PostTask(CefCreateClosureTask(
      [handler = handler_, browserId = delivered.browserId, message = std::move(delivered.message)] {
        handler(browserId, message);
      }));
  if (!posted) ++dropped_;  // the receiver's thread has ended
}

}  // namespace Platform::Cef
