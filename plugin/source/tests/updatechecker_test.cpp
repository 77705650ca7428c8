/*
 * Tests the comparison of versions and the check of web addresses, then runs UpdateChecker against
 * a server on the local machine that answers as each test tells it. Answer and Version build the
 * service's JSON; the fixture's Check starts a server, does one check and returns which callback
 * ran and with what texts. Tests of a service that stalls run the check on a second thread, so
 * that they can end it by closing the server. Several of them wait for real time-outs and take
 * seconds.
 */
#include "plugin/source/updatechecker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "core/analytics/tests/support/loopbackserver.h"
#include "core/shared/tests/loggedby.h"

namespace {

using Kestrune::Testing::CLoopbackServer;

TEST(SplitVersion, LeavesOutEmptyParts) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  // Doubled, leading and trailing dots add nothing, and dots alone give an empty list. Splitting
  // does not judge the parts: `x` is kept, and only the comparison finds that it is no number.
  const Case cases[] = {{"4.4.10.11", {"4", "4", "10", "11"}}, {"4..4.", {"4", "4"}}, {"", {}}, {"...", {}},
                        {".5", {"5"}},                        {"4.x.1", {"4", "x", "1"}}};
  for (const Case& c : cases) EXPECT_EQ(SplitVersion(c.text), c.parts) << c.text;
}

