// The fake gain effect as a loadable module, exporting its entry under the current name or, with
// KESTRUNE_FAKE_LEGACY_ENTRY, only under the older one.

#include "platform/vst/testhost/tests/helper/fakeplugin.h"

#ifdef KESTRUNE_FAKE_LEGACY_ENTRY
extern "C" __attribute__((visibility("default"))) Platform::Vst::EffectRecord* LegacyEntry(
    Platform::Vst::HostCallback host) __asm__("main");
extern "C" Platform::Vst::EffectRecord* LegacyEntry(Platform::Vst::HostCallback host) {
  return Platform::Vst::Testing::FakePlugin::Create(host, {});
}
#else
extern "C" __attribute__((visibility("default"))) Platform::Vst::EffectRecord* VSTPluginMain(
    Platform::Vst::HostCallback host) {
  return Platform::Vst::Testing::FakePlugin::Create(host, {});
}
#endif
