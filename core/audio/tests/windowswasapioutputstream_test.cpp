/*
 * Exercises a render stream on simulated headphones: construction, blocking writes, peak values
 * and session events. A write copies as much as the endpoint has room for and waits for the rest,
 * so longer writes run on a layer thread while the test moves the clock or signals an abort. A
 * recorder on the endpoint shows what really arrived. Constructor failures throw with a kind the
 * caller can tell apart, whereas failures in a running stream are logged and answered with false.
 */
#include "core/audio/windowswasapioutputstream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/audio/audiosamplebufferfactory.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Testing::CLayerTask;
using Testing::Device;

CAudioStreamFormat Pcm16(uint64_t rate, uint64_t channels) {
  return {rate, 16, channels, ChannelLayoutFromChannelCount(channels), kSampleLayoutInterleaved, false, false, 0};
}

// A 16-bit stereo buffer whose samples count up from `first`.
std::unique_ptr<IAudioSampleBuffer> Ramp(uint64_t frames, int16_t first = 1) {
  auto buffer = CreateInterleavedAudioSampleBuffer(16, 2, frames, false);
  auto* data = static_cast<int16_t*>(dynamic_cast<CInterleavedAudioSampleBufferBase&>(*buffer).GetData());
  // Dividing by 2 gives both channels of a frame the same value, so frame f holds first + f: the
  // last frame of Ramp(2000) is number 1999 and holds 2000.
  for (uint64_t i = 0; i < frames * 2; ++i) data[i] = static_cast<int16_t>(first + i / 2);
  // Creation sets the capacity only. Write() goes by the length, so without this call it would
  // find an empty buffer and write nothing.
  buffer->SetLength(frames);
  return buffer;
}

class SessionListener : public IAudioDeviceSessionEventListener {
 public:
  std::vector<std::string> events;
  // The text shows whether a context came along, so expecting a plain "format changed" also checks
  // that it was null.
  void OnSessionFormatChanged(void* context) override { events.push_back(context ? "format changed (context)" : "format changed"); }
  void OnSessionAccessLimitation(CAudioDeviceSessionAccessLimitations limitation) override {
    events.push_back("access limitation " + std::to_string(limitation));
  }
};

class WasapiOutputStream : public ::testing::Test {
 protected:
  Sim::CScopedMachine machine;
};

