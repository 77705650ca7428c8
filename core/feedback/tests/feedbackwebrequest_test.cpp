#include "core/feedback/feedbackwebrequest.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/analytics/tests/support/loopbackserver.h"
#include "core/shared/encoding/base64.h"
#include "platform/win32/clock.h"

namespace Kestrune::ZendeskAPI {
namespace {

using Testing::CLoopbackServer;
using Reply = CLoopbackServer::Reply;

constexpr const char* kUserActive = R"({"user":{"id":7,"email":"ann@example.com","active":true}})";
constexpr const char* kTicketNew = R"({"request":{"id":9,"status":"new"}})";

std::string Basic(const std::string& credentials) {
  return "Basic " + Base64Encode(credentials.data(), credentials.size());
}

struct Outcome {
  int successes = 0;
  int failures = 0;
};

class FeedbackWebRequestTest : public ::testing::Test {
 protected:
  CHelpDeskSettings Settings(CLoopbackServer& server) {
    CHelpDeskSettings settings;
    settings.baseAddresses[0] = server.Url("/first/api/v2/");
    settings.baseAddresses[1] = server.Url("/api/v2/");
    settings.agentUser = "agent@example.com";
    settings.agentToken = "secret-token";
    return settings;
  }
  // Answers step 1 and step 2 by path.
  static CLoopbackServer::Handler Answers(Reply user, Reply ticket) {
    return [user, ticket](const CLoopbackServer::Request& request) {
      return request.path.ends_with("users/create_or_update.json") ? user : ticket;
    };
  }
  Outcome Send(CLoopbackServer& server, const std::string& email = "ann@example.com") {
    Outcome outcome;
    CFeedbackWebRequest request(
        email, "The bass is too loud", {"os_other", "os_version_6"}, [&] { ++outcome.successes; },
        [&] { ++outcome.failures; }, Settings(server));
    request.Send();
    return outcome;
  }
};

TEST_F(FeedbackWebRequestTest, TwoStepsFileTheTicket) {
  CLoopbackServer server(Answers({200, kUserActive}, {201, kTicketNew}));
  const Outcome outcome = Send(server);
  EXPECT_EQ(outcome.successes, 1);
  EXPECT_EQ(outcome.failures, 0);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("accept"),
              "application/json, application/xml, text/json, text/x-json, text/javascript, text/xml");
  }
  EXPECT_EQ(requests[0].path, "/api/v2/users/create_or_update.json");
  EXPECT_EQ(requests[0].body, R"({"user":{"name":"ann@example.com","email":"ann@example.com"}})");
  EXPECT_EQ(requests[0].headers.at("authorization"), Basic("agent@example.com/token:secret-token"));
  EXPECT_EQ(requests[1].path, "/api/v2/requests.json");
  EXPECT_EQ(requests[1].headers.at("authorization"), Basic("ann@example.com/token:secret-token"));
  EXPECT_EQ(requests[1].body,
            R"({"request":{"requester":{"name":"ann@example.com","email":"ann@example.com"},"subject":"Feedback",)"
            R"("comment":{"body":"The bass is too loud"},"tags":["os_other","os_version_6"]}})");
}

TEST_F(FeedbackWebRequestTest, EveryOtherOutcomeCallsTheFailureHandlerOnce) {
  struct Case {
    const char* name;
    Reply user;
    Reply ticket;
    size_t requests;
    int successes;
  };
  const Case cases[] = {
      {"another user's e-mail", {200, R"({"user":{"email":"bob@example.com","active":true}})"}, {}, 1, 0},
      {"user not active", {200, R"({"user":{"email":"ann@example.com","active":false}})"}, {}, 1, 0},
      {"no user", {200, R"({"error":"RecordInvalid"})"}, {}, 1, 0},
      {"not JSON", {200, "<html>busy</html>"}, {}, 1, 0},
      {"closed without answer", {200, "", false, true}, {}, 1, 0},
      {"ticket not new", {200, kUserActive}, {201, R"({"request":{"status":"open"}})"}, 2, 0},
      {"ticket answer not JSON", {200, kUserActive}, {201, "{\"request\":"}, 2, 0},
      {"ticket refused", {200, kUserActive}, {422, R"({"error":"invalid"})"}, 2, 0},
      // Judged by the JSON alone: an error status with the expected answer still succeeds.
      {"error status, good answers", {500, kUserActive}, {500, kTicketNew}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoopbackServer server(Answers(c.user, c.ticket));
    const Outcome outcome = Send(server);
    EXPECT_EQ(outcome.successes, c.successes);
    EXPECT_EQ(outcome.failures, 1 - c.successes);
    EXPECT_EQ(server.Requests().size(), c.requests);
  }
}

TEST_F(FeedbackWebRequestTest, ATimeOutOnThePlatformClockIsAFailure) {
  Platform::CClock::EnableVirtualTime();
  CLoopbackServer server(Answers({200, "", true}, {}));
  Outcome outcome;
  std::thread sender([&] { outcome = Send(server); });
  ASSERT_TRUE(server.WaitForRequests(1));
  Platform::CClock::AdvanceMilliseconds(CFeedbackWebRequest::DefaultTimeoutMs);
  sender.join();
  Platform::CClock::DisableVirtualTime();
  EXPECT_EQ(outcome.successes, 0);
  EXPECT_EQ(outcome.failures, 1);
}

TEST_F(FeedbackWebRequestTest, AnUnreachableOrUnsetDeskFails) {
  std::string url;
  {
    CLoopbackServer gone(Answers({}, {}));
    url = gone.Url("/api/v2/");
  }
  for (const std::string& base : {url, std::string()}) {
    Outcome outcome;
    CHelpDeskSettings settings;
    settings.baseAddresses[1] = base;
    CFeedbackWebRequest request(
        "ann@example.com", "hi", {}, [&] { ++outcome.successes; }, [&] { ++outcome.failures; }, settings);
    request.Send();
    EXPECT_EQ(outcome.successes, 0);
    EXPECT_EQ(outcome.failures, 1);
  }
}

TEST_F(FeedbackWebRequestTest, TheProductChoosesTheAccountAndARetrySendsAgain) {
  CLoopbackServer server(Answers({200, kUserActive}, {201, kTicketNew}));
  Outcome outcome;
  CFeedbackWebRequest request(
      0, "ann@example.com", "hi", {}, 1000, [&] { ++outcome.successes; }, [&] { ++outcome.failures; },
      Settings(server));
  request.Send();
  request.Send();
  EXPECT_EQ(outcome.successes, 2);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/first/api/v2/users/create_or_update.json");
  EXPECT_EQ(requests[3].path, "/first/api/v2/requests.json");
}

}  // namespace
}  // namespace Kestrune::ZendeskAPI
