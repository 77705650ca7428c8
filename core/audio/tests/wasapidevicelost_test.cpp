// Devices that go away, change format or are taken over while the WASAPI streams and writers run: from the
// control interface, and from inside the callbacks the streams make.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/audio/asynchronouswasapiwriter.h"
#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/audio/windowswasapiasynchronousaudiowriter2.h"
#include "core/audio/windowswasapiinputstream.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CLayerTask;
using Testing::Device;

const CAudioStreamFormat kStereo16{48000, 16, 2, 2, kSampleLayoutInterleaved, false, false, 0};

struct Loss {
  const char* name;
  std::function<void(Sim::Machine&)> act;
};

// The order matters: the listener test below picks entries 3 and 4 by index, the two losses for
// which it expects a session callback.
const Loss kLosses[] = {
    {"unplugged jack", [](Sim::Machine& m) { m.Unplug("headphones", DEVICE_STATE_UNPLUGGED); }},
    {"unplugged USB", [](Sim::Machine& m) { m.Unplug("headphones", DEVICE_STATE_NOTPRESENT); }},
    {"disabled", [](Sim::Machine& m) { m.Disable("headphones"); }},
    {"format changed", [](Sim::Machine& m) { m.ChangeDeviceFormat("headphones", {44100, 2, 16, 16, false, 0}); }},
    {"taken exclusively", [](Sim::Machine& m) { m.TakeExclusive("headphones", "OtherApp"); }},
};

// Sets the length and leaves the samples untouched, since these tests look at threads and
// lifetimes, not at sound. A failed ASSERT leaves this helper, not the calling test.
void SubmitSilence(IAsynchronousAudioWriter& writer, uint64_t frames) {
  auto buffer = writer.TryGetFreeBuffer();
  ASSERT_TRUE(buffer);
  buffer->SetLength(frames);
  writer.Submit(std::move(buffer));
}

class DeviceLost : public ::testing::Test {
 protected:
  // Call it after the test has dropped its writer: whatever that still holds would be counted as a
  // live object.
  void ExpectAllReleased() {
    machine->Settle();
    EXPECT_TRUE(machine->LiveObjects().empty());
    EXPECT_TRUE(machine->Streams().empty());
  }
  Sim::CScopedMachine machine;
};

TEST(DeviceLostWhileWriting, EitherWriterEndsItsThreadReleasesItsProducerAndLeavesNothing) {
  for (const Loss& loss : kLosses) {
    for (bool second : {false, true}) {
      SCOPED_TRACE(std::string(loss.name) + (second ? ", asynchronous WASAPI writer" : ", render writer"));
      // A fresh machine for each combination, so that the count of live objects at the end belongs
      // to this writer alone.
      Sim::CScopedMachine own;
      std::unique_ptr<IAsynchronousAudioWriter> writer;
      if (second)
        writer = std::make_unique<CAsynchronousWasapiWriter>(Device(*own, "headphones"), kStereo16, 480, 2, nullptr);
      else
        writer = std::make_unique<CWindowsWasapiAsynchronousAudioWriter2>(Device(*own, "headphones"), kStereo16, 480, 2,
                                                                          nullptr, CChannelMapping(), nullptr);
      writer->Start();
      SubmitSilence(*writer, 480);
      own->AdvanceMilliseconds(30);
      SubmitSilence(*writer, 480);
      std::unique_ptr<IAudioSampleBuffer> got;
      // Never signalled in this test, so the producer's wait can end only through the writer.
      HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
        // The producer takes free buffers and submits none, so it soon stands waiting for one,
        // which is the state the loss must end.
        CLayerTask producer([&] {
          while (auto b = writer->WaitForFreeBuffer(abort)) got = std::move(b);
        });
        loss.act(*own);
        own->AdvanceMilliseconds(30);
        // Checked while the task still exists: its destructor waits without limit, so a stuck
        // producer would hang the test at the closing brace.
        EXPECT_TRUE(producer.Done()) << "the producer is not left waiting";
      });
      EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
      // The buffer goes before the writer it came from, and both go before the live objects are
      // counted.
      got.reset();
      writer.reset();
      own->Settle();
      EXPECT_TRUE(own->LiveObjects().empty());
      CloseHandle(abort);
    }
  }
}