TEST(CompareVersions, OrdersPartsOfAnySizeByValue) {
  struct Case {
    const char* a;
    const char* b;
    int result;  // 1 equal, 2 a older, 0 a newer
  };
  const Case cases[] = {
      {"4.4.10.11", "4.5.0.2", 2},
      {"4.5.0.2", "4.4.10.11", 0},
      {"4.4", "4.4.10.11", 1},  // only the parts both have
      {"4.4.10.9", "4.4.10.10", 2},
      {"4.4.10.11", "4.4.10.11", 1},
      {"04.4", "4.4", 1},
      {"4.4.10000", "4.4.9999", 0},  // five digits: the padded joining would misplace the part
      {"4.12345.0", "4.9999.99999", 0},
      {"4.4.10.11.1.1.1.1.1", "4.4.10.11.1.1.1.1.2", 2},   // joined, more digits than 64 bits hold
      {"4.99999999999999999999999", "4.99999999999999999999998", 0},  // beyond int as well
      {" 4.+4", "4.4", 1},
      {"4.-1", "4.0", 2},
      {"4.-2", "4.-1", 2},
      {"4.10abc", "4.9", 0},  // trailing characters ignored
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " against " << c.b;
}

TEST(CompareVersions, APartThatIsNotANumberIsReportedAndCountsAsEqual) {
  // Starts at a value that is none of the three results, so a comparison that gave no answer would
  // show.
  int result = -1;
  // The first parts are equal, then `x` cannot be converted, so neither is called newer and the
  // result is 1.
  const std::string log = Kestrune::Testing::LoggedBy(2, [&] { result = CompareVersions("4.x.1", "4.5"); });
  EXPECT_EQ(result, 1);
  EXPECT_NE(log.find("Caught exception"), std::string::npos) << log;
  EXPECT_NE(log.find("invalid stoi argument"), std::string::npos) << log;
}

TEST(IsWebAddress, OnlyHttpAndHttps) {
  EXPECT_TRUE(IsWebAddress("https://www.example.com/a"));
  EXPECT_TRUE(IsWebAddress("HTTP://example.com"));
  EXPECT_FALSE(IsWebAddress("file:///etc/passwd"));
  EXPECT_FALSE(IsWebAddress("javascript:alert(1)"));
  // The address must begin with the scheme itself; a space before it is enough for a refusal.
  EXPECT_FALSE(IsWebAddress(" https://x"));
  EXPECT_FALSE(IsWebAddress(""));
  EXPECT_FALSE(IsWebAddress("http:/"));
  EXPECT_FALSE(IsWebAddress("\xC3"));  // bytes that are not UTF-8
  // Case does not matter in the scheme, and broken UTF-8 after it does not spoil the match.
  EXPECT_TRUE(IsWebAddress("hTTpS://example.com/\xFF\xFE"));
}

// The answer of the version service with the given versions of the VST build's product and platform.
std::string Answer(const std::string& versions, const std::string& platform = "Win64") {
  return R"({"Products":[{"Name":"AurelayAAXPlugin4","Platforms":[{"Name":"Win32","Versions":[{"Status":"Release","Version":"4.9.0.0"}]}]},)"
         R"({"Name":"AurelayVSTPlugin4","Platforms":[{"Name":")" + platform + R"(","Versions":[)" + versions + "]}]}]}";
}

std::string Version(const char* status, const char* version, const char* url = "https://example.com/setup.exe") {
  // The changelog is made from the version, so a test can tell which entry was reported. Nothing
  // is escaped: the arguments must not need it.
  return std::string(R"({"Status":")") + status + R"(","Version":")" + version + R"(","DownloadUrl":")" + url +
         R"(","Changelog":"notes of )" + version + "\"}";
}

class UpdateCheckerTest : public ::testing::Test {
 protected:
  // `calls` counts the callbacks of all three kinds, so 0 means that nothing was reported and 2
  // would mean a double report. `kind` and `texts` come from the last one.
  struct Outcome {
    int calls = 0;
    std::string kind;
    std::vector<std::string> texts;
  };

  Outcome Check(CLoopbackServer::Reply reply, bool interactive = true) {
    // The server gives this same reply to every request and lives until the function returns.
    CLoopbackServer server([reply](const CLoopbackServer::Request&) { return reply; });
    Outcome outcome;
    UpdateChecker checker(
        [&](const std::string& own, const std::string& newest, const std::string& changelog, const std::string& url) {
          ++outcome.calls;
          outcome.kind = "available";
          outcome.texts = {own, newest, changelog, url};
        },
        [&](const std::string& own) {
          ++outcome.calls;
          outcome.kind = "uptodate";
          outcome.texts = {own};
        },
        [&] {
          ++outcome.calls;
          outcome.kind = "error";
        },
        UpdateChecker::VstBuild(), server.Url(""));
    // The callbacks write to `outcome` by reference and have run by the time this returns, so it
    // can be handed back straight away.
    checker.Check(interactive);
    // Copied while the server still exists; each further check replaces the list.
    requests = server.Requests();
    return outcome;
  }

  static CLoopbackServer::Reply Body(const std::string& body) {
    CLoopbackServer::Reply reply;
    reply.body = body;
    return reply;
  }

  std::vector<CLoopbackServer::Request> requests;
};

TEST_F(UpdateCheckerTest, AsksTheServiceOnceWithAGet) {
  // The service offers the version this build already has, so the check ends after this one
  // request.
  Check(Body(Answer(Version("Release", "4.4.10.11"))));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/InstallService.svc/rest/GetVersions");
  EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(UpdateCheckerTest, ReportsTheNewestReleaseOfTheOwnMajorVersion) {
  struct Case {
    const char* name;
    std::string versions;
    std::string kind;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"same version", Version("Release", "4.4.10.11"), "uptodate", {"4.4.10.11"}},
      {"newer release, newest not released",
       Version("Release", "4.4.10.12", "https://example.com/4.4.10.12.exe") + "," + Version("Beta", "4.5.0.0"),
       "available",
       {"4.4.10.11", "4.4.10.12", "notes of 4.4.10.12", "https://example.com/4.4.10.12.exe"}},
      {"numeric, not text order", Version("Release", "4.4.10.10") + "," + Version("Release", "4.4.10.9"),
       "uptodate",
       {"4.4.10.11"}},
      {"numeric newest", Version("Release", "4.4.10.9") + "," + Version("Release", "4.4.10.20") + "," +
                             Version("Release", "4.4.10.12"),
       "available",
       {"4.4.10.11", "4.4.10.20", "notes of 4.4.10.20", "https://example.com/setup.exe"}},
      // No release of the own major version is left: nothing newer for this build.
      {"other major only", Version("Release", "5.0.0.0"), "uptodate", {"4.4.10.11"}},
      {"major compared as text", Version("Release", "04.9.0.0"), "uptodate", {"4.4.10.11"}},
      {"no parts", Version("Release", "..") + "," + Version("Release", ""), "uptodate", {"4.4.10.11"}},
      // Counted as equal to every other version, it does not displace the newest found before it.
      {"a part that is no number", Version("Release", "4.5.0.1") + "," + Version("Release", "4.x.1"), "available",
       {"4.4.10.11", "4.5.0.1", "notes of 4.5.0.1", "https://example.com/setup.exe"}},
      {"a version text too long for a release", Version("Release", ("4.5." + std::string(300, '1')).c_str()),
       "uptodate", {"4.4.10.11"}},
      {"download address of another scheme", Version("Release", "4.5.0.0", "file:///c:/windows/system32/cmd.exe"),
       "available", {"4.4.10.11", "4.5.0.0", "notes of 4.5.0.0", ""}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Check(Body(Answer(c.versions)));
    EXPECT_EQ(outcome.calls, 1) << c.name;
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.texts, c.texts) << c.name;
  }
}

TEST_F(UpdateCheckerTest, AnswersWithoutTheOwnProductOrPlatformOrNotJsonReportNothing) {
  // With no entry for its own product and platform the checker stays silent; it does not claim to
  // be up to date. The same goes for JSON without the expected content.
  const std::string answers[] = {Answer(Version("Release", "4.5.0.0"), "Win32"),
                                 R"({"Products":[{"Name":"aurelayvstplugin4","Platforms":[]}]})", "not json",
                                 "{}", "null"};
  for (const std::string& answer : answers) EXPECT_EQ(Check(Body(answer)).calls, 0) << answer;
}

TEST_F(UpdateCheckerTest, AnswersThatAreCutShortOrEmpty) {
  CLoopbackServer::Reply shortened = Body(Answer(Version("Release", "4.5.0.0")));
  // Announces 100 bytes more than are sent. The JSON itself is complete, so only the missing bytes
  // can make this an error.
  shortened.declaredLength = static_cast<long long>(shortened.body.size()) + 100;
  EXPECT_EQ(Check(shortened).kind, "error");

  CLoopbackServer::Reply empty = Body("");
  // An empty answer that arrives whole is no error; it simply reports nothing.
  EXPECT_EQ(Check(empty).calls, 0);

  // A server that sends no length still has its answer read, to the end of the connection.
  CLoopbackServer::Reply withoutLength = Body(Answer(Version("Release", "4.5.0.0")));
  withoutLength.withoutLength = true;
  const Outcome outcome = Check(withoutLength);
  EXPECT_EQ(outcome.kind, "available");
  ASSERT_EQ(outcome.texts.size(), 4u);
  EXPECT_EQ(outcome.texts[1], "4.5.0.0");

  // One byte over the limit. As no length is announced, the excess can only be noticed while
  // reading.
  CLoopbackServer::Reply tooLong = Body(std::string(UpdateChecker::MaxAnswerBytes + 1, ' '));
  tooLong.withoutLength = true;
  EXPECT_EQ(Check(tooLong).kind, "error");
}

TEST_F(UpdateCheckerTest, NoServiceIsAnError) {
  std::string address;
  {
    // The server goes at the end of this block, which leaves an address where nothing listens any
    // more.
    CLoopbackServer gone([](const CLoopbackServer::Request&) { return CLoopbackServer::Reply{}; });
    address = gone.Url("");
  }
  for (bool interactive : {true, false}) {
    int errors = 0;
    // Only the error callback is set, and a failed connection must reach it once for either kind
    // of check.
    UpdateChecker checker(nullptr, nullptr, [&] { ++errors; }, UpdateChecker::VstBuild(), address);
    checker.Check(interactive);
    EXPECT_EQ(errors, 1);
  }
  // Empty callbacks are skipped.
  UpdateChecker silent(nullptr, nullptr, nullptr, UpdateChecker::VstBuild(), address);
  silent.Check(true);
}

TEST_F(UpdateCheckerTest, AnInteractiveCheckGivesUpOnASilentService) {
  CLoopbackServer::Reply hang;
  hang.hang = true;
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = Check(hang, true);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(outcome.kind, "error");
  // The lower bound shows that the check really waited and did not fail at once; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(seconds, 7.0);
  EXPECT_LT(seconds, 30.0);
}

// The automatic check runs where the editor opens: a service that takes the connection and never answers must
// not hold it for ever.
TEST_F(UpdateCheckerTest, AnAutomaticCheckGivesUpOnASilentServiceToo) {
  // Held in an optional so that the test can close it early, and built in place so that it need
  // not be moved.
  std::optional<CLoopbackServer> server(std::in_place, [](const CLoopbackServer::Request&) {
    CLoopbackServer::Reply hang;
    hang.hang = true;
    return hang;
  });
  int updates = 0, errors = 0;
  UpdateChecker checker([&](const std::string&, const std::string&, const std::string&,
                            const std::string&) { ++updates; },
                        nullptr, [&] { ++errors; }, UpdateChecker::VstBuild(), server->Url(""));
  const auto start = std::chrono::steady_clock::now();
  // Runs on another thread, so that this one can measure the wait and step in after a minute.
  auto check = std::async(std::launch::async, [&] { checker.Check(false); });
  // Noted before the server is closed, since closing it would make a stuck check end as well.
  const bool ended = check.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  server.reset();  // ends a check that still waits
  // The other thread uses the checker and the counters by reference, so they may be read only
  // after it has finished.
  check.wait();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(ended) << "still waiting after a minute";
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(errors, 1);
  EXPECT_GE(seconds, UpdateChecker::InteractiveTimeoutMs / 1000.0) << "no less patient than a user's check";
}

// A service that sends its answer a byte at a time, fast enough for the HTTP library's low-speed limit, must not
// hold the host's message thread for the minutes the whole answer would take. Both kinds of check share the
// deadline; the user's, the shorter, stands for both.
TEST_F(UpdateCheckerTest, AnAnswerThatTricklesInGivesUpWithinTheTimeOut) {
  std::optional<CLoopbackServer> server(std::in_place, [](const CLoopbackServer::Request&) {
    CLoopbackServer::Reply trickle;
    // Spaces after the JSON leave it valid, so nothing but the deadline can turn this answer into
    // an error.
    trickle.body = Answer(Version("Release", "4.5.0.0")) + std::string(100000, ' ');  // 400 s at 250 bytes/s
    trickle.trickleMs = 4;
    return trickle;
  });
  int calls = 0, errors = 0;
  UpdateChecker checker([&](const std::string&, const std::string&, const std::string&,
                            const std::string&) { ++calls; },
                        [&](const std::string&) { ++calls; }, [&] { ++errors; }, UpdateChecker::VstBuild(),
                        server->Url(""));
  auto check = std::async(std::launch::async, [&] { checker.Check(true); });
  // Twenty seconds beyond the time-out allow for a slow machine.
  const auto patience = std::chrono::milliseconds(UpdateChecker::InteractiveTimeoutMs + 20000);
  const bool ended = check.wait_for(patience) == std::future_status::ready;
  server.reset();  // ends a check that still reads
  check.wait();
  EXPECT_TRUE(ended) << "still reading long after the time-out";
  // What had arrived by the deadline is not evaluated, although the whole JSON may have been among
  // it.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(errors, 1);
}

TEST_F(UpdateCheckerTest, TheAaxBuildLooksForItsOwnProduct) {
  CLoopbackServer server([](const CLoopbackServer::Request&) {
    CLoopbackServer::Reply reply;
    reply.body = Answer(Version("Release", "4.4.10.11"));
    return reply;
  });
  std::string newest;
  UpdateChecker checker([&](const std::string&, const std::string& version, const std::string&,
                            const std::string&) { newest = version; },
                        nullptr, nullptr, UpdateChecker::AaxBuild(), server.Url(""));
  checker.Check(false);
  EXPECT_EQ(newest, "4.9.0.0");
}

}  // namespace
