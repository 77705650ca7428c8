#include "core/analytics/analyticsservice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/analytics/payload.h"
#include "core/analytics/tests/support/loopbackserver.h"
#include "core/shared/files.h"
#include "core/shared/zlib/zlib.h"
#include "platform/win32/clock.h"

namespace Kestrune::Analytics {
namespace {

namespace fs = std::filesystem;
using Testing::CLoopbackServer;
using Platform::CClock;

// Polls (real time, up to ten seconds) for what a worker thread does in the end.
template <typename Predicate>
bool Eventually(Predicate predicate) {
  for (int i = 0; i < 1000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return predicate();
}

Event Named(const std::string& type) {
  Event event;
  event.EventType = type;
  return event;
}

class AnalyticsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CClock::EnableVirtualTime();
    store = GetLocalAppDataPath() / "AnalyticsServiceTest" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(store);
  }
  void TearDown() override {
    CClock::DisableVirtualTime();
    fs::remove_all(store);
  }

  AnalyticsService::Settings Make(const std::string& url) {
    AnalyticsService::Settings s;
    s.ComputerId = "machine-1";
    s.Product = "AurelayAmbivox";
    s.Version = "4.4.10.11";
    s.SessionId = "0123456789ABCDEF0123456789ABCDEF";
    s.BatchMaxSize = 3;
    s.UploadUrl = url;
    s.StorePath = store;
    return s;
  }
  size_t StoredFiles() {
    size_t n = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(store, error)) n += entry.path().extension() == ".batch";
    return n;
  }
  // The batch a request carried, decrypted and inflated.
  static BatchRecord Received(const CLoopbackServer::Request& request) {
    const auto plain = DecryptPayload(std::vector<uint8_t>(request.body.begin(), request.body.end()));
    BatchRecord batch;
    EXPECT_TRUE(batch.Parse(std::string(plain.begin(), plain.end())));
    return batch;
  }
  static std::vector<std::string> Types(const BatchRecord& batch) {
    std::vector<std::string> types;
    for (const auto& text : batch.Events) {
      Event event;
      event.FromString(text);
      types.push_back(event.EventType);
    }
    return types;
  }

  fs::path store;
  CLoopbackServer accepting{[](const CLoopbackServer::Request&) { return CLoopbackServer::Reply{}; }};
};

