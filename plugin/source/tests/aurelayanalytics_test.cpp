/*
 * Runs AurelayAnalytics against a virtual clock, a redirected local app data folder and an event
 * store inside it. The usual path is to seed the TimeListened file or drive playback, advance the
 * clock, destroy the service, and then read what reached the store and the file. A running service
 * holds its records in memory, so the file shows them again only once the service has ended. The
 * service also saves and delivers from a statistics thread of its own, and tests that wait for
 * that thread poll with Eventually. The later tests let several instances, threads and processes
 * compete for the one file.
 */
#include "plugin/source/aurelayanalytics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <set>
#include <thread>

#include "core/analytics/timelistenedfile.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/clock.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/tests/polling.h"
#include "plugin/source/tests/analyticsstore.h"
#include "plugin/source/tests/servicetesting.h"

namespace {

using Kestrune::Analytics::CTimeListenedFileLock;
using Kestrune::Analytics::TimeListenedFile;
using Platform::CClock;
using PluginTesting::OfType;
using PluginTesting::StoredEvent;
using Record = AurelayAnalytics::StatisticsData;

// The service keeps a pointer to this object, so a test changes the public members between two
// calls and the next event carries the new values. The profile path comes from the same settings
// that the other getters return.
class CFakeProcessor : public IAnalyticsAudioProcessor {
 public:
  const UISettings& GetCurrentSettings() const override { return settings; }
  UISettings CopyCurrentSettings() const override { return settings; }
  juce::String GetProfilePath() const override { return settings.profile; }
  bool IsHeadphoneMode() const override { return headphone; }

  UISettings settings;
  bool headphone = true;
};

// Reads back the text form in which the file holds a record, the counterpart of ToString in
// WriteFile.
Record RecordOf(const std::string& text) {
  Record record;
  record.FromString(text);
  return record;
}

// The other fields keep their defaults, so two records made here with the same profile are equal
// and get merged. The merging tests depend on that.
Record MakeRecord(const std::string& profile, uint64_t seconds) {
  Record record;
  record.CalibrationProfile = profile;
  record.TotalTime = seconds;
  return record;
}

class AurelayAnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override { CClock::EnableVirtualTime(); }
  // The service ends first, while the virtual clock still runs and the processor still exists,
  // because ending it saves its records.
  void TearDown() override {
    analytics.reset();
    CClock::DisableVirtualTime();
  }

  // May be called several times in one test, and each instance then works on the same file and
  // store. The assignment builds the new instance before it destroys an old one, so tests reset or
  // move away the old one first.
  void Start() {
    AurelayAnalytics::Settings settings;
    settings.SessionId = "0123456789ABCDEF0123456789ABCDEF";
    settings.StorePath = store;
    analytics = std::make_unique<AurelayAnalytics>(settings);
    analytics->SetProcessor(&processor);
  }
  // Ends the service and gives what it sent.
  std::vector<StoredEvent> Sent() {
    // Events can still wait in the service when a test is done with it. Ending it writes them out,
    // so the store is read only afterwards.
    analytics.reset();
    return PluginTesting::StoredEvents(store);
  }
  // Loads from disk on each call, so a polling test sees what the statistics thread has written
  // meanwhile.
  static TimeListenedFile File() { return TimeListenedFile::Load(AurelayAnalytics::GetTimeListenedPath()); }
  // Replaces the whole file. With lastDelivery at 0, Start delivers nothing, and even records of
  // more than a minute can still be looked at.
  static void WriteFile(const std::vector<Record>& records, uint64_t lastDelivery, uint64_t firstPlayback = 0) {
    TimeListenedFile file;
    for (Record record : records) file.Events.push_back(record.ToString());
    file.LastDeliveryTime = lastDelivery;
    file.FirstAudioPlaybackTimestamp = firstPlayback;
    file.Save(AurelayAnalytics::GetTimeListenedPath());
  }
  // Keeps the order of the records, so comparing the result checks their positions as well as
  // their sums.
  static std::vector<std::pair<std::string, uint64_t>> Times(const std::vector<Record>& records) {
    std::vector<std::pair<std::string, uint64_t>> times;
    for (const Record& record : records) times.emplace_back(record.CalibrationProfile, record.TotalTime);
    return times;
  }
  static std::vector<std::pair<std::string, uint64_t>> FileTimes() {
    std::vector<Record> records;
    for (const std::string& text : File().Events) records.push_back(RecordOf(text));
    return Times(records);
  }
  // The record is chosen before playback starts, so the seconds count towards this profile.
  // Playback is still running on return, and the caller ends it or destroys the service.
  void Listen(const std::string& profile, uint64_t seconds) {
    analytics->UpdateStatistics(UISettings(), juce::String(profile), true);
    analytics->UpdatePlaybackState(true, 512);
    CClock::AdvanceMilliseconds(seconds * 1000);
  }

