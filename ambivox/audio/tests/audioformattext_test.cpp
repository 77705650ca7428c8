/*
 * Checks three helpers: the format line for the log, the trimming of channel names and the choice
 * of a buffer size from a list.
 */
#include "ambivox/audio/audioformattext.h"

#include <gtest/gtest.h>

#include "core/audio/tests/testdevice.h"

namespace Kestrune::Audio {
namespace {

TEST(AudioFormatText, FormatReadsAsTheLogShowsIt) {
  EXPECT_EQ(FormatToString({48000, 32, 2, 2, kSampleLayoutInterleaved, true}),
            "2 channels, 48000 Hz, 32 bits per sample, interleaved, float");
  EXPECT_EQ(FormatToString({44100, 16, 1, 1, kSampleLayoutPlanar, false}),
            "1 channels, 44100 Hz, 16 bits per sample, planar, integer");
}

class CNamed : public Testing::CTestDevice {
 public:
  explicit CNamed(std::string name) : name_(std::move(name)) {}
  std::string GetChannelName(int) override { return name_; }
  std::string name_;
};

TEST(AudioFormatText, ChannelNamesAreTrimmed) {
  // Only outer spaces go; the one inside Front Right stays, and a blank name becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"  Left ", "Left"}, {"Front Right", "Front Right"}, {"   ", ""}, {"", ""}};
  for (const auto& [name, trimmed] : cases) {
    CNamed device(name);
    EXPECT_EQ(GetTrimmedChannelName(device, 0), trimmed) << '"' << name << '"';
  }
}

TEST(AudioFormatText, NearestBufferSizeTakesTheEarliestAmongEquals) {
  struct Case {
    std::vector<int64_t> sizes;
    uint32_t current, expected;
  };
  // 192 lies 64 from both 128 and 256 and takes 128, the first; 384 lies 128 from both of its
  // sizes and takes 512, again the first, so order in the list decides a tie and not size. An
  // empty list gives the current size back.
  const Case cases[] = {
      {{64, 128, 256, 512}, 192, 128}, {{64, 128, 256, 512}, 500, 512}, {{64, 128, 256, 512}, 1, 64},
      {{512, 256}, 384, 512},          {{}, 480, 480},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestBufferSize(c.sizes, c.current), c.expected) << c.current;
}

}  // namespace
}  // namespace Kestrune::Audio
