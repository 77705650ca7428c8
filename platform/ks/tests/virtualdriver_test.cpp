/*
 * Sends KS property requests to the simulated virtual audio device and checks the replies, the
 * wake-up event, the driver's tap and the journal. The fixture builds a machine, opens its device
 * and makes the event; Enable then performs the handshake that has to come before audio can be
 * read: event, enable, acknowledgement of generation 1. Tests start sources and advance simulated
 * time, and since 10 ms is one block of 480 frames, the frame counts they expect are exact.
 * Requests change the driver's state for those that follow, so the order of statements, and of
 * rows in several tables, matters.
 */
#include "platform/ks/virtualdriver.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "platform/ks/tests/kstesting.h"
#include "platform/sim/control.h"
#include "platform/sim/devicestore.h"
#include "platform/sim/error.h"
#include "platform/sim/scopedmachine.h"
#include "platform/win32/event.h"
#include "platform/win32/wait.h"

namespace Platform::Sim {
namespace {

using namespace Testing;

constexpr uint32_t kPeriod = 480;      // 10 ms at 48 kHz
// The ring holds four periods, 1920 frames or 40 ms; a fifth unread period pushes out the oldest
// one.
constexpr uint32_t kRing = 4 * kPeriod;  // F
constexpr uint32_t kAlign = 6;         // 24-bit stereo

// The property takes a handle as 8 bytes whatever the pointer size of the build, so the value is
// widened to 64 bits before it is copied.
std::vector<BYTE> EventHandleBytes(HANDLE event) {
  std::vector<BYTE> bytes(8);
  const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(event));
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// The default machine with its virtual device open, as the engine opens it.
class VirtualDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    device_ = OpenInterface();
    ASSERT_NE(device_, INVALID_HANDLE_VALUE) << GetLastError();
    // An auto-reset event, initially clear: a successful wait clears it again, so a test sees a
    // second signal only if the driver has set it anew.
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  }
  // The machine is a member and outlives TearDown, so both handles are closed while it still
  // exists.
  void TearDown() override {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    CloseHandle(event_);
  }

  // Enabled, with its event, the first generation acknowledged.
  void Enable() {
    // The event goes in first, so that it is in place when the driver begins to signal. A new
    // driver starts at generation 1, which is why that number is acknowledged here.
    ASSERT_EQ(SetBytes(device_, KSPROPERTY_AMBIVOX_EVENT_HANDLE, EventHandleBytes(event_)).error, 0u);
    ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_ENABLE, 1).error, 0u);
    ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_FORMAT_ACK, 1).error, 0u);
  }
  // The reply needs 12 header bytes ahead of the frames. The default makes room for a full ring:
  // 12 + 1920 x 6 = 11532 bytes.
  Reply Read(uint32_t frames = kRing) { return Get(device_, KSPROPERTY_AMBIVOX_AUDIO_DATA, 12 + frames * kAlign); }
  // The header is three 32-bit words, with the frame count at offset 4 and the status at offset 8;
  // the status is signed.
  static int32_t Status(const Reply& r) { return static_cast<int32_t>(r.U32(8)); }
  // Polls without waiting, and consumes the signal when there is one. Two calls in a row give true
  // and then false unless something signalled in between.
  bool Signalled() { return WaitForSingleObject(event_, 0) == WAIT_OBJECT_0; }

  CScopedMachine machine_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
};

