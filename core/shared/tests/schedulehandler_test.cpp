#include "core/shared/schedulehandler.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/shared/tests/callcounter.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"

namespace Kestrune {
namespace {

using Platform::CClock;

std::shared_ptr<CScheduledJob> Job(bool repeat, int countdown, int period, std::function<void()> callback) {
  auto job = std::make_shared<CScheduledJob>();
  job->repeat = repeat;
  job->countdown = countdown;
  job->period = period;
  job->callback = std::move(callback);
  return job;
}

class ScheduleHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { CClock::EnableVirtualTime(); }
  void TearDown() override { CClock::DisableVirtualTime(); }

  // Puts `jobs` and, last, a job that runs on every pass into the list with a single wake, and waits for
  // that wake's pass; afterwards each pass is a tick.
  void Start(CScheduleHandler& handler, std::vector<std::shared_ptr<CScheduledJob>> jobs) {
    const size_t before = sentinel.Count();
    {
      std::lock_guard lock(handler.lock);
      for (auto& job : jobs) handler.jobs.push_back(job);
      handler.jobs.push_back(Job(true, 1, 1, [this] { sentinel.Record(); }));
    }
    Platform::SetEvent(handler.wakeEvent);
    ASSERT_TRUE(sentinel.WaitFor(before + 1));
  }
  // Moves the clock on by whole seconds, waiting for each tick's pass.
  void Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      const size_t before = sentinel.Count();
      CClock::AdvanceMilliseconds(1000);
      ASSERT_TRUE(sentinel.WaitFor(before + 1));
    }
  }
  CCallCounter sentinel;
  CCallCounter calls;
};

TEST_F(ScheduleHandlerTest, JobsRunWhenTheirCountdownEnds) {
  struct Case {
    bool repeat;
    int countdown;
    int period;
    int seconds;
    size_t runs;
  };
  const Case cases[] = {
      {false, 0, 0, 0, 1},  // due at once: runs on the wake
      {false, 1, 0, 5, 1},  // due at once, once only
      {false, 3, 0, 2, 0},  // 3 -> 2 -> 1
      {false, 3, 0, 3, 1},  // runs on the third tick
      {true, 2, 3, 1, 0},   // 2 -> 1
      {true, 2, 3, 2, 1},   // first run on the second tick
      {true, 2, 3, 5, 2},   // then every third tick
      {true, 2, 1, 4, 3},   // period 1: every tick after the first run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "repeat " << c.repeat << " countdown " << c.countdown << " period " << c.period
                                    << " after " << c.seconds << " s");
    CCallCounter runs;
    CScheduleHandler handler;
    Start(handler, {Job(c.repeat, c.countdown, c.period, [&] { runs.Record(); })});
    Tick(c.seconds);
    EXPECT_EQ(runs.Count(), c.runs);
  }
}

TEST_F(ScheduleHandlerTest, WakesDoNotCountAsTicks) {
  CScheduleHandler handler;
  Start(handler, {Job(false, 3, 0, [&] { calls.Record("job"); })});
  for (int i = 0; i < 5; ++i) {
    const size_t before = sentinel.Count();
    Platform::SetEvent(handler.wakeEvent);
    ASSERT_TRUE(sentinel.WaitFor(before + 1));
  }
  Tick(2);
  EXPECT_EQ(calls.Count(), 0u);
  Tick(1);
  EXPECT_EQ(calls.Count(), 1u);
}

TEST_F(ScheduleHandlerTest, RemovedJobsNeverRun) {
  CScheduleHandler handler;
  {
    std::lock_guard lock(handler.lock);
    handler.jobs.push_back(Job(true, 1, 1, [&] { calls.Record("removed"); }));
  }
  handler.RemoveAllJobs();
  Start(handler, {});
  Tick(3);
  EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(ScheduleHandlerTest, WithAPosterCallbacksAreHandedOverInsteadOfRun) {
  std::mutex mutex;
  std::deque<std::function<void()>> posted;
  CScheduleHandler handler([&](std::function<void()> task) {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
    calls.Record("posted");
  });
  bool ran = false;
  handler.AddJob(Job(false, 0, 0, [&] { ran = true; }));
  ASSERT_TRUE(calls.WaitFor(1));
  EXPECT_FALSE(ran);
  std::lock_guard lock(mutex);
  ASSERT_EQ(posted.size(), 1u);
  posted.front()();
  EXPECT_TRUE(ran);
}

TEST_F(ScheduleHandlerTest, AFailingJobIsLoggedAndTheOthersRun) {
  CScheduleHandler handler;
  handler.AddJob(Job(false, 0, 0, [] { throw std::runtime_error("job failed"); }));
  handler.AddJob(Job(false, 0, 0, [&] { calls.Record("next"); }));
  EXPECT_TRUE(calls.WaitFor(1));
}

}  // namespace
}  // namespace Kestrune
