#pragma once

#include <map>
#include <string>

namespace Kestrune::ZendeskAPI {

// Receives the outcome of a CWebRequest.
class CWebRequestOwner {
 public:
  virtual ~CWebRequestOwner() = default;
  // The whole response text, whatever the HTTP status.
  virtual void OnSuccess(const std::string& body) = 0;
  // No answer: no connection, a time-out or a cancelled request.
  virtual void OnFailure() = 0;
};

// One help-desk HTTP request. The owner fills the extra headers, then starts it; the result goes to the
// owner.
class CWebRequest {
 public:
  virtual ~CWebRequest() = default;
  virtual void Start() = 0;
  virtual void Cancel() = 0;
  virtual std::map<std::string, std::string>& GetHeaders() = 0;
};

}  // namespace Kestrune::ZendeskAPI
