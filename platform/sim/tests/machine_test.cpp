/*
 * Runs whole simulated machines in virtual time and checks what reaches streams, observers,
 * recorders, the journal and control clients. The clock stands still until a test or a request
 * advances it; ticks and scripted actions that fall due then run before the advance returns, so
 * the tests can compare exact times and read the records straight afterwards. Probe takes the
 * place of a stream on one endpoint, and Observer listens to the machine as a whole; both just
 * write down what they are told.
 */
#include "platform/sim/machine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sim/control.h"
#include "platform/sim/error.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/clock.h"
#include "platform/win32/stringconversion.h"

namespace Platform::Sim {
namespace {

// Virtual time counts units of 100 ns, 10000 to the millisecond.
constexpr LONGLONG kMs = 10000;

// An attachment that runs for ever and writes down what the endpoint tells it.
class Probe : public IEndpointAttachment {
 public:
  // The endpoint asks for this through IsRunning. A test clears it to stop the probe, and
  // Invalidated clears it as well, like a stream that has lost its device.
  bool running = true;
  std::vector<Tick> ticks;
  std::vector<float> captured;
  int signals = 0;
  std::vector<AudioSessionDisconnectReason> invalidations;
  std::vector<GUID> volumeContexts;
  std::vector<std::string> sessionEvents;

