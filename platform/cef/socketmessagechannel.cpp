/*
 * Carries message frames between two processes over a Unix stream socket. Adopt builds the channel
 * and starts a thread in Read, which passes each received chunk to Receive until that returns
 * false or the stream ends. Transmit writes outgoing frames on the caller's thread. Close ends
 * both directions, and the destructor relies on it to wake the reader before joining it.
 */
#include "platform/cef/socketmessagechannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Platform::Cef {
namespace {

constexpr char kSwitch[] = "--sim-channel=";

}  // namespace

std::optional<CSocketMessageChannel::Pair> CSocketMessageChannel::CreatePair() {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return std::nullopt;
  // The child's end is inherited across the start of the child process.
  if (fcntl(sockets[1], F_SETFD, 0) != 0) {
    close(sockets[0]);
    close(sockets[1]);
    return std::nullopt;
  }
  return Pair{Adopt(sockets[0]), sockets[1]};
}

std::shared_ptr<CSocketMessageChannel> CSocketMessageChannel::Adopt(int descriptor) {
  fcntl(descriptor, F_SETFD, FD_CLOEXEC);
  std::shared_ptr<CSocketMessageChannel> channel(new CSocketMessageChannel(descriptor));
  // The thread gets a plain pointer, not a share of ownership: a share would keep the channel
  // alive, and the destructor that joins the thread could not run.
  channel->reader_ = std::thread(&CSocketMessageChannel::Read, channel.get());
  return channel;
}

std::string CSocketMessageChannel::MakeSwitch(int descriptor) { return kSwitch + std::to_string(descriptor); }

std::optional<int> CSocketMessageChannel::FindSwitch(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kSwitch, sizeof kSwitch - 1) != 0) continue;
    const char* digits = argv[i] + sizeof kSwitch - 1;
    char* end = nullptr;
    errno = 0;
    const long descriptor = std::strtol(digits, &end, 10);
    // The whole rest of the switch must be a number: "--sim-channel=12x" stops at the x and is
    // refused.
    if (end == digits || *end || errno || descriptor < 0 || descriptor > 0xFFFF) return std::nullopt;
    return static_cast<int>(descriptor);
  }
  return std::nullopt;
}

CSocketMessageChannel::~CSocketMessageChannel() {
  Close();
  if (reader_.joinable()) reader_.join();
  // Closed only after the join, so the reader cannot receive on a descriptor number that has been
  // reused.
  close(descriptor_);
}

void CSocketMessageChannel::Close() {
  MarkClosed();
  shutdown(descriptor_, SHUT_RDWR);
}

bool CSocketMessageChannel::Transmit(const std::vector<uint8_t>& frame) {
  size_t sent = 0;
  while (sent < frame.size()) {
    // May take only part of the frame, hence the loop. MSG_NOSIGNAL turns a vanished peer into an
    // error instead of a SIGPIPE.
    const ssize_t result = send(descriptor_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    sent += static_cast<size_t>(result);
  }
  return true;
}

void CSocketMessageChannel::Read() {
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    const ssize_t result = recv(descriptor_, buffer.data(), buffer.size(), 0);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0 || !Receive(buffer.data(), static_cast<size_t>(result))) break;
  }
  Close();
}

}  // namespace Platform::Cef