  // Declared first because store is built from it, and so destroyed last, after the service that
  // writes below it.
  Platform::CScopedLocalAppData root_;
  const std::filesystem::path store = root_.path() / "store";
  CFakeProcessor processor;
  std::unique_ptr<AurelayAnalytics> analytics;
};

TEST_F(AurelayAnalyticsTest, AFreshInstallationWritesAnEmptyFileAndTheFirstPlaybackOnce) {
  Start();
  ASSERT_TRUE(std::filesystem::is_regular_file(AurelayAnalytics::GetTimeListenedPath()));
  EXPECT_TRUE(File().Events.empty());
  EXPECT_EQ(File().LastDeliveryTime, 0u);
  EXPECT_EQ(File().FirstAudioPlaybackTimestamp, 0u);

  // The virtual clock stands still between the calls, so the recorded time can be compared for
  // equality.
  const uint64_t playedAt = AurelayAnalytics::Now();
  analytics->SetSampleRate(48000.0);
  analytics->UpdatePlaybackState(true, 512);
  EXPECT_EQ(analytics->GetFirstAudioPlaybackTimestamp(), playedAt);
  // The getter has the time at once, while the file gets it later from the statistics thread.
  EXPECT_TRUE(Platform::Eventually([&] { return File().FirstAudioPlaybackTimestamp == playedAt; }));
  CClock::AdvanceMilliseconds(10000);
  // Three seconds of silence at 48000 samples per second end the playback. Without that the next
  // call would only continue it and prove nothing about a second start.
  analytics->UpdatePlaybackState(false, 48000 * 3);
  analytics->UpdatePlaybackState(true, 512);  // a second playback is no first one

  const auto sent = Sent();
  const auto first = OfType(sent, "FirstAudioPlaybackDetected");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].event.Fields.Items().empty());
  EXPECT_EQ(File().FirstAudioPlaybackTimestamp, playedAt);
}

TEST_F(AurelayAnalyticsTest, TheFirstPlaybackLeavesTheFileToTheStatisticsThread) {
  Start();
  // Held in an optional so that the lock can be given up in the middle of the test.
  std::optional<CTimeListenedFileLock> held;
  held.emplace(AurelayAnalytics::GetTimeListenedPath());  // as another host's instance would, while it writes
  // The audio thread's call: it must not wait for the file.
  auto played = std::async(std::launch::async, [&] { analytics->UpdatePlaybackState(true, 512); });
  // These are real seconds, not virtual ones. A call that waited for the lock would run into the
  // limit, since the lock is released only further down.
  EXPECT_EQ(played.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The start of playback is known by now, but the statistics thread cannot write it while the
  // lock is held.
  EXPECT_EQ(File().FirstAudioPlaybackTimestamp, 0u);
  // Released before the wait below, so that a call that did block on the lock fails the check
  // above and does not hang the test.
  held.reset();
  played.wait();
  EXPECT_TRUE(Platform::Eventually([&] { return File().FirstAudioPlaybackTimestamp != 0; }));
}

TEST_F(AurelayAnalyticsTest, AFileThatDoesNotDecryptIsReplacedByAFreshOne) {
  std::filesystem::create_directories(AurelayAnalytics::GetTimeListenedPath().parent_path());
  // Long enough to be read as content, but nothing that decrypts. The service has to start without
  // records and leave a readable file behind.
  std::ofstream(AurelayAnalytics::GetTimeListenedPath(), std::ios::binary) << std::string(48, 'x');
  const std::string log = Kestrune::Testing::LoggedBy(2, [&] { Start(); });
  size_t caught = 0;
  // Searching on from one past each hit counts the messages; the log is printed if the number
  // differs.
  for (size_t at = log.find("Caught exception"); at != std::string::npos; at = log.find("Caught exception", at + 1))
    ++caught;
  EXPECT_EQ(caught, 2u) << log;  // at the take-over, and at the load before the first save
  EXPECT_TRUE(File().Events.empty());
  EXPECT_TRUE(analytics->GetStatistics().empty());
}

// Follows records from the file into the instance and back. The two for a.ksproj add up to 300 and
// take the place of the later one, behind b.ksproj.
TEST_F(AurelayAnalyticsTest, EqualRecordsOfTheFileBecomeOne) {
  WriteFile({MakeRecord("a.ksproj", 100), MakeRecord("b.ksproj", 50), MakeRecord("a.ksproj", 200)}, 0);
  Start();
  EXPECT_EQ(Times(analytics->GetStatistics()),
            (std::vector<std::pair<std::string, uint64_t>>{{"b.ksproj", 50}, {"a.ksproj", 300}}));
  EXPECT_TRUE(File().Events.empty()) << "the records are the instance's now";
  analytics.reset();
  EXPECT_EQ(FileTimes(), (std::vector<std::pair<std::string, uint64_t>>{{"b.ksproj", 50}, {"a.ksproj", 300}}));
}

TEST_F(AurelayAnalyticsTest, EqualRecordsCollapseIntoTheirLastOccurrenceWithoutWrapping) {
  constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<Record> file;
    std::vector<std::pair<std::string, uint64_t>> merged;
  };
  // In the first case the last occurrences come in the order c, b, a, with b at 2 + 16 = 18 and a
  // at 1 + 4 + 32 = 37. In the second a plain 64-bit sum would wrap round to 89, and the merged
  // time stays at the maximum.
  const Case cases[] = {
      {"interleaved",
       {MakeRecord("a", 1), MakeRecord("b", 2), MakeRecord("a", 4), MakeRecord("c", 8), MakeRecord("b", 16),
        MakeRecord("a", 32)},
       {{"c", 8}, {"b", 18}, {"a", 37}}},
      {"a sum beyond 64 bits", {MakeRecord("a", kMost - 10), MakeRecord("a", 100)}, {{"a", kMost}}},
  };
  for (const Case& c : cases) {
    WriteFile(c.file, 0);
    Start();
    EXPECT_EQ(Times(analytics->GetStatistics()), c.merged) << c.name;
    // Ending the service puts the merged records back into the file. The next case starts clean
    // only because WriteFile replaces them.
    analytics.reset();
  }
}

