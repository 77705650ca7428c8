#pragma once

// Kernel streaming: the property request and the virtual audio device's private property set.

#include "platform/com/guid.h"
#include "platform/win32/types.h"

namespace Platform {

struct KSPROPERTY {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
static_assert(sizeof(KSPROPERTY) == 24);

constexpr DWORD IOCTL_KS_PROPERTY = 0x002F0003;
constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;

// The device interface class of topology filters, through which the virtual device is opened.
inline constexpr GUID KSCATEGORY_TOPOLOGY{0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};
// The device setup class of sound, video and game controllers.
inline constexpr GUID GUID_DEVCLASS_MEDIA{0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The virtual audio device's property set and its ids.
inline constexpr GUID KSPROPSETID_Ambivox{0xF9DEEE5A, 0xF64B, 0x4573, {0xAC, 0x8A, 0xCF, 0x54, 0x54, 0x21, 0x84, 0x8B}};
enum KSPROPERTY_AMBIVOX : ULONG {
  KSPROPERTY_AMBIVOX_FORMAT = 0,
  KSPROPERTY_AMBIVOX_AUDIO_DATA = 1,
  KSPROPERTY_AMBIVOX_BUFFER_FRAMES = 3,
  KSPROPERTY_AMBIVOX_ENABLE = 4,
  KSPROPERTY_AMBIVOX_SUPPORTED_FORMATS = 5,
  KSPROPERTY_AMBIVOX_READ_MODE = 6,
  KSPROPERTY_AMBIVOX_FORMAT_ACK = 7,
  KSPROPERTY_AMBIVOX_NAME_MANGLING = 8,
  KSPROPERTY_AMBIVOX_DATA_RANGE_MODE = 9,
  KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE = 11,
  KSPROPERTY_AMBIVOX_EVENT_HANDLE = 12,
  KSPROPERTY_AMBIVOX_STREAM_POSITION = 13,
  KSPROPERTY_AMBIVOX_CYCLIC_STREAM = 14,
};

// The values the engine writes to READ_MODE and DATA_RANGE_MODE.
constexpr ULONG AMBIVOX_READ_MODE = 1794;
constexpr ULONG AMBIVOX_DATA_RANGE_MODE = 9062;

}  // namespace Platform
