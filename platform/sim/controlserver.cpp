#include "platform/sim/controlserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sim/control.h"
#include "platform/sim/error.h"

namespace Platform::Sim {
namespace {

constexpr size_t kMaxLine = 1 << 20;

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

CControlServer::CControlServer(CControl& control, std::string path) : control_(control), path_(std::move(path)) {
  sockaddr_un address{};
  if (path_.empty() || path_.size() >= sizeof address.sun_path)
    throw CSimError("control socket \"" + path_ + "\": the path is empty or too long");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  struct stat existing {};
  if (lstat(path_.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) throw CSimError("control socket \"" + path_ + "\": something else is there");
    unlink(path_.c_str());
  }
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(listener_, 16) != 0) {
    const std::string why = std::strerror(errno);
    for (int fd : {listener_, wake_[0], wake_[1]})
      if (fd >= 0) close(fd);
    throw CSimError("control socket \"" + path_ + "\": " + why);
  }
  acceptor_ = std::thread(&CControlServer::Accept, this);
}

CControlServer::~CControlServer() {
  const char stop = 1;
  (void)!write(wake_[1], &stop, 1);
  acceptor_.join();
  std::list<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
  unlink(path_.c_str());
}

void CControlServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back(&CControlServer::Serve, this, connection);
  }
}

void CControlServer::Serve(int connection) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      WriteAll(connection, control_.HandleLine(line) + "\n");
    }
    if (pending.size() > kMaxLine) {
      WriteAll(connection, R"({"ok":false,"error":"a request longer than 1 MB"})" "\n");
      break;
    }
  }
  close(connection);
}

}  // namespace Platform::Sim
