/*
 * Turns a negative HRESULT into an exception; success codes, including S_FALSE, pass without
 * effect.
 */
#include "core/audio/comerror.h"

#include "core/shared/exception.h"
#include "core/shared/formatstring.h"

namespace Kestrune::Audio {

void ThrowIfFailed(Platform::HRESULT hr) {
  if (hr < 0) throw CException(FormatString("COM call failed with 0x%x", static_cast<unsigned>(hr)), ComError);
}

}  // namespace Kestrune::Audio
