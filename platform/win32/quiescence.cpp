/*
 * Keeps a list of counted threads and decides from their wait flags when none of them can go on,
 * which is the moment virtual time may move. The wait functions set the flags through BeginWait
 * and EndWait, the dispatcher's notify calls mark threads as woken, and Settle sleeps until each
 * counted thread but the caller is in a wait nobody has woken. Advance alternates Settle with
 * moving the clock to the nearest hardware deadline or wait time-out. The settings mutex and the
 * dispatcher's lock are never held together here, and the deadline source and watchdog are called
 * with neither.
 */
#include "platform/win32/quiescence.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <sstream>

#include "platform/win32/clock.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/thread.h"

namespace Platform {

// Everything here is guarded by the dispatcher's lock, except the source and the watchdog settings.
struct QuiescenceState {
  std::list<std::shared_ptr<CLayerThread>> threads;  // counted threads, in creation order

  std::mutex settingsMutex;
  IDeadlineSource* source = nullptr;
  std::chrono::milliseconds limit{10000};
  CQuiescence::Watchdog watchdog;

  static QuiescenceState& Get() {
    static auto* state = new QuiescenceState;  // threads may still end while the process exits
    return *state;
  }

  // Under the dispatcher's lock. The notification matters because the removed thread may have been
  // the last one that kept Settle waiting.
  void Remove(CLayerThread* thread) {
    threads.remove_if([thread](const std::shared_ptr<CLayerThread>& t) { return t.get() == thread; });
    CDispatcher::QuiescenceCondition().notify_all();
  }

  // Under the dispatcher's lock.
  bool IsQuiescent() const {
    const CLayerThread* self = CLayerThread::Current();
    // The caller is running by definition, so it is left out. A woken thread counts as running
    // although waiting_ is still set; otherwise time could move between the notification and the
    // moment the thread resumes.
    return std::all_of(threads.begin(), threads.end(), [&](const std::shared_ptr<CLayerThread>& t) {
      return t.get() == self || (t->waiting_ && !t->woken_);
    });
  }

  // The earliest time-out of a waiting thread.
  std::optional<LONGLONG> NextTimeout() const {
    // EndWait leaves deadline_ in place, so waiting_ must be tested too or the time-out of a
    // finished wait would be taken for a pending one.
    std::optional<LONGLONG> next;
    for (const auto& t : threads)
      if (t->waiting_ && t->deadline_ && (!next || *t->deadline_ < *next)) next = t->deadline_;
    return next;
  }

