/*
 * Frames the device node work between WcaInitialize and WcaFinalize; a failed start skips the work
 * but still ends through WcaFinalize, with ERROR_INSTALL_FAILURE.
 */
#include "installer/actions/customactions.h"

#include "installer/actions/devicenodeinstaller.h"
#include "platform/msi/wcautil.h"

namespace Kestrune::Installer {

using namespace Platform;

UINT RunCreateDeviceNode(MSIHANDLE install) {
  if (WcaInitialize(install, "CreateDeviceNode") < 0) return WcaFinalize(ERROR_INSTALL_FAILURE);
  return WcaFinalize(CDeviceNodeInstaller::Create());
}

UINT RunRemoveDeviceNode(MSIHANDLE install) {
  if (WcaInitialize(install, "RemoveDeviceNode") < 0) return WcaFinalize(ERROR_INSTALL_FAILURE);
  // Removal needs the install handle, creation does not.
  return WcaFinalize(CDeviceNodeInstaller::Remove(install));
}

}  // namespace Kestrune::Installer
