#pragma once

#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace Platform::Sim {

class CControl;

// Serves a CControl on a Unix-domain socket: one JSON request per line, one answer per line, any number
// of connections. The socket is created for this user only; a stale socket file at the path is replaced.
// A line longer than 1 MB is refused and its connection closed.
class CControlServer {
 public:
  CControlServer(CControl& control, std::string path);  // throws CSimError
  ~CControlServer();  // closes the socket and every connection, removes the socket file
  CControlServer(const CControlServer&) = delete;
  CControlServer& operator=(const CControlServer&) = delete;

 private:
  void Accept();
  void Serve(int connection);

  CControl& control_;
  const std::string path_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // a pipe whose reading end tells every thread to stop
  std::mutex mutex_;
  std::list<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace Platform::Sim
