#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kestrune::Audio {

// A fault of the run that the user can mend: one line, no trace.
class CRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `kestrune-run [INPUT.wav] [--profile FILE] [--out FILE]`.
struct SRunArguments {
  std::optional<std::filesystem::path> input;  // none: the demonstration signal
  std::filesystem::path profile;
  std::filesystem::path output = "corrected.wav";

  // Throws CRunError for an unknown option, an option without its value, a second input or an empty path.
  static SRunArguments Parse(const std::vector<std::string>& arguments, std::filesystem::path defaultProfile);
};

}  // namespace Kestrune::Audio