TEST_F(AnalyticsServiceTest, AFullBatchIsPostedEncryptedWithItsEnvelope) {
  AnalyticsService service(Make(accepting.Url("/v1/batches")));
  const std::string before = std::to_string((CClock::SystemNow() - 116444736000000000ULL) / 10000);
  Event own = Named("C");
  own.EventTime = "42";
  service.PushEvent(Named("A"), true);
  service.PushEvent(Named("B"), true);
  ASSERT_TRUE(accepting.Requests().empty());
  service.PushEvent(own, false);
  ASSERT_TRUE(accepting.WaitForRequests(1));

  const auto request = accepting.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/batches");
  EXPECT_EQ(request.headers.at("content-type"), "application/octet-stream");
  const BatchRecord batch = Received(request);
  EXPECT_EQ(batch.Header.ComputerId, "machine-1");
  EXPECT_EQ(batch.Header.Product, "AurelayAmbivox");
  EXPECT_EQ(batch.Header.Version, "4.4.10.11");
  EXPECT_EQ(batch.Header.SessionId, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(Types(batch), (std::vector<std::string>{"A", "B", "C"}));
  Event first, last;
  first.FromString(batch.Events[0]);
  last.FromString(batch.Events[2]);
  EXPECT_EQ(first.EventTime, before);  // stamped on the (virtual) clock
  EXPECT_EQ(last.EventTime, "42");     // kept its own time
  EXPECT_TRUE(Eventually([&] { return StoredFiles() == 0; }));
}

TEST_F(AnalyticsServiceTest, PayloadFormFollowsEncryptAndCompress) {
  struct Case {
    bool encrypt, compress;
    const char* contentType;
    const char* encoding;
  };
  const Case cases[] = {{false, true, "application/json", "gzip"}, {false, false, "application/json", "none"}};
  for (const Case& c : cases) {
    CLoopbackServer server([](const CLoopbackServer::Request&) { return CLoopbackServer::Reply{}; });
    auto settings = Make(server.Url("/"));
    settings.Encrypt = c.encrypt;
    settings.Compress = c.compress;
    AnalyticsService service(settings);
    service.PushEvents({Named("TimeListened")});
    ASSERT_TRUE(server.WaitForRequests(1));
    const auto request = server.Requests()[0];
    EXPECT_EQ(request.headers.at("content-type"), c.contentType);
    const auto encoding = request.headers.find("content-encoding");
    EXPECT_EQ(encoding == request.headers.end() ? std::string("none") : encoding->second, c.encoding);
    std::string text = request.body;
    if (c.compress) {
      const auto plain = ZLib::Decompress(request.body.data(), request.body.size());
      text.assign(plain.begin(), plain.end());
    }
    BatchRecord batch;
    ASSERT_TRUE(batch.Parse(text));
    EXPECT_EQ(Types(batch), std::vector<std::string>{"TimeListened"});
  }
}

TEST_F(AnalyticsServiceTest, PushEventsClosesTheBatchAndAQuietSpellClosesAnUnfinishedOne) {
  auto settings = Make(accepting.Url("/"));
  // The first upload may still await its answer when the quiet spell passes: it must not time out then.
  settings.UploadTimeoutMs = 10 * settings.FlushIntervalMs;
  AnalyticsService service(settings);
  service.PushEvents({Named("A"), Named("B")});
  ASSERT_TRUE(accepting.WaitForRequests(1));
  service.PushEvent(Named("C"), true);
  CClock::AdvanceMilliseconds(settings.FlushIntervalMs);
  ASSERT_TRUE(accepting.WaitForRequests(2));
  EXPECT_EQ(Types(Received(accepting.Requests()[0])), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Types(Received(accepting.Requests()[1])), std::vector<std::string>{"C"});
}

TEST_F(AnalyticsServiceTest, ADisabledServiceRecordsAndUploadsNothing) {
  {
    AnalyticsService earlier(Make(""));
    earlier.PushEvents({Named("Stored while enabled")});
  }
  auto settings = Make(accepting.Url("/"));
  settings.Enabled = false;
  {
    AnalyticsService service(settings);
    service.PushEvents({Named("A"), Named("B"), Named("C")});
    service.PushEvent(Named("D"), true);
    CClock::AdvanceMilliseconds(settings.FlushIntervalMs);
  }
  EXPECT_EQ(StoredFiles(), 1u);  // the earlier batch, kept untouched
  EXPECT_TRUE(accepting.Requests().empty());
}

// Every way an upload can fail keeps the batch; the next service on the same store delivers it.
TEST_F(AnalyticsServiceTest, UndeliveredBatchesSurviveARestartAndAreDeliveredLater) {
  struct Case {
    const char* name;
    CLoopbackServer::Reply reply;
  };
  const Case cases[] = {
      {"error status", {500, "busy", false, false}},
      {"not found", {404, "", false, false}},
      {"closed without answer", {200, "", false, true}},
      {"time-out", {200, "", true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(store);
    {
      CLoopbackServer failing([&](const CLoopbackServer::Request&) { return c.reply; });
      auto settings = Make(failing.Url("/"));
      settings.UploadTimeoutMs = 5000;
      AnalyticsService service(settings);
      service.PushEvents({Named("Kept"), Named("Also kept")});
      ASSERT_TRUE(failing.WaitForRequests(1));
      if (c.reply.hang) CClock::AdvanceMilliseconds(5000);
      ASSERT_TRUE(Eventually([&] { return StoredFiles() == 1; }));
      service.PushEvent(Named("Unfinished"), true);
    }
    ASSERT_EQ(StoredFiles(), 2u);  // the failed batch and the unfinished one

    CLoopbackServer later([](const CLoopbackServer::Request&) { return CLoopbackServer::Reply{}; });
    AnalyticsService restarted(Make(later.Url("/")));
    ASSERT_TRUE(later.WaitForRequests(2));
    EXPECT_EQ(Types(Received(later.Requests()[0])), (std::vector<std::string>{"Kept", "Also kept"}));
    EXPECT_EQ(Types(Received(later.Requests()[1])), std::vector<std::string>{"Unfinished"});
    EXPECT_TRUE(Eventually([&] { return StoredFiles() == 0; }));
  }
}

TEST_F(AnalyticsServiceTest, AnUnreachableServerKeepsTheBatch) {
  std::string url;
  {
    CLoopbackServer gone([](const CLoopbackServer::Request&) { return CLoopbackServer::Reply{}; });
    url = gone.Url("/");
  }
  {
    AnalyticsService service(Make(url));
    service.PushEvents({Named("Offline")});
  }
  EXPECT_EQ(StoredFiles(), 1u);
  AnalyticsService restarted(Make(accepting.Url("/")));
  ASSERT_TRUE(accepting.WaitForRequests(1));
  EXPECT_EQ(Types(Received(accepting.Requests()[0])), std::vector<std::string>{"Offline"});
}

TEST_F(AnalyticsServiceTest, ADamagedStoredBatchIsSkippedAndTheOthersAreDelivered) {
  {
    AnalyticsService offline(Make(""));  // no address: nothing is uploaded
    offline.PushEvents({Named("First")});
    offline.PushEvents({Named("Second")});
  }
  ASSERT_EQ(StoredFiles(), 2u);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(store)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::ofstream(files[0], std::ios::trunc) << "{\"Header\": {\"Product\": ";  // cut short
  std::ofstream(store / "9999999999999-damaged-1.batch") << "{\"Header\":{},\"Events\":[]}";

  AnalyticsService restarted(Make(accepting.Url("/")));
  ASSERT_TRUE(accepting.WaitForRequests(1));
  EXPECT_EQ(Types(Received(accepting.Requests()[0])), std::vector<std::string>{"Second"});
  EXPECT_TRUE(Eventually([&] { return StoredFiles() == 2; }));  // the damaged ones stay, untouched
  EXPECT_TRUE(fs::exists(files[0]));
}

TEST_F(AnalyticsServiceTest, HooksReplaceTheStoreFiles) {
  std::mutex mutex;
  std::map<std::string, std::string> kept;
  std::vector<std::string> deleted;
  BatchRecord old;
  old.Header.SessionId = "old session";
  old.Events = {Event(Named("FromHook")).ToString()};
  kept["0000000000001-old-1"] = old.ToString();
  kept["0000000000002-bad-1"] = "not json";

  auto settings = Make(accepting.Url("/"));
  settings.StoreOnEveryEvent = true;
  settings.LoadBatches = [&] {
    std::lock_guard lock(mutex);
    std::vector<StoredBatch> batches;
    for (const auto& [name, text] : kept) batches.push_back({name, text});
    return batches;
  };
  settings.StoreBatch = [&](const StoredBatch& batch) {
    std::lock_guard lock(mutex);
    kept[batch.name] = batch.text;
  };
  settings.DeleteBatch = [&](const std::string& name) {
    std::lock_guard lock(mutex);
    kept.erase(name);
    deleted.push_back(name);
  };
  {
    AnalyticsService service(settings);
    ASSERT_TRUE(accepting.WaitForRequests(1));
    EXPECT_EQ(Received(accepting.Requests()[0]).Header.SessionId, "old session");
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard lock(mutex);
      return !deleted.empty();  // the delivered batch is gone from the store
    }));
    service.PushEvent(Named("Pending"), true);
    ASSERT_TRUE(Eventually([&] {
      std::lock_guard lock(mutex);
      return kept.size() == 2;  // stored after the event although its batch is not full
    }));
  }
  EXPECT_EQ(StoredFiles(), 0u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(deleted, std::vector<std::string>{"0000000000001-old-1"});
  EXPECT_EQ(kept.count("0000000000002-bad-1"), 1u);
}

TEST_F(AnalyticsServiceTest, TerminateRunsOnceAndEndsARunningUpload) {
  CLoopbackServer hanging([](const CLoopbackServer::Request&) { return CLoopbackServer::Reply{200, "", true}; });
  {
    AnalyticsService service(Make(hanging.Url("/")));
    service.PushEvents({Named("A")});
    ASSERT_TRUE(hanging.WaitForRequests(1));
    service.Terminate();
    service.Terminate();
    service.PushEvent(Named("After"), true);  // kept for the next run
  }
  EXPECT_EQ(StoredFiles(), 2u);
}

}  // namespace
}  // namespace Kestrune::Analytics
