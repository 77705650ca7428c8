/*
 * Runs the asynchronous WASAPI writer against a simulated machine with virtual time, so waits of
 * its thread are played through by advancing the clock. A test makes a writer for the headphones,
 * takes a free buffer from it, sets its length, submits it and advances time. The effects are then
 * read from the machine's journal of COM calls, the recorder's stream taps or the writer's own
 * timeline. Other tests inject failing COM calls or submit unsuitable buffers, and check that the
 * writer reports them and can still be destroyed.
 */
#include "core/audio/asynchronouswasapiwriter.h"

#include <gtest/gtest.h>

#include "core/audio/tests/wasapitesting.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::Device;

// Two channels of 16 bits make a frame of 4 bytes. At 48000 frames per second, 480 frames last 10
// ms.
const CAudioStreamFormat kStereo16{48000, 16, 2, 2, kSampleLayoutInterleaved, false, false, 0};

class WasapiWriter : public ::testing::Test {
 protected:
  // Each writer owns bufferCount buffers of bufferFrames frames; a producer can hold or queue no
  // more than that before it has to wait for one to come back.
  std::unique_ptr<CAsynchronousWasapiWriter> Make(uint64_t bufferFrames, uint64_t bufferCount) {
    return std::make_unique<CAsynchronousWasapiWriter>(Device(*machine, "headphones"), kStereo16, bufferFrames, bufferCount,
                                                       nullptr);
  }
  // Counts attempts, not successes: a Start that is made to fail is still in the journal.
  size_t Starts() { return machine->GetJournal().Query("coreaudio.IAudioClient.Start", "headphones").size(); }
  // Belongs to the fixture, so it outlives the writers, which are locals of the test bodies.
  Sim::CScopedMachine machine;
};

TEST_F(WasapiWriter, TheAudioClientStartsWithTheFirstSubmittedBuffer) {
  machine->GetRecorder("headphones").Start();
  auto writer = Make(480, 2);
  writer->Start();
  machine->AdvanceMilliseconds(50);
  EXPECT_EQ(Starts(), 0u);
  EXPECT_TRUE(machine->GetRecorder("headphones").StreamTaps().empty()) << "nothing written";
  auto buffer = writer->TryGetFreeBuffer();
  buffer->SetLength(480);
  writer->Submit(std::move(buffer));
  machine->AdvanceMilliseconds(10);
  EXPECT_EQ(Starts(), 1u);
  // The journal counts 10000 ticks per millisecond, so the call is stamped at 50 ms, the moment of
  // the submit, and not at the 60 ms reached by now.
  EXPECT_EQ(machine->GetJournal().Query("coreaudio.IAudioClient.Start")[0].ticks, Sim::kVirtualStart + 50 * 10000);
}

TEST_F(WasapiWriter, HalfABufferOfAudioThenSilenceInTheSamePass) {
  machine->GetRecorder("headphones").Start();
  auto writer = Make(480, 2);
  writer->SetTimelineEnabled(true);
  writer->Start();
  auto buffer = writer->TryGetFreeBuffer();
  buffer->SetLength(480);  // half of the endpoint's 960 frames
  writer->Submit(std::move(buffer));
  // The client starts, the first tick finds nothing queued, then the pass writes both.
  machine->AdvanceMilliseconds(10);
  const auto entries = writer->GetTimeline()->TakeTimelineEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].frames, 480u);
  EXPECT_FALSE(entries[0].silent);
  EXPECT_EQ(entries[1].frames, 480u);
  EXPECT_TRUE(entries[1].silent);
  EXPECT_EQ(entries[0].timestamp, 0u);
  const auto& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  EXPECT_EQ(tap.Frames(), 960u);
  // The 960 frames are 480 of audio followed by one silent span that begins at frame 480 and is
  // 480 long.
  EXPECT_EQ(tap.silent, (std::vector<Sim::Span>{{480, 480}}));
  EXPECT_TRUE(writer->TryGetFreeBuffer()) << "its buffer is back";
}

