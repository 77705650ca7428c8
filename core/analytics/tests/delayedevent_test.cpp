/*
 * Checks, through a mocked analytics service, that a delayed event hands itself to
 * PushDelayedEvent when its lifetime ends, carrying the fields it has at that moment. The factory
 * functions run through the same mock and are compared with exact JSON text, and the session id
 * generator is sampled for shape and uniqueness. Expectations have to be set before the event
 * dies, because that is when the push happens.
 */
#include "core/analytics/delayedevent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/shared/tests/patterns.h"

namespace Kestrune::Analytics {
namespace {

class MockService : public IAnalyticsService {
 public:
  MOCK_METHOD(void, PushEvent, (const Event&, bool), (override));
  MOCK_METHOD(void, PushDelayedEvent, (const Event&), (override));
  MOCK_METHOD(void, SetUserId, (const std::string&), (override));
  MOCK_METHOD(std::string, GetPlatformVersion, (), (const, override));
};

std::string Text(const Event& event) { return Event(event).ToString(); }

TEST(DelayedEvent, PushesItselfOnceWhenItGoesOutOfScopeWithTheFieldsAddedUntilThen) {
  MockService service;
  std::string pushed;
  // WillOnce makes a second push fail the test. The text is taken inside the action, since the
  // event is ending and the reference must not be kept.
  EXPECT_CALL(service, PushDelayedEvent(testing::_)).WillOnce([&](const Event& e) { pushed = Text(e); });
  {
    DelayedEvent launch = CreateSoftwareLaunchEvent(&service);
    launch.Fields.AddString("DAW", "Host");
  }
  EXPECT_THAT(pushed, testing::MatchesRegex(
                          R"(\{"EventTime":"","Category":"Start","TimezoneOffset":"","EventType":"SoftwareLaunch",)"
                          R"("Fields":\[\{"Name":"ImageName","ValueString":"[^"/]+"\},)"
                          R"(\{"Name":"DAW","ValueString":"Host"\}\]\})"));
}

// There is nothing to expect here: the test passes when adding a field and ending the event both
// get by without a service.
TEST(DelayedEvent, ANullServiceMakesItInert) {
  DelayedEvent event = CreateSoftwareQuitEvent(nullptr);
  event.Fields.AddBool("Ignored", true);
}

TEST(DelayedEvent, Factories) {
  struct Case {
    std::function<DelayedEvent(IAnalyticsService*)> make;
    std::string text;
  };
  // The last two cases differ in the reason: an empty one leaves the Reason field out altogether,
  // while ErrorCode is still written.
  const Case cases[] = {
      {[](IAnalyticsService* s) { return CreateSoftwareQuitEvent(s); },
       R"({"EventTime":"","TimezoneOffset":"","EventType":"SoftwareQuit","Fields":[]})"},
      {[](IAnalyticsService* s) { return CreateUnexpectedErrorEvent(s, "BrowserClient::OnLoadError", -3); },
       R"({"EventTime":"","Category":"Error","TimezoneOffset":"","EventType":"UnexpectedError","Fields":[)"
       R"({"Name":"Reason","ValueString":"BrowserClient::OnLoadError"},{"Name":"ErrorCode","ValueInt":-3}]})"},
      {[](IAnalyticsService* s) { return CreateUnexpectedErrorEvent(s, "", 7); },
       R"({"EventTime":"","Category":"Error","TimezoneOffset":"","EventType":"UnexpectedError","Fields":[)"
       R"({"Name":"ErrorCode","ValueInt":7}]})"},
  };
  for (const Case& c : cases) {
    MockService service;
    std::string pushed;
    EXPECT_CALL(service, PushDelayedEvent(testing::_)).WillOnce([&](const Event& e) { pushed = Text(e); });
    // The returned event is a temporary that dies at the end of this statement, so the push has
    // happened before the comparison below.
    c.make(&service);
    EXPECT_EQ(pushed, c.text);
  }
}

TEST(NewSessionId, ThirtyTwoUpperCaseHexDigitsNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = NewSessionId();
    EXPECT_TRUE(Kestrune::Testing::MatchesPattern(id, "[0-9A-F]{32}")) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so 100 entries mean that no id came twice.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace Kestrune::Analytics
