#pragma once

#include <memory>
#include <mutex>

#include "core/feedback/authdata.h"
#include "core/feedback/webrequest.h"
#include "platform/win32/types.h"

namespace Kestrune {
class CCurlRequest;
}

namespace Kestrune::ZendeskAPI {

// A POST over libcurl. Start runs the exchange on the calling thread and calls the owner before it
// returns; the time-out (on the platform clock) and Cancel end it as a failure.
class CCurlWebRequest : public CWebRequest {
 public:
  CCurlWebRequest(std::string address, CAuthData auth, std::string body, CWebRequestOwner* owner,
                  Platform::DWORD timeoutMs);
  ~CCurlWebRequest() override;

  void Start() override;
  void Cancel() override;
  std::map<std::string, std::string>& GetHeaders() override { return headers_; }

 private:
  std::string address_;
  CAuthData auth_;
  std::string body_;
  CWebRequestOwner* owner_;
  Platform::DWORD timeoutMs_;
  std::map<std::string, std::string> headers_;
  std::mutex mutex_;
  bool cancelled_ = false;
  CCurlRequest* running_ = nullptr;
};

}  // namespace Kestrune::ZendeskAPI
