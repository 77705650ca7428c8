/*
 * Runs the ASIO writer against a simulated driver in virtual time. The fixture installs the driver
 * and loads it; a test then makes a writer, submits numbered samples, advances the clock to a
 * chosen buffer switch and compares what each output channel played, the stamps on returned
 * buffers and the listener's reports. Other tests inject driver faults or call the writer's static
 * callback table directly. That table serves one writer at a time, so a writer must be destroyed
 * before the next is made.
 */
#include "core/audio/windowsasioasynchronousaudiowriter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/audio/tests/asiotesting.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/shared/formatstring.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/clock.h"
#include "platform/win32/event.h"
#include "platform/win32/wait.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Platform::Sim::Asio;
using Testing::LoadDriver;

// Frames per buffer switch, half of the driver's double buffer. At 48 kHz a switch comes each
// 53333.3 ticks of 100 ns.
constexpr uint64_t N = 256;
const CAudioStreamFormat kStereo32{48000, 32, 2, 2, kSampleLayoutPlanar, false, false, 0};

struct Positions : ITimestampedAudioStreamPositionListener {
  void OnStreamPosition(uint32_t position, uint64_t time) override { seen.push_back({position, time}); }
  std::vector<std::pair<uint32_t, uint64_t>> seen;
};

struct Session : IAudioDeviceSessionEventListener {
  void OnSessionFormatChanged(void* context) override { ++formatChanges; }
  void OnSessionAccessLimitation(CAudioDeviceSessionAccessLimitations) override {}
  int formatChanges = 0;
};

class AsioWriter : public ::testing::Test {
 protected:
  // The default mapping crosses the channels, source 0 to output 3 and source 1 to output 0, so
  // that a mix-up of source and output indices is heard. The writer gets a plain pointer to the
  // session, which must outlive it.
  std::unique_ptr<CWindowsAsioAsynchronousAudioWriter> Make(CChannelMapping mapping = {{true, 3}, {true, 0}},
                                                            const CAudioStreamFormat& format = kStereo32) {
    return std::make_unique<CWindowsAsioAsynchronousAudioWriter>(wrapper, format, N, 4, &session, std::move(mapping), positions);
  }
  // A buffer of `frames` whose channel c holds (c + 1) * 1000 + i at frame i.
  void Submit(CWindowsAsioAsynchronousAudioWriter& writer, uint64_t frames) {
    auto buffer = writer.TryGetFreeBuffer();
    ASSERT_TRUE(buffer);
    // The writer's own buffers may be smaller than a test wants, as with the 600-frame one below.
    if (frames > buffer->GetCapacity()) buffer->SetCapacity(frames);
    buffer->SetLength(frames);
    auto& planar = dynamic_cast<CPlanarAudioSampleBufferBase&>(*buffer);
    // The two channels' values stay apart up to 1000 frames: the longest buffer here, 600 frames,
    // ends at 1599 on channel 0, below the 2000 where channel 1 begins.
    for (uint64_t c = 0; c < 2; ++c)
      for (uint64_t i = 0; i < frames; ++i) static_cast<int32_t*>(planar.GetChannelData(c))[i] = static_cast<int32_t>((c + 1) * 1000 + i);
    writer.Submit(std::move(buffer));
  }
  // Everything the channel has played since the driver started, one half per switch. An unopened
  // channel gives an empty vector, for which memcpy is skipped because data() may then be null.
  std::vector<int32_t> Played(long channel) {
    const auto bytes = Asio("Sim Interface").Played(channel);
    std::vector<int32_t> samples(bytes.size() / 4);
    if (!bytes.empty()) std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
  }
  // Advances to just after switch k (the driver started at `start`).
  void AdvanceToSwitch(int k) {
    // Computed from the start each time, so rounding does not add up over several calls: switch 1
    // lies at 53333 ticks, switch 2 at 106667.
    const LONGLONG at = start + std::llround(k * static_cast<double>(N) * 1e7 / 48000);
    machine->Advance(at - CClock::Now());
  }
  // Counts since the journal was last cleared, so tests compare a count before with one after.
  size_t Calls(const char* method) { return machine->GetJournal().Query(std::string("asio.IASIO.") + method).size(); }

