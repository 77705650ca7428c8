/*
 * Probes DirectSound endpoints and presents them as audio devices. Construction opens the endpoint
 * just long enough to read its capabilities and keeps no COM object afterwards. For capture,
 * WaveFormatFromCapability turns the reported capability bits one by one into the supported
 * formats.
 */
#include "core/audio/windowsdirectsounddevice.h"

#include <array>

#include "core/audio/comerror.h"
#include "core/shared/exception.h"
#include "core/shared/formatstring.h"
#include "core/shared/textconversion.h"
#include "platform/com/guid.h"
#include "platform/coreaudio/dsound.h"

namespace Kestrune::Audio {

using namespace Platform;

namespace {

// The order is part of the mapping: rate r owns bits 4r to 4r + 3, so inserting or moving a rate
// changes what the bits mean.
constexpr std::array<uint32_t, 5> kCapabilityRates{11025, 22050, 44100, 48000, 96000};

GUID ParseGuid(const std::string& id) {
  GUID guid{};
  CLSIDFromString(ToUtf16(id).c_str(), &guid);
  return guid;
}

template <class Object>
void ReleaseAfter(Object* object, HRESULT hr) {
  // Releasing before the check keeps a failing result from leaking the object when ThrowIfFailed
  // throws.
  object->Release();
  ThrowIfFailed(hr);
}

}  // namespace

// Bit 0x20 is 1 << 5, so r = 1 and k = 1 give 22050 Hz, 8-bit, stereo. Zero or a combination of
// bits matches no single shift and ends at the throw.
CAudioStreamFormat WaveFormatFromCapability(uint32_t bit) {
  for (size_t r = 0; r < kCapabilityRates.size(); ++r)
    for (uint32_t k = 0; k < 4; ++k)
      if (bit == 1u << (r * 4 + k)) {
        CAudioStreamFormat format;
        format.sampleRate = kCapabilityRates[r];
        format.bitsPerSample = k < 2 ? 8 : 16;
        format.channelCount = k % 2 == 0 ? 1 : 2;
        format.channelLayout = ChannelLayoutFromChannelCount(format.channelCount);
        format.sampleLayout = kSampleLayoutInterleaved;
        return format;
      }
  throw CException(FormatString("Invalid wave format %d", static_cast<int>(bit)), UnexpectedError);
}

template <class Base>
CWindowsDirectSoundDevice<Base>::CWindowsDirectSoundDevice(const std::string& id, const std::string& name, int32_t dataFlow)
    : Base(id, name, std::string(), dataFlow, kAudioDeviceKindDirectSound, false, false) {
  const GUID guid = ParseGuid(id);
  if (dataFlow == kAudioDeviceOutput) {
    IDirectSound* sound = nullptr;
    ThrowIfFailed(DirectSoundCreate(&guid, &sound, nullptr));
    DSCAPS caps{};
    // GetCaps needs the structure size filled in beforehand.
    caps.dwSize = sizeof(caps);
    ReleaseAfter(sound, sound->GetCaps(&caps));
  } else {
    IDirectSoundCapture* capture = nullptr;
    ThrowIfFailed(DirectSoundCaptureCreate(&guid, &capture, nullptr));
    DSCCAPS caps{};
    caps.dwSize = sizeof(caps);
    ReleaseAfter(capture, capture->GetCaps(&caps));
    // These are twenty bits, five rates times four variants, so none of them reaches the
    // converter's throw.
    for (uint32_t bit = 0x1; bit <= 0x80000; bit <<= 1)
      if (caps.dwFormats & bit) this->supportedFormats.push_back(WaveFormatFromCapability(bit));
  }
}

template <class Base>
CAudioStreamFormat CWindowsDirectSoundDevice<Base>::GetStreamFormat() {
  CAudioStreamFormat format;
  format.channelCount = 2;
  format.channelLayout = 2;
  format.sampleLayout = kSampleLayoutInterleaved;
  return format;
}

// The member bodies live in this source file, so each base in use has to be instantiated here.
template class CWindowsDirectSoundDevice<CAudioOutputDevice>;
template class CWindowsDirectSoundDevice<CAudioInputDevice>;

CWindowsDirectSoundOutputDevice::CWindowsDirectSoundOutputDevice(const std::string& id, const std::string& name)
    : CWindowsDirectSoundDevice(id, name, kAudioDeviceOutput) {}

CWindowsDirectSoundInputDevice::CWindowsDirectSoundInputDevice(const std::string& id, const std::string& name)
    : CWindowsDirectSoundDevice(id, name, kAudioDeviceInput) {}

}  // namespace Kestrune::Audio