TEST_F(AurelayAnalyticsTest, RecordsOfAMinuteOrMoreAreSentWhenTheIntervalHasPassed) {
  // Both borders are met exactly: the last delivery lies 7200 seconds back, which is the default
  // interval, and the records have 59 and 60 seconds.
  const uint64_t now = AurelayAnalytics::Now();
  Record sixty = MakeRecord("C:\\Profiles\\Room.ksproj", 60);
  sixty.IsHeadphoneMode = false;
  sixty.CalibrationEnabled = true;
  sixty.BassBoost = -3;
  sixty.Tilt = 2;
  sixty.SafeHeadroom = true;
  sixty.DryWet = 80;
  // Type 2 lets the name of the curve through as PredefinedTarget. A later test with type 1 gets
  // "Off" there.
  sixty.TargetType = 2;
  sixty.PredefinedTargetCurve = "harman";
  sixty.FilterType = 2;
  WriteFile({MakeRecord("short.ksproj", 59), sixty}, now - 7200);
  Start();

  // Checked without polling, so a delivery that is already due has to happen before Start returns.
  // The record of 59 seconds stays and goes on collecting time.
  EXPECT_EQ(Times(analytics->GetStatistics()), (std::vector<std::pair<std::string, uint64_t>>{{"short.ksproj", 59}}));
  EXPECT_EQ(analytics->GetLastDeliveryTime(), now);
  const auto listened = OfType(Sent(), "TimeListened");
  ASSERT_EQ(listened.size(), 1u);
  const StoredEvent& event = listened[0];
  // The order of the fields is compared too, so moving one in the event breaks this test.
  EXPECT_EQ(event.FieldNames(),
            (std::vector<std::string>{"TimeInSeconds", "CalibrationProfile", "CalibrationMode", "CalibrationEnabled",
                                      "BassBoost", "Tilt", "SafeHeadroom", "Mono", "DryWet", "PID", "PredefinedTarget",
                                      "FilterType"}));
  EXPECT_EQ(event.Value("TimeInSeconds"), 60);
  // This event carries the path as the record holds it, while the profile and settings events cut
  // it down to the file name.
  EXPECT_EQ(event.Text("CalibrationProfile"), "C:\\Profiles\\Room.ksproj");
  EXPECT_EQ(event.Text("CalibrationMode"), "Speaker");
  EXPECT_EQ(event.Value("CalibrationEnabled"), 1);
  EXPECT_EQ(event.Value("BassBoost"), -3);
  EXPECT_EQ(event.Value("Tilt"), 2);
  EXPECT_EQ(event.Value("SafeHeadroom"), 1);
  EXPECT_EQ(event.Value("Mono"), 0);
  EXPECT_EQ(event.Value("DryWet"), 80);
  EXPECT_EQ(event.Value("PID"), static_cast<int32_t>(Platform::GetCurrentProcessId()));
  EXPECT_EQ(event.Text("PredefinedTarget"), "harman");
  EXPECT_EQ(event.Text("FilterType"), "LinearPhase");
  // The record that was sent is gone for good; only the short one returns to the file, together
  // with the new delivery time.
  EXPECT_EQ(FileTimes(), (std::vector<std::pair<std::string, uint64_t>>{{"short.ksproj", 59}}));
  EXPECT_EQ(File().LastDeliveryTime, now);
}

