#include "measure/engine/windowsasiosharedcontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/tests/asiotesting.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "measure/engine/tests/finishordie.h"
#include "measure/engine/windowsasioinputcontext.h"
#include "measure/engine/windowsasiooutputcontext.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Platform::Sim::Asio;
using Task = CAudioServer::CTask;

constexpr long N = 256;
const CAudioStreamFormat kInput{48000, 16, 1, 1, kSampleLayoutInterleaved, false, false, 0};
const CAudioStreamFormat kOutput{48000, 16, 2, 2, kSampleLayoutInterleaved, false, false, 0};

// A driver with 256-frame buffers, DAC 164 and ADC 44: L_out 420, L_in 300.
Sim::AsioDriverDescription Interface() {
  auto d = Sim::Testing::SimInterface();
  d.dac = 164;
  d.adc = 44;
  return d;
}

// What an owner's callbacks saw, by task kind.
struct Owner : Task::CTaskContext {
  Task::Callback Callback() {
    return [this](const Task& task, const std::shared_ptr<Task::CTaskContext>& context) {
      EXPECT_EQ(context.get(), this);
      std::lock_guard lock(mutex);
      statuses[task.kind].push_back(task.status);
      if (auto* r = dynamic_cast<const CAudioServer::CRecordingTask*>(&task)) {
        recording.assign(r->buffer->GetLength(), 0.0f);
        auto it = r->buffer->GetChannelIterator(0);
        for (float& x : recording) {
          x = it->GetSample().Get();
          it->Next();
        }
      }
    };
  }
  std::vector<int32_t> Statuses(int32_t kind) {
    std::lock_guard lock(mutex);
    return statuses[kind];
  }
  std::mutex mutex;
  std::map<int32_t, std::vector<int32_t>> statuses;
  std::vector<float> recording;
};

// A playback whose start begins a recording on the shared context, as the server's measurement does.
class CRecordingPlayback : public CAudioServer::CPlaybackTask {
 public:
  CRecordingPlayback(std::shared_ptr<IAudioSampleBuffer> buffer, CWindowsAsioSharedContext& shared, uint64_t frames,
                     const std::shared_ptr<Owner>& owner, bool failAtStart = false)
      : CPlaybackTask(std::move(buffer), owner->Callback(), owner, kPlaybackAndRecording),
        shared(shared), frames(frames), owner(owner), failAtStart(failAtStart) {}
  void OnPlaybackStarted(const uint64_t& start, CAudioServer&) override {
    starts.push_back(start);
    if (failAtStart) throw CException("Unsupported bit depth 12", UnexpectedError);
    recording = std::make_shared<CAudioServer::CRecordingTask>(owner->Callback(), owner,
                                                                CreateInterleavedAudioSampleBuffer(16, 1, frames, false), start);
    shared.ScheduleRecording(recording);
  }
  CWindowsAsioSharedContext& shared;
  const uint64_t frames;
  const std::shared_ptr<Owner> owner;
  const bool failAtStart;
  std::vector<uint64_t> starts;
  std::shared_ptr<CAudioServer::CRecordingTask> recording;
};

// `frames` of 16-bit interleaved stereo, silent but for a click of 0.5 at frame 0.
std::shared_ptr<IAudioSampleBuffer> Click(uint64_t frames) {
  std::shared_ptr<IAudioSampleBuffer> buffer = CreateInterleavedAudioSampleBuffer(16, 2, frames, false);
  for (uint64_t c = 0; c < 2; ++c) {
    auto it = buffer->GetChannelIterator(c);
    for (uint64_t i = 0; i < frames; ++i, it->Next()) it->GetSample().Set(i == 0 ? 0.5f : 0.0f);
  }
  buffer->SetLength(frames);
  return buffer;
}

size_t Loudest(const std::vector<float>& samples) {
  return static_cast<size_t>(std::max_element(samples.begin(), samples.end(), [](float a, float b) {
                               return std::fabs(a) < std::fabs(b);
                             }) -
                             samples.begin());
}

// `count` switches of 256 frames at 48 kHz.
void AdvanceSwitches(Sim::Testing::CScopedAsioMachine& machine, double count) {
  machine->Advance(std::llround(count * N * 1e7 / 48000));
}

// `count` switches, and then what they set off has run.
void RunSwitches(Sim::Testing::CScopedAsioMachine& machine, double count) {
  AdvanceSwitches(machine, count);
  machine->Settle();
}

// A context over `driver`, made the current one.
std::shared_ptr<CWindowsAsioSharedContext> MakeCurrent(CAudioServer& server, std::shared_ptr<CAsioComWrapper> driver) {
  auto context = std::make_shared<CWindowsAsioSharedContext>(server, std::move(driver));
  context->RegisterAsCurrentInstance();
  return context;
}

