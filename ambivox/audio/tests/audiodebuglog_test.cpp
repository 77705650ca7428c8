/*
 * Checks the debug log that writes the timeline entries of an audio chain's reader and writer to
 * CSV files. A test adds entries to the timelines by hand, moves the simulated machine's clock so
 * that the log's thread can run, stops the log and compares the files' text. Other tests cover a
 * chain without an output device or writer timeline, a second start, the flag that ends the
 * thread, a folder that does not exist and the removal of old files.
 */
#include "ambivox/audio/audiodebuglog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sim/scopedmachine.h"

namespace Kestrune::Audio {
namespace {

namespace fs = std::filesystem;
namespace Sim = Platform::Sim;

std::string ReadAll(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AudioDebugLogTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep the folders of parallel runs apart, so a test can count the
    // files in its own.
    folder = fs::temp_directory_path() / ("debuglog-" + std::to_string(getpid()) + "-" +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  CAudioDebugLog::SChain Chain(bool withOutput = true) {
    CAudioDebugLog::SChain chain{reader, writer, SAudioDebugLogDevice{"Speakers (Kestrune Virtual Audio Device)", in},
                                 std::nullopt, 2};
    if (withOutput) chain.output = SAudioDebugLogDevice{"Headphones (Sim USB Headset)", out};
    return chain;
  }

  Sim::CScopedMachine machine;
  fs::path folder;
  std::atomic<bool> held{true};
  // Rate, bits, channels, channel layout, sample layout, float flag. The two formats differ in bit
  // depth, so a header written from the wrong device shows.
  CAudioStreamFormat in{48000, 32, 2, 2, 1, false};
  CAudioStreamFormat out{48000, 16, 2, 2, 1, false};
  std::shared_ptr<CAudioStreamTimelineProvider> reader = std::make_shared<CAudioStreamTimelineProvider>();
  std::shared_ptr<CAudioStreamTimelineProvider> writer = std::make_shared<CAudioStreamTimelineProvider>();
};

TEST_F(AudioDebugLogTest, HeadersAndEntryLinesFollowTheTimelines) {
  CAudioDebugLog log(folder, Chain(), held);
  log.Start();
  reader->GetTimeline()->AddTimelineEntry(10000, 0, 480, 48000, false);
  reader->GetTimeline()->AddTimelineEntry(20000, 480, 480, 48000, true);
  writer->GetTimeline()->AddTimelineEntry(30000, 0, 480, 48000, false);
  machine->AdvanceMilliseconds(31);
  log.Stop();

  EXPECT_EQ(ReadAll(log.GetInputPath()),
            "DeviceName:,Speakers (Kestrune Virtual Audio Device),BitDepth:,32,Samplerate:,48000,SampleLayout:,1,"
            "IsFloat:,0,ChannelLayout:,2,PreBufferedBufferCount:,2\n"
            "m_nHostTimestamp:,10000,m_nStreamPosition:,0,m_nNumberOfSamples:,480,m_nSampleRate:,48000,"
            "m_bIsForcedSilence:,0\n"
            "m_nHostTimestamp:,20000,m_nStreamPosition:,480,m_nNumberOfSamples:,480,m_nSampleRate:,48000,"
            "m_bIsForcedSilence:,1\n");
  EXPECT_EQ(ReadAll(log.GetOutputPath()),
            "DeviceName:,Headphones (Sim USB Headset),BitDepth:,16,Samplerate:,48000,SampleLayout:,1,IsFloat:,0,"
            "ChannelLayout:,2,PreBufferedBufferCount:,2\n"
            "m_nHostTimestamp:,30000,m_nStreamPosition:,0,m_nNumberOfSamples:,480,m_nSampleRate:,48000,"
            "m_bIsForcedSilence:,0\n");
  // Taken entries are gone from the timelines.
  EXPECT_TRUE(reader->GetTimeline()->TakeTimelineEntries().empty());
}

TEST_F(AudioDebugLogTest, NoOutputDeviceGivesNoOutputHeader) {
  CAudioDebugLog log(folder, Chain(false), held);
  log.Start();
  log.Stop();
  EXPECT_EQ(ReadAll(log.GetOutputPath()), "");
  EXPECT_NE(ReadAll(log.GetInputPath()), "");
}

TEST_F(AudioDebugLogTest, NamesCarryOneTimeAndASecondStartMakesTwoNewFiles) {
  CAudioDebugLog log(folder, Chain(), held);
  log.Start();
  const fs::path firstInput = log.GetInputPath(), firstOutput = log.GetOutputPath();
  const std::string in = firstInput.filename().string(), out = firstOutput.filename().string();
  ASSERT_EQ(in.rfind("InputTimeline-", 0), 0u);
  // 14 and 15 are the lengths of "InputTimeline-" and "OutputTimeline-"; the rest of the name,
  // time and extension, must be the same for the pair.
  EXPECT_EQ(in.substr(14), out.substr(15));
  log.Start();
  EXPECT_NE(log.GetInputPath(), firstInput);
  EXPECT_NE(log.GetOutputPath(), firstOutput);
  log.Stop();
  // The first run's files are kept, headers and all.
  EXPECT_NE(ReadAll(firstInput), "");
  EXPECT_NE(ReadAll(firstOutput), "");
  // Two starts with two files each; any other file left in the folder would also break the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST_F(AudioDebugLogTest, ReleasedChainEndsTheThread) {
  CAudioDebugLog log(folder, Chain(), held);
  log.Start();
  // Cleared before the entry is added: the 31 ms let the thread notice and end, and the further
  // 100 ms would expose a thread that still took entries.
  held = false;
  machine->AdvanceMilliseconds(31);
  reader->GetTimeline()->AddTimelineEntry(10000, 0, 480, 48000, false);
  machine->AdvanceMilliseconds(100);
  log.Stop();
  // The thread ended before the entry came, so it stays in the timeline.
  EXPECT_EQ(reader->GetTimeline()->TakeTimelineEntries().size(), 1u);
}

TEST_F(AudioDebugLogTest, MissingTimelineStillWritesHeaders) {
  CAudioDebugLog::SChain chain = Chain();
  chain.writer.reset();
  CAudioDebugLog log(folder, chain, held);
  log.Start();
  log.Stop();
  EXPECT_NE(ReadAll(log.GetOutputPath()), "");
}

TEST_F(AudioDebugLogTest, AFolderThatCannotTakeFilesFailsTheStart) {
  CAudioDebugLog log(folder / "missing", Chain(), held);
  EXPECT_THROW(log.Start(), std::exception);
}

TEST_F(AudioDebugLogTest, CleanUpRemovesOnlyOldLogs) {
  const auto now = std::chrono::system_clock::now();
  // 49 and 47 hours lie on either side of the age limit, which the expectations place between
  // them.
  const auto old = std::chrono::file_clock::from_sys(now - std::chrono::hours(49));
  const auto recent = std::chrono::file_clock::from_sys(now - std::chrono::hours(47));
  struct Case {
    std::string name;
    bool isOld;
    bool removed;
  };
  // Removal needs both age and the name pattern: old files with a non-numeric part, an added
  // extension or another name stay. The recent file stays although its number is about as small as
  // those of the removed ones, so age comes from the write time.
  const Case cases[] = {
      {"InputTimeline-1000.csv", true, true},   {"OutputTimeline-1000.csv", true, true},
      {"InputTimeline-2000.csv", false, false}, {"notes.txt", true, false},
      {"InputTimeline-x.csv", true, false},     {"OutputTimeline-1000.csv.bak", true, false},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so its write cannot change the
    // time set next.
    std::ofstream(folder / c.name) << "x";
    fs::last_write_time(folder / c.name, c.isOld ? old : recent);
  }
  // A folder that matches by name and age must stay.
  fs::create_directory(folder / "InputTimeline-3000.csv");
  fs::last_write_time(folder / "InputTimeline-3000.csv", old);

  // The current time is passed as a count of 100 ns units, hence nanoseconds divided by 100.
  CAudioDebugLog::RemoveOldLogs(
      folder, static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100));
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(folder / "InputTimeline-3000.csv"));
}

}  // namespace
}  // namespace Kestrune::Audio
