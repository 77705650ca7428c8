/*
 * Reads JSON descriptions of a simulated machine into plain structures and refuses what is
 * unknown, missing or out of range with a CSimError that names the file and the field. Node pairs
 * a JSON value with its path, and one reader per kind of entity takes a Node and returns the
 * filled structure. Load, FromEnvironment and Default all lead to Parse, whose ReadInto reads the
 * endpoints first because later sections refer to them by name. The functions after the unnamed
 * namespace offer some of the same readers for single values, such as those in control requests.
 */
#include "platform/sim/description.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/sim/error.h"
#include "platform/sim/source.h"
#include "platform/sim/wav.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {
namespace {

using json = nlohmann::json;

// The default machine, in the description's own language.
constexpr const char* kDefaultMachine = R"machine({
  "endpoints": [
    {"name": "speakers", "friendlyName": "Speakers (Sim HD Audio)", "flow": "render",
     "format": {"rate": 44100, "bits": 24, "channels": 2}, "container": "hdaudio"},
    {"name": "headphones", "friendlyName": "Headphones (Sim USB Headset)", "flow": "render",
     "format": {"rate": 48000, "bits": 16, "channels": 2}, "container": "usbheadset"},
    {"name": "microphone", "friendlyName": "Microphone (Sim USB Headset)", "flow": "capture",
     "format": {"rate": 48000, "bits": 16, "channels": 1}, "container": "usbheadset"},
    {"name": "measurement", "friendlyName": "Measurement Mic (Sim USB Mic)", "flow": "capture",
     "format": {"rate": 44100, "bits": 24, "channels": 1}, "container": "usbmic"},
    {"name": "virtual", "friendlyName": "Speakers (Kestrune Virtual Audio Device)", "flow": "render",
     "format": {"rate": 48000, "bits": 24, "channels": 2}, "container": "virtualdevice", "driver": "virtual"}
  ],
  "defaults": {"render": "virtual", "capture": "microphone"},
  "rooms": [
    {"output": "speakers", "input": "measurement",
     "taps": [
       {"from": 0, "to": 0, "delayMs": 2.9, "gainDb": -20,
        "reflections": [[1.3, 0.4], [3.7, -0.25], [7.1, 0.15], [12.9, 0.08]]},
       {"from": 1, "to": 0, "delayMs": 2.9, "gainDb": -20,
        "reflections": [[1.3, 0.4], [3.7, -0.25], [7.1, 0.15], [12.9, 0.08]]}
     ],
     "noise": {"colour": "pink", "dbfs": -70, "seed": 1}}
  ],
  "nodes": [
    {"instanceId": "ROOT\\MEDIA\\0000", "hardwareIds": ["*KESTRUNEDevice"], "service": "kestrune_VirtualDevice",
     "interfaces": [{"class": "{DDA54A40-1E4C-11D1-A050-405705C10000}",
                     "path": "\\\\?\\root#media#0000#{dda54a40-1e4c-11d1-a050-405705c10000}\\topo",
                     "target": "virtual"}]}
  ],
  "virtualDevice": {"node": "ROOT\\MEDIA\\0000", "endpoint": "virtual"},
  "midi": [{"name": "keys", "productName": "Sim Keys", "driverVersion": "1.0"}]
})machine";

// A JSON value with its place in the description, for messages that name the file and the field.
class Node {
 public:
  // The value and the file name are held by reference and must outlive the Node and those made
  // from it; the path is its own copy.
  Node(const json& value, std::string path, const std::string& file) : value_(value), path_(std::move(path)), file_(file) {}

  // The message reads like "machine.json: endpoints[1].format.rate: missing". As this never
  // returns, a reader may end with it and needs no return value after it.
  [[noreturn]] void Fail(const std::string& problem) const {
    throw CSimError(file_ + ": " + (path_.empty() ? std::string("the description") : path_) + ": " + problem);
  }
  const json& Value() const { return value_; }
  const std::string& Path() const { return path_; }

  // An object whose fields are all among `known`.
  const Node& Object(std::initializer_list<const char*> known) const {
    // Refusing unknown fields turns a misspelt optional field into an error instead of a silent
    // default. Absent fields are not noticed here; operator[] reports them when a reader asks for
    // them.
    if (!value_.is_object()) Fail("expected an object");
    for (const auto& item : value_.items()) {
      const std::string& key = item.key();
      if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
        Node(value_[key], Join(key), file_).Fail("unknown field");
    }
    return *this;
  }
  bool Has(const char* name) const { return value_.contains(name); }
  Node operator[](const char* name) const {
    // The Node made here serves only to carry the path of the absent field into the message. A
    // value that is not an object has no fields, so it is reported the same way.
    if (!Has(name)) Node(value_, Join(name), file_).Fail("missing");
    return Node(value_.at(name), Join(name), file_);
  }
  std::vector<Node> Items() const {
    if (!value_.is_array()) Fail("expected an array");
    std::vector<Node> items;
    // Each element's path gets its index, so a message can point to "endpoints[2]".
    for (size_t i = 0; i < value_.size(); ++i) items.emplace_back(value_[i], path_ + "[" + std::to_string(i) + "]", file_);
    return items;
  }