TEST_F(VirtualDriverTest, AnswersEveryPropertyAsItsTableSays) {
  const auto other = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(other);  // a handle value the process no longer has
  struct Case {
    const char* what;
    ULONG id;
    ULONG flags;
    std::vector<BYTE> out;
    DWORD error;
    DWORD returned;
    std::optional<uint32_t> value;
  } cases[] = {
      {"format: generation 1, 24-bit extensible", 0, 1, std::vector<BYTE>(44), 0, 44, 1},
      {"format: buffer short of 44", 0, 1, std::vector<BYTE>(43), ERROR_INSUFFICIENT_BUFFER, 0, {}},
      {"audio data before the acknowledgement", 1, 1, std::vector<BYTE>(12 + 60), 0, 12, 0},
      {"audio data: no room for the header", 1, 1, std::vector<BYTE>(11), ERROR_INSUFFICIENT_BUFFER, 0, {}},
      {"id 2", 2, 1, std::vector<BYTE>(4), ERROR_NOT_FOUND, 0, {}},
      {"id 10", 10, 2, std::vector<BYTE>(4), ERROR_NOT_FOUND, 0, {}},
      {"format is not set", 0, 2, std::vector<BYTE>(44), ERROR_NOT_FOUND, 0, {}},
      {"buffer frames are not read", 3, 1, std::vector<BYTE>(4), ERROR_NOT_FOUND, 0, {}},
      {"get and set at once", 4, 3, std::vector<BYTE>(4), ERROR_NOT_FOUND, 0, {}},
      {"enable starts at 0", 4, 1, std::vector<BYTE>(4), 0, 4, 0},
      {"enable: 3 bytes", 4, 1, std::vector<BYTE>(3), ERROR_INSUFFICIENT_BUFFER, 0, {}},
      {"name mangling from the description", 8, 1, std::vector<BYTE>(4), 0, 4, 0},
      {"internal buffer: F x nBlockAlign x nChannels", 11, 1, std::vector<BYTE>(4), 0, 4, kRing * kAlign * 2},
      {"no cyclic stream while disabled", 14, 1, std::vector<BYTE>(1), 0, 1, {}},
      {"cyclic stream: no byte", 14, 1, {}, ERROR_INSUFFICIENT_BUFFER, 0, {}},
      {"buffer frames", 3, 2, U32Bytes(480), 0, 0, {}},
      {"read mode", 6, 2, U32Bytes(1794), 0, 0, {}},
      {"data range mode", 9, 2, U32Bytes(9062), 0, 0, {}},
      {"acknowledging another generation", 7, 2, U32Bytes(5), ERROR_INVALID_PARAMETER, 0, {}},
      {"acknowledging generation 0", 7, 2, U32Bytes(0), ERROR_INVALID_PARAMETER, 0, {}},
      {"event handle in 4 bytes", 12, 2, U32Bytes(1), ERROR_INSUFFICIENT_BUFFER, 0, {}},
      {"event handle the process does not have", 12, 2, EventHandleBytes(other), ERROR_INVALID_HANDLE, 0, {}},
      {"an empty format list", 5, 2, {}, ERROR_INVALID_PARAMETER, 0, {}},
      {"a format list of 39 bytes", 5, 2, std::vector<BYTE>(39), ERROR_INVALID_PARAMETER, 0, {}},
      {"a format entry of zeros", 5, 2, std::vector<BYTE>(40), ERROR_INVALID_PARAMETER, 0, {}},
      {"stream position", 13, 2, U32Bytes(1234), 0, 0, {}},
      {"name mangling set", 8, 2, U32Bytes(0), 0, 0, {}},
  };
  // The rows run in order on one handle, and what a row sets stays set. The rows that expect the
  // initial enable and acknowledgement state rely on no earlier row changing it.
  for (const auto& c : cases) {
    const Reply r = Request(device_, c.id, c.flags, c.out);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.returned, c.returned) << c.what;
    if (c.value) {
      EXPECT_EQ(r.U32(), *c.value) << c.what;
    }
  }
  // Both acknowledgement rows named a generation other than 1 and were refused, so the driver
  // still answers status -1 with no frames.
  const Reply unacknowledged = Read(10);
  EXPECT_EQ(Status(unacknowledged), -1);
  EXPECT_EQ(unacknowledged.U32(4), 0u);
  const auto journal = machine_->GetJournal().Query("ks.DeviceIoControl");
  ASSERT_FALSE(journal.empty());
  // The first row of the table is the oldest record: property 0, read with 44 bytes returned and
  // generation 1 as its leading word.
  EXPECT_EQ(journal.front().arguments, "GET 0");
  EXPECT_EQ(journal.front().result, "ok returned=44 value=1");
}

