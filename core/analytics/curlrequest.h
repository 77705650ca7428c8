#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/types.h"

namespace Kestrune {

// The outcome of one HTTP exchange.
struct HttpResponse {
  bool completed = false;  // an answer arrived (any status)
  long status = 0;
  std::string body;
  std::string error;  // why it did not complete: libcurl's text, "timed out" or "cancelled"
};

// One HTTP POST over libcurl, performed on the calling thread. Its time-out (the whole exchange) is a
// one-shot timer on the platform clock, so that tests drive it in virtual time; the loopback address never
// goes through a proxy.
class CCurlRequest {
 public:
  CCurlRequest(std::string url, std::map<std::string, std::string> headers, std::string body,
               Platform::DWORD timeoutMs);
  CCurlRequest(const CCurlRequest&) = delete;
  CCurlRequest& operator=(const CCurlRequest&) = delete;

  HttpResponse Perform();
  // Ends a running Perform (from any thread) with "cancelled"; before Perform it makes Perform end at once.
  void Cancel();

 private:
  void Interrupt();

  std::string url_;
  std::map<std::string, std::string> headers_;
  std::string body_;
  Platform::DWORD timeoutMs_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> timedOut_{false};
  std::mutex multiMutex_;  // held while waking the transfer and while the handle is set or cleared
  void* multi_ = nullptr;  // the CURLM* of the running transfer
};

}  // namespace Kestrune
