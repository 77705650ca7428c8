/*
 * Drives the WASAPI render writer against a simulated machine, so that timing, endpoint contents
 * and failures can be checked to the frame. Audio takes one path in these tests: a buffer is taken
 * from the writer's pool, filled, given a length and submitted, then the writer's thread copies it
 * to the endpoint and the buffer becomes free again. Simulated time moves through the machine's
 * advance calls, and settling lets the threads act on what is already due. Results are read from
 * the recorder's taps, the pool, the timeline and the log. A recorder has to be started before the
 * writer whose stream it is to capture.
 */
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/audio/tests/wasapitesting.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/coreaudio/avrt.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CLayerTask;
using Testing::Device;

// One millisecond in 100 ns units, the unit in which a 48 kHz frame lasts about 208 ticks.
constexpr LONGLONG kMs = 10000;
// Two 16-bit channels make a frame 4 bytes, which is why the tests find frame n at byte 4 * n of a
// tap.
const CAudioStreamFormat kStereo16{48000, 16, 2, 2, kSampleLayoutInterleaved, false, false, 0};

// Keeps each position in order of arrival, repeats included, so that a test can prove none was
// reported twice.
class Positions : public IAudioStreamPositionListener {
 public:
  std::vector<uint32_t> reported;
  void SetStreamPosition(uint32_t position) override { reported.push_back(position); }
};

// Fills a free buffer with `frames` frames counting up from `first` and submits it.
void SubmitRamp(IAsynchronousAudioWriter& writer, uint64_t frames, int16_t first) {
  // A failed assertion here ends only this helper; the calling test carries on with nothing
  // submitted.
  auto buffer = writer.TryGetFreeBuffer();
  ASSERT_TRUE(buffer);
  auto* data = static_cast<int16_t*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*buffer).GetData());
  // Both channels of a frame get the same value: with first = 1, samples 0 and 1 hold 1, and frame
  // 1919 holds 1920.
  for (uint64_t i = 0; i < frames * 2; ++i) data[i] = static_cast<int16_t>(first + i / 2);
  buffer->SetLength(frames);
  writer.Submit(std::move(buffer));
}

// Counts the free buffers by emptying the pool. They must all be held until the count is done, and
// calling this also requests a flush, so it affects whatever else is still queued.
size_t FreeBuffers(IAsynchronousAudioWriter& writer) {
  std::vector<std::unique_ptr<IAudioSampleBuffer>> taken;
  while (auto b = writer.TryGetFreeBuffer()) taken.push_back(std::move(b));
  const size_t n = taken.size();
  // Back to the pool, unplayed: submit them flushed.
  writer.RequestFlush();
  for (auto& b : taken) writer.Submit(std::move(b));
  return n;
}

class RenderWriter : public ::testing::Test {
 protected:
  std::unique_ptr<CWindowsWasapiAsynchronousAudioWriter2> Make(uint64_t bufferFrames, uint64_t bufferCount,
                                                               IAudioStreamPositionListener* positions = nullptr) {
    return std::make_unique<CWindowsWasapiAsynchronousAudioWriter2>(Device(*machine, "headphones"), kStereo16, bufferFrames,
                                                                    bufferCount, nullptr, CChannelMapping(), positions);
  }
  // The first stream tapped since the recorder was last cleared; at() throws if nothing was
  // captured.
  const Sim::StreamTap& Tap() { return machine->GetRecorder("headphones").StreamTaps().at(0); }
  // As a fixture member it outlives the writers, which are locals of the test bodies.
  Sim::CScopedMachine machine;
};

TEST_F(RenderWriter, RunningDryItWritesSilenceOfTheSmallerOfItsBufferAndTheEndpoint) {
  for (uint64_t bufferFrames : {256u, 2000u}) {
    // Drops the previous round's tap, so that index 0 is this round's stream.
    machine->GetRecorder("headphones").Clear();
    machine->GetRecorder("headphones").Start();
    auto writer = Make(bufferFrames, 2);
    writer->Start();
    EXPECT_EQ(Sim::ThreadMmTask("CWindowsWasapiAsynchronousAudioWriter2::OutputThreadProcedure"), L"Audio");
    machine->AdvanceMilliseconds(100);
    const auto& tap = Tap();
    ASSERT_FALSE(tap.silent.empty());
    // The endpoint holds 960 frames, 20 ms at 48 kHz. A 256-frame writer therefore pads with 256
    // frames at a time, a 2000-frame one with 960.
    const uint64_t span = std::min<uint64_t>(bufferFrames, 960);
    for (const auto& s : tap.silent) EXPECT_EQ(s.frames, span) << "buffer " << bufferFrames;
    EXPECT_EQ(tap.Frames(), tap.silent.size() * span) << "nothing but silence";
    writer.reset();
  }
}

