// Machine descriptions: any text is either refused with CSimError or read into a machine whose every
// endpoint has a usable format and whose references name endpoints that exist.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sim/description.h"
#include "platform/sim/error.h"

using namespace Platform::Sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MachineDescription d;
  try {
    d = MachineDescription::Parse(std::string(reinterpret_cast<const char*>(data), size), "input.json");
  } catch (const CSimError&) {
    return 0;
  }
  const auto exists = [&](const std::string& name) {
    for (const auto& e : d.endpoints)
      if (e.name == name) return true;
    return false;
  };
  for (const auto& e : d.endpoints)
    if (!e.format.IsUsable()) std::abort();
  for (const auto& [key, name] : d.defaults)
    if (!exists(name)) std::abort();
  for (const auto& r : d.rooms)
    if (!exists(r.output) || !exists(r.input)) std::abort();
  return 0;
}
