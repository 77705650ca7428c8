#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kestrune::Testing {

// A small HTTP/1.1 server on 127.0.0.1 and a free port for tests: it records every request and answers
// each one with what the handler returns.
class CLoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::string body;
    bool hang = false;   // keep the connection open without answering
    bool close = false;  // close the connection without answering
    bool withoutLength = false;      // no Content-Length: the body ends with the connection
    long long declaredLength = -1;   // when not negative, the Content-Length announced instead of the body's
    int trickleMs = 0;               // when positive, the body goes one byte at a time, this many ms apart
  };
  using Handler = std::function<Reply(const Request&)>;

  explicit CLoopbackServer(Handler handler);
  ~CLoopbackServer();
  CLoopbackServer(const CLoopbackServer&) = delete;
  CLoopbackServer& operator=(const CLoopbackServer&) = delete;

  std::string Url(const std::string& path) const;
  std::vector<Request> Requests();
  // Waits (real time, up to ten seconds) until `count` requests have arrived.
  bool WaitForRequests(size_t count);

 private:
  void Serve();
  bool ReadRequest(int connection, Request& request);
  void SendTrickle(int connection, const Reply& reply);

  Handler handler_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Request> requests_;
  std::vector<int> held_;
  std::thread thread_;
};

}  // namespace Kestrune::Testing
