/*
 * Tests the history of audio blocks kept by CAudioStreamTimeline and the provider that switches
 * recording. Each entry lasts its frame count divided by its sample rate. Adding one drops the
 * oldest entries when ten seconds or the ring's capacity would be exceeded, and taking returns
 * what is left, oldest first, and empties the history. Several tests use the loop index as the
 * timestamp, so the first timestamp taken tells how many entries were dropped. One test counts
 * allocations while adding, and one adds and takes on two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/audio/audiostreamtimelineprovider.h"
#include "core/shared/tests/support/allocationcounter.h"

namespace Kestrune::Audio {
namespace {

TEST(AudioStreamTimelineTest, KeepsTenSecondsOfBlocks) {
  CAudioStreamTimeline timeline;
  for (uint32_t i = 0; i < 1000; ++i) {
    timeline.AddTimelineEntry(i * 100000, i * 480, 480, 48000, false);
  }
  // 480 frames at 48000 Hz last 10 ms, so 1000 entries reach the limit exactly, and reaching it
  // drops nothing.
  EXPECT_EQ(timeline.GetDurationMs(), 10000.0f);

  timeline.AddTimelineEntry(1000 * 100000, 1000 * 480, 480, 48000, true);
  EXPECT_EQ(timeline.GetDurationMs(), 10000.0f);
  // Taking empties the history, so the result is kept in a variable for all the checks that
  // follow.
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
  // Two drops would leave 9980 + 25 = 10005 ms, still too much; the third brings it to 9995 ms.
  // That makes 997 old entries plus the new one.
  ASSERT_EQ(entries.size(), 998u);
  EXPECT_EQ(entries.front().timestamp, 3u);
}

TEST(AudioStreamTimelineTest, AnEntryLongerThanTheHistoryStaysAlone) {
  CAudioStreamTimeline timeline;
  timeline.AddTimelineEntry(1, 0, 480, 48000, false);
  // Twelve seconds exceed the limit on their own. Older entries all go, but the new one is kept,
  // so the duration can be above ten seconds.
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
  // The history was already full, yet the two entries add no time, so nothing has to make room for
  // them: 1000 + 2.
  EXPECT_EQ(timeline.TakeTimelineEntries().size(), 1002u);
}

TEST(AudioStreamTimelineTest, TakingAnEmptyHistory) {
  CAudioStreamTimeline timeline;
  EXPECT_TRUE(timeline.TakeTimelineEntries().empty());
  EXPECT_EQ(timeline.GetDurationMs(), 0.0f);
  timeline.AddTimelineEntry(1, 0, 441, 44100, false);
  // The take inside the check consumes the entry, which is why the next one comes back empty.
  ASSERT_EQ(timeline.TakeTimelineEntries().size(), 1u);
  EXPECT_TRUE(timeline.TakeTimelineEntries().empty());
  EXPECT_EQ(timeline.GetDurationMs(), 0.0f);
}

// The audio thread adds an entry per block: it never allocates, also while dropping old entries.
TEST(AudioStreamTimelineTest, AddingNeverAllocates) {
  CAudioStreamTimeline timeline;
  std::size_t allocations = 0;
  for (uint32_t i = 0; i < 3000; ++i) {
    // Created anew in each round and read right after the call, so it covers the adding and
    // nothing else in the test.
    Testing::AllocationCounter counter;
    // Every seventh block is empty. The others add up to more than 25 seconds, so most rounds
    // after the first ten seconds have to drop something.
    timeline.AddTimelineEntry(i, i * 480, i % 7 == 0 ? 0 : 480, 48000, i % 5 == 0);
    allocations += counter.Count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(timeline.GetDurationMs(), 10000.0f);
  const std::vector<STimelineEntry> entries = timeline.TakeTimelineEntries();
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries.front().frames, 0u) << "entries of no length before the oldest kept one went with it";
  EXPECT_EQ(entries.back().timestamp, 2999u);
  // Timestamps run without a gap up to 2999, so the first one determines how many entries there
  // must be.
  EXPECT_EQ(entries.size(), 3000u - entries.front().timestamp);
}

// Entries without a duration (or very short blocks) beyond the ring's capacity push out the oldest.
TEST(AudioStreamTimelineTest, AFullRingDropsTheOldest) {
  CAudioStreamTimeline timeline(6);  // rounded up to 8
  // Eleven entries go into eight places, so timestamps 0 to 2 are pushed out. Entry 5 is the only
  // one with a duration and stays.
  for (uint32_t i = 0; i < 11; ++i) timeline.AddTimelineEntry(i, 0, i == 5 ? 480 : 0, 48000, false);
  EXPECT_EQ(timeline.GetDurationMs(), 10.0f);
  const std::vector<STimelineEntry> entries = timeline.TakeTimelineEntries();
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries.front().timestamp, 3u);
  EXPECT_EQ(entries.back().timestamp, 10u);
  timeline.AddTimelineEntry(11, 0, 480, 48000, false);
  timeline.AddTimelineEntry(12, 0, 480, 48000, false);
  // Counts from zero again after the take: two blocks of 10 ms, with nothing left over from the
  // earlier 10 ms.
  EXPECT_EQ(timeline.GetDurationMs(), 20.0f);
}

// A taker running beside the producer gets every entry at most once, oldest first, untorn, each take a
// run of consecutive entries within the ring and the ten seconds. A producer that keeps ahead of neither
// limit loses nothing.
TEST(AudioStreamTimelineTest, TakingWhileTheProducerAdds) {
  struct Case {
    const char* name;
    std::size_t capacity;
    bool paced;  // the producer waits while the history holds 3 s
  };
  // Entries last 1 ms each, so 64 places run out long before ten seconds do, while 32768 places
  // leave the time limit to act first, at 10000 entries.
  for (const Case& c : {Case{"trimmed by the ring", 64, false}, Case{"trimmed by time", 32768, false},
                        Case{"paced", 32768, true}}) {
    SCOPED_TRACE(c.name);
    CAudioStreamTimeline timeline(c.capacity);
    constexpr uint32_t Count = 200000;
    std::atomic<bool> done{false};
    // Only the taker appends to this until it is joined, and only this thread uses it afterwards,
    // so it needs no lock.
    std::vector<std::vector<STimelineEntry>> takes;
    std::thread taker([&] {
      while (!done.load()) {
        std::vector<STimelineEntry> some = timeline.TakeTimelineEntries();
        if (!some.empty()) takes.push_back(std::move(some));
        std::this_thread::yield();
      }
    });
    for (uint32_t i = 0; i < Count; ++i) {
      while (c.paced && timeline.GetDurationMs() > 3000.0f) std::this_thread::yield();
      // Each field follows from i, which lets the checks below recognise an entry mixed from two
      // writes. Paced adding stays near 3 s, well below both limits.
      timeline.AddTimelineEntry(i, i * 48u, 48, 48000, i % 3 == 0);  // 1 ms each
    }
    done = true;
    taker.join();
    // The taker may stop with entries still waiting, so one last take after the join collects
    // them.
    takes.push_back(timeline.TakeTimelineEntries());
    std::size_t total = 0;
    uint64_t next = 0;
    for (const std::vector<STimelineEntry>& take : takes) {
      ASSERT_LE(take.size(), std::min<std::size_t>(c.capacity, 10000));
      for (std::size_t k = 0; k < take.size(); ++k) {
        const STimelineEntry& e = take[k];
        ASSERT_EQ(e, (STimelineEntry{e.timestamp, e.timestamp * 48u, 48, 48000, e.timestamp % 3 == 0})) << "torn";
        ASSERT_GE(e.timestamp, next) << "taken twice or out of order";
        // Consecutive timestamps are required only within a take. Between two takes the producer
        // may have dropped some, so there the order alone is checked.
        if (k > 0) {
          ASSERT_EQ(take[k - 1].timestamp + 1, e.timestamp) << "a hole inside one take";
        }
        next = e.timestamp + 1;
      }
      total += take.size();
    }
    // Holds in the unpaced cases too: whatever is dropped is old, and the last entry added always
    // arrives.
    EXPECT_EQ(next, Count) << "the newest entry is kept";
    if (c.paced) {
      EXPECT_EQ(total, Count) << "nothing lost";
    }
    EXPECT_EQ(timeline.GetDurationMs(), 0.0f);
  }
}

TEST(AudioStreamTimelineProviderTest, RecordingStartsOffAndIsSwitched) {
  CAudioStreamTimelineProvider provider;
  IAudioStreamTimelineProvider& asInterface = provider;
  EXPECT_FALSE(provider.IsTimelineEnabled());
  asInterface.SetTimelineEnabled(true);
  EXPECT_TRUE(provider.IsTimelineEnabled());
  asInterface.SetTimelineEnabled(false);
  EXPECT_FALSE(provider.IsTimelineEnabled());
  // The timeline exists even while recording is off, and both ways of asking lead to the same
  // object.
  ASSERT_NE(asInterface.GetTimeline(), nullptr);
  EXPECT_EQ(asInterface.GetTimeline(), provider.GetTimeline());
  EXPECT_TRUE(asInterface.GetTimeline()->TakeTimelineEntries().empty());
}

}  // namespace
}  // namespace Kestrune::Audio
