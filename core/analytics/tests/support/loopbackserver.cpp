/*
 * Serves scripted HTTP replies to tests from one background thread that takes connections one
 * after another. For each connection the thread reads a whole request, asks the handler for a
 * reply, records the request and then answers, holds or closes the connection as the reply says.
 * The mutex guards the recorded requests, which the test's threads read, and a pipe carries the
 * signal to stop.
 */
#include "core/analytics/tests/support/loopbackserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace Kestrune::Testing {

CLoopbackServer::CLoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so the system picks a free one when binding, and getsockname reads
  // back which it was.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe(stopPipe_) != 0)
    throw std::runtime_error("loopback server could not listen");
  port_ = ntohs(address.sin_port);
  // The thread starts last because Serve uses the listener and the pipe at once.
  thread_ = std::thread(&CLoopbackServer::Serve, this);
}

// The byte in the pipe wakes the thread from its poll, whether in Serve or in SendTrickle.
// Descriptors are closed only after the join, when the thread can no longer use them; held_ needs
// no lock for the same reason.
CLoopbackServer::~CLoopbackServer() {
  (void)!write(stopPipe_[1], "x", 1);
  thread_.join();
  for (int connection : held_) close(connection);
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string CLoopbackServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<CLoopbackServer::Request> CLoopbackServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool CLoopbackServer::WaitForRequests(size_t count) {
  std::unique_lock lock(mutex_);
  // The condition is checked before waiting, so requests that came earlier count too. The result
  // is false when the time runs out.
  return arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
}

void CLoopbackServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // The stop signal is looked at first, so a connection still waiting at that moment is not
    // served.
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) continue;
    Request request;
    if (!ReadRequest(connection, request)) {
      close(connection);
      continue;
    }
    // The handler runs without the lock, so it may itself call Requests or take its time. The
    // current request is not yet in the list then.
    const Reply reply = handler_(request);
    {
      std::lock_guard lock(mutex_);
      // Recorded before anything is sent, so a client that has its reply can rely on finding the
      // request in the list.
      requests_.push_back(request);
      arrived_.notify_all();
    }
    if (reply.hang) {
      held_.push_back(connection);
      continue;
    }
    if (!reply.close) {
      // A declared length of 100 with a 5-byte body announces 100, sends 5 and closes, which the
      // client sees as a response cut short.
      const long long length = reply.declaredLength >= 0 ? reply.declaredLength : static_cast<long long>(reply.body.size());
      const std::string lengthHeader = reply.withoutLength ? "" : "Content-Length: " + std::to_string(length) + "\r\n";
      const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\n" + lengthHeader +
                               "Connection: close\r\n\r\n";
      if (reply.trickleMs > 0) {
        (void)!send(connection, head.data(), head.size(), MSG_NOSIGNAL);
        SendTrickle(connection, reply);
      } else {
        const std::string text = head + reply.body;
        (void)!send(connection, text.data(), text.size(), MSG_NOSIGNAL);
      }
    }
    close(connection);
  }
}

void CLoopbackServer::SendTrickle(int connection, const Reply& reply) {
  for (const char byte : reply.body) {
    pollfd stop{stopPipe_[0], POLLIN, 0};
    // The poll doubles as the pause: it returns 0 once trickleMs has passed, and anything else
    // ends the reply. The pause comes before each byte, so 10 bytes at 50 ms take about half a
    // second. The stop byte is not read from the pipe, so Serve finds it afterwards and returns.
    if (poll(&stop, 1, reply.trickleMs) != 0) return;  // the server ends
    if (send(connection, &byte, 1, MSG_NOSIGNAL) != 1) return;
  }
}

bool CLoopbackServer::ReadRequest(int connection, Request& request) {
  std::string data;
  char buffer[4096];
  size_t headerEnd;
  // A request may arrive in pieces, so data is collected until the blank line that ends the
  // headers. What was received beyond it already belongs to the body.
  while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  size_t lineEnd = data.find("\r\n");
  const std::string requestLine = data.substr(0, lineEnd);
  const size_t space1 = requestLine.find(' ');
  const size_t space2 = requestLine.find(' ', space1 + 1);
  request.method = requestLine.substr(0, space1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from position
  // 4.
  request.path = requestLine.substr(space1 + 1, space2 - space1 - 1);
  size_t position = lineEnd + 2;
  while (position < headerEnd) {
    lineEnd = data.find("\r\n", position);
    const std::string line = data.substr(position, lineEnd - position);
    position = lineEnd + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    // A value of nothing but spaces finds no other character, and the erase then clears it whole.
    value.erase(0, value.find_first_not_of(' '));
    request.headers[name] = value;
  }
  const size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
  request.body = data.substr(headerEnd + 4);
  // Without a Content-Length the length is 0, and the body is whatever arrived together with the
  // headers.
  while (request.body.size() < length) {
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace Kestrune::Testing
