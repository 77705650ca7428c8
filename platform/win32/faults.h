#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace Platform::Sim {

// When a fault applies, counted over the calls that match its point and target.
struct FaultWhen {
  enum Kind { Next, Every, Nth, After };
  Kind kind = Next;
  uint64_t n = 1;  // Next: how many calls; Nth: which call (from 1); After: calls let through first

  static FaultWhen NextCalls(uint64_t n = 1) { return {Next, n}; }
  static FaultWhen EveryCall() { return {Every, 0}; }
  static FaultWhen NthCall(uint64_t k) { return {Nth, k}; }
  static FaultWhen EveryCallAfter(uint64_t k) { return {After, k}; }
};

// What a fault does to the call.
struct FaultEffect {
  enum Kind {
    ReturnCode,  // the call fails with `code`: an HRESULT, a Win32 error, an MMRESULT, an ASIOError...
    Alter,       // the call succeeds with an altered answer named by `alteration`, with `value` where given
    Delay,       // waits `duration` (virtual or real time), then goes on
    Hang,        // waits until the fault is released, the thread is terminated, or `duration` when not 0
    Throw,       // throws StructuredException{code}
  };
  Kind kind = ReturnCode;
  int64_t code = 0;
  std::string alteration;  // "null format", "position 0", "fewer bytes", "value", ...
  double value = 0;
  LONGLONG duration = 0;  // 100 ns units

  static FaultEffect Return(int64_t code) { return Make(ReturnCode, code); }
  static FaultEffect Altered(std::string what, double value = 0) {
    FaultEffect e = Make(Alter, 0);
    e.alteration = std::move(what);
    e.value = value;
    return e;
  }
  static FaultEffect DelayBy(LONGLONG d) { return Make(Delay, 0, d); }
  static FaultEffect HangUntilReleased(LONGLONG atMost = 0) { return Make(Hang, 0, atMost); }
  static FaultEffect ThrowException(uint32_t code) { return Make(Throw, static_cast<int64_t>(code)); }

 private:
  static FaultEffect Make(Kind kind, int64_t code, LONGLONG duration = 0) {
    FaultEffect e;
    e.kind = kind;
    e.code = code;
    e.duration = duration;
    return e;
  }
};

// A fault at a point ("facility.call", such as "coreaudio.IAudioClient.Initialize" or "CreateEventW") and
// a target (an endpoint, a property key, a driver...; empty matches every target).
struct FaultSpec {
  std::string point;
  std::string target;
  FaultWhen when;
  FaultEffect effect;
};

using FaultId = uint64_t;

// The process's faults. Every simulated call passes Check first, before it takes any lock, so that
// delays and hangs block only the caller (in layer waits: virtual time moves past them).
class Faults {
 public:
  static FaultId Fail(FaultSpec spec);
  // Ends a hang of the fault and removes it.
  static void Release(FaultId id);
  // Removes every fault of a point, or all.
  static void Clear(std::string_view point);
  static void ClearAll();
  // How many calls the fault changed so far.
  static uint64_t Hits(FaultId id);

  // The fault for this call, if any: a delay or a hang has already passed when it returns (and gives
  // nothing more), a Throw throws here; ReturnCode and Alter are left to the caller to apply. The call
  // matches a fault whose target is empty or equals one of `targets`. The first fault that applies wins.
  static std::optional<FaultEffect> Check(std::string_view point, std::initializer_list<std::string_view> targets = {});
};

}  // namespace Platform::Sim
