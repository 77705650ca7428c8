/*
 * Runs the audio thread from a reader with a prepared signal to a WASAPI writer on the simulated
 * headphones, in virtual time. The hooks stand where the engine's processing would and can scale
 * the sound or throw. A recorder taps the bytes sent to the device, so tests can compare what was
 * played with what went in, sample by sample or by peak. The recorder starts before the thread so
 * that it catches the whole stream.
 */
#include "ambivox/audio/audioiothread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "ambivox/audio/tests/signalreader.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"
#include "core/shared/tests/loggedby.h"

namespace Kestrune::Audio {
namespace {

using Testing::CSignalReader;
using Thread = CAudioIOThread;
namespace Sim = Platform::Sim;

const CAudioStreamFormat kStereo16{48000, 16, 2, 2, kSampleLayoutInterleaved, false};

std::vector<float> Sine(double hz, double seconds, double amplitude) {
  const size_t frames = static_cast<size_t>(seconds * 48000);
  // Interleaved stereo with the same value in both channels: 10 s give 480000 frames and 960000
  // floats.
  std::vector<float> s(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    s[2 * i] = s[2 * i + 1] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / 48000));
  return s;
}

// The signal as the reader's 16-bit buffers carry it.
std::vector<int16_t> Quantised(const std::vector<float>& signal) {
  // Writing through the engine's own buffer type gives the same rounding as the reader's, which
  // lets the test compare for equality.
  auto buffer = CreateTimestampedInterleavedAudioSampleBuffer(kStereo16, signal.size() / 2);
  buffer->SetLength(signal.size() / 2);
  for (uint64_t c = 0; c < 2; ++c) {
    auto it = buffer->GetChannelIterator(c);
    for (size_t f = 0; f < signal.size() / 2; ++f, it->Next()) it->GetSample().Set(signal[2 * f + c]);
  }
  const auto* data = static_cast<const int16_t*>(buffer->GetData());
  return {data, data + signal.size()};
}

// The fields are plain, not atomic: tests set them before Start and read them once the thread has
// stopped or ended.
class Hooks : public IAudioIOHooks {
 public:
  void OnAudioIOStarted() override { ++started; }
  void ProcessAudio(IAudioSampleBuffer& buffer) override {
    ++processed;
    // Collects every layout seen, so one comparison at the end shows that no other came by.
    layouts |= buffer.GetSampleLayout();
    // 0 means no throw. The count is raised first, so throwAt = 5 throws on the fifth buffer; an
    // int tests the handling of types outside std::exception.
    if (throwAt && processed == throwAt) throw 7;
    if (gain != 1.0f)
      for (uint64_t c = 0; c < buffer.GetChannelCount(); ++c) {
        auto it = buffer.GetChannelIterator(c);
        for (uint64_t f = 0; f < buffer.GetLength(); ++f, it->Next()) it->GetSample().Set(it->GetSample().Get() * gain);
      }
  }
  int started = 0;
  uint64_t processed = 0;
  uint32_t layouts = 0;
  uint64_t throwAt = 0;
  float gain = 1.0f;
};

class AudioIOThreadTest : public testing::Test {
 protected:
  std::shared_ptr<IAsynchronousAudioWriter> Writer(uint64_t bufferFrames = 480) {
    return std::make_shared<CWindowsWasapiAsynchronousAudioWriter2>(Testing::Device(*machine, "headphones"), kStereo16,
                                                                    bufferFrames, 100, nullptr, CChannelMapping{{true, 0}, {true, 1}},
                                                                    nullptr);
  }
  Sim::CScopedMachine machine;
  Hooks hooks;
  // Starts as NaN so that a finite value proves the thread has measured.
  std::atomic<float> latency{std::numeric_limits<float>::quiet_NaN()};
  std::atomic<bool> hasNewAudio{false};
};

TEST_F(AudioIOThreadTest, PassThroughPlaysTheInputAtAConstantDelayWithoutGlitches) {
  // 997 Hz does not repeat from buffer to buffer. At 1000 Hz a period is 48 frames and ten fill a
  // 480-frame buffer, so a lost or doubled buffer could go unseen.
  const std::vector<float> signal = Sine(997, 10, 0.5);
  auto reader = std::make_shared<CSignalReader>(kStereo16, 480, signal);
  machine->GetRecorder("headphones").Start();
  Thread thread({reader, Writer(), 480, 0}, hooks, latency, hasNewAudio);
  thread.Start();
  // The writer's client starts one tick before its first write: that tick's mark is the writer's own.
  machine->AdvanceMilliseconds(50);
  const size_t startUp = machine->Glitches("headphones").size();
  EXPECT_LE(startUp, 1u);
  // With the first 50 ms this makes 10.5 s: the 10 s signal and half a second for the delay.
  machine->AdvanceMilliseconds(10450);
  const std::vector<Sim::Mark> glitches = machine->Glitches("headphones");
  const float measured = latency.load();
  thread.Stop();

  EXPECT_EQ(hooks.started, 1);
  EXPECT_TRUE(hasNewAudio.load());
  EXPECT_EQ(hooks.layouts, kSampleLayoutPlanar) << "the hook sees planar float only";
  EXPECT_TRUE(std::isfinite(measured));
  EXPECT_LT(measured, 137.5f);
  const Sim::StreamTap& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  const auto* played = reinterpret_cast<const int16_t*>(tap.bytes.data());
  const size_t samples = tap.bytes.size() / 2;
  size_t first = 0;
  while (first < samples && played[first] == 0) ++first;
  // The sine starts at 0: its first non-zero sample is frame 1.
  ASSERT_GE(first, 2u);
  // The samples are interleaved stereo, so frame 1 begins at index 2. After 480 frames of silence,
  // for example, first is 962 and delay 960, the place of the signal's frame 0.
  const size_t delay = first - 2;
  const std::vector<int16_t> expected = Quantised(signal);
  ASSERT_GE(samples - delay, expected.size()) << "the whole input was played";
  size_t mismatches = 0, firstMismatch = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    if (played[delay + i] != expected[i] && mismatches++ == 0) firstMismatch = i;
  EXPECT_EQ(mismatches, 0u) << "first at " << firstMismatch << ": " << played[delay + firstMismatch] << " vs "
                            << expected[firstMismatch];
  // Marks from the start-up tick are skipped; each later one fails the test.
  for (size_t i = startUp; i < glitches.size(); ++i) ADD_FAILURE() << glitches[i].kind << " at " << glitches[i].ticks;
}

TEST_F(AudioIOThreadTest, TheHookRunsOnTheWayAndItsResultIsPlayed) {
  const std::vector<float> signal = Sine(1000, 1, 0.5);
  auto reader = std::make_shared<CSignalReader>(kStereo16, 480, signal);
  machine->GetRecorder("headphones").Start();
  hooks.gain = 0.5f;
  Thread thread({reader, Writer(), 480, 0}, hooks, latency, hasNewAudio);
  thread.Start();
  machine->AdvanceMilliseconds(1200);
  thread.Stop();
  const Sim::StreamTap& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  const auto* played = reinterpret_cast<const int16_t*>(tap.bytes.data());
  int peak = 0;
  for (size_t i = 0; i < tap.bytes.size() / 2; ++i) peak = std::max(peak, std::abs(int(played[i])));
  // Amplitude 0.5 times gain 0.5 gives 0.25 of full scale, about 8192; the 2 leaves room for
  // rounding.
  EXPECT_NEAR(peak, 0.25 * 32767, 2);
}

TEST_F(AudioIOThreadTest, AnExceptionOfAnyTypeEndsTheThreadWhichSaysSo) {
  auto reader = std::make_shared<CSignalReader>(kStereo16, 480, Sine(1000, 1, 0.5));
  hooks.throwAt = 5;
  Thread thread({reader, Writer(), 480, 0}, hooks, latency, hasNewAudio);
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    thread.Start();
    machine->AdvanceMilliseconds(200);
  });
  EXPECT_TRUE(thread.HasEnded());
  // The count stays at the buffer that threw: none is processed after it.
  EXPECT_EQ(hooks.processed, 5u);
  EXPECT_NE(log.find("Audio I/O thread ended on an unknown exception"), std::string::npos) << log;
  thread.Stop();
}