TEST_F(AurelayAnalyticsTest, NothingIsSentBeforeTheIntervalHasPassedThenEverythingInOneBatch) {
  const uint64_t now = AurelayAnalytics::Now();
  // Half an interval has passed, so Start delivers nothing, although two of the records are long
  // enough.
  WriteFile({MakeRecord("a.ksproj", 100), MakeRecord("b.ksproj", 200), MakeRecord("c.ksproj", 30)}, now - 3600);
  Start();
  EXPECT_EQ(analytics->GetLastDeliveryTime(), now - 3600);
  EXPECT_EQ(analytics->GetStatistics().size(), 3u);

  CClock::AdvanceMilliseconds(7200 * 1000);  // the thread's first pass: two hours after the last delivery and more
  // By then 3600 + 7200 = 10800 seconds have passed since the last delivery. The new delivery time
  // is that of the pass itself, not the old one plus an interval.
  ASSERT_TRUE(Platform::Eventually([&] { return analytics->GetLastDeliveryTime() == now + 7200; }));
  EXPECT_EQ(Times(analytics->GetStatistics()), (std::vector<std::pair<std::string, uint64_t>>{{"c.ksproj", 30}}));
  analytics.reset();
  // One pass puts the records that are due into a single batch, in the order of the file. The
  // record of 30 seconds is left out.
  const auto batches = PluginTesting::StoredBatches(store);
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 2u);
  EXPECT_EQ(batches[0][0].Text("CalibrationProfile"), "a.ksproj");
  EXPECT_EQ(batches[0][1].Text("CalibrationProfile"), "b.ksproj");
}

TEST_F(AurelayAnalyticsTest, TheDeliveryIntervalFromItsSettingsText) {
  Start();
  EXPECT_EQ(analytics->GetDeliveryInterval(), 7200u);
  struct Case {
    const char* text;
    uint64_t interval;
  };
  // The interval ends up between 1 and 7200. Leading blanks and text after the digits are passed
  // over, and the outermost element counts whatever its name, hence 30 and not 40. An expected 100
  // means that the text was refused: no digits, too large a number, no such attribute, or no
  // complete XML.
  const Case cases[] = {
      {R"(<AnalyticsSettings delivery_interval="86400"/>)", 7200},
      {R"(<AnalyticsSettings delivery_interval="60"/>)", 60},
      {R"(<AnalyticsSettings delivery_interval=" 90 seconds"/>)", 90},
      {R"(<Other delivery_interval="30"><AnalyticsSettings delivery_interval="40"/></Other>)", 30},
      {R"(<AnalyticsSettings delivery_interval="0"/>)", 1},  // never a thread that spins
      {R"(<AnalyticsSettings delivery_interval="abc"/>)", 100},
      {R"(<AnalyticsSettings delivery_interval=""/>)", 100},
      {R"(<AnalyticsSettings delivery_interval="99999999999999999999999"/>)", 100},
      {R"(<AnalyticsSettings other="5"/>)", 100},
      {R"(<AnalyticsSettings delivery_interval="5")", 100},
      {"not xml at all", 100},
  };
  for (const Case& c : cases) {
    // Sets a known value first, so a refused text shows as 100 and not as the result of the case
    // before.
    analytics->SetDeliveryInterval(R"(<AnalyticsSettings delivery_interval="100"/>)");
    analytics->SetDeliveryInterval(c.text);
    EXPECT_EQ(analytics->GetDeliveryInterval(), c.interval) << c.text;
  }
}