  Sim::AsioDriverDescription description = Sim::Testing::SimInterface();
  // The members are built in this order: the machine must have the driver installed before the
  // wrapper loads it, and the start time is read last. Destruction runs backwards, so the wrapper
  // goes before the machine.
  Sim::Testing::CScopedAsioMachine machine{{description}};
  std::shared_ptr<CAsioComWrapper> wrapper = LoadDriver(description);
  std::shared_ptr<Positions> positions = std::make_shared<Positions>();
  Session session;
  LONGLONG start = CClock::Now();
};

TEST_F(AsioWriter, LeftGoesToChannelThreeAndRightToChannelZero) {
  auto writer = Make();
  Submit(*writer, N);
  AdvanceToSwitch(1);
  EXPECT_EQ(machine->GetJournal().Query("asio.IASIO.getChannelInfo").at(0).arguments, "3,output") << "source 0 first";
  const auto three = Played(3), zero = Played(0);
  // Two switches, 0 and 1, have each played one half. What the writer fills at switch 0 is heard
  // at switch 1, hence the submitted samples from index N on.
  ASSERT_EQ(three.size(), 2 * N);
  EXPECT_EQ(three[0], 0) << "switch 0 plays the cleared second half";
  EXPECT_EQ(three[N], 1000);
  EXPECT_EQ(three[2 * N - 1], 1000 + 255);
  EXPECT_EQ(zero[N], 2000);
  // An output outside the mapping is not opened, so it has no samples at all, not zeros.
  EXPECT_TRUE(Played(1).empty());
}

TEST_F(AsioWriter, AnEmptyQueueGivesAZeroHalfAndASilentTimelineEntry) {
  auto writer = Make();
  writer->SetTimelineEnabled(true);
  Submit(*writer, N);
  AdvanceToSwitch(3);  // switch 0 plays the buffer into half 0; switch 2 finds nothing for the same half
  const auto three = Played(3);
  ASSERT_EQ(three.size(), 4 * N);
  EXPECT_EQ(three[N], 1000);
  // This is half 0 again, which held the buffer's samples one round earlier. If the writer did not
  // clear it, they would sound a second time.
  EXPECT_EQ(three[3 * N], 0);
  EXPECT_EQ(three[4 * N - 1], 0);
  const auto entries = writer->GetTimeline()->TakeTimelineEntries();
  ASSERT_EQ(entries.size(), 7u);  // switch 0: N audio; switches 1 to 3: 0 audio and N silent
  EXPECT_EQ(entries[0].frames, N);
  EXPECT_FALSE(entries[0].silent);
  for (size_t i = 1; i < 7; i += 2) {
    EXPECT_EQ(entries[i].frames, 0u);
    EXPECT_FALSE(entries[i].silent);
    EXPECT_EQ(entries[i + 1].frames, N);
    EXPECT_TRUE(entries[i + 1].silent);
    EXPECT_EQ(entries[i].timestamp, entries[i + 1].timestamp);
  }
}

TEST_F(AsioWriter, ShortBuffersShareASwitchAndLongOnesSpanSeveral) {
  auto writer = Make();
  Submit(*writer, 0);
  Submit(*writer, 100);
  // Switch 0 takes the 100 frames and 156 of the long buffer, switch 1 the next 256, and switch 2
  // the last 188.
  Submit(*writer, 600);
  const LONGLONG started = CClock::Now();
  AdvanceToSwitch(0);
  // The empty buffer and the short one are back at once; the long one is still playing.
  int free = 0;
  std::vector<std::unique_ptr<IAudioSampleBuffer>> back;
  while (auto b = writer->TryGetFreeBuffer()) back.push_back(std::move(b));
  free = static_cast<int>(back.size());
  // The three are the pool's unused fourth buffer, the empty one and the short one.
  EXPECT_EQ(free, 3);
  AdvanceToSwitch(2);
  EXPECT_EQ(Asio("Sim Interface").Switches(), 3u);
  auto longOne = writer->TryGetFreeBuffer();
  ASSERT_TRUE(longOne) << "returned by the switch that copied its last frame";
  auto& stamped = dynamic_cast<CTimestampedPlanarAudioSampleBufferBase&>(*longOne);
  // 100 frames were queued ahead of this buffer, and what is written at one switch plays from the
  // next, N frames later.
  EXPECT_EQ(stamped.streamPosition, N + 100);
  // Played from switch 2: position 512 at t2 = start + 106667 ticks; frame N + 100 is heard after the
  // output latency of N: (356 + 256 - 512) frames = 20833.3 ticks after t2.
  EXPECT_EQ(stamped.timestamp, static_cast<uint64_t>(started + 106667 + 20833));
  const auto three = Played(3);
  ASSERT_EQ(three.size(), 3 * N);
  EXPECT_EQ(three[N + 99], 1000 + 99);
  EXPECT_EQ(three[N + 100], 1000) << "the long buffer follows in the same half";
  EXPECT_EQ(three[2 * N], 1000 + 156);
}