// A row breaks one check and, but for the last, later ones too, so the error it gets shows which
// check comes first. A request is 24 bytes, a 16-byte set GUID and two 32-bit words, hence the row
// with 23.
TEST_F(VirtualDriverTest, ChecksRequestsInOrder) {
  struct Case {
    const char* what;
    DWORD code;
    DWORD inSize;
    GUID set;
    ULONG id;
    size_t outSize;
    DWORD error;
  } cases[] = {
      {"another code before all else", 0x2F0007, 8, GUID_NULL, 99, 0, ERROR_INVALID_FUNCTION},
      {"a short request before the set", IOCTL_KS_PROPERTY, 23, GUID_NULL, 99, 0, ERROR_INVALID_PARAMETER},
      {"another set before the id", IOCTL_KS_PROPERTY, 24, KSCATEGORY_TOPOLOGY, 99, 0, ERROR_SET_NOT_FOUND},
      {"an unknown id before the size", IOCTL_KS_PROPERTY, 24, KSPROPSETID_Ambivox, 99, 0, ERROR_NOT_FOUND},
      {"a short value before the removal", IOCTL_KS_PROPERTY, 24, KSPROPSETID_Ambivox, 4, 2, ERROR_INSUFFICIENT_BUFFER},
      {"the removal last", IOCTL_KS_PROPERTY, 24, KSPROPSETID_Ambivox, 4, 4, ERROR_DEVICE_REMOVED},
  };
  {
    // The device store is changed under the machine's lock. The braces release it before the
    // requests below are sent.
    auto lock = machine_->Hold();
    EXPECT_TRUE(machine_->Devices().RemoveNode(L"ROOT\\MEDIA\\0000")) << "a handle is open";
  }
  for (const auto& c : cases) {
    // The device is already removed for all these rows, yet only the request with nothing else
    // wrong reports the removal.
    const Reply r = Request(device_, c.id, KSPROPERTY_TYPE_GET, std::vector<BYTE>(c.outSize), c.set, c.code, c.inSize);
    EXPECT_EQ(r.error, c.error) << c.what;
  }
  EXPECT_THROW(machine_->GetEndpoint("virtual"), CSimError) << "the endpoint went with its node";
  EXPECT_EQ(OpenInterface(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Done without the fixture because it needs two machines one after the other. The handle opened on
// the first must not reach the second one's driver, but it must still close normally.
TEST(VirtualDriverFiles, AHandleOutlivingItsMachineIsStale) {
  HANDLE device;
  {
    CScopedMachine first;
    device = OpenInterface();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }
  CScopedMachine second;
  EXPECT_EQ(Get(device, KSPROPERTY_AMBIVOX_ENABLE, 4).error, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  EXPECT_TRUE(CloseHandle(device));
}

// Two looped stereo buffers whose sum meets each rounding and clipping case of 24 bits.
constexpr float kUnit = 1.0f / 8388608;  // 2^-23
// Sums of the two lists in order: 0.5, -0.5, 1.5 and -1.5 steps, which round to 1, -1, 2 and -2;
// then 1.25 and -1.25, which clip; then exactly 1.0, which would be 8388608 and is clamped to
// 8388607; and exactly -1.0, which fits as -8388608.
const std::vector<float> kFirst = {0.5f * kUnit, -0.5f * kUnit, 1.5f * kUnit, -1.5f * kUnit, 0.75f, 0.25f, 0.5f, -0.75f};
const std::vector<float> kSecond = {0, 0, 0, 0, 0.5f, -1.5f, 0.5f, -0.25f};
// Rounded half away from zero, clipped, clamped: not truncated.
const int32_t kExpected[] = {1, -1, 2, -2, 8388607, -8388608, 8388607, -8388608};

// Fills in the mask a format implies, so that one with no mask compares equal to the same format
// with its mask spelled out.
Format Normalised(Format f) {
  f.channelMask = f.EffectiveMask();
  return f;
}

// Joins three little-endian bytes, moves the sign bit up to bit 31 and shifts back to extend it.
// FF FF FF becomes 0xFFFFFF00 and then -1.
int32_t Sample24(const BYTE* p) { return static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8; }

TEST_F(VirtualDriverTest, QuantisesWhatWindowsPlaysIntoTheRingAndTheTap) {
  Enable();
  // One source goes to the default render endpoint and the other to the virtual one by name. The
  // expected samples are sums, so both have to arrive in the same mix.
  machine_->Play("default render", std::make_shared<BufferSource>(kFirst, 48000, 2, true));
  machine_->Play("virtual", std::make_shared<BufferSource>(kSecond, 48000, 2, true));
  EXPECT_FALSE(Signalled());
  machine_->AdvanceMilliseconds(10);
  EXPECT_TRUE(Signalled()) << "a block entered the ring";
  // The check above consumed the signal. This read takes 100 of 480 frames, and because 380 remain
  // the driver has to signal again.
  const Reply first = Read(100);
  ASSERT_EQ(first.error, 0u);
  EXPECT_EQ(Status(first), 0);
  ASSERT_EQ(first.U32(4), 100u) << "no more than the buffer holds";
  EXPECT_EQ(first.returned, 12 + 100 * kAlign);
  EXPECT_TRUE(Signalled()) << "frames are left";
  ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_BUFFER_FRAMES, 300).error, 0u);
  const Reply second = Read();
  EXPECT_EQ(second.U32(4), 300u) << "no more than BUFFER_FRAMES";
  EXPECT_TRUE(Signalled());
  // There is room for 1920 frames and the limit is 300, but only 80 are left of the period, so the
  // ring runs empty and no new signal follows.
  const Reply third = Read();
  EXPECT_EQ(third.U32(4), kPeriod - 400);
  EXPECT_FALSE(Signalled()) << "the ring is empty";

  // Joins the audio of the three replies without their 12-byte headers. The result must equal the
  // one block the tap recorded for this tick.
  std::vector<BYTE> read(first.out.begin() + 12, first.out.begin() + first.returned);
  read.insert(read.end(), second.out.begin() + 12, second.out.begin() + second.returned);
  read.insert(read.end(), third.out.begin() + 12, third.out.begin() + third.returned);
  const auto tap = Driver().Tap();
  ASSERT_EQ(tap.size(), 1u);
  EXPECT_EQ(tap[0].bytes, read);
  EXPECT_TRUE(tap[0].enabled);
  EXPECT_EQ(tap[0].format, Format::Pcm(48000, 2, 24));
  // One period is 960 samples, and the expected values repeat after 8 samples, which is 4 stereo
  // frames.
  for (size_t sample = 0; sample < kPeriod * 2; ++sample)
    ASSERT_EQ(Sample24(read.data() + 3 * sample), kExpected[sample % 8]) << "sample " << sample;
}

TEST_F(VirtualDriverTest, DiscardsWhileDisabledAndStopsWithoutSourceOrStream) {
  // The event and the acknowledgement are in place but enable is left at 0, so enable alone
  // accounts for the missing frames and signals.
  ASSERT_EQ(SetBytes(device_, KSPROPERTY_AMBIVOX_EVENT_HANDLE, EventHandleBytes(event_)).error, 0u);
  ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_FORMAT_ACK, 1).error, 0u);
  const uint64_t player = machine_->Play("virtual", std::make_shared<SineSource>(1000, -6));
  machine_->AdvanceMilliseconds(30);
  EXPECT_FALSE(Signalled());
  EXPECT_EQ(Read().U32(4), 0u);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_CYCLIC_STREAM, 1).out[0], 0) << "no cyclic stream while disabled";
  auto tap = Driver().Tap();
  // Three periods were rendered in 30 ms. The tap records them although the ring took none, and
  // marks them as not enabled.
  ASSERT_EQ(tap.size(), 3u);
  EXPECT_FALSE(tap[0].enabled);

  ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_ENABLE, 1).error, 0u);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_CYCLIC_STREAM, 1).out[0], 1);
  machine_->Pause(player);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_CYCLIC_STREAM, 1).out[0], 1) << "paused, the stream is still open";
  machine_->AdvanceMilliseconds(30);
  EXPECT_EQ(Driver().Tap().size(), 3u) << "no ticks without a playing source";
  EXPECT_FALSE(Signalled());
  // A stopped player no longer counts as a stream on the endpoint, unlike the paused one above.
  machine_->Stop(player);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_CYCLIC_STREAM, 1).out[0], 0);
}

