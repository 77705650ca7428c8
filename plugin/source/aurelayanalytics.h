#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <juce_core/juce_core.h>

#include "core/analytics/analyticsservice.h"
#include "core/analytics/timelistenedfile.h"
#include "core/shared/timer.h"
#include "plugin/source/ianalyticsaudioprocessor.h"
#include "plugin/source/uisettings.h"

// The plug-in's analytics service: the core service plus how long audio played through the correction, per
// combination of settings ("TimeListened", kept across sessions in the listening-time file and delivered at most
// once per delivery interval), the first playback, and the plug-in's settings events, each kind coalesced in a
// slot for 30 seconds.
//
// Threads: the audio thread reports playback (UpdatePlaybackState: no file, no event, the mutex only when the
// playing state changes); the statistics thread delivers, records the first playback and saves it; every other
// call comes from the host's message thread or the editor's threads, serialised by the service's mutex.
class AurelayAnalytics : public Kestrune::Analytics::AnalyticsService {
 public:
  // One listening record: the time listened with one combination of settings.
  struct StatisticsData : Kestrune::Serialization::Json::JsonObject {
    uint64_t TotalTime = 0;     // seconds
    uint64_t runningSince = 0;  // seconds since 1970; 0 while the clock stands
    std::string CalibrationProfile;  // the profile's file name
    bool IsHeadphoneMode = false;
    bool CalibrationEnabled = false;
    int32_t BassBoost = 0;
    int32_t Tilt = 0;
    std::string PredefinedTargetCurve;
    bool SafeHeadroom = false;
    bool Mono = false;
    int32_t DryWet = 0;  // percent
    int32_t FilterType = 1;
    int32_t TargetType = 0;

    void Serialize(Kestrune::Serialization::Json::JsonArchive& archive,
                   const Kestrune::Serialization::Json::JsonValue* value, bool inlineMembers) override;
    // Every serialised member but TotalTime: what makes two records equal.
    auto Identity() const {
      return std::tie(CalibrationProfile, IsHeadphoneMode, CalibrationEnabled, BassBoost, Tilt, PredefinedTargetCurve,
                      SafeHeadroom, Mono, DryWet, FilterType, TargetType);
    }
    bool operator==(const StatisticsData& other) const;
    // Adds to TotalTime, which stays at its largest value rather than wrap.
    void AddTime(uint64_t seconds);
    void StartClock(uint64_t now);
    void StopClock(uint64_t now);
  };

  // A coalescing slot: its latest event and when it changed (seconds since 1970; 0: empty).
  struct PendingEvent {
    Kestrune::Analytics::Event event;
    int64_t changeTime = 0;
  };

  static constexpr uint64_t DefaultDeliveryInterval = 7200;  // seconds, also the largest
  static constexpr uint64_t MinimumDeliveryInterval = 1;     // so that the statistics thread never spins
  static constexpr int64_t CoalescingSeconds = 30;

  // Starts the statistics thread, takes over the records of the listening-time file (which it empties), delivers
  // what is due and records the first-playback time in the file.
  explicit AurelayAnalytics(const Settings& settings);
  // Stops the thread (its last pass may deliver), sends the slots' events and appends the records that hold
  // time to the listening-time file.
  ~AurelayAnalytics() override;

  // The processor whose settings the events report; null makes the event operations do nothing.
  void SetProcessor(IAnalyticsAudioProcessor* processor);
  // "AnalyticsSettings": an XML element whose attribute "delivery_interval" holds the interval in seconds;
  // anything unreadable leaves the interval. The statistics thread starts again with the new interval.
  void SetDeliveryInterval(const std::string& settingsText);
  // Called after each block processed with the correction on: whether it carried audio, and its length.
  void UpdatePlaybackState(bool playing, uint64_t samples);
  void SetSampleRate(double rate);

