#pragma once

#include <sys/types.h>

#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace Platform::Sim {

class CControl;

// Serves a CControl on a Unix-domain socket: one JSON request per line, one answer per line, up to
// kMaxConnections connections at once (one more is answered "too many connections" and closed). The socket
// is created for this user only, in a folder no other user can replace it in; a stale socket file at the
// path is replaced, one another server still listens on is not. A line longer than 1 MB is refused and its
// connection closed.
class CControlServer {
 public:
  static constexpr size_t kMaxConnections = 32;

  CControlServer(CControl& control, std::string path);  // throws CSimError
  ~CControlServer();  // closes the socket and every connection, removes the socket file if it is still its own
  CControlServer(const CControlServer&) = delete;
  CControlServer& operator=(const CControlServer&) = delete;

 private:
  struct Connection {
    std::thread thread;
    bool ended = false;
  };
  void Accept();
  void Serve(int connection, Connection* self);
  // Sends all of `text` unless the server stops first.
  bool WriteAll(int fd, const std::string& text) const;

  CControl& control_;
  const std::string path_;
  dev_t device_ = 0;  // the socket file's, to remove it only while it is this server's
  ino_t inode_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe whose reading end tells every thread to stop
  std::mutex mutex_;
  std::list<Connection> connections_;
  std::thread acceptor_;
};

}  // namespace Platform::Sim
