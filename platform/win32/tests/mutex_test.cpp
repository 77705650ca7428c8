/*
 * Checks the Win32 mutex calls for ownership counting, abandonment, waking and naming. A mutex
 * belongs to a thread, so the tests probe it from a second thread to learn whether it is free. The
 * tests on the `Mutexes` fixture run twice, once with an unnamed and once with a named mutex. The
 * last test brings in a peer process and uses a marker file as the sign that the peer has taken
 * the mutex.
 */
#include "platform/win32/mutex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

// Result of a zero-time wait on `mutex` from a thread of its own.
DWORD WaitFromOtherThread(HANDLE mutex) {
  DWORD result = 0;
  // The owner's own wait would succeed and add one more taking, so only a wait from another thread
  // shows whether the mutex is held. The join ends the writing to `result` before it is read.
  std::thread([&] {
    result = WaitForSingleObject(mutex, 0);
    // Both results mean that this thread took the mutex. Were it to end without the release, the
    // next wait would report WAIT_ABANDONED_0.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) ReleaseMutex(mutex);
  }).join();
  return result;
}

// The parameter picks the kind of mutex: true gives it a name, false passes a null name.
class Mutexes : public ::testing::TestWithParam<bool> {
 protected:
  HANDLE Create(BOOL initialOwner) {
    const std::wstring name = UniqueName(L"test-mutex");
    HANDLE h = CreateMutexW(nullptr, initialOwner, GetParam() ? name.c_str() : nullptr);
    EXPECT_NE(h, nullptr);
    // A name already in use would leave ERROR_ALREADY_EXISTS here and hand the test a mutex that
    // something else may own.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    return h;
  }
};

TEST_P(Mutexes, OwnerTakesItAgainOthersWaitUntilEveryTakingIsReleased) {
  HANDLE mutex = Create(TRUE);
  // Creation with TRUE was the first taking and this is the second, so two releases are needed
  // before another thread gets in.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitFromOtherThread(mutex), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitFromOtherThread(mutex), WAIT_TIMEOUT) << "still owned once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitFromOtherThread(mutex), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST_P(Mutexes, ReleaseByAnotherThreadFailsAndAnEndedOwnerAbandonsIt) {
  HANDLE mutex = Create(FALSE);
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    std::thread([&] {
      // The outer thread owns the mutex and is still alive here, so the refusal is about who
      // calls. The outer thread then ends without a release, which abandons the mutex.
      EXPECT_FALSE(ReleaseMutex(mutex));
      EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    }).join();
  }).join();
  // WAIT_ABANDONED_0 still grants ownership, so this wait needs its own release like a successful
  // one.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  EXPECT_EQ(WaitFromOtherThread(mutex), WAIT_TIMEOUT) << "the abandoned mutex now belongs to this thread";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "abandonment is reported once";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST_P(Mutexes, WaiterWakesWhenTheOwnerReleases) {
  HANDLE mutex = Create(TRUE);
  std::thread waiter([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
  });
  // Gives the waiter time to block first. If it starts later, it finds the mutex free and the test
  // still passes.
  Sleep(20);
  EXPECT_TRUE(ReleaseMutex(mutex));
  waiter.join();
  EXPECT_TRUE(CloseHandle(mutex));
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, Mutexes, ::testing::Bool());

TEST(NamedMutex, SecondCreationSharesTheObjectAndReportsThatItExisted) {
  const std::wstring name = UniqueName(L"shared");
  HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS);
  // The request for initial ownership has no effect on a mutex that exists already. The count
  // stays at one, which is why the single release below frees it.
  HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitFromOtherThread(second), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(second)) << "the same mutex: this thread owns it through either handle";
  EXPECT_EQ(WaitFromOtherThread(second), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
  HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the object ended with its last handle";
  CloseHandle(again);
}

TEST(NamedMutex, BadNamesAndWaitAllAreRefused) {
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, std::wstring(150, L'\\').c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  const std::wstring name = UniqueName(L"Local\\with spaces/and slashes");
  HANDLE named = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(named, nullptr);
  HANDLE both[2] = {named, CreateMutexW(nullptr, FALSE, nullptr)};
  // Waiting for all is refused when mutexes are among the handles. Waiting for any works and takes
  // just the first free one, index 0, so only `named` has to be released.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(named));
  CloseHandle(both[0]);
  CloseHandle(both[1]);
}

TEST(NamedMutex, HeldByAnotherProcessBlocksUntilThatProcessDies) {
  const std::wstring name = UniqueName(L"cross-process");
  const auto marker = std::filesystem::temp_directory_path() / WideToUtf8Text(name + L".held");
  CPeerProcess peer("mutex " + WideToUtf8Text(name) + " " + marker.string());
  // Without this wait, the call below could create the mutex first and own it, and the peer would
  // be the one left waiting.
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(marker); }));
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(mutex, 50), WAIT_TIMEOUT);
  // The peer dies without releasing, so the wait below must end as abandoned, just as it does when
  // an owning thread ends.
  EXPECT_TRUE(TerminateProcess(peer.process(), 1));
  EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  std::filesystem::remove(marker);
}

}  // namespace
}  // namespace Platform
