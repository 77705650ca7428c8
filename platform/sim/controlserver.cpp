/*
 * Accepts clients on a Unix-domain socket and answers their lines through CControl::HandleLine.
 * The constructor checks the place, binds the socket and starts the accepting thread, which gives
 * each admitted connection its own thread in Serve. The destructor writes one byte to the wake
 * pipe; nobody reads it, so it stays visible to every thread that polls the pipe. mutex_ guards
 * the list of connections.
 */
#include "platform/sim/controlserver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/sim/control.h"
#include "platform/sim/error.h"

namespace Platform::Sim {
namespace {

constexpr size_t kMaxLine = 1 << 20;

// Whether a server listens on the socket at `address` now.
bool IsListenedOn(const sockaddr_un& address) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  // A socket file whose server is gone refuses the connection, which is how a stale file is told
  // from one in use.
  const bool listened = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return listened;
}

}  // namespace

CControlServer::CControlServer(CControl& control, std::string path) : control_(control), path_(std::move(path)) {
  sockaddr_un address{};
  // The terminating zero must fit as well: where sun_path has 108 bytes, the longest path is 107.
  if (path_.empty() || path_.size() >= sizeof address.sun_path)
    throw CSimError("control socket \"" + path_ + "\": the path is empty or too long");
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  // Another user who may write in the folder could put a socket of their own in its place.
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  if (folder.empty()) folder = ".";
  struct stat place {};
  if (stat(folder.c_str(), &place) != 0 || !S_ISDIR(place.st_mode))
    throw CSimError("control socket \"" + path_ + "\": its folder does not exist");
  // The folder must belong to this user or root, and if others may write to it, it needs the
  // sticky bit: a root-owned folder of mode 1777 passes, 0777 does not.
  if ((place.st_uid != geteuid() && place.st_uid != 0) ||
      ((place.st_mode & (S_IWGRP | S_IWOTH)) && !(place.st_mode & S_ISVTX)))
    throw CSimError("control socket \"" + path_ + "\": other users can replace files in its folder");
  struct stat existing {};
  // lstat does not follow links, so a symbolic link here counts as something else, even if it
  // leads to a socket.
  if (lstat(path_.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) throw CSimError("control socket \"" + path_ + "\": something else is there");
    if (IsListenedOn(address)) throw CSimError("control socket \"" + path_ + "\": in use by another server");
    unlink(path_.c_str());
  }
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct stat own {};
  // The order matters: clients cannot connect before listen, and by then the mode admits this user
  // only. The chain stops at the first failure, leaving its errno.
  if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || lstat(path_.c_str(), &own) != 0 || listen(listener_, 16) != 0) {
    // Kept before close can overwrite errno. A constructor that throws gets no destructor call, so
    // the descriptors are closed here.
    const std::string why = std::strerror(errno);
    for (int fd : {listener_, wake_[0], wake_[1]})
      if (fd >= 0) close(fd);
    throw CSimError("control socket \"" + path_ + "\": " + why);
  }
  device_ = own.st_dev;
  inode_ = own.st_ino;
  acceptor_ = std::thread(&CControlServer::Accept, this);
}

CControlServer::~CControlServer() {
  const char stop = 1;
  (void)!write(wake_[1], &stop, 1);
  // Joined first, so that no connection can be added afterwards.
  acceptor_.join();
  std::list<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined without the lock, since Serve takes it to mark its end. Swapping a
    // list leaves its elements in place, so their pointers stay valid.
    connections.swap(connections_);
  }
  for (auto& c : connections) c.thread.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
  struct stat now {};
  if (lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) unlink(path_.c_str());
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
    // Connections that have ended leave no thread behind.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (!it->ended) {
        ++it;
        continue;
      }
      // The flag is set under the lock as the thread's last act, so this join is short.
      it->thread.join();
      it = connections_.erase(it);
    }
    if (connections_.size() >= kMaxConnections) {
      const std::string refusal = R"({"error":"too many connections","ok":false})" "\n";
      (void)!send(connection, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      close(connection);
      continue;
    }
    // List elements do not move, so Serve can keep the pointer. The lock held here also ensures
    // that the thread is stored before Serve can mark it ended.
    Connection& c = connections_.emplace_back();
    c.thread = std::thread(&CControlServer::Serve, this, connection, &c);
  }
}

bool CControlServer::WriteAll(int fd, const std::string& text) const {
  size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL makes a vanished client an error instead of a signal that ends the process.
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    // A client that does not read holds its answer back, not the server's end.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (fds[1].revents) return false;
  }
  return true;
}

void CControlServer::Serve(int connection, Connection* self) {
  std::string pending;
  char buffer[4096];
  bool open = true;
  while (open) {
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
    // One read may bring several requests or part of one: complete lines are answered in order,
    // the rest waits for more data.
    while (open && (end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      open = WriteAll(connection, control_.HandleLine(line) + "\n");
    }
    if (open && pending.size() > kMaxLine) {
      WriteAll(connection, R"({"ok":false,"error":"a request longer than 1 MB"})" "\n");
      break;
    }
  }
  close(connection);
  std::lock_guard lock(mutex_);
  self->ended = true;
}

}  // namespace Platform::Sim