// What a driver's output channel played, as the 32-bit samples of the simulated interfaces.
std::vector<int32_t> Played(const std::string& key, long channel) {
  const auto bytes = Asio(key).Played(channel);
  std::vector<int32_t> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// Whether another object of the driver can take its buffers.
bool DriverFree(const Sim::AsioDriverDescription& d) {
  auto other = Testing::LoadDriver(d);
  ASIOBufferInfo info{ASIOFalse, 0, {nullptr, nullptr}};
  const bool free = other->CreateBuffers(&info, 1, N) == ASE_OK;
  if (free) other->DisposeBuffers();
  return free;
}

// A machine with the driver, a server, the driver's shared context registered as the current one, and an owner
// for the tasks scheduled on it.
struct Rig {
  explicit Rig(Sim::AsioDriverDescription d = Interface()) : description(std::move(d)) {}
  ~Rig() {
    CWindowsAsioSharedContext::ClearCurrentInstance();
    shared.reset();
  }
  std::shared_ptr<CWindowsAsioSharedContext> Make() { return MakeCurrent(server, wrapper); }
  void AdvanceSwitches(double count) { Kestrune::Audio::AdvanceSwitches(machine, count); }
  void RunSwitches(double count) { Kestrune::Audio::RunSwitches(machine, count); }
  // Input and output on channel 0 and pair 0, the input first.
  void OpenBoth() {
    shared->SetInput(kInput, 0);
    shared->SetOutput(kOutput, 0);
  }
  // Schedules a click of `clickFrames` whose start begins a recording of `frames`, both for `owner`.
  std::shared_ptr<CRecordingPlayback> Measure(uint64_t clickFrames, uint64_t frames, bool failAtStart = false) {
    auto playback = std::make_shared<CRecordingPlayback>(Click(clickFrames), *shared, frames, owner, failAtStart);
    shared->SchedulePlayback(playback);
    return playback;
  }
  // Schedules a click of `frames` to be played for `owner`.
  void Play(uint64_t frames) {
    shared->SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(Click(frames), owner->Callback(), owner));
  }
  // Input 0 hears output 0 after `delay` samples.
  void Room(double delay) { Asio(description.key).Loopback(Sim::Room{{Sim::RoomTap{0, 0, delay / 48000, 0, {}}}, {}}); }
  size_t JournalCount(const std::string& method) {
    return machine->GetJournal().Query("asio.IASIO." + method, description.key).size();
  }
  // Whether another driver object can take the buffers: the context left none behind.
  bool DriverFree() { return Kestrune::Audio::DriverFree(description); }

  Sim::AsioDriverDescription description;
  Sim::Testing::CScopedAsioMachine machine{{description}};
  std::shared_ptr<CAsioComWrapper> wrapper = Testing::LoadDriver(description);
  CAudioServer server;
  std::shared_ptr<CWindowsAsioSharedContext> shared = Make();
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST(AsioSharedContext, TheDriverRunsAtTheFormatsRateOrTheOpenFails) {
  struct Case {
    double driverRate;
    std::vector<double> accepted;
    uint64_t formatRate;
    const char* error;  // empty: opened
  };
  const Case cases[] = {
      {44100, {44100, 48000}, 48000, ""},
      {48000, {44100, 48000}, 48000, ""},
      {44100, {44100}, 48000, "IASIO::setSampleRate(48000) failed with -995("},
  };
  for (const Case& c : cases) {
    auto d = Interface();
    d.rate = c.driverRate;
    d.rates = c.accepted;
    Rig rig(d);
    CAudioStreamFormat format = kOutput;
    format.sampleRate = c.formatRate;
    if (*c.error) {
      ExpectException([&] { rig.shared->SetOutput(format, 0); }, Literal(c.error) + ".*", UnexpectedError);
      EXPECT_EQ(rig.JournalCount("createBuffers"), 0u);
    } else {
      rig.shared->SetOutput(format, 0);
      EXPECT_EQ(Asio(d.key).Rate(), 48000);
      EXPECT_TRUE(Asio(d.key).Running());
    }
  }
}

TEST(AsioSharedContext, InputAndOutputMustShareTheirRate) {
  Rig rig;
  rig.shared->SetInput(kInput, 0);
  CAudioStreamFormat output = kOutput;
  output.sampleRate = 44100;
  ExpectException([&] { rig.shared->SetOutput(output, 0); },
                  Literal("ASIO requires the same sample rate for input and output, input sample rate is set to "
                                   "48000, output sample rate to 44100"),
                  UnexpectedError);
  EXPECT_FALSE(Asio(rig.description.key).Running()) << "stopped before the refusal";
  EXPECT_EQ(rig.JournalCount("createBuffers"), 1u) << "the refusal comes before the driver is touched";
}

// A negative latency would put the recording's start before the playback's, or wrap it past every
// position the driver reaches: the owner would wait for ever.
TEST(AsioSharedContext, NegativeLatencyOverridesAreRefusedBeforeTheDriverIsTouched) {
  struct Case {
    int32_t input, output;
    const char* error;
  };
  for (const Case c : {Case{-5, 0, "ASIO latency overrides must not be negative, input -5, output 0"},
                       Case{0, -5, "ASIO latency overrides must not be negative, input 0, output -5"},
                       Case{-7, -7, "ASIO latency overrides must not be negative, input -7, output -7"}}) {
    Rig rig;
    rig.server.asioInputLatencyOverride = c.input;
    rig.server.asioOutputLatencyOverride = c.output;
    ExpectException([&] { rig.shared->SetOutput(kOutput, 0); }, Literal(c.error), InvalidArgument);
    EXPECT_FALSE(Asio(rig.description.key).Running()) << c.error;
    EXPECT_EQ(rig.JournalCount("createBuffers"), 0u) << c.error;
    EXPECT_TRUE(rig.DriverFree()) << c.error;
  }
}

TEST(AsioSharedContext, RefusedSampleTypesAndLaterFailuresLeaveNoBuffers) {
  struct Case {
    const char* name;
    int32_t inputType, outputType0, outputType1;
    const char* failing;  // an IASIO method that fails after createBuffers, or empty
    std::string error;
  };
  const Case cases[] = {
      {"big-endian input", ASIOSTInt32MSB, ASIOSTInt32LSB, ASIOSTInt32LSB, "",
       "Unsupported ASIO sample type - bits per sample 32, big endian, 0 bit alignment"},
      {"aligned input", ASIOSTInt32LSB24, ASIOSTInt32LSB, ASIOSTInt32LSB, "",
       "Unsupported ASIO sample type - bits per sample 32, little endian, 24 bit alignment"},
      {"64-bit output", ASIOSTInt32LSB, ASIOSTFloat64LSB, ASIOSTFloat64LSB, "",
       "Unsupported ASIO sample type - bits per sample 64, little endian, 0 bit alignment"},
      {"outputs of two depths", ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt16LSB, "",
       "ASIO channel sample types differ, this is currently not supported"},
      {"integer and float outputs", ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTFloat32LSB, "",
       "ASIO channel sample types differ, this is currently not supported"},
      {"getChannelInfo", ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt32LSB, "getChannelInfo", "IASIO::getChannelInfo() failed with -999("},
      {"getLatencies", ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt32LSB, "getLatencies", "IASIO::getLatencies() failed with -999("},
      {"start", ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt32LSB, "start", "IASIO::start() failed with -999("},
  };
  for (const Case& c : cases) {
    auto d = Interface();
    d.inputs = {{"In 1", c.inputType}};
    d.outputs = {{"Out 1", c.outputType0}, {"Out 2", c.outputType1}};
    Rig rig(d);
    if (*c.failing)
      rig.machine->Fail({std::string("asio.IASIO.") + c.failing, d.key, Sim::FaultWhen::EveryCall(), Sim::FaultEffect::Return(ASE_HWMalfunction)});
    ExpectException(
        [&] {
          rig.shared->SetOutput(kOutput, 0);
          rig.shared->SetInput(kInput, 0);
        },
        Literal(c.error) + ".*", UnexpectedError);
    rig.machine->ClearFaults();
    EXPECT_EQ(rig.JournalCount("disposeBuffers"), rig.JournalCount("createBuffers")) << c.name;
    EXPECT_TRUE(rig.DriverFree()) << c.name;
    EXPECT_FALSE(Asio(d.key).Running()) << c.name;
  }
}

TEST(AsioSharedContext, TheInputIsMonoWhateverTheFormatGiven) {
  Rig rig;
  CAudioStreamFormat stereo = kInput;
  stereo.channelCount = 2;
  stereo.channelLayout = ChannelLayoutFromChannelCount(2);
  CWindowsAsioInputContext input(rig.shared, 1);
  rig.shared->SetInput(stereo, 1);
  auto format = input.GetStreamFormat();
  ASSERT_TRUE(format);
  EXPECT_EQ(format->channelCount, 1u);
  EXPECT_EQ(format->channelLayout, ChannelLayoutFromChannelCount(1));
  EXPECT_EQ(format->sampleRate, 48000u);
  EXPECT_EQ(rig.machine->GetJournal().Query("asio.IASIO.getChannelInfo").at(0).arguments, "1,input");
  CWindowsAsioOutputContext output(rig.shared, 1);
  EXPECT_FALSE(output.GetStreamFormat()) << "no output yet";
  rig.shared->SetOutput(kOutput, 1);
  EXPECT_EQ(*output.GetStreamFormat(), kOutput) << "the output's format is kept as given";
}

TEST(AsioSharedContext, TheRecordingStartsAfterBothLatenciesAndFindsTheRoomsDelay) {
  struct Case {
    int32_t inputOverride, outputOverride;
    uint64_t start;   // reported to the playback
    size_t click;     // in the recording
  };
  // The click physically returns at P + 420 + 110 + 300, with P = 0 for the first switch.
  const Case cases[] = {{0, 0, 420, 110}, {7, 7, 7, 830 - 14}, {0, 5, 5, 830 - 5}};
  for (const Case& c : cases) {
    Rig rig;
    rig.server.asioInputLatencyOverride = c.inputOverride;
    rig.server.asioOutputLatencyOverride = c.outputOverride;
    rig.Room(110);
    rig.OpenBoth();
    auto playback = rig.Measure(1000, 2048);
    rig.RunSwitches(16);
    ASSERT_EQ(playback->starts, std::vector<uint64_t>{c.start});
    EXPECT_EQ(rig.owner->Statuses(Task::kPlaybackAndRecording), std::vector<int32_t>{kTaskStatusFinished});
    ASSERT_EQ(rig.owner->Statuses(Task::kRecording), std::vector<int32_t>{kTaskStatusFinished});
    ASSERT_EQ(rig.owner->recording.size(), 2048u);
    EXPECT_EQ(Loudest(rig.owner->recording), c.click) << c.inputOverride << ", " << c.outputOverride;
    EXPECT_NEAR(rig.owner->recording[c.click], 0.5f, 1e-3);
    float peak = -1;
    EXPECT_TRUE(CWindowsAsioInputContext(rig.shared, 0).GetPeakLevel(peak));
    EXPECT_EQ(peak, 0.0f) << "the click has passed";
  }
}

// Buffers smaller than, not dividing, and larger than the latencies: the recording's first sample still
// comes from the matching offset of the switch that holds it.
TEST(AsioSharedContext, TheClickIsFoundAtTheRoomsDelayWhateverTheBufferSize) {
  for (const int32_t size : {64, 100, 257, 1000, 2048}) {
    auto d = Interface();
    d.bufferPreferred = size;
    d.bufferGranularity = 1;
    Rig rig(d);
    rig.Room(110);
    rig.OpenBoth();
    auto playback = rig.Measure(1000, 2048);
    rig.RunSwitches(48);
    // The driver's latencies grow with its buffer: L_out = 164 + size.
    ASSERT_EQ(playback->starts, std::vector<uint64_t>{164u + static_cast<uint64_t>(size)}) << size;
    ASSERT_EQ(rig.owner->Statuses(Task::kRecording), std::vector<int32_t>{kTaskStatusFinished}) << size;
    ASSERT_EQ(rig.owner->recording.size(), 2048u) << size;
    EXPECT_EQ(Loudest(rig.owner->recording), 110u) << size;
    EXPECT_NEAR(rig.owner->recording[110], 0.5f, 1e-3) << size;
  }
}

TEST(AsioSharedContext, PlaybackGoesToThePairAndItsPeakIsMeasured) {
  Rig rig;
  rig.shared->SetOutput(kOutput, 1);
  auto playback = std::make_shared<CAudioServer::CPlaybackTask>(Click(300), rig.owner->Callback(), rig.owner);
  CWindowsAsioOutputContext output(rig.shared, 1);
  output.Schedule(playback);
  rig.AdvanceSwitches(0.5);
  float peak = 0;
  EXPECT_TRUE(output.GetPeakLevel(peak));
  EXPECT_NEAR(peak, 0.5f, 1e-4) << "the first half holds the click";
  rig.RunSwitches(3);
  EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
  for (long channel : {2, 3}) {
    const auto samples = Played(rig.description.key, channel);
    ASSERT_GE(samples.size(), 3u * N);
    // Switch 0 plays the zeroed second half; the click written at switch 0 follows.
    const auto loud = std::find_if(samples.begin(), samples.end(), [](int32_t s) { return s != 0; });
    ASSERT_NE(loud, samples.end()) << channel;
    EXPECT_EQ(loud - samples.begin(), N) << channel;
    EXPECT_NEAR(*loud / 2147483648.0, 0.5, 1e-4);
  }
  EXPECT_TRUE(Asio(rig.description.key).Played(0).empty()) << "pair 1 is outputs 2 and 3";
}

// A playback that, as its start is reported, schedules the next one: the next one is played from the
// switch whose position its own start reports, never from the switch that reported the first.
TEST(AsioSharedContext, APlaybackScheduledAsAStartIsReportedStartsWhereItsSamplesArePlayed) {
  struct CStarts : CAudioServer::CPlaybackTask {
    CStarts(std::shared_ptr<IAudioSampleBuffer> buffer, const std::shared_ptr<Owner>& owner)
        : CPlaybackTask(std::move(buffer), owner->Callback(), owner) {}
    void OnPlaybackStarted(const uint64_t& start, CAudioServer&) override {
      starts.push_back(start);
      if (next) shared->SchedulePlayback(next);
    }
    std::vector<uint64_t> starts;
    CWindowsAsioSharedContext* shared = nullptr;
    std::shared_ptr<CAudioServer::CPlaybackTask> next;
  };
  Rig rig;
  rig.shared->SetOutput(kOutput, 0);
  // The second plays a click of 0.25 at its frame 0.
  std::shared_ptr<IAudioSampleBuffer> quieter = Click(600);
  for (uint64_t c = 0; c < 2; ++c) quieter->GetChannelIterator(c)->GetSample().Set(0.25f);
  auto first = std::make_shared<CStarts>(Click(1000), rig.owner);
  auto second = std::make_shared<CStarts>(quieter, rig.owner);
  first->shared = rig.shared.get();
  first->next = second;
  rig.shared->SchedulePlayback(first);
  rig.RunSwitches(8);
  ASSERT_EQ(first->starts, std::vector<uint64_t>{420});
  ASSERT_EQ(second->starts.size(), 1u);
  EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
  const auto samples = Played(rig.description.key, 0);
  const auto click = std::find_if(samples.begin(), samples.end(),
                                  [](int32_t v) { return std::fabs(v / 2147483648.0 - 0.25) < 1e-3; });
  ASSERT_NE(click, samples.end());
  // Written at position P, a sample is played N later (the DAC first plays the zeroed second half);
  // its start is reported at P + L_out.
  EXPECT_EQ(second->starts[0], static_cast<uint64_t>(click - samples.begin()) - N + 420);
}

TEST(AsioSharedContext, DropoutsAreLoggedAndTheTasksGoOn) {
  struct Case {
    int64_t repeat, jump;
    const char* text;  // empty: no dropout
  };
  const Case cases[] = {{-1, -1, ""},
                        {1, -1, "ASIO buffer droput, previous buffer was 0, current is 0"},
                        {-1, 3, "ASIO buffer droput, previous buffer was 512, current is 868"}};
  for (const Case& c : cases) {
    Rig rig;
    if (c.repeat >= 0) Asio(rig.description.key).RepeatIndex(c.repeat);
    if (c.jump >= 0) Asio(rig.description.key).JumpPosition(c.jump, 100);
    rig.OpenBoth();
    rig.Play(1200);
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { rig.RunSwitches(6); });
    if (*c.text)
      EXPECT_NE(log.find(c.text), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("droput"), std::string::npos) << log;
    EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
  }
}

