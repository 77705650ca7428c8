/*
 * Obtains the enumerator from the overload that takes no API kind and initializes it for both data
 * directions before returning it, so the caller must not start the enumeration a second time.
 */
#include "measure/engine/measurementdeviceenumerator.h"

#include <utility>

namespace Kestrune::Audio {

std::shared_ptr<CAudioDeviceEnumerator> CreateAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener,
                                                                    int apiKind, Platform::HWND parentWindow,
                                                                    AudioDevicePredicates&& predicates) {
  auto enumerator = CreateAudioDeviceEnumerator(listener, parentWindow, std::move(predicates));
  enumerator->Initialize(kDataFlowBoth, apiKind);
  return enumerator;
}

}  // namespace Kestrune::Audio