  // Needs the dispatcher's lock, as it reads the fields of other threads.
  std::string Describe() const {
    std::ostringstream out;
    for (const auto& t : threads) {
      out << (t->name_.empty() ? "(unnamed)" : WideToUtf8Text(t->name_)) << " [" << t->id_ << "]: ";
      if (t->suspended_ && t->waiting_) {
        out << "suspended";
      } else if (!t->waiting_) {
        out << "running";
      } else {
        out << "waiting in " << t->what_;
        if (t->deadline_)
          out << " until " << *t->deadline_;
        else
          out << " without time-out";
        if (t->woken_) out << " (woken, not yet back)";
      }
      out << "\n";
    }
    return out.str();
  }
};

namespace {

thread_local std::shared_ptr<CLayerThread> t_current;

void DefaultWatchdog(const std::string& threads) {
  std::fprintf(stderr, "Quiescence watchdog: no quiescence within the limit. Layer threads:\n%s", threads.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

std::shared_ptr<CLayerThread> CLayerThread::Create(DWORD id) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<CLayerThread> thread(new CLayerThread(id));
  std::lock_guard lock(CDispatcher::Mutex());
  QuiescenceState::Get().threads.push_back(thread);
  return thread;
}

CLayerThread* CLayerThread::Current() { return t_current.get(); }

bool CLayerThread::CurrentTerminated() { return t_current && t_current->terminated_; }

void CLayerThread::Enter(std::shared_ptr<CLayerThread> self) { t_current = std::move(self); }

void CLayerThread::Leave() {
  std::lock_guard lock(CDispatcher::Mutex());
  LeaveLocked();
}

// Leave must come before the reset because it is reached through t_current. Afterwards Current()
// is null, and a second call does nothing.
void CLayerThread::LeaveCurrent() {
  if (!t_current) return;
  t_current->Leave();
  t_current.reset();
}

// The caller needs its own reference to the record: Remove drops the list's, and waiting_ is
// written after that. Clearing counted_ makes a repeated call harmless, also after Terminate.
void CLayerThread::LeaveLocked() {
  if (counted_) {
    counted_ = false;
    QuiescenceState::Get().Remove(this);
  }
  waiting_ = false;
}

void CLayerThread::Terminate() {
  terminated_ = true;
  // Once removed from the list, the record is no longer reached by the notify loops, so it is
  // woken directly.
  Wake();
  if (counted_) {
    counted_ = false;
    QuiescenceState::Get().Remove(this);
  }
}

void CLayerThread::SetName(std::wstring name) { name_ = std::move(name); }

// Only the pointer what is kept, so the text must outlive the wait; the object list is copied. No
// deadline means a wait without time-out. The notification lets Settle look again, since this may
// have been the last running thread.
void CLayerThread::BeginWait(std::optional<LONGLONG> deadline, const char* what,
                             const std::vector<const CWaitableObject*>& objects) {
  waiting_ = true;
  woken_ = false;
  deadline_ = deadline;
  what_ = what;
  objects_ = objects;
  CDispatcher::QuiescenceCondition().notify_all();
}

void CLayerThread::Wake() {
  if (!waiting_ || woken_) return;
  woken_ = true;
  condition_.notify_one();
}

void CDispatcher::NotifyAll() {
  for (auto& t : QuiescenceState::Get().threads) t->Wake();
  Condition().notify_all();
}

// EndWait does not clear objects_, so a thread that is no longer waiting can match here; Wake
// ignores it.
void CDispatcher::NotifyWaitersOf(const CWaitableObject* object) {
  for (auto& t : QuiescenceState::Get().threads)
    if (std::find(t->objects_.begin(), t->objects_.end(), object) != t->objects_.end()) t->Wake();
  Condition().notify_all();
}

void CDispatcher::NotifyThread(CLayerThread* thread) {
  if (thread) thread->Wake();
  Condition().notify_all();
}

// Threads whose time has not come are woken as well. They count as running until they begin their
// wait again.
void CDispatcher::NotifyTimeWaiters() {
  for (auto& t : QuiescenceState::Get().threads)
    if (t->deadline_) t->Wake();
  Condition().notify_all();
}

CLayerThreadScope::CLayerThreadScope() : thread_(CLayerThread::Create(0)) {}

// A scope that was moved from holds no thread and ends no count.
CLayerThreadScope::~CLayerThreadScope() {
  if (thread_) thread_->Leave();
}

void CLayerThreadScope::Enter() {
  thread_->Enter(thread_);
  std::lock_guard lock(CDispatcher::Mutex());
  thread_->id_ = GetCurrentThreadId();
}

void CQuiescence::Settle() {
  auto& state = QuiescenceState::Get();
  std::chrono::milliseconds limit;
  Watchdog watchdog;
  {
    std::lock_guard lock(state.settingsMutex);
    limit = state.limit;
    // The handler is copied so that it can run without the settings mutex.
    watchdog = state.watchdog ? state.watchdog : DefaultWatchdog;
  }
  std::unique_lock lock(CDispatcher::Mutex());
  // The limit is measured in wall time, as virtual time stands still while threads are running.
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!state.IsQuiescent()) {
    if (std::chrono::steady_clock::now() >= giveUp) {
      const std::string threads = state.Describe();
      // Unlocked first so that the handler can call DescribeThreads, which takes this lock. If the
      // handler returns, so does Settle, without quiescence.
      lock.unlock();
      watchdog(threads);
      return;
    }
    CDispatcher::QuiescenceCondition().wait_until(lock, giveUp);
  }
}

// With the clock at 0, an end of 100, and a hardware deadline and a time-out both at 50, the clock
// first goes to 50 with false and the hardware fires. Only a later pass that finds no hardware
// left at 50 passes true, which makes the time-out due.
void CQuiescence::Advance(LONGLONG hundredNanoseconds) {
  auto& state = QuiescenceState::Get();
  if (!CClock::IsVirtual()) return;
  // A negative step counts as zero, which still serves what is due at the present time.
  const LONGLONG end = CClock::Now() + std::max<LONGLONG>(hundredNanoseconds, 0);
  for (;;) {
    Settle();
    IDeadlineSource* source;
    {
      std::lock_guard lock(state.settingsMutex);
      source = state.source;
    }
    const std::optional<LONGLONG> hardware = source ? source->NextDeadline() : std::nullopt;
    bool fire = false;
    {
      std::lock_guard lock(CDispatcher::Mutex());
      const LONGLONG now = CClock::Now();
      // Once the hardware has nothing left at the present time, the time-outs of the present are due.
      if (CClock::HorizonLocked() < now && (!hardware || *hardware > now)) {
        CClock::SetVirtualLocked(now, true);
        continue;
      }
      const std::optional<LONGLONG> timeout = state.NextTimeout();
      std::optional<LONGLONG> next = hardware;
      // The strict comparison leaves a tie to the hardware. A deadline exactly at the end is still
      // served.
      if (timeout && (!next || *timeout < *next)) next = timeout;
      if (!next || *next > end) break;
      if (hardware && *hardware == *next) {
        // An overdue hardware deadline must not set the clock back.
        CClock::SetVirtualLocked(std::max(now, *next), false);
        fire = true;
      } else {
        CClock::SetVirtualLocked(*next, true);
      }
    }
    if (fire) source->FireNext();
  }
  {
    std::lock_guard lock(CDispatcher::Mutex());
    CClock::SetVirtualLocked(std::max(CClock::Now(), end), true);
  }
  Settle();
}

// The source is not owned. Advance uses the pointer after releasing the mutex, so the source must
// outlive an Advance in progress.
void CQuiescence::SetDeadlineSource(IDeadlineSource* source) {
  auto& state = QuiescenceState::Get();
  std::lock_guard lock(state.settingsMutex);
  state.source = source;
}

void CQuiescence::SetWatchdog(std::chrono::milliseconds limit, Watchdog onTimeout) {
  auto& state = QuiescenceState::Get();
  std::lock_guard lock(state.settingsMutex);
  state.limit = limit;
  state.watchdog = std::move(onTimeout);
}

std::string CQuiescence::DescribeThreads() {
  std::lock_guard lock(CDispatcher::Mutex());
  return QuiescenceState::Get().Describe();
}

std::wstring CQuiescence::CurrentThreadName() {
  CLayerThread* self = CLayerThread::Current();
  if (!self) return std::wstring();
  std::lock_guard lock(CDispatcher::Mutex());
  return self->name_;
}

std::string CQuiescence::CurrentThreadLabel() {
  CLayerThread* self = CLayerThread::Current();
  if (!self) return "external";
  std::lock_guard lock(CDispatcher::Mutex());
  return self->name_.empty() ? "thread " + std::to_string(self->id_) : WideToUtf8Text(self->name_);
}

}  // namespace Platform
