#include "platform/win32/failureinjection.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Platform {
namespace {

struct Failure {
  uint32_t code;
  bool every;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Failure, std::less<>> failures;
  std::atomic<bool> any{false};  // lets the common case skip the lock
};

Registry& Failures() {
  static Registry registry;
  return registry;
}

void Set(const std::string& facility, uint32_t code, bool every) {
  auto& r = Failures();
  std::lock_guard lock(r.mutex);
  r.failures[facility] = Failure{code, every};
  r.any = true;
}

}  // namespace

void CFailureInjection::FailNextCall(const std::string& facility, uint32_t code) { Set(facility, code, false); }
void CFailureInjection::FailEveryCall(const std::string& facility, uint32_t code) { Set(facility, code, true); }

void CFailureInjection::Clear(const std::string& facility) {
  auto& r = Failures();
  std::lock_guard lock(r.mutex);
  r.failures.erase(facility);
  r.any = !r.failures.empty();
}

void CFailureInjection::ClearAll() {
  auto& r = Failures();
  std::lock_guard lock(r.mutex);
  r.failures.clear();
  r.any = false;
}

std::optional<uint32_t> CFailureInjection::Take(std::string_view facility) {
  auto& r = Failures();
  if (!r.any) return std::nullopt;
  std::lock_guard lock(r.mutex);
  auto it = r.failures.find(facility);
  if (it == r.failures.end()) return std::nullopt;
  const uint32_t code = it->second.code;
  if (!it->second.every) {
    r.failures.erase(it);
    r.any = !r.failures.empty();
  }
  return code;
}

CScopedFailure::CScopedFailure(std::string facility, uint32_t code, Mode mode) : facility_(std::move(facility)) {
  if (mode == Mode::EveryCall)
    CFailureInjection::FailEveryCall(facility_, code);
  else
    CFailureInjection::FailNextCall(facility_, code);
}

CScopedFailure::~CScopedFailure() { CFailureInjection::Clear(facility_); }

}  // namespace Platform
