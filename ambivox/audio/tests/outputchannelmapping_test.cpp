/*
 * Checks which device channel CreateOutputChannelMapping assigns to each stream channel and
 * whether it is enabled, using a test device that reports a chosen channel count.
 */
#include "ambivox/audio/outputchannelmapping.h"

#include <gtest/gtest.h>

#include "core/audio/tests/testdevice.h"
#include "core/shared/exception.h"

namespace Kestrune::Audio {
namespace {

class CChannels : public Testing::CTestDevice {
 public:
  explicit CChannels(uint64_t n) : n_(n) {}
  uint64_t GetChannelCount() override { return n_; }
  uint64_t n_;
};

std::vector<std::pair<bool, uint64_t>> Entries(const CChannelMapping& mapping) {
  std::vector<std::pair<bool, uint64_t>> entries;
  for (const SChannelMappingEntry& e : mapping) entries.emplace_back(e.enabled, e.channel);
  return entries;
}

TEST(OutputChannelMapping, OnlyTheFirstTwoStreamChannelsAreEnabled) {
  struct Case {
    uint64_t channels;
    uint32_t left, right;
    std::vector<std::pair<bool, uint64_t>> expected;
  };
  // The position in the list is the stream channel. With 4 channels, left 3 and right 0, entries 0
  // and 1 go to channels 3 and 0, while 2 and 3 keep their own index, disabled. With 1 channel the
  // single entry goes to channel 0 though left is 1.
  const Case cases[] = {
      {2, 0, 1, {{true, 0}, {true, 1}}},
      {4, 3, 0, {{true, 3}, {true, 0}, {false, 2}, {false, 3}}},
      {1, 1, 0, {{true, 0}}},
  };
  for (const Case& c : cases) {
    CChannels device(c.channels);
    EXPECT_EQ(Entries(CreateOutputChannelMapping(device, c.left, c.right)), c.expected) << c.channels;
  }
}

TEST(OutputChannelMapping, ADeviceWithoutChannelsThrows) {
  CChannels device(0);
  try {
    CreateOutputChannelMapping(device, 0, 1);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "channel index out of bounds");
  }
}

}  // namespace
}  // namespace Kestrune::Audio
