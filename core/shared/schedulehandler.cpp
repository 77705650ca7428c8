#include "core/shared/schedulehandler.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/timerqueue.h"
#include "platform/win32/wait.h"

namespace Kestrune {

using namespace Platform;

namespace {
constexpr DWORD kTickMs = 1000;
}

CScheduleHandler::CScheduleHandler(TaskPoster postToMainThread) : post_(std::move(postToMainThread)) {
  try {
    wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wakeEvent) tickEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!tickEvent_) throw CException(FormatString("CreateEvent() failed with %d", GetLastError()), UnexpectedError);
    thread_ = std::make_unique<CThread>(this, &CScheduleHandler::MainLoop, "CScheduleHandler::MainLoop");
    thread_->Start();
    if (!CreateTimerQueueTimer(&tickTimer_, nullptr, &CScheduleHandler::OnTick, this, kTickMs, kTickMs,
                               WT_EXECUTEDEFAULT))
      throw CException(FormatString("CreateTimerQueueTimer() failed with %d", GetLastError()), UnexpectedError);
  } catch (...) {
    Release();
    throw;
  }
}

CScheduleHandler::~CScheduleHandler() { Release(); }

void CScheduleHandler::Release() {
  if (tickTimer_) DeleteTimerQueueTimer(nullptr, tickTimer_, INVALID_HANDLE_VALUE);
  tickTimer_ = nullptr;
  thread_.reset();
  for (HANDLE* event : {&wakeEvent, &tickEvent_}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}

void CScheduleHandler::AddJob(std::shared_ptr<CScheduledJob> job) {
  {
    std::lock_guard guard(lock);
    jobs.push_back(std::move(job));
  }
  SetEvent(wakeEvent);
}

void CScheduleHandler::RemoveAllJobs() {
  std::lock_guard guard(lock);
  jobs.clear();
}

void CScheduleHandler::MainLoop(void* owner, HANDLE* startedEvent, HANDLE* stopEvent) {
  auto* self = static_cast<CScheduleHandler*>(owner);
  SetEvent(*startedEvent);
  for (;;) {
    try {
      HANDLE signalled = WaitForAnyObject({*stopEvent, self->wakeEvent, self->tickEvent_}, INFINITE);
      if (signalled == *stopEvent) return;
      if (signalled == self->wakeEvent) {
        self->RunDueJobs(false);
        continue;
      }
      for (int ticks = self->pendingTicks_.exchange(0); ticks > 0; --ticks) self->RunDueJobs(true);
    } catch (const std::exception& e) {
      KESTRUNE_LOG_CAUGHT(e);
      if (WaitForSingleObject(*stopEvent, 1000) == WAIT_OBJECT_0) return;
    }
  }
}

// Counts the second on the platform clock; the main loop runs one tick for each.
void CScheduleHandler::OnTick(void* owner, unsigned char) {
  auto* self = static_cast<CScheduleHandler*>(owner);
  ++self->pendingTicks_;
  SetEvent(self->tickEvent_);
}

void CScheduleHandler::RunDueJobs(bool countTick) {
  std::vector<std::shared_ptr<CScheduledJob>> pending;
  {
    std::lock_guard guard(lock);
    pending.swap(jobs);
  }
  std::vector<std::shared_ptr<CScheduledJob>> kept;
  for (auto& job : pending) {
    if (job->countdown > 1) {
      if (countTick) --job->countdown;
      kept.push_back(job);
      continue;
    }
    if (job->callback) {
      if (post_)
        post_(job->callback);
      else
        try {
          job->callback();
        } catch (const std::exception& e) {
          KESTRUNE_LOG_CAUGHT(e);
        }
    }
    if (job->repeat) {
      job->countdown = job->period;
      kept.push_back(job);
    }
  }
  std::lock_guard guard(lock);
  jobs.insert(jobs.begin(), kept.begin(), kept.end());
}

}  // namespace Kestrune