TEST_F(VirtualDriverTest, RingKeepsTheNewestFramesAndJournalsTheOverrun) {
  Enable();
  machine_->Play("virtual", std::make_shared<SineSource>(1000, -6));
  // Six periods go into a ring of four. The fifth and the sixth tick push out 480 frames each,
  // giving 960 overrun frames in two journal records.
  machine_->AdvanceMilliseconds(60);
  const auto state = Driver().State();
  EXPECT_EQ(state.ringFrames, kRing);
  EXPECT_EQ(state.waitingFrames, kRing);
  EXPECT_EQ(state.overrunFrames, 2 * kPeriod);
  EXPECT_EQ(machine_->GetJournal().Query("ks.driver.Overrun").size(), 2u);
  // Room for twice the ring still yields 1920 frames, because no more are waiting.
  const Reply r = Read(2 * kRing);
  EXPECT_EQ(r.U32(4), kRing);
  // The tap keeps all six blocks, so the third, at index 2, shows what the oldest audio left in
  // the ring must be: blocks 0 and 1 were overwritten.
  const auto tap = Driver().Tap();
  ASSERT_EQ(tap.size(), 6u);
  EXPECT_TRUE(std::equal(tap[2].bytes.begin(), tap[2].bytes.end(), r.out.begin() + 12)) << "the oldest were dropped";
}

