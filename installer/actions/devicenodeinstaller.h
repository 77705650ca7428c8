#pragma once

#include "platform/msi/installsession.h"
#include "platform/win32/types.h"

namespace Kestrune::Installer {

// Creates and removes the root-enumerated node of the virtual audio device ("*KESTRUNEDevice" in the MEDIA
// class) for the installer's custom actions, logging each step. Run inside an action (WcaInitialize).
class CDeviceNodeInstaller {
 public:
  // ERROR_SUCCESS when the node exists or was created, ERROR_INSTALL_FAILURE otherwise. A second run finds
  // the node and creates none.
  static Platform::UINT Create();
  // Removes every node with the hardware id, asking the installation for a reboot when one is needed.
  // ERROR_INSTALL_FAILURE only when the nodes cannot be listed; failed removals are only logged.
  static Platform::UINT Remove(Platform::MSIHANDLE install);
};

}  // namespace Kestrune::Installer
