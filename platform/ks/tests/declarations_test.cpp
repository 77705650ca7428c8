/*
 * Pins field offsets, which the size checks in the headers would not catch: a 4-byte cbSize and a
 * 16-byte GUID, for example, put DevInst at 20.
 */
#include <cstddef>

#include <gtest/gtest.h>

#include "platform/ks/ks.h"
#include "platform/ks/setupapi.h"

namespace Platform {
namespace {

TEST(KsDeclarations, LayoutsAreTheOnesTheEngineFills) {
  EXPECT_EQ(offsetof(KSPROPERTY, Id), 16u);
  EXPECT_EQ(offsetof(KSPROPERTY, Flags), 20u);
  EXPECT_EQ(offsetof(SP_DEVINFO_DATA, DevInst), 20u);
  EXPECT_EQ(offsetof(SP_DEVICE_INTERFACE_DATA, Flags), 20u);
  EXPECT_EQ(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath), 4u);
  EXPECT_EQ(offsetof(DEVPROPKEY, pid), 16u);
}

}  // namespace
}  // namespace Platform
