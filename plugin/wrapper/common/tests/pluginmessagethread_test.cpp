/*
 * Exercises the process-wide message thread with real JUCE and window calls: its start and end
 * with the use count, calls from outside and from the thread itself, exceptions, and window
 * messages. The tests share that one state, so each Use is a local that ends with its scope; a
 * leaked one would break the checks for a zero count and no JUCE manager. Lambdas write their
 * results to locals by reference, which works because Call waits for them.
 */
#include "plugin/wrapper/common/pluginmessagethread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <juce_events/juce_events.h>

#include "platform/win32/messagewindow.h"
#include "platform/win32/thread.h"
#include "plugin/wrapper/common/tests/threadcount.h"

namespace Kestrune::Wrapper {
namespace {

using WrapperTesting::ThreadCount;
using WrapperTesting::ThreadCountSettledAt;

TEST(PluginMessageThread, TheFirstUseStartsJuceOnItsThreadAndTheLastEndsBoth) {
  const int baseline = ThreadCount();
  EXPECT_EQ(PluginMessageThread::UseCount(), 0);
  EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
  // The second round shows that the thread and JUCE can start again after a full shutdown.
  for (int round = 0; round < 2; ++round) {
    std::thread::id first;
    {
      PluginMessageThread::Use use;
      first = PluginMessageThread::ThreadId();
      EXPECT_NE(first, std::thread::id());
      EXPECT_NE(first, std::this_thread::get_id());
      {
        // A nested use only moves the count from 1 to 2 and back; its end must leave the thread
        // running.
        PluginMessageThread::Use second;
        EXPECT_EQ(PluginMessageThread::UseCount(), 2);
        EXPECT_EQ(PluginMessageThread::ThreadId(), first);
      }
      EXPECT_EQ(PluginMessageThread::UseCount(), 1);
      std::thread::id ranOn;
      bool messageThread = false;
      PluginMessageThread::Call([&] {
        ranOn = std::this_thread::get_id();
        messageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
      });
      EXPECT_EQ(ranOn, first);
      EXPECT_TRUE(messageThread);
    }
    EXPECT_EQ(PluginMessageThread::UseCount(), 0);
    EXPECT_EQ(PluginMessageThread::ThreadId(), std::thread::id());
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ(ThreadCountSettledAt(baseline), baseline) << "round " << round;
  }
}

TEST(PluginMessageThread, CallsRunInlineThereAndPassTheirExceptionsBack) {
  PluginMessageThread::Use use;
  int depth = 0;
  PluginMessageThread::Call([&] {
    EXPECT_TRUE(PluginMessageThread::IsCurrentThread());
    PluginMessageThread::Call([&] { depth = 2; });  // would wait for itself if it were posted
  });
  EXPECT_EQ(depth, 2);
  EXPECT_FALSE(PluginMessageThread::IsCurrentThread());
  EXPECT_THROW(PluginMessageThread::Call([] { throw std::runtime_error("refused"); }), std::runtime_error);
  int after = 0;
  PluginMessageThread::Call([&] { after = 1; });  // the thread survives the exception
  EXPECT_EQ(after, 1);
}

TEST(PluginMessageThread, WithoutAUseNothingRuns) {
  bool ran = false;
  // Call throws before it posts anything when no thread id is set, so the lambda is never entered.
  EXPECT_THROW(PluginMessageThread::Call([&] { ran = true; }), std::logic_error);
  EXPECT_FALSE(ran);
}

// Answers WM_APP with three times wParam, so the reply shows that this procedure ran.
Platform::LRESULT Tripler(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                          Platform::LPARAM lParam) {
  if (message != Platform::WM_APP) return Platform::DefWindowProcW(window, message, wParam, lParam);
  return static_cast<Platform::LRESULT>(wParam * 3);
}

// Message-only windows belong to the thread that made them; the message thread's loop must run what is
// sent to them, or the sender would wait for ever.
TEST(PluginMessageThread, WindowsMadeThereGetTheirMessagesThroughJucesLoop) {
  PluginMessageThread::Use use;
  const std::wstring name = L"KestruneWrapperTest" + std::to_wstring(getpid());
  Platform::HWND window = nullptr;
  PluginMessageThread::Call([&] {
    Platform::WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Tripler;
    windowClass.lpszClassName = name.c_str();
    // A failed ASSERT returns from the lambda only; `window` then stays null and the check after
    // the call ends the test.
    ASSERT_NE(Platform::RegisterClassExW(&windowClass), 0);
    window = Platform::CreateWindowExW(0, name.c_str(), L"", 0, 0, 0, 0, 0, Platform::HWND_MESSAGE, nullptr,
                                       nullptr, nullptr);
  });
  ASSERT_NE(window, nullptr);
  // Sent from the test's thread, so it returns only after the message thread has handled it: 7 * 3
  // = 21.
  EXPECT_EQ(Platform::SendMessageW(window, Platform::WM_APP, 7, 0), 21);
  EXPECT_EQ(Platform::GetWindowThreadProcessId(window, nullptr),
            [&] {
              Platform::DWORD id = 0;
              PluginMessageThread::Call([&] { id = Platform::GetCurrentThreadId(); });
              return id;
            }());
  // A window can be destroyed only by the thread that made it, and must be gone before its class
  // is unregistered.
  PluginMessageThread::Call([&] {
    Platform::DestroyWindow(window);
    Platform::UnregisterClassW(name.c_str(), nullptr);
  });
}

}  // namespace
}  // namespace Kestrune::Wrapper
