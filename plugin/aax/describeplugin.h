#pragma once

#include "plugin/aax/aax_vcollection.h"

namespace Kestrune::Aax {

// Fills the collection with the plug-in's description at registration and answers a result code. Defined
// where the plug-in's effect and GUI objects are (the module; tests define their own).
Result DescribePlugin(AAX_ICollection& collection);

}  // namespace Kestrune::Aax
