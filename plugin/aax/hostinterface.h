#pragma once

#include "platform/aax/acfinterface.h"
#include "platform/aax/hostinterfaces.h"
#include "plugin/aax/resulterror.h"

// Obtaining and letting go of the host's interfaces.
namespace Kestrune::Aax {

using namespace Platform::Aax;

// The interface `iid` of a host object with one use held for the caller; null when the object is null or
// does not give it (the query's answer is not examined further).
template <class I>
I* QueryHostInterface(IACFUnknown* host, const IID& iid) {
  if (host == nullptr) return nullptr;
  void* found = nullptr;
  host->QueryInterface(iid, &found);
  return static_cast<I*>(found);
}

// A new host object of class `clsid` made by the host's component factory, its interface `iid` held once for
// the caller; null when the host gives no factory or the factory makes nothing. A host whose factory query
// answers success without a factory is broken: CResultError with 0x80000005.
template <class I>
I* CreateHostObject(IACFUnknown* host, const CLSID& clsid, const IID& iid) {
  if (host == nullptr) return nullptr;
  void* found = nullptr;
  if (host->QueryInterface(kIidComponentFactory, &found) != kSuccess) return nullptr;
  if (found == nullptr) throw CResultError(kErrorBrokenFactory, "the host's component factory is null");
  auto* factory = static_cast<IHostComponentFactory*>(found);
  void* made = nullptr;
  factory->CreateInstance(clsid, nullptr, iid, &made);
  factory->Release();
  return static_cast<I*>(made);
}

// Releases the use held and clears the pointer.
template <class I>
void ReleaseHostInterface(I*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

}  // namespace Kestrune::Aax
