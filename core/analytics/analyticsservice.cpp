/*
 * Turns pushed events into batches, posts closed batches over HTTP and keeps undelivered ones in a
 * store until a later run can send them. Events are appended to one open batch, which moves to a
 * queue when it is full, when the flush timer fires or after a bulk push. Two threads sleep on
 * wake events: one uploads from the front of the queue and removes what was delivered, the other
 * writes unsaved batches. The queue and the open batch are guarded by mutex_, while storeMutex_
 * keeps writing and deleting apart. Shutdown ends both threads before a last store pass saves what
 * remains.
 */
#include "core/analytics/analyticsservice.h"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/analytics/curlrequest.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "core/shared/zlib/zlib.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"

namespace Kestrune::Analytics {

using namespace Platform;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBatchExtension = ".batch";

// The event resets itself when a wait ends and starts unsignalled. Several wakes before one wait
// merge into a single one, so a woken thread has to handle all waiting work, not one item per
// wake.
HANDLE MakeEvent() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event) throw CException(FormatString("CreateEvent() failed with %d", GetLastError()), UnexpectedError);
  return event;
}

// The clock counts 100 ns ticks from 1601; the constant is the tick count at 1970. A reading of
// 116444736010000000 leaves 10000000 ticks, which is 1000 ms.
uint64_t MillisecondsSince1970() { return (CClock::SystemNow() - 116444736000000000ULL) / 10000; }

}  // namespace

AnalyticsService::AnalyticsService(const Settings& settings) : settings_(settings) {
  header_.ComputerId = settings_.ComputerId;
  header_.Product = settings_.Product;
  header_.Version = settings_.Version;
  header_.SessionId = settings_.SessionId;
  header_.PlatformVersion = settings_.PlatformVersion;
  if (settings_.InitCurlGlobally) curl_global_init(CURL_GLOBAL_DEFAULT);
  flushTimer_->SetCallback([this] { OnFlushTimer(); });
  flushTimer_->SetInterval(settings_.FlushIntervalMs);
  try {
    dispatchWake_ = MakeEvent();
    storeWake_ = MakeEvent();
    // Runs before either thread exists, so it fills closed_ without taking mutex_.
    LoadStoredBatches();
    dispatchThread_ = std::make_unique<CThread>(this, &AnalyticsService::DispatchThread, "Analytics dispatch");
    storeThread_ = std::make_unique<CThread>(this, &AnalyticsService::StoreThread, "Analytics store");
    dispatchThread_->Start();
    storeThread_->Start();
  } catch (...) {
    // The destructor does not run when a constructor throws, so everything is undone here. The
    // threads go first because they wait on the handles closed below.
    dispatchThread_.reset();
    storeThread_.reset();
    for (HANDLE event : {dispatchWake_, storeWake_})
      if (event) CloseHandle(event);
    if (settings_.InitCurlGlobally) curl_global_cleanup();
    throw;
  }
  // Batches from an earlier run are offered at once; without this wake they would wait for the
  // next event.
  if (!closed_.empty()) SetEvent(dispatchWake_);
}