// Changing the interval replaces the statistics thread. Time listened to before, during and after
// the change has to be delivered once, with nothing lost or counted twice.
TEST_F(AurelayAnalyticsTest, ANewIntervalTakesEffectAtOnce) {
  Start();
  Listen("a.ksproj", 100);
  // The replaced thread's last pass already goes by the new interval.
  analytics->SetDeliveryInterval(R"(<AnalyticsSettings delivery_interval="60"/>)");
  // Needs no polling, so SetDeliveryInterval returns only after the last pass of the old thread.
  // The 100 seconds collected so far already exceed the new 60.
  EXPECT_EQ(analytics->GetLastDeliveryTime(), AurelayAnalytics::Now());
  CClock::AdvanceMilliseconds(60 * 1000);
  ASSERT_TRUE(Platform::Eventually([&] { return analytics->GetLastDeliveryTime() == AurelayAnalytics::Now(); }));
  // Starts at -1, which is no index, so that the 0 below must come from the call.
  int current = -1;
  const auto records = analytics->GetStatistics(&current);
  ASSERT_EQ(records.size(), 1u) << "the current record stays";
  EXPECT_EQ(current, 0);
  EXPECT_EQ(records[0].TotalTime, 0u);
  EXPECT_NE(records[0].runningSince, 0u) << "and its clock runs on while playing";
  const auto listened = OfType(Sent(), "TimeListened");
  ASSERT_EQ(listened.size(), 2u);
  // The first delivery took 100 seconds and set the record back to 0, and the second took the 60
  // that followed.
  EXPECT_EQ(listened[0].Value("TimeInSeconds"), 100);
  EXPECT_EQ(listened[1].Value("TimeInSeconds"), 60);
}

TEST_F(AurelayAnalyticsTest, PlaybackStopsAfterThreeSecondsOfSilenceSincePlaybackStarted) {
  Start();
  // The fraction is cut off, which puts the limit at 3 * 48000 = 144000 silent samples. The 143999
  // below stay under it, and the single sample after them reaches it.
  analytics->SetSampleRate(48000.9);
  EXPECT_EQ(analytics->GetSampleRate(), 48000);
  analytics->UpdateStatistics(UISettings(), "a.ksproj", true);
  analytics->UpdatePlaybackState(true, 512);
  EXPECT_TRUE(analytics->IsPlaying());
  CClock::AdvanceMilliseconds(10000);
  analytics->UpdatePlaybackState(false, 143999);
  EXPECT_TRUE(analytics->IsPlaying());
  analytics->UpdatePlaybackState(false, 1);
  EXPECT_FALSE(analytics->IsPlaying());
  CClock::AdvanceMilliseconds(10000);  // not counted
  // Time is counted up to the stop, so the record has the first ten seconds and not the ten after
  // it.
  EXPECT_EQ(analytics->GetStatistics()[0].TotalTime, 10u);

  // Silence adds up across the audible blocks between.
  analytics->UpdatePlaybackState(true, 512);
  analytics->UpdatePlaybackState(false, 100000);
  analytics->UpdatePlaybackState(true, 512);
  EXPECT_TRUE(analytics->IsPlaying());
  // 100000 + 44000 reach the limit of 144000, because the audible block between them did not clear
  // the sum. The new start of playback did clear it, or the 100000 alone would have stopped it
  // again.
  analytics->UpdatePlaybackState(false, 44000);
  EXPECT_FALSE(analytics->IsPlaying());
}

TEST_F(AurelayAnalyticsTest, TheClockFollowsTheSettingsAndComesBackToAnEarlierRecord) {
  Start();
  Listen("a.ksproj", 10);
  UISettings other;
  // One differing setting is enough for a record of its own, even with the same profile. The level
  // of 0.5 becomes the DryWet of 50 checked below.
  other.eqLevel = 0.5f;
  analytics->UpdateStatistics(other, "a.ksproj", true);
  CClock::AdvanceMilliseconds(20000);
  // Back to the first settings, so the first record goes on and no third one is made: 10 + 5 = 15
  // seconds there, 20 in the other.
  analytics->UpdateStatistics(UISettings(), "a.ksproj", true);
  CClock::AdvanceMilliseconds(5000);
  analytics->UpdatePlaybackState(false, 1000000);
  int current = -1;
  const auto records = analytics->GetStatistics(&current);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(records[0].TotalTime, 15u);
  EXPECT_EQ(records[1].TotalTime, 20u);
  EXPECT_EQ(records[1].DryWet, 50);
}

