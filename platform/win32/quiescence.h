#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace Platform {
class CWaitableObject;
}

namespace Platform {

// Deadlines that virtual time serves before the layer's own time-outs at equal times: the simulated
// hardware's queue. Both calls come from the thread that advances time, with no lock of the layer held.
class IDeadlineSource {
 public:
  virtual ~IDeadlineSource() = default;
  // The earliest pending deadline in counter units (100 ns), if any.
  virtual std::optional<LONGLONG> NextDeadline() = 0;
  // Hands the work of the earliest deadline to a layer thread; the next settle waits for it.
  virtual void FireNext() = 0;
};

// The process is quiescent when every layer thread (made by CreateThread, the timer queues' workers and
// helpers, the simulation's threads) is blocked in a layer wait that cannot complete now. Virtual time
// moves only then, so a test runs the same way every time. Threads outside the layer (std::thread, the
// test's own) are not counted; a layer thread blocked on a std:: mutex counts as running.
class CQuiescence {
 public:
  // Waits until the process is quiescent. After the watchdog's limit of wall time without quiescence the
  // watchdog gets the state of every layer thread; by default it prints it and aborts the process.
  static void Settle();
  // Virtual time only: moves the clock on by `hundredNanoseconds`, repeating: settle, move to the next
  // deadline, fire it. At equal times the deadline source comes first, then the layer's time-outs and
  // timers. Ends settled at the new time.
  static void Advance(LONGLONG hundredNanoseconds);
  static void AdvanceMilliseconds(ULONGLONG milliseconds) { Advance(static_cast<LONGLONG>(milliseconds) * 10000); }

  // At most one source; null removes it.
  static void SetDeadlineSource(IDeadlineSource* source);

  using Watchdog = std::function<void(const std::string& threads)>;
  // A null handler restores the default (print and abort). The default limit is 10 s.
  static void SetWatchdog(std::chrono::milliseconds limit, Watchdog onTimeout);

  // One line per layer thread: its name, id and state.
  static std::string DescribeThreads();
  // The calling thread's description (SetThreadDescription), empty outside the layer or when unnamed.
  static std::wstring CurrentThreadName();
  // The same in UTF-8 for journals: the name, "thread <id>" for an unnamed layer thread, else "external".
  static std::string CurrentThreadLabel();
};

// The layer's record of one of its threads. It is made and counted before the thread runs, so that a
// thread that has not reached its first wait keeps time from moving. The fields change under the
// dispatcher's lock.
class CLayerThread {
 public:
  // Counts a new thread.
  static std::shared_ptr<CLayerThread> Create(DWORD id);
  // The record of the calling thread, or null outside the layer.
  static CLayerThread* Current();
  // True when the calling thread was terminated: its waits fail at once.
  static bool CurrentTerminated();

  // In the thread, first: makes the record the calling thread's.
  void Enter(std::shared_ptr<CLayerThread> self);
  // At the thread's end: no longer counted.
  void Leave();
  // The calling thread leaves the layer for good: no longer counted, and it waits as a thread outside the
  // layer does (for threads that serve other processes in wall time).
  static void LeaveCurrent();
  void LeaveLocked();
  // Under the dispatcher's lock: no longer counted, and its later waits fail at once.
  void Terminate();
  // Under the dispatcher's lock.
  void SetName(std::wstring name);
  void SetSuspended(bool suspended) { suspended_ = suspended; }

  // Under the dispatcher's lock, from the wait functions.
  void BeginWait(std::optional<LONGLONG> deadline, const char* what, const std::vector<const CWaitableObject*>& objects);
  void EndWait() { waiting_ = false; }
  // Under the dispatcher's lock: wakes the thread if it waits.
  void Wake();

 private:
  friend class CQuiescence;
  friend class CLayerThreadScope;
  friend class CDispatcher;
  friend struct QuiescenceState;
  explicit CLayerThread(DWORD id) : id_(id) {}

  DWORD id_;
  std::wstring name_;
  bool counted_ = true;
  bool terminated_ = false;
  bool suspended_ = false;
  bool waiting_ = false;
  bool woken_ = false;  // a change it may care about came while it waited
  std::optional<LONGLONG> deadline_;
  std::vector<const CWaitableObject*> objects_;
  const char* what_ = "";
  std::condition_variable condition_;
};

// Counts a thread the layer starts with std::thread for its life: construct before starting it (the
// thread is counted from then on), call Enter first thing in the thread; the destructor ends the count.
class CLayerThreadScope {
 public:
  CLayerThreadScope();
  CLayerThreadScope(CLayerThreadScope&&) = default;
  ~CLayerThreadScope();
  void Enter();

 private:
  std::shared_ptr<CLayerThread> thread_;
};

}  // namespace Platform