// The order matters: the threads and the timer callback use the wake handles, so both must be gone
// before the handles are closed. The last store pass comes after them and so sees the final state
// of the queue.
AnalyticsService::~AnalyticsService() {
  Terminate();
  flushTimer_.reset();  // waits for a running flush
  try {
    StoreBatches(true);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  CloseHandle(dispatchWake_);
  CloseHandle(storeWake_);
  if (settings_.InitCurlGlobally) curl_global_cleanup();
}

// The exchange lets the first caller through; the destructor's call then returns at once if the
// owner has already terminated.
void AnalyticsService::Terminate() {
  if (terminated_.exchange(true)) return;
  if (settings_.ParanoidLogging) g_Logger.Print(LogLevel::Info, "Analytics terminate method invoked");
  {
    // The lock covers the cancel, so upload_ cannot be cleared by Upload in between. It is
    // released before the threads are ended, since the dispatch thread needs mutex_ to finish its
    // upload.
    std::lock_guard lock(mutex_);
    flushTimer_->Stop();
    if (upload_) upload_->Cancel();
  }
  dispatchThread_.reset();
  storeThread_.reset();
}

void AnalyticsService::PushEvent(const Event& event, bool stampTime) {
  if (!settings_.Enabled) return;
  try {
    bool closed = false;
    {
      std::lock_guard lock(mutex_);
      Append(event, stampTime);
      // Append leaves a batch open unless the event filled it, so a null current_ means a batch
      // has just been closed and is due for storing.
      closed = current_ == nullptr;
    }
    Wake(closed || settings_.StoreOnEveryEvent);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

// The batch size still applies along the way. With a limit of 20 and 15 events already waiting, 30
// more give batches of 20, 20 and 10 minus the 5 that filled the first, that is 5.
void AnalyticsService::PushEvents(const std::vector<Event>& events) {
  if (!settings_.Enabled) return;
  try {
    {
      std::lock_guard lock(mutex_);
      for (const Event& event : events) Append(event, true);
      CloseCurrentBatch();
    }
    Wake(true);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

// CurrentBatch copies the header when a batch begins, so a new id shows up in batches begun after
// this call.
void AnalyticsService::SetUserId(const std::string& userId) {
  std::lock_guard lock(mutex_);
  header_.UserId = userId;
}

void AnalyticsService::Append(const Event& event, bool stampTime) {
  Event copy(event);
  if (stampTime) copy.SetEventTime();
  std::string text = copy.ToString();
  if (settings_.ParanoidLogging) g_Logger.Print(LogLevel::Info, "Analytics event: %s", text.c_str());
  Batch& batch = CurrentBatch();
  batch.record.Events.push_back(std::move(text));
  // A limit of zero or less counts as 1, closing a batch for each event. After termination the
  // timer stays stopped, and the event waits for the destructor's store pass.
  if (static_cast<int>(batch.record.Events.size()) >= std::max(settings_.BatchMaxSize, 1))
    CloseCurrentBatch();
  else if (!terminated_)
    flushTimer_->Start();
}

// The wake is sent even when there was nothing to close, because this is also how batches left by
// a failed upload get their retry.
void AnalyticsService::OnFlushTimer() {
  {
    std::lock_guard lock(mutex_);
    CloseCurrentBatch();
  }
  Wake(true);
}

// Call with mutex_ held, and drop the reference before closing the batch. The counter keeps names
// apart when two batches begin in the same millisecond.
AnalyticsService::Batch& AnalyticsService::CurrentBatch() {
  if (!current_) {
    current_ = std::make_shared<Batch>();
    // Names sort by creation time, so that stored batches are delivered in order.
    current_->name = FormatString("%013llu-%s-%u", static_cast<unsigned long long>(MillisecondsSince1970()),
                                  settings_.SessionId.c_str(), ++batchCounter_);
    current_->record.Header = header_;
  }
  return *current_;
}

// An empty batch is dropped rather than queued. A queued one gets no more events, which is why the
// dispatch thread may read its record without the lock.
void AnalyticsService::CloseCurrentBatch() {
  if (current_ && !current_->record.Events.empty()) closed_.push_back(current_);
  current_.reset();
}

void AnalyticsService::Wake(bool store) {
  if (store) SetEvent(storeWake_);
  SetEvent(dispatchWake_);
}

void AnalyticsService::DispatchThread(void* owner, HANDLE* startedEvent, HANDLE* stopEvent) {
  auto* self = static_cast<AnalyticsService*>(owner);
  SetEvent(*startedEvent);
  for (;;) {
    // The try sits inside the loop so that an exception from one pass is logged and the thread
    // goes on to the next wake.
    try {
      if (WaitForAnyObject({*stopEvent, self->dispatchWake_}, INFINITE) == *stopEvent) return;
      self->SendClosedBatches();
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
}

void AnalyticsService::StoreThread(void* owner, HANDLE* startedEvent, HANDLE* stopEvent) {
  auto* self = static_cast<AnalyticsService*>(owner);
  SetEvent(*startedEvent);
  for (;;) {
    try {
      if (WaitForAnyObject({*stopEvent, self->storeWake_}, INFINITE) == *stopEvent) return;
      self->StoreBatches(self->settings_.StoreOnEveryEvent);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
    }
  }
}

// Sends oldest first and stops at the first failure, so later batches do not overtake it. A batch
// stays queued during its upload, with mutex_ free for new events, and leaves in Forget after
// delivery; until then the store pass can still save it.
void AnalyticsService::SendClosedBatches() {
  // A user who turned collection off gets nothing uploaded, not even what an earlier run stored.
  if (settings_.UploadUrl.empty() || !settings_.Enabled) return;
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::lock_guard lock(mutex_);
      if (closed_.empty() || terminated_) return;
      batch = closed_.front();
    }
    if (!Upload(batch->name, batch->record.ToString())) {
      std::lock_guard lock(mutex_);
      if (!terminated_) flushTimer_->Start();  // retried then, or at the next event
      return;
    }
    Forget(batch->name);
  }
}

// Encryption takes precedence: with both settings on, Compress is not consulted. The headers
// chosen in Upload follow the same order and must change along with this.
std::vector<uint8_t> AnalyticsService::MakePayload(const std::string& text) const {
  std::vector<uint8_t> plain(text.begin(), text.end());
  if (settings_.Encrypt) return EncryptPayload(plain, settings_.EncryptionKey);
  if (settings_.Compress) return ZLib::Compress(plain.data(), plain.size());
  return plain;
}

bool AnalyticsService::Upload(const std::string& name, const std::string& text) {
  const std::vector<uint8_t> payload = MakePayload(text);
  std::map<std::string, std::string> headers;
  if (settings_.Encrypt) {
    headers["Content-Type"] = "application/octet-stream";
  } else {
    headers["Content-Type"] = "application/json";
    if (settings_.Compress) headers["Content-Encoding"] = "gzip";
  }
  CCurlRequest request(settings_.UploadUrl, headers, std::string(payload.begin(), payload.end()),
                       settings_.UploadTimeoutMs);
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock that Terminate takes to cancel. Either Terminate finds upload_ set
    // and cancels it, or this sees the flag and never starts; otherwise shutdown could wait for a
    // whole upload.
    if (terminated_) return false;
    upload_ = &request;
  }
  const HttpResponse response = request.Perform();
  {
    std::lock_guard lock(mutex_);
    upload_ = nullptr;
  }
  // Any 2xx status counts as delivered: 204 does, 304 does not and leaves the batch for a retry.
  const bool delivered = response.completed && response.status >= 200 && response.status < 300;
  if (!delivered)
    g_Logger.Print(LogLevel::Warning, "Analytics upload of batch %s failed: %s", name.c_str(),
                   response.completed ? FormatString("HTTP status %ld", response.status).c_str()
                                      : response.error.c_str());
  else if (settings_.ParanoidLogging)
    g_Logger.Print(LogLevel::Info, "Analytics batch %s delivered", name.c_str());
  return delivered;
}

void AnalyticsService::Forget(const std::string& name) {
  // Taken first, as in StoreBatches, and held until the file is gone. Otherwise a store pass that
  // had already copied this batch could write its file after the removal, and the next run would
  // send it again.
  std::lock_guard storeLock(storeMutex_);
  bool stored = false;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(closed_.begin(), closed_.end(), [&](const auto& b) { return b->name == name; });
    if (it == closed_.end()) return;
    stored = (*it)->storedEvents > 0;
    closed_.erase(it);
  }
  if (!stored) return;
  if (settings_.DeleteBatch) {
    settings_.DeleteBatch(name);
    return;
  }
  std::error_code error;
  fs::remove(settings_.StorePath / (name + kBatchExtension), error);
  if (error)
    g_Logger.Print(LogLevel::Error, "Failed to delete analytics batch %s: %s", name.c_str(), error.message().c_str());
}

// Texts are copied under mutex_ and written after it is released, so threads pushing events do not
// wait for the disk. Entries of pending and written match by index.
void AnalyticsService::StoreBatches(bool includeCurrent) {
  std::lock_guard storeLock(storeMutex_);
  std::vector<StoredBatch> pending;
  std::vector<std::pair<std::shared_ptr<Batch>, size_t>> written;
  {
    std::lock_guard lock(mutex_);
    auto consider = [&](const std::shared_ptr<Batch>& batch) {
      const size_t count = batch->record.Events.size();
      // Skips batches whose stored copy is up to date. One stored with 3 events and now holding 4
      // is written again in full under the same name.
      if (count == 0 || batch->storedEvents == count) return;
      pending.push_back({batch->name, batch->record.ToString()});
      written.emplace_back(batch, count);
    };
    for (const auto& batch : closed_) consider(batch);
    if (includeCurrent && current_) consider(current_);
  }
  if (pending.empty()) return;
  std::error_code error;
  if (!settings_.StoreBatch && !fs::is_directory(settings_.StorePath, error) &&
      !fs::create_directories(settings_.StorePath, error)) {
    g_Logger.Print(LogLevel::Error, "Failed to create the analytics store %s: %s",
                   settings_.StorePath.string().c_str(), error.message().c_str());
    return;  // kept in memory; the next store tries again
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    const StoredBatch& batch = pending[i];
    if (settings_.StoreBatch) {
      settings_.StoreBatch(batch);
    } else {
      // Written beside and renamed, so that a crash leaves either the old or the new copy.
      const fs::path target = settings_.StorePath / (batch.name + kBatchExtension);
      fs::path temporary = target;
      temporary += ".tmp";
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(batch.text.data(), static_cast<std::streamsize>(batch.text.size()));
      // Closed before the check so that a failed final flush shows in the stream state, and
      // because Windows may refuse to rename an open file.
      out.close();
      if (out) fs::rename(temporary, target, error);
      if (!out || error) {
        g_Logger.Print(LogLevel::Error, "Failed to store analytics batch %s", batch.name.c_str());
        fs::remove(temporary, error);
        // storedEvents keeps its old value, so the next pass tries this batch again.
        continue;
      }
    }
    std::lock_guard lock(mutex_);
    // Records the count taken with the copy, not the present size: if a fifth event arrived while
    // 4 were being written, 4 is noted and the next pass writes the batch again.
    written[i].first->storedEvents = written[i].second;
  }
}

void AnalyticsService::LoadStoredBatches() {
  std::vector<StoredBatch> stored;
  if (settings_.LoadBatches) {
    stored = settings_.LoadBatches();
  } else {
    std::error_code error;
    if (!fs::is_directory(settings_.StorePath, error)) return;
    for (const auto& entry : fs::directory_iterator(settings_.StorePath, error)) {
      // Leftover temporary files end in ".tmp" and are passed over here.
      if (!entry.is_regular_file() || entry.path().extension() != kBatchExtension) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      stored.push_back({entry.path().stem().string(), text.str()});
    }
  }
  // Directory order is unspecified; sorting by name puts the oldest batch at the front of the
  // queue.
  std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (StoredBatch& item : stored) {
    auto batch = std::make_shared<Batch>();
    if (!batch->record.Parse(item.text)) {
      g_Logger.Print(LogLevel::Warning, "Skipping damaged analytics batch %s", item.name.c_str());
      continue;
    }
    batch->name = item.name;
    // Marks the batch as already stored, so that it is not rewritten and Forget knows there is a
    // copy to delete after delivery.
    batch->storedEvents = batch->record.Events.size();
    closed_.push_back(std::move(batch));
  }
}

}  // namespace Kestrune::Analytics
