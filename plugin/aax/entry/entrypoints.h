#pragma once

#include <cstdint>

#include "platform/aax/acfinterface.h"

// The module's seven entry points (exported names without the 32-bit module's decorations). No exception
// leaves them: one that arises answers 0x8000FFFF.
extern "C" {
Platform::Aax::Result ACFStartup(Platform::Aax::IACFUnknown* host);
Platform::Aax::Result ACFGetSDKVersion(uint64_t* version);
Platform::Aax::Result ACFRegisterPlugin(Platform::Aax::IACFUnknown* host, Platform::Aax::IACFUnknown** definition);
Platform::Aax::Result ACFRegisterComponent(Platform::Aax::IACFUnknown* host, uint32_t index,
                                           Platform::Aax::IACFUnknown** component);
Platform::Aax::Result ACFGetClassFactory(Platform::Aax::IACFUnknown* host, const Platform::CLSID& clsid,
                                         const Platform::IID& iid, void** factory);
Platform::Aax::Result ACFCanUnloadNow(Platform::Aax::IACFUnknown* host);
Platform::Aax::Result ACFShutdown(Platform::Aax::IACFUnknown* host);
}
