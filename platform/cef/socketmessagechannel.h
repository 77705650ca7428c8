#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/cef/messagechannel.h"

namespace Platform::Cef {

// The process-message channel between two real processes: a connected stream socket pair, one end kept
// by the browser process, the other inherited by the child, which finds its descriptor in the switch
// "--sim-channel=<fd>". A thread of each end reads what arrives. The channel closes when the other
// process closes its end or ends.
class CSocketMessageChannel : public CMessageChannel {
 public:
  struct Pair {
    std::shared_ptr<CSocketMessageChannel> channel;
    // Inherited by processes started from now on; close it here once the child has started.
    int childDescriptor;
  };

  // Nothing when the sockets cannot be made.
  static std::optional<Pair> CreatePair();
  // Takes over a connected stream socket.
  static std::shared_ptr<CSocketMessageChannel> Adopt(int descriptor);

  // The child's switch for `descriptor`, and the descriptor named by such a switch among `arguments`.
  static std::string MakeSwitch(int descriptor);
  static std::optional<int> FindSwitch(int argc, const char* const* argv);

  ~CSocketMessageChannel() override;
  // Ends both directions; the reading thread ends.
  void Close();

 private:
  explicit CSocketMessageChannel(int descriptor) : descriptor_(descriptor) {}
  bool Transmit(const std::vector<uint8_t>& frame) override;
  void Read();

  const int descriptor_;
  std::thread reader_;
};

}  // namespace Platform::Cef