TEST_F(VirtualDriverTest, InternalBufferSizeFollowsTheFormatAndCanBeSet) {
  // 1920 frames x 6 bytes x 2 channels = 23040 bytes.
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE, 4).U32(), kRing * kAlign * 2);
  Driver().SetInternalBufferBytes(96000);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE, 4).U32(), 96000u);
  // Zero does not mean an empty buffer: it removes the override, and the computed size comes back.
  Driver().SetInternalBufferBytes(0);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_INTERNAL_BUFFER_SIZE, 4).U32(), kRing * kAlign * 2);
  Driver().SetNameMangling(1);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_NAME_MANGLING, 4).U32(), 1u);
}

TEST_F(VirtualDriverTest, ReadsAnswerMinusOneUntilTheNewGenerationIsAcknowledged) {
  Enable();
  machine_->Play("virtual", std::make_shared<SineSource>(1000, -6));
  machine_->AdvanceMilliseconds(10);
  EXPECT_EQ(Read().U32(4), kPeriod);
  // A restart keeps the format but still waits out the switch delay, so for the next 40 ms the old
  // generation stays valid and readable.
  Driver().RestartStream();
  machine_->AdvanceMilliseconds(40);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), 1u) << "within the switch delay";
  EXPECT_EQ(Status(Read()), 0);
  machine_->AdvanceMilliseconds(20);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), 2u);
  EXPECT_TRUE(Signalled()) << "the reader wakes to meet the status";
  // Reading does not acknowledge anything, so a second read gets the same refusal: a bare 12-byte
  // header with status -1.
  for (int i = 0; i < 2; ++i) {
    const Reply r = Read();
    EXPECT_EQ(Status(r), -1);
    EXPECT_EQ(r.U32(4), 0u);
    EXPECT_EQ(r.returned, 12u);
  }
  // Generation 1 was valid before the restart; acknowledging it now must not open the new stream.
  EXPECT_EQ(Set(device_, KSPROPERTY_AMBIVOX_FORMAT_ACK, 1).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // One more period is rendered before the acknowledgement. It reaches the tap but not the ring,
  // so the read after the acknowledgement finds nothing.
  machine_->AdvanceMilliseconds(10);
  ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_FORMAT_ACK, 2).error, 0u);
  EXPECT_EQ(Read().U32(4), 0u) << "what played before the acknowledgement was dropped";
  machine_->AdvanceMilliseconds(10);
  EXPECT_EQ(Read().U32(4), kPeriod);
  const auto tap = Driver().Tap();
  EXPECT_EQ(std::count_if(tap.begin(), tap.end(), [](const auto& b) { return !b.enabled; }), 2)
      << "the dropped blocks are in the tap";
}