  // "CalibrationProfileChanged", "DSPSettingsChanged" (both with the processor's profile, mode and settings;
  // nothing without a profile), "CurveSettingsChanged" (from `settings`), "FeedbackComment".
  void SendProfileChangedEvent();
  void SendSettingsChangedEvent();
  void SendCurveToggleEvent(const UISettings& settings);
  void SendFeedbackCommentEvent(const std::string& comment);
  // Moves the listening clock to the record of the processor's present settings.
  void UpdateStatisticsFromProcessor();
  void UpdateStatistics(const UISettings& settings, const juce::String& profilePath, bool headphone);

  uint64_t GetDeliveryInterval() const;
  uint64_t GetLastDeliveryTime() const;
  uint64_t GetFirstAudioPlaybackTimestamp() const { return firstAudioPlaybackTimestamp_.load(); }
  bool IsPlaying() const { return playing_.load(); }
  int64_t GetSampleRate() const { return sampleRate_.load(); }
  // Copies of the records, in order, and which one is current (-1: none).
  std::vector<StatisticsData> GetStatistics(int* current = nullptr) const;

  // "Kestrune/Aurelay 4/Plugin/TimeListened" under the local application-data folder.
  static std::filesystem::path GetTimeListenedPath();
  // The part of a path after its last backslash, else after its last slash, as UTF-8.
  static std::string ProfileFileName(const juce::String& path);
  static uint64_t Now();

 private:
  // Wakes once per delivery interval, at a first playback and when stopped; its last pass is made then.
  class StatisticsThread {
   public:
    StatisticsThread(AurelayAnalytics& owner, uint64_t intervalSeconds);
    ~StatisticsThread();
    StatisticsThread(const StatisticsThread&) = delete;
    StatisticsThread& operator=(const StatisticsThread&) = delete;

   private:
    AurelayAnalytics& owner_;
    Platform::HANDLE stop_;
    Platform::HANDLE tick_;
    std::unique_ptr<AurelayCore::Timer> tickTimer_ = std::make_unique<AurelayCore::Timer>();
    std::thread thread_;
  };

  void StatisticsLoop(Platform::HANDLE stop, Platform::HANDLE tick);
  // Under mutex_.
  void SendTimeListenedEvents();
  void FlushPendingEvents(bool force);
  void Flush(PendingEvent& slot, bool force);
  // What the profile and settings events report; nothing without a processor or without a profile.
  struct ProcessorState {
    UISettings settings;
    bool headphone;
    std::string profileName;
  };
  std::optional<ProcessorState> ReadProcessorWithProfile() const;
  // Flushes the slots and empties `slot` for a new event of the type, whose fields it gives.
  Kestrune::Analytics::Event::FieldArray& BeginSlotEvent(int slot, const char* eventType);
  void StampSlot(int slot);
  // Sends "FirstAudioPlaybackDetected" and records the time in the file, once, off the audio thread.
  void HandleFirstPlayback();
  // Loads the file (an unreadable one counts as empty), changes and saves it, under the lock of every process.
  void UpdateTimeListenedFile(const std::function<void(Kestrune::Analytics::TimeListenedFile&)>& change);
  void SaveTimeListenedFile();
  void TakeOverTimeListenedFile();
  void StoreRecordsInTimeListenedFile();

  IAnalyticsAudioProcessor* processor_ = nullptr;
  std::atomic<bool> playing_{false};
  uint64_t silentSamples_ = 0;  // the audio thread's
  std::atomic<int64_t> sampleRate_{0};
  uint64_t deliveryInterval_ = DefaultDeliveryInterval;
  std::atomic<uint64_t> firstAudioPlaybackTimestamp_{0};
  std::atomic<bool> firstPlaybackPending_{false};
  PendingEvent pending_[3];  // "CalibrationProfileChanged", "DSPSettingsChanged", "CurveSettingsChanged"
  mutable std::recursive_mutex mutex_;
  std::list<std::shared_ptr<StatisticsData>> statistics_;
  std::shared_ptr<StatisticsData> current_;
  uint64_t lastDeliveryTime_ = 0;
  const std::filesystem::path timeListenedPath_;
  Platform::HANDLE wake_;  // set by the audio thread at the first playback
  std::unique_ptr<StatisticsThread> statisticsThread_;
};