TEST(AsioSharedContext, AResetOrResyncRequestEndsBothTasksWithStatusFour) {
  for (long selector : std::vector<long>{kAsioResetRequest, kAsioResyncRequest}) {
    Rig rig;
    rig.OpenBoth();
    rig.Measure(48000, 48000);
    rig.AdvanceSwitches(3);
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] {
      Asio(rig.description.key).Message(selector, 0);
      rig.machine->Settle();
    });
    EXPECT_NE(log.find(selector == kAsioResetRequest ? "ASIO reset requested" : "ASIO resynchronization requested"),
              std::string::npos)
        << log;
    EXPECT_EQ(rig.owner->Statuses(Task::kPlaybackAndRecording), std::vector<int32_t>{kTaskStatusReset});
    EXPECT_EQ(rig.owner->Statuses(Task::kRecording), std::vector<int32_t>{kTaskStatusReset});
    EXPECT_TRUE(rig.owner->recording.empty()) << "a reset recording has length 0";
    EXPECT_TRUE(Asio(rig.description.key).Running()) << "the driver itself is not reset";
  }
}

// The interface lost mid-measurement: the driver asks for a reset and stops. Both tasks end with status 4;
// once it is back, setting the context up again measures as before.
TEST(AsioSharedContext, AnInterfaceLostMidMeasurementEndsBothTasksAndCanBeSetUpAgain) {
  Rig rig;
  rig.Room(110);
  rig.OpenBoth();
  auto lost = std::make_shared<Owner>();
  rig.shared->SchedulePlayback(std::make_shared<CRecordingPlayback>(Click(48000), *rig.shared, 48000, lost));
  rig.AdvanceSwitches(3);
  Asio(rig.description.key).UnplugInterface();
  rig.machine->Settle();
  EXPECT_EQ(lost->Statuses(Task::kPlaybackAndRecording), std::vector<int32_t>{kTaskStatusReset});
  EXPECT_EQ(lost->Statuses(Task::kRecording), std::vector<int32_t>{kTaskStatusReset});
  EXPECT_FALSE(Asio(rig.description.key).Running());

  Asio(rig.description.key).PlugInterface();
  rig.machine->Settle();
  rig.shared->SetOutput(kOutput, 0);
  EXPECT_TRUE(Asio(rig.description.key).Running());
  rig.Measure(1000, 2048);
  rig.RunSwitches(16);
  ASSERT_EQ(rig.owner->Statuses(Task::kRecording), std::vector<int32_t>{kTaskStatusFinished});
  EXPECT_EQ(Loudest(rig.owner->recording), 110u);
}