TEST_F(AurelayAnalyticsTest, ProfileAndSettingsEventsCarryTheProcessorsSettings) {
  Start();
  processor.headphone = false;
  processor.settings.profile = "C:\\Profiles\\MyRoom.ksproj";
  // The three limits are sent as texts: here 1 reads "Reduced (6 dB)" for the maximum, 2
  // "Extended" for the low boost and 0 "Neutral" for the high boost.
  processor.settings.limitMaximum = 1;
  processor.settings.limitLowBoost = 2;
  processor.settings.limitHighBoost = 0;
  // Sent as a whole percentage with the fraction cut off, so 0.755 gives 75. The bass boost below
  // is cut towards zero in the same way, from -2.7 to -2.
  processor.settings.eqLevel = 0.755f;
  processor.settings.targetType = 1;
  processor.settings.filterType = 3;
  processor.settings.outputGain = 2.345f;
  // The event states the opposite, so a bypass that is off is sent as CalibrationEnabled 1.
  processor.settings.bypassEnabled = false;
  processor.settings.customBassBoost = -2.7f;
  analytics->SendProfileChangedEvent();
  analytics->SendSettingsChangedEvent();
  // Just over the half minute within which a settings event replaces the one before it. With a
  // shorter step only the second would arrive.
  CClock::AdvanceMilliseconds(31000);
  processor.headphone = true;
  processor.settings.profile = "/home/user/Profiles/Phones.ksprof";
  processor.settings.outputGain = -1.5f;
  processor.settings.targetType = 2;
  processor.settings.predefinedPresetID = "flat-ish";
  processor.settings.filterType = 0;
  analytics->SendSettingsChangedEvent();

  const auto sent = Sent();
  const auto profile = OfType(sent, "CalibrationProfileChanged");
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0].FieldNames(), (std::vector<std::string>{"CalibrationProfile", "CalibrationMode"}));
  EXPECT_EQ(profile[0].Text("CalibrationProfile"), "MyRoom.ksproj");
  EXPECT_EQ(profile[0].Text("CalibrationMode"), "Speaker");

  const auto settings = OfType(sent, "DSPSettingsChanged");
  ASSERT_EQ(settings.size(), 2u);
  const StoredEvent& speaker = settings[0];
  EXPECT_EQ(speaker.FieldNames(),
            (std::vector<std::string>{"CalibrationProfile", "CalibrationMode", "CalibrationEnabled", "BassBoost", "Tilt",
                                      "PredefinedTarget", "SafeHeadroom", "Mono", "DryWet", "OutputGain",
                                      "ListeningSpotAdjustmentEnabled", "LimitControlsCorrection",
                                      "LimitControlsMaxLow", "LimitControlsMaxHigh"}))
      << "filter type 3 has no field";
  EXPECT_EQ(speaker.Value("CalibrationEnabled"), 1);
  EXPECT_EQ(speaker.Value("BassBoost"), -2);
  EXPECT_EQ(speaker.Value("DryWet"), 75);
  EXPECT_EQ(speaker.Text("PredefinedTarget"), "Off");
  // Looked up in the raw text, where the closing brace shows that no further digit follows the
  // 2.34.
  EXPECT_NE(speaker.text.find(R"("ValueDec":2.34})"), std::string::npos) << speaker.text;
  EXPECT_EQ(speaker.Text("LimitControlsCorrection"), "Reduced (6 dB)");
  EXPECT_EQ(speaker.Text("LimitControlsMaxLow"), "Extended");
  EXPECT_EQ(speaker.Text("LimitControlsMaxHigh"), "Neutral");

  const StoredEvent& headphone = settings[1];
  // In headphone mode the listening spot and limit fields are absent. FilterType is present this
  // time, since type 0 has a name.
  EXPECT_EQ(headphone.FieldNames(),
            (std::vector<std::string>{"CalibrationProfile", "CalibrationMode", "CalibrationEnabled", "BassBoost", "Tilt",
                                      "PredefinedTarget", "SafeHeadroom", "Mono", "DryWet", "FilterType",
                                      "OutputGain"}));
  EXPECT_EQ(headphone.Text("CalibrationProfile"), "Phones.ksprof");
  EXPECT_EQ(headphone.Text("CalibrationMode"), "Headphone");
  EXPECT_EQ(headphone.Text("PredefinedTarget"), "flat-ish");
  EXPECT_EQ(headphone.Text("FilterType"), "ZeroLatency");
  EXPECT_NE(headphone.text.find(R"("ValueDec":-1.5})"), std::string::npos) << headphone.text;
}

