#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/registry.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

class Notification : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Watched\\Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &child_, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Watched", 0, KEY_ALL_ACCESS, &key_), ERROR_SUCCESS);
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  void TearDown() override {
    RegCloseKey(child_);
    RegCloseKey(key_);
    CloseHandle(event_);
  }
  void SetValue(HKEY key, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
  }
  CScopedLocalAppData folder_;
  HKEY key_ = nullptr, child_ = nullptr;
  HANDLE event_ = nullptr;
};

TEST_F(Notification, ValueChangeOfTheKeySignalsOnce) {
  ASSERT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event_, 50), WAIT_TIMEOUT);
  SetValue(key_, 1);
  EXPECT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0);
  SetValue(key_, 2);
  EXPECT_EQ(WaitForSingleObject(event_, 50), WAIT_TIMEOUT) << "one notice per call";
}

TEST_F(Notification, ChildChangesCountOnlyForTheSubtree) {
  ASSERT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event_, TRUE), ERROR_SUCCESS);
  SetValue(child_, 1);
  EXPECT_EQ(WaitForSingleObject(event_, 50), WAIT_TIMEOUT);
  HANDLE subtree = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_EQ(RegNotifyChangeKeyValue(key_, TRUE, REG_NOTIFY_CHANGE_LAST_SET, subtree, TRUE), ERROR_SUCCESS);
  SetValue(child_, 2);
  EXPECT_EQ(WaitForSingleObject(subtree, 5000), WAIT_OBJECT_0);
  CloseHandle(subtree);
}

TEST_F(Notification, ClosingTheKeySignalsAndBadCallsAreRefused) {
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, TRUE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_SECURITY, event_, TRUE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegNotifyChangeKeyValue(reinterpret_cast<HKEY>(0x7770), FALSE, REG_NOTIFY_CHANGE_NAME, event_, TRUE),
            ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_NAME, event_, TRUE), ERROR_SUCCESS);
  RegCloseKey(key_);
  key_ = nullptr;
  EXPECT_EQ(WaitForSingleObject(event_, 5000), WAIT_OBJECT_0);
}

TEST_F(Notification, SynchronousCallReturnsAfterTheChange) {
  std::thread writer([&] {
    Sleep(30);
    SetValue(key_, 3);
  });
  EXPECT_EQ(RegNotifyChangeKeyValue(key_, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE), ERROR_SUCCESS);
  writer.join();
}

}  // namespace
}  // namespace Platform