TEST_F(WasapiOutputStream, ConstructionFailuresCarryTheirKindsAndLeaveNothingBehind) {
  auto headphones = Device(*machine, "headphones");
  // The headphones mix at 48000 Hz, and the shared-mode stream does not convert, so 44100 Hz is
  // turned down.
  CAudioStreamFormat float44{44100, 32, 2, 2, kSampleLayoutInterleaved, true, false, 0};
  ExpectException([&] { CWindowsWasapiOutputStream s(headphones, float44, nullptr); }, "invalid audio stream format",
                  InvalidAudioStreamFormat);
  machine->TakeExclusive("headphones", "OtherApp");
  ExpectException([&] { CWindowsWasapiOutputStream s(headphones, Pcm16(48000, 2), nullptr); },
                  Literal("Audio device Headphones (Sim USB Headset) is in use by another process"), DeviceInUse);
  // Without a readable name the text has none; the failure to read it is logged.
  Sim::Faults::Fail({"coreaudio.IPropertyStore.GetValue", "PKEY_Device_FriendlyName", Sim::FaultWhen::EveryCall(),
                     Sim::FaultEffect::Return(E_FAIL)});
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    ExpectException([&] { CWindowsWasapiOutputStream s(headphones, Pcm16(48000, 2), nullptr); },
                    "Audio device is in use by another process", DeviceInUse);
  });
  EXPECT_NE(log.find("Caught exception:\n\tCOM call failed with 0x80004005"), std::string::npos) << log;
  // Has to come before the faults below; on an endpoint still held by another process the
  // constructor would end with DeviceInUse instead.
  machine->ReleaseExclusive("headphones");
  // One fault for each of several steps of construction, so that the constructor gives up with
  // more and more already acquired and has that much more to give back.
  const struct {
    const char* point;
    std::string message;
  } failures[] = {
      {"coreaudio.IAudioClient.Initialize", "COM call failed with 0x80004005"},
      {"coreaudio.IAudioClient.GetBufferSize", "COM call failed with 0x80004005"},
      {"coreaudio.IAudioClient.SetEventHandle", "COM call failed with 0x80004005"},
      {"coreaudio.IAudioSessionControl.RegisterAudioSessionNotification", "COM call failed with 0x80004005"},
  };
  SessionListener listener;
  for (const auto& f : failures) {
    Sim::Faults::Fail({f.point, "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(E_FAIL)});
    ExpectException([&] { CWindowsWasapiOutputStream s(headphones, Pcm16(48000, 2), &listener); }, f.message, ComError);
  }
  // Here the injected value is a Win32 error code, not an HRESULT: 8 is ERROR_NOT_ENOUGH_MEMORY.
  // The failure therefore comes as UnexpectedError and not as ComError.
  Sim::Faults::Fail({"CreateEventW", "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(8)});
  ExpectException([&] { CWindowsWasapiOutputStream s(headphones, Pcm16(48000, 2), nullptr); }, "CreateEvent\\(\\) failed with 8",
                  UnexpectedError);
  // Drops the test's own count on the endpoint. What is still alive after that could only have
  // been left by one of the constructors that threw.
  headphones.Release();
  EXPECT_TRUE(machine->LiveObjects().empty());
}

TEST_F(WasapiOutputStream, WriteCopiesInChunksAsTheEndpointMakesRoom) {
  CWindowsWasapiOutputStream stream(Device(*machine, "headphones"), Pcm16(48000, 2), nullptr);
  // 960 frames are 20 ms at 48000 Hz.
  EXPECT_EQ(stream.GetBufferFrames(), 960u);
  // Started before the stream, so that the recording has the very first frame.
  machine->GetRecorder("headphones").Start();
  ASSERT_EQ(stream.GetAudioClient()->Start(), S_OK);
  std::vector<SAudioStreamWriteRecord> records;
  bool written = false;
  {
    CLayerTask writer([&] {
      auto buffer = Ramp(2000);
      written = stream.Write(*buffer, nullptr, &records);
    });
    machine->Settle();
    EXPECT_FALSE(writer.Done()) << "960 frames fit; the rest waits for the endpoint";
    // After the first 960 frames 1040 are left. The endpoint plays 480 frames in 10 ms, so 30 ms
    // make room for 1440, which is enough.
    machine->AdvanceMilliseconds(30);
    EXPECT_TRUE(writer.Done());
  }
  EXPECT_TRUE(written);
  // The chunks of one write are joined in a single record, which keeps the clock position of the
  // first.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].frames, 2000u);
  EXPECT_EQ(records[0].positionMicroseconds, 0u) << "the clock had not moved at the first chunk";
  const auto& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  ASSERT_EQ(tap.Frames(), 2000u);
  int16_t last;
  // A stereo 16-bit frame has 4 bytes, so frame 1999 starts at byte 7996; its left sample must be
  // 1 + 1999 = 2000.
  std::memcpy(&last, &tap.bytes[4 * 1999], 2);
  EXPECT_EQ(last, 2000);
  EXPECT_GT(stream.GetPositionFrames(), 0u);
  EXPECT_EQ(stream.GetPositionMicroseconds(), stream.GetPositionFrames() * 1000000 / 48000);
  // An empty buffer writes nothing and is no failure; a planar buffer is refused untouched.
  auto empty = CreateInterleavedAudioSampleBuffer(16, 2, 10, false);
  EXPECT_TRUE(stream.Write(*empty, nullptr, &records));
  EXPECT_EQ(records.size(), 1u);
  auto planar = CreatePlanarAudioSampleBuffer(16, 2, 10, false);
  planar->SetLength(10);
  // The number of journalled calls is taken before and after, so even a harmless query to the
  // endpoint would show.
  const size_t calls = machine->GetJournal().Query("coreaudio.*").size();
  EXPECT_FALSE(stream.Write(*planar, nullptr, &records));
  EXPECT_EQ(machine->GetJournal().Query("coreaudio.*").size(), calls) << "the endpoint is not touched";
}

TEST_F(WasapiOutputStream, AnAbortWhileTheEndpointIsFullEndsWrite) {
  CWindowsWasapiOutputStream stream(Device(*machine, "headphones"), Pcm16(48000, 2), nullptr);
  HANDLE abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool written = true;
  {
    // 1500 frames exceed the 960 the endpoint holds, and as the stream is not started, nothing
    // drains. The writer is therefore stuck waiting with 540 frames left when the abort comes.
    CLayerTask writer([&] { written = stream.Write(*Ramp(1500), abort, nullptr); });
    machine->Settle();
    EXPECT_FALSE(writer.Done()) << "not started: the endpoint never makes room";
    SetEvent(abort);
    machine->Settle();
  }
  EXPECT_FALSE(written);
  CloseHandle(abort);
  // A failure inside is logged and answered with false.
  Sim::Faults::Fail({"coreaudio.IAudioClient.GetCurrentPadding", "", Sim::FaultWhen::NextCalls(),
                     Sim::FaultEffect::Return(static_cast<int64_t>(0x88890004))});
  // No abort handle is passed and the endpoint is still full, so it is the failing padding query
  // that ends this write.
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { EXPECT_FALSE(stream.Write(*Ramp(10), nullptr, nullptr)); });
  EXPECT_NE(log.find("COM call failed with 0x88890004"), std::string::npos) << log;
}

TEST_F(WasapiOutputStream, ABufferOfAnotherFrameSizeIsRefusedNotCopiedPastTheEndpoint) {
  CWindowsWasapiOutputStream stream(Device(*machine, "headphones"), Pcm16(48000, 2), nullptr);
  machine->GetRecorder("headphones").Start();
  // 32-bit frames of eight bytes would overrun an endpoint buffer made for frames of four.
  auto wide = CreateInterleavedAudioSampleBuffer(32, 2, 960, false);
  wide->SetLength(960);
  // At 960 frames the copy would need 960 * 8 = 7680 bytes where the endpoint has 960 * 4 = 3840,
  // so the frame sizes must be compared before anything is copied.
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { EXPECT_FALSE(stream.Write(*wide, nullptr, nullptr)); });
  EXPECT_NE(log.find("Frame size from audio format (4) does not match frame size from buffer (8)"), std::string::npos) << log;
  EXPECT_TRUE(machine->GetRecorder("headphones").StreamTaps().empty()) << "nothing written";
}

TEST_F(WasapiOutputStream, PeaksPerChannelAndAnInvalidIndex) {
  // -6.0206 dB is an amplitude of 10^(-6.0206 / 20) = 0.5. The stream itself plays nothing, so the
  // peaks it reports are those of the endpoint, other sources included.
  machine->Play("headphones", std::make_shared<Sim::SineSource>(1000, -6.0206));
  CWindowsWasapiOutputStream stream(Device(*machine, "headphones"), Pcm16(48000, 2), nullptr);
  machine->AdvanceMilliseconds(20);
  float peak = 0;
  EXPECT_TRUE(stream.GetPeakValue(&peak));
  EXPECT_NEAR(peak, 0.5f, 1e-3);
  EXPECT_TRUE(stream.GetChannelPeakValue(1, &peak));
  EXPECT_NEAR(peak, 0.5f, 1e-3);
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { EXPECT_FALSE(stream.GetChannelPeakValue(2, &peak)); });
  EXPECT_NE(log.find("Caught exception:\n\tinvalid channel index"), std::string::npos) << log;
  // With the endpoint gone the peak query fails, which again means false and no exception.
  machine->Unplug("headphones");
  EXPECT_FALSE(stream.GetPeakValue(&peak));
}

