/*
 * Declares the interfaces and codes through which a caller plays or records a stream. A caller
 * initialises an IAudioClient, asks GetService for the render, capture or clock interface that
 * works on the same stream, and then starts it. Audio moves in GetBuffer and ReleaseBuffer pairs,
 * with frames rather than bytes as the unit.
 */
#pragma once

// WASAPI: the audio client, its render and capture services and its clock. Declarations only.

#include "platform/com/unknown.h"
#include "platform/coreaudio/waveformatextensible.h"

namespace Platform {

using REFERENCE_TIME = int64_t;  // 100 ns units

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED = 0, AUDCLNT_SHAREMODE_EXCLUSIVE = 1 };

// Separate bits, combined with | in the flags argument of Initialize.
constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x00020000;
constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr DWORD AUDCLNT_STREAMFLAGS_NOPERSIST = 0x00080000;
constexpr DWORD AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE = 0x20000000;

// Bits that describe one packet: capture GetBuffer reports them, and render ReleaseBuffer accepts
// the silent bit.
constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
constexpr DWORD AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4;

constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = MakeHResult(0x88890001);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = MakeHResult(0x88890002);
constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = MakeHResult(0x88890003);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = MakeHResult(0x88890004);
constexpr HRESULT AUDCLNT_E_NOT_STOPPED = MakeHResult(0x88890005);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = MakeHResult(0x88890006);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = MakeHResult(0x88890007);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = MakeHResult(0x88890008);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = MakeHResult(0x88890009);
constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = MakeHResult(0x8889000A);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = MakeHResult(0x88890014);
// The top bit is clear, so this is a success code and SUCCEEDED is true for it; a caller must
// compare with it explicitly to learn that there is no packet.
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = MakeHResult(0x08890001);

struct IAudioClient : IUnknown {
  static constexpr IID uuid{0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
  // Both times are in 100 ns units, so a 10 ms buffer is 100000. A null session stands for the
  // default session.
  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME periodicity,
                             const WAVEFORMATEX* format, LPCGUID session) = 0;
  virtual HRESULT GetBufferSize(UINT32* frames) = 0;
  virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
  // The callee allocates the format, and the caller frees it with CoTaskMemFree.
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT SetEventHandle(HANDLE event) = 0;
  // On success the caller owns a reference to the service and must release it.
  virtual HRESULT GetService(REFIID iid, void** service) = 0;
};

struct IAudioRenderClient : IUnknown {
  static constexpr IID uuid{0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
  // A successful GetBuffer must be matched by ReleaseBuffer before the next one.
  virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};

struct IAudioCaptureClient : IUnknown {
  static constexpr IID uuid{0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};
  virtual HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition, UINT64* qpcPosition) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames) = 0;
  virtual HRESULT GetNextPacketSize(UINT32* frames) = 0;
};

struct IAudioClock : IUnknown {
  static constexpr IID uuid{0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};
  virtual HRESULT GetFrequency(UINT64* frequency) = 0;
  // Position divided by GetFrequency gives seconds: 96000 at a frequency of 48000 is 2 s.
  virtual HRESULT GetPosition(UINT64* position, UINT64* qpcPosition) = 0;
};

}  // namespace Platform
