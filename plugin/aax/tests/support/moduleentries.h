#pragma once

#include "platform/aax/testhost/aaxtesthost.h"

namespace Kestrune::Aax::Testing {

// The entry points as any module built on the host glue answers them, checked through `host`, which holds a
// loaded (or attached) module that is not started yet: the version bytes, components, class factory, the
// host services kept across start-ups, and the unload query while an effect and a GUI live. Ends shut down
// and unloaded, with every host count back at its start.
void ExpectModuleEntries(Platform::Aax::CAaxTestHost& host);

}  // namespace Kestrune::Aax::Testing
