#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/analytics/headerevent.h"
#include "core/analytics/ianalyticsservice.h"
#include "core/analytics/payload.h"
#include "core/shared/thread.h"
#include "core/shared/timer.h"

namespace Kestrune {
class CCurlRequest;
}

namespace Kestrune::Analytics {

// An undelivered batch as the store keeps it: a name unique across runs and its JSON text (BatchRecord).
struct StoredBatch {
  std::string name;
  std::string text;
};

// Records events, gathers them into batches and uploads closed batches from a dispatch thread; a store
// thread keeps undelivered batches on disk, and the next service started on the same store delivers them.
class AnalyticsService : public IAnalyticsService {
 public:
  struct Settings {
    std::string ComputerId;
    std::string Product;
    std::string Version;
    std::string SessionId;
    bool InitCurlGlobally = true;
    bool ParanoidLogging = false;
    std::string PlatformVersion;
    bool Encrypt = true;   // gzip and AES (EncryptPayload)
    bool Compress = true;  // gzip only, when not encrypting
    int BatchMaxSize = 20;
    // Where batches are posted. Empty: nothing is uploaded and batches stay in the store.
    std::string UploadUrl;
    // Folder of the undelivered batches, one "<name>.batch" file each.
    std::filesystem::path StorePath;
    // When set, these replace reading, writing and deleting the batch files.
    std::function<std::vector<StoredBatch>()> LoadBatches;
    std::function<void(const StoredBatch&)> StoreBatch;
    std::function<void(const std::string& name)> DeleteBatch;
    bool StoreOnEveryEvent = false;  // also store the batch being filled after every event
    bool Enabled = true;
    // Key of EncryptPayload; the program's key by default. Never logged.
    Cryptography::AesKey256 EncryptionKey = DefaultAnalyticsKey();
    // Limit of one upload, on the platform clock.
    Platform::DWORD UploadTimeoutMs = 30000;
    // A batch that is not full is closed after this long without events; failed uploads are retried
    // at the same pace (and at every new event).
    Platform::DWORD FlushIntervalMs = 60000;
  };

  explicit AnalyticsService(const Settings& settings);
  // Terminates, then stores every undelivered event, the unfinished batch included.
  ~AnalyticsService() override;
  AnalyticsService(const AnalyticsService&) = delete;
  AnalyticsService& operator=(const AnalyticsService&) = delete;

  void PushEvent(const Event& event, bool stampTime) override;
  void PushDelayedEvent(const Event& event) override { PushEvent(event, true); }
  // Stamps every event, adds them all and closes the batch.
  void PushEvents(const std::vector<Event>& events);
  void SetUserId(const std::string& userId) override;
  std::string GetPlatformVersion() const override { return settings_.PlatformVersion; }

  // Stops the dispatch thread (cancelling a running upload), then the store thread. Runs once.
  void Terminate();

  const std::string& GetSessionId() const { return settings_.SessionId; }
  bool GetParanoidLogging() const { return settings_.ParanoidLogging; }

 private:
  struct Batch {
    std::string name;
    BatchRecord record;
    size_t storedEvents = 0;  // events in the stored copy; 0: not stored
  };

  static void DispatchThread(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  static void StoreThread(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);

  // Under mutex_.
  Batch& CurrentBatch();
  void CloseCurrentBatch();
  void Append(const Event& event, bool stampTime);

  void LoadStoredBatches();
  void StoreBatches(bool includeCurrent);
  void SendClosedBatches();
  bool Upload(const std::string& name, const std::string& text);
  void Forget(const std::string& name);
  std::vector<uint8_t> MakePayload(const std::string& text) const;
  void Wake(bool store);
  void OnFlushTimer();

  const Settings settings_;
  std::mutex storeMutex_;  // taken before mutex_; held while files are written or deleted
  std::mutex mutex_;
  HeaderEvent header_;
  std::deque<std::shared_ptr<Batch>> closed_;
  std::shared_ptr<Batch> current_;
  unsigned batchCounter_ = 0;
  CCurlRequest* upload_ = nullptr;  // the running upload, for Terminate
  std::atomic<bool> terminated_{false};
  Platform::HANDLE dispatchWake_ = nullptr;
  Platform::HANDLE storeWake_ = nullptr;
  std::unique_ptr<CThread> dispatchThread_;
  std::unique_ptr<CThread> storeThread_;
  // Closes an unfinished batch after a quiet spell and paces retries; restarted under mutex_.
  std::unique_ptr<AurelayCore::Timer> flushTimer_ = std::make_unique<AurelayCore::Timer>();
};

}  // namespace Kestrune::Analytics
