#include "ambivox/audio/audiodebuglog.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "core/shared/files.h"
#include "core/shared/logger.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {

namespace {

constexpr const char* kInputPrefix = "InputTimeline-";
constexpr const char* kOutputPrefix = "OutputTimeline-";
constexpr const char* kSuffix = ".csv";

uint64_t HundredNanosecondsSince1970(std::chrono::system_clock::time_point time) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch())
          .count());
}

bool HasLogPrefix(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - 4, 4, kSuffix) != 0)
    return false;
  for (size_t i = prefix.size(); i < name.size() - 4; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

}  // namespace

CAudioDebugLog::CAudioDebugLog(std::filesystem::path folder, SChain chain, const std::atomic<bool>& chainHeld)
    : folder_(std::move(folder)), chain_(std::move(chain)), chainHeld_(chainHeld) {}

CAudioDebugLog::~CAudioDebugLog() {
  try {
    Stop();
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void CAudioDebugLog::Start() {
  Stop();
  thread_ = std::make_unique<CThread>(this, &CAudioDebugLog::ThreadProcedure,
                                      "AudioProcessor::AudioDebugLogThreadProcedure");
  thread_->Start();
}

void CAudioDebugLog::Stop() {
  if (!thread_) return;
  std::unique_ptr<CThread> thread = std::move(thread_);
  thread->Stop();
}

bool CAudioDebugLog::IsLogFileName(const std::string& name) {
  return HasLogPrefix(name, kInputPrefix) || HasLogPrefix(name, kOutputPrefix);
}

void CAudioDebugLog::RemoveOldLogs(const std::filesystem::path& folder, uint64_t now) {
  if (now < kMaxAge) return;
  const uint64_t limit = now - kMaxAge;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError) || !IsLogFileName(it->path().filename().string())) continue;
    const auto written = std::filesystem::last_write_time(it->path(), entryError);
    if (entryError) continue;
    if (HundredNanosecondsSince1970(std::chrono::file_clock::to_sys(written)) <= limit)
      std::filesystem::remove(it->path(), entryError);
  }
}

std::string CAudioDebugLog::HeaderLine(const SAudioDebugLogDevice& device, uint64_t preBufferCount) {
  const CAudioStreamFormat& f = device.format;
  return "DeviceName:," + device.name + ",BitDepth:," + std::to_string(f.bitsPerSample) + ",Samplerate:," +
         std::to_string(f.sampleRate) + ",SampleLayout:," + std::to_string(f.sampleLayout) + ",IsFloat:," +
         (f.isFloat ? "1" : "0") + ",ChannelLayout:," + std::to_string(f.channelLayout) +
         ",PreBufferedBufferCount:," + std::to_string(preBufferCount) + "\n";
}

std::string CAudioDebugLog::EntryLine(const STimelineEntry& entry) {
  return "m_nHostTimestamp:," + std::to_string(entry.timestamp) + ",m_nStreamPosition:," +
         std::to_string(entry.streamPosition) + ",m_nNumberOfSamples:," + std::to_string(entry.frames) +
         ",m_nSampleRate:," + std::to_string(entry.sampleRate) + ",m_bIsForcedSilence:," +
         (entry.silent ? "1" : "0") + "\n";
}

void CAudioDebugLog::ThreadProcedure(void* self, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent) {
  try {
    static_cast<CAudioDebugLog*>(self)->Run(*startedEvent, *stopEvent);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
}

void CAudioDebugLog::OpenFiles() {
  // Two runs within one second would share T and the second would empty the first's files: take the next
  // second that names no file yet.
  auto t = static_cast<uint64_t>(std::time(nullptr));
  for (;; ++t) {
    inputPath_ = folder_ / (kInputPrefix + std::to_string(t) + kSuffix);
    outputPath_ = folder_ / (kOutputPrefix + std::to_string(t) + kSuffix);
    std::error_code error;
    if (!std::filesystem::exists(inputPath_, error) && !std::filesystem::exists(outputPath_, error)) break;
  }
  OpenFileForWriting(input_, inputPath_);
  OpenFileForWriting(output_, outputPath_);
  if (chain_.input) input_ << HeaderLine(*chain_.input, chain_.preBufferCount);
  if (chain_.output) output_ << HeaderLine(*chain_.output, chain_.preBufferCount);
  input_.flush();
  output_.flush();
}

bool CAudioDebugLog::AppendEntries() {
  for (const STimelineEntry& entry : chain_.reader->GetTimeline()->TakeTimelineEntries()) input_ << EntryLine(entry);
  input_.flush();
  for (const STimelineEntry& entry : chain_.writer->GetTimeline()->TakeTimelineEntries()) output_ << EntryLine(entry);
  output_.flush();
  try {
    return GetFileSizeOnDisk(inputPath_) <= kMaxFileBytes && GetFileSizeOnDisk(outputPath_) <= kMaxFileBytes;
  } catch (const std::exception&) {
    return false;
  }
}

void CAudioDebugLog::Run(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent) {
  RemoveOldLogs(folder_, HundredNanosecondsSince1970(std::chrono::system_clock::now()));
  OpenFiles();
  Platform::SetEvent(startedEvent);
  if (!chain_.reader || !chain_.writer) {
    if (g_Logger.level >= LogLevel::Debug) g_Logger.Print("Theres no timeline provider instance avalible.");
  } else {
    const std::vector<Platform::HANDLE> stop{stopEvent};
    while (chainHeld_.load()) {
      if (WaitForAnyObject(stop, kPeriodMs) == stopEvent) break;
      if (!AppendEntries()) break;
    }
  }
  input_.close();
  output_.close();
  chain_.reader.reset();
  chain_.writer.reset();
}

}  // namespace Kestrune::Audio
