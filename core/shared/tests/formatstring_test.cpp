#include "core/shared/formatstring.h"

#include <gtest/gtest.h>

#include "core/shared/exception.h"

namespace Kestrune {
namespace {

TEST(FormatString, FormatsLikePrintf) {
  EXPECT_EQ(FormatString("CreateEvent() failed with %d", 5), "CreateEvent() failed with 5");
  EXPECT_EQ(FormatString("COM call failed with 0x%x", 0x80004005u), "COM call failed with 0x80004005");
  EXPECT_EQ(FormatString("%s", ""), "");
  const std::string longText(5000, 'x');
  EXPECT_EQ(FormatString("[%s]", longText.c_str()), "[" + longText + "]");
}

TEST(CException, CarriesMessageAndKind) {
  try {
    throw CException(FormatString("File %s not found", "a.txt"), FileNotFound);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "File a.txt not found");
    const auto* ke = dynamic_cast<const CException*>(&e);
    ASSERT_NE(ke, nullptr);
    EXPECT_EQ(ke->GetErrorKind(), 1);
    CException copy = *ke;
    EXPECT_STREQ(copy.what(), "File a.txt not found");
    EXPECT_EQ(copy.GetErrorKind(), FileNotFound);
  }
}

}  // namespace
}  // namespace Kestrune