// A current context whose only holder is the current pointer (its device was replaced by one of another
// API) goes when another context becomes current. Its driver's thread takes the instance lock in every
// callback, and the driver's stop waits for that thread: the old context must go after the lock.
TEST(AsioSharedContext, ReplacingTheCurrentContextStopsTheOldDriverOutsideTheInstanceLock) {
  const Sim::AsioDriverDescription first = Interface(), second = Sim::Testing::SimInterface("Other Interface");
  Sim::Testing::CScopedAsioMachine machine{{first, second}};
  CAudioServer server;
  auto old = std::make_shared<CWindowsAsioSharedContext>(server, Testing::LoadDriver(first));
  old->RegisterAsCurrentInstance();
  old->SetOutput(kOutput, 0);
  old.reset();
  auto replacement = std::make_shared<CWindowsAsioSharedContext>(server, Testing::LoadDriver(second));
  const Sim::FaultId stopHangs = Sim::Faults::Fail(
      {"asio.IASIO.stop", first.key, Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::HangUntilReleased()});
  auto registering = std::async(std::launch::async, [&] { replacement->RegisterAsCurrentInstance(); });
  const auto deadline = std::chrono::steady_clock::now() + Testing::kDeadlock;
  while (Sim::Faults::Hits(stopHangs) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(Sim::Faults::Hits(stopHangs), 1u) << "the old context stops its driver";
  // The old driver calls its host while its stop is under way.
  Asio(first.key).Message(kAsioResetRequest, 0);
  Sim::Faults::Release(stopHangs);
  Testing::FinishOrDie(registering, "making another context current");
  EXPECT_FALSE(Asio(first.key).Running());
  CWindowsAsioSharedContext::ClearCurrentInstance();
}

// Two drivers, each with a device object that holds it, and a server; an owner for the tasks.
struct TwoDrivers {
  ~TwoDrivers() { CWindowsAsioSharedContext::ClearCurrentInstance(); }
  // A click of `frames` on `context`, for `owner`.
  void Play(CWindowsAsioSharedContext& context, uint64_t frames) {
    context.SchedulePlayback(std::make_shared<CAudioServer::CPlaybackTask>(Click(frames), owner->Callback(), owner));
  }
  // Whether the second driver played the click alone, one buffer after its first switch.
  void ExpectTheClickPlayedWhole() {
    const auto samples = Played(second.key, 0);
    const auto loud = std::find_if(samples.begin(), samples.end(), [](int32_t s) { return s != 0; });
    ASSERT_NE(loud, samples.end());
    EXPECT_EQ(loud - samples.begin(), N);
    EXPECT_NEAR(*loud / 2147483648.0, 0.5, 1e-4);
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](int32_t s) { return s != 0; }), 1);
  }

  const Sim::AsioDriverDescription first = Interface(), second = Sim::Testing::SimInterface("Other Interface");
  Sim::Testing::CScopedAsioMachine machine{{first, second}};
  const std::shared_ptr<CAsioComWrapper> firstDriver = Testing::LoadDriver(first), secondDriver = Testing::LoadDriver(second);
  CAudioServer server;
  const std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

