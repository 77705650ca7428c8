#pragma once

#include <string>

#include "core/shared/applicationlauncher.h"

namespace Kestrune::SoftwareManagement {

// Application classifiers: 0 the measurement application ("Measure"), 1 the system-wide application
// ("Ambivox"), 2 the plug-in ("Plugin").
enum ApplicationClassifier : int { Measure = 0, Ambivox = 1, Plugin = 2 };

// The classifier's name and executable file; "unkown application classifier %d" (kind 3) for others.
const char* GetApplicationName(int classifier);
const char* GetApplicationExecutable(int classifier);

// True when the application's executable name is in the system's process list.
bool IsAmbivoxRunning();
bool IsMeasureRunning();
// The one of the two above for classifiers 0 and 1; false for others (the plug-in runs in its host).
bool IsApplicationRunning(int classifier);

// Starts the application from its install location in the product table, the command line being the
// program's path in quotes, a blank and `arguments`. The plug-in is looked up by its 32-bit upgrade code
// first, then by its 64-bit one. Throws "unkown application classifier %d",
// "%s not found" (kind 1) when no installed product gives an install location, and
// "Failed to launch %s - error %d" (kind 3) when the process cannot be created.
void LaunchApplication(int classifier, const std::string& arguments);
// The same by the classifier's name; an unknown name throws "unkown application classifier %s".
void LaunchApplication(const std::string& classifier, const std::string& arguments);

// The launcher above, for senders that start their target application: process-wide, it lasts until the
// process ends.
IApplicationLauncher& GetApplicationLauncher();

}  // namespace Kestrune::SoftwareManagement
