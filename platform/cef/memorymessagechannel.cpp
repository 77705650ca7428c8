#include "platform/cef/memorymessagechannel.h"

namespace Platform::Cef {

std::pair<std::shared_ptr<CMemoryMessageChannel>, std::shared_ptr<CMemoryMessageChannel>>
CMemoryMessageChannel::CreatePair() {
  std::shared_ptr<CMemoryMessageChannel> first(new CMemoryMessageChannel);
  std::shared_ptr<CMemoryMessageChannel> second(new CMemoryMessageChannel);
  first->peer_ = second;
  second->peer_ = first;
  return {first, second};
}

void CMemoryMessageChannel::Close() {
  MarkClosed();
  if (auto peer = peer_.lock()) peer->MarkClosed();
}

bool CMemoryMessageChannel::Transmit(const std::vector<uint8_t>& frame) {
  std::shared_ptr<CMemoryMessageChannel> peer = peer_.lock();
  return peer && peer->Receive(frame.data(), frame.size());
}

}  // namespace Platform::Cef
