#pragma once

#include "platform/win32/types.h"

namespace Kestrune::Audio {

// A failing HRESULT throws CException "COM call failed with 0x%x" (kind 4).
void ThrowIfFailed(Platform::HRESULT hr);

}  // namespace Kestrune::Audio