  bool IsRunning() const override { return running; }
  void RenderTick(const Tick& tick, float*) override { ticks.push_back(tick); }
  void CaptureTick(const Tick& tick, const float* input, bool) override {
    ticks.push_back(tick);
    // The input is interleaved, so a tick brings frames * channels values.
    captured.insert(captured.end(), input, input + tick.frames * channels);
  }
  void Signal() override { ++signals; }
  void Invalidated(AudioSessionDisconnectReason reason) override {
    invalidations.push_back(reason);
    running = false;
  }
  void VolumeChanged(const GUID& context) override { volumeContexts.push_back(context); }
  void SessionEvent(const std::string& event) override { sessionEvents.push_back(event); }
  // AttachProbe sets this before it attaches the probe, because CaptureTick works out from it how
  // much to copy.
  uint16_t channels = 1;
};

// Attaches a running probe. UpdateTicking has to come after Attach, so that the endpoint finds
// something running and begins to tick. The lock from Hold lasts until the return and covers both
// calls, so the machine does not act on a half-finished change.
std::shared_ptr<Probe> AttachProbe(Machine& machine, const std::string& endpoint) {
  auto probe = std::make_shared<Probe>();
  auto e = machine.GetEndpoint(endpoint);
  auto lock = machine.Hold();
  probe->channels = e->deviceFormat.channels;
  e->Attach(probe);
  e->UpdateTicking();
  return probe;
}

// Everything the machine tells its observers, one line each.
class Observer : public IMachineObserver {
 public:
  // How to read the numbers: states are 1 active, 2 disabled, 4 not present and 8 unplugged; flow
  // 0 is render; roles are 0 console, 1 multimedia and 2 communications. "default 0 2 speakers"
  // thus means that the speakers became the default for communications.
  std::vector<std::string> events;
  void EndpointAdded(Endpoint& e) override { events.push_back("added " + e.name); }
  void EndpointRemoved(Endpoint& e) override { events.push_back("removed " + e.name); }
  void StateChanged(Endpoint& e, DWORD) override { events.push_back("state " + e.name + " " + std::to_string(e.state)); }
  void DefaultChanged(EDataFlow flow, ERole role, Endpoint* e) override {
    // A null endpoint means that no active one is left for this role.
    events.push_back("default " + std::to_string(flow) + " " + std::to_string(role) + " " + (e ? e->name : "none"));
  }
  void PropertyChanged(Endpoint& e, const PROPERTYKEY& key) override {
    events.push_back("property " + e.name + " " + WideToUtf8Text(PropertyKeyText(key)));
  }
};

// The period is 10 ms, so 35 ms hold the boundaries at 10, 20 and 30 ms: three ticks of 480 frames
// at 48 kHz.
TEST(Machine, TicksFallOnPeriodBoundariesRenderFirstThenTheEvents) {
  CScopedMachine machine;
  auto render = AttachProbe(*machine, "headphones");
  auto capture = AttachProbe(*machine, "microphone");  // the same container, so the same clock
  std::vector<std::string> order;
  // Due at the very moment of the second tick, so a tick and a scripted action meet at one time.
  machine->At(kVirtualStart + 20 * kMs, [&] { order.push_back("scripted"); });
  machine->AdvanceMilliseconds(35);
  ASSERT_EQ(render->ticks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(render->ticks[i].time, kVirtualStart + static_cast<LONGLONG>(i + 1) * 10 * kMs);
    EXPECT_EQ(render->ticks[i].frames, 480u);
    // At 10 ms the render side is handed the frames that start there, from 480 on, while the
    // capture side gets those already recorded, from 0 on. The two stay one period apart at each
    // tick.
    EXPECT_EQ(render->ticks[i].firstFrame, static_cast<int64_t>((i + 1) * 480));
    EXPECT_EQ(capture->ticks[i].firstFrame, static_cast<int64_t>(i * 480)) << "a packet holds the period before";
  }
  EXPECT_EQ(render->signals, 3);
  EXPECT_EQ(order, std::vector<std::string>{"scripted"});
  const auto ticks = machine->GetJournal().Query("hardware.tick");
  // Both endpoints tick at the same instant, and the journal shows the render endpoint first each
  // time they do.
  ASSERT_GE(ticks.size(), 4u);
  EXPECT_EQ(ticks[0].target, "headphones");
  EXPECT_EQ(ticks[1].target, "microphone");
  EXPECT_EQ(ticks[0].thread, "Sim.Hardware");
  // UpdateTicking is not called here: the endpoints have to notice by themselves, through
  // IsRunning, that nothing needs them any more.
  render->running = capture->running = false;
  machine->AdvanceMilliseconds(30);
  EXPECT_EQ(render->ticks.size(), 3u) << "nothing running, no ticks";
}

TEST(Machine, ADriftingClockAndAPhaseMoveTheBoundaries) {
  CScopedMachine machine;
  machine->SetClock("speakers", 1000, 3 * kMs);
  auto probe = AttachProbe(*machine, "speakers");
  machine->AdvanceMilliseconds(25);
  ASSERT_EQ(probe->ticks.size(), 3u);
  EXPECT_EQ(probe->ticks[0].time, kVirtualStart + 3 * kMs);
  // 441 frames at 44100 * 1.001 = 44144.1 Hz take 9.99 ms, which is 99900 units. With the phase of
  // 3 ms the ticks fall at 3, 12.99 and 22.98 ms; the next, at 32.97 ms, lies beyond the 25 ms.
  EXPECT_EQ(probe->ticks[1].time, kVirtualStart + 3 * kMs + 99900);  // 441 frames at 44.1 kHz + 1000 ppm
  EXPECT_EQ(probe->ticks[2].time, kVirtualStart + 3 * kMs + 199800);
}

TEST(Machine, UnplugInvalidatesAndTheDefaultFallsBack) {
  CScopedMachine machine;
  auto observer = std::make_shared<Observer>();
  machine->AddObserver(observer);
  auto probe = AttachProbe(*machine, "virtual");
  machine->Unplug("virtual", DEVICE_STATE_UNPLUGGED);
  EXPECT_EQ(probe->invalidations, std::vector{DisconnectReasonDeviceRemoval});
  // The state change is reported before the new defaults, so an observer already knows why they
  // move. The virtual endpoint held all three roles, and each gets its own event.
  const std::vector<std::string> unplugged{"state virtual 8", "default 0 0 speakers", "default 0 1 speakers",
                                           "default 0 2 speakers"};
  EXPECT_EQ(observer->events, unplugged);
  observer->events.clear();
  machine->Plug("virtual");
  EXPECT_EQ(observer->events, std::vector<std::string>{"state virtual 1"}) << "the defaults had a home";
  observer->events.clear();
  // The roles are given as communications, console but reported in the order of their numbers, 0
  // before 2. Multimedia is not in the list and stays with the speakers.
  machine->SetDefault(eRender, "virtual", {eCommunications, eConsole});
  EXPECT_EQ(observer->events, (std::vector<std::string>{"default 0 0 virtual", "default 0 2 virtual"}));
  observer->events.clear();
  // Takes away all the render endpoints of the default machine, so the last step leaves the roles
  // without a home.
  for (const char* e : {"speakers", "headphones", "virtual"}) machine->Disable(e);
  EXPECT_FALSE(machine->Default(eRender, eMultimedia));
  // Searched for and not compared as a whole, as the three steps cause many events and just this
  // one matters here.
  EXPECT_NE(std::find(observer->events.begin(), observer->events.end(), "default 0 1 none"), observer->events.end());
  EXPECT_THROW(machine->SetDefault(eRender, "virtual"), CSimError) << "a disabled endpoint cannot be default";
  // Unlike the virtual endpoint plugged in above, this one comes back when the roles are empty,
  // and so it gets them.
  machine->Enable("headphones");
  EXPECT_EQ(machine->Default(eRender, eConsole)->name, "headphones");
  observer->events.clear();
  EndpointDescription usb;
  usb.name = "usb";
  usb.friendlyName = L"USB (Sim)";
  usb.format = Format::Pcm(48000, 2, 16);
  machine->AddEndpoint(usb);
  // No default event follows: the headphones already hold the roles, and a new endpoint does not
  // take them over.
  EXPECT_EQ(observer->events, (std::vector<std::string>{"added usb", "state usb 1"}));
  observer->events.clear();
  machine->Remove("usb");
  // The endpoint is reported as not present (4) before it is reported as removed. After that its
  // name is unknown.
  EXPECT_EQ(observer->events, (std::vector<std::string>{"state usb 4", "removed usb"}));
  EXPECT_THROW(machine->GetEndpoint("usb"), CSimError);
}

TEST(Machine, FormatNameVolumeExclusiveAndSessionEventsReachTheAttachments) {
  CScopedMachine machine;
  auto observer = std::make_shared<Observer>();
  machine->AddObserver(observer);
  auto probe = AttachProbe(*machine, "headphones");
  const GUID context{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  machine->SetVolume("headphones", 0.5f, context);
  machine->SetVolume("headphones", 0.5f, context);
  machine->SetMute("headphones", true);
  // Three calls, two notifications: the second SetVolume changes nothing, and SetMute, called
  // without a context, reports GUID_NULL.
  EXPECT_EQ(probe->volumeContexts, (std::vector<GUID>{context, GUID_NULL})) << "an unchanged value sends nothing";
  const VolumeState& v = machine->GetEndpoint("headphones")->volume;
  // 20 * log10(0.5) = -6.0206 dB, and ToScalar has to lead back to 0.5.
  EXPECT_NEAR(v.masterDb, -6.0206, 1e-3);
  EXPECT_NEAR(v.ToScalar(v.masterDb), 0.5, 1e-6);
  // Zero has no logarithm, so silence is mapped to the lowest level of the range, and that level
  // back to exactly 0.
  EXPECT_EQ(v.ToDb(0), v.minDb);
  EXPECT_EQ(v.ToScalar(v.minDb), 0.0f);
  machine->RaiseSessionEvent("headphones", "OnIconPathChanged");
  EXPECT_EQ(probe->sessionEvents, std::vector<std::string>{"OnIconPathChanged"});
  EXPECT_THROW(machine->RaiseSessionEvent("headphones", "OnLunch"), CSimError);
  machine->ChangeDeviceFormat("headphones", Format::Pcm(44100, 2, 16));
  // Nothing is attached to the microphone yet, and the probe on the headphones must not hear of
  // this: its one invalidation comes from the new format.
  machine->TakeExclusive("microphone", "OtherApp");
  EXPECT_EQ(probe->invalidations, std::vector{DisconnectReasonFormatChanged});
  auto mic = AttachProbe(*machine, "microphone");
  machine->SetFriendlyName("headphones", L"Phones");
  // One line from the new format and one from the new name. Changes of volume, mute and exclusive
  // use do not reach the machine's observers as properties.
  EXPECT_EQ(observer->events, (std::vector<std::string>{
                                  "property headphones {F19F064D-082C-4E27-BC73-6882A1BB8E4C},0",
                                  "property headphones {A45C254E-DF1C-4EFD-8020-67D146A850E0},14"}));
  // The second application pushes out the first holder as well as the attached stream.
  machine->TakeExclusive("microphone", "Another");
  EXPECT_EQ(mic->invalidations, std::vector{DisconnectReasonExclusiveModeOverride});
  EXPECT_EQ(*machine->GetEndpoint("microphone")->exclusiveHolder, "Another");
}

TEST(Machine, DefaultsAndVolumesOutliveTheProcessInTheStateFile) {
  const auto folder = std::filesystem::temp_directory_path() / ("kestrune-sim-state-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "machine.json";
  std::ofstream(file) << R"({"extends": "default"})";
  {
    // Each block plays the part of one process. The second machine is built from the same
    // description, so what it knows of the first can have come only through the state file.
    CScopedMachine machine(MachineDescription::Load(file));
    machine->SetDefault(eRender, "headphones", {eMultimedia});
    machine->SetVolumeDb("speakers", -12);
    machine->SetPersistentSection("nodes", {{"ROOT\\MEDIA\\0001", "installed"}});
  }
  {
    CScopedMachine machine(MachineDescription::Load(file));
    EXPECT_EQ(machine->Default(eRender, eMultimedia)->name, "headphones");
    // This role was not changed and still has the value of the description.
    EXPECT_EQ(machine->Default(eRender, eConsole)->name, "virtual");
    EXPECT_EQ(machine->GetEndpoint("speakers")->volume.masterDb, -12);
    EXPECT_EQ(machine->PersistentSection("nodes")["ROOT\\MEDIA\\0001"], "installed");
  }
  // The state lies beside the description, under its name with ".state" added. If it cannot be
  // read, the machine must not start with the default values as though nothing had been stored; it
  // fails and names the file.
  std::ofstream(folder / "machine.json.state") << "{damaged";
  try {
    CScopedMachine machine(MachineDescription::Load(file));
    ADD_FAILURE() << "a damaged state file was read";
  } catch (const CSimError& e) {
    EXPECT_NE(std::string(e.what()).find("machine.json.state: not a JSON text"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(folder);
}

// A room of one path: no response, no noise, so that the click's place is clear.
MachineDescription RoomMachine(double delayMs, double micPpm, double speakerLatencyMs, double micLatencyMs) {
  // The text has no "extends", so these two endpoints are the whole machine. The single tap leads
  // from the left speaker channel to the microphone at -6 dB, and the drift applies to the
  // microphone's clock alone.
  std::ostringstream text;
  text << R"json({"endpoints": [
    {"name": "speakers", "friendlyName": "S", "flow": "render", "format": {"rate": 44100, "bits": 24, "channels": 2},
     "latencyMs": )json" << speakerLatencyMs << R"json(},
    {"name": "mic", "friendlyName": "M", "flow": "capture", "format": {"rate": 44100, "bits": 24, "channels": 1},
     "latencyMs": )json" << micLatencyMs << R"json(, "ppm": )json" << micPpm << R"json(}],
    "rooms": [{"output": "speakers", "input": "mic", "taps": [{"from": 0, "to": 0, "delayMs": )json" << delayMs
       << R"json(, "gainDb": -6}]}]})json";
  return MachineDescription::Parse(text.str(), "room.json");
}

TEST(Machine, AClickThroughALoopbackRoomArrivesAtItsDelay) {
  const struct {
    double delayMs, ppm, speakerLatencyMs, micLatencyMs;
  } cases[] = {{2.9, 0, 0, 0}, {1.46, 50, 7, 3}, {0, 0, 0, 0}, {10, -300, 2, 0}};
  // At 44.1 kHz, 2.9 ms are 127.89 frames and 1.46 ms are 64.39, both between two frames, while 10
  // ms are exactly 441. The other values add clock drift in both directions and latencies on
  // either side.
  for (const auto& c : cases) {
    CScopedMachine machine(RoomMachine(c.delayMs, c.ppm, c.speakerLatencyMs, c.micLatencyMs));
    auto mic = AttachProbe(*machine, "mic");
    auto speakers = machine->GetEndpoint("speakers");
    // Started before Play, so that the recording contains the click from its first sample.
    speakers->recorder.Start();
    machine->Play("speakers", std::make_shared<ClickSource>(0.1, 0, 0));
    machine->AdvanceMilliseconds(300);
    // Where the click left the speakers, in time.
    const AcousticTap& tap = speakers->recorder.AcousticTaps().back();
    // The recording is interleaved stereo, so the left sample of frame n is at n * 2. The first
    // one that is not zero is the click.
    size_t played = 0;
    while (played < tap.Frames() && tap.samples[played * 2] == 0) ++played;
    ASSERT_LT(played, tap.Frames());
    const double sent = tap.startTime + static_cast<double>(played) * tap.ticksPerFrame;
    // Where it arrived: the loudest captured frame.
    size_t loudest = 0;
    // The first captured value above zero would not do: a click that falls between two frames is
    // spread out, and small values may come before its peak.
    for (size_t i = 0; i < mic->captured.size(); ++i)
      if (std::abs(mic->captured[i]) > std::abs(mic->captured[loudest])) loudest = i;
    auto m = machine->GetEndpoint("mic");
    // `loudest` counts from the probe's first captured frame. Adding that frame's number gives the
    // position on the endpoint's own clock, which is then turned into time.
    const double heard = m->CaptureFrameTime(static_cast<double>(mic->ticks[0].firstFrame + static_cast<int64_t>(loudest)));
    const double frame = 1 / m->FramesPerTick();
    // The peak can lie only on a whole frame, so one microphone frame, about 227 units, is the
    // tolerance. The latencies are not part of the expected value: both times are those of the
    // sound in the air, not of the buffers.
    EXPECT_NEAR(heard - sent, c.delayMs * kMs, frame) << "delay " << c.delayMs << " ppm " << c.ppm;
    // -6 dB; a fractional delay spreads the click over its neighbours but keeps its energy.
    double energy = 0;
    // -6 dB is an energy of 10^-0.6 = 0.251. The sum covers 64 frames, so the peak has to lie at
    // least 32 frames from either end of the recording.
    for (size_t i = loudest - 32; i < loudest + 32; ++i) energy += double(mic->captured[i]) * mic->captured[i];
    EXPECT_NEAR(energy, 0.25, 0.01) << "delay " << c.delayMs << " ppm " << c.ppm;
  }
}

TEST(Machine, APlayerFollowsTheDefaultRenderEndpoint) {
  CScopedMachine machine;
  auto virtualEndpoint = machine->GetEndpoint("virtual");
  auto headphones = machine->GetEndpoint("headphones");
  virtualEndpoint->recorder.Start();
  headphones->recorder.Start();
  // The target is a role and not an endpoint, so SetDefault moves the player while it plays.
  // Changing the multimedia default alone is enough for that.
  const uint64_t player = machine->Play("default render", std::make_shared<SineSource>(997, -6));
  machine->AdvanceMilliseconds(50);
  machine->SetDefault(eRender, "headphones", {eMultimedia});
  machine->AdvanceMilliseconds(50);
  machine->Pause(player);
  machine->AdvanceMilliseconds(50);
  // Each endpoint runs for 50 ms, five periods of 480 frames. No probe is attached, so the player
  // alone keeps an endpoint ticking; a recorder does not. That is why the virtual endpoint stops
  // when the player moves away.
  EXPECT_EQ(virtualEndpoint->recorder.AcousticTaps().back().Frames(), 5u * 480);
  EXPECT_EQ(headphones->recorder.AcousticTaps().back().Frames(), 5u * 480) << "paused: the endpoint stops";
}

// Sends one request and returns the answer without its newline. If the connection closes early,
// the result is what had come until then, and the caller's comparison fails.
std::string Ask(int socket, const std::string& line) {
  const std::string request = line + "\n";
  EXPECT_EQ(send(socket, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string answer;
  char c;
  while (recv(socket, &c, 1, 0) == 1 && c != '\n') answer += c;
  return answer;
}

TEST(Machine, TheControlInterfaceInProcessAndOverItsSocket) {
  CScopedMachine machine;
  CControl& control = machine->GetControl();
  EXPECT_EQ(control.HandleLine(R"({"op":"unplug","endpoint":"headphones","state":8})"), R"({"ok":true})");
  EXPECT_EQ(machine->GetEndpoint("headphones")->state, DEVICE_STATE_UNPLUGGED);
  // Failures are answered, not thrown. "error" stands before "ok" because nlohmann::json sorts its
  // keys, and these comparisons depend on that order.
  EXPECT_EQ(control.HandleLine(R"({"op":"unplug","endpoint":"nowhere"})"),
            R"({"error":"unknown endpoint \"nowhere\"","ok":false})");
  EXPECT_EQ(control.HandleLine(R"({"op":"dance"})"), R"({"error":"unknown operation \"dance\"","ok":false})");
  // rfind with position 0 tests for a beginning; the words after it come from the JSON parser.
  EXPECT_EQ(control.HandleLine("not json").rfind(R"({"error":"not a JSON text: )", 0), 0u);
  // Handle takes and returns JSON values without the detour through text. The code is a string
  // because JSON has no hexadecimal numbers, and the answer's "fault" is the handle that releases
  // it again.
  const auto fail = control.Handle({{"op", "fail"}, {"point", "coreaudio.IAudioClient.Start"}, {"target", "speakers"},
                                    {"when", {{"kind", "every"}}}, {"effect", {{"kind", "return"}, {"code", "0x88890004"}}}});
  ASSERT_TRUE(fail["ok"]);
  EXPECT_EQ(Faults::Check("coreaudio.IAudioClient.Start", {"speakers"})->code, 0x88890004);
  EXPECT_TRUE(control.Handle({{"op", "release"}, {"fault", fail["fault"]}})["ok"]);
  EXPECT_FALSE(Faults::Check("coreaudio.IAudioClient.Start", {"speakers"}));
  const auto played = control.Handle(
      {{"op", "play"}, {"target", "speakers"}, {"source", {{"kind", "sine"}, {"frequency", 440}, {"dbfs", -12}}}});
  EXPECT_TRUE(played["ok"]) << played.dump();
  // The player exists as soon as the request is answered; no virtual time has passed yet.
  EXPECT_EQ(machine->Players().size(), 1u);

  const char* folder = std::getenv("TMPDIR");
  const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/sim-control-" + std::to_string(getpid());
  machine->ServeControl(path);
  const int client = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The socket leads to the same machine: this undoes the unplugging done in process above.
  EXPECT_EQ(Ask(client, R"({"op":"plug","endpoint":"headphones"})"), R"({"ok":true})");
  EXPECT_EQ(Ask(client, R"({"op":"advance","ms":20})"), R"({"ok":true})");
  // The answer comes after the advance has finished, so the clock can be compared at once. The 20
  // ms are all the time that has passed in this test.
  EXPECT_EQ(machine->Now(), kVirtualStart + 20 * kMs);
  const auto journal = nlohmann::json::parse(Ask(client, R"({"op":"journal","point":"machine.StateChanged"})"));
  // Entry 0 is the unplugging in process and entry 1 the plugging over the socket, which the
  // journal marks as coming from an external thread.
  ASSERT_EQ(journal["entries"].size(), 2u);
  EXPECT_EQ(journal["entries"][1]["arguments"], "state=1");
  EXPECT_EQ(journal["entries"][1]["thread"], "external");
  EXPECT_EQ(Ask(client, R"({"op":"setMute","mute":true})"), R"({"error":"missing \"endpoint\"","ok":false})");
  close(client);
  EXPECT_EQ(machine->GetEndpoint("headphones")->state, DEVICE_STATE_ACTIVE);
}

}  // namespace
}  // namespace Platform::Sim