TEST_F(AurelayAnalyticsTest, ProfileFileNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A slash separates only in a path without any backslash. A path that ends in its separator
  // gives an empty name, and one without separators is returned whole.
  const Case cases[] = {{"C:\\Profiles\\MyRoom.ksproj", "MyRoom.ksproj"},
                        {"/home/user/My Room.ksproj", "My Room.ksproj"},
                        {"C:\\a/b\\c.ksproj", "c.ksproj"},
                        {"C:/a\\b/c.ksproj", "b/c.ksproj"},  // the last backslash counts first
                        {"plain.ksproj", "plain.ksproj"},
                        {"C:\\Profiles\\", ""},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(AurelayAnalytics::ProfileFileName(juce::String::fromUTF8(c.path)), c.name) << c.path;
}

TEST_F(AurelayAnalyticsTest, SettingsEventsWithinHalfAMinuteReplaceEachOther) {
  Start();
  processor.settings.profile = "room.ksproj";
  processor.settings.eqLevel = 0.1f;
  analytics->SendSettingsChangedEvent();
  CClock::AdvanceMilliseconds(5000);
  processor.settings.eqLevel = 0.2f;
  analytics->SendSettingsChangedEvent();
  CClock::AdvanceMilliseconds(5000);
  // SystemNow counts steps of 100 nanoseconds from 1601. Subtracting those up to 1970 and dividing
  // by 10000 gives Unix time in milliseconds, the form of EventTime. It is taken here because the
  // surviving event must bear the time of the third call, not of the first.
  const std::string thirdTime = std::to_string((CClock::SystemNow() - 116444736000000000ULL) / 10000);
  processor.settings.eqLevel = 0.3f;
  analytics->SendSettingsChangedEvent();
  // Takes the waiting settings event past its half minute, so the next event flushes it and does
  // not replace it.
  CClock::AdvanceMilliseconds(60000);
  analytics->SendCurveToggleEvent(UISettings());
  // The flush that the curve event made sent the one settings event; the curve event itself waits in its slot.
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event.EventType, "DSPSettingsChanged");
  EXPECT_EQ(sent[0].Value("DryWet"), 30);
  EXPECT_EQ(sent[0].event.EventTime, thirdTime);
  EXPECT_EQ(sent[1].event.EventType, "CurveSettingsChanged");
  EXPECT_EQ(sent[1].FieldNames(), (std::vector<std::string>{"SimulatedAfterEnabled", "BeforeEnabled", "CorrectionEnabled",
                                                            "FilterPhaseEnabled", "LimitsEnabled", "TargetEnabled"}));
  EXPECT_EQ(sent[1].Value("SimulatedAfterEnabled"), 1);
  EXPECT_EQ(sent[1].Value("BeforeEnabled"), 0);
}

TEST_F(AurelayAnalyticsTest, WithoutAProfileNoProfileOrSettingsEventAndNoRecord) {
  Start();
  analytics->SendProfileChangedEvent();
  analytics->SendSettingsChangedEvent();
  // The two calls above send nothing without a profile, and they create no record either.
  EXPECT_TRUE(analytics->GetStatistics().empty());
  analytics->UpdateStatisticsFromProcessor();  // runs without a profile too
  ASSERT_EQ(analytics->GetStatistics().size(), 1u);
  EXPECT_EQ(analytics->GetStatistics()[0].CalibrationProfile, "");
  analytics->SetProcessor(nullptr);
  // There is a profile from here on, so only the missing processor can be the reason that nothing
  // is sent.
  processor.settings.profile = "room.ksproj";
  analytics->SendSettingsChangedEvent();  // a processor that is gone is not read
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AurelayAnalyticsTest, AFeedbackCommentIsSentAtOnce) {
  Start();
  analytics->SendFeedbackCommentEvent("hello");
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event.EventType, "FeedbackComment");
  // The name is part of the stored event and is compared letter by letter.
  EXPECT_EQ(sent[0].FieldNames(), (std::vector<std::string>{"Reponse"}));
  EXPECT_EQ(sent[0].Text("Reponse"), "hello");
}

TEST_F(AurelayAnalyticsTest, TwoInstancesInOneHostEachPutTheirRecordsBack) {
  WriteFile({MakeRecord("old.ksproj", 20)}, 0);
  Start();
  // Moved out so that the second Start finds the member empty and leaves this instance running.
  auto first = std::move(analytics);
  Start();
  auto second = std::move(analytics);
  first->UpdateStatistics(UISettings(), "first.ksproj", true);
  second->UpdateStatistics(UISettings(), "second.ksproj", true);
  first->UpdatePlaybackState(true, 1);
  second->UpdatePlaybackState(true, 1);
  CClock::AdvanceMilliseconds(7000);
  first.reset();
  // The first instance took over the old record, and the second found the file already emptied, so
  // the record comes back only once. The second is still running and has nothing in the file yet.
  EXPECT_EQ(FileTimes(), (std::vector<std::pair<std::string, uint64_t>>{{"old.ksproj", 20}, {"first.ksproj", 7}}));
  second.reset();
  // The second instance adds to what the first one wrote and does not replace it.
  EXPECT_EQ(FileTimes(), (std::vector<std::pair<std::string, uint64_t>>{
                             {"old.ksproj", 20}, {"first.ksproj", 7}, {"second.ksproj", 7}}));
}

