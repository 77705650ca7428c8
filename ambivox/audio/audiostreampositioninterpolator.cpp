/*
 * A worker thread turns sparse position reports into estimates sent at a fixed period.
 * OnStreamPosition stores the newest report under the mutex and signals updateEvent; Run wakes on
 * it, widens the 32-bit position to 64 bits and, at each timer tick, passes the listener that
 * position advanced by the time elapsed since. The mutex guards just the reported pair; the
 * widened position and the last value sent are locals of Run, so they need no lock.
 */
#include "ambivox/audio/audiostreampositioninterpolator.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/logger.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/kernelobject.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/thread.h"
#include "platform/win32/waitabletimer.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

constexpr double kNanosecondsPerSecond = 1e9;

// Seconds from `reportNs` (nanoseconds) to `counter` (at `frequency`), exact up to the final division; 0
// when the report lies ahead of the counter.
double SecondsSince(uint64_t reportNs, int64_t counter, int64_t frequency) {
  // The products need 128 bits: at 10 MHz, counter * 1e9 passes the signed 64-bit range after
  // about 15 minutes. Example at 10 MHz: counter 25,000,000 and report 2,400,000,000 ns leave
  // 1e15, which divided by 1e16 gives 0.1 s.
  const __int128 numerator = static_cast<__int128>(counter) * 1000000000 - static_cast<__int128>(reportNs) * frequency;
  if (numerator <= 0) return 0.0;
  return static_cast<double>(numerator) / (static_cast<double>(frequency) * kNanosecondsPerSecond);
}

// Reported positions are 32 bits: the nearer way round from the last one, forwards across the wrap or back
// (a restart of the device), keeps the frames counted before.
uint64_t Unwrap(uint64_t previous, uint32_t reported) {
  const auto low = static_cast<uint32_t>(previous);
  const auto forwards = static_cast<uint32_t>(reported - low);
  // Unsigned subtraction wraps, so previous 0xFFFFFFF0 and reported 0x10 give 0x20 forwards and
  // the result 0x100000010. Half the range or more counts as a step back.
  if (forwards < 0x80000000u) return previous + forwards;
  const auto back = static_cast<uint32_t>(low - reported);
  // Previous 1000 and reported 400 step back 600, to 400. A step larger than the whole count would
  // underflow, so the report is then taken as it is.
  return back > previous ? reported : previous - back;
}

}  // namespace

CAudioStreamPositionInterpolator::CAudioStreamPositionInterpolator(int32_t periodMs_, int32_t sampleRate_,
                                                                   IAudioStreamPositionListener* listener_)
    : periodMs(periodMs_),
      sampleRate(sampleRate_),
      listener(listener_),
      updateEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      thread(this, &ThreadProcedure, "CAudioStreamPositionInterpolator::ThreadProcedure",
             THREAD_PRIORITY_TIME_CRITICAL) {
  // The destructor does not run for a constructor that throws, so the event has to be released
  // here.
  try {
    if (!updateEvent) throw CException(FormatString("CreateEvent() failed with %d", GetLastError()), UnexpectedError);
    if (!listener) throw CException("Invalid audio stream position listener", UnexpectedError);
    thread.Start();
  } catch (...) {
    thread.Stop();
    if (updateEvent) CloseHandle(updateEvent);
    throw;
  }
}

CAudioStreamPositionInterpolator::~CAudioStreamPositionInterpolator() {
  // The thread waits on updateEvent, so it must end before the handle is closed.
  thread.Stop();
  CloseHandle(updateEvent);
}

void CAudioStreamPositionInterpolator::OnStreamPosition(uint32_t position, uint64_t time) {
  {
    std::lock_guard lock(mutex);
    reportedPosition = position;
    reportedTime = time;
  }
  // The event resets itself when a wait succeeds. Reports arriving before the thread wakes
  // collapse into one wake-up, which reads the latest pair.
  SetEvent(updateEvent);
}

void CAudioStreamPositionInterpolator::ThreadProcedure(void* self, HANDLE* startedEvent, HANDLE* stopEvent) {
  static_cast<CAudioStreamPositionInterpolator*>(self)->Run(*startedEvent, *stopEvent);
}

void CAudioStreamPositionInterpolator::Run(HANDLE startedEvent, HANDLE stopEvent) {
  HANDLE timer = nullptr;
  try {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (!timer) throw CException(FormatString("CreateWaitableTimer() failed with %d", GetLastError()), UnexpectedError);
    LARGE_INTEGER due{};
    // A negative due time is relative, in 100-ns units: a period of 10 ms gives -100000, so the
    // first tick comes one period from now.
    due.QuadPart = -static_cast<LONGLONG>(periodMs) * 10000;
    if (!SetWaitableTimer(timer, &due, periodMs, nullptr, nullptr, FALSE))
      throw CException(FormatString("SetWaitableTimer(%p, %llu, %u, ...) failed with %d", timer,
                                    static_cast<unsigned long long>(due.QuadPart), static_cast<unsigned>(periodMs),
                                    GetLastError()),
                       UnexpectedError);
    // Signalled once the timer is armed; a failure before this point leaves startedEvent unset.
    SetEvent(startedEvent);
    uint64_t p = 0;  // the reported position, widened across its wraps
    uint64_t t = 0;
    double lastSent = 0.0;
    for (;;) {
      const HANDLE signalled = WaitForAnyObject({stopEvent, timer, updateEvent}, INFINITE);
      if (signalled == updateEvent) {
        std::lock_guard lock(mutex);
        p = Unwrap(p, reportedPosition);
        t = reportedTime;
      } else if (signalled == timer) {
        // Nothing is sent until a position other than 0 has been reported.
        if (p == 0) continue;
        if (t != 0) {
          LARGE_INTEGER now{};
          QueryPerformanceCounter(&now);
          // At 48000 Hz, a report of 96000 that is 5 ms old gives 96240.
          const double w = sampleRate * SecondsSince(t, now.QuadPart, frequency.QuadPart) + static_cast<double>(p);
          // When a new report lies below the last estimate, nothing is sent until the estimate has
          // passed it.
          if (w > lastSent) {
            // The step through 64 bits keeps the low 32 bits after a wrap; converting a double
            // beyond the 32-bit range directly would be undefined.
            listener->SetStreamPosition(static_cast<uint32_t>(static_cast<uint64_t>(w)));
            lastSent = w;
          }
        } else if (static_cast<double>(p) != lastSent) {
          // Without a report time there is nothing to extrapolate from, so the position goes out
          // unchanged, once per new value.
          listener->SetStreamPosition(static_cast<uint32_t>(p));
          lastSent = static_cast<double>(p);
        }
      } else {
        break;
      }
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  if (timer) {
    CancelWaitableTimer(timer);
    CloseHandle(timer);
  }
}

}  // namespace Kestrune::Audio
