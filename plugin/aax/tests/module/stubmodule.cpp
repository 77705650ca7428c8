// The stub plug-in as a module: the entry points' description callback.
#include "plugin/aax/describeplugin.h"
#include "plugin/aax/tests/stubplugin.h"

namespace Kestrune::Aax {

Result DescribePlugin(AAX_ICollection& collection) { return Testing::DescribeStubPlugin(collection); }

}  // namespace Kestrune::Aax
