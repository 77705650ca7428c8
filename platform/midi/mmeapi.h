#pragma once

#include "platform/win32/types.h"

// The winmm MIDI input functions, on the simulated machine's MIDI ports (see midiports.h).

namespace Platform {

using MMRESULT = UINT;
using MMVERSION = UINT;
struct HMIDIIN__;
using HMIDIIN = HMIDIIN__*;
using LPHMIDIIN = HMIDIIN*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;

constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_FUNCTION = 0x00030000;

constexpr UINT MIM_OPEN = 961;
constexpr UINT MIM_CLOSE = 962;
constexpr UINT MIM_DATA = 963;
constexpr UINT MIM_LONGDATA = 964;
constexpr UINT MIM_ERROR = 965;

constexpr int MAXPNAMELEN = 32;

struct MIDIINCAPSW {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;  // major in bits 8-15, minor in 0-7
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwSupport;
};
// 76 bytes on Windows, where WCHAR is 16 bits wide.
static_assert(sizeof(MIDIINCAPSW) == 140);

using MIDIINPROC = void (*)(HMIDIIN midiIn, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

// The inputs present now, in plug order: an unplug shifts the later indexes.
UINT midiInGetNumDevs();
// Copies at most `size` bytes of the input's capabilities.
MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, MIDIINCAPSW* caps, UINT size);
// CALLBACK_FUNCTION (callback: a MIDIINPROC) or CALLBACK_NULL. An input held by another program, or open
// already, answers MMSYSERR_ALLOCATED. MIM_OPEN is called back before the call returns.
MMRESULT midiInOpen(LPHMIDIIN midiIn, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
// Starts the time base of MIM_DATA's param2 (milliseconds); data arrives only while started.
MMRESULT midiInStart(HMIDIIN midiIn);
// Stop and close wait for a running callback of the handle; from inside it they answer
// MMSYSERR_HANDLEBUSY. Close calls back MIM_CLOSE. After an unplug every call but close answers
// MMSYSERR_INVALHANDLE.
MMRESULT midiInStop(HMIDIIN midiIn);
MMRESULT midiInClose(HMIDIIN midiIn);
// The index of the handle's input.
MMRESULT midiInGetID(HMIDIIN midiIn, UINT* deviceId);

}  // namespace Platform
