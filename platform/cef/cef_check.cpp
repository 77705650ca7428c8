/*
 * Keeps one process-wide check handler behind a mutex; a failed check calls it first and goes on
 * to print and abort when it is empty or returns.
 */
#include "platform/cef/cef_check.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace Platform::Cef {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

CheckHandler& Handler() {
  static CheckHandler handler;
  return handler;
}

}  // namespace

CheckHandler SetCheckHandler(CheckHandler handler) {
  std::lock_guard lock(HandlerMutex());
  return std::exchange(Handler(), std::move(handler));
}

void ThrowCheckFailure(const std::string& text) { throw CheckFailure(text); }

void CheckFailed(const char* condition) {
  const std::string text = std::string("Check failed: ") + condition + ". ";
  CheckHandler handler;
  {
    // Copied out so that the handler runs without the lock and may itself call SetCheckHandler.
    std::lock_guard lock(HandlerMutex());
    handler = Handler();
  }
  if (handler) handler(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
}

}  // namespace Platform::Cef
