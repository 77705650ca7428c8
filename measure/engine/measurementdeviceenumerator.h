#pragma once

#include <memory>

#include "core/audio/audiodeviceenumerator.h"

namespace Kestrune::Audio {

// The measurement application's enumerator: the Windows enumerator made as the system-wide application makes
// it, its enumeration already started for inputs and outputs of `apiKind` (1 DirectSound, 2 WASAPI, 4 ASIO).
// The parent window is for ASIO; the others leave it empty.
std::shared_ptr<CAudioDeviceEnumerator> CreateAudioDeviceEnumerator(IAudioDeviceEnumeratorEventListener* listener,
                                                                    int apiKind, Platform::HWND parentWindow,
                                                                    AudioDevicePredicates&& predicates);

}  // namespace Kestrune::Audio