TEST_F(AudioIOThreadTest, AMissingReaderOrWriterFailsTheStart) {
  // The first pass has a writer but no reader, the second a reader but no writer; the log must
  // name the missing one, and the started hook must not be called.
  for (bool withReader : {false, true}) {
    std::shared_ptr<CSignalReader> reader;
    if (withReader) reader = std::make_shared<CSignalReader>(kStereo16, 480, std::vector<float>{});
    Thread thread({reader, withReader ? nullptr : Writer(), 480, 0}, hooks, latency, hasNewAudio);
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { EXPECT_THROW(thread.Start(), std::exception); });
    EXPECT_NE(log.find(withReader ? "invalid audio buffer writer" : "invalid audio buffer reader"), std::string::npos);
    EXPECT_EQ(hooks.started, 0);
  }
}

TEST_F(AudioIOThreadTest, ALatencyPastTheThresholdFlushesBothEnds) {
  struct Case {
    Platform::LONGLONG deviceLatencyMs;
    bool flushes;
  };
  for (const Case c : {Case{0, false}, Case{200, true}}) {
    // In units of 100 ns: 200 ms becomes 2000000. That alone exceeds the 137.5 ms threshold, while
    // 0 leaves the latency below it.
    machine->SetDeviceLatency("headphones", c.deviceLatencyMs * 10000);
    auto reader = std::make_shared<CSignalReader>(kStereo16, 480, Sine(1000, 3, 0.5));
    Thread thread({reader, Writer(), 480, 0}, hooks, latency, hasNewAudio);
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] {
      thread.Start();
      machine->AdvanceMilliseconds(3000);
      thread.Stop();
    });
    EXPECT_EQ(reader->flushes > 0, c.flushes) << c.deviceLatencyMs;
    EXPECT_EQ(log.find("threshold(137.500000 ms) current buffer size is: 10.000000. Buffers where dropped.") !=
                  std::string::npos,
              c.flushes)
        << log;
  }
}

}  // namespace
}  // namespace Kestrune::Audio
