#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/feedback/authdata.h"
#include "core/feedback/webrequest.h"

namespace Kestrune::ZendeskAPI {

// Where the help desk is and who the program talks to it as. The addresses are left empty for the
// deployment to fill; the agent's token is a secret and is never logged.
struct CHelpDeskSettings {
  // API base address of each of the two help-desk accounts, ending in "/" (the second one in "/api/v2/").
  std::string baseAddresses[2];
  std::string agentUser;
  std::string agentToken;
};

// The help-desk feedback request: step 1 creates or updates the sender as a help-desk user, step 2 files
// the ticket. The exchange runs on the calling thread; Send returns after exactly one of the callbacks.
class CFeedbackWebRequest : public CWebRequestOwner {
 public:
  static constexpr int DefaultProduct = 1;
  static constexpr int DefaultTimeoutMs = 7500;

  CFeedbackWebRequest(int product, std::string email, std::string comment, std::vector<std::string> osTags,
                      int timeoutMs, std::function<void()> onSuccess, std::function<void()> onFailure,
                      CHelpDeskSettings settings = CHelpDeskSettings());
  // The plug-in's form: product 1, 7500 ms.
  CFeedbackWebRequest(std::string email, std::string comment, std::vector<std::string> osTags,
                      std::function<void()> onSuccess, std::function<void()> onFailure,
                      CHelpDeskSettings settings = CHelpDeskSettings());
  ~CFeedbackWebRequest() override;

  // Sends step 1 (again, for a retry) and returns once the exchange has ended.
  void Send();
  // Sends one step; an empty authenticating user selects the agent account.
  void SendRequest(const std::string& address, const std::string& body, int step,
                   const std::string& authenticatingUser);

  // Judges the step by the JSON of the answer alone, whatever the HTTP status.
  void OnSuccess(const std::string& body) override;
  void OnFailure() override;

 private:
  void Finish(bool success);
  std::string TicketBody() const;

  std::string email_;
  std::string comment_;
  std::vector<std::string> osTags_;
  int timeoutMs_;
  std::function<void()> onSuccess_;
  std::function<void()> onFailure_;
  CHelpDeskSettings settings_;
  std::string base_;
  int step_ = 0;
  bool finished_ = false;
  std::unique_ptr<CWebRequest> transport_;
  std::vector<std::unique_ptr<CWebRequest>> retired_;  // earlier steps' transports, whose Start may still be on the stack
};

}  // namespace Kestrune::ZendeskAPI
