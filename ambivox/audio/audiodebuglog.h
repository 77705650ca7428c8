#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/audiostreamformat.h"
#include "core/audio/audiostreamtimelineprovider.h"
#include "core/shared/thread.h"

namespace Kestrune::Audio {

// A device as the debug log's header line shows it.
struct SAudioDebugLogDevice {
  std::string name;
  CAudioStreamFormat format;
};

// The audio debug log: a thread of normal priority that appends the reader's and the writer's timelines to
// "InputTimeline-<T>.csv" and "OutputTimeline-<T>.csv" in its folder every 30 ms, until it is stopped, a file
// passes 20,000,000 bytes or the chain it logs is released (`chainHeld` false).
class CAudioDebugLog {
 public:
  struct SChain {
    std::shared_ptr<CAudioStreamTimelineProvider> reader;
    std::shared_ptr<CAudioStreamTimelineProvider> writer;
    std::optional<SAudioDebugLogDevice> input;
    std::optional<SAudioDebugLogDevice> output;
    uint64_t preBufferCount = 0;
  };

  static constexpr uint64_t kMaxFileBytes = 20000000;
  static constexpr uint64_t kMaxAge = 1728000000000;  // 2 days in 100-ns units
  static constexpr Platform::DWORD kPeriodMs = 30;

  CAudioDebugLog(std::filesystem::path folder, SChain chain, const std::atomic<bool>& chainHeld);
  ~CAudioDebugLog();
  CAudioDebugLog(const CAudioDebugLog&) = delete;
  CAudioDebugLog& operator=(const CAudioDebugLog&) = delete;

  // Starts the thread and waits until both files are open with their headers; throws the thread's failure to
  // start (a file that cannot be opened ends the thread before it reports that it started).
  void Start();
  // Signals the thread and joins it.
  void Stop();

  const std::filesystem::path& GetInputPath() const { return inputPath_; }
  const std::filesystem::path& GetOutputPath() const { return outputPath_; }

  // Deletes the log files in `folder` last written at or before `now` − kMaxAge (100-ns units since 1970);
  // other files, folders and files whose time cannot be read stay.
  static void RemoveOldLogs(const std::filesystem::path& folder, uint64_t now);
  static bool IsLogFileName(const std::string& name);
  static std::string HeaderLine(const SAudioDebugLogDevice& device, uint64_t preBufferCount);
  static std::string EntryLine(const STimelineEntry& entry);

 private:
  static void ThreadProcedure(void* self, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  void Run(Platform::HANDLE startedEvent, Platform::HANDLE stopEvent);
  void OpenFiles();
  // Appends what both timelines gathered; false once a file is too large or its size cannot be read.
  bool AppendEntries();

  std::filesystem::path folder_;
  SChain chain_;
  const std::atomic<bool>& chainHeld_;
  std::filesystem::path inputPath_;
  std::filesystem::path outputPath_;
  std::ofstream input_;
  std::ofstream output_;
  std::unique_ptr<CThread> thread_;
};

}  // namespace Kestrune::Audio
