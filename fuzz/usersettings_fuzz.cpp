// The user settings reader (usersettings.config) on arbitrary text.
#include "fuzz/settingsreader.h"
#include "measure/configuration/usersettingsectiongroup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return QuietLogger(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return CheckSettingsReader<Kestrune::Configuration::CUserSettingSectionGroup>(data, size);
}
