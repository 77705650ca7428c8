#pragma once

#include "platform/com/unknown.h"
#include "platform/msi/installsession.h"
#include "platform/win32/types.h"

// The custom-action support of the installer toolset: start-up and end of an action, and its log.

namespace Platform {

using HINSTANCE = HMODULE;

enum LOGLEVEL { LOGMSG_TRACEONLY = 0, LOGMSG_VERBOSE = 1, LOGMSG_STANDARD = 2 };

// Once per library, from its entry point.
void WcaGlobalInitialize(HINSTANCE module);
void WcaGlobalFinalize(BOOL force = FALSE);

// Starts the action `name` in the installation `install`: S_OK, or E_INVALIDARG for an unknown
// installation, E_UNEXPECTED before WcaGlobalInitialize or while another action runs.
HRESULT WcaInitialize(MSIHANDLE install, const char* name);
// Ends the action and returns `result` for the installer.
UINT WcaFinalize(UINT result);

// "<action>:  <message>" in the installation's log; verbose messages only when verbose logging is on.
// Nothing outside an action.
void WcaLog(LOGLEVEL level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace Platform