// Odd sizes: 37-frame switches fed with 50-frame buffers. The frames come out in order and without gaps, and
// consecutive buffers are stamped 50 frames apart in time and position.
TEST(AsioWriterOddSizes, BuffersThatDoNotFitTheSwitchPlayInOrderAndAreStampedApart) {
  constexpr uint64_t n = 37, length = 50;
  auto description = Sim::Testing::SimInterface();
  // Lowers the driver's minimum so that a size of 37 frames is accepted.
  description.bufferMin = 1;
  Sim::Testing::CScopedAsioMachine machine{{description}};
  auto wrapper = LoadDriver(description);
  auto writer = std::make_unique<CWindowsAsioAsynchronousAudioWriter>(wrapper, kStereo32, n, 4, nullptr,
                                                                      CChannelMapping{{true, 0}, {true, 1}}, nullptr);
  // Counting from 1 keeps the samples distinct from the zeros of silence.
  int32_t next = 1;
  for (int b = 0; b < 3; ++b) {
    auto buffer = writer->TryGetFreeBuffer();
    buffer->SetCapacity(length);
    buffer->SetLength(length);
    auto* left = static_cast<int32_t*>(dynamic_cast<CPlanarAudioSampleBufferBase&>(*buffer).GetChannelData(0));
    for (uint64_t i = 0; i < length; ++i) left[i] = next++;
    writer->Submit(std::move(buffer));
  }
  // Switches 0 to 5 play six halves, 222 frames. The first half is silent, the 150 submitted
  // frames fill indices 37 to 186, and the rest must be zero.
  machine->Advance(std::llround(5 * static_cast<double>(n) * 1e7 / 48000) + 1);
  const auto bytes = Asio("Sim Interface").Played(0);
  ASSERT_EQ(bytes.size(), 6 * n * 4);
  std::vector<int32_t> played(bytes.size() / 4);
  std::memcpy(played.data(), bytes.data(), bytes.size());
  for (uint64_t i = 0; i < 3 * length; ++i) EXPECT_EQ(played[n + i], static_cast<int32_t>(i + 1)) << i;
  for (uint64_t i = n + 3 * length; i < played.size(); ++i) EXPECT_EQ(played[i], 0) << i;
  std::vector<std::unique_ptr<IAudioSampleBuffer>> free;
  while (auto b = writer->TryGetFreeBuffer()) free.push_back(std::move(b));
  ASSERT_EQ(free.size(), 4u);
  const double apart = length * 1e7 / 48000;
  // free[0] is the buffer that was never submitted and has no stamp to compare, so the first pair
  // is 1 and 2.
  for (size_t i = 2; i < 4; ++i) {
    const auto& earlier = dynamic_cast<CTimestampedPlanarAudioSampleBufferBase&>(*free[i - 1]);
    const auto& later = dynamic_cast<CTimestampedPlanarAudioSampleBufferBase&>(*free[i]);
    EXPECT_EQ(later.streamPosition - earlier.streamPosition, length);
    // 50 frames last 10416.67 ticks, and stamps are whole ticks, so two differences may vary by a
    // tick.
    EXPECT_NEAR(static_cast<double>(later.timestamp - earlier.timestamp), apart, 1.0);
  }
}

