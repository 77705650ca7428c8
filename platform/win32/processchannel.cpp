#include "platform/win32/processchannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/filemapping.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/sessionfolder.h"

namespace Platform {
namespace {

constexpr uint32_t kMaxPayload = 1 << 20;

std::optional<sockaddr_un> AddressOf(DWORD pid) {
  auto folder = CSessionFolder::Get("channels");
  if (!folder) return std::nullopt;
  const std::string path = (*folder / (std::to_string(pid) + ".sock")).string();
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool WriteAll(int socket, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(socket, p, size, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int socket, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = recv(socket, p, size, 0);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteBlock(int socket, const std::vector<BYTE>& bytes) {
  const auto size = static_cast<uint32_t>(bytes.size());
  return WriteAll(socket, &size, sizeof size) && WriteAll(socket, bytes.data(), bytes.size());
}

std::optional<std::vector<BYTE>> ReadBlock(int socket, uint32_t size) {
  if (size > kMaxPayload) return std::nullopt;
  std::vector<BYTE> bytes(size);
  if (!ReadAll(socket, bytes.data(), size)) return std::nullopt;
  return bytes;
}

struct Header {
  uint32_t request;
  uint32_t size;
};

// Reads the header and the descriptor that comes with it (or -1).
bool ReadHeader(int socket, Header& header, int& fd) {
  fd = -1;
  iovec io{&header, sizeof header};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof(int));
  if (n <= 0) return false;
  return n == sizeof header || ReadAll(socket, reinterpret_cast<char*>(&header) + n, sizeof header - n);
}

bool WriteHeader(int socket, const Header& header, int fd) {
  iovec io{const_cast<Header*>(&header), sizeof header};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  return sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof header);
}

// True when `fd` is memory of at least `size` bytes that its sender cannot shrink any more: a view of
// that size then never reaches past the memory behind it.
bool CoversSize(int fd, ULONGLONG size) {
  struct stat info {};
  const int seals = fcntl(fd, F_GET_SEALS);
  return fstat(fd, &info) == 0 && seals >= 0 && (seals & F_SEAL_SHRINK) != 0 &&
         size <= static_cast<ULONGLONG>(info.st_size);
}

std::vector<BYTE> AdoptMapping(const std::vector<BYTE>& payload, int fd) {
  std::vector<BYTE> answer;
  size_t offset = 0;
  ULONGLONG size = 0;
  DWORD access = 0;
  if (fd < 0 || !ReadValue(payload, offset, size) || !ReadValue(payload, offset, access) || !CoversSize(fd, size)) {
    if (fd >= 0) close(fd);
    AppendValue<uint64_t>(answer, 0);
    AppendValue<DWORD>(answer, ERROR_INVALID_PARAMETER);
    return answer;
  }
  auto memory = std::make_shared<CFileDescriptor>(fd);
  const HANDLE handle = CHandleTable::Insert(std::make_shared<CFileMapping>(std::move(memory), size, access));
  AppendValue<uint64_t>(answer, reinterpret_cast<uint64_t>(handle));
  AppendValue<DWORD>(answer, ERROR_SUCCESS);
  return answer;
}

std::vector<BYTE> CloseOwnHandle(const std::vector<BYTE>& payload) {
  std::vector<BYTE> answer;
  size_t offset = 0;
  uint64_t handle = 0;
  const BOOL closed = ReadValue(payload, offset, handle) && CloseHandle(reinterpret_cast<HANDLE>(handle));
  AppendValue<BOOL>(answer, closed);
  AppendValue<DWORD>(answer, closed ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
  return answer;
}

std::vector<BYTE> Dispatch(const Header& header, const std::vector<BYTE>& payload, int fd) {
  switch (static_cast<CProcessChannel::Request>(header.request)) {
    case CProcessChannel::Request::AdoptMapping:
      return AdoptMapping(payload, fd);
    case CProcessChannel::Request::CloseHandle:
      if (fd >= 0) close(fd);
      return CloseOwnHandle(payload);
    case CProcessChannel::Request::SendMessage: {
      if (fd >= 0) close(fd);
      std::vector<BYTE> answer;
      size_t offset = 0;
      uint32_t window = 0, message = 0;
      WPARAM wParam = 0;
      LPARAM lParam = 0;
      DWORD error = ERROR_INVALID_WINDOW_HANDLE;
      LRESULT result = 0;
      if (ReadValue(payload, offset, window) && ReadValue(payload, offset, message) &&
          ReadValue(payload, offset, wParam) && ReadValue(payload, offset, lParam))
        result = DeliverSentMessage(window, message, wParam, lParam, error);
      AppendValue(answer, result);
      AppendValue(answer, error);
      return answer;
    }
  }
  if (fd >= 0) close(fd);
  return {};
}

void Serve(int connection) {
  Header header{};
  int fd = -1;
  if (ReadHeader(connection, header, fd)) {
    if (auto payload = ReadBlock(connection, header.size)) {
      WriteBlock(connection, Dispatch(header, *payload, fd));
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
  close(connection);
}

bool FromSameUser(int connection) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == geteuid();
}

// The listening socket and its threads: one accepting, one a connection while it is served. Code of a
// module unloaded from a host must not run afterwards, so the last window's release joins the accepting
// thread, and the unload (or the process's exit) waits a moment for connections still being served.
class CListener {
 public:
  ~CListener() {
    {
      std::lock_guard lock(mutex_);
      holders_ = 0;  // windows left at the process's end
    }
    Stop();
    std::unique_lock lock(mutex_);
    // A connection waiting for a window's thread that never answers is left to the process's end.
    const bool idle = idle_.wait_for(lock, std::chrono::seconds(2), [this] { return serving_ == 0; });
    for (auto& server : servers_) {
      if (idle) {
        server.thread.join();
      } else {
        server.thread.detach();
      }
    }
  }

  bool Hold() {
    std::lock_guard lock(mutex_);
    if (holders_ == 0 && !StartLocked()) return false;
    ++holders_;
    return true;
  }

  void Release() {
    {
      std::lock_guard lock(mutex_);
      if (holders_ == 0 || --holders_ > 0) return;
    }
    Stop();
  }

 private:
  bool StartLocked() {
    auto address = AddressOf(static_cast<DWORD>(getpid()));
    if (!address) return false;
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0) return false;
    unlink(address->sun_path);  // left behind by an ended process that had our id
    if (bind(server, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 || listen(server, 64) != 0) {
      close(server);
      return false;
    }
    server_ = server;
    path_ = address->sun_path;
    thread_ = std::thread([this, server] { Accept(server); });
    return true;
  }

  // Joins the accepting thread outside the lock, which it takes for each connection.
  void Stop() {
    std::thread accepting;
    int server;
    {
      std::lock_guard lock(mutex_);
      if (server_ < 0 || holders_ > 0) return;
      unlink(path_.c_str());
      shutdown(server_, SHUT_RDWR);  // wakes the accepting thread
      accepting = std::move(thread_);
      server = std::exchange(server_, -1);
    }
    accepting.join();
    close(server);
  }

  void Accept(int server) {
    for (;;) {
      const int connection = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      if (!FromSameUser(connection)) {
        close(connection);
        continue;
      }
      std::lock_guard lock(mutex_);
      JoinFinishedLocked();
      ++serving_;
      auto done = std::make_shared<std::atomic<bool>>(false);
      servers_.push_back({std::thread([this, connection, done] {
                            Serve(connection);
                            std::lock_guard lock(mutex_);
                            if (--serving_ == 0) idle_.notify_all();
                            *done = true;
                          }),
                          done});
    }
  }

  // Joins the threads of connections already served; each is only leaving then.
  void JoinFinishedLocked() {
    for (auto it = servers_.begin(); it != servers_.end();) {
      if (*it->done) {
        it->thread.join();
        it = servers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  struct Server {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::mutex mutex_;
  std::condition_variable idle_;
  int holders_ = 0;
  int serving_ = 0;
  int server_ = -1;
  std::string path_;
  std::thread thread_;
  std::list<Server> servers_;
};

CListener& Listener() {
  static CListener listener;
  return listener;
}

}  // namespace

bool CProcessChannel::Listen() { return Listener().Hold(); }

void CProcessChannel::StopListening() { Listener().Release(); }

std::optional<std::vector<BYTE>> CProcessChannel::Call(DWORD pid, Request request, const std::vector<BYTE>& payload,
                                                       int fd) {
  auto address = AddressOf(pid);
  if (!address) return std::nullopt;
  const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) return std::nullopt;
  std::optional<std::vector<BYTE>> answer;
  uint32_t size = 0;
  if (connect(connection, reinterpret_cast<sockaddr*>(&*address), sizeof *address) == 0 && FromSameUser(connection) &&
      WriteHeader(connection, Header{static_cast<uint32_t>(request), static_cast<uint32_t>(payload.size())}, fd) &&
      WriteAll(connection, payload.data(), payload.size()) && ReadAll(connection, &size, sizeof size))
    answer = ReadBlock(connection, size);
  close(connection);
  return answer;
}

}  // namespace Platform
