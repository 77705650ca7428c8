/*
 * Reads from a capture stream on a simulated microphone whose signal is a ramp, so that a sample's
 * value gives its frame number and lost or repeated frames show at once. Reads block until packets
 * arrive, so they run on a layer thread while the test moves the simulated clock. The runs a read
 * fills in are checked against the device clock. Failures are expected as a log line and a false
 * result, not as an exception.
 */
#include "core/audio/windowswasapiinputstream.h"

#include <gtest/gtest.h>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/int24.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CLayerTask;
using Testing::Device;

// The measurement microphone (44.1 kHz, 24-bit, mono: packets of 441 frames) hearing a ramp: frame i is i.
class WasapiInputStream : public ::testing::Test {
 protected:
  void SetUp() override {
    auto endpoint = machine->GetEndpoint("measurement");
    {
      // Clears the loopbacks under the machine's lock, so that the microphone hears the ramp
      // alone.
      auto lock = machine->Hold();
      endpoint->loopbacks.clear();
    }
    std::vector<float> ramp(44100);
    // Full scale for 24 bits is 2^23 = 8388608, so frame i is captured as the integer i. A float's
    // 24-bit mantissa holds these values exactly.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 8388608.0f;
    machine->SetInput("measurement", std::make_shared<Sim::BufferSource>(ramp, 44100, 1));
    stream = std::make_unique<CWindowsWasapiInputStream>(Device(*machine, "measurement"), format);
  }

  // Reads `frames` on a layer thread while time moves on 10 ms at a time.
  bool ReadWhileTimePasses(uint32_t frames, std::vector<int32_t>& samples, std::vector<SAudioStreamPositionRun>* runs,
                           HANDLE abandon = nullptr) {
    // Three bytes a frame: one channel of packed 24-bit samples.
    std::vector<uint8_t> bytes(frames * 3);
    bool result = false;
    {
      CLayerTask reader([&] { result = stream->Read(bytes.data(), frames, 1, 24, 1, abandon, runs); });
      // Settle() runs before Done() is asked, so the reader has either finished or is waiting when
      // time moves on. The limit of 100 steps is one second, the length of the ramp.
      for (int i = 0; i < 100 && (machine->Settle(), !reader.Done()); ++i) machine->AdvanceMilliseconds(10);
    }
    samples.clear();
    for (uint32_t f = 0; f < frames; ++f) {
      // Puts the little-endian bytes together and extends the sign from bit 23: FF FF FF reads as
      // 16777215, less 16777216 gives -1.
      int32_t v = bytes[3 * f] | (bytes[3 * f + 1] << 8) | (bytes[3 * f + 2] << 16);
      if (v & 0x800000) v -= 0x1000000;
      samples.push_back(v);
    }
    return result;
  }

  Sim::CScopedMachine machine;
  CAudioStreamFormat format{44100, 24, 1, 1, kSampleLayoutInterleaved, false, false, 0};
  std::unique_ptr<CWindowsWasapiInputStream> stream;
};

std::vector<int32_t> Ramp(int32_t first, int32_t count) {
  std::vector<int32_t> r(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) r[static_cast<size_t>(i)] = first + i;
  return r;
}

TEST_F(WasapiInputStream, AReadSpansPacketsAndKeepsWhatDidNotFit) {
  ASSERT_EQ(stream->GetAudioClient()->Start(), S_OK);
  std::vector<int32_t> samples;
  std::vector<SAudioStreamPositionRun> runs;
  ASSERT_TRUE(ReadWhileTimePasses(480, samples, &runs));
  EXPECT_EQ(samples, Ramp(0, 480)) << "441 frames, then 39";
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].devicePosition, 0u);
  EXPECT_EQ(runs[0].frames, 480u);
  // The 402 frames left of the second packet come first in the next read, and extend nothing of the last.
  ASSERT_TRUE(ReadWhileTimePasses(402, samples, &runs));
  EXPECT_EQ(samples, Ramp(480, 402));
  ASSERT_EQ(runs.size(), 2u);
  // The position counts within a packet as well: 441 frames of the first and 39 of the second make
  // 480.
  EXPECT_EQ(runs[1].devicePosition, 480u);
  EXPECT_EQ(runs[1].frames, 402u);
}

