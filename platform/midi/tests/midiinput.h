/*
 * Builds a MIDI input's description for the tests; fields it does not set, such as holder and
 * presence, keep the defaults of the description type.
 */
#pragma once

#include <string>

#include "platform/sim/description.h"

namespace Platform::Sim::Testing {

// A MIDI input of a test machine.
inline MidiInputDescription MidiInput(const std::string& name, const std::wstring& product, uint16_t version = 0x0100,
                                      uint16_t manufacturer = 1, uint16_t productId = 1) {
  MidiInputDescription d;
  d.name = name;
  d.productName = product;
  d.driverVersion = version;
  d.manufacturer = manufacturer;
  d.product = productId;
  return d;
}

}  // namespace Platform::Sim::Testing
