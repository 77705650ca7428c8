/*
 * Checks task posting, delays, shutdown and thread checks of the framework's threads. In the
 * fixture's tests the test thread is TID_UI, so a task posted there runs only while RunUntilQuit
 * pumps messages, and a QuitTask posted behind the others ends that pumping. Tasks for other
 * threads run by themselves, and their results are gathered in a CCollector or read after the
 * quit.
 */
#include "platform/cef/cef_task.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cef/tests/frameworktesting.h"
#include "platform/win32/clock.h"
#include "platform/win32/tests/polling.h"

namespace Platform::Cef {
namespace {

using Testing::CCollector;
using Testing::QuitTask;
using Testing::RunUntilQuit;

// Counts its runs and its release.
class CCountingTask : public CefTask {
 public:
  // Both counters belong to the test and must outlive the task, whose destructor still writes to
  // one of them.
  CCountingTask(int& runs, int& released) : runs_(runs), released_(released) {}
  void Execute() override { ++runs_; }

 private:
  ~CCountingTask() override { ++released_; }
  int& runs_;
  int& released_;
  IMPLEMENT_REFCOUNTING(CCountingTask);
};

class TaskRunnerTest : public Testing::CBrowserThreadsTest {};

TEST_F(TaskRunnerTest, TasksRunInPostingOrderOnTheirThread) {
  CCollector<std::string> order;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(CefPostTask(TID_UI, CefCreateClosureTask([&, i] {
      order.Add("ui" + std::to_string(i) + (CefCurrentlyOn(TID_UI) ? "" : " off its thread"));
    })));
  // Another framework thread runs at once; what it posts to TID_UI comes after what was posted before.
  bool onIo = false;
  ASSERT_TRUE(CefPostTask(TID_IO, CefCreateClosureTask([&] {
    // Written before the quit task is posted, so the test thread can read it once RunUntilQuit has
    // returned.
    onIo = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_UI);
    CefPostTask(TID_UI, CefCreateClosureTask([&] { order.Add("from io"); }));
    CefPostTask(TID_UI, QuitTask());
  })));
  ASSERT_TRUE(RunUntilQuit());
  EXPECT_TRUE(onIo);
  EXPECT_EQ(order.Values(), (std::vector<std::string>{"ui0", "ui1", "ui2", "from io"}));
}

TEST_F(TaskRunnerTest, RunnersKnowTheirThreads) {
  CefRefPtr<CefTaskRunner> ui = CefTaskRunner::GetForThread(TID_UI);
  ASSERT_TRUE(ui);
  EXPECT_TRUE(ui->IsSame(CefTaskRunner::GetForCurrentThread()));
  EXPECT_TRUE(ui->BelongsToThread(TID_UI));
  EXPECT_FALSE(ui->BelongsToThread(TID_IO));
  EXPECT_TRUE(ui->BelongsToCurrentThread());
  for (CefThreadId id : {TID_FILE_BACKGROUND, TID_FILE_USER_VISIBLE, TID_FILE_USER_BLOCKING, TID_PROCESS_LAUNCHER,
                         TID_IO}) {
    CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(id);
    ASSERT_TRUE(runner) << id;
    EXPECT_FALSE(runner->BelongsToCurrentThread()) << id;
    EXPECT_FALSE(CefCurrentlyOn(id)) << id;
  }
  // A browser process has no renderer thread.
  EXPECT_FALSE(CefTaskRunner::GetForThread(TID_RENDERER));
  // Posting to a thread this process does not have is refused with false.
  EXPECT_FALSE(CefPostTask(TID_RENDERER, CefCreateClosureTask([] {})));
  EXPECT_FALSE(CefCurrentlyOn(TID_RENDERER));
  // Started once only.
  EXPECT_FALSE(CFrameworkThreads::StartBrowserProcess());
  EXPECT_FALSE(CFrameworkThreads::StartRenderProcess());
}

TEST_F(TaskRunnerTest, DelayedTasksRunWhenDueOnThePlatformClock) {
  // From here time moves only through AdvanceMilliseconds, so the test does not wait for real
  // delays.
  CClock::EnableVirtualTime();
  std::vector<std::string> order;
  const auto record = [&](const char* name) { return CefCreateClosureTask([&order, name] { order.push_back(name); }); };
  ASSERT_TRUE(CefPostDelayedTask(TID_UI, record("A 30"), 30));
  ASSERT_TRUE(CefPostDelayedTask(TID_UI, record("B 10"), 10));
  ASSERT_TRUE(CefPostDelayedTask(TID_UI, record("C 10"), 10));
  ASSERT_TRUE(CefPostDelayedTask(TID_UI, record("D 0"), 0));
  // Due at 10 like B and C but posted after them, so it runs last of the three and both are
  // recorded before the loop ends.
  ASSERT_TRUE(CefPostDelayedTask(TID_UI, QuitTask(), 10));
  // At time 10 the tasks D (0), B and C (10) are due and run by due time, then by posting order. A
  // (30) stays queued.
  CClock::AdvanceMilliseconds(10);
  EXPECT_TRUE(RunUntilQuit());
  EXPECT_EQ(order, (std::vector<std::string>{"D 0", "B 10", "C 10"}));
  // The delay counts from the current time: 10 + 20 = 30, when A is due as well. A was posted
  // earlier and so runs before this quit.
  ASSERT_TRUE(CefTaskRunner::GetForThread(TID_UI)->PostDelayedTask(QuitTask(), 20));
  CClock::AdvanceMilliseconds(20);
  EXPECT_TRUE(RunUntilQuit());
  CClock::DisableVirtualTime();
  EXPECT_EQ(order, (std::vector<std::string>{"D 0", "B 10", "C 10", "A 30"}));
}

TEST_F(TaskRunnerTest, StoppingReleasesWhatDidNotRunAndRefusesLaterTasks) {
  int runs = 0;
  int released = 0;
  ASSERT_TRUE(CefPostTask(TID_UI, new CCountingTask(runs, released)));
  // The delay of a minute keeps this task from becoming due during the test, so Stop has to
  // release a delayed task as well as an immediate one.
  ASSERT_TRUE(CefPostDelayedTask(TID_UI, new CCountingTask(runs, released), 60000));
  // Fetched before Stop, since GetForThread gives null afterwards. A runner that is still held
  // must refuse tasks too.
  CefRefPtr<CefTaskRunner> io = CefTaskRunner::GetForThread(TID_IO);
  CFrameworkThreads::Stop();
  // Nothing ran, because this thread never pumped its messages between the posts and Stop.
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(CefPostTask(TID_UI, CefCreateClosureTask([] {})));
  EXPECT_FALSE(io->PostTask(new CCountingTask(runs, released)));
  // The refused task is released as well, which makes three: the caller has nothing to clean up
  // after a failed post.
  EXPECT_EQ(released, 3);
  EXPECT_FALSE(CefTaskRunner::GetForThread(TID_UI));
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
}

TEST_F(TaskRunnerTest, ThreadChecksNameTheirCondition) {
  EXPECT_NO_THROW(CEF_REQUIRE_UI_THREAD());
  CCollector<std::string> failures;
  ASSERT_TRUE(CefPostTask(TID_FILE_BACKGROUND, CefCreateClosureTask([&] {
    // The unary plus turns each lambda into a plain function pointer. Without it the four would
    // have different types and could not share one list.
    for (const auto& check : {+[] { CEF_REQUIRE_UI_THREAD(); }, +[] { CEF_REQUIRE_RENDERER_THREAD(); },
                              +[] { CHECK(1 + 1 == 3); }, +[] { NOTREACHED(); }}) {
      try {
        check();
        failures.Add("passed");
      } catch (const CheckFailure& failure) {
        failures.Add(failure.what());
      }
    }
  })));
  // The checks run on another thread and use this test's locals by reference, so the test must
  // wait for all four results.
  ASSERT_TRUE(Eventually([&] { return failures.Size() == 4; }));
  EXPECT_EQ(failures.Values(),
            (std::vector<std::string>{"Check failed: CefCurrentlyOn(TID_UI). ",
                                      "Check failed: CefCurrentlyOn(TID_RENDERER). ", "Check failed: 1 + 1 == 3. ",
                                      "Check failed: false. "}));
}

// Uses no fixture, because the fixture would already have started the browser process's threads.
TEST(RenderThreadsTest, TheMainThreadIsTheRendererThread) {
  ASSERT_TRUE(CFrameworkThreads::StartRenderProcess());
  EXPECT_TRUE(CefCurrentlyOn(TID_RENDERER));
  EXPECT_FALSE(CefTaskRunner::GetForThread(TID_UI));
  int runs = 0;
  ASSERT_TRUE(CefPostTask(TID_RENDERER, CefCreateClosureTask([&] { ++runs; })));
  ASSERT_TRUE(CefPostTask(TID_RENDERER, QuitTask()));
  EXPECT_TRUE(RunUntilQuit());
  EXPECT_EQ(runs, 1);
  CFrameworkThreads::Stop();
  EXPECT_FALSE(CefCurrentlyOn(TID_RENDERER));
}

}  // namespace
}  // namespace Platform::Cef