TEST_F(VirtualDriverTest, FormatChangesFromEachCauseAfterTheSwitchDelay) {
  const Format cd = Format::Pcm(44100, 2, 16);
  struct Cause {
    const char* what;
    std::function<void()> make;
    Format expected;
    uint32_t formatReply;
  };
  // The causes run in sequence, each starting from the format the previous one left. The reply is
  // 22 bytes for 16-bit integer, 4 for the generation and 18 for the plain structure, and 44 for
  // the others, whose extensible structure takes 40.
  const Cause causes[] = {
      {"the device format from Windows' side", [&] { machine_->ChangeDeviceFormat("virtual", cd); }, cd, 22},
      {"a list without the current format",
       [&] {
         // The list holds a single format that is not the current 44100 Hz one, so the driver has
         // to move to it.
         const WAVEFORMATEXTENSIBLE w = Format::Pcm(96000, 2, 32).ToWaveFormatExtensible();
         std::vector<BYTE> list(sizeof w);
         std::memcpy(list.data(), &w, sizeof w);
         ASSERT_EQ(SetBytes(device_, KSPROPERTY_AMBIVOX_SUPPORTED_FORMATS, list).error, 0u);
       },
       Format::Pcm(96000, 2, 32), 44},
      {"the driver's side", [&] { Driver().ForceFormatChange(Format::Float(48000, 2)); }, Format::Float(48000, 2), 44},
      {"a restart", [&] { Driver().RestartStream(); }, Format::Float(48000, 2), 44},
  };
  uint32_t generation = 1;
  for (const auto& cause : causes) {
    // 49 ms and then 2 more bracket the default delay of 50 ms: the old generation must still be
    // there at 49 and the new one at 51.
    cause.make();
    machine_->AdvanceMilliseconds(49);
    EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), generation) << cause.what;
    machine_->AdvanceMilliseconds(2);
    const Reply format = Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44);
    EXPECT_EQ(format.U32(), ++generation) << cause.what;
    EXPECT_EQ(format.returned, cause.formatReply) << cause.what;
    // The format follows the 4-byte generation in the reply.
    const auto reported = Format::FromWaveFormat(reinterpret_cast<const WAVEFORMATEX*>(format.out.data() + 4));
    ASSERT_TRUE(reported) << cause.what;
    EXPECT_EQ(Normalised(*reported), Normalised(cause.expected)) << cause.what;
    EXPECT_EQ(Normalised(Driver().State().format), Normalised(cause.expected)) << cause.what;
    // The switch must reach the endpoint as well, or Windows would go on mixing at the old rate.
    EXPECT_EQ(machine_->GetEndpoint("virtual")->deviceFormat.rate, cause.expected.rate) << cause.what;
  }
  const auto announced = machine_->GetJournal().Query("machine.DeviceFormatChanged", "virtual");
  ASSERT_EQ(announced.size(), 4u) << "a restart is announced too";
  EXPECT_EQ(announced[3].arguments, announced[2].arguments) << "in the same format";
  // Unlike a restart, a change to the format already in use is not scheduled at all, so the
  // generation is the same after 100 ms.
  Driver().ForceFormatChange(Format::Float(48000, 2));
  machine_->AdvanceMilliseconds(100);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), generation) << "the current format changes nothing";
}

TEST_F(VirtualDriverTest, ALateSwitchLeavesTheOldFormatPastHalfASecond) {
  // The delay counts units of 100 ns, so this is 800 ms. The switch is still pending after 500 ms
  // and done after 300 more.
  Driver().SetSwitchDelay(8000000);
  machine_->ChangeDeviceFormat("virtual", Format::Pcm(48000, 2, 32));
  machine_->AdvanceMilliseconds(500);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), 1u);
  EXPECT_EQ(Driver().State().pending, Format::Pcm(48000, 2, 32));
  machine_->AdvanceMilliseconds(300);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), 2u);
}