// The server releases its previous context only once the new one is open. The previous context's driver
// is stopped as the new context becomes the current one, before the new driver starts; the previous
// context, still held, keeps its set-up.
TEST(AsioSharedContext, AContextBecomingCurrentStopsThePreviousContextsDriverFirst) {
  TwoDrivers rig;
  auto old = MakeCurrent(rig.server, rig.firstDriver);
  old->SetOutput(kOutput, 0);
  RunSwitches(rig.machine, 3);
  auto replacement = MakeCurrent(rig.server, rig.secondDriver);
  EXPECT_FALSE(Asio(rig.first.key).Running());
  EXPECT_TRUE(DriverFree(rig.first)) << "its buffers were disposed";
  ASSERT_TRUE(old->GetOutputFormat());
  EXPECT_EQ(*old->GetOutputFormat(), kOutput);
  replacement->SetOutput(kOutput, 0);
  rig.Play(*replacement, 4 * N);
  RunSwitches(rig.machine, 6);
  EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
  rig.ExpectTheClickPlayedWhole();
}

// Should the previous context's driver fail to stop, it runs on until its context goes. Its switches (with
// their own time, or asking for the position) and its requests reach neither the new current context
// nor its tasks.
TEST(AsioSharedContext, APreviousDriverThatFailedToStopNeverReachesTheCurrentContext) {
  for (const bool timeInfo : {true, false}) {
    TwoDrivers rig;
    Asio(rig.first.key).UseTimeInfo(timeInfo);
    Asio(rig.second.key).UseTimeInfo(timeInfo);
    auto old = MakeCurrent(rig.server, rig.firstDriver);
    old->SetOutput(kOutput, 0);
    // Three switches ahead: the two drivers' positions differ.
    RunSwitches(rig.machine, 3);
    rig.machine->Fail({"asio.IASIO.stop", rig.first.key, Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::Return(ASE_HWMalfunction)});
    auto replacement = MakeCurrent(rig.server, rig.secondDriver);
    replacement->SetOutput(kOutput, 0);
    rig.Play(*replacement, 4 * N);
    const uint64_t oldCalls = Asio(rig.first.key).Callbacks();
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { RunSwitches(rig.machine, 6); });
    ASSERT_TRUE(Asio(rig.first.key).Running()) << timeInfo;
    EXPECT_GT(Asio(rig.first.key).Callbacks(), oldCalls) << "the old driver called its host meanwhile";
    EXPECT_EQ(log.find("droput"), std::string::npos) << timeInfo << log;
    EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished}) << timeInfo;
    rig.ExpectTheClickPlayedWhole();

    rig.Play(*replacement, 48000);
    Asio(rig.first.key).Message(kAsioResetRequest, 0);
    rig.machine->Settle();
    EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished})
        << timeInfo << ": the old driver's reset is not the current one's";
    Asio(rig.second.key).Message(kAsioResetRequest, 0);
    rig.machine->Settle();
    EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), (std::vector<int32_t>{kTaskStatusFinished, kTaskStatusReset})) << timeInfo;
  }
}

