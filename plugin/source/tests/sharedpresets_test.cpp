/*
 * Checks how the text of shared presets is split into pieces and read into records, including
 * malformed and overlarge numbers.
 */
#include "plugin/source/sharedpresets.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitLines, PiecesAsGetlineGivesThem) {
  using Pieces = std::vector<std::string>;
  // A separator ends a piece, so the last `;` adds no empty one.
  EXPECT_EQ(SplitLines("a;;b;", ';'), (Pieces{"a", "", "b"}));
  EXPECT_EQ(SplitLines("abc", ';'), (Pieces{"abc"}));
  EXPECT_EQ(SplitLines("", ';'), Pieces{});
  EXPECT_EQ(SplitLines(";", ';'), (Pieces{""}));
}

TEST(ParseSharedPresets, EntriesOfSixFieldsBecomeRecords) {
  EXPECT_TRUE(ParseSharedPresets("").empty());
  // `Short` has too few fields and is dropped. `ab` reads as 0, and `-7x` as -7.
  const auto presets = ParseSharedPresets(" Warm room,-6,6,1,4,5;Short,1,2;Loud,7,0,2,0,0;Letters,ab,-7x,x,,9");
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[0], (SharedPreset{false, -6, 6, 1, 4, 5, " Warm room"}));
  EXPECT_EQ(presets[1], (SharedPreset{true, 7, 0, 2, 0, 0, "Loud"}));
  EXPECT_EQ(presets[2], (SharedPreset{true, 0, -7, 0, 0, 9, "Letters"}));
  // Numbers beyond 32 bits stop at the nearest limit.
  const auto huge = ParseSharedPresets("Huge,99999999999,-99999999999,0,0,0");
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_EQ(huge[0].bass, INT32_MAX);
  EXPECT_EQ(huge[0].rolloff, INT32_MIN);
  EXPECT_TRUE(huge[0].outOfRange);
}

}  // namespace
