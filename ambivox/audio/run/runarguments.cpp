/*
 * Turns the command line into run settings in one pass from left to right, over the defaults, and
 * throws at the first argument that does not fit.
 */
#include "ambivox/audio/run/runarguments.h"

namespace Kestrune::Audio {

SRunArguments SRunArguments::Parse(const std::vector<std::string>& arguments, std::filesystem::path defaultProfile) {
  SRunArguments parsed;
  parsed.profile = std::move(defaultProfile);
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--profile" || a == "--out") {
      // The value is taken as it stands, even with a leading dash. A repeated option overwrites
      // the earlier value.
      if (i + 1 >= arguments.size() || arguments[i + 1].empty())
        throw CRunError(a + " needs a file name");
      (a == "--profile" ? parsed.profile : parsed.output) = arguments[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is not an option and becomes the input name.
      throw CRunError("unknown option " + a + " (usage: [INPUT.wav] [--profile FILE] [--out FILE])");
    } else if (parsed.input) {
      throw CRunError("only one input file: " + parsed.input->string() + " and " + a);
    } else if (a.empty()) {
      throw CRunError("the input file name is empty");
    } else {
      parsed.input = a;
    }
  }
  return parsed;
}

}  // namespace Kestrune::Audio
