/*
 * Tests the simulated audio interfaces on a virtual clock: streams, clocks, capture packets,
 * sessions, volume, meters, device properties and thread tasks. A test gets a device by its
 * endpoint name, activates or opens what it needs through the helpers, then advances the machine's
 * time and compares counts, positions and journal entries with values worked out by hand. Time
 * moves only when a test advances the machine, which is why the expected values can be exact to a
 * frame or a 100 ns tick. Notifications are posted to the service thread, so tests call Settle
 * before they look at what a callback received.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/com/combase.h"
#include "platform/com/cotaskmem.h"
#include "platform/coreaudio/audioclient.h"
#include "platform/coreaudio/audiopolicy.h"
#include "platform/coreaudio/avrt.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/coreaudio/tests/testing.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/event.h"
#include "platform/win32/lasterror.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {
namespace {

// One millisecond in the 100 ns units of REFERENCE_TIME and of the machine's clock.
constexpr LONGLONG kMs = 10000;
constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_SESSIONFLAGS_DISPLAY_HIDE;

using Testing::Enumerator;

// The checks in these helpers are EXPECT and not ASSERT, because ASSERT can be used only in
// functions that return void. After a failure the caller gets a null pointer and goes on.
CComPtr<IMMDevice> Device(Machine& machine, const std::string& name) {
  CComPtr<IMMDevice> device;
  EXPECT_EQ(Enumerator()->GetDevice(machine.GetEndpoint(name)->id.c_str(), &device), S_OK);
  return device;
}

template <class T>
CComPtr<T> Activate(IMMDevice* device) {
  CComPtr<T> object;
  EXPECT_EQ(device->Activate(UuidOf<T>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&object)), S_OK);
  return object;
}

template <class T>
CComPtr<T> Service(IAudioClient* client) {
  CComPtr<T> service;
  EXPECT_EQ(client->GetService(UuidOf<T>(), reinterpret_cast<void**>(&service)), S_OK);
  return service;
}

// An initialised, event-driven shared-mode stream.
struct Stream {
  CComPtr<IAudioClient> client;
  // An auto-reset event: a successful wait clears it, so each signal is seen once.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ~Stream() { CloseHandle(event); }

  // The default duration is 10 ms. The event handle is set only after a successful Initialize, and
  // the result is returned so that the caller can decide whether a failure is fatal.
  HRESULT Open(IMMDevice* device, const Format& format, REFERENCE_TIME duration = 100000) {
    client = Activate<IAudioClient>(device);
    const WAVEFORMATEXTENSIBLE wfx = format.ToWaveFormatExtensible();
    const HRESULT hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, duration, 0, &wfx.Format, nullptr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(client->SetEventHandle(event), S_OK);
    }
    return hr;
  }
  UINT32 Padding() {
    UINT32 padding = 0;
    EXPECT_EQ(client->GetCurrentPadding(&padding), S_OK);
    return padding;
  }
  // Polls without waiting and uses up the signal, so a second call returns true only if the event
  // was set again in between.
  bool Signalled() { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
};

// Writes `frames` frames of 16-bit stereo, each sample the frame's index (or silence).
void Write(IAudioRenderClient* render, UINT32 frames, int16_t first, DWORD flags = 0) {
  BYTE* data = nullptr;
  ASSERT_EQ(render->GetBuffer(frames, &data), S_OK);
  auto* samples = reinterpret_cast<int16_t*>(data);
  // Both channels carry the same value, so a sample read back from a tap tells which frame it came
  // from.
  for (UINT32 f = 0; f < frames; ++f) samples[2 * f] = samples[2 * f + 1] = static_cast<int16_t>(first + f);
  ASSERT_EQ(render->ReleaseBuffer(frames, flags), S_OK);
}

class CoreAudio : public ::testing::Test {
 protected:
  // gtest builds a new fixture for every test, so each starts with its own machine and no state is
  // carried over.
  CScopedMachine machine;
};

// The rows share one machine and run in order, so their side effects add up: the endpoint stays
// held exclusively from that row on, and the unplugging comes last. The exclusive row asks for
// 44100 Hz, which alone would give AUDCLNT_E_UNSUPPORTED_FORMAT; getting AUDCLNT_E_DEVICE_IN_USE
// shows that the holder is checked before the format.
TEST_F(CoreAudio, InitializeFailsWithTheFirstCodeThatApplies) {
  auto headphones = Device(*machine, "headphones");
  const struct {
    const char* what;
    Format format;
    REFERENCE_TIME periodicity;
    std::function<void()> before;
    HRESULT expected;
  } cases[] = {
      {"the mix format", Format::Float(48000, 2), 0, [] {}, S_OK},
      {"PCM 24 in 32", Format::Pcm(48000, 2, 32, 24), 0, [] {}, S_OK},
      {"another rate", Format::Pcm(44100, 2, 16), 0, [] {}, AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"another channel count", Format::Pcm(48000, 1, 16), 0, [] {}, AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"8-bit", Format::Pcm(48000, 2, 8), 0, [] {}, AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"a three-bit mask", {48000, 2, 16, 16, false, 7}, 0, [] {}, AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"a periodicity", Format::Pcm(48000, 2, 16), 100000, [] {}, E_INVALIDARG},
      {"held exclusively", Format::Pcm(44100, 2, 16), 0, [&] { machine->TakeExclusive("headphones", "OtherApp"); },
       AUDCLNT_E_DEVICE_IN_USE},
      {"unplugged", Format::Pcm(48000, 2, 16), 0, [&] { machine->Unplug("headphones"); }, AUDCLNT_E_DEVICE_INVALIDATED},
  };
  for (const auto& c : cases) {
    c.before();
    CComPtr<IAudioClient> client;
    // On an unplugged endpoint Activate itself fails, so there is no client to initialise.
    if (c.expected == AUDCLNT_E_DEVICE_INVALIDATED) {
      EXPECT_EQ(headphones->Activate(UuidOf<IAudioClient>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
                AUDCLNT_E_DEVICE_INVALIDATED);
      continue;
    }
    client = Activate<IAudioClient>(headphones);
    const WAVEFORMATEXTENSIBLE wfx = c.format.ToWaveFormatExtensible();
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, 100000, c.periodicity, &wfx.Format, nullptr), c.expected)
        << c.what;
    if (c.expected == S_OK) {
      // A client can be initialised once only, even with the same arguments.
      EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, 100000, 0, &wfx.Format, nullptr),
                AUDCLNT_E_ALREADY_INITIALIZED);
    }
  }
  const auto journal = machine->GetJournal().Query("coreaudio.IAudioClient.Initialize", "headphones");
  ASSERT_FALSE(journal.empty());
  // The first entry belongs to the first row, the mix format. The flags are the event callback,
  // 0x00040000, and the hidden session display, 0x20000000, joined.
  EXPECT_EQ(journal[0].arguments, "mode=0 flags=0x20040000 duration=100000 periodicity=0 format=48000 Hz, 2 ch, 32-bit float");
  EXPECT_EQ(journal[0].result, "S_OK");
}

TEST_F(CoreAudio, TheMixFormatPeriodAndBuffer) {
  auto device = Device(*machine, "speakers");
  auto client = Activate<IAudioClient>(device);
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  // 22 bytes follow the 18 of WAVEFORMATEX, which makes the 40 of WAVEFORMATEXTENSIBLE. The
  // comparison below needs them for the valid bits and the channel mask.
  ASSERT_EQ(mix->cbSize, 22);
  EXPECT_EQ(Format::FromWaveFormat(mix), (Format{44100, 2, 32, 32, true, 3}));
  // The caller owns the returned format. The allocation is counted under the method's name until
  // CoTaskMemFree, after which the name is gone from the table.
  EXPECT_EQ(OutstandingCoTaskMem()["IAudioClient::GetMixFormat"], 1u);
  CoTaskMemFree(mix);
  EXPECT_EQ(OutstandingCoTaskMem().count("IAudioClient::GetMixFormat"), 0u);
  REFERENCE_TIME period = 0, minimum = 0;
  EXPECT_EQ(client->GetDevicePeriod(&period, &minimum), S_OK);
  // 10 ms, and a minimum of 3 ms.
  EXPECT_EQ(period, 100000);
  EXPECT_EQ(minimum, 30000);
  UINT32 frames = 0;
  // This client was activated but never initialised; the stream below has a client of its own.
  EXPECT_EQ(client->GetBufferSize(&frames), AUDCLNT_E_NOT_INITIALIZED);
  Stream stream;
  ASSERT_EQ(stream.Open(device, Format::Pcm(44100, 2, 16)), S_OK);
  EXPECT_EQ(stream.client->GetBufferSize(&frames), S_OK);
  // 441 frames for the requested 10 ms and 441 for the period.
  EXPECT_EQ(frames, 882u) << "10 ms + a period at 44.1 kHz";
  // The altered call still reports success, so a caller that looks only at the result would go on
  // to use a null format.
  Faults::Fail({"coreaudio.IAudioClient.GetMixFormat", "speakers", FaultWhen::NextCalls(), FaultEffect::Altered("null format")});
  EXPECT_EQ(client->GetMixFormat(&mix), S_OK);
  EXPECT_EQ(mix, nullptr);
}

// At 48 kHz a period is 480 frames and the buffer holds two, 960. The 700 frames written last one
// full period and 220 frames of the second.
TEST_F(CoreAudio, PaddingDrainsAPeriodPerTickAndARunDryStreamGlitches) {
  Stream stream;
  ASSERT_EQ(stream.Open(Device(*machine, "headphones"), Format::Pcm(48000, 2, 16)), S_OK);
  auto render = Service<IAudioRenderClient>(stream.client);
  machine->GetRecorder("headphones").Start();
  EXPECT_EQ(stream.client->Start(), S_OK);
  EXPECT_EQ(stream.client->Start(), AUDCLNT_E_NOT_STOPPED);
  BYTE* data = nullptr;
  // One frame more than the buffer holds.
  EXPECT_EQ(render->GetBuffer(961, &data), AUDCLNT_E_BUFFER_TOO_LARGE);
  Write(render, 700, 0);
  // Write has already released its buffer, so there is none to release here.
  EXPECT_EQ(render->ReleaseBuffer(1, 0), AUDCLNT_E_OUT_OF_ORDER);
  ASSERT_EQ(render->GetBuffer(10, &data), S_OK);
  EXPECT_EQ(render->GetBuffer(10, &data), AUDCLNT_E_OUT_OF_ORDER);
  EXPECT_EQ(render->ReleaseBuffer(11, 0), AUDCLNT_E_INVALID_SIZE);
  // Releasing 0 frames ends the pending GetBuffer without adding anything, so the padding below is
  // still 700 and the later Write can get a buffer.
  EXPECT_EQ(render->ReleaseBuffer(0, 0), S_OK);
  EXPECT_EQ(stream.Padding(), 700u);
  machine->AdvanceMilliseconds(10);
  EXPECT_TRUE(stream.Signalled());
  // 700 less the 480 taken by the first tick.
  EXPECT_EQ(stream.Padding(), 220u);
  EXPECT_TRUE(machine->Glitches("headphones").empty());
  machine->AdvanceMilliseconds(10);
  EXPECT_EQ(stream.Padding(), 0u);
  machine->AdvanceMilliseconds(10);
  const auto glitches = machine->Glitches("headphones");
  // The second tick finds 220 frames and lacks 260; the third finds none and lacks all 480. Each
  // shortfall is one glitch.
  ASSERT_EQ(glitches.size(), 2u);
  EXPECT_EQ(glitches[0].frames, 260u) << "220 of 480 frames were there";
  EXPECT_EQ(glitches[1].frames, 480u);
  EXPECT_EQ(glitches[1].ticks, kVirtualStart + 30 * kMs);
  // Written after the third tick, so these frames are in the stream tap but have not been played.
  Write(render, 480, 0, AUDCLNT_BUFFERFLAGS_SILENT);
  const StreamTap& tap = machine->GetRecorder("headphones").StreamTaps().at(0);
  // 700 + 480. The GetBuffer released with 0 frames left no trace.
  EXPECT_EQ(tap.Frames(), 1180u);
  EXPECT_EQ(tap.silent, (std::vector<Span>{{700, 480}}));
  int16_t sample;
  // A frame is 4 bytes, so this is the left sample of frame 699, the last one before the silent
  // write. The copy avoids reading an int16_t through a byte pointer.
  std::memcpy(&sample, &tap.bytes[4 * 699], 2);
  EXPECT_EQ(sample, 699);
  // What the endpoint heard: the frames, then silence.
  const AcousticTap& heard = machine->GetRecorder("headphones").AcousticTaps().at(0);
  EXPECT_FLOAT_EQ(heard.samples[2 * 699], 699 / 32768.0f);
  // In the acoustic tap frame 700 is the first zero played for want of data, not the silent write,
  // which no tick has taken yet.
  EXPECT_FLOAT_EQ(heard.samples[2 * 700], 0.0f);
  EXPECT_EQ(stream.client->Stop(), S_OK);
  EXPECT_EQ(stream.client->Stop(), S_FALSE);
  // Reset needs a stopped stream; it drops the 480 silent frames still waiting.
  EXPECT_EQ(stream.client->Reset(), S_OK);
  EXPECT_EQ(stream.Padding(), 0u);
}

// A 16-bit stereo stream on the headphones, heard 5 ms after it is rendered, with its render client and clock.
class CoreAudioClock : public CoreAudio {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use the stream, render
  // client and clock without checking them.
  void SetUp() override {
    machine->SetDeviceLatency("headphones", 5 * kMs);
    ASSERT_EQ(stream.Open(Device(*machine, "headphones"), Format::Pcm(48000, 2, 16)), S_OK);
    render = Service<IAudioRenderClient>(stream.client);
    clock = Service<IAudioClock>(stream.client);
  }
  // Members are destroyed in reverse order, so the clock and the render client are released before
  // the stream.
  Stream stream;
  CComPtr<IAudioRenderClient> render;
  CComPtr<IAudioClock> clock;
};

TEST_F(CoreAudioClock, TheClockCountsFramesOnceTheyAreHeard) {
  UINT64 frequency = 0, position = 1, qpc = 0;
  EXPECT_EQ(clock->GetFrequency(&frequency), S_OK);
  // 48000 frames of 4 bytes each. The position is counted in the same unit, hence the factor of 4
  // in the checks below.
  EXPECT_EQ(frequency, 192000u) << "the byte rate";
  // Fills the buffer, enough for the ticks at 10 and 20 ms. The frames are heard from 15 to 35 ms,
  // so the position reaches 960 at 35 ms and is still 960 at 60 ms.
  Write(render, 960, 0);
  ASSERT_EQ(stream.client->Start(), S_OK);
  // The first tick takes 480 frames at 10 ms; they are heard from 15 ms, a frame every 208.3 ticks. The
  // position is the frame playing: frame 0 at 15 ms, frame 1 from 15 ms + 209 ticks.
  const struct {
    LONGLONG at;  // 100 ns units since the start
    UINT64 frames;
  } expected[] = {{10 * kMs, 0},  {15 * kMs, 0},   {15 * kMs + 208, 0}, {15 * kMs + 209, 1},
                  {20 * kMs, 240}, {25 * kMs, 480}, {35 * kMs, 960},     {60 * kMs, 960}};
  for (const auto& e : expected) {
    // The table gives times since the start, but Advance takes a step, so the time already passed
    // is subtracted.
    machine->Advance(kVirtualStart + e.at - machine->Now());
    ASSERT_EQ(clock->GetPosition(&position, &qpc), S_OK);
    EXPECT_EQ(position, e.frames * 4) << "at " << e.at << " ticks";
    EXPECT_EQ(static_cast<LONGLONG>(qpc), machine->Now());
  }
  // By now the true position is 3840 bytes, so a 0 can come only from the fault.
  Faults::Fail({"coreaudio.IAudioClock.GetPosition", "", FaultWhen::NextCalls(), FaultEffect::Altered("position 0")});
  EXPECT_EQ(clock->GetPosition(&position, &qpc), S_OK);
  EXPECT_EQ(position, 0u);
}

// Zeros the device plays between two writes hold the position; Stop freezes it at the frame playing.
TEST_F(CoreAudioClock, TheClockHoldsThroughInsertedZerosAndStopsWithTheStream) {
  Write(render, 480, 0);
  ASSERT_EQ(stream.client->Start(), S_OK);
  // The tick at 10 ms takes the 480 frames (heard 15-25 ms); at 20 ms there is nothing (zeros, 25-35 ms); the
  // tick at 30 ms takes the next 480 (heard from 35 ms).
  const struct {
    // 24 ms is 9 ms after the first frame is heard: 9 * 48 = 432. The count stands at 480 from 25
    // to 35 ms, and at 40 ms another 5 ms have been heard: 480 + 240 = 720.
    LONGLONG at;  // 100 ns units since the start
    UINT64 frames;
    bool write, stop;  // after the reading
  } steps[] = {{24 * kMs, 432, false, false},      {25 * kMs, 480, false, false},
               {28 * kMs, 480, true, false},       {35 * kMs, 480, false, false},
               {35 * kMs + 209, 481, false, false}, {40 * kMs, 720, false, true},
               {40 * kMs + 1, 720, false, false},  {60 * kMs, 720, false, false}};
  UINT64 position = 0, qpc = 0;
  for (const auto& e : steps) {
    machine->Advance(kVirtualStart + e.at - machine->Now());
    ASSERT_EQ(clock->GetPosition(&position, &qpc), S_OK);
    EXPECT_EQ(position, e.frames * 4) << "at " << e.at << " ticks";
    // At 28 ms this is too late for the tick at 20 ms, which played zeros, and in time for the one
    // at 30 ms.
    if (e.write) Write(render, 480, 0);
    if (e.stop) {
      // At 40 ms half of the second 480 frames has been heard. Had the stream gone on, the
      // position would have reached 960 at 45 ms; stopped, it stays at 720.
      ASSERT_EQ(stream.client->Stop(), S_OK);
    }
  }
}

// Reads every waiting packet into `samples` (mono 16-bit), checking positions and times as it goes.
struct Reader {
  explicit Reader(CComPtr<IAudioCaptureClient> c) : capture(std::move(c)) {}
  CComPtr<IAudioCaptureClient> capture;
  std::vector<int16_t> samples;
  std::vector<DWORD> flags;
  std::vector<UINT64> positions, times;
  // Loops until the buffer is empty, so one call may take several packets or none. A failed ASSERT
  // leaves only this function, and the calling test continues.
  void ReadAll() {
    for (;;) {
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD f = 0;
      UINT64 position = 0, qpc = 0;
      const HRESULT hr = capture->GetBuffer(&data, &frames, &f, &position, &qpc);
      ASSERT_TRUE(hr == S_OK || hr == AUDCLNT_S_BUFFER_EMPTY) << hr;
      // AUDCLNT_S_BUFFER_EMPTY is a success code, so it has to be compared by value; SUCCEEDED
      // would not tell it from a packet.
      if (hr == AUDCLNT_S_BUFFER_EMPTY) {
        EXPECT_EQ(frames, 0u);
        return;
      }
      const auto* s = reinterpret_cast<const int16_t*>(data);
      // Copied before ReleaseBuffer, after which the packet's memory may no longer be read. With
      // mono 16-bit data a frame is one sample.
      samples.insert(samples.end(), s, s + frames);
      // One entry per packet goes into each of these vectors, so the same index means the same
      // packet in all three.
      flags.push_back(f);
      positions.push_back(position);
      times.push_back(qpc);
      ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
    }
  }
};

TEST_F(CoreAudio, CapturePacketsCarryTheirPositionTimeAndFlags) {
  machine->SetDeviceLatency("microphone", 2 * kMs);
  machine->SetInput("microphone", std::make_shared<SineSource>(1000, -6));
  Stream stream;
  ASSERT_EQ(stream.Open(Device(*machine, "microphone"), Format::Pcm(48000, 1, 16)), S_OK);
  Reader reader{Service<IAudioCaptureClient>(stream.client)};
  UINT32 size = 0;
  EXPECT_EQ(reader.capture->GetNextPacketSize(&size), S_OK);
  // Nothing is captured before Start.
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(stream.client->Start(), S_OK);
  machine->AdvanceMilliseconds(10);
  EXPECT_EQ(reader.capture->GetNextPacketSize(&size), S_OK);
  EXPECT_EQ(size, 480u);
  BYTE* data;
  UINT32 frames;
  DWORD flags;
  ASSERT_EQ(reader.capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
  // A packet is released whole or not at all: 100 of 480 frames is refused, and 0 leaves it to be
  // read again by the reader below.
  EXPECT_EQ(reader.capture->ReleaseBuffer(100), AUDCLNT_E_INVALID_SIZE);
  EXPECT_EQ(reader.capture->ReleaseBuffer(0), S_OK) << "the packet stays";
  // Each pass reads the packet of the last tick and then moves to the next tick. With the read
  // after the loop that makes four packets, from the ticks at 10, 20, 30 and 40 ms.
  for (int i = 0; i < 3; ++i) {
    reader.ReadAll();
    machine->AdvanceMilliseconds(10);
  }
  reader.ReadAll();
  ASSERT_EQ(reader.positions.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reader.positions[i], i * 480);
    // The acoustic time of the packet's first frame: the period before the tick, less the latency.
    EXPECT_EQ(static_cast<LONGLONG>(reader.times[i]), kVirtualStart + static_cast<LONGLONG>(i) * 10 * kMs - 2 * kMs);
    // The first packet has nothing before it to continue from, so it is flagged; the later ones
    // follow on without a gap.
    EXPECT_EQ(reader.flags[i], i == 0 ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY : 0u);
  }
  // 1000 Hz at 48000 Hz is 48 frames a cycle, so frame 12 is the first crest and holds the sine's
  // full amplitude.
  EXPECT_EQ(reader.samples[12], static_cast<int16_t>(std::lround(FromDb(-6) * 32768))) << "a quarter period in";
  // Unread packets beyond the buffer push out the oldest, and the next packet says so.
  machine->AdvanceMilliseconds(40);
  UINT32 padding = 0;
  stream.client->GetCurrentPadding(&padding);
  // Four ticks bring 1920 frames and at most 1440 may wait, so at least one packet of 480 has been
  // pushed out.
  EXPECT_LE(padding, 1440u);
  reader.flags.clear();
  reader.ReadAll();
  EXPECT_EQ(reader.flags.back(), AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
  // A muted endpoint gives silent packets.
  machine->SetMute("microphone", true);
  machine->AdvanceMilliseconds(10);
  reader.flags.clear();
  reader.samples.clear();
  reader.ReadAll();
  // The read before the mute emptied the buffer, so exactly one packet is waiting. Its samples are
  // zero as well as flagged.
  EXPECT_EQ(reader.flags, std::vector<DWORD>{AUDCLNT_BUFFERFLAGS_SILENT});
  EXPECT_TRUE(std::all_of(reader.samples.begin(), reader.samples.end(), [](int16_t s) { return s == 0; }));
}

// The click's time is worked out twice, from the render clock and from the capture packet times.
// Both already allow for their device's latency, so the difference is the room's delay alone.
TEST_F(CoreAudio, AClickThroughTheRoomIsFoundAtItsDelayWithinHalfAFrame) {
  // Speakers at 7 ms, a microphone at 3 ms and +50 ppm, a room of 1.46 ms.
  machine->SetDeviceLatency("speakers", 7 * kMs);
  machine->SetDeviceLatency("measurement", 3 * kMs);
  // The microphone's clock runs fast by 50 ppm, so its frames are slightly shorter than 1/44100 s.
  // The conversion of the click's offset below uses the same factor.
  machine->SetClock("measurement", 50);
  Room room;
  room.taps.push_back({0, 0, 0.00146, 0, {}});
  auto measurement = machine->GetEndpoint("measurement");
  // Leaves the path added next as the only one into this microphone.
  measurement->loopbacks.clear();
  machine->Loopback("speakers", "measurement", room);
  Stream out, in;
  ASSERT_EQ(out.Open(Device(*machine, "speakers"), Format::Pcm(44100, 2, 16)), S_OK);
  ASSERT_EQ(in.Open(Device(*machine, "measurement"), Format::Pcm(44100, 1, 16)), S_OK);
  auto render = Service<IAudioRenderClient>(out.client);
  auto clock = Service<IAudioClock>(out.client);
  Reader reader{Service<IAudioCaptureClient>(in.client)};
  // No time passes between the two Starts, so both streams begin at the same tick.
  ASSERT_EQ(in.client->Start(), S_OK);
  ASSERT_EQ(out.client->Start(), S_OK);
  // 300 ms of silence with a full-scale click at stream frame 4000.
  constexpr UINT32 kClick = 4000;
  UINT32 written = 0;
  UINT64 position = 0, qpc = 0, heardAt = 0, heardPosition = 0;
  for (int tick = 0; tick < 30; ++tick) {
    // The buffer is 882 frames, as in the buffer size test. The first pass fills it and later ones
    // put back what the last tick took, so the stream never runs dry and the frame count maps
    // directly to time.
    const UINT32 space = 882 - out.Padding();
    BYTE* data = nullptr;
    ASSERT_EQ(render->GetBuffer(space, &data), S_OK);
    auto* samples = reinterpret_cast<int16_t*>(data);
    // written is raised only after the loop, so written + f is the frame's index in the whole
    // stream.
    for (UINT32 f = 0; f < space; ++f) samples[2 * f] = samples[2 * f + 1] = written + f == kClick ? 32767 : 0;
    ASSERT_EQ(render->ReleaseBuffer(space, 0), S_OK);
    written += space;
    machine->AdvanceMilliseconds(10);
    reader.ReadAll();
    ASSERT_EQ(clock->GetPosition(&position, &qpc), S_OK);
    // Keeps the first reading at which something has been heard. Sound starts at 10 + 7 = 17 ms,
    // so this is the reading at 20 ms: 3 ms at 44.1 kHz is 132.3 frames, reported as 132.
    if (position > 0 && !heardAt) {
      heardAt = qpc;
      heardPosition = position / 4;
    }
  }
  // When the click was heard, from the render clock (the frame playing at the reading); when it was captured,
  // from the packet times.
  const double sent = static_cast<double>(heardAt) + (static_cast<double>(kClick) - static_cast<double>(heardPosition)) * 1e7 / 44100;
  // The click is the only sound in the stream, so the largest sample marks where it was captured.
  const auto loudest = std::max_element(reader.samples.begin(), reader.samples.end()) - reader.samples.begin();
  // Packets hold one period, 441 frames, so the division gives the packet and the remainder the
  // frame within it.
  const size_t packet = static_cast<size_t>(loudest) / 441;
  const double captured = static_cast<double>(reader.times[packet]) + static_cast<double>(loudest % 441) * 1e7 / (44100 * 1.00005);
  // Both times are in 100 ns units: 14600 is 1.46 ms, and half a frame is about 113.
  EXPECT_NEAR(captured - sent, 14600, 0.5e7 / 44100) << "1.46 ms, within half a frame";
}

// Unplugs an endpoint under a running stream, then repeats the session's part for the other two
// reasons. The callbacks are posted, so the recorded reasons are read only after Settle.
TEST_F(CoreAudio, InvalidationSignalsOnceFailsEveryCallButStopAndTellsTheSession) {
  Stream stream;
  ASSERT_EQ(stream.Open(Device(*machine, "headphones"), Format::Pcm(48000, 2, 16)), S_OK);
  auto render = Service<IAudioRenderClient>(stream.client);
  auto control = Service<IAudioSessionControl>(stream.client);
  struct Events : Testing::SessionEventsBase {
    Events() : SessionEventsBase("test events") {}
    std::vector<int> reasons;
    std::vector<std::string> threads;
    HRESULT OnSessionDisconnected(AudioSessionDisconnectReason reason) override {
      reasons.push_back(reason);
      // Records the thread too, to show that the callback does not run on the thread that unplugs
      // the endpoint.
      threads.push_back(CQuiescence::CurrentThreadLabel());
      return S_OK;
    }
  };
  CComPtr<Events> events;
  // Attach takes over the count the object was created with; an ordinary assignment would add
  // another and the object would never be destroyed.
  events.Attach(new Events);
  ASSERT_EQ(control->RegisterAudioSessionNotification(events), S_OK);
  EXPECT_EQ(control->RegisterAudioSessionNotification(events), E_INVALIDARG);
  ASSERT_EQ(stream.client->Start(), S_OK);
  machine->AdvanceMilliseconds(10);
  // Uses up the tick's signal, so the next one seen can come only from the unplugging.
  ASSERT_TRUE(stream.Signalled());
  machine->Unplug("headphones", DEVICE_STATE_UNPLUGGED);
  machine->Settle();
  EXPECT_TRUE(stream.Signalled()) << "signalled once, so that a waiting thread sees the error";
  UINT32 padding;
  EXPECT_EQ(stream.client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
  BYTE* data;
  EXPECT_EQ(render->GetBuffer(10, &data), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(stream.client->Start(), AUDCLNT_E_DEVICE_INVALIDATED);
  // Already stopped by the invalidation, so Stop succeeds with S_FALSE and does not report the
  // lost device.
  EXPECT_EQ(stream.client->Stop(), S_FALSE);
  machine->AdvanceMilliseconds(30);
  // Three more periods pass without a signal, as the invalidated stream no longer takes part in
  // the ticks.
  EXPECT_FALSE(stream.Signalled());
  EXPECT_EQ(events->reasons, std::vector<int>{DisconnectReasonDeviceRemoval});
  EXPECT_EQ(events->threads, std::vector<std::string>{"Sim.AudioService"});
  // A disconnected session keeps its registrations, so this still finds the object; only the
  // second attempt does not.
  EXPECT_EQ(control->UnregisterAudioSessionNotification(events), S_OK);
  EXPECT_EQ(control->UnregisterAudioSessionNotification(events), E_NOTFOUND);

  // A format change (reason 2) and another process's exclusive access (reason 5), on fresh streams.
  machine->Plug("headphones");
  const struct {
    // The format change comes first because a shared stream can still be opened after it, whereas
    // the exclusive hold would refuse the next one.
    std::function<void()> action;
    AudioSessionDisconnectReason reason;
  } cases[] = {{[&] { machine->ChangeDeviceFormat("headphones", Format::Pcm(44100, 2, 16)); }, DisconnectReasonFormatChanged},
               {[&] { machine->TakeExclusive("headphones", "OtherApp"); }, DisconnectReasonExclusiveModeOverride}};
  for (const auto& c : cases) {
    Stream fresh;
    // Asks the endpoint for its current mix format, since the first case changes the rate to 44100
    // Hz for the second.
    ASSERT_EQ(fresh.Open(Device(*machine, "headphones"), machine->GetEndpoint("headphones")->MixFormat()), S_OK);
    auto freshControl = Service<IAudioSessionControl>(fresh.client);
    events->reasons.clear();
    // The same object registers again without E_INVALIDARG, because the session joined before has
    // expired and a new stream gets a new one.
    ASSERT_EQ(freshControl->RegisterAudioSessionNotification(events), S_OK);
    c.action();
    machine->Settle();
    EXPECT_EQ(events->reasons, std::vector<int>{c.reason});
    EXPECT_EQ(fresh.client->GetCurrentPadding(&padding), AUDCLNT_E_DEVICE_INVALIDATED);
  }
}

TEST_F(CoreAudio, EndpointVolumeNotifiesOnTheServiceThreadWithTheChangersContext) {
  auto device = Device(*machine, "speakers");
  auto volume = Activate<IAudioEndpointVolume>(device);
  struct Callback : ComObject<IAudioEndpointVolumeCallback> {
    Callback() : ComObject("test callback", "") {}
    std::vector<std::tuple<GUID, BOOL, float, UINT>> notes;
    HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA d) override {
      notes.emplace_back(d->guidEventContext, d->bMuted, d->fMasterVolume, d->nChannels);
      return S_OK;
    }
  };
  CComPtr<Callback> callback;
  callback.Attach(new Callback);
  // Callbacks are told apart by their pointer, so a second registration of the same one is
  // refused.
  ASSERT_EQ(volume->RegisterControlChangeNotify(callback), S_OK);
  EXPECT_EQ(volume->RegisterControlChangeNotify(callback), E_INVALIDARG);
  // An arbitrary context, to be recognised in the notification.
  const GUID mine{7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, &mine), S_OK);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, &mine), S_OK);
  // A change made through the machine and not through a client carries GUID_NULL as its context.
  machine->SetMute("speakers", true);
  machine->Settle();
  ASSERT_EQ(callback->notes.size(), 2u) << "an unchanged value sends nothing";
  EXPECT_EQ(std::get<0>(callback->notes[0]), mine);
  EXPECT_NEAR(std::get<2>(callback->notes[0]), 0.5f, 1e-6);
  EXPECT_EQ(std::get<3>(callback->notes[0]), 2u);
  EXPECT_EQ(std::get<0>(callback->notes[1]), GUID_NULL);
  EXPECT_EQ(std::get<1>(callback->notes[1]), TRUE);
  float db = 0, minDb = 0, maxDb = 0, step = 0;
  EXPECT_EQ(volume->GetMasterVolumeLevel(&db), S_OK);
  // 20 * log10(0.5).
  EXPECT_NEAR(db, -6.0206f, 1e-3);
  EXPECT_EQ(volume->GetVolumeRange(&minDb, &maxDb, &step), S_OK);
  EXPECT_EQ(minDb, -96);
  // One decibel below the minimum of -96 is refused, not raised to it. The scalar above 1 is
  // treated the same way.
  EXPECT_EQ(volume->SetMasterVolumeLevel(-97, nullptr), E_INVALIDARG);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(1.5f, nullptr), E_INVALIDARG);
  // Channels count from 0, so 2 is past the end of a stereo endpoint.
  EXPECT_EQ(volume->SetChannelVolumeLevelScalar(2, 0.5f, nullptr), E_INVALIDARG);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0, nullptr), S_OK);
  float scalar = 1;
  EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&scalar), S_OK);
  // Read back as exactly 0, although the lowest level of -96 dB would convert to a small positive
  // scalar.
  EXPECT_EQ(scalar, 0.0f) << "0 is the minimum";
  EXPECT_EQ(volume->UnregisterControlChangeNotify(callback), S_OK);
  EXPECT_EQ(volume->UnregisterControlChangeNotify(callback), E_NOTFOUND);
  machine->Unplug("speakers");
  // The interface outlives the endpoint's removal, but its calls fail.
  EXPECT_EQ(volume->GetMasterVolumeLevel(&db), AUDCLNT_E_DEVICE_INVALIDATED);
}

TEST_F(CoreAudio, TheMeterShowsTheLastPeriodBeforeTheHardwareVolume) {
  machine->SetVolume("headphones", 0.1f);
  // -6.0206 dB is an amplitude of 0.5. A meter placed after the volume of 0.1 set above would show
  // less than that.
  machine->Play("headphones", std::make_shared<SineSource>(1000, -6.0206));
  auto device = Device(*machine, "headphones");
  auto meter = Activate<IAudioMeterInformation>(device);
  machine->AdvanceMilliseconds(20);
  float peak = 0, peaks[2] = {};
  EXPECT_EQ(meter->GetPeakValue(&peak), S_OK);
  EXPECT_NEAR(peak, 0.5f, 1e-3);
  EXPECT_EQ(meter->GetChannelsPeakValues(2, peaks), S_OK);
  EXPECT_NEAR(peaks[1], 0.5f, 1e-3);
  // The count has to match the endpoint's two channels; a smaller one does not give the first
  // channel alone.
  EXPECT_EQ(meter->GetChannelsPeakValues(1, peaks), E_INVALIDARG);
}

TEST_F(CoreAudio, TheEnumeratorAndThePropertyStore) {
  auto enumerator = Enumerator();
  CComPtr<IMMDevice> device;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device), S_OK);
  LPWSTR id = nullptr;
  ASSERT_EQ(device->GetId(&id), S_OK);
  EXPECT_EQ(std::wstring(id), machine->GetEndpoint("virtual")->id);
  // The 17 characters are the prefix that marks a render endpoint; the endpoint's own guid
  // follows.
  EXPECT_EQ(std::wstring(id).substr(0, 17), L"{0.0.0.00000000}.");
  CoTaskMemFree(id);
  CComPtr<IMMEndpoint> endpoint;
  ASSERT_EQ(device.QueryInterface(&endpoint), S_OK);
  EDataFlow flow = eAll;
  EXPECT_EQ(endpoint->GetDataFlow(&flow), S_OK);
  EXPECT_EQ(flow, eRender);

  CComPtr<IMMDeviceCollection> collection;
  ASSERT_EQ(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &collection), S_OK);
  UINT count = 0;
  EXPECT_EQ(collection->GetCount(&count), S_OK);
  // The microphone and the measurement microphone, the two that are disabled further down. Valid
  // indexes are 0 and 1, so Item(2) is refused.
  EXPECT_EQ(count, 2u);
  CComPtr<IMMDevice> item;
  EXPECT_EQ(collection->Item(2, &item), E_INVALIDARG);
  ASSERT_EQ(collection->Item(0, &item), S_OK);
  DWORD state = 0;
  EXPECT_EQ(item->GetState(&state), S_OK);
  EXPECT_EQ(state, DEVICE_STATE_ACTIVE);

  CComPtr<IMMDevice> missing;
  EXPECT_EQ(enumerator->GetDevice(L"{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}", &missing), E_NOTFOUND);
  // eAll is valid for listing endpoints but names no single direction, so it has no default.
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eAll, eConsole, &missing), E_INVALIDARG);
  for (const char* e : {"microphone", "measurement"}) machine->Disable(e);
  // With both capture endpoints disabled no active one is left to be the default, yet either can
  // still be fetched by its id.
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eMultimedia, &missing), E_NOTFOUND);
  EXPECT_EQ(enumerator->GetDevice(machine->GetEndpoint("microphone")->id.c_str(), &missing), S_OK)
      << "an endpoint in any state";
  // Having the device object does not mean it can be used: activation needs an active endpoint.
  EXPECT_EQ(missing->Activate(UuidOf<IAudioClient>(), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&item)),
            AUDCLNT_E_DEVICE_INVALIDATED);

  CComPtr<IPropertyStore> store;
  ASSERT_EQ(device->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT value;
  ASSERT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), S_OK);
  EXPECT_EQ(value.vt, VT_LPWSTR);
  EXPECT_STREQ(value.pwszVal, L"Speakers (Kestrune Virtual Audio Device)");
  // The caller owns each value's memory and frees it before the variable is used again. The count
  // of outstanding allocations below depends on this.
  PropVariantClear(&value);
  ASSERT_EQ(store->GetValue(PKEY_Device_ContainerId, &value), S_OK);
  EXPECT_EQ(value.vt, VT_CLSID);
  EXPECT_EQ(*value.puuid, machine->GetEndpoint("virtual")->containerId);
  PropVariantClear(&value);
  ASSERT_EQ(store->GetValue(PKEY_AudioEngine_DeviceFormat, &value), S_OK);
  ASSERT_EQ(value.vt, VT_BLOB);
  // The size of WAVEFORMATEXTENSIBLE: 18 bytes of WAVEFORMATEX and 22 more.
  ASSERT_EQ(value.blob.cbSize, 40u);
  EXPECT_EQ(Format::FromWaveFormat(reinterpret_cast<WAVEFORMATEX*>(value.blob.pBlobData)), (Format{48000, 2, 24, 24, false, 3}));
  PropVariantClear(&value);
  // An unknown key is not an error: the call succeeds and the value is empty.
  ASSERT_EQ(store->GetValue({GUID_NULL, 99}, &value), S_OK);
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_EQ(OutstandingCoTaskMem().count("IPropertyStore::GetValue"), 0u) << "every value was freed";
  // A fault on one key.
  Faults::Fail({"coreaudio.IPropertyStore.GetValue", "PKEY_Device_FriendlyName", FaultWhen::EveryCall(), FaultEffect::Return(E_FAIL)});
  EXPECT_EQ(store->GetValue(PKEY_Device_FriendlyName, &value), E_FAIL);
  EXPECT_EQ(store->GetValue(PKEY_Device_ContainerId, &value), S_OK);
  PropVariantClear(&value);
}

TEST_F(CoreAudio, TheSchedulerRecordsTheTaskOfEachThread) {
  DWORD index = 0;
  HANDLE task = AvSetMmThreadCharacteristicsW(L"Audio", &index);
  ASSERT_NE(task, nullptr);
  // The index went in as 0, which asks for a new task group, and comes back as the number of the
  // group.
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(ThreadMmTask(GetCurrentThreadId()), L"Audio");
  EXPECT_EQ(AvSetMmThreadCharacteristicsW(L"Games", &index), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_TASK_NAME);
  // The lambda captures nothing, so it converts to a thread function, and the task handle travels
  // as the parameter. The last error belongs to the thread that failed, so it is read there and
  // handed back as the exit code; 1 would mean that the call had wrongly succeeded.
  HANDLE other = CreateThread(
      nullptr, 0, [](LPVOID t) -> DWORD { return AvRevertMmThreadCharacteristics(t) ? 1 : GetLastError(); }, task, 0, nullptr);
  // Until the thread ends its exit code reads as STILL_ACTIVE.
  WaitForSingleObject(other, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(other, &code);
  CloseHandle(other);
  EXPECT_EQ(code, ERROR_INVALID_HANDLE) << "only the thread that joined may leave";
  // The other thread's refused attempt has not used up the handle.
  EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
  EXPECT_EQ(ThreadMmTask(GetCurrentThreadId()), L"");
}

TEST_F(CoreAudio, NothingIsLeftAliveOnceReleased) {
  {
    // The inner block ends the life of the stream, its client and both services before the second
    // count, while the machine lives on in the fixture.
    Stream stream;
    ASSERT_EQ(stream.Open(Device(*machine, "headphones"), Format::Pcm(48000, 2, 16)), S_OK);
    auto render = Service<IAudioRenderClient>(stream.client);
    auto clock = Service<IAudioClock>(stream.client);
    // At least the client, the render client and the clock.
    EXPECT_GE(machine->LiveObjects().size(), 3u);
  }
  EXPECT_TRUE(machine->LiveObjects().empty());
}

}  // namespace
}  // namespace Platform::Sim