// Ending an instance reads the file, adds its records and writes it again. If two threads did this
// without excluding each other, the later write would drop the records of the earlier one.
TEST_F(AurelayAnalyticsTest, InstancesEndingAtOnceOnTwoThreadsLoseNoRecords) {
  constexpr int kRounds = 10;
  std::set<std::string> expected;
  for (int round = 0; round < kRounds; ++round) {
    std::unique_ptr<AurelayAnalytics> pair[2];
    for (int i = 0; i < 2; ++i) {
      Start();
      // A different name for each instance and round, so no two records merge and a lost one is
      // missed by name.
      const std::string profile = "t" + std::to_string(i) + "-" + std::to_string(round) + ".ksproj";
      analytics->UpdateStatistics(UISettings(), juce::String(profile), true);
      analytics->UpdatePlaybackState(true, 1);
      expected.insert(profile);
      pair[i] = std::move(analytics);
    }
    // Both instances are playing, so this one step gives each of them five seconds.
    CClock::AdvanceMilliseconds(5000);
    std::thread other([&] { pair[1].reset(); });
    pair[0].reset();
    other.join();
  }
  std::set<std::string> found;
  for (const auto& [profile, seconds] : FileTimes()) {
    // Each new round takes over the records of the earlier ones and writes them back. One written
    // twice on the way would be added up to more than 5.
    EXPECT_EQ(seconds, 5u) << profile;
    found.insert(profile);
  }
  EXPECT_EQ(found, expected);
}

TEST_F(AurelayAnalyticsTest, InstancesInSeveralHostsAtOnceLoseNoRecords) {
  constexpr int kRounds = 12;
  std::vector<std::unique_ptr<PluginTesting::CChildProcess>> hosts;
  // Each child process does the same number of rounds under its own tag, at the same time as the
  // loop below, so the file is contended between processes and not just threads.
  for (const char* tag : {"p1", "p2", "p3"})
    hosts.push_back(std::make_unique<PluginTesting::CChildProcess>(
        KESTRUNE_SERVICE_PEER, std::vector<std::string>{"analytics", std::to_string(kRounds), tag}));
  for (int round = 0; round < kRounds; ++round) {
    Start();
    Listen("own-" + std::to_string(round) + ".ksproj", 5);
    analytics.reset();
  }
  // The file is complete only when the children have ended, since a running instance keeps records
  // it took over in memory.
  for (auto& host : hosts) EXPECT_EQ(host->Wait(), 0);

  std::set<std::string> expected, found;
  // Four tags with twelve rounds each make 48 different profiles.
  for (const char* tag : {"p1", "p2", "p3", "own"})
    for (int round = 0; round < kRounds; ++round) expected.insert(std::string(tag) + "-" + std::to_string(round) + ".ksproj");
  for (const auto& [profile, seconds] : FileTimes()) {
    EXPECT_EQ(seconds, 5u) << profile;
    found.insert(profile);
  }
  EXPECT_EQ(found, expected);
}

TEST_F(AurelayAnalyticsTest, AHostKilledWhileItUpdatesTheFileLeavesItWholeAndUnlocked) {
  const std::filesystem::path path = AurelayAnalytics::GetTimeListenedPath();
  std::vector<std::string> expected;
  for (const char* tag : {"k1", "k2", "k3"}) {
    {
      PluginTesting::CChildProcess host(KESTRUNE_SERVICE_PEER, {"save", tag});
      // Lets the host add at least three updates to those already there, so that the kill meets
      // one that is busy writing.
      ASSERT_TRUE(Platform::Eventually([&] { return File().Events.size() >= expected.size() + 3; })) << tag;
    }  // killed, most likely inside an update, holding the lock
    std::vector<std::string> names;
    {
      // Takes the lock before reading, which also shows that the killed owner does not block the
      // next one for good.
      CTimeListenedFileLock lock(path);  // an abandoned lock is taken over, not waited for
      for (const std::string& text : File().Events) names.push_back(RecordOf(text).CalibrationProfile);
    }
    // Everything before, then this host's updates in order, each whole.
    for (size_t n = 0; expected.size() < names.size(); ++n) expected.push_back(tag + ("-" + std::to_string(n)));
    EXPECT_EQ(names, expected) << tag;
  }
  Start();
  EXPECT_EQ(analytics->GetStatistics().size(), expected.size());
  analytics.reset();
  // An update may be cut off at any point, and even so the folder has to hold nothing but the file
  // itself once a service has run.
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    EXPECT_EQ(entry.path().filename(), "TimeListened") << "left behind by a killed host";
}

}  // namespace
