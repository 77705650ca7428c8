/*
 * Tracks the one custom action that may run in the process and writes its messages to the
 * session's log. WcaGlobalInitialize must come first, then WcaInitialize and WcaFinalize bracket
 * each action. All of them work on one shared state under its mutex, where an installation of 0
 * means that no action runs.
 */
#include "platform/msi/wcautil.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/failureinjection.h"

namespace Platform {
namespace {

struct ActionState {
  std::mutex mutex;
  bool initialized = false;
  MSIHANDLE install = 0;
  std::string name;
};

ActionState& State() {
  static ActionState state;
  return state;
}

}  // namespace

void WcaGlobalInitialize(HINSTANCE) {
  std::lock_guard lock(State().mutex);
  State().initialized = true;
}

void WcaGlobalFinalize(BOOL) {
  std::lock_guard lock(State().mutex);
  State().initialized = false;
  // Drops an action that was never finalized, so that a later initialization starts idle.
  State().install = 0;
}

HRESULT WcaInitialize(MSIHANDLE install, const char* name) {
  if (auto code = CFailureInjection::Take("WcaInitialize")) return static_cast<HRESULT>(*code);
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (!state.initialized || state.install != 0) return E_UNEXPECTED;
  if (!CInstallSession::Exists(install)) return E_INVALIDARG;
  state.install = install;
  state.name = name ? name : "";
  return S_OK;
}

UINT WcaFinalize(UINT result) {
  std::lock_guard lock(State().mutex);
  State().install = 0;
  return result;
}

void WcaLog(LOGLEVEL level, const char* format, ...) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (state.install == 0 || level == LOGMSG_TRACEONLY) return;
  if (level == LOGMSG_VERBOSE && !CInstallSession::IsVerbose(state.install)) return;
  va_list args;
  va_start(args, format);
  va_list measure;
  // Formatting uses up the argument list, so the measuring pass gets a copy and the real pass
  // keeps the original.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  if (length > 0) {
    // The measured length leaves out the NUL: "Remove device failed. : 1617" measures 28 and needs
    // 29.
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(args);
  CInstallSession::AppendLog(state.install, state.name + ":  " + text);
}

}  // namespace Platform