TEST_F(AsioWriter, ABufferPlayedInOneSwitchIsStampedWithItsPresentationTime) {
  auto writer = Make();
  Submit(*writer, N);
  const LONGLONG started = CClock::Now();
  AdvanceToSwitch(0);
  std::unique_ptr<IAudioSampleBuffer> buffer;
  for (int i = 0; i < 4; ++i) buffer = writer->TryGetFreeBuffer();  // the played one comes back last
  ASSERT_TRUE(buffer);
  auto& stamped = dynamic_cast<CTimestampedPlanarAudioSampleBufferBase&>(*buffer);
  EXPECT_EQ(stamped.streamPosition, N);
  // (N + latency N - position 0) frames at 48 kHz = 106666.7 ticks after the switch.
  EXPECT_EQ(stamped.timestamp, static_cast<uint64_t>(started + 106666));
  ASSERT_EQ(positions->seen.size(), 1u);
  // Listeners get nanoseconds, while the clock counts 100 ns ticks, hence the factor 100.
  EXPECT_EQ(positions->seen[0], (std::pair<uint32_t, uint64_t>{0, static_cast<uint64_t>(started) * 100}));
}

TEST_F(AsioWriter, WithoutTimeInformationPositionsAreExtrapolatedFromZero) {
  // Both sources of a position are switched off, so the writer counts N frames per switch by
  // itself and reports the time as 0.
  Asio("Sim Interface").UseTimeInfo(false);
  Asio("Sim Interface").FailSamplePosition(1000);
  auto writer = Make();
  AdvanceToSwitch(3);
  ASSERT_EQ(positions->seen.size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(positions->seen[k], (std::pair<uint32_t, uint64_t>{k * 256, 0})) << k;
}

TEST_F(AsioWriter, WithSamplePositionsTheDriversPositionsAreReported) {
  Asio("Sim Interface").UseTimeInfo(false);
  auto writer = Make();
  const LONGLONG started = CClock::Now();
  AdvanceToSwitch(1);
  ASSERT_EQ(positions->seen.size(), 2u);
  EXPECT_EQ(positions->seen[1], (std::pair<uint32_t, uint64_t>{256, static_cast<uint64_t>(started + 53333) * 100}));
}

TEST_F(AsioWriter, SelectorAnswers) {
  auto writer = Make();
  // A static function, as the driver calls it without an object; it must find the current writer
  // itself, or cope with none.
  const auto ask = CWindowsAsioAsynchronousAudioWriter::callbacks.asioMessage;
  struct Case {
    long selector, value, answer;
  };
  // Selector 1 asks whether the selector given as the value is supported, as the log text below
  // shows: 2 and 7 are, 1 and 8 are not.
  const Case cases[] = {{1, 2, 1}, {1, 7, 1}, {1, 1, 0}, {1, 8, 0}, {2, 0, 2}, {7, 0, 1}, {8, 0, 0}, {9, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ask(c.selector, c.value, nullptr, nullptr), c.answer) << c.selector << "," << c.value;
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { ask(1, 8, nullptr, nullptr); });
  EXPECT_NE(log.find("ASIO driver queried support for unknown ASIO selector 8"), std::string::npos) << log;
  // Each of the four answers 0 and yet tells the session listener once, which makes the count of
  // 4.
  for (long selector : {3, 4, 5, 6}) EXPECT_EQ(ask(selector, 0, nullptr, nullptr), 0);
  EXPECT_EQ(session.formatChanges, 4);
  writer.reset();
  ask(3, 0, nullptr, nullptr);
  EXPECT_EQ(session.formatChanges, 4) << "no writer, no listener";
}

TEST_F(AsioWriter, AResetRequestFromTheDriverReachesTheSessionListener) {
  auto writer = Make();
  machine->Settle();
  Asio("Sim Interface").SetHardwareRate(44100);
  machine->Settle();
  EXPECT_EQ(session.formatChanges, 1);
}

TEST_F(AsioWriter, AResetIsFollowedByANewWriterNeverTwoAtOnce) {
  auto writer = Make();
  machine->Settle();
  Asio("Sim Interface").SetHardwareRate(44100);
  machine->Settle();
  ASSERT_EQ(session.formatChanges, 1);
  // What the engine does on the format change: the old writer goes, then the new one comes.
  machine->GetJournal().Clear();
  // Needed before the assignment: writer = Make() alone would build the new writer while the old
  // one still lives, and the constructor refuses a second.
  writer.reset();
  writer = Make();
  // Keeps the four calls that change the driver's state, in order, without the 11 characters of
  // "asio.IASIO.".
  std::vector<std::string> calls;
  for (const auto& e : machine->GetJournal().Query("asio.IASIO.*"))
    if (e.point == "asio.IASIO.stop" || e.point == "asio.IASIO.disposeBuffers" || e.point == "asio.IASIO.createBuffers" ||
        e.point == "asio.IASIO.start")
      calls.push_back(e.point.substr(11));
  EXPECT_EQ(calls, (std::vector<std::string>{"stop", "disposeBuffers", "createBuffers", "start"}));
  EXPECT_EQ(machine->GetJournal().Query("asio.IASIO.setSampleRate").size(), 1u) << "back to the stream's 48 kHz";
  EXPECT_EQ(Asio("Sim Interface").Rate(), 48000);
}

TEST_F(AsioWriter, ASecondWriterIsRefusedBeforeItTouchesTheDriver) {
  auto writer = Make();
  // Counted after the first writer is up, so the refused one must add nothing. Even a query of the
  // rate would mean that it had reached the driver.
  const size_t creates = Calls("createBuffers"), rates = Calls("getSampleRate");
  // The message prints a pointer, whose 0x prefix depends on the C library, so the pattern makes
  // it optional.
  ExpectException([&] { Make(); }, "Another WindowsAsioAsynchronousAudioWriter instance (0x)?[0-9a-f]+ is already running", 3);
  EXPECT_EQ(Calls("createBuffers"), creates);
  EXPECT_EQ(Calls("getSampleRate"), rates);
  Submit(*writer, N);
  AdvanceToSwitch(1);
  EXPECT_EQ(Played(3)[N], 1000) << "the first writer still plays into its own buffers";
}

TEST_F(AsioWriter, ConstructionSetsTheRateAndReportsDriverFailures) {
  CAudioStreamFormat at44 = kStereo32;
  at44.sampleRate = 44100;
  // Destroyed at once, because the next construction would otherwise be refused as a second
  // writer.
  Make({{true, 0}}, at44).reset();
  EXPECT_EQ(machine->GetJournal().Query("asio.IASIO.setSampleRate").at(0).arguments, std::to_string(44100.0));
  CAudioStreamFormat at96 = kStereo32;
  at96.sampleRate = 96000;
  ExpectException([&] { Make({{true, 0}}, at96); }, Literal("IASIO::setSampleRate(96000.000000) failed with -995()"), 3);
  Sim::Faults::Fail({"asio.IASIO.createBuffers", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(ASE_NoMemory)});
  ExpectException([&] { Make(); }, Literal("IASIO::createBuffers() failed with -994()"), 3);
  Sim::Faults::Fail({"asio.IASIO.getBufferSize", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(ASE_NotPresent)});
  ExpectException([&] { Make(); }, Literal("IASIO::getBufferSize() failed with -1000()"), 3);
  // Three constructions have just thrown. This one succeeds only if each of them gave up its claim
  // to be the single writer.
  auto writer = Make();
  ExpectException([&] { writer->Submit(CreateInterleavedAudioSampleBuffer(32, 2, N, false)); },
                  Literal("Unsupported audio sample layout 1"), 3);
}

// A planar buffer not of the writer's format (a producer still holding another writer's buffer) would be read
// past its channels or samples on the driver's thread: it is refused and stays with the caller.
TEST_F(AsioWriter, ABufferOfAnotherFormatIsRefused) {
  auto writer = Make();
  struct Case {
    uint64_t bits, channels;
  };
  for (const Case c : {Case{32, 1}, Case{16, 2}, Case{24, 2}}) {
    CAudioStreamFormat other = kStereo32;
    other.bitsPerSample = c.bits;
    other.channelCount = c.channels;
    // The buffer has the class the writer works with, so the refusal must come from comparing
    // channels and bits, not from a failed cast.
    std::unique_ptr<IAudioSampleBuffer> buffer = CreatePlanarAudioSampleBufferOf<CTimestampedPlanarAudioSampleBufferBase>(other, N);
    buffer->SetLength(N);
    ExpectException([&] { writer->Submit(std::move(buffer)); },
                    Literal(FormatString("Unsupported audio sample buffer of %llu channels and %llu bits",
                                         static_cast<unsigned long long>(c.channels), static_cast<unsigned long long>(c.bits))),
                    3);
    // std::move is only a cast. The pointer stays set because Submit throws before it takes the
    // buffer over, which requires an rvalue reference parameter: one passed by value would have
    // emptied it.
    EXPECT_TRUE(buffer) << "left with the caller";
  }
  AdvanceToSwitch(1);
  EXPECT_EQ(Played(3)[N], 0) << "nothing was queued";
}

TEST_F(AsioWriter, FailuresAfterCreateBuffersDisposeTheBuffers) {
  struct Case {
    const char* point;
    Sim::FaultEffect effect;
    std::string text;
    int kind;
  };
  const std::string clsid = Testing::ClsidText(description);
  // The steps that follow createBuffers fail one at a time. An error code gives an exception of
  // kind 3, a structured exception inside the driver one of kind 13.
  const Case cases[] = {
      {"asio.IASIO.getChannelInfo", Sim::FaultEffect::Return(ASE_InvalidParameter), Literal("IASIO::getChannelInfo() failed with -998()"), 3},
      {"asio.IASIO.getLatencies", Sim::FaultEffect::Return(ASE_HWMalfunction), Literal("IASIO::getLatencies() failed with -999()"), 3},
      {"asio.IASIO.start", Sim::FaultEffect::Return(ASE_HWMalfunction), Literal("IASIO::start() failed with -999()"), 3},
      {"asio.IASIO.start", Sim::FaultEffect::ThrowException(0xC0000005),
       Literal("IASIO::start on device Sim Interface(" + clsid + ") caused a structured exception 0xc0000005"), 13},
  };
  for (const Case& c : cases) {
    const auto fault = Sim::Faults::Fail({c.point, "", Sim::FaultWhen::NextCalls(), c.effect});
    const size_t disposals = Calls("disposeBuffers");
    ExpectException([&] { Make(); }, c.text, c.kind);
    // Exactly one disposal: none would leave the driver holding buffers of a writer that does not
    // exist, and two would mean that the cleanup ran twice.
    EXPECT_EQ(Calls("disposeBuffers"), disposals + 1) << c.point;
    Sim::Faults::Release(fault);
  }
  // The driver is free again: a new driver object may take it.
  auto other = Sim::Testing::CreateDriver(description);
  ASSERT_EQ(other->init(nullptr), ASIOTrue);
  ASIOBufferInfo info{ASIOFalse, 0, {}};
  EXPECT_EQ(other->createBuffers(&info, 1, N, &CWindowsAsioAsynchronousAudioWriter::callbacks), ASE_OK);
  EXPECT_EQ(other->disposeBuffers(), ASE_OK);
}

TEST_F(AsioWriter, SampleTypesItCannotCopyAreRefusedAfterDisposal) {
  struct Case {
    // The types of outputs 3 and 0, which the mapping below gives to sources 0 and 1.
    int32_t first, second;
    std::string text;
  };
  const Case cases[] = {
      {ASIOSTInt32LSB16, ASIOSTInt32LSB16, Literal("Unsupported ASIO sample type - bits per sample 32, little endian, 16 bit alignment")},
      {ASIOSTInt32MSB, ASIOSTInt32MSB, Literal("Unsupported ASIO sample type - bits per sample 32, big endian, 0 bit alignment")},
      {ASIOSTFloat64LSB, ASIOSTFloat64LSB, Literal("Unsupported ASIO sample type - bits per sample 64, little endian, 0 bit alignment")},
      {ASIOSTInt32LSB, ASIOSTInt16LSB, Literal("ASIO channel sample types differ, this is currently not supported")},
      {ASIOSTInt16LSB, ASIOSTInt16LSB, Literal("ASIO sample type of 16 bits does not match the stream's 32 bits")},
      // Integer bytes played as floats would be noise at any level, not the stream.
      {ASIOSTFloat32LSB, ASIOSTFloat32LSB, Literal("ASIO floating point samples do not match the stream's integer samples")},
      {ASIOSTFloat32LSB, ASIOSTInt32LSB, Literal("ASIO channel sample types differ, this is currently not supported")},
  };
  for (const Case& c : cases) {
    auto d = Sim::Testing::SimInterface("Typed");
    d.outputs[3].type = c.first;
    d.outputs[0].type = c.second;
    Sim::InstallAsioDriver(d);
    auto typed = LoadDriver(d);
    ExpectException([&] { CWindowsAsioAsynchronousAudioWriter(typed, kStereo32, N, 2, nullptr, {{true, 3}, {true, 0}}, nullptr); },
                    c.text, 3);
    // The journal keeps the calls of earlier cases, so back() picks the latest; the result "0"
    // says that the driver accepted the disposal.
    EXPECT_EQ(machine->GetJournal().Query("asio.IASIO.disposeBuffers", "Typed").back().result, "0");
    Sim::Faults::ClearAll();
  }
}

TEST_F(AsioWriter, DriverFaultsInsideTheCallbackAreCaughtAndLoggedOnce) {
  struct Case {
    const char* method;
    bool timeInfo;
  };
  // With time information the switch brings its own position, so getSamplePosition is tested with
  // it off.
  for (const Case c : {Case{"getSamplePosition", false}, Case{"outputReady", true}}) {
    Asio("Sim Interface").UseTimeInfo(c.timeInfo);
    positions->seen.clear();
    std::unique_ptr<CWindowsAsioAsynchronousAudioWriter> writer = Make();
    // Set after construction, so that it strikes inside the buffer switches and not in the
    // constructor.
    const auto fault = Asio("Sim Interface").Throw(c.method, 0xC0000005);
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
      const LONGLONG now = CClock::Now();
      // 4 × 53334 ticks reach just past four periods of 53333.3, enough for the four position
      // reports checked below.
      machine->Advance(now + 4 * 53334 - CClock::Now());
    });
    EXPECT_FALSE(Asio("Sim Interface").ThreadEnded()) << c.method;
    EXPECT_GE(positions->seen.size(), 4u) << c.method << ": the switches go on";
    const std::string text = std::string("IASIO::") + c.method + " on device Sim Interface";
    const size_t first = log.find(text);
    EXPECT_NE(first, std::string::npos) << log;
    // The fault stays in place over several switches, so a second match would mean a log line for
    // each of them.
    EXPECT_EQ(log.find(text, first + 1), std::string::npos) << "logged once";
    Sim::Faults::Release(fault);
    writer.reset();
    start = CClock::Now();
  }
}

