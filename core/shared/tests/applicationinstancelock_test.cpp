/*
 * Tests a named mutex that marks a running application instance: how its name is derived, who owns
 * it, and what a second lock on the same phrase reports. Ownership is probed through a separate
 * handle from other threads.
 */
#include "core/shared/applicationinstancelock.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/shared/tests/expectexception.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/mutex.h"
#include "platform/win32/wait.h"

namespace Kestrune::SoftwareManagement {
namespace {

TEST(ApplicationInstanceLock, MutexIsNamedAfterTheSha1OfThePhrase) {
  ApplicationInstanceLock lock("abc");
  EXPECT_EQ(lock.GetMutexName(), L"a9993e364706816aba3e25717850c26c9cd0d89d");
  ExpectException([] { ApplicationInstanceLock empty(""); }, "empty application name", UnexpectedError);
}

TEST(ApplicationInstanceLock, OwnedUntilUnlockedAndASecondLockSeesTheFirst) {
  ApplicationInstanceLock first("instance lock test phrase");
  EXPECT_EQ(first.GetErrorCode(), Platform::ERROR_SUCCESS);
  Platform::HANDLE probe = Platform::CreateMutexW(nullptr, Platform::FALSE, first.GetMutexName().c_str());
  Platform::DWORD result = 0;
  // A Windows mutex can be taken again by the thread that owns it, so only a wait on another
  // thread can time out here.
  std::thread([&] { result = Platform::WaitForSingleObject(probe, 0); }).join();
  EXPECT_EQ(result, Platform::WAIT_TIMEOUT) << "created initially owned";
  {
    ApplicationInstanceLock second("instance lock test phrase");
    EXPECT_EQ(second.GetErrorCode(), Platform::ERROR_ALREADY_EXISTS);
  }
  first.Unlock();
  // Repeating the call must be harmless.
  first.Unlock();
  std::thread([&] {
    // Wait and release share one thread because only the owning thread may release a mutex.
    result = Platform::WaitForSingleObject(probe, 0);
    Platform::ReleaseMutex(probe);
  }).join();
  EXPECT_EQ(result, Platform::WAIT_OBJECT_0);
  Platform::CloseHandle(probe);
}

}  // namespace
}  // namespace Kestrune::SoftwareManagement
