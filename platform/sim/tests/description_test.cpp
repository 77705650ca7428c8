/*
 * Checks how a machine description comes about: the built-in one, a JSON text given to Parse, a
 * file read by Load and a file named in the environment. Bad input ends in a CSimError whose
 * message starts with the file and the path of the field, and the tests compare that text, so
 * rewording a message in the parser means changing it here too. No machine is started; the tests
 * look at the plain data alone.
 */
#include "platform/sim/description.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/error.h"
#include "platform/win32/scopedenvironmentvariable.h"

namespace Platform::Sim {
namespace {

// Pins the built-in machine value by value, because other tests build on it: the machine tests,
// for instance, expect 480 frames in each period of the 48 kHz headphones.
TEST(MachineDescription, TheDefaultMachine) {
  const MachineDescription d = MachineDescription::Default();
  ASSERT_EQ(d.endpoints.size(), 5u);
  // Compared with the endpoints by index, so the order matters, and a new default endpoint needs a
  // row here. The size check above keeps the loop inside this table.
  const struct {
    const char* name;
    const wchar_t* friendlyName;
    EDataFlow flow;
    Format format;
  } expected[] = {
      {"speakers", L"Speakers (Sim HD Audio)", eRender, Format::Pcm(44100, 2, 24)},
      {"headphones", L"Headphones (Sim USB Headset)", eRender, Format::Pcm(48000, 2, 16)},
      {"microphone", L"Microphone (Sim USB Headset)", eCapture, Format::Pcm(48000, 1, 16)},
      {"measurement", L"Measurement Mic (Sim USB Mic)", eCapture, Format::Pcm(44100, 1, 24)},
      {"virtual", L"Speakers (Kestrune Virtual Audio Device)", eRender, Format::Pcm(48000, 2, 24)},
  };
  for (size_t i = 0; i < d.endpoints.size(); ++i) {
    EXPECT_EQ(d.endpoints[i].name, expected[i].name);
    EXPECT_EQ(d.endpoints[i].friendlyName, expected[i].friendlyName);
    EXPECT_EQ(d.endpoints[i].flow, expected[i].flow);
    EXPECT_EQ(d.endpoints[i].format, expected[i].format) << d.endpoints[i].format.Text();
    // In units of 100 ns: 100000 is 10 ms.
    EXPECT_EQ(d.endpoints[i].period, 100000);
  }
  // More than a label: the machine tests count on endpoints of one container running on one clock.
  EXPECT_EQ(d.endpoints[1].container, d.endpoints[2].container) << "the headset's two endpoints share a container";
  EXPECT_NE(d.endpoints[0].container, d.endpoints[1].container);
  EXPECT_EQ(d.endpoints[4].driver, "virtual");
  // at() throws when a role has no entry, so a missing default fails the test too.
  for (ERole role : {eConsole, eMultimedia, eCommunications}) EXPECT_EQ(d.defaults.at({eRender, role}), "virtual");
  // ASSERT and not EXPECT, as the next lines look inside the optional value.
  ASSERT_TRUE(d.virtualDevice);
  EXPECT_TRUE(d.virtualDevice->packageInstalled);
  EXPECT_EQ(d.virtualDevice->node, L"ROOT\\MEDIA\\0000");
  ASSERT_EQ(d.nodes.size(), 1u);
  EXPECT_EQ(d.nodes[0].hardwareIds, std::vector<std::wstring>{L"*KESTRUNEDevice"});
  EXPECT_TRUE(d.asio.empty());
  ASSERT_EQ(d.midi.size(), 1u);
  EXPECT_EQ(d.midi[0].productName, L"Sim Keys");
  // Major version in the high byte, minor in the low one: 0x0100 is 1.0.
  EXPECT_EQ(d.midi[0].driverVersion, 0x0100);
  ASSERT_EQ(d.rooms.size(), 1u);
  const Room& room = d.rooms[0].room;
  EXPECT_EQ(d.rooms[0].output, "speakers");
  EXPECT_EQ(d.rooms[0].input, "measurement");
  ASSERT_EQ(room.taps.size(), 2u);
  EXPECT_DOUBLE_EQ(room.taps[0].delaySeconds, 0.0029);
  EXPECT_DOUBLE_EQ(room.taps[0].gainDb, -20);
  // The direct sound is the first entry, at full strength; the tap's gain and delay are kept apart
  // from the impulse response.
  EXPECT_EQ(room.taps[0].impulse[0], 1.0);
  // 0.0129 s * 44100 Hz = 568.9, rounded to index 569, which makes 570 entries counting from 0.
  EXPECT_EQ(room.taps[0].impulse.size(), 570u) << "the last reflection, 12.9 ms at 44.1 kHz";
  EXPECT_EQ(room.noise.colour, RoomNoise::Colour::Pink);
  EXPECT_EQ(room.noise.dbfs, -70);
}

// An id depends on nothing but the name, so an id that a program stored in one run finds the same
// endpoint in the next. The last check ties the default machine to this rule: "endpoint:" followed
// by the endpoint's name. Another prefix would change the ids.
TEST(MachineDescription, IdsAreTheSameOnEveryRun) {
  EXPECT_EQ(NamedGuid("endpoint:speakers"), NamedGuid("endpoint:speakers"));
  EXPECT_NE(NamedGuid("endpoint:speakers"), NamedGuid("endpoint:headphones"));
  EXPECT_EQ(MachineDescription::Default().endpoints[0].guid, NamedGuid("endpoint:speakers"));
}

// Each bad description fails with the file and the field in its message.
// `item` n times, separated by commas.
std::string Repeated(const std::string& item, int n) {
  std::string list;
  // The comma goes before each item except the first, since JSON allows none at the end of a list.
  // With n = 0 the text is empty.
  for (int i = 0; i < n; ++i) list += (i ? ", " : "") + item;
  return list;
}

TEST(MachineDescription, FaultsNameTheFileAndTheField) {
  // Two valid endpoints, so that the rows about defaults and rooms get past the endpoint checks
  // and fail at the field they are meant for. The microphone has one channel, which is why a tap
  // to channel 1 is out of range "0 to 0".
  const std::string ep = R"({"name": "a", "friendlyName": "A", "flow": "render", "format": {"rate": 48000, "bits": 16, "channels": 2}})";
  const std::string mic = R"({"name": "m", "friendlyName": "M", "flow": "capture", "format": {"rate": 48000, "bits": 16, "channels": 1}})";
  // The last row works out as follows: a reflection at 5000 ms needs about 240000 entries at 48
  // kHz. Four taps come to some 960000, still below 2^20 = 1048576; the fifth brings about
  // 1200000, so the message names taps[4]. The 257 empty taps of the row before are one more than
  // the limit of 256.
  const struct {
    std::string text;
    // The start of the message, not all of it: after "not a JSON text: " come the JSON parser's
    // own words, which the test leaves open.
    std::string message;
  } cases[] = {
      {"{", "m.json: not a JSON text: "},
      {"[]", "m.json: the description: expected an object"},
      {R"({"speakers": []})", "m.json: speakers: unknown field"},
      {R"({"endpoints": {}})", "m.json: endpoints: expected an array"},
      {R"({"endpoints": [{"name": "a"}]})", "m.json: endpoints[0].friendlyName: missing"},
      {R"({"endpoints": [{"name": "a", "friendlyName": "A", "flow": "sideways", "format": {}}]})",
       "m.json: endpoints[0].flow: expected \"render\" or \"capture\""},
      {R"({"endpoints": [{"name": "a", "friendlyName": "A", "flow": "render", "format": {"rate": 48000, "bits": 20, "channels": 2}}]})",
       "m.json: endpoints[0].format: unsupported sample format 48000 Hz, 2 ch, 20-bit PCM"},
      {R"({"endpoints": [{"name": "a", "friendlyName": "A", "flow": "render", "format": {"rate": "fast", "bits": 16, "channels": 2}}]})",
       "m.json: endpoints[0].format.rate: expected a number"},
      {R"({"endpoints": [{"name": "a", "friendlyName": "A", "flow": "render", "colour": "red", "format": {"rate": 48000, "bits": 16, "channels": 2}}]})",
       "m.json: endpoints[0].colour: unknown field"},
      {"{\"endpoints\": [" + ep + ", " + ep + "]}", "m.json: endpoints[1]: a name used twice"},
      {"{\"endpoints\": [" + ep + "], \"defaults\": {\"render\": \"b\"}}", "m.json: defaults.render: unknown endpoint \"b\""},
      {"{\"endpoints\": [" + ep + "], \"defaults\": {\"capture\": \"a\"}}",
       "m.json: defaults.capture: \"a\" is a render endpoint"},
      {"{\"endpoints\": [" + ep + ", " + mic + "], \"rooms\": [{\"output\": \"a\", \"input\": \"x\", \"taps\": []}]}",
       "m.json: rooms[0].input: unknown endpoint \"x\""},
      {"{\"endpoints\": [" + ep + ", " + mic + "], \"rooms\": [{\"output\": \"a\", \"input\": \"m\", \"taps\": [{\"to\": 1}]}]}",
       "m.json: rooms[0].taps[0].to: out of range (0 to 0)"},
      {R"({"virtualDevice": {"node": "ROOT\\MEDIA\\0007", "endpoint": "v"}})", "m.json: virtualDevice.node: unknown device node"},
      {R"({"midi": [{"name": "k", "productName": "K", "driverVersion": "one"}]})",
       "m.json: midi[0].driverVersion: expected \"major.minor\""},
      {R"({"extends": "other"})", "m.json: extends: only \"default\" can be extended"},
      {"{\"extends\": \"default\", \"endpoints\": [" + std::string(R"({"name": "speakers", "friendlyName": "S", "flow": "render", "format": {"rate": 48000, "bits": 16, "channels": 2}})") + "]}",
       "m.json: endpoints: \"speakers\" is named twice"},
      // Rooms whose size would take more memory than any machine has.
      {"{\"endpoints\": [" + ep + ", " + mic + "], \"rooms\": [{\"output\": \"a\", \"input\": \"m\", \"taps\": [" +
           Repeated("{}", 257) + "]}]}",
       "m.json: rooms[0].taps: more than 256 taps"},
      {"{\"endpoints\": [" + ep + ", " + mic + "], \"rooms\": [{\"output\": \"a\", \"input\": \"m\", \"taps\": [" +
           Repeated(R"({"reflections": [[5000, 1]]})", 5) + "]}]}",
       "m.json: rooms[0].taps[4]: the room's impulse responses together are longer than 2^20 taps"},
  };
  for (const auto& c : cases) {
    try {
      // The try stands inside the loop, so one accepted text does not hide the rows after it. An
      // exception of another type is not caught and fails the test.
      MachineDescription::Parse(c.text, "m.json");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const CSimError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.text;
    }
  }
}

TEST(MachineDescription, AFileExtendsTheDefaultMachineAndTheEnvironmentNamesIt) {
  const auto folder = std::filesystem::temp_directory_path() / ("kestrune-sim-description-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "machine.json";
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before anything reads it. The raw string needs its own delimiter because the text itself
  // contains a closing bracket followed by a quote, in "Studio (Sim)".
  std::ofstream(file) << R"json({"extends": "default",
    "endpoints": [{"name": "studio", "friendlyName": "Studio (Sim)", "flow": "render", "latencyMs": 5, "ppm": -300,
                   "format": {"rate": 96000, "bits": 24, "validBits": 20, "channels": 2, "mask": 3},
                   "volume": {"db": -10, "mute": true}, "clockFrequency": "ticks",
                   "properties": [{"key": "{A45C254E-DF1C-4EFD-8020-67D146A850E0},2", "string": "Studio"}]}],
    "defaults": {"render": {"multimedia": "studio"}},
    "asio": [{"key": "Sim ASIO", "clsid": "{11111111-2222-3333-4444-555555555555}", "container": "studio",
              "outputs": [{"name": "Out 1"}], "latencies": {"dac": 164, "adc": 44}}]})json";
  {
    CScopedEnvironmentVariable variable("KESTRUNE_SIM_MACHINE", file.c_str());
    const MachineDescription d = MachineDescription::FromEnvironment();
    EXPECT_EQ(d.file, file);
    // The five default endpoints and the new one, which is added at the end.
    ASSERT_EQ(d.endpoints.size(), 6u);
    const EndpointDescription& studio = d.endpoints.back();
    // The 20 valid bits stay apart from the 24 bits that a sample takes up.
    EXPECT_EQ(studio.format, (Format{96000, 2, 24, 20, false, 3}));
    // 5 ms * 10000 = 50000 units of 100 ns.
    EXPECT_EQ(studio.latency, 50000);
    EXPECT_EQ(studio.ppm, -300);
    EXPECT_TRUE(studio.volume.mute);
    EXPECT_EQ(studio.volume.masterDb, -10);
    EXPECT_TRUE(studio.clockInTicks);
    EXPECT_EQ(studio.properties.size(), 1u);
    // Defaults are merged role by role: the file names an endpoint for multimedia alone, and the
    // console role keeps that of the default machine.
    EXPECT_EQ(d.defaults.at({eRender, eMultimedia}), "studio");
    EXPECT_EQ(d.defaults.at({eRender, eConsole}), "virtual");
    ASSERT_EQ(d.asio.size(), 1u);
    EXPECT_EQ(d.asio[0].dac, 164);
    EXPECT_EQ(d.asio[0].outputs[0].name, "Out 1");
  }
  std::filesystem::remove_all(folder);
  // The folder is already gone. A file that cannot be read is an error and does not lead to the
  // default machine.
  EXPECT_THROW(MachineDescription::Load(folder / "missing.json"), CSimError);
}

}  // namespace
}  // namespace Platform::Sim
