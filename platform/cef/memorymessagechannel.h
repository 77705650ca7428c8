#pragma once

#include <memory>
#include <utility>

#include "platform/cef/messagechannel.h"

namespace Platform::Cef {

// The process-message channel inside one process, for tests and simulated render processes: the same
// frames as between real processes, handed straight to the other end.
class CMemoryMessageChannel : public CMessageChannel {
 public:
  static std::pair<std::shared_ptr<CMemoryMessageChannel>, std::shared_ptr<CMemoryMessageChannel>> CreatePair();

  // Closes both ends.
  void Close();

 private:
  CMemoryMessageChannel() = default;
  bool Transmit(const std::vector<uint8_t>& frame) override;

  std::weak_ptr<CMemoryMessageChannel> peer_;
};

}  // namespace Platform::Cef
