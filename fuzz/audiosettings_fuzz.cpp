// The audio settings reader (audiosettings.config) on arbitrary text.
#include "fuzz/settingsreader.h"
#include "measure/configuration/audiosettingssectiongroup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return QuietLogger(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckSettingsReader<Kestrune::Configuration::CAudioSettingsSectionGroup>(data, size);
}
