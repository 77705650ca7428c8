#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// Makes facilities of the platform layer fail on purpose, so that callers' error paths can be tested.
// A facility is named after the call it answers ("CreateEventW", "RegOpenKeyExW", ...); the code is
// what that call reports: a system error code, an LSTATUS or an HRESULT. A short form of Sim::Faults
// (faults.h), which also offers targets, counted calls, delays, hangs and altered answers.
class CFailureInjection {
 public:
  static void FailNextCall(const std::string& facility, uint32_t code);
  static void FailEveryCall(const std::string& facility, uint32_t code);
  static void Clear(const std::string& facility);
  static void ClearAll();

  // Called by a facility on entry: the code to fail with, or nothing. A "next call" failure is used up.
  static std::optional<uint32_t> Take(std::string_view facility);
};

// Fails a facility for the life of the object (every call, or only the next one).
class CScopedFailure {
 public:
  enum class Mode { NextCall, EveryCall };
  CScopedFailure(std::string facility, uint32_t code, Mode mode = Mode::EveryCall);
  ~CScopedFailure();
  CScopedFailure(const CScopedFailure&) = delete;
  CScopedFailure& operator=(const CScopedFailure&) = delete;

 private:
  std::string facility_;
};

}  // namespace Platform
