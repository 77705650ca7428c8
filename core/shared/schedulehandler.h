#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/shared/scheduledjob.h"
#include "core/shared/thread.h"
#include "platform/win32/types.h"

namespace Kestrune {

// Runs scheduled jobs on a one-second tick of the platform clock (a periodic timer, so no tick is lost or
// added). A wake runs the jobs that are due at once without counting a tick, so a job never fires early.
class CScheduleHandler {
 public:
  using TaskPoster = std::function<void(std::function<void()>)>;

  // With a poster, each due callback is handed to it (the render process posts it to the renderer's main
  // thread); without one it runs on the scheduler's thread.
  explicit CScheduleHandler(TaskPoster postToMainThread = nullptr);
  // Stops the thread; pending jobs are dropped.
  ~CScheduleHandler();
  CScheduleHandler(const CScheduleHandler&) = delete;
  CScheduleHandler& operator=(const CScheduleHandler&) = delete;

  // Adds the job under the lock and sets the wake event after unlocking.
  void AddJob(std::shared_ptr<CScheduledJob> job);
  // Removes every pending job.
  void RemoveAllJobs();

  // Callers may also work on the list directly: change `jobs` under `lock`, then set `wakeEvent`.
  std::mutex lock;
  std::vector<std::shared_ptr<CScheduledJob>> jobs;
  Platform::HANDLE wakeEvent = nullptr;

 private:
  static void MainLoop(void* owner, Platform::HANDLE* startedEvent, Platform::HANDLE* stopEvent);
  static void OnTick(void* owner, unsigned char);
  void RunDueJobs(bool countTick);
  void Release();

  TaskPoster post_;
  Platform::HANDLE tickEvent_ = nullptr;
  std::atomic<int> pendingTicks_{0};
  std::unique_ptr<CThread> thread_;
  Platform::HANDLE tickTimer_ = nullptr;  // periodic, one second, on the process-wide timer queue
};

}  // namespace Kestrune