// A context whose driver failed to stop as it went: the driver, still held by its device, runs on, and no
// later context takes over the record it calls.
TEST(AsioSharedContext, ADriverThatFailedToStopNeverReachesALaterContext) {
  TwoDrivers rig;
  auto failing = MakeCurrent(rig.server, rig.firstDriver);
  failing->SetOutput(kOutput, 0);
  rig.machine->Fail({"asio.IASIO.stop", rig.first.key, Sim::FaultWhen::EveryCall(), Sim::FaultEffect::Return(ASE_HWMalfunction)});
  CWindowsAsioSharedContext::ClearCurrentInstance();
  failing.reset();
  ASSERT_TRUE(Asio(rig.first.key).Running());
  auto later = MakeCurrent(rig.server, rig.secondDriver);
  later->SetOutput(kOutput, 0);
  rig.Play(*later, 4 * N);
  const uint64_t strayCalls = Asio(rig.first.key).Callbacks();
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { RunSwitches(rig.machine, 6); });
  EXPECT_GT(Asio(rig.first.key).Callbacks(), strayCalls) << "the stray driver called its host meanwhile";
  EXPECT_EQ(log.find("droput"), std::string::npos) << log;
  EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
  rig.ExpectTheClickPlayedWhole();
  rig.machine->ClearFaults();
}