// The endpoint drains 480 frames every 10 ms. 960 frames go in at once, two more periods bring the
// total to 1920, and the third takes the last 480 of the 2400.
TEST_F(RenderWriter, ALongBufferIsWrittenInChunksAndReturnsAfterItsLastFrame) {
  machine->GetRecorder("headphones").Start();
  auto writer = Make(2400, 1);
  SubmitRamp(*writer, 2400, 1);
  writer->Start();
  machine->Settle();
  EXPECT_EQ(Tap().Frames(), 960u) << "the endpoint's whole buffer";
  EXPECT_FALSE(writer->TryGetFreeBuffer()) << "still being written";
  machine->AdvanceMilliseconds(20);
  EXPECT_EQ(Tap().Frames(), 1920u);
  EXPECT_FALSE(writer->TryGetFreeBuffer());
  machine->AdvanceMilliseconds(10);
  EXPECT_EQ(Tap().Frames(), 2400u + 0u) << "its last 480 frames";
  auto back = writer->TryGetFreeBuffer();
  ASSERT_TRUE(back);
  // A buffer comes back with its length reset, so a producer has to set it again before
  // submitting.
  EXPECT_EQ(back->GetLength(), 0u);
  int16_t last;
  // Left sample of the last frame: the ramp started at 1, so frame 2399 holds 2400.
  std::memcpy(&last, &Tap().bytes[4 * 2399], 2);
  EXPECT_EQ(last, 2400);
  EXPECT_TRUE(machine->Glitches("headphones").empty());
}

TEST_F(RenderWriter, FlushReturnsWhatIsQueuedButPlaysWhatWasTaken) {
  machine->GetRecorder("headphones").Start();
  auto writer = Make(1920, 3);
  SubmitRamp(*writer, 1920, 1);  // taken at the first wake, half of it written
  writer->Start();
  machine->Settle();
  // The result tells whether a flush was already pending. Nothing settles between the two calls,
  // so the second still finds the first one's request.
  EXPECT_FALSE(writer->RequestFlush());
  EXPECT_TRUE(writer->RequestFlush()) << "one was pending already";
  SubmitRamp(*writer, 1920, 5000);  // flushed at its own wake
  machine->Settle();
  // Of three buffers, one is still being played, which leaves the flushed one and the one never
  // used.
  EXPECT_EQ(FreeBuffers(*writer), 2u) << "the flushed one is free again";
  machine->AdvanceMilliseconds(50);
  const auto& tap = Tap();
  int16_t sample;
  std::memcpy(&sample, &tap.bytes[4 * 1919], 2);
  EXPECT_EQ(sample, 1920) << "the buffer it had taken played to its end";
  for (size_t i = 1920; i < tap.Frames(); ++i) {
    std::memcpy(&sample, &tap.bytes[4 * i], 2);
    // The flushed ramp would hold 5000 to 6919, while the first ramp ends at 1920 and silence is
    // 0, so 5000 separates them.
    ASSERT_LT(sample, 5000) << "the flushed buffer never played";
  }
}

TEST_F(RenderWriter, LatencyIsZeroUntilTheClockMovesAndPositionsNeverFall) {
  machine->SetDeviceLatency("headphones", 5 * kMs);
  Positions positions;
  auto writer = Make(480, 4, &positions);
  writer->Start();
  for (int i = 0; i < 4; ++i) SubmitRamp(*writer, 480, 0);
  machine->Settle();
  EXPECT_EQ(writer->GetLatencyFrames(), 0u);
  machine->AdvanceMilliseconds(10);
  EXPECT_EQ(writer->GetLatencyFrames(), 0u) << "the first frames are not heard before 15 ms";
  EXPECT_TRUE(positions.reported.empty());
  // Keep it fed for two seconds.
  for (int i = 0; i < 200; ++i) {
    // Refills every free buffer on each 10 ms step, one buffer's duration, so that the writer does
    // not run dry.
    while (auto free = writer->TryGetFreeBuffer()) {
      free->SetLength(480);
      writer->Submit(std::move(free));
    }
    machine->AdvanceMilliseconds(10);
  }
  EXPECT_GT(writer->GetLatencyFrames(), 0u);
  // 1920 frames is the whole pool, 4 buffers of 480.
  EXPECT_LT(writer->GetLatencyFrames(), 1920u);
  ASSERT_GT(positions.reported.size(), 100u);
  EXPECT_TRUE(std::is_sorted(positions.reported.begin(), positions.reported.end()));
  // Sorted order alone would allow repeats; with no equal neighbours either, the positions rise
  // strictly.
  EXPECT_EQ(std::adjacent_find(positions.reported.begin(), positions.reported.end()), positions.reported.end())
      << "only rising positions are reported";
  EXPECT_TRUE(machine->Glitches("headphones").empty());
}