  std::string String() const {
    if (!value_.is_string()) Fail("expected a text");
    return value_.get<std::string>();
  }
  std::wstring Wide() const { return Utf8ToWideText(String()); }
  bool Bool() const {
    if (!value_.is_boolean()) Fail("expected true or false");
    return value_.get<bool>();
  }
  double Number(double min, double max) const {
    if (!value_.is_number()) Fail("expected a number");
    const double v = value_.get<double>();
    // Written as a negation so that a NaN, for which both comparisons are false, is refused as
    // well.
    if (!(v >= min && v <= max)) Fail("out of range (" + Text(min) + " to " + Text(max) + ")");
    return v;
  }
  int64_t Integer(int64_t min, int64_t max) const {
    // The value passes through a double, so 48000.0 is accepted as whole and 48000.5 is not. A
    // double holds whole numbers exactly up to 2^53, and the limits used by the readers stay
    // within that.
    const double v = Number(static_cast<double>(min), static_cast<double>(max));
    if (v != std::floor(v)) Fail("expected a whole number");
    return static_cast<int64_t>(v);
  }
  GUID Guid() const {
    auto guid = GuidFromText(Wide());
    if (!guid) Fail("expected a braced GUID");
    return *guid;
  }

  // Optional fields.
  template <class T, class Reader>
  void Read(const char* name, T& target, Reader read) const {
    // An absent field leaves the target as it was, so defaults must be set before the call. A
    // field that is present must satisfy the reader; null does not count as absent.
    if (Has(name)) target = read((*this)[name]);
  }

