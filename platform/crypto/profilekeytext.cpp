/*
 * Supplies the profile key text, letting an environment variable override the default.
 */
#include "platform/crypto/profilekeytext.h"

#include <cstdlib>

namespace Kestrune::Platform {

namespace {

constexpr const char* kDefaultProfileKeyText = "Kestrune profile stream key 1";

}  // namespace

std::string GetProfileKeyText() {
  const char* setting = std::getenv("KESTRUNE_PROFILE_KEY");
  // A variable set to nothing counts as set and gives an empty text.
  return setting != nullptr ? std::string(setting) : std::string(kDefaultProfileKeyText);
}

}  // namespace Kestrune::Platform
