#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Sim {

// A request the simulated machine cannot carry out: a bad description, an unknown entity, a file that is
// not a WAV file. The message names the file and the field where there is one.
class CSimError : public std::runtime_error {
 public:
  explicit CSimError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Platform::Sim