TEST_F(VirtualDriverTest, OfferedListIsComparedNormalisedAndBecomesTheEndpointsFormats) {
  // The 24-bit stereo format in its plain form with no mask is the current one.
  WAVEFORMATEXTENSIBLE entry = Format::Pcm(48000, 2, 24).ToWaveFormatExtensible();
  // With no mask, the entry differs bit for bit from a format that has one; it matches only after
  // the driver fills in the implied mask.
  entry.dwChannelMask = 0;
  std::vector<BYTE> list(sizeof entry);
  std::memcpy(list.data(), &entry, sizeof entry);
  // In this mode the endpoint offers the client's list; the mode set further down offers the
  // driver's own range instead.
  ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_DATA_RANGE_MODE, 9062).error, 0u);
  ASSERT_EQ(SetBytes(device_, KSPROPERTY_AMBIVOX_SUPPORTED_FORMATS, list).error, 0u);
  machine_->AdvanceMilliseconds(100);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_FORMAT, 44).U32(), 1u) << "no switch";
  // The stored entry has mask 3, front left and front right, although the client sent 0.
  const std::vector<Format> offered = {{48000, 2, 24, 24, false, 3}};
  EXPECT_EQ(machine_->GetEndpoint("virtual")->formats, offered);
  ASSERT_EQ(Set(device_, KSPROPERTY_AMBIVOX_DATA_RANGE_MODE, 1).error, 0u);
  const auto range = machine_->GetEndpoint("virtual")->formats;
  // Eight rates with four sample formats each make 32. The order is by rate, and within a rate the
  // integer formats come before float.
  ASSERT_EQ(range.size(), 32u) << "another mode offers the driver's whole range";
  EXPECT_EQ(range.front(), (Format{44100, 2, 16, 16, false, 3}));
  EXPECT_EQ(range.back(), (Format{384000, 2, 32, 32, true, 3}));
  EXPECT_EQ(machine_->GetJournal().Query("ks.driver.UnexpectedDataRangeMode").size(), 1u);
}

TEST_F(VirtualDriverTest, FaultsReplaceAnswers) {
  Enable();
  struct Case {
    const char* what;
    FaultSpec fault;
    ULONG id;
    size_t size;
    DWORD error;
    DWORD returned;
    std::optional<uint32_t> value;
  } cases[] = {
      {"an error", {"ks.DeviceIoControl", "1.GET", FaultWhen::NextCalls(), FaultEffect::Return(31)}, 1, 72, 31, 0, {}},
      {"no byte of the cyclic stream",
       {"ks.DeviceIoControl", "14.GET", FaultWhen::NextCalls(), FaultEffect::Altered("fewer bytes", 0)}, 14, 1, 0, 0, {}},
      {"3 bytes of enable", {"ks.DeviceIoControl", "4.GET", FaultWhen::NextCalls(), FaultEffect::Altered("fewer bytes", 3)}, 4, 4, 0, 3, {}},
      {"3 bytes of name mangling", {"ks.DeviceIoControl", "8", FaultWhen::NextCalls(), FaultEffect::Altered("fewer bytes", 3)}, 8, 4, 0, 3, {}},
      {"an internal buffer of 0", {"ks.DeviceIoControl", "11.GET", FaultWhen::NextCalls(), FaultEffect::Altered("value", 0)}, 11, 4, 0, 4, 0},
      {"a status", {"ks.DeviceIoControl", "1.GET", FaultWhen::NextCalls(), FaultEffect::Altered("status", -5)}, 1, 72, 0, 12, 0},
  };
  // A fault applies to the next matching call and is then used up, which the second request in the
  // loop confirms. The size 72 leaves room for 10 frames after the header.
  for (const auto& c : cases) {
    machine_->Fail(c.fault);
    const Reply r = Get(device_, c.id, c.size);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.returned, c.returned) << c.what;
    if (c.value) {
      EXPECT_EQ(r.U32(), *c.value) << c.what;
    }
    // An altered status changes the third header word and not the error code, so the request
    // itself still succeeds.
    if (c.id == 1 && !c.error) {
      EXPECT_EQ(Status(r), -5) << c.what;
    }
    EXPECT_EQ(Get(device_, c.id, c.size).error, 0u) << c.what << ": the next call is answered again";
  }
  // The count covers exactly two reads. The third is answered normally, with status 0, since the
  // stream is enabled and acknowledged.
  Driver().SetStatus(2, -7);
  EXPECT_EQ(Status(Read()), -7);
  EXPECT_EQ(Status(Read()), -7);
  EXPECT_EQ(Status(Read()), 0);
}