TEST_F(DeviceLost, AWriteWaitingForRoomAndAReadWaitingForAPacketEndWithFalse) {
  CWindowsWasapiOutputStream output(Device(*machine, "headphones"), kStereo16, nullptr);
  CWindowsWasapiInputStream input(Device(*machine, "microphone"), {48000, 16, 1, 1, kSampleLayoutInterleaved, false, false, 0});
  ASSERT_EQ(output.GetAudioClient()->Start(), S_OK);
  ASSERT_EQ(input.GetAudioClient()->Start(), S_OK);
  // 48000 frames are one second, far more than the 50 ms advanced below, so neither the write nor
  // the read can finish before the devices go.
  auto longer = output.CreateBuffer(48000);
  longer->SetLength(48000);
  std::vector<uint8_t> captured(2 * 48000);
  // Both start as true, so a false afterwards must have come from the calls.
  bool wrote = true, read = true;
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    CLayerTask writer([&] { wrote = output.Write(*longer, nullptr, nullptr); });
    CLayerTask reader([&] { read = input.Read(captured.data(), 48000, 1, 16, 1, nullptr, nullptr); });
    machine->AdvanceMilliseconds(50);
    EXPECT_FALSE(writer.Done() || reader.Done()) << "both wait";
    machine->Unplug("headphones");
    machine->Unplug("microphone", DEVICE_STATE_NOTPRESENT);
    machine->Settle();
    EXPECT_TRUE(writer.Done() && reader.Done());
  });
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(read);
  EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
}

// A session listener that destroys the writer it listens to, as an engine that rebuilds its output on a
// format change may do on the notification thread.
class Destroyer : public IAudioDeviceSessionEventListener {
 public:
  // The listener owns the object that calls it, so reset() runs the writer's destructor while that
  // writer's own callback is still on the stack. The writer must neither wait for this callback to
  // return nor touch itself after it.
  std::unique_ptr<IAsynchronousAudioWriter> writer;
  int calls = 0;
  void OnSessionFormatChanged(void*) override {
    ++calls;
    writer.reset();
  }
  void OnSessionAccessLimitation(CAudioDeviceSessionAccessLimitations) override {
    ++calls;
    writer.reset();
  }
};

TEST(DeviceLostWhileWriting, AListenerMayDestroyTheWriterInsideItsSessionCallback) {
  for (const Loss& loss : {kLosses[3], kLosses[4]}) {
    for (bool second : {false, true}) {
      SCOPED_TRACE(std::string(loss.name) + (second ? ", asynchronous WASAPI writer" : ", render writer"));
      Sim::CScopedMachine own;
      // Declared after the machine, so that the listener and a writer it may still own are
      // destroyed first.
      Destroyer listener;
      if (second)
        listener.writer = std::make_unique<CAsynchronousWasapiWriter>(Device(*own, "headphones"), kStereo16, 480, 2, &listener);
      else
        listener.writer = std::make_unique<CWindowsWasapiAsynchronousAudioWriter2>(
            Device(*own, "headphones"), kStereo16, 480, 2, &listener, CChannelMapping(), nullptr);
      listener.writer->Start();
      SubmitSilence(*listener.writer, 480);
      own->AdvanceMilliseconds(20);
      // The returned log is dropped: this test judges the callback count and what is left over,
      // not the messages.
      Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
        loss.act(*own);
        own->AdvanceMilliseconds(20);
      });
      // Both callbacks add to one counter, so 1 means that a single callback came, whichever kind
      // it was.
      EXPECT_EQ(listener.calls, 1);
      EXPECT_FALSE(listener.writer);
      own->Settle();
      EXPECT_TRUE(own->LiveObjects().empty());
    }
  }
}

// A position listener that unplugs the device it hears about, from the render thread.
class Unplugger : public IAudioStreamPositionListener {
 public:
  explicit Unplugger(Sim::Machine& machine) : machine_(machine) {}
  int calls = 0;
  void SetStreamPosition(uint32_t) override {
    // Unplugs on the first call only; later calls would still be counted, so the test can see
    // whether any came.
    if (calls++ == 0) machine_.Unplug("headphones");
  }

 private:
  Sim::Machine& machine_;
};

TEST_F(DeviceLost, APositionListenerMayUnplugTheDeviceFromTheRenderThread) {
  Unplugger positions(*machine);
  auto writer = std::make_unique<CWindowsWasapiAsynchronousAudioWriter2>(Device(*machine, "headphones"), kStereo16, 480, 4,
                                                                         nullptr, CChannelMapping(), &positions);
  writer->Start();
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    // Four rounds match the four buffers of the pool: SubmitSilence finds a free one each time
    // even if the ended thread gives none back.
    for (int i = 0; i < 4; ++i) {
      SubmitSilence(*writer, 480);
      machine->AdvanceMilliseconds(10);
    }
  });
  EXPECT_EQ(positions.calls, 1);
  EXPECT_TRUE(writer->HasThreadEnded());
  EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
  writer.reset();
  ExpectAllReleased();
}

}  // namespace
}  // namespace Kestrune::Audio
