#pragma once

#include "platform/msi/installsession.h"
#include "platform/win32/types.h"

namespace Kestrune::Installer {

// The two custom actions, each framed by the toolset's start and end of an action: 1603 when the action
// cannot start, else the result of its work.
Platform::UINT RunCreateDeviceNode(Platform::MSIHANDLE install);
Platform::UINT RunRemoveDeviceNode(Platform::MSIHANDLE install);

}  // namespace Kestrune::Installer
