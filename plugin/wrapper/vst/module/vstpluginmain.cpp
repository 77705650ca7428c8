// The module's only export, which VST 2.4 hosts look up after loading it.

#include "plugin/wrapper/vst/vsteffect.h"

extern "C" __attribute__((visibility("default"))) Platform::Vst::EffectRecord* VSTPluginMain(
    Platform::Vst::HostCallback host) {
  return Kestrune::Wrapper::VstEffect::Create(host);
}
