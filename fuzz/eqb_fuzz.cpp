// The correction blob reader on arbitrary bytes, plain and encrypted forms.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>

#include "core/dsp/eqbreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Kestrune::DSP::EqbReader::Read(std::span<const uint8_t>(data, size), "fuzz key");
  } catch (const std::exception&) {
  }
  return 0;
}
