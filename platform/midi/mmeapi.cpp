/*
 * Hands each winmm MIDI input call, with its arguments and result unchanged, to the ports of the
 * process's current machine. The ports are looked up anew on every call and nothing is cached
 * here, so handles, checks and callbacks are all the ports' business.
 */
#include "platform/midi/mmeapi.h"

#include "platform/midi/midiports.h"

namespace Platform {

UINT midiInGetNumDevs() { return Sim::MidiPorts::Current()->GetNumDevs(); }

MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, MIDIINCAPSW* caps, UINT size) {
  return Sim::MidiPorts::Current()->GetDevCaps(deviceId, caps, size);
}

MMRESULT midiInOpen(LPHMIDIIN midiIn, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  return Sim::MidiPorts::Current()->Open(midiIn, deviceId, callback, instance, flags);
}

MMRESULT midiInStart(HMIDIIN midiIn) { return Sim::MidiPorts::Current()->Start(midiIn); }
MMRESULT midiInStop(HMIDIIN midiIn) { return Sim::MidiPorts::Current()->Stop(midiIn); }
MMRESULT midiInClose(HMIDIIN midiIn) { return Sim::MidiPorts::Current()->Close(midiIn); }
MMRESULT midiInGetID(HMIDIIN midiIn, UINT* deviceId) { return Sim::MidiPorts::Current()->GetId(midiIn, deviceId); }

}  // namespace Platform
