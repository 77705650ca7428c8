#include <gtest/gtest.h>

#include "core/audio/audiostreamtimelineprovider.h"

namespace Kestrune::Audio {
namespace {

TEST(AudioStreamTimelineTest, KeepsTenSecondsOfBlocks) {
  CAudioStreamTimeline timeline;
  for (uint32_t i = 0; i < 1000; ++i) {
    timeline.AddTimelineEntry(i * 100000, i * 480, 480, 48000, false);
  }
  EXPECT_EQ(timeline.GetDurationMs(), 10000.0f);

  timeline.AddTimelineEntry(1000 * 100000, 1000 * 480, 480, 48000, true);
  EXPECT_EQ(timeline.GetDurationMs(), 10000.0f);
  const std::vector<STimelineEntry> entries = timeline.TakeTimelineEntries();
  ASSERT_EQ(entries.size(), 1000u);
  EXPECT_EQ(entries.front(), (STimelineEntry{100000, 480, 480, 48000, false})) << "exactly the oldest was dropped";
  EXPECT_EQ(entries.back(), (STimelineEntry{100000000, 480000, 480, 48000, true}));
  EXPECT_EQ(timeline.GetDurationMs(), 0.0f);
}

TEST(AudioStreamTimelineTest, DropsAsManyOldEntriesAsTheNewOneNeeds) {
  CAudioStreamTimeline timeline;
  for (uint32_t i = 0; i < 1000; ++i) {
    timeline.AddTimelineEntry(i, i, 480, 48000, false);  // 10 ms each
  }
  timeline.AddTimelineEntry(1000, 1000, 1200, 48000, false);  // 25 ms: three 10 ms entries go
  const std::vector<STimelineEntry> entries = timeline.TakeTimelineEntries();
  ASSERT_EQ(entries.size(), 998u);
  EXPECT_EQ(entries.front().timestamp, 3u);
}

TEST(AudioStreamTimelineTest, AnEntryLongerThanTheHistoryStaysAlone) {
  CAudioStreamTimeline timeline;
  timeline.AddTimelineEntry(1, 0, 480, 48000, false);
  timeline.AddTimelineEntry(2, 480, 48000 * 12, 48000, false);
  EXPECT_EQ(timeline.GetDurationMs(), 12000.0f);
  const std::vector<STimelineEntry> entries = timeline.TakeTimelineEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].timestamp, 2u);
}

TEST(AudioStreamTimelineTest, EmptyBlocksAreAlwaysAppended) {
  CAudioStreamTimeline timeline;
  for (uint32_t i = 0; i < 1000; ++i) {
    timeline.AddTimelineEntry(i, i, 480, 48000, false);
  }
  timeline.AddTimelineEntry(1000, 0, 0, 48000, true);
  timeline.AddTimelineEntry(1001, 0, 480, 0, false);  // no sample rate: no duration
  EXPECT_EQ(timeline.GetDurationMs(), 10000.0f);
  EXPECT_EQ(timeline.TakeTimelineEntries().size(), 1002u);
}

TEST(AudioStreamTimelineTest, TakingAnEmptyHistory) {
  CAudioStreamTimeline timeline;
  EXPECT_TRUE(timeline.TakeTimelineEntries().empty());
  EXPECT_EQ(timeline.GetDurationMs(), 0.0f);
  timeline.AddTimelineEntry(1, 0, 441, 44100, false);
  ASSERT_EQ(timeline.TakeTimelineEntries().size(), 1u);
  EXPECT_TRUE(timeline.TakeTimelineEntries().empty());
  EXPECT_EQ(timeline.GetDurationMs(), 0.0f);
}

TEST(AudioStreamTimelineProviderTest, RecordingStartsOffAndIsSwitched) {
  CAudioStreamTimelineProvider provider;
  IAudioStreamTimelineProvider& asInterface = provider;
  EXPECT_FALSE(provider.IsTimelineEnabled());
  asInterface.SetTimelineEnabled(true);
  EXPECT_TRUE(provider.IsTimelineEnabled());
  asInterface.SetTimelineEnabled(false);
  EXPECT_FALSE(provider.IsTimelineEnabled());
  ASSERT_NE(asInterface.GetTimeline(), nullptr);
  EXPECT_EQ(asInterface.GetTimeline(), provider.GetTimeline());
  EXPECT_TRUE(asInterface.GetTimeline()->TakeTimelineEntries().empty());
}

}  // namespace
}  // namespace Kestrune::Audio