TEST_F(AsioWriter, AFaultInStopStillDisposesTheBuffers) {
  auto writer = Make();
  machine->Settle();
  // The writer's destructor calls stop. An exception that escaped from there would end the
  // process, so it must be caught and the disposal still be made.
  const auto fault = Asio("Sim Interface").Throw("stop", 0xC0000005);
  const size_t disposals = Calls("disposeBuffers");
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { writer.reset(); });
  EXPECT_NE(log.find("IASIO::stop on device Sim Interface"), std::string::npos) << log;
  EXPECT_EQ(Calls("disposeBuffers"), disposals + 1);
  EXPECT_FALSE(Asio("Sim Interface").Running()) << "disposeBuffers stops the driver";
  Sim::Faults::Release(fault);
}

// A driver whose position runs ahead of what was written, without a system time: the frames would be heard
// before the clock's origin, so they are stamped 0 rather than with a wrapped time.
TEST_F(AsioWriter, APositionAheadOfTheWrittenFramesIsStampedZero) {
  auto writer = Make();
  machine->Settle();
  Submit(*writer, N);
  ASIOTime time{};
  time.timeInfo.flags = kSamplePositionValid;
  time.timeInfo.samplePosition = AsioSplit<ASIOSamples>(100 * N);
  // Called on the test's thread as the driver would call it, with a position of 25600 frames, far
  // beyond the few hundred written. The presentation time is then negative, and as an unsigned
  // number it would wrap to a huge one.
  CWindowsAsioAsynchronousAudioWriter::callbacks.bufferSwitchTimeInfo(&time, 1, ASIOTrue);
  std::unique_ptr<IAudioSampleBuffer> buffer;
  // The three unused buffers come first, then the one just played.
  for (int i = 0; i < 4; ++i) buffer = writer->TryGetFreeBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(dynamic_cast<CTimestampedPlanarAudioSampleBufferBase&>(*buffer).timestamp, 0u);
}