TEST_F(WasapiWriter, EachWakeMovesOneBufferAndGapsAreFilled) {
  machine->GetRecorder("headphones").Start();
  auto writer = Make(240, 4);
  for (int i = 0; i < 4; ++i) {
    auto buffer = writer->TryGetFreeBuffer();
    buffer->SetLength(240);
    writer->Submit(std::move(buffer));
  }
  writer->Start();
  machine->AdvanceMilliseconds(100);
  const auto& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  // Several submits make one wake; one buffer moves per wake, the rest wait while silence fills the gaps.
  uint64_t audio = tap.Frames();
  // What remains after taking the silent spans from the total is real audio: 240 of the 960
  // submitted frames.
  for (const auto& s : tap.silent) audio -= s.frames;
  EXPECT_EQ(audio, 240u) << "one wake, one buffer";
  EXPECT_FALSE(tap.silent.empty());
}

TEST_F(WasapiWriter, APlanarBufferIsRefusedAndNothingChanges) {
  auto writer = Make(480, 2);
  std::unique_ptr<IAudioSampleBuffer> planar = CreatePlanarAudioSampleBuffer(16, 2, 480, false);
  // The refusal has to come before Submit takes ownership. The caller's pointer is therefore still
  // set, and both of the writer's two buffers are still free.
  ExpectException([&] { writer->Submit(std::move(planar)); }, "Unsupported audio sample buffer type", UnexpectedError);
  EXPECT_TRUE(planar);
  EXPECT_TRUE(writer->TryGetFreeBuffer());
  EXPECT_TRUE(writer->TryGetFreeBuffer());
}

TEST_F(WasapiWriter, ABufferOfAnotherFrameSizeIsRefusedAndNothingChanges) {
  auto writer = Make(480, 2);
  // The thread must be running here: a wrongly queued buffer would then start the client and show
  // up in Starts().
  writer->Start();
  // Eight-byte frames would overrun the endpoint buffer of four-byte frames.
  std::unique_ptr<IAudioSampleBuffer> wide = CreateInterleavedAudioSampleBuffer(32, 2, 480, false);
  wide->SetLength(480);
  ExpectException([&] { writer->Submit(std::move(wide)); },
                  Literal("Frame size from audio format (4) does not match frame size from buffer (8)"), UnexpectedError);
  EXPECT_TRUE(wide);
  machine->AdvanceMilliseconds(20);
  EXPECT_FALSE(writer->HasThreadEnded());
  EXPECT_EQ(Starts(), 0u) << "nothing was queued";
}

TEST_F(WasapiWriter, AnAudioClientThatDoesNotStartLeavesTheWriterFreeToGo) {
  auto writer = Make(480, 2);
  writer->Start();
  // The start's result is ignored; the endpoint then never signals the stream event the thread waits for.
  Sim::Faults::Fail({"coreaudio.IAudioClient.Start", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(E_FAIL)});
  auto buffer = writer->TryGetFreeBuffer();
  buffer->SetLength(480);
  writer->Submit(std::move(buffer));
  machine->AdvanceMilliseconds(20);
  EXPECT_EQ(Starts(), 1u);
  writer.reset();  // joins the thread
  machine->Settle();
  // Once the machine has settled, a COM object still alive would mean a reference the writer
  // failed to release on this path.
  EXPECT_TRUE(machine->LiveObjects().empty());
}

TEST_F(WasapiWriter, AComFailureEndsTheThreadAndReleasesAWaitingProducer) {
  // With a single buffer, the submit below leaves the producer nothing to take, so its next wait
  // depends on the thread.
  auto writer = Make(480, 1);
  writer->Start();
  auto buffer = writer->TryGetFreeBuffer();
  buffer->SetLength(480);
  // Set after the buffer is obtained and before it is submitted, so the thread meets the failure
  // while handling that buffer.
  Sim::Faults::Fail({"coreaudio.IAudioClient.GetCurrentPadding", "", Sim::FaultWhen::NextCalls(),
                     Sim::FaultEffect::Return(static_cast<int64_t>(0x88890004))});
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    writer->Submit(std::move(buffer));
    machine->AdvanceMilliseconds(10);
  });
  EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
  EXPECT_TRUE(writer->HasThreadEnded());
  // Created unsignalled and never set, so the abort event cannot be what ends the wait. Only the
  // ended thread can, and false tells the producer that there is no buffer.
  HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(writer->WaitForFreeBuffer(abort)) << "returns at once";
  CloseHandle(abort);
}

}  // namespace
}  // namespace Kestrune::Audio
