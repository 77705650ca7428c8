/*
 * Runs one blocking POST and reports its outcome to the owner. The request lives on Start's stack,
 * and running_ lends it to Cancel, under the mutex, for as long as it exists.
 */
#include "core/feedback/curlwebrequest.h"

#include "core/analytics/curlrequest.h"

namespace Kestrune::ZendeskAPI {

CCurlWebRequest::CCurlWebRequest(std::string address, CAuthData auth, std::string body, CWebRequestOwner* owner,
                                 Platform::DWORD timeoutMs)
    : address_(std::move(address)), auth_(std::move(auth)), body_(std::move(body)), owner_(owner),
      timeoutMs_(timeoutMs) {}

CCurlWebRequest::~CCurlWebRequest() = default;

void CCurlWebRequest::Start() {
  std::map<std::string, std::string> headers = headers_;
  const std::string authorization = auth_.GetAuthorizationHeader();
  if (!authorization.empty()) headers["Authorization"] = authorization;
  CCurlRequest request(address_, headers, body_, timeoutMs_);
  {
    std::lock_guard lock(mutex_);
    // A Cancel that came before this block left only the flag, so it is applied here; a later one
    // finds running_ set. The flag is never cleared, so a cancelled object stays cancelled.
    if (cancelled_) request.Cancel();
    running_ = &request;
  }
  const HttpResponse response = request.Perform();
  {
    std::lock_guard lock(mutex_);
    running_ = nullptr;
  }
  // The owner is called with the mutex released, so it may call Cancel from its callback without
  // deadlocking.
  if (response.completed)
    owner_->OnSuccess(response.body);
  else
    owner_->OnFailure();
}

void CCurlWebRequest::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (running_) running_->Cancel();
}

}  // namespace Kestrune::ZendeskAPI