// The engine ends the writer while the driver's thread is inside a buffer switch: the end waits for the
// switch, and no callback reaches the writer afterwards.
TEST_F(AsioWriter, AWriterEndedDuringABufferSwitchWaitsForIt) {
  // Holds the driver's thread inside a switch: entered tells the test that the callback is
  // running, and release lets it return. Both events are manual-reset, so once release is set a
  // later call would pass straight through and still be counted.
  struct Blocking : ITimestampedAudioStreamPositionListener {
    void OnStreamPosition(uint32_t, uint64_t) override {
      ++calls;
      SetEvent(entered);
      WaitForSingleObject(release, INFINITE);
    }
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> calls{0};
  };
  auto blocking = std::make_shared<Blocking>();
  auto writer = std::make_unique<CWindowsAsioAsynchronousAudioWriter>(wrapper, kStereo32, N, 4, &session,
                                                                      CChannelMapping{{true, 0}, {true, 1}}, blocking);
  Submit(*writer, N);
  AdvanceToSwitch(0);
  // A timeout of 0: the callback must already be inside when the advance returns.
  ASSERT_EQ(WaitForSingleObject(blocking->entered, 0), WAIT_OBJECT_0) << "the switch is under way";
  {
    // Destroyed on another thread because the destructor waits for the switch. On this thread the
    // line that sets release would never be reached.
    Testing::CLayerTask end([&] { writer.reset(); });
    SetEvent(blocking->release);
    machine->Settle();
    EXPECT_TRUE(end.Done());
  }
  EXPECT_FALSE(Asio("Sim Interface").Running());
  // 50 ms are more than nine switch periods, so a driver still calling back would raise the count
  // above 1.
  machine->AdvanceMilliseconds(50);
  EXPECT_EQ(blocking->calls.load(), 1);
  CloseHandle(blocking->entered);
  CloseHandle(blocking->release);
}

