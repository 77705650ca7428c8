#pragma once

#include <functional>
#include <stdexcept>
#include <string>

// The framework's checks, always compiled in. A failed check hands "Check failed: <condition>. " to the
// check handler, which by default writes it to the standard error and aborts; tests install
// ThrowCheckFailure instead. A handler that returns still ends the process. The thread checks
// (CEF_REQUIRE_UI_THREAD and the others) are in cef_task.h.

namespace Platform::Cef {

class CheckFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

using CheckHandler = std::function<void(const std::string& text)>;

// Returns the handler it replaces; an empty handler restores the default.
CheckHandler SetCheckHandler(CheckHandler handler);
// A handler that throws CheckFailure with the text.
void ThrowCheckFailure(const std::string& text);

[[noreturn]] void CheckFailed(const char* condition);

}  // namespace Platform::Cef

#define CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::Platform::Cef::CheckFailed(#condition))
#define DCHECK(condition) CHECK(condition)
#define NOTREACHED() ::Platform::Cef::CheckFailed("false")
