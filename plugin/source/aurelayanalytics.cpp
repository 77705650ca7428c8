/*
 * Measures how long audio plays under each combination of settings and turns that time, along with
 * settings changes, into analytics events. A settings change picks the current record, whose clock
 * runs while playback is on; once the delivery interval has passed, records of a minute or more
 * become events. mutex_ guards the records, the event slots and the delivery time, while the
 * playback flags are atomics that the audio thread can read without it. Records are taken out of
 * the listening-time file at construction and appended to it again at destruction, after the
 * statistics thread has been joined.
 */
#include "plugin/source/aurelayanalytics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/shared/exception.h"
#include "core/shared/files.h"
#include "core/shared/formatstring.h"
#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/logger.h"
#include "core/shared/thread.h"
#include "core/shared/xml/xmlarchive.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/process.h"

using Kestrune::Analytics::Event;
using Kestrune::Analytics::TimeListenedFile;
using namespace Kestrune::Serialization::Json;

namespace {

// Indexes into pending_, so the values must stay within its three elements.
enum Slot { ProfileSlot = 0, SettingsSlot = 1, CurveSlot = 2 };

// A value truncated towards zero as an int; what does not fit is clamped, and not-a-number gives 0.
int32_t Truncated(double value) {
  // Has to come first: clamp lets not-a-number through, and converting that to an integer is
  // undefined.
  if (std::isnan(value)) return 0;
  // Both limits are exact as doubles, so the cast below is always in range: 3e9 becomes
  // 2147483647, and -2.9 becomes -2.
  value = std::clamp(value, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
  return static_cast<int32_t>(value);
}

// The fraction is cut off, not rounded: 0.5 gives 50, but 0.29f lies just below 0.29 and gives 28.
// Events and records both use this, so their percentages agree.
int32_t DryWetPercent(float eqLevel) { return Truncated(double(eqLevel) * 100.0); }

const char* CalibrationModeName(bool headphone) { return headphone ? "Headphone" : "Speaker"; }

// N comes from the array itself, so a table can grow without a change here. An index outside it
// gives null, which AddNamed turns into a missing field.
template <size_t N>
const char* Lookup(const char* const (&names)[N], int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : nullptr;
}

// The order of the names is the meaning of the setting's number: 0 to 2 have a name, and 3 or -1
// gives null.
const char* FilterTypeName(int32_t type) {
  static const char* const names[] = {"ZeroLatency", "MixedPhase", "LinearPhase"};
  return Lookup(names, type);
}

void AddNamed(Event::FieldArray& fields, const char* name, const char* value) {
  if (value) fields.AddString(name, value);
}

// The ID counts only for target type 2. Records keep the ID whatever the type, so two records may
// differ in it and still both report "Off".
std::string PredefinedTarget(int32_t targetType, const std::string& id) { return targetType == 2 ? id : "Off"; }

// The event starts unsignalled and the caller must close it. A manual-reset event stays set once
// signalled; an auto-reset one releases a single wait and clears itself.
Platform::HANDLE MakeEvent(bool manualReset) {
  Platform::HANDLE event = Platform::CreateEventW(nullptr, manualReset, Platform::FALSE, nullptr);
  if (!event)
    throw Kestrune::CException(
        Kestrune::FormatString("CreateEvent() failed with %d", static_cast<int>(Platform::GetLastError())),
        Kestrune::UnexpectedError);
  return event;
}

}  // namespace

// StatisticsData

void AurelayAnalytics::StatisticsData::Serialize(JsonArchive& archive, const JsonValue* value, bool inlineMembers) {
  // runningSince is not among the fields, so time on a running clock is lost unless StopClock has
  // moved it into TotalTime before the record is written.
  JsonArchiveScope scope(archive, value, inlineMembers);
  scope.Field("TotalTime", TotalTime);
  scope.Field("CalibrationProfile", CalibrationProfile);
  scope.Field("IsHeadphoneMode", IsHeadphoneMode);
  scope.Field("CalibrationEnabled", CalibrationEnabled);
  scope.Field("BassBoost", BassBoost);
  scope.Field("Tilt", Tilt);
  scope.Field("PredefinedTargetCurve", PredefinedTargetCurve);
  scope.Field("SafeHeadroom", SafeHeadroom);
  scope.Field("Mono", Mono);
  scope.Field("DryWet", DryWet);
  scope.Field("FilterType", FilterType);
  scope.Field("TargetType", TargetType);
}

// Leaves out the time and the clock, so that UpdateStatistics can find an existing record with a
// fresh one that holds no time yet.
bool AurelayAnalytics::StatisticsData::operator==(const StatisticsData& o) const { return Identity() == o.Identity(); }

void AurelayAnalytics::StatisticsData::AddTime(uint64_t seconds) {
  // Compares with the room left before adding, since the unsigned sum itself would wrap round to a
  // small number.
  TotalTime = seconds > std::numeric_limits<uint64_t>::max() - TotalTime ? std::numeric_limits<uint64_t>::max()
                                                                          : TotalTime + seconds;
}

void AurelayAnalytics::StatisticsData::StartClock(uint64_t now) {
  // A clock already running keeps its earlier start, so starting it twice loses no time.
  if (runningSince == 0) runningSince = now;
}

void AurelayAnalytics::StatisticsData::StopClock(uint64_t now) {
  if (runningSince == 0) return;
  // If the system clock was set back, nothing is added, as the unsigned difference would be huge:
  // started at 100, a stop at 160 adds 60 and a stop at 90 adds 0. The clock is cleared in both
  // cases.
  if (now > runningSince) AddTime(now - runningSince);
  runningSince = 0;
}

// The statistics thread

AurelayAnalytics::StatisticsThread::StatisticsThread(AurelayAnalytics& owner, uint64_t intervalSeconds)
    : owner_(owner), stop_(MakeEvent(true)), tick_(MakeEvent(false)) {
  // The ticks come from a periodic timer started here, so that they keep their times from this moment whenever
  // the thread gets to wait for them.
  tickTimer_->SetOneShot(false);
  // In milliseconds; the largest interval, 7200 seconds, gives 7200000 and fits a DWORD.
  tickTimer_->SetInterval(static_cast<Platform::DWORD>(intervalSeconds * 1000));
  // The handle is captured by value. The event is auto-reset, so several ticks during one long
  // pass lead to just one more pass.
  tickTimer_->SetCallback([tick = tick_] { Platform::SetEvent(tick); });
  tickTimer_->Start();
  // Started last, when both events exist and the timer runs.
  thread_ = std::thread([this] { owner_.StatisticsLoop(stop_, tick_); });
}

AurelayAnalytics::StatisticsThread::~StatisticsThread() {
  // The order matters: the thread is told to stop and joined, then the timer is ended, and only
  // then are the handles closed that both of them use. The caller must not hold the owner's
  // mutex_, because the last pass needs it and the join would never return.
  Platform::SetEvent(stop_);
  thread_.join();
  tickTimer_.reset();  // waits for a callback still running
  Platform::CloseHandle(stop_);
  Platform::CloseHandle(tick_);
}

void AurelayAnalytics::StatisticsLoop(Platform::HANDLE stop, Platform::HANDLE tick) {
  for (;;) {
    // Which event woke the thread matters only for stopping; every pass does the same work.
    const Platform::HANDLE woken = Kestrune::WaitForAnyObject({stop, wake_, tick}, Platform::INFINITE);
    try {
      // Called before the mutex is taken, so that saving the file does not hold up threads waiting
      // for it.
      HandleFirstPlayback();
      std::lock_guard lock(mutex_);
      SendTimeListenedEvents();
    } catch (const std::exception& e) {
      // An exception that left the thread function would end the whole process, so a failed pass
      // is logged and the loop goes on.
      KESTRUNE_LOG_CAUGHT(e);
    }
    // Tested after the work, so a stop still gets one full pass.
    if (woken == stop) return;
  }
}

// The service

uint64_t AurelayAnalytics::Now() { return (Platform::CClock::SystemNow() - 116444736000000000ULL) / 10000000ULL; }

std::filesystem::path AurelayAnalytics::GetTimeListenedPath() {
  return Kestrune::GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Plugin" / "TimeListened";
}

std::string AurelayAnalytics::ProfileFileName(const juce::String& path) {
  const int backslash = path.lastIndexOfChar('\\');
  const int slash = path.lastIndexOfChar('/');
  // A backslash wins even when a slash comes later: "C:\a/b" gives "a/b". With neither, separator
  // is -1 and the whole text is returned; a path that ends in its separator gives an empty name.
  const int separator = backslash >= 0 ? backslash : slash;
  return path.substring(separator + 1).toStdString();
}

AurelayAnalytics::AurelayAnalytics(const Settings& settings)
    : Kestrune::Analytics::AnalyticsService(settings),
      timeListenedPath_(GetTimeListenedPath()),
      wake_(MakeEvent(false)) {
  // Created before the mutex is taken; a pass that starts early waits at the mutex until the
  // records are loaded.
  statisticsThread_ = std::make_unique<StatisticsThread>(*this, deliveryInterval_);
  std::lock_guard lock(mutex_);
  // Stands when the file holds no usable delivery time, so a first session waits a full interval
  // before it delivers.
  lastDeliveryTime_ = Now();
  TakeOverTimeListenedFile();
  SendTimeListenedEvents();
  // Taking over the file also emptied it of the first-playback time, which is put back here for
  // other instances to find.
  SaveTimeListenedFile();
}

AurelayAnalytics::~AurelayAnalytics() {
  // Joined before the mutex is taken, as its last pass needs the mutex. From here on no statistics
  // pass can change the records.
  statisticsThread_.reset();
  {
    std::lock_guard lock(mutex_);
    // Forced, because events younger than the coalescing time would otherwise be lost with the
    // slots.
    FlushPendingEvents(true);
    StoreRecordsInTimeListenedFile();
    current_.reset();
    statistics_.clear();
  }
  // Closed last, since the statistics thread waited on it.
  Platform::CloseHandle(wake_);
}

void AurelayAnalytics::TakeOverTimeListenedFile() {
  TimeListenedFile file;
  try {
    // Held over both loading and emptying, so that two instances starting together cannot take the
    // same records.
    Kestrune::Analytics::CTimeListenedFileLock lock(timeListenedPath_);
    file = TimeListenedFile::Load(timeListenedPath_);
    // Emptied: the records are this instance's now, and go back to the file when it ends.
    Kestrune::ReplaceFileContents(timeListenedPath_, std::string_view());
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    // Also reached when loading worked but emptying failed. The records are then dropped here and
    // stay in the file, so they are not counted twice.
    file = TimeListenedFile();
  }
  const uint64_t now = Now();
  // Zero means no delivery was recorded. A time in the future, left by a clock that was set back,
  // is ignored, as it would hold up deliveries until that moment.
  if (file.LastDeliveryTime != 0 && file.LastDeliveryTime <= now) lastDeliveryTime_ = file.LastDeliveryTime;
  firstAudioPlaybackTimestamp_ = file.FirstAudioPlaybackTimestamp;
  for (const std::string& text : file.Events) {
    auto record = std::make_shared<StatisticsData>();
    record->FromString(text);
    statistics_.push_back(record);
  }
  // Equal records collapse into their last occurrence: walked from the back, each record goes into the last one
  // equal to it, found in a map rather than by a search of the rest, as a file may hold many thousands.
  std::map<decltype(StatisticsData().Identity()), StatisticsData*> later;
  for (auto it = statistics_.end(); it != statistics_.begin();) {
    --it;
    // For A with 10 seconds, B with 5 and A with 20, the last A goes into the map, then B, and the
    // first A adds its 10 to the last: B 5 and A 30 remain. The keys are references into the
    // records, which holds because only records that were not inserted get erased.
    const auto [found, first] = later.try_emplace((*it)->Identity(), it->get());
    if (first) continue;
    found->second->AddTime((*it)->TotalTime);
    // erase returns the element behind the removed one, from which the loop steps back to the next
    // record to look at.
    it = statistics_.erase(it);
  }
}

void AurelayAnalytics::UpdateTimeListenedFile(const std::function<void(TimeListenedFile&)>& change) {
  try {
    // Covers loading, changing and saving as one step, so that a change saved by another instance
    // in between is not overwritten.
    Kestrune::Analytics::CTimeListenedFileLock lock(timeListenedPath_);
    TimeListenedFile file;
    try {
      file = TimeListenedFile::Load(timeListenedPath_);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
      // An unreadable file is started afresh, so the change is still saved.
      file = TimeListenedFile();
    }
    change(file);
    file.Save(timeListenedPath_);
  } catch (const std::exception& e) {
    // A failure to lock or save ends here and is not thrown, which the destructor relies on. If
    // the lock fails, the change is not run at all.
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void AurelayAnalytics::SaveTimeListenedFile() {
  UpdateTimeListenedFile([this](TimeListenedFile& file) {
    // A time already in the file, perhaps from another instance, is kept.
    if (file.FirstAudioPlaybackTimestamp == 0) file.FirstAudioPlaybackTimestamp = firstAudioPlaybackTimestamp_;
  });
}

void AurelayAnalytics::StoreRecordsInTimeListenedFile() {
  UpdateTimeListenedFile([this](TimeListenedFile& file) {
    const uint64_t now = Now();
    // Keeps the later of the two deliveries, as another instance may have delivered since. A file
    // time of zero or in the future is replaced by this instance's own.
    file.LastDeliveryTime = file.LastDeliveryTime != 0 && file.LastDeliveryTime <= now
                                ? std::max(file.LastDeliveryTime, lastDeliveryTime_)
                                : lastDeliveryTime_;
    // Another instance's first playback stays recorded when this one never played.
    if (firstAudioPlaybackTimestamp_ != 0) file.FirstAudioPlaybackTimestamp = firstAudioPlaybackTimestamp_;
    for (const auto& record : statistics_) {
      // Moves the running time into TotalTime, the only time that is written.
      record->StopClock(now);
      // Appended to what other instances have stored; equal records are merged at the next
      // takeover. Times under a minute are kept too and go on growing in a later session.
      if (record->TotalTime != 0) file.Events.push_back(record->ToString());
    }
  });
}

void AurelayAnalytics::SetProcessor(IAnalyticsAudioProcessor* processor) {
  std::lock_guard lock(mutex_);
  // Not owned: the processor must outlive its registration. As the settings are read under the
  // same mutex, no other thread still uses the old processor once this returns.
  processor_ = processor;
}

void AurelayAnalytics::SetDeliveryInterval(const std::string& settingsText) {
  uint64_t interval;
  {
    std::lock_guard lock(mutex_);
    try {
      Kestrune::Serialization::Xml::CXmlArchive archive(false);
      archive.Parse(settingsText);
      const auto* element = archive.GetFirstElement();
      const auto* attribute = element ? element->first_attribute("delivery_interval") : nullptr;
      // A missing or empty attribute leaves the interval without a log entry.
      if (attribute && attribute->value_size() > 0) {
        const uint64_t seconds = std::stoull(std::string(attribute->value(), attribute->value_size()));
        // A value of 0 becomes 1, and 100000 becomes 7200.
        deliveryInterval_ = std::clamp(seconds, MinimumDeliveryInterval, DefaultDeliveryInterval);
      }
    } catch (const std::exception& e) {
      // Not XML, no digits, or out of range: the interval stays.
      KESTRUNE_LOG_CAUGHT(e);
    }
    interval = deliveryInterval_;
  }
  // The thread takes the mutex in every pass: it is replaced outside it.
  statisticsThread_.reset();
  // Made only after the old thread is gone, so two threads never compete for the auto-reset wake_.
  // The timer starts from zero, but lastDeliveryTime_ stands, so what is due is still counted from
  // the last delivery.
  statisticsThread_ = std::make_unique<StatisticsThread>(*this, interval);
}

uint64_t AurelayAnalytics::GetDeliveryInterval() const {
  std::lock_guard lock(mutex_);
  return deliveryInterval_;
}

uint64_t AurelayAnalytics::GetLastDeliveryTime() const {
  std::lock_guard lock(mutex_);
  return lastDeliveryTime_;
}

std::vector<AurelayAnalytics::StatisticsData> AurelayAnalytics::GetStatistics(int* current) const {
  std::lock_guard lock(mutex_);
  std::vector<StatisticsData> copies;
  if (current) *current = -1;
  for (const auto& record : statistics_) {
    // Compares pointers, not contents. A record whose clock is running is copied without the time
    // since its start.
    if (current && record == current_) *current = static_cast<int>(copies.size());
    copies.push_back(*record);
  }
  return copies;
}

void AurelayAnalytics::SetSampleRate(double rate) {
  // Zero stands for an unusable rate; the limit for silence is then zero samples, and the first
  // silent block ends playback.
  sampleRate_ = std::isfinite(rate) && rate > 0.0 ? Truncated(rate) : 0;
}

void AurelayAnalytics::UpdatePlaybackState(bool playing, uint64_t samples) {
  // Nearly every block leaves here, without the mutex.
  if (playing == playing_.load(std::memory_order_relaxed)) return;
  if (playing) {
    silentSamples_ = 0;
  } else {
    silentSamples_ += samples;
    // Playback ends only after three seconds of counted silence, 144000 samples at 48000 Hz, so
    // short pauses do not stop the clock.
    if (silentSamples_ < 3 * static_cast<uint64_t>(std::max<int64_t>(sampleRate_.load(), 0))) return;
  }
  // Set before the mutex is taken. An UpdateStatistics running at the same time either sees the
  // new state or starts a clock that is put right just below.
  playing_ = playing;
  const uint64_t now = Now();
  {
    std::lock_guard lock(mutex_);
    if (current_) playing ? current_->StartClock(now) : current_->StopClock(now);
  }
  // A time loaded from the file is not zero, so a first playback seen in an earlier session is not
  // reported again.
  if (playing && firstAudioPlaybackTimestamp_.load() == 0) {
    // The event and the file are the statistics thread's: nothing here waits for a disk or the network.
    firstAudioPlaybackTimestamp_ = now;
    // Set after the timestamp and before the wake-up, so the thread that finds the flag set also
    // finds the time to save.
    firstPlaybackPending_ = true;
    Platform::SetEvent(wake_);
  }
}

void AurelayAnalytics::HandleFirstPlayback() {
  // Reads and clears in one step, so one playback gives one event, whichever wake-up gets here
  // first.
  if (!firstPlaybackPending_.exchange(false)) return;
  Event event;
  event.EventType = "FirstAudioPlaybackDetected";
  PushEvents({event});
  SaveTimeListenedFile();
}

void AurelayAnalytics::SendTimeListenedEvents() {
  const uint64_t now = Now();
  // The first test guards the unsigned subtraction when the clock was set back; nothing is sent
  // until it passes the last delivery again.
  if (now < lastDeliveryTime_ || now - lastDeliveryTime_ < deliveryInterval_) return;
  std::vector<Event> events;
  for (auto it = statistics_.begin(); it != statistics_.end();) {
    StatisticsData& record = **it;
    // Brings the current record's time up to now; its clock is started again after the loop.
    record.StopClock(now);
    // A record with 59 seconds stays and keeps its time for a later delivery; one with 60 is sent.
    if (record.TotalTime <= 59) {
      ++it;
      continue;
    }
    Event event;
    event.EventType = "TimeListened";
    auto& fields = event.Fields;
    fields.AddInt("TimeInSeconds", static_cast<int32_t>(static_cast<uint32_t>(record.TotalTime)));
    fields.AddString("CalibrationProfile", record.CalibrationProfile);
    fields.AddString("CalibrationMode", CalibrationModeName(record.IsHeadphoneMode));
    fields.AddBool("CalibrationEnabled", record.CalibrationEnabled);
    fields.AddInt("BassBoost", record.BassBoost);
    fields.AddInt("Tilt", record.Tilt);
    fields.AddBool("SafeHeadroom", record.SafeHeadroom);
    fields.AddBool("Mono", record.Mono);
    fields.AddInt("DryWet", record.DryWet);
    fields.AddInt("PID", static_cast<int32_t>(Platform::GetCurrentProcessId()));
    fields.AddString("PredefinedTarget", PredefinedTarget(record.TargetType, record.PredefinedTargetCurve));
    AddNamed(fields, "FilterType", FilterTypeName(record.FilterType));
    events.push_back(std::move(event));
    record.TotalTime = 0;
    // The current record stays in the list with its time at zero, because its clock goes on
    // filling it. Others are removed, and come back as new records if their settings return.
    it = *it == current_ ? std::next(it) : statistics_.erase(it);
  }
  if (!events.empty()) PushEvents(events);
  if (current_ && playing_) current_->StartClock(now);
  // Moves only when something was sent; otherwise the delivery stays due and the next wake-up
  // tries again.
  if (!events.empty()) lastDeliveryTime_ = now;
}

// Events

void AurelayAnalytics::Flush(PendingEvent& slot, bool force) {
  if (slot.changeTime == 0) return;
  // No timer drives this: a slot is looked at when another event is made, or at destruction. A
  // change at second 100 replaced by one at 120 goes out with the first event made at 150 or
  // later. If the clock was set back the difference is negative and the slot waits.
  if (!force && static_cast<int64_t>(Now()) - slot.changeTime < CoalescingSeconds) return;
  PushEvent(slot.event, false);
  slot.changeTime = 0;
}

void AurelayAnalytics::FlushPendingEvents(bool force) {
  for (PendingEvent& slot : pending_) Flush(slot, force);
}

std::optional<AurelayAnalytics::ProcessorState> AurelayAnalytics::ReadProcessorWithProfile() const {
  if (!processor_) return std::nullopt;
  // A copy, so the event and the record that follow from it describe the same moment.
  ProcessorState state{processor_->CopyCurrentSettings(), processor_->IsHeadphoneMode(), {}};
  state.profileName = ProfileFileName(state.settings.profile);
  if (state.profileName.empty()) return std::nullopt;
  return state;
}

Event::FieldArray& AurelayAnalytics::BeginSlotEvent(int slot, const char* eventType) {
  // Comes before the slot is cleared: an event that is due is sent, a younger one is overwritten.
  // The caller fills the returned fields and ends with StampSlot, holding mutex_ throughout.
  FlushPendingEvents(false);
  pending_[slot].event.EventType = eventType;
  pending_[slot].event.Fields.Clear();
  return pending_[slot].event.Fields;
}

void AurelayAnalytics::StampSlot(int slot) {
  pending_[slot].event.SetEventTime();
  // Starts the coalescing time again, so a control being moved gives one event with its last
  // values, not one per step.
  pending_[slot].changeTime = static_cast<int64_t>(Now());
}

void AurelayAnalytics::SendProfileChangedEvent() {
  std::lock_guard lock(mutex_);
  const auto state = ReadProcessorWithProfile();
  if (!state) return;
  auto& fields = BeginSlotEvent(ProfileSlot, "CalibrationProfileChanged");
  fields.AddString("CalibrationProfile", state->profileName);
  fields.AddString("CalibrationMode", CalibrationModeName(state->headphone));
  StampSlot(ProfileSlot);
  // Takes mutex_ a second time on this thread, which is why the mutex is recursive.
  UpdateStatistics(state->settings, state->settings.profile, state->headphone);
}

void AurelayAnalytics::SendSettingsChangedEvent() {
  std::lock_guard lock(mutex_);
  const auto state = ReadProcessorWithProfile();
  if (!state) return;
  const UISettings& s = state->settings;
  auto& fields = BeginSlotEvent(SettingsSlot, "DSPSettingsChanged");
  fields.AddString("CalibrationProfile", state->profileName);
  fields.AddString("CalibrationMode", CalibrationModeName(state->headphone));
  fields.AddBool("CalibrationEnabled", !s.bypassEnabled);
  // Truncated just as in UpdateStatistics, so the event and the listening record show the same
  // values.
  fields.AddInt("BassBoost", Truncated(s.customBassBoost));
  fields.AddInt("Tilt", Truncated(s.customTilt));
  fields.AddString("PredefinedTarget", PredefinedTarget(s.targetType, s.predefinedPresetID));
  fields.AddBool("SafeHeadroom", s.avoidClippingEnabled);
  fields.AddBool("Mono", s.monoMixEnabled);
  fields.AddInt("DryWet", DryWetPercent(s.eqLevel));
  AddNamed(fields, "FilterType", FilterTypeName(s.filterType));
  fields.AddOutputGain(s.outputGain);
  // These fields go out for speakers only. A limit setting outside its table leaves its field out.
  if (!state->headphone) {
    static const char* const correction[] = {"Normal (12 dB)", "Reduced (6 dB)", "No boost (0 db)"};
    static const char* const maxLow[] = {"Reduced", "Neutral", "Extended", "Aggressive"};
    static const char* const maxHigh[] = {"Neutral", "Extended", "Aggressive"};
    fields.AddBool("ListeningSpotAdjustmentEnabled", s.balanceEQEnabled);
    AddNamed(fields, "LimitControlsCorrection", Lookup(correction, s.limitMaximum));
    AddNamed(fields, "LimitControlsMaxLow", Lookup(maxLow, s.limitLowBoost));
    AddNamed(fields, "LimitControlsMaxHigh", Lookup(maxHigh, s.limitHighBoost));
  }
  StampSlot(SettingsSlot);
  UpdateStatistics(s, s.profile, state->headphone);
}

// Needs no processor and leaves the records alone, since the visible curves are not part of a
// record's identity.
void AurelayAnalytics::SendCurveToggleEvent(const UISettings& settings) {
  std::lock_guard lock(mutex_);
  auto& fields = BeginSlotEvent(CurveSlot, "CurveSettingsChanged");
  fields.AddBool("SimulatedAfterEnabled", settings.afterVisible);
  fields.AddBool("BeforeEnabled", settings.beforeVisible);
  fields.AddBool("CorrectionEnabled", settings.correctionVisible);
  fields.AddBool("FilterPhaseEnabled", settings.phaseVisible);
  fields.AddBool("LimitsEnabled", settings.limitVisible);
  fields.AddBool("TargetEnabled", settings.targetVisible);
  StampSlot(CurveSlot);
}

void AurelayAnalytics::SendFeedbackCommentEvent(const std::string& comment) {
  {
    std::lock_guard lock(mutex_);
    FlushPendingEvents(false);
    Event event;
    event.EventType = "FeedbackComment";
    event.Fields.AddString("Reponse", comment);
    event.SetEventTime();
    PushEvent(event, true);
  }
  // After the mutex is released, so that a slow disk does not hold up other calls.
  SaveTimeListenedFile();
}

void AurelayAnalytics::UpdateStatisticsFromProcessor() {
  std::lock_guard lock(mutex_);
  if (!processor_) return;
  const UISettings settings = processor_->CopyCurrentSettings();
  // Unlike the events, this does not ask for a profile: without one, the time goes to a record
  // with an empty profile name.
  UpdateStatistics(settings, settings.profile, processor_->IsHeadphoneMode());
}

void AurelayAnalytics::UpdateStatistics(const UISettings& s, const juce::String& profilePath, bool headphone) {
  std::lock_guard lock(mutex_);
  const uint64_t now = Now();
  if (current_) {
    // Gives the old combination its time up to now. The new clock starts from the same value, so
    // no second is lost or counted twice.
    current_->StopClock(now);
    current_.reset();
  }
  StatisticsData wanted;
  wanted.CalibrationProfile = ProfileFileName(profilePath);
  wanted.IsHeadphoneMode = headphone;
  wanted.CalibrationEnabled = !s.bypassEnabled;
  // Cut to whole numbers, so boosts of 2.2 and 2.7 share one record.
  wanted.BassBoost = Truncated(s.customBassBoost);
  wanted.Tilt = Truncated(s.customTilt);
  wanted.PredefinedTargetCurve = s.predefinedPresetID;
  wanted.SafeHeadroom = s.avoidClippingEnabled;
  wanted.Mono = s.monoMixEnabled;
  wanted.DryWet = DryWetPercent(s.eqLevel);
  wanted.FilterType = s.filterType;
  wanted.TargetType = s.targetType;
  auto match = std::find_if(statistics_.begin(), statistics_.end(), [&](const auto& record) { return *record == wanted; });
  if (match != statistics_.end()) {
    // Going back to earlier settings continues their record instead of adding a second one.
    current_ = *match;
  } else {
    current_ = std::make_shared<StatisticsData>(wanted);
    // The list and current_ share the record, so time added through one is seen through the other.
    statistics_.push_back(current_);
  }
  if (playing_) current_->StartClock(now);
}