TEST_F(AsioWriter, FlushDropsTheQueueButFinishesThePlayingBuffer) {
  auto writer = Make();
  // 300 frames need two switches, 256 and then 44, so the flush arrives while this buffer is half
  // played.
  Submit(*writer, 300);
  Submit(*writer, N);
  AdvanceToSwitch(0);
  // False, as a buffer is still being played when the flush is requested.
  EXPECT_FALSE(writer->RequestFlush());
  AdvanceToSwitch(1);
  const auto three = Played(3);
  ASSERT_EQ(three.size(), 2 * N);
  AdvanceToSwitch(2);
  const auto later = Played(3);
  EXPECT_EQ(later[2 * N], 1000 + 256) << "the rest of the playing buffer";
  // Without the flush the second buffer would begin here, with the value 1000.
  EXPECT_EQ(later[2 * N + 44], 0) << "the queued buffer was dropped";
  int free = 0;
  while (writer->TryGetFreeBuffer()) ++free;
  // The dropped buffer returns to the pool as well; otherwise the producer would lose one at each
  // flush.
  EXPECT_EQ(free, 4);
}

TEST_F(AsioWriter, DestructionStopsAndDisposes) {
  auto writer = Make();
  machine->Settle();
  EXPECT_TRUE(Asio("Sim Interface").Running());
  writer.reset();
  EXPECT_FALSE(Asio("Sim Interface").Running());
  EXPECT_EQ(machine->GetJournal().Query("asio.IASIO.disposeBuffers").back().result, "0");
  // The temporary writer is built and destroyed within the expression, so this also shows that the
  // single-writer claim was given up.
  EXPECT_NO_THROW(Make()) << "a new writer may follow";
}

}  // namespace
}  // namespace Kestrune::Audio
