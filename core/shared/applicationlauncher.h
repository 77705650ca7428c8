#pragma once

#include <string>

namespace Kestrune {

// Starts the suite's applications for a sender whose target is missing; the product table's launcher is
// SoftwareManagement::GetApplicationLauncher(). Application numbers: 0 the measurement application, 1 the
// system-wide application, 2 the plug-in.
class IApplicationLauncher {
 public:
  virtual ~IApplicationLauncher() = default;
  virtual bool IsApplicationRunning(int applicationNumber) = 0;
  // Throws CException when the application cannot be started.
  virtual void LaunchApplication(int applicationNumber, const std::string& arguments) = 0;
};

}  // namespace Kestrune
