/*
 * Forwards two service calls to a host object and keeps one wrapper for the whole process, which
 * InstallHostServices makes or deletes and HostServices hands out.
 */
#include "plugin/aax/aax_vhostservices.h"

#include "plugin/aax/hostinterface.h"

namespace Kestrune::Aax {
namespace {

AAX_VHostServices* installed = nullptr;

}  // namespace

AAX_VHostServices::AAX_VHostServices(IACFUnknown* host)
    : services_(CreateHostObject<IHostServices>(host, kClsidHostServices, kIidHostServices)) {}

AAX_VHostServices::~AAX_VHostServices() { ReleaseHostInterface(services_); }

Result AAX_VHostServices::Slot1(int32_t a, int32_t b, int32_t c) {
  return services_ ? services_->Slot3(a, b, c) : kErrorMissing;
}
Result AAX_VHostServices::Slot2(int32_t a, int32_t b) { return services_ ? services_->Slot4(a, b) : kErrorMissing; }

void InstallHostServices(IACFUnknown* host) {
  if (installed == nullptr && host != nullptr) {
    // The pointer is assigned after construction succeeds, so if the constructor throws, nothing
    // is installed and a later call can try again.
    installed = new AAX_VHostServices(host);
  } else if (installed != nullptr && host == nullptr) {
    // Pointers obtained earlier from HostServices dangle from here on.
    delete installed;
    installed = nullptr;
  }
}

AAX_VHostServices* HostServices() { return installed; }

}  // namespace Kestrune::Aax
