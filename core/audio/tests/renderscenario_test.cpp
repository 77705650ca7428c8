/*
 * Checks the simulated render path twice in virtual time, once for content and once for
 * repeatability. The first test compares the bytes the endpoint took with those the scenario
 * submitted; the second compares the journals of many short runs entry by entry.
 */
#include "core/audio/tests/renderscenario.h"

#include <gtest/gtest.h>

namespace Kestrune::Audio {
namespace {

using namespace Platform;

TEST(RenderScenario, TenSecondsOfASineReachTheEndpointExactlyWithoutAGlitch) {
  Sim::CScopedMachine machine;
  machine->GetRecorder("headphones").Start();
  const std::vector<uint8_t> submitted = Testing::RenderSine(*machine, 10);
  // 10 s at 48000 frames a second, 4 bytes a frame.
  ASSERT_EQ(submitted.size(), 480000u * 4);
  const auto& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  // std::equal below reads submitted.size() bytes of the tap, so the tap must be at least that
  // long.
  ASSERT_GE(tap.bytes.size(), submitted.size());
  EXPECT_TRUE(std::equal(submitted.begin(), submitted.end(), tap.bytes.begin())) << "the stream tap is what was submitted";
  ASSERT_FALSE(tap.silent.empty()) << "after the end, silence";
  EXPECT_EQ(tap.silent.front().frame, 480000u);
  const auto glitches = machine->Glitches("headphones");
  EXPECT_TRUE(glitches.empty()) << glitches.size() << " glitches, the first at " << glitches.front().ticks;
}

TEST(RenderScenario, TheSameJournalOverAHundredRuns) {
  std::vector<Sim::JournalEntry> first;
  for (int run = 0; run < 100; ++run) {
    Sim::CScopedMachine machine;
    Testing::RenderSine(*machine, 0.3);
    auto journal = machine->GetJournal().Query();
    ASSERT_GT(journal.size(), 100u);
    if (run == 0) {
      first = std::move(journal);
      continue;
    }
    // Equal sizes come first, since the loop indexes both journals.
    ASSERT_EQ(journal.size(), first.size()) << "run " << run;
    for (size_t i = 0; i < journal.size(); ++i)
      ASSERT_EQ(journal[i], first[i]) << "run " << run << ": " << Sim::Journal::Format(journal[i]) << "\n  instead of "
                                      << Sim::Journal::Format(first[i]);
  }
}

}  // namespace
}  // namespace Kestrune::Audio
