/*
 * Pins down the parts of the plug-in interface that depend on exact bytes: the packing of
 * four-character codes, the bound of text copies and the place of speaker records behind their
 * header. The expected values are written out as numbers, so a change to the helpers cannot shift
 * both sides of a comparison.
 */
#include "platform/vst/vstinterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Platform::Vst {
namespace {

TEST(VstInterface, FourCharacterCodesGiveTheInterfacesNumbers) {
  EXPECT_EQ(kEffectMagic, 1450406992);
  EXPECT_EQ(kDefaultUniqueId, 1315915110);
  EXPECT_EQ(kIdentifyAnswer, 1316373862);
  EXPECT_EQ(FourCC("elck"), 0x656C636B);
  // A first byte above 0x7F sets the sign bit, and zeros inside the code count as characters
  // instead of ending it.
  EXPECT_EQ(FourCC("\xff\x00\x00\x01"), static_cast<int32_t>(0xFF000001u));
}

TEST(VstInterface, CopyTextStopsWithinItsBound) {
  struct Case {
    const char* text;
    int32_t bound;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{{"Calibration bypass", 8, "Calibra"},
                                          {"Calibration bypass", 32, "Calibration bypass"},
                                          {"On", 16, "On"},
                                          {"", 8, ""},
                                          {"abc", 1, ""}}) {
    char buffer[64];
    // The fill pattern makes stray writes visible: after the text and its terminating zero, every
    // byte must still be 0xA5. With bound 8 that means seven characters, one zero and 56 untouched
    // bytes.
    std::memset(buffer, 0xA5, sizeof buffer);
    CopyText(buffer, c.text, c.bound);
    EXPECT_EQ(std::string(buffer), c.expected) << c.text << " in " << c.bound;
    for (size_t i = c.expected.size() + 1; i < sizeof buffer; ++i)
      ASSERT_EQ(static_cast<unsigned char>(buffer[i]), 0xA5) << c.text << " wrote byte " << i;
  }
  char untouched = 'x';
  // A bound of 0 leaves no room even for the terminating zero.
  CopyText(&untouched, "abc", 0);
  EXPECT_EQ(untouched, 'x');
}

TEST(VstInterface, SpeakersFollowTheHeaderAt112BytesEach) {
  // Three speakers take 8 + 3 * 112 = 344 bytes, and speaker 2 starts at 8 + 2 * 112 = 232.
  alignas(8) char block[ArrangementSize(3)] = {};
  auto* arrangement = reinterpret_cast<ArrangementHeader*>(block);
  EXPECT_EQ(sizeof block, 344u);
  EXPECT_EQ(reinterpret_cast<char*>(SpeakerAt(arrangement, 0)), block + 8);
  EXPECT_EQ(reinterpret_cast<char*>(SpeakerAt(arrangement, 2)), block + 232);
}

}  // namespace
}  // namespace Platform::Vst
