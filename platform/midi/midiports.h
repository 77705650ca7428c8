#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/mmeapi.h"
#include "platform/sim/description.h"

namespace Platform::Sim {

class Machine;

// The simulated machine's MIDI inputs behind the winmm functions: ports with their caps, presence and
// holder (another program that has them open), the handles open on them, and the delivery of their
// messages on one layer thread per open input, "Sim.Midi.<port>". Made from the machine's description on
// first use, when its control operations join the machine's: "addMidiInput" (the description's fields),
// "plugMidi", "unplugMidi", "holdMidi" ({"port", "process"}; an empty process lets go), "sendMidi"
// ({"port", "status", "data1", "data2"}) and "sendMidiRaw" ({"port", "message", "param1", "param2"}).
// Every winmm call passes the faults at "midi.<call>" (target: the port) and is journaled there.
class MidiPorts : public std::enable_shared_from_this<MidiPorts> {
 public:
  static std::shared_ptr<MidiPorts> Of(const std::shared_ptr<Machine>& machine);
  // The process's machine's.
  static std::shared_ptr<MidiPorts> Current();
  ~MidiPorts();

  // --- control (an unknown port, or a plug or unplug that changes nothing, throws CSimError)
  // A new port, appended to the present ones unless it is absent.
  void AddInput(const MidiInputDescription& input);
  // A re-plugged port comes last.
  void Plug(const std::string& port);
  // The later ports move down one index; a handle open on it goes invalid and its pending data is lost.
  void Unplug(const std::string& port);
  void Hold(const std::string& port, const std::string& process);
  // MIM_DATA with param1 = status | data1 << 8 | data2 << 16 and param2 the milliseconds since
  // midiInStart at delivery. Dropped unless the port is open and started.
  void Send(const std::string& port, BYTE status, BYTE data1, BYTE data2);
  // Any message with the parameters as given, delivered whenever the port is open.
  void SendRaw(const std::string& port, UINT message, DWORD_PTR param1, DWORD_PTR param2);
  // The present ports' names by index.
  std::vector<std::string> Present() const;

  // --- winmm (mmeapi.h)
  UINT GetNumDevs() const;
  MMRESULT GetDevCaps(UINT_PTR index, MIDIINCAPSW* caps, UINT size);
  MMRESULT Open(LPHMIDIIN handle, UINT index, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
  MMRESULT Start(HMIDIIN handle);
  MMRESULT Stop(HMIDIIN handle);
  MMRESULT Close(HMIDIIN handle);
  MMRESULT GetId(HMIDIIN handle, UINT* index);

  struct Port;
  struct Input;

 private:
  explicit MidiPorts(const std::shared_ptr<Machine>& machine);
  void RegisterOperations(Machine& machine);
  std::shared_ptr<Port> FindLocked(const std::string& port) const;
  std::shared_ptr<Input> InputLocked(HMIDIIN handle) const;
  // The port's name for faults and the journal (empty for none).
  std::string PortAt(UINT_PTR index) const;
  std::string PortOf(HMIDIIN handle) const;
  // What every winmm call does around its body: the faults first (a fault's code is the answer), then
  // the body under the dispatcher's lock, then the journal.
  template <class Body>
  MMRESULT Simulate(const char* call, const std::string& port, const std::string& arguments, Body body);
  void Post(const std::string& port, UINT message, DWORD_PTR param1, DWORD_PTR param2, bool raw);
  void Record(const char* call, const std::string& port, std::string arguments, MMRESULT result) const;

  std::weak_ptr<Machine> machine_;
  // Guarded by the dispatcher's lock, so that the delivery threads' waits are layer waits.
  std::vector<std::shared_ptr<Port>> ports_;    // every port ever added
  std::vector<std::shared_ptr<Port>> present_;  // in plug order
  std::map<HMIDIIN, std::shared_ptr<Input>> inputs_;
};

}  // namespace Platform::Sim
