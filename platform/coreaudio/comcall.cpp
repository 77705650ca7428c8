/*
 * Names two success codes and writes any other HRESULT as eight hex digits, so E_POINTER reads
 * "0x80004003".
 */
#include "platform/coreaudio/comcall.h"

#include <cstdio>

namespace Platform::Sim {

std::string HResultText(HRESULT hr) {
  if (hr == S_OK) return "S_OK";
  if (hr == S_FALSE) return "S_FALSE";
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(hr));
  return text;
}

}  // namespace Platform::Sim
