// The same scenario twice in virtual time gives the same journal (per thread) and the same samples: a click train
// written by the asynchronous WASAPI writer to the speakers, heard through the default machine's room (with
// its noise) by the measurement microphone and read by a capture stream.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/audio/asynchronouswasapiwriter.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowswasapiinputstream.h"
#include "platform/win32/clock.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CLayerTask;
using Testing::Device;

struct Outcome {
  // Each thread's calls in its order: threads that run at the same instant may interleave either way.
  std::map<std::string, std::vector<std::string>> journal;
  std::vector<float> acoustic;
  std::vector<uint8_t> captured;
};

Outcome Once() {
  Sim::CScopedMachine machine;
  machine->GetRecorder("speakers").Start();
  const CAudioStreamFormat speakers{44100, 24, 2, 2, kSampleLayoutInterleaved, false, false, 0};
  CAsynchronousWasapiWriter writer(Device(*machine, "speakers"), speakers, 441, 4, nullptr);
  CWindowsWasapiInputStream input(Device(*machine, "measurement"), {44100, 24, 1, 1, kSampleLayoutInterleaved, false, false, 0});
  Outcome run;
  run.captured.resize(3 * 44100 / 2);
  writer.Start();
  EXPECT_EQ(input.GetAudioClient()->Start(), S_OK);
  {
    // One buffer a period with a click at its start; the reader takes half a second.
    CLayerTask producer([&] {
      for (int i = 0; i < 60; ++i) {
        if (auto buffer = writer.TryGetFreeBuffer()) {
          auto* bytes = static_cast<uint8_t*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*buffer).GetData());
          std::fill(bytes, bytes + 441 * 6, 0);
          bytes[2] = bytes[5] = 0x40;
          buffer->SetLength(441);
          writer.Submit(std::move(buffer));
        }
        Platform::Sleep(10);
      }
    }, L"Producer");
    CLayerTask reader([&] { EXPECT_TRUE(input.Read(run.captured.data(), 44100 / 2, 1, 24, 1, nullptr, nullptr)); }, L"Reader");
    machine->AdvanceMilliseconds(700);
  }
  for (auto entry : machine->GetJournal().Query()) {
    entry.sequence = 0;
    run.journal[entry.thread].push_back(Sim::Journal::Format(entry));
  }
  for (const auto& tap : machine->GetRecorder("speakers").AcousticTaps())
    run.acoustic.insert(run.acoustic.end(), tap.samples.begin(), tap.samples.end());
  return run;
}

TEST(WasapiDeterminism, TheSameRunTwiceGivesTheSameJournalAndSamples) {
  const Outcome first = Once();
  ASSERT_GT(first.journal.at("Reader").size(), 10u);
  ASSERT_GT(first.acoustic.size(), 44100u);
  for (int again = 0; again < 3; ++again) {
    const Outcome run = Once();
    EXPECT_EQ(run.journal, first.journal);
    EXPECT_EQ(run.acoustic, first.acoustic);
    EXPECT_EQ(run.captured, first.captured);
  }
}

}  // namespace
}  // namespace Kestrune::Audio
