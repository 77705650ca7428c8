/*
 * Checks the owner mutex through the result of Lock, which is true when the caller newly took the
 * mutex and false when it already held it or when the system mutex could not be created. Helper
 * threads play the part of other owners, and each is joined before its test ends.
 */
#include "plugin/aax/aax_cownermutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/failureinjection.h"

namespace Kestrune::Aax {
namespace {

TEST(OwnerMutexTest, TheOwnerReentersWithoutWaitingAndOnlyTheOwnerReleases) {
  AAX_COwnerMutex mutex;
  ASSERT_TRUE(mutex.Lock());
  EXPECT_FALSE(mutex.Lock());
  std::thread([&] { mutex.Unlock(); }).join();  // not the owner: nothing happens
  EXPECT_FALSE(mutex.Lock());                   // still this thread's
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    EXPECT_TRUE(mutex.Lock());
    acquired = true;
    mutex.Unlock();
  });
  // The waiter cannot have set the flag yet, whether or not it has started, because this thread
  // still holds the mutex.
  EXPECT_FALSE(acquired.load());
  mutex.Unlock();
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(mutex.Lock());
  mutex.Unlock();
}

TEST(OwnerMutexTest, NestedGuardsReleaseOnlyAtTheOutermost) {
  AAX_COwnerMutex mutex;
  {
    CScopedOwnerLock outer(mutex);
    { CScopedOwnerLock inner(mutex); }
    EXPECT_FALSE(mutex.Lock());  // still held by this thread after the inner guard
  }
  std::thread([&] {
    EXPECT_TRUE(mutex.Lock());
    mutex.Unlock();
  }).join();
}

TEST(OwnerMutexTest, WithoutASystemMutexNothingIsExcluded) {
  Platform::CScopedFailure failure("CreateMutexW", 8);
  AAX_COwnerMutex mutex;
  EXPECT_FALSE(mutex.Lock());
  mutex.Unlock();
  EXPECT_FALSE(mutex.Lock());
}

}  // namespace
}  // namespace Kestrune::Aax
