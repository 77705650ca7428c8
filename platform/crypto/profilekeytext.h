#pragma once

#include <string>

namespace Kestrune::Platform {

// The key text of encrypted profile streams: the environment variable KESTRUNE_PROFILE_KEY when set, else the
// built-in default. It is a secret: never log it.
std::string GetProfileKeyText();

}  // namespace Kestrune::Platform
