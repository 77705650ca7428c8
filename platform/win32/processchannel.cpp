#include "platform/win32/processchannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/win32/filemapping.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/quiescence.h"
#include "platform/win32/sessionfolder.h"
#include "platform/win32/thread.h"

namespace Platform {
namespace {

// Far above any request (the largest is 24 bytes).
constexpr uint32_t kMaxPayload = 1 << 16;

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

bool FromSameUser(int connection) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == geteuid();
}

using Clock = std::chrono::steady_clock;

// A connection whose request is being read, without blocking, as its bytes arrive.
struct Connection {
  int socket = -1;
  Clock::time_point deadline;
  Header header{};
  size_t headerBytes = 0;
  int fd = -1;  // the descriptor that came with the header
  std::vector<BYTE> payload;
  size_t payloadBytes = 0;

  bool Complete() const { return headerBytes == sizeof header && payloadBytes == header.size; }
  void Close() {
    if (fd >= 0) close(fd);
    close(socket);
    fd = socket = -1;
  }
};

// Reads what has arrived; false when the connection ended, broke or announced too much.
bool ReadArrived(Connection& c) {
  while (c.headerBytes < sizeof c.header) {
    iovec io{reinterpret_cast<char*>(&c.header) + c.headerBytes, sizeof c.header - c.headerBytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(c.socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    for (cmsghdr* m = CMSG_FIRSTHDR(&message); n >= 0 && m; m = CMSG_NXTHDR(&message, m)) {
      if (m->cmsg_level != SOL_SOCKET || m->cmsg_type != SCM_RIGHTS) continue;
      int passed = -1;
      std::memcpy(&passed, CMSG_DATA(m), sizeof passed);
      if (c.fd < 0) c.fd = passed; else close(passed);  // one descriptor per request
    }
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    c.headerBytes += static_cast<size_t>(n);
    if (c.headerBytes == sizeof c.header) {
      if (c.header.size > kMaxPayload) return false;
      c.payload.resize(c.header.size);
    }
  }
  while (c.payloadBytes < c.payload.size()) {
    const ssize_t n = recv(c.socket, c.payload.data() + c.payloadBytes, c.payload.size() - c.payloadBytes, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    c.payloadBytes += static_cast<size_t>(n);
  }
  return true;
}

// The channel's server (see the header): the read loop's thread, the workers, and what passes between them.
// A sent message waits for its window's thread, so it is answered by a worker, never by the read loop.
class CChannelServer {
 public:
  static constexpr auto RequestTimeout = std::chrono::milliseconds(CProcessChannel::RequestTimeoutMs);
  static constexpr size_t MaxConnections = CProcessChannel::MaxConnections;
  static constexpr size_t MaxWorkers = CProcessChannel::MaxWorkers;

  // Starts serving the listening socket; false when no thread can be made for it.
  static bool Start(int listener) {
    auto* server = new CChannelServer(listener);  // lives as long as the process: workers may still answer
    if (server->wake_ >= 0 && StartThread(&CChannelServer::ReadLoop, server)) return true;
    if (server->wake_ >= 0) close(server->wake_);
    delete server;
    return false;
  }

 private:
  explicit CChannelServer(int listener) : listener_(listener), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  static bool StartThread(DWORD (*routine)(LPVOID), CChannelServer* server) {
    const HANDLE thread = CreateThread(nullptr, 0, routine, server, 0, nullptr);
    if (!thread) return false;
    CloseHandle(thread);
    return true;
  }

  // The channel serves other processes in wall time: its threads wait in poll and on a condition, outside
  // the layer's waits, so they leave the layer and never keep virtual time from moving.
  static DWORD ReadLoop(LPVOID self) {
    CLayerThread::LeaveCurrent();
    static_cast<CChannelServer*>(self)->Read();
    return 0;
  }
  static DWORD WorkLoop(LPVOID self) {
    CLayerThread::LeaveCurrent();
    static_cast<CChannelServer*>(self)->Work();
    return 0;
  }

  size_t Open() const { return reading_.size() + served_.load(); }

  void Read() {
    for (;;) {
      try {
        ReadOnce();
      } catch (const std::bad_alloc&) {
        std::this_thread::sleep_for(kPause);  // what was taken stays; it is tried again
      }
    }
  }

  // Waits for what comes next (data, a connection, a deadline) and handles it.
  void ReadOnce() {
    const Clock::time_point now = Clock::now();
    const bool accepting = now >= pausedUntil_ && (Open() < MaxConnections || !reading_.empty());
    std::vector<pollfd> polled = {{wake_, POLLIN, 0}, {accepting ? listener_ : -1, POLLIN, 0}};
    Clock::time_point next = accepting ? Clock::time_point::max() : pausedUntil_;
    for (const Connection& c : reading_) {
      polled.push_back({c.socket, POLLIN, 0});
      next = std::min(next, c.deadline);
    }
    int timeout = -1;
    if (next != Clock::time_point::max()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
      timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, 60000));
    }
    if (poll(polled.data(), polled.size(), timeout) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(kPause);
      return;
    }
    if (polled[0].revents) {
      uint64_t count = 0;
      if (::read(wake_, &count, sizeof count) < 0) count = 0;
    }
    // Back to front, so that removing a connection keeps the indexes of those still to look at.
    for (size_t i = reading_.size(); i-- > 0;) {
      Connection& c = reading_[i];
      bool keep = Clock::now() < c.deadline;
      if (keep && polled[i + 2].revents) keep = ReadArrived(c);
      if (keep && c.Complete()) {
        Hand(std::move(c));
      } else if (!keep) {
        c.Close();
      } else {
        continue;
      }
      reading_.erase(reading_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (polled[1].revents && !Accept()) pausedUntil_ = Clock::now() + kPause;
  }

  // Takes the waiting connections; false when the process is out of descriptors (or memory) for them.
  bool Accept() {
    for (;;) {
      const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (socket < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return true;  // none left
        DropOldest();
        return false;
      }
      if (!FromSameUser(socket)) {
        close(socket);
        continue;
      }
      if (Open() >= MaxConnections && !DropOldest()) {
        close(socket);
        continue;
      }
      Connection c;
      c.socket = socket;
      c.deadline = Clock::now() + RequestTimeout;
      try {
        reading_.push_back(std::move(c));
      } catch (const std::bad_alloc&) {
        close(socket);
        return false;
      }
    }
  }

  // Drops the connection whose request has been read the longest; false when none is being read.
  bool DropOldest() {
    if (reading_.empty()) return false;
    reading_.front().Close();
    reading_.erase(reading_.begin());
    return true;
  }

  // Queues a complete request for the workers (a new one when all are busy). Throws std::bad_alloc with
  // nothing taken.
  void Hand(Connection&& c) {
    bool startWorker = false;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(c));
      ++served_;
      if (idle_ == 0 && workers_ < MaxWorkers) {
        ++workers_;
        startWorker = true;
      }
    }
    ready_.notify_one();
    if (!startWorker || StartThread(&CChannelServer::WorkLoop, this)) return;
    std::lock_guard lock(mutex_);
    if (--workers_ > 0) return;  // the others will take it
    for (Connection& waiting : requests_) waiting.Close();
    served_ -= requests_.size();
    requests_.clear();
  }

  void Work() {
    for (;;) {
      Connection c;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        ready_.wait(lock, [&] { return !requests_.empty(); });
        --idle_;
        c = std::move(requests_.front());
        requests_.pop_front();
      }
      try {
        WriteBlock(c.socket, Dispatch(c.header, c.payload, std::exchange(c.fd, -1)));  // Dispatch takes the fd
      } catch (const std::exception&) {
        // no memory for the answer: the sender sees the connection end
      }
      c.Close();
      --served_;
      const uint64_t one = 1;
      if (::write(wake_, &one, sizeof one) < 0) {
        // the loop wakes at its next deadline all the same
      }
    }
  }

  // How long the read loop waits before it tries again after running out of descriptors or memory.
  static constexpr auto kPause = std::chrono::milliseconds(100);

  const int listener_;
  const int wake_;  // the workers' signal that a connection has ended and there is room again
  std::vector<Connection> reading_;  // the read loop's own
  Clock::time_point pausedUntil_{};  // accepting pauses while the process has no descriptor to spare
  std::atomic<size_t> served_{0};    // handed to the workers and not yet closed
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Connection> requests_;
  size_t workers_ = 0;
  size_t idle_ = 0;
};

}  // namespace

bool CProcessChannel::Listen() {
  static std::once_flag once;
  static bool listening = false;
  std::call_once(once, [] {
    auto address = AddressOf(static_cast<DWORD>(getpid()));
    if (!address) return;
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server < 0) return;
    unlink(address->sun_path);  // left behind by an ended process that had our id
    if (bind(server, reinterpret_cast<sockaddr*>(&*address), sizeof *address) != 0 || listen(server, 64) != 0 ||
        !CChannelServer::Start(server)) {
      close(server);
      unlink(address->sun_path);
      return;
    }
    listening = true;
  });
  return listening;
}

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
