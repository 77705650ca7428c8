/*
 * Exports the C functions by which the host starts, registers, queries and shuts down the module.
 * Startup installs the host for the shared host services and shutdown installs null in its place;
 * registration describes the plug-in into a temporary collection and hands out the definition
 * found there. These three run through Guarded, since an exception must not cross the C boundary.
 */
#include "plugin/aax/entry/entrypoints.h"

#include "plugin/aax/aax_vhostservices.h"
#include "plugin/aax/cacfunknown.h"
#include "plugin/aax/describeplugin.h"

#define KESTRUNE_EXPORT __attribute__((visibility("default")))

using namespace Kestrune::Aax;

namespace {

// The version of the interface library the plug-in was built with.
constexpr uint64_t kSdkVersion = 0x000002000061125C;

template <class Work>
Result Guarded(Work work) {
  try {
    return work();
  } catch (...) {
    return kErrorUnexpected;
  }
}

}  // namespace

extern "C" {

KESTRUNE_EXPORT Result ACFStartup(IACFUnknown* host) {
  return Guarded([host] {
    InstallHostServices(host);
    return kSuccess;
  });
}

KESTRUNE_EXPORT Result ACFGetSDKVersion(uint64_t* version) {
  if (version == nullptr) return kErrorMissing;
  *version = kSdkVersion;
  return kSuccess;
}

KESTRUNE_EXPORT Result ACFRegisterPlugin(IACFUnknown* host, IACFUnknown** definition) {
  return Guarded([host, definition] {
    AAX_VCollection collection(host);
    // The description runs before the output pointer is looked at, so a failed description answers
    // its own code and leaves *definition untouched.
    Result result = DescribePlugin(collection);
    if (result != kSuccess) return result;
    if (definition == nullptr) return kErrorMissing;
    *definition = nullptr;
    IHostCollection* hostCollection = collection.HostCollection();
    if (hostCollection == nullptr) return kErrorMissing;
    // Starts null so that a query which writes nothing hands out null. Nothing here releases what
    // the query gives: that use belongs to the caller.
    void* found = nullptr;
    result = hostCollection->QueryInterface(kIidPluginDefinition, &found);
    *definition = static_cast<IACFUnknown*>(found);
    return result == kSuccess ? kSuccess : kErrorMissing;
  });
}

KESTRUNE_EXPORT Result ACFRegisterComponent(IACFUnknown*, uint32_t, IACFUnknown** component) {
  if (component) *component = nullptr;
  return kSuccess;
}

KESTRUNE_EXPORT Result ACFGetClassFactory(IACFUnknown*, const CLSID&, const IID&, void** factory) {
  if (factory) *factory = nullptr;
  return kErrorNotProvided;
}

// The count itself is the answer: 0, equal to kSuccess, when no object is left, and 3 while three
// still exist.
KESTRUNE_EXPORT Result ACFCanUnloadNow(IACFUnknown*) { return CACFUnknown::LiveObjectCount(); }

KESTRUNE_EXPORT Result ACFShutdown(IACFUnknown*) {
  return Guarded([] {
    InstallHostServices(nullptr);
    return kSuccess;
  });
}

}  // extern "C"