// An engine that reads every period and reports its render position, rendering at `ppm` off nominal. Gives
// the frames read but not yet rendered, once a second.
std::vector<double> Backlog(Machine& machine, HANDLE device, double ppm, int seconds) {
  std::vector<double> backlog;
  int64_t read = 0;
  // A tick is 10 ms, so 100 of them make a second and one backlog entry.
  for (int tick = 1; tick <= seconds * 100; ++tick) {
    machine.AdvanceMilliseconds(10);
    const Reply r = Get(device, KSPROPERTY_AMBIVOX_AUDIO_DATA, 12 + kRing * kAlign);
    read += r.U32(4);
    // At -2000 ppm the engine renders 47904 frames in the time of 48000, so an uncorrected backlog
    // grows by 96 frames a second.
    const double position = tick * 480.0 * (1 + ppm * 1e-6);
    Set(device, KSPROPERTY_AMBIVOX_STREAM_POSITION, static_cast<uint32_t>(position));
    if (tick % 100 == 0) backlog.push_back(static_cast<double>(read) - position);
  }
  return backlog;
}

TEST_F(VirtualDriverTest, PositionsPacingBoundsTheBacklogWhereFreeRunDrifts) {
  Enable();
  machine_->Play("virtual", std::make_shared<SineSource>(1000, -6));
  // The first entry is taken after 1 s and the last after 20 s, hence 19 s of drift between them.
  const auto freeRun = Backlog(*machine_, device_, -2000, 20);
  EXPECT_GT(freeRun.back() - freeRun.front(), 1500) << "2000 ppm over 19 s is 1824 frames";
  Driver().SetPacing(Pacing::Positions);
  // Setting enable again restarts the driver's count of produced frames and its first position, as
  // Backlog also starts again from 0.
  Set(device_, KSPROPERTY_AMBIVOX_ENABLE, 1);  // counts again from here
  const auto positions = Backlog(*machine_, device_, -2000, 20);
  // The first five seconds are left for the pacing to settle. After that the backlog must stay
  // within one period of two periods, between 480 and 1440 frames.
  for (size_t s = 5; s < positions.size(); ++s)
    EXPECT_LT(std::abs(positions[s] - 2 * kPeriod), kPeriod) << "second " << s << ": " << positions[s];
  // Searching from position 0 only makes this a prefix test: the last request journaled is a
  // stream position with its value.
  EXPECT_EQ(machine_->GetJournal().Query("ks.DeviceIoControl").back().arguments.rfind("SET 13=", 0), 0u);
}

TEST_F(VirtualDriverTest, ControlInterfaceScriptsTheDriverAndTheStore) {
  CControl& control = machine_->GetControl();
  // The delay is shortened first so that the accepted format change falls within the 20 ms
  // advanced below. The refused change after it must leave that pending one alone.
  struct Case {
    const char* request;
    bool ok;
  } cases[] = {
      {R"({"op": "setSwitchDelay", "ms": 10})", true},
      {R"({"op": "forceFormatChange", "format": {"rate": 44100, "bits": 16, "channels": 2}})", true},
      {R"({"op": "forceFormatChange", "format": {"rate": 44100, "bits": 12, "channels": 2}})", false},
      {R"({"op": "setPacing", "pacing": "sideways"})", false},
      {R"({"op": "setPacing", "pacing": "positions"})", true},
      {R"({"op": "setStatus", "reads": 1, "status": -3})", true},
      {R"({"op": "setNameMangling", "value": 1})", true},
      {R"({"op": "setInternalBufferBytes"})", false},
      {R"({"op": "setProblem", "node": "ROOT\\MEDIA\\0009", "code": 28})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(control.Handle(nlohmann::json::parse(c.request))["ok"], c.ok) << c.request;
  machine_->AdvanceMilliseconds(20);
  const auto state = control.Handle({{"op", "driverState"}});
  EXPECT_EQ(state["generation"], 2);
  EXPECT_EQ(state["format"], Format::Pcm(44100, 2, 16).Text());
  EXPECT_EQ(state["pacing"], "positions");
  EXPECT_EQ(state["nameMangling"], 1);
  // Generation 2 has not been acknowledged, which would give -1; the scripted status takes
  // precedence.
  EXPECT_EQ(Status(Read()), -3);
  EXPECT_EQ(control.Handle({{"op", "removeNode"}, {"node", "ROOT\\MEDIA\\0000"}})["handlesOpen"], true);
  EXPECT_EQ(Get(device_, KSPROPERTY_AMBIVOX_ENABLE, 4).error, static_cast<DWORD>(ERROR_DEVICE_REMOVED));
}

}  // namespace
}  // namespace Platform::Sim