// The record a driver that failed to stop still calls is free again once that driver is released: an
// interface whose every stop fails, loaded again and again, uses none up.
TEST(AsioSharedContext, ADriverThatFailedToStopGivesItsRecordBackOnceReleased) {
  TwoDrivers rig;
  rig.machine->Fail({"asio.IASIO.stop", rig.first.key, Sim::FaultWhen::EveryCall(), Sim::FaultEffect::Return(ASE_HWMalfunction)});
  for (size_t round = 0; round <= CWindowsAsioSharedContext::kMaxContexts; ++round) {
    auto driver = Testing::LoadDriver(rig.first);
    auto failing = MakeCurrent(rig.server, driver);
    failing->SetOutput(kOutput, 0);
    CWindowsAsioSharedContext::ClearCurrentInstance();
    failing.reset();
    ASSERT_TRUE(Asio(rig.first.key).Running()) << round;
    driver.reset();
    ASSERT_FALSE(Asio(rig.first.key).Running()) << round;
  }
  rig.machine->ClearFaults();
  auto later = MakeCurrent(rig.server, rig.secondDriver);
  later->SetOutput(kOutput, 0);
  rig.Play(*later, 4 * N);
  RunSwitches(rig.machine, 6);
  EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
}

// Each context has a callback record of its own, free again once the context has gone; past the last one
// a context is refused with an error.
TEST(AsioSharedContext, ContextsPastTheLastCallbackRecordAreRefusedUntilOneGoes) {
  Rig rig;
  std::vector<std::shared_ptr<CWindowsAsioSharedContext>> alive;
  // Makes contexts until one is refused: how many.
  const auto fill = [&] {
    size_t made = 0;
    for (; made <= CWindowsAsioSharedContext::kMaxContexts; ++made) {
      try {
        alive.push_back(std::make_shared<CWindowsAsioSharedContext>(rig.server, rig.wrapper));
      } catch (const CException& e) {
        EXPECT_EQ(std::string(e.what()), "No more than " + std::to_string(CWindowsAsioSharedContext::kMaxContexts) +
                                             " ASIO driver contexts can be alive at once");
        EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
        break;
      }
    }
    return made;
  };
  // The rig's context holds one.
  const size_t room = fill();
  ASSERT_EQ(room, CWindowsAsioSharedContext::kMaxContexts - 1);
  alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(room / 2));
  EXPECT_EQ(fill(), 1u) << "the record of a context that went";
  alive.clear();
  EXPECT_EQ(fill(), room);
  alive.clear();
}