TEST_F(RenderWriter, BuffersAreStampedWithTheTimeTheyWillBeHeard) {
  auto writer = Make(480, 2);
  writer->SetTimelineEnabled(true);
  SubmitRamp(*writer, 480, 0);
  SubmitRamp(*writer, 480, 0);
  writer->Start();
  // The two buffers last 20 ms together, so 40 ms leaves time for a silent entry after them.
  machine->AdvanceMilliseconds(40);
  const auto entries = writer->GetTimeline()->TakeTimelineEntries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].streamPosition, 0u);
  EXPECT_EQ(entries[1].streamPosition, 480u);
  EXPECT_FALSE(entries[1].silent);
  EXPECT_TRUE(entries[2].silent) << "then it ran dry";
  for (int i = 0; i < 2; ++i) {
    auto b = writer->TryGetFreeBuffer();
    ASSERT_TRUE(b);
    auto& stamped = dynamic_cast<CTimestampedInterleavedAudioSampleBufferBase&>(*b);
    // Buffers return in the order they were submitted, so the first carries position 0 and the
    // second 480.
    EXPECT_EQ(stamped.streamPosition, 480u * i);
  }
}

// Once the clock runs, a buffer's stamp is the counter time its first frame comes out of the speakers.
TEST_F(RenderWriter, AStampIsTheTimeTheBuffersFirstFrameIsHeard) {
  for (const LONGLONG latency : {LONGLONG{0}, 5 * kMs}) {
    // A fresh machine for each latency, so that neither clock nor recording carries over.
    Sim::CScopedMachine world;
    world->SetDeviceLatency("headphones", latency);
    world->GetRecorder("headphones").Start();
    auto writer = std::make_unique<CWindowsWasapiAsynchronousAudioWriter2>(
        Device(*world, "headphones"), kStereo16, 480, 4, nullptr, CChannelMapping(), nullptr);
    writer->Start();
    // Fed quietly for 200 ms, so that the clock has moved.
    for (int i = 0; i < 20; ++i) {
      while (auto free = writer->TryGetFreeBuffer()) {
        // Recycled buffers keep their old samples, so they are cleared to leave the ramp as the
        // only loud audio.
        std::memset(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*free).GetData(), 0, 480 * 4);
        free->SetLength(480);
        writer->Submit(std::move(free));
      }
      world->AdvanceMilliseconds(10);
    }
    SubmitRamp(*writer, 480, 20000);  // its first frame is the only loud one
    world->AdvanceMilliseconds(100);
    uint64_t stamp = 0;
    // Samples and stamp survive the return to the pool, so the ramp's buffer is recognised by its
    // first sample. A stamp left at 0 means it was not found.
    while (auto b = writer->TryGetFreeBuffer()) {
      auto& stamped = dynamic_cast<CTimestampedInterleavedAudioSampleBufferBase&>(*b);
      if (static_cast<const int16_t*>(stamped.GetData())[0] == 20000) stamp = stamped.timestamp;
    }
    ASSERT_NE(stamp, 0u) << "latency " << latency;
    const Sim::AcousticTap& heard = world->GetRecorder("headphones").AcousticTaps().at(0);
    // 20000 of 32768 is about 0.61 of full scale, above the 0.5 threshold.
    const auto loud = std::find_if(heard.samples.begin(), heard.samples.end(), [](float s) { return s > 0.5f; });
    ASSERT_NE(loud, heard.samples.end()) << "latency " << latency;
    // The tap is interleaved stereo, so the index is halved: sample 19200 is frame 9600, which at
    // about 208.33 ticks per frame lies 2,000,000 ticks, or 200 ms, after the start.
    const double at = heard.startTime + static_cast<double>((loud - heard.samples.begin()) / 2) * heard.ticksPerFrame;
    // Two ticks is about a hundredth of a frame, so a stamp that is off by a single frame fails.
    EXPECT_NEAR(static_cast<double>(stamp), at, 2.0) << "latency " << latency << ": a frame is 208 ticks";
  }
}

