#pragma once

#include "platform/aax/acfinterface.h"

// How the tests' description callback answers: the stub plug-in's description, a failure code, or an exception.
namespace Kestrune::Aax::Testing {

struct CTestDescription {
  enum class Mode { kStub, kFail, kThrow };
  static inline Mode mode = Mode::kStub;
  static inline Platform::Aax::Result failure = 0;
};

// Resets the mode for its scope.
class CScopedDescription {
 public:
  CScopedDescription(CTestDescription::Mode mode, Platform::Aax::Result failure = 0) {
    CTestDescription::mode = mode;
    CTestDescription::failure = failure;
  }
  ~CScopedDescription() { CTestDescription::mode = CTestDescription::Mode::kStub; }
};

}  // namespace Kestrune::Aax::Testing