TEST(AsioSharedContext, MessagesAreAnsweredBySelector) {
  Rig rig;
  const auto ask = rig.shared->Callbacks().asioMessage;
  for (long selector = 0; selector <= 9; ++selector)
    EXPECT_EQ(ask(kAsioSelectorSupported, selector, nullptr, nullptr), selector >= 2 && selector <= 7 ? 1 : 0) << selector;
  EXPECT_EQ(ask(kAsioEngineVersion, 0, nullptr, nullptr), 2);
  EXPECT_EQ(ask(kAsioSupportsTimeInfo, 0, nullptr, nullptr), 1);
  for (long selector : std::vector<long>{kAsioBufferSizeChange, kAsioLatenciesChanged, kAsioSupportsTimeCode, 42})
    EXPECT_EQ(ask(selector, 0, nullptr, nullptr), 0) << selector;
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { ask(kAsioLatenciesChanged, 0, nullptr, nullptr); });
  EXPECT_NE(log.find("Unexpected ASIO message 6"), std::string::npos) << log;
}

TEST(AsioSharedContext, AFailedStopLeavesTheContextUsable) {
  Rig rig;
  rig.shared->SetOutput(kOutput, 0);
  rig.machine->Fail({"asio.IASIO.stop", rig.description.key, Sim::FaultWhen::NextCalls(1), Sim::FaultEffect::Return(ASE_HWMalfunction)});
  ExpectException([&] { rig.shared->RemoveOutput(); }, Literal("IASIO::stop() failed with -999(") + ".*", UnexpectedError);
  // The switches still reach the context, and the next stop goes through.
  rig.Play(300);
  rig.RunSwitches(3);
  EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
  rig.shared->RemoveOutput();
  EXPECT_FALSE(Asio(rig.description.key).Running());
  EXPECT_TRUE(rig.DriverFree());
}

TEST(AsioSharedContext, DeferredSwitchesAreServicedAfterwards) {
  Rig rig;
  Asio(rig.description.key).DirectProcess(false);
  rig.shared->SetOutput(kOutput, 0);
  rig.Play(600);
  rig.RunSwitches(4);
  EXPECT_EQ(rig.owner->Statuses(Task::kPlayback), std::vector<int32_t>{kTaskStatusFinished});
}

TEST(AsioSharedContext, ACancelledRecordingKeepsThePlaybacksPendingStart) {
  Rig rig;
  rig.OpenBoth();
  auto playback = rig.Measure(600, 1024);
  // Without an output the playback waits; a cancelled recording is dropped meanwhile.
  rig.shared->RemoveOutput();
  ASSERT_TRUE(playback->starts.empty());
  auto cancelled = std::make_shared<CAudioServer::CRecordingTask>(
      rig.owner->Callback(), rig.owner, CreateInterleavedAudioSampleBuffer(16, 1, 1024, false), 0);
  rig.shared->ScheduleRecording(cancelled);
  cancelled->cancelled = true;
  rig.AdvanceSwitches(2);
  rig.shared->SetOutput(kOutput, 0);
  rig.RunSwitches(12);
  EXPECT_EQ(playback->starts.size(), 1u) << "the playback's start was still reported";
  EXPECT_EQ(rig.owner->Statuses(Task::kRecording), std::vector<int32_t>{kTaskStatusFinished}) << "only the new recording reports";
}

TEST(AsioSharedContext, ASwitchWithoutItsSamplePositionIsSkipped) {
  Rig rig;
  Asio(rig.description.key).UseTimeInfo(false);
  rig.OpenBoth();
  Asio(rig.description.key).FailSamplePosition(2);
  auto playback = rig.Measure(600, 1024);
  rig.RunSwitches(12);
  EXPECT_EQ(playback->starts, std::vector<uint64_t>{2 * N + 420}) << "switches 0 and 1 were skipped";
  EXPECT_EQ(rig.owner->Statuses(Task::kRecording), std::vector<int32_t>{kTaskStatusFinished});
}

TEST(AsioSharedContext, AFailureOnTheDriversThreadFailsTheTasksInsteadOfEndingTheThread) {
  struct Case {
    const char* name;
    bool failAtStart;
    const char* throwing;  // a driver method that raises a structured exception in the switch
  };
  const Case cases[] = {{"a start that throws", true, ""}, {"a fault in getSamplePosition", false, "getSamplePosition"}};
  for (const Case& c : cases) {
    Rig rig;
    Asio(rig.description.key).UseTimeInfo(false);  // the switch asks for the position
    rig.OpenBoth();
    rig.Measure(600, 1024, c.failAtStart);
    if (*c.throwing) Asio(rig.description.key).Throw(c.throwing, 0xC0000005);
    rig.RunSwitches(4);
    EXPECT_EQ(rig.owner->Statuses(Task::kPlaybackAndRecording), std::vector<int32_t>{kTaskStatusFailed}) << c.name;
    EXPECT_FALSE(Asio(rig.description.key).ThreadEnded()) << c.name;
    rig.machine->ClearFaults();
  }
}

}  // namespace
}  // namespace Kestrune::Audio
