/*
 * Checks reference counting through CefRefPtr: when an object is deleted, and that it is deleted
 * once. The tests watch a counter that CCounted's destructor raises.
 */
#include "platform/cef/cef_base.h"

#include <gtest/gtest.h>

#include <utility>

namespace Platform::Cef {
namespace {

class CCounted : public CefBaseRefCounted {
 public:
  explicit CCounted(int& deleted) : deleted_(deleted) {}

 private:
  ~CCounted() override { ++deleted_; }
  // Refers to the test's local counter, which can still be read after the object is gone.
  int& deleted_;
  IMPLEMENT_REFCOUNTING(CCounted);
};

TEST(CefRefPtrTest, TheLastReferenceDeletesTheObject) {
  int deleted = 0;
  CefRefPtr<CCounted> first = new CCounted(deleted);
  EXPECT_TRUE(first->HasOneRef());
  {
    CefRefPtr<CCounted> copy = first;
    EXPECT_FALSE(first->HasOneRef());
    EXPECT_TRUE(first->HasAtLeastOneRef());
    EXPECT_EQ(copy, first);
    EXPECT_EQ(copy.get(), first.get());
  }
  EXPECT_TRUE(first->HasOneRef());
  // A move into a pointer to the base class hands over the reference: first becomes null and
  // nothing is deleted until base is cleared.
  CefRefPtr<CefBaseRefCounted> base = std::move(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_FALSE(first);
  EXPECT_TRUE(base);
  EXPECT_EQ(deleted, 0);
  base = nullptr;
  EXPECT_EQ(deleted, 1);
}

TEST(CefRefPtrTest, AssignmentReleasesTheOldObjectOnce) {
  int deleted = 0;
  CefRefPtr<CCounted> pointer = new CCounted(deleted);
  CefRefPtr<CCounted>& same = pointer;
  pointer = same;  // self-assignment keeps it
  EXPECT_EQ(deleted, 0);
  CCounted* raw = pointer;  // the framework version converts to the raw pointer
  EXPECT_EQ(raw, pointer.get());
  // The second object replaces the first, whose only reference goes, so deleted rises from 0 to 1.
  pointer = new CCounted(deleted);
  EXPECT_EQ(deleted, 1);
  pointer = CefRefPtr<CCounted>();
  EXPECT_EQ(deleted, 2);
}

}  // namespace
}  // namespace Platform::Cef
