#pragma once

#include <filesystem>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/sim/endpoint.h"
#include "platform/sim/room.h"

namespace Platform::Sim {

struct EndpointDescription {
  std::string name;
  std::wstring friendlyName;
  EDataFlow flow = eRender;
  Format format;
  std::vector<Format> formats;
  GUID guid{};            // the id's GUID; derived from the name unless given
  GUID container{};       // derived from the container's name (or the endpoint's) unless given
  GUID directSound{};     // derived from the name unless given
  DWORD state = DEVICE_STATE_ACTIVE;
  LONGLONG period = 100000;
  LONGLONG minimumPeriod = 30000;
  LONGLONG latency = 0;
  double ppm = 0;
  LONGLONG phase = 0;
  bool clockInTicks = false;
  VolumeState volume;
  std::string driver;
  bool record = false;
  std::map<PROPERTYKEY, PropertyValue> properties;
};

struct RoomDescription {
  std::string output;
  std::string input;
  Room room;
};

// The entities below belong to facilities built on the machine (kernel streaming, ASIO, MIDI); the machine
// reads, checks and keeps them for those facilities.
struct DeviceInterfaceDescription {
  GUID classGuid{};
  std::wstring path;
  bool enabled = true;
  DWORD openError = 0;
  std::string target;  // what backs it: "virtual" for the virtual driver
};

struct DeviceNodeDescription {
  std::wstring instanceId;
  GUID classGuid{};
  std::vector<std::wstring> hardwareIds;
  std::wstring service;
  bool present = true;
  DWORD problem = 0;
  std::vector<DeviceInterfaceDescription> interfaces;
};

struct VirtualDeviceDescription {
  bool packageInstalled = true;
  std::wstring node;       // the instance id of the node it is bound to
  std::string endpoint;    // the endpoint it brings in
  DWORD nameMangling = 0;
  LONGLONG switchDelay = 500000;  // 50 ms
  std::string pacing = "freeRun";  // or "positions"
  uint32_t internalBufferPeriods = 4;
};

struct AsioChannelDescription {
  std::string name;
  int32_t type = 18;  // ASIOSTInt24LSB
};

struct AsioDriverDescription {
  std::string key;                         // the sub-key under HKLM\SOFTWARE\ASIO
  std::optional<GUID> clsid;               // left out: the key has no "CLSID" value
  std::optional<std::string> description;  // left out: no "Description" value
  std::vector<AsioChannelDescription> inputs, outputs;
  std::vector<double> rates{44100, 48000};
  double rate = 48000;
  int32_t bufferMin = 64, bufferMax = 2048, bufferPreferred = 256, bufferGranularity = -1;
  int32_t dac = 0, adc = 0;
  std::optional<int32_t> reportedDac, reportedAdc;
  bool outputReady = true, timeInfo = true, directProcess = true;
  std::string errorText;
  std::string container;  // the endpoint whose container follows the interface's presence
  bool present = true;
};

struct MidiInputDescription {
  std::string name;
  std::wstring productName;  // szPname, up to 31 characters
  uint16_t manufacturer = 1, product = 1;
  uint16_t driverVersion = 0x0100;  // major in bits 8-15, minor in 0-7
  bool present = true;
  std::string holder;  // a phantom process that holds it open
};

// What a machine is made of at process start. Parse and Load throw CSimError naming the file and the
// field of the first fault: text that is not JSON, a field that is unknown or of the wrong type, a value
// out of range, a name used twice, or a reference to an endpoint that does not exist.
struct MachineDescription {
  std::filesystem::path file;  // empty for the built-in default machine
  LONGLONG counterFrequency = 0;  // 0: the default 10 MHz
  std::vector<EndpointDescription> endpoints;
  // Endpoint names by flow and role; a role left out gets the earliest-plugged active endpoint.
  std::map<std::pair<EDataFlow, ERole>, std::string> defaults;
  // What becomes default when the default goes away; else the earliest-plugged active endpoint.
  std::map<EDataFlow, std::string> fallback;
  std::vector<RoomDescription> rooms;
  std::vector<DeviceNodeDescription> nodes;
  std::optional<VirtualDeviceDescription> virtualDevice;
  std::vector<AsioDriverDescription> asio;
  std::vector<MidiInputDescription> midi;
  std::vector<std::string> processes;  // phantom processes, "other applications"

  // Speakers (44.1 kHz, 24-bit, stereo), a USB headset's headphones (48 kHz, 16-bit, stereo) and
  // microphone (48 kHz, 16-bit, mono), a measurement microphone (44.1 kHz, 24-bit, mono), the bound
  // virtual device (48 kHz, 24-bit, stereo, default for all roles), the MIDI input "Sim Keys" 1.0, no
  // ASIO driver, and a room from the speakers to the measurement microphone.
  static MachineDescription Default();
  static MachineDescription Parse(const std::string& text, const std::filesystem::path& file);
  static MachineDescription Load(const std::filesystem::path& file);
  // The description named by KESTRUNE_SIM_MACHINE, else the default machine.
  static MachineDescription FromEnvironment();
};

// Pieces of a description as the control interface receives them; CSimError messages name `where`.
Format ParseFormat(const nlohmann::json& value, const std::string& where);
EndpointDescription ParseEndpoint(const nlohmann::json& value, const std::string& where);
// {"taps": [...], "noise": {...}} between two endpoints.
Room ParseRoom(const nlohmann::json& value, const Endpoint& output, const Endpoint& input, const std::string& where);
// {"kind": "silence" | "sine" | "sweep" | "clicks" | "noise" | "wav", ...}.
std::shared_ptr<Source> ParseSource(const nlohmann::json& value, const std::string& where);

// A GUID derived from a text, the same on every run: ids, containers and DirectSound GUIDs of named
// entities.
GUID NamedGuid(const std::string& text);

}  // namespace Platform::Sim
