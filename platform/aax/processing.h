#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/aax/acfinterface.h"

// What the host's processing side and the plug-in agree on: creators, the procedure and its context fields,
// channel-layout codes and the chunk record.
namespace Platform::Aax {

// Makes a new plug-in object, its use count 0.
using CreatorProc = IACFUnknown* (*)();
constexpr uint32_t kCreatorEffectParameters = 0;
constexpr uint32_t kCreatorGui = 1;

// The processing procedure, called with the contexts of several instances: `begin` to `end` is an array of
// context pointers, each context an array of pointer-size fields in field order.
using ProcessProc = void (*)(void* const* begin, const void* end);

// The plug-in's context fields.
constexpr int32_t kFieldInputs = 0;        // float* const*: the input channels
constexpr int32_t kFieldOutputs = 1;       // float* const*: the output channels
constexpr int32_t kFieldBufferLength = 2;  // int32_t*: samples in each channel
constexpr int32_t kFieldBypass = 3;        // int32_t*: the last bypass packet, 0 or 1 (null when none)
constexpr int32_t kFieldPrivate = 4;       // the private block, filled by the effect's ResetFieldData
constexpr int32_t kFieldCount = 5;
constexpr uint32_t kBypassPacketSize = 4;
// The private block holds one pointer (4 bytes in the 32-bit module).
constexpr uint32_t kPrivateFieldSize = sizeof(void*);

// Channel-layout codes.
constexpr uint32_t kLayoutStereo = 0x00010002;
constexpr uint32_t kLayoutNone = 0xFF9C0000;  // also given for 0 or more than 8 channels

// The chunk record exchanged with the host: this header, then `size` bytes of data. Header fields are in the
// machine's byte order (little-endian).
struct ChunkHeader {
  int32_t size;          // bytes in the data area
  int32_t version;
  uint32_t reserved[3];  // neither read nor written by the plug-in
  uint32_t id;           // a four-character code
  char name[32];         // zero-padded

  uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + sizeof(ChunkHeader); }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(ChunkHeader); }
};
static_assert(offsetof(ChunkHeader, size) == 0);
static_assert(offsetof(ChunkHeader, version) == 4);
static_assert(offsetof(ChunkHeader, reserved) == 8);
static_assert(offsetof(ChunkHeader, id) == 20);
static_assert(offsetof(ChunkHeader, name) == 24);
static_assert(sizeof(ChunkHeader) == 56);

}  // namespace Platform::Aax