 private:
  std::string Join(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
  static std::string Text(double v) {
    std::ostringstream out;
    // Streams print six significant digits by default, so a limit of 768000 appears in full, while
    // 4294967295 appears as 4.29497e+09.
    out << v;
    return out.str();
  }
  const json& value_;
  std::string path_;
  const std::string& file_;
};

// Converts to units of 100 ns, rounded to the nearest: 2.9 ms gives 29000. Negative times are
// refused, as are those above the caller's limit.
LONGLONG Milliseconds(const Node& n, double max = 60000) { return std::llround(n.Number(0, max) * 10000); }

Format ReadFormat(const Node& n) {
  n.Object({"rate", "bits", "validBits", "channels", "float", "mask"});
  Format f;
  f.rate = static_cast<uint32_t>(n["rate"].Integer(1000, 768000));
  f.containerBits = static_cast<uint16_t>(n["bits"].Integer(8, 32));
  // Set before the optional field is read, so all container bits count as valid unless "validBits"
  // says otherwise, as in 24 valid bits in a container of 32.
  f.validBits = f.containerBits;
  n.Read("validBits", f.validBits, [](const Node& v) { return static_cast<uint16_t>(v.Integer(1, 32)); });
  f.channels = static_cast<uint16_t>(n["channels"].Integer(1, 32));
  n.Read("float", f.isFloat, [](const Node& v) { return v.Bool(); });
  n.Read("mask", f.channelMask, [](const Node& v) { return static_cast<uint32_t>(v.Integer(0, 0xFFFFFFFF)); });
  // The ranges above check each field alone; combinations that do not go together are caught here.
  if (!f.IsUsable()) n.Fail("unsupported sample format " + f.Text());
  // A mask of 3 has two bits and fits two channels only. A mask of 0 names no positions and is
  // accepted with any channel count.
  if (f.channelMask && std::popcount(f.channelMask) != f.channels) n["mask"].Fail("needs one bit per channel");
  return f;
}

EDataFlow ReadFlow(const Node& n) {
  const std::string flow = n.String();
  if (flow == "render") return eRender;
  if (flow == "capture") return eCapture;
  n.Fail("expected \"render\" or \"capture\"");
}

// The words must match exactly, in lower and upper case too. When the field is absent,
// ReadEndpoint does not call this and the structure's default state stands.
DWORD ReadState(const Node& n) {
  const std::string state = n.String();
  if (state == "active") return DEVICE_STATE_ACTIVE;
  if (state == "disabled") return DEVICE_STATE_DISABLED;
  if (state == "notPresent") return DEVICE_STATE_NOTPRESENT;
  if (state == "unplugged") return DEVICE_STATE_UNPLUGGED;
  n.Fail("expected \"active\", \"disabled\", \"notPresent\" or \"unplugged\"");
}

// A braced GUID, or a name from which one is derived.
GUID ReadGuidOrName(const Node& n, const std::string& kind) {
  const std::string text = n.String();
  // Text that starts with a brace is held to be a GUID, so a mistyped one fails instead of being
  // hashed as a name.
  if (!text.empty() && text.front() == '{') return n.Guid();
  if (text.empty()) n.Fail("expected a name or a braced GUID");
  // The same name gives the same GUID wherever it is used: "usbheadset" puts the headphones and
  // the microphone of the default machine into one container. The kind in front keeps equal names
  // of different kinds apart.
  return NamedGuid(kind + ":" + text);
}

VolumeState ReadVolume(const Node& n) {
  n.Object({"db", "mute", "minDb", "maxDb", "stepDb", "channelsDb"});
  VolumeState v;
  // The limits are read before the levels, because "maxDb", "db" and "channelsDb" are checked
  // against them: with "minDb" at -60, a "db" of -70 is refused.
  n.Read("minDb", v.minDb, [](const Node& x) { return static_cast<float>(x.Number(-200, 0)); });
  n.Read("maxDb", v.maxDb, [&](const Node& x) { return static_cast<float>(x.Number(v.minDb, 40)); });
  n.Read("stepDb", v.stepDb, [](const Node& x) { return static_cast<float>(x.Number(0, 10)); });
  n.Read("db", v.masterDb, [&](const Node& x) { return static_cast<float>(x.Number(v.minDb, v.maxDb)); });
  n.Read("mute", v.mute, [](const Node& x) { return x.Bool(); });
  if (n.Has("channelsDb"))
    for (const Node& c : n["channelsDb"].Items()) v.channelDb.push_back(static_cast<float>(c.Number(v.minDb, v.maxDb)));
  return v;
}

std::vector<BYTE> ReadHex(const Node& n) {
  const std::string hex = n.String();
  // The digits are checked before the conversion, as stoi would otherwise accept a sign or a space
  // or throw an exception of its own. An empty text gives no bytes.
  if (hex.size() % 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    n.Fail("expected an even number of hex digits");
  std::vector<BYTE> bytes;
  // Two digits make one byte, in the order written: "0aFF" becomes 0x0A, 0xFF.
  for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::pair<PROPERTYKEY, PropertyValue> ReadProperty(const Node& n) {
  n.Object({"key", "string", "guid", "uint32", "blob"});
  const Node keyNode = n["key"];
  const std::wstring key = keyNode.Wide();
  // The last comma separates the GUID from the number, so "{GUID},14" splits into the braced part
  // and 14.
  const size_t comma = key.rfind(L',');
  const auto fmtid = comma == std::wstring::npos ? std::nullopt : GuidFromText(key.substr(0, comma));
  const std::wstring pid = comma == std::wstring::npos ? L"" : key.substr(comma + 1);
  // At most nine digits are let through: 999999999 fits in 32 bits, so the conversion below cannot
  // overflow.
  if (!fmtid || pid.empty() || pid.size() > 9 || pid.find_first_not_of(L"0123456789") != std::wstring::npos)
    keyNode.Fail("expected \"{GUID},pid\"");
  const PROPERTYKEY k{*fmtid, static_cast<DWORD>(std::stoul(pid))};
  // The first of these fields that is present gives the value, in this order; a property with none
  // of them is refused.
  if (n.Has("string")) return {k, n["string"].Wide()};
  if (n.Has("guid")) return {k, n["guid"].Guid()};
  if (n.Has("uint32")) return {k, static_cast<uint32_t>(n["uint32"].Integer(0, 0xFFFFFFFF))};
  if (n.Has("blob")) return {k, ReadHex(n["blob"])};
  n.Fail("needs a value: string, guid, uint32 or blob");
}

EndpointDescription ReadEndpoint(const Node& n) {
  n.Object({"name", "friendlyName", "flow", "format", "formats", "guid", "container", "directSound", "state",
            "periodMs", "minimumPeriodMs", "latencyMs", "ppm", "phaseMs", "clockFrequency", "volume", "driver",
            "record", "properties"});
  EndpointDescription e;
  e.name = n["name"].String();
  if (e.name.empty() || e.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") !=
                            std::string::npos)
    n["name"].Fail("expected letters, digits, '_', '.' or '-'");
  e.friendlyName = n["friendlyName"].Wide();
  e.flow = ReadFlow(n["flow"]);
  e.format = ReadFormat(n["format"]);
  if (n.Has("formats"))
    for (const Node& f : n["formats"].Items()) e.formats.push_back(ReadFormat(f));
  // The three identifiers get derived values first, which an explicit field then replaces. They
  // depend on the name alone, so they are the same in every run, and renaming an endpoint changes
  // them.
  e.guid = NamedGuid("endpoint:" + e.name);
  n.Read("guid", e.guid, [](const Node& x) { return x.Guid(); });
  e.container = NamedGuid("container:" + e.name);
  n.Read("container", e.container, [](const Node& x) { return ReadGuidOrName(x, "container"); });
  e.directSound = NamedGuid("directsound:" + e.name);
  n.Read("directSound", e.directSound, [](const Node& x) { return x.Guid(); });
  n.Read("state", e.state, ReadState);
  // A period of 0 is raised to one unit of 100 ns, so the engine period is at least 1. The minimum
  // period, the latency and the phase may be 0.
  n.Read("periodMs", e.period, [](const Node& x) { return std::max<LONGLONG>(Milliseconds(x, 1000), 1); });
  n.Read("minimumPeriodMs", e.minimumPeriod, [](const Node& x) { return Milliseconds(x, 1000); });
  n.Read("latencyMs", e.latency, [](const Node& x) { return Milliseconds(x, 10000); });
  n.Read("ppm", e.ppm, [](const Node& x) { return x.Number(-10000, 10000); });
  n.Read("phaseMs", e.phase, [](const Node& x) { return Milliseconds(x, 1000); });
  if (n.Has("clockFrequency")) {
    const std::string clock = n["clockFrequency"].String();
    if (clock != "bytes" && clock != "ticks") n["clockFrequency"].Fail("expected \"bytes\" or \"ticks\"");
    e.clockInTicks = clock == "ticks";
  }
  n.Read("volume", e.volume, ReadVolume);
  // Checked here because ReadVolume does not know the format. Fewer levels than channels are
  // accepted.
  if (e.volume.channelDb.size() > e.format.channels) n["volume"]["channelsDb"].Fail("more levels than channels");
  n.Read("driver", e.driver, [](const Node& x) { return x.String(); });
  n.Read("record", e.record, [](const Node& x) { return x.Bool(); });
  if (n.Has("properties"))
    for (const Node& p : n["properties"].Items()) e.properties.insert(ReadProperty(p));
  return e;
}

// The pointer leads into the vector and is valid only until the vector changes; null means that no
// endpoint has the name.
const EndpointDescription* Find(const std::vector<EndpointDescription>& endpoints, const std::string& name) {
  for (const auto& e : endpoints)
    if (e.name == name) return &e;
  return nullptr;
}

// The name of an existing endpoint of the flow.
std::string ReadEndpointName(const Node& n, const std::vector<EndpointDescription>& endpoints,
                             std::optional<EDataFlow> flow) {
  const std::string name = n.String();
  const EndpointDescription* e = Find(endpoints, name);
  if (!e) n.Fail("unknown endpoint \"" + name + "\"");
  // Without a flow the endpoint may be of either kind, which ReadAsio uses for its container.
  if (flow && e->flow != *flow)
    n.Fail("\"" + name + "\" is a " + (e->flow == eRender ? "render" : "capture") + " endpoint");
  return name;
}

// What a room needs to know of its endpoints.
struct RoomEnds {
  uint16_t outputChannels;
  uint16_t inputChannels;
  // Impulse responses are laid out at the input's rate, so the delays of reflections are converted
  // with it and a WAV file must match it.
  uint32_t inputRate;
};

RoomTap ReadTap(const Node& n, const RoomEnds& ends, const std::filesystem::path& folder) {
  n.Object({"from", "to", "delayMs", "gainDb", "impulse", "reflections", "impulseWav"});
  RoomTap tap;
  // Channels count from 0, so a stereo output accepts 0 and 1. The range comes from the actual
  // endpoint, which keeps a tap from naming a channel that does not exist.
  n.Read("from", tap.from, [&](const Node& x) { return static_cast<uint16_t>(x.Integer(0, ends.outputChannels - 1)); });
  n.Read("to", tap.to, [&](const Node& x) { return static_cast<uint16_t>(x.Integer(0, ends.inputChannels - 1)); });
  // Given in milliseconds and stored in seconds: 2.9 becomes 0.0029.
  n.Read("delayMs", tap.delaySeconds, [](const Node& x) { return x.Number(0, 10000) / 1000; });
  n.Read("gainDb", tap.gainDb, [](const Node& x) { return x.Number(-200, 40); });
  constexpr size_t kMaxTaps = size_t{1} << 18;
  if (n.Has("impulse")) {
    for (const Node& s : n["impulse"].Items()) tap.impulse.push_back(s.Number(-1000, 1000));
    if (tap.impulse.size() > kMaxTaps) n["impulse"].Fail("longer than 2^18 taps");
  }
  if (n.Has("reflections")) {
    // Starts from the direct sound, a gain of 1.0 at sample 0, and replaces samples taken from
    // "impulse".
    tap.impulse.assign(1, 1.0);
    for (const Node& r : n["reflections"].Items()) {
      const auto pair = r.Items();
      if (pair.size() != 2) r.Fail("expected [delay in ms, gain]");
      // The delay becomes a sample index at the input's rate: 1.3 ms at 44100 Hz is 57.33, rounded
      // to 57.
      const auto at = static_cast<size_t>(std::llround(pair[0].Number(0, 5000) * ends.inputRate / 1000.0));
      // The index is checked before the response is resized to reach it, which bounds the memory
      // that a single reflection can ask for.
      if (at >= kMaxTaps) pair[0].Fail("beyond 2^18 taps");
      if (tap.impulse.size() <= at) tap.impulse.resize(at + 1, 0.0);
      // Added rather than assigned, so reflections that fall on the same sample sum up, and one
      // with a delay of 0 adds to the direct sound.
      tap.impulse[at] += pair[1].Number(-1000, 1000);
    }
  }
  if (n.Has("impulseWav")) {
    const Node w = n["impulseWav"];
    std::filesystem::path path = w.String();
    // A relative path starts at the description's folder, not at the process's; for a room from a
    // control request the caller passes the current folder.
    if (path.is_relative()) path = folder / path;
    WavData wav;
    try {
      wav = ReadWav(path);
    } catch (const CSimError& e) {
      // Raised again through the Node, so that the message also tells which field named the file.
      w.Fail(e.what());
    }
    if (wav.format.rate != ends.inputRate) w.Fail("its rate differs from the input's");
    if (wav.Frames() > kMaxTaps) w.Fail("longer than 2^18 taps");
    const auto samples = wav.ToFloat();
    // Only the first channel is used. The samples are interleaved, so frame 10 of a stereo file is
    // at index 20.
    for (size_t i = 0; i < wav.Frames(); ++i) tap.impulse.push_back(samples[i * wav.format.channels]);
  }
  return tap;
}

Room ReadRoomBody(const Node& n, const RoomEnds& ends, const std::filesystem::path& folder) {
  // Every tap's response is convolved at every capture tick: bounded, so that no description or control
  // request can ask for more memory (or time) than a machine has.
  constexpr size_t kMaxRoomTaps = 256;
  // Room for four responses of the greatest length, 2^18 taps each.
  constexpr size_t kMaxRoomImpulse = size_t{1} << 20;
  Room room;
  const auto taps = n["taps"].Items();
  if (taps.size() > kMaxRoomTaps) n["taps"].Fail("more than " + std::to_string(kMaxRoomTaps) + " taps");
  size_t impulse = 0;
  for (const Node& t : taps) {
    room.taps.push_back(ReadTap(t, ends, folder));
    impulse += room.taps.back().impulse.size();
    // Tested after each tap, not at the end, so reading stops at the first response that passes
    // the limit: with five of 2^18 taps the fifth fails.
    if (impulse > kMaxRoomImpulse) t.Fail("the room's impulse responses together are longer than 2^20 taps");
  }
  if (n.Has("noise")) {
    const Node noise = n["noise"];
    noise.Object({"colour", "dbfs", "seed"});
    // Once "noise" is given its colour is required; "none" passes the checks and leaves the
    // structure's own colour in place.
    const std::string colour = noise["colour"].String();
    if (colour == "pink")
      room.noise.colour = RoomNoise::Colour::Pink;
    else if (colour == "white")
      room.noise.colour = RoomNoise::Colour::White;
    else if (colour != "none")
      noise["colour"].Fail("expected \"pink\", \"white\" or \"none\"");
    noise.Read("dbfs", room.noise.dbfs, [](const Node& x) { return x.Number(-200, 0); });
    // 2^53 is the limit up to which a double, through which the number passes, holds every whole
    // number exactly.
    noise.Read("seed", room.noise.seed, [](const Node& x) { return static_cast<uint64_t>(x.Integer(0, 1LL << 53)); });
  }
  return room;
}

RoomDescription ReadRoom(const Node& n, const std::vector<EndpointDescription>& endpoints,
                         const std::filesystem::path& folder) {
  // The fields are checked here and not in ReadRoomBody, because its other caller, ParseRoom, also
  // has to accept "op".
  n.Object({"output", "input", "taps", "noise"});
  RoomDescription r;
  r.output = ReadEndpointName(n["output"], endpoints, eRender);
  r.input = ReadEndpointName(n["input"], endpoints, eCapture);
  // Find cannot return null here, as ReadEndpointName has already refused unknown names.
  const EndpointDescription& output = *Find(endpoints, r.output);
  const EndpointDescription& input = *Find(endpoints, r.input);
  r.room = ReadRoomBody(n, {output.format.channels, input.format.channels, input.format.rate}, folder);
  return r;
}

std::shared_ptr<Source> ReadSource(const Node& n) {
  const std::string kind = n["kind"].String();
  // Level and channel count are read before the kind is known, since several kinds share them.
  // Each branch then lists its own fields, so "silence" and "wav" still refuse both. Without them
  // a source has one channel at -6 dBFS.
  uint16_t channels = 1;
  n.Read("channels", channels, [](const Node& x) { return static_cast<uint16_t>(x.Integer(1, 32)); });
  double dbfs = -6;
  n.Read("dbfs", dbfs, [](const Node& x) { return x.Number(-200, 0); });
  if (kind == "silence") {
    n.Object({"kind"});
    return std::make_shared<SilenceSource>();
  }
  if (kind == "sine") {
    n.Object({"kind", "frequency", "dbfs", "phase", "channels"});
    double phase = 0;
    n.Read("phase", phase, [](const Node& x) { return x.Number(-1000, 1000); });
    return std::make_shared<SineSource>(n["frequency"].Number(0, 384000), dbfs, phase, channels);
  }
  if (kind == "sweep") {
    n.Object({"kind", "from", "to", "seconds", "dbfs", "channels"});
    return std::make_shared<SweepSource>(n["from"].Number(1, 384000), n["to"].Number(1, 384000),
                                         n["seconds"].Number(0.001, 3600), dbfs, channels);
  }
  if (kind == "clicks") {
    n.Object({"kind", "first", "interval", "dbfs", "channels"});
    // Both stay 0 when absent and are passed to the source as they are.
    double first = 0, interval = 0;
    n.Read("first", first, [](const Node& x) { return x.Number(0, 86400); });
    n.Read("interval", interval, [](const Node& x) { return x.Number(0, 86400); });
    return std::make_shared<ClickSource>(first, interval, dbfs, channels);
  }
  if (kind == "noise") {
    n.Object({"kind", "colour", "dbfs", "seed", "channels"});
    const std::string colour = n["colour"].String();
    if (colour != "white" && colour != "pink") n["colour"].Fail("expected \"white\" or \"pink\"");
    uint64_t seed = 1;
    n.Read("seed", seed, [](const Node& x) { return static_cast<uint64_t>(x.Integer(0, 1LL << 53)); });
    return std::make_shared<NoiseSource>(colour == "pink" ? NoiseSource::Colour::Pink : NoiseSource::Colour::White,
                                         dbfs, seed, channels);
  }
  if (kind == "wav") {
    n.Object({"kind", "path", "loop"});
    bool loop = false;
    n.Read("loop", loop, [](const Node& x) { return x.Bool(); });
    try {
      // The path goes to the source as written; unlike "impulseWav" it is not joined to the
      // description's folder here.
      return std::make_shared<WavSource>(n["path"].String(), loop);
    } catch (const CSimError& e) {
      n["path"].Fail(e.what());
    }
  }
  // Reached only for an unknown kind, as every branch above returns or throws.
  n["kind"].Fail("expected \"silence\", \"sine\", \"sweep\", \"clicks\", \"noise\" or \"wav\"");
}

DeviceNodeDescription ReadNode(const Node& n) {
  n.Object({"instanceId", "class", "hardwareIds", "service", "present", "problem", "interfaces"});
  DeviceNodeDescription d;
  d.instanceId = n["instanceId"].Wide();
  // The class a node has unless "class" names another.
  d.classGuid = {0x4d36e96c, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};  // MEDIA
  n.Read("class", d.classGuid, [](const Node& x) { return x.Guid(); });
  if (n.Has("hardwareIds"))
    for (const Node& id : n["hardwareIds"].Items()) d.hardwareIds.push_back(id.Wide());
  n.Read("service", d.service, [](const Node& x) { return x.Wide(); });
  n.Read("present", d.present, [](const Node& x) { return x.Bool(); });
  n.Read("problem", d.problem, [](const Node& x) { return static_cast<DWORD>(x.Integer(0, 0xFFFFFFFF)); });
  if (n.Has("interfaces"))
    for (const Node& i : n["interfaces"].Items()) {
      // Checked for each interface separately, so a message names its index, as in
      // "nodes[0].interfaces[1].path".
      i.Object({"class", "path", "enabled", "openError", "target"});
      DeviceInterfaceDescription face;
      face.classGuid = i["class"].Guid();
      face.path = i["path"].Wide();
      i.Read("enabled", face.enabled, [](const Node& x) { return x.Bool(); });
      i.Read("openError", face.openError, [](const Node& x) { return static_cast<DWORD>(x.Integer(0, 0xFFFFFFFF)); });
      i.Read("target", face.target, [](const Node& x) { return x.String(); });
      d.interfaces.push_back(std::move(face));
    }
  return d;
}

VirtualDeviceDescription ReadVirtualDevice(const Node& n, const std::vector<EndpointDescription>& endpoints,
                                           const std::vector<DeviceNodeDescription>& nodes) {
  n.Object({"packageInstalled", "node", "endpoint", "nameMangling", "switchDelayMs", "pacing", "internalBufferPeriods"});
  VirtualDeviceDescription v;
  n.Read("packageInstalled", v.packageInstalled, [](const Node& x) { return x.Bool(); });
  v.node = n["node"].Wide();
  // The identifiers are compared exactly, including upper and lower case, with the nodes read so
  // far. ReadInto therefore reads "nodes" before "virtualDevice".
  if (std::none_of(nodes.begin(), nodes.end(), [&](const auto& d) { return d.instanceId == v.node; }))
    n["node"].Fail("unknown device node");
  // Must be a render endpoint; a capture endpoint of that name is refused.
  v.endpoint = ReadEndpointName(n["endpoint"], endpoints, eRender);
  n.Read("nameMangling", v.nameMangling, [](const Node& x) { return static_cast<DWORD>(x.Integer(0, 0xFFFFFFFF)); });
  n.Read("switchDelayMs", v.switchDelay, [](const Node& x) { return Milliseconds(x); });
  if (n.Has("pacing")) {
    v.pacing = n["pacing"].String();
    if (v.pacing != "freeRun" && v.pacing != "positions") n["pacing"].Fail("expected \"freeRun\" or \"positions\"");
  }
  n.Read("internalBufferPeriods", v.internalBufferPeriods, [](const Node& x) { return static_cast<uint32_t>(x.Integer(1, 1000)); });
  return v;
}

std::vector<AsioChannelDescription> ReadChannels(const Node& n) {
  std::vector<AsioChannelDescription> channels;
  for (const Node& c : n.Items()) {
    c.Object({"name", "type"});
    AsioChannelDescription channel;
    channel.name = c["name"].String();
    // ASIO keeps a channel name in 32 bytes including the terminating zero. The length counts
    // UTF-8 bytes, so accented letters use up more than one.
    if (channel.name.size() > 31) c["name"].Fail("longer than 31 characters");
    c.Read("type", channel.type, [](const Node& x) { return static_cast<int32_t>(x.Integer(0, 1000)); });
    channels.push_back(std::move(channel));
  }
  return channels;
}

AsioDriverDescription ReadAsio(const Node& n, const std::vector<EndpointDescription>& endpoints) {
  n.Object({"key", "clsid", "description", "inputs", "outputs", "rates", "rate", "bufferSizes", "latencies",
            "outputReady", "timeInfo", "directProcess", "errorText", "container", "present"});
  AsioDriverDescription a;
  a.key = n["key"].String();
  if (n.Has("clsid")) a.clsid = n["clsid"].Guid();
  if (n.Has("description")) a.description = n["description"].String();
  if (n.Has("inputs")) a.inputs = ReadChannels(n["inputs"]);
  if (n.Has("outputs")) a.outputs = ReadChannels(n["outputs"]);
  if (n.Has("rates")) {
    // A given list replaces the default rates instead of adding to them; an empty list leaves
    // none.
    a.rates.clear();
    for (const Node& r : n["rates"].Items()) a.rates.push_back(r.Number(1000, 768000));
  }
  n.Read("rate", a.rate, [](const Node& x) { return x.Number(1000, 768000); });
  if (n.Has("bufferSizes")) {
    const Node b = n["bufferSizes"];
    b.Object({"min", "max", "preferred", "granularity"});
    const auto size = [](const Node& x) { return static_cast<int32_t>(x.Integer(1, 1 << 20)); };
    b.Read("min", a.bufferMin, size);
    b.Read("max", a.bufferMax, size);
    b.Read("preferred", a.bufferPreferred, size);
    // The only size that may be 0 or -1; ASIO uses -1 for buffer sizes that are powers of two.
    b.Read("granularity", a.bufferGranularity, [](const Node& x) { return static_cast<int32_t>(x.Integer(-1, 1 << 20)); });
  }
  if (n.Has("latencies")) {
    const Node l = n["latencies"];
    l.Object({"dac", "adc", "reportedDac", "reportedAdc"});
    const auto frames = [](const Node& x) { return static_cast<int32_t>(x.Integer(0, 1 << 20)); };
    l.Read("dac", a.dac, frames);
    l.Read("adc", a.adc, frames);
    // Set only when given, so that the structure can tell a driver that reports another latency
    // from one that does not.
    if (l.Has("reportedDac")) a.reportedDac = frames(l["reportedDac"]);
    if (l.Has("reportedAdc")) a.reportedAdc = frames(l["reportedAdc"]);
  }
  n.Read("outputReady", a.outputReady, [](const Node& x) { return x.Bool(); });
  n.Read("timeInfo", a.timeInfo, [](const Node& x) { return x.Bool(); });
  n.Read("directProcess", a.directProcess, [](const Node& x) { return x.Bool(); });
  n.Read("errorText", a.errorText, [](const Node& x) { return x.String(); });
  // Here the container is the name of an endpoint, of either flow, and not a GUID or a free name
  // as in an endpoint's own "container".
  if (n.Has("container")) a.container = ReadEndpointName(n["container"], endpoints, std::nullopt);
  n.Read("present", a.present, [](const Node& x) { return x.Bool(); });
  return a;
}

MidiInputDescription ReadMidi(const Node& n) {
  n.Object({"name", "productName", "manufacturer", "product", "driverVersion", "present", "holder"});
  MidiInputDescription m;
  m.name = n["name"].String();
  m.productName = n["productName"].Wide();
  // The Windows MIDI structures hold 32 characters including the terminating zero. The length is
  // that of the wide text, not of its UTF-8 form.
  if (m.productName.size() > 31) n["productName"].Fail("longer than 31 characters");
  n.Read("manufacturer", m.manufacturer, [](const Node& x) { return static_cast<uint16_t>(x.Integer(0, 0xFFFF)); });
  n.Read("product", m.product, [](const Node& x) { return static_cast<uint16_t>(x.Integer(0, 0xFFFF)); });
  if (n.Has("driverVersion")) {
    const Node v = n["driverVersion"];
    const std::string text = v.String();
    const size_t dot = text.find('.');
    const auto part = [&](const std::string& p) {
      // The length is checked before the conversion, so stoi sees one to three digits and cannot
      // overflow.
      if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 255)
        v.Fail("expected \"major.minor\" with parts up to 255");
      return std::stoi(p);
    };
    if (dot == std::string::npos) v.Fail("expected \"major.minor\"");
    // The major part goes into the high byte and the minor into the low one: "1.0" gives 0x0100
    // and "2.15" gives 0x020F. The text is split at the first dot, so "1.2.3" fails on its second
    // part, "2.3".
    m.driverVersion = static_cast<uint16_t>(part(text.substr(0, dot)) << 8 | part(text.substr(dot + 1)));
  }
  n.Read("present", m.present, [](const Node& x) { return x.Bool(); });
  n.Read("holder", m.holder, [](const Node& x) { return x.String(); });
  return m;
}

// Reads a list of entities, each name once, and appends them.
template <class T, class ReadOne, class Name>
void ReadList(const Node& list, std::vector<T>& into, ReadOne read, Name name) {
  // Items are gathered apart and appended only when the whole list is good. Names are compared
  // within this list alone; Parse compares endpoint names with inherited ones.
  std::vector<T> items;
  const auto nodes = list.Items();
  for (size_t i = 0; i < nodes.size(); ++i) {
    items.push_back(read(nodes[i]));
    for (size_t j = 0; j < i; ++j)
      if (name(items[j]) == name(items[i])) nodes[i].Fail("a name used twice");
  }
  into.insert(into.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

void ReadInto(MachineDescription& d, const Node& root, const std::filesystem::path& folder) {
  // The order below matters: endpoints come before the defaults, fallbacks, rooms, virtual device
  // and ASIO drivers that name them, and nodes before the virtual device. As entries are added to
  // what the description already holds, an extending file can refer to inherited endpoints too.
  root.Object({"extends", "counterFrequency", "endpoints", "defaults", "fallback", "rooms", "nodes", "virtualDevice",
               "asio", "midi", "processes"});
  root.Read("counterFrequency", d.counterFrequency, [](const Node& x) { return x.Integer(1000, 1000000000); });
  if (root.Has("endpoints"))
    ReadList(root["endpoints"], d.endpoints, ReadEndpoint, [](const EndpointDescription& e) { return e.name; });
  if (root.Has("defaults")) {
    const Node defaults = root["defaults"];
    defaults.Object({"render", "capture"});
    for (const auto& [flowName, flow] : {std::pair{"render", eRender}, std::pair{"capture", eCapture}}) {
      if (!defaults.Has(flowName)) continue;
      const Node byFlow = defaults[flowName];
      // A plain name stands for all three roles, so "render": "virtual" makes three entries.
      if (byFlow.Value().is_string()) {
        const std::string name = ReadEndpointName(byFlow, d.endpoints, flow);
        for (ERole role : {eConsole, eMultimedia, eCommunications}) d.defaults[{flow, role}] = name;
        continue;
      }
      // The long form sets just the roles it names; the others keep what an extended description
      // gave them.
      byFlow.Object({"console", "multimedia", "communications"});
      for (const auto& [roleName, role] :
           {std::pair{"console", eConsole}, std::pair{"multimedia", eMultimedia}, std::pair{"communications", eCommunications}})
        if (byFlow.Has(roleName)) d.defaults[{flow, role}] = ReadEndpointName(byFlow[roleName], d.endpoints, flow);
    }
  }
  if (root.Has("fallback")) {
    const Node fallback = root["fallback"];
    fallback.Object({"render", "capture"});
    // A fallback is one endpoint per flow, without roles, and must be of that flow.
    if (fallback.Has("render")) d.fallback[eRender] = ReadEndpointName(fallback["render"], d.endpoints, eRender);
    if (fallback.Has("capture")) d.fallback[eCapture] = ReadEndpointName(fallback["capture"], d.endpoints, eCapture);
  }
  if (root.Has("rooms"))
    for (const Node& r : root["rooms"].Items()) d.rooms.push_back(ReadRoom(r, d.endpoints, folder));
  // Instance identifiers take the part of the name here, so two nodes in one list may not share
  // one.
  if (root.Has("nodes"))
    ReadList(root["nodes"], d.nodes, ReadNode, [](const DeviceNodeDescription& n) { return n.instanceId; });
  // Replaces an inherited virtual device as a whole, so fields left out return to the structure's
  // defaults, not to the inherited values.
  if (root.Has("virtualDevice")) d.virtualDevice = ReadVirtualDevice(root["virtualDevice"], d.endpoints, d.nodes);
  if (root.Has("asio"))
    ReadList(root["asio"], d.asio, [&](const Node& a) { return ReadAsio(a, d.endpoints); },
             [](const AsioDriverDescription& a) { return a.key; });
  if (root.Has("midi")) ReadList(root["midi"], d.midi, ReadMidi, [](const MidiInputDescription& m) { return m.name; });
  if (root.Has("processes"))
    for (const Node& p : root["processes"].Items()) d.processes.push_back(p.String());
}

}  // namespace

// The text in `where` takes the place of the file name, so a control request is refused with a
// message such as "changeDeviceFormat: format.rate: missing".
Format ParseFormat(const nlohmann::json& value, const std::string& where) { return ReadFormat(Node(value, "format", where)); }

EndpointDescription ParseEndpoint(const nlohmann::json& value, const std::string& where) {
  return ReadEndpoint(Node(value, "", where));
}

Room ParseRoom(const nlohmann::json& value, const Endpoint& output, const Endpoint& input, const std::string& where) {
  const Node n(value, "", where);
  // "op" is among the fields because the control interface passes its whole request. The
  // endpoints' names are accepted but not read, as the caller has already looked them up.
  n.Object({"op", "output", "input", "taps", "noise"});
  return ReadRoomBody(n, {output.deviceFormat.channels, input.deviceFormat.channels, input.deviceFormat.rate},
                      std::filesystem::current_path());
}

std::shared_ptr<Source> ParseSource(const nlohmann::json& value, const std::string& where) {
  return ReadSource(Node(value, "source", where));
}

GUID NamedGuid(const std::string& text) {
  // Two FNV-1a hashes with different bases, marked as a name-based GUID.
  auto fnv = [&](uint64_t hash) {
    // The product wraps around at 64 bits, which unsigned arithmetic defines and the hash relies
    // on.
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
  };
  // One hash fills the first half of the GUID, the other the second. Changing a constant or the
  // layout below changes each derived GUID, and with it every stored reference to one.
  const uint64_t a = fnv(0xCBF29CE484222325ull), b = fnv(0x84222325CBF29CE4ull);
  GUID g;
  g.Data1 = static_cast<uint32_t>(a >> 32);
  g.Data2 = static_cast<uint16_t>(a >> 16);
  // The low 12 bits of the hash are kept under version 5: 0xABC becomes 0x5ABC.
  g.Data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x5000);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
  // The top two bits become 10, the variant of standard GUIDs; the other six stay from the hash.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

// Parses the built-in text anew at each call. That text must not use "extends", or Parse and this
// function would call each other without end.
MachineDescription MachineDescription::Default() { return Parse(kDefaultMachine, std::filesystem::path()); }

MachineDescription MachineDescription::Parse(const std::string& text, const std::filesystem::path& file) {
  const std::string name = file.empty() ? std::string("(default machine)") : file.string();
  json root;
  try {
    root = json::parse(text);
  } catch (const json::exception& e) {
    throw CSimError(name + ": not a JSON text: " + e.what());
  }
  MachineDescription d;
  const Node node(root, "", name);
  // A root that is not an object skips this step, so that ReadInto refuses it with the usual
  // message.
  if (root.is_object() && root.contains("extends")) {
    const Node base = node["extends"];
    if (base.String() != "default") base.Fail("only \"default\" can be extended");
    d = Default();
  }
  // Set after the base is copied in, since that assignment replaces the whole description, the
  // file included.
  d.file = file;
  ReadInto(d, node, file.empty() ? std::filesystem::path() : file.parent_path());
  // Extending may have named an endpoint twice.
  std::set<std::string> names;
  // ReadList has already refused doubles within one file; this finds a file that extends the
  // default machine and adds, for instance, another "speakers".
  for (const auto& e : d.endpoints)
    if (!names.insert(e.name).second) throw CSimError(name + ": endpoints: \"" + e.name + "\" is named twice");
  return d;
}

MachineDescription MachineDescription::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CSimError(file.string() + ": cannot be opened");
  std::ostringstream text;
  // An empty file gives an empty text, which Parse then refuses as not being JSON.
  text << in.rdbuf();
  return Parse(text.str(), file);
}

MachineDescription MachineDescription::FromEnvironment() {
  const char* path = std::getenv("KESTRUNE_SIM_MACHINE");
  // An empty variable counts as unset. One that names a file which cannot be read or parsed leads
  // to an error, not to the default machine.
  if (!path || !*path) return Default();
  return Load(path);
}

}  // namespace Platform::Sim