TEST_F(RenderWriter, PoolWaitsAndRefusedBuffers) {
  auto writer = Make(480, 2);
  auto a = writer->TryGetFreeBuffer();
  auto b = writer->TryGetFreeBuffer();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(writer->TryGetFreeBuffer()) << "empty at once";
  // Created already signalled, so the wait on an empty pool gives up without a buffer.
  HANDLE abort = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_FALSE(writer->WaitForFreeBuffer(abort));
  CloseHandle(abort);
  // A planar buffer is refused and stays with the caller; the pool keeps all its buffers.
  std::unique_ptr<IAudioSampleBuffer> planar = CreatePlanarAudioSampleBuffer(16, 2, 480, false);
  ExpectException([&] { writer->Submit(std::move(planar)); }, "Unsupported audio sample layout 2", UnexpectedError);
  // Still non-null because Submit threw before it took ownership.
  EXPECT_TRUE(planar);
  writer->Submit(std::move(a));
  writer->Submit(std::move(b));
  writer->Start();
  machine->AdvanceMilliseconds(30);
  EXPECT_EQ(FreeBuffers(*writer), 2u);
}

TEST_F(RenderWriter, AThreadThatDiesIsSeenAndReleasesTheProducer) {
  // The only buffer holds 50 ms of audio, so the producer is still waiting for it when the
  // endpoint disappears.
  auto writer = Make(2400, 1);
  writer->Start();
  auto buffer = writer->TryGetFreeBuffer();
  buffer->SetLength(2400);
  writer->Submit(std::move(buffer));
  std::unique_ptr<IAudioSampleBuffer> got;
  // Never signalled, so only the end of the writer's thread can release the producer.
  HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string log;
  {
    CLayerTask producer([&] { got = writer->WaitForFreeBuffer(abort); });
    machine->Settle();
    log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
      machine->Unplug("headphones");
      machine->AdvanceMilliseconds(10);
    });
    EXPECT_TRUE(producer.Done()) << "the producer is not left waiting";
  }
  EXPECT_FALSE(got);
  EXPECT_TRUE(writer->HasThreadEnded());
  // 0x88890004 is AUDCLNT_E_DEVICE_INVALIDATED, the WASAPI result for an endpoint that is no
  // longer there.
  EXPECT_NE(log.find("Caught exception:\n\tCOM call failed with 0x88890004"), std::string::npos) << log;
  CloseHandle(abort);
}

TEST_F(RenderWriter, AFrameSizeOtherThanTheFormatsEndsTheThread) {
  auto writer = Make(480, 2);
  writer->Start();
  std::unique_ptr<IAudioSampleBuffer> mono = CreateTimestampedInterleavedAudioSampleBuffer(
      {48000, 16, 1, 1, kSampleLayoutInterleaved, false, false, 0}, 480);
  mono->SetLength(480);
  // Submit accepts the mono buffer, whose frames are 2 bytes. The mismatch is found on the
  // writer's thread, so settling has to happen inside the log capture.
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    writer->Submit(std::move(mono));
    machine->Settle();
  });
  EXPECT_NE(log.find("Frame size from audio format (4) does not match frame size from buffer (2)"), std::string::npos) << log;
  EXPECT_TRUE(writer->HasThreadEnded());
}

TEST_F(RenderWriter, AFailureBeforeTheStartedEventFailsStart) {
  auto writer = Make(480, 2);
  // Set before Start, so that the thread fails during its set-up and Start itself has to report
  // it.
  Sim::Faults::Fail({"coreaudio.IAudioClient.GetBufferSize", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(E_FAIL)});
  // The text is matched as a pattern because the thread number varies.
  ExpectException([&] { writer->Start(); }, "could not initialize thread [0-9]+, WaitForSingleObject\\(\\) returned 1",
                  UnexpectedError);
}

TEST_F(RenderWriter, DestructionStopsTheEndpointAndReleasesEverything) {
  machine->GetRecorder("headphones").Start();
  {
    auto writer = Make(480, 2);
    writer->Start();
    machine->AdvanceMilliseconds(30);
  }
  // Read after the writer is gone; an unchanged count 50 ms later shows that nothing writes to the
  // endpoint any more.
  const uint64_t frames = Tap().Frames();
  machine->AdvanceMilliseconds(50);
  EXPECT_EQ(Tap().Frames(), frames);
  EXPECT_TRUE(machine->LiveObjects().empty());
  EXPECT_TRUE(machine->Streams().empty());
}

}  // namespace
}  // namespace Kestrune::Audio
