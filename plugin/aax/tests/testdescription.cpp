// The tests' description callback for the entry points linked into the test program.
#include "plugin/aax/tests/testdescription.h"

#include <stdexcept>

#include "plugin/aax/describeplugin.h"
#include "plugin/aax/tests/stubplugin.h"

namespace Kestrune::Aax {

Result DescribePlugin(AAX_ICollection& collection) {
  using Testing::CTestDescription;
  switch (CTestDescription::mode) {
    case CTestDescription::Mode::kFail: return CTestDescription::failure;
    case CTestDescription::Mode::kThrow:
      collection.NewDescriptor();
      throw std::runtime_error("description failed");
    case CTestDescription::Mode::kStub: break;
  }
  return Testing::DescribeStubPlugin(collection);
}

}  // namespace Kestrune::Aax