TEST_F(WasapiInputStream, FramesApartOnTheDeviceClockMakeSeparateRuns) {
  ASSERT_EQ(stream->GetAudioClient()->Start(), S_OK);
  std::vector<int32_t> samples;
  std::vector<SAudioStreamPositionRun> runs;
  ASSERT_TRUE(ReadWhileTimePasses(200, samples, &runs));
  // Unread packets overflow the buffer meanwhile: the oldest are lost.
  machine->AdvanceMilliseconds(40);
  runs.clear();
  // 241 frames remain of the first packet (441 - 200), and 441 are one whole packet more. The
  // first run ends at 200 + 241 = 441 but the next packet kept starts at 1323, so a second run
  // begins; the 882 frames between are the two lost packets.
  ASSERT_TRUE(ReadWhileTimePasses(241 + 441, samples, &runs));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].devicePosition, 200u);
  EXPECT_EQ(runs[0].frames, 241u);
  EXPECT_EQ(runs[1].devicePosition, 1323u);
  EXPECT_EQ(runs[1].frames, 441u);
  EXPECT_EQ(samples[241], 1323);
}

TEST_F(WasapiInputStream, AnAbandonedReadEndsQuietly) {
  // Created already signalled, so the read has its reason to stop before it starts. Giving up this
  // way is a normal end and must leave no error in the log.
  HANDLE abandon = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  std::vector<int32_t> samples;
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    EXPECT_FALSE(ReadWhileTimePasses(100, samples, nullptr, abandon)) << "not started: no packet ever comes";
  });
  EXPECT_EQ(log, "");
  CloseHandle(abandon);
}

TEST_F(WasapiInputStream, WrongBuffersAndFailuresAreLoggedAndAnsweredWithFalse) {
  ASSERT_EQ(stream->GetAudioClient()->Start(), S_OK);
  std::vector<uint8_t> bytes(1000);
  // The checks are on layout first and frame size next: a 16-bit mono frame is 2 bytes where the
  // stream's 24-bit format has 3. The last case passes both and fails in the capture call itself.
  const struct {
    std::function<bool()> read;
    const char* logged;
  } cases[] = {
      {[&] { return stream->Read(bytes.data(), 10, 2, 24, 1, nullptr, nullptr); }, "Interleaved audio sample buffer expected"},
      {[&] {
         auto planar = CreatePlanarAudioSampleBuffer(24, 1, 10, false);
         return stream->ReadBuffer(*planar, nullptr, nullptr);
       },
       "Interleaved audio sample buffer expected"},
      {[&] { return stream->Read(bytes.data(), 10, 1, 16, 1, nullptr, nullptr); },
       "Frame size from audio format (3) does not match frame size from buffer (2)"},
      {[&] {
         // Armed inside the call, because a fault set up along with the table would already be
         // waiting for the cases before this one.
         Sim::Faults::Fail({"coreaudio.IAudioCaptureClient.GetBuffer", "", Sim::FaultWhen::NextCalls(),
                            Sim::FaultEffect::Return(static_cast<int64_t>(0x88890004))});
         return stream->Read(bytes.data(), 10, 1, 24, 1, nullptr, nullptr);
       },
       "COM call failed with 0x88890004"},
  };
  for (const auto& c : cases) {
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { EXPECT_FALSE(c.read()) << c.logged; });
    EXPECT_NE(log.find(std::string("Caught exception:\n\t") + c.logged), std::string::npos) << log;
  }
}

TEST_F(WasapiInputStream, ReadBufferFillsToCapacityAndSilentPacketsReadAsZeros) {
  ASSERT_EQ(stream->GetAudioClient()->Start(), S_OK);
  // Muted before any time passes, so the first packet is silent already. Without that the ramp
  // would give 0 to 299 and the check below would fail at frame 1.
  machine->SetMute("measurement", true);
  auto buffer = CreateInterleavedAudioSampleBuffer(24, 1, 300, false);
  bool read = false;
  {
    CLayerTask reader([&] { read = stream->ReadBuffer(*buffer, nullptr, nullptr); });
    // A single packet of 441 frames covers the capacity of 300, so one step of 10 ms completes the
    // read.
    machine->AdvanceMilliseconds(10);
  }
  ASSERT_TRUE(read);
  EXPECT_EQ(buffer->GetLength(), 300u);
  const auto* samples = static_cast<const int24_t*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*buffer).GetData());
  for (int i = 0; i < 300; ++i) ASSERT_EQ(static_cast<int32_t>(samples[i]), 0) << i;
}

}  // namespace
}  // namespace Kestrune::Audio