TEST_F(WasapiOutputStream, TheSessionTellsTheListenerOfFormatChangesAndExclusiveAccessOnly) {
  const struct {
    std::function<void()> action;
    std::vector<std::string> heard;
  } cases[] = {
      {[&] { machine->Unplug("headphones"); }, {}},
      {[&] { machine->ChangeDeviceFormat("headphones", Sim::Format::Pcm(44100, 2, 16)); }, {"format changed"}},
      {[&] { machine->TakeExclusive("headphones", "OtherApp"); }, {"access limitation 1"}},
      {[&] { machine->RaiseSessionEvent("headphones", "OnDisplayNameChanged"); }, {}},
  };
  for (const auto& c : cases) {
    // Undoes what the previous case did, since the first leaves the endpoint unplugged and the
    // third leaves it held exclusively; either would make the constructor throw.
    machine->Plug("headphones");
    machine->ReleaseExclusive("headphones");
    SessionListener listener;
    // Read anew for each case: the second one moves the endpoint to 44100 Hz, and a stream opened
    // at the old rate would be refused.
    const Sim::Format mix = machine->GetEndpoint("headphones")->deviceFormat;
    CWindowsWasapiOutputStream stream(Device(*machine, "headphones"), Pcm16(mix.rate, 2), &listener);
    c.action();
    machine->Settle();
    EXPECT_EQ(listener.events, c.heard);
  }
  // A notification on its way when the stream goes reaches no one.
  SessionListener listener;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Keeps the audio service busy, so that the format change below stays queued until the stream
  // has been destroyed.
  machine->GetAudioService().Post([gate] { WaitForSingleObject(gate, INFINITE); });
  {
    machine->ReleaseExclusive("headphones");
    // 44100 Hz is the rate the second case left behind.
    CWindowsWasapiOutputStream stream(Device(*machine, "headphones"), Pcm16(44100, 2), &listener);
    machine->ChangeDeviceFormat("headphones", Sim::Format::Pcm(48000, 2, 16));
  }
  // Opened after the stream's scope has ended, so the queued notification is delivered with no
  // stream left to pass it on. Settle() must follow before the handle is closed, because the
  // posted task may still be waiting on it.
  SetEvent(gate);
  machine->Settle();
  CloseHandle(gate);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(GetModuleLockCount(), 0);
}

}  // namespace
}  // namespace Kestrune::Audio
