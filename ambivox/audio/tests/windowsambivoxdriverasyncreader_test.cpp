/*
 * Runs the asynchronous reader on its own thread against the fake device and checks the buffers it
 * hands out and the ends it reports. A test queues a reply and signals the device; the reader cuts
 * the samples into pool buffers, stamps them with time and position, and the test drains them
 * through Read. Settle lets the reader's thread go quiet before the test looks at shared results,
 * so the order is deliver, settle, inspect. A negative status makes the reader look at the device
 * format again, which leads either to resizing or to its end.
 */
#include "ambivox/audio/windowsambivoxdriverasyncreader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ambivox/audio/tests/virtualdevicetesting.h"
#include "core/shared/exception.h"
#include "platform/win32/event.h"

namespace Kestrune::Audio {
namespace {

using namespace Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Buffer = std::unique_ptr<CTimestampedInterleavedAudioSampleBufferBase>;

constexpr Platform::LONGLONG kStart = 1000000000;

// A running reader over the fake device at 48 kHz, 32-bit stereo (8-byte frames), 512-frame buffers.
class AmbivoxReader : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::CClock::EnableVirtualTime(kStart);
    scope.device->format = Stereo(48000, 32, 32);
    scope.device->formatIndex = 2;
    driver = std::make_shared<CWindowsAmbivoxDriver>(&owner, scope.Open());
    driver->Configure();
    Platform::WAVEFORMATEXTENSIBLE out{};
    // The query must come before the sizing, which needs the frame size, and both before a reader
    // starts, as the audio replies are checked against that buffer.
    ASSERT_TRUE(driver->QueryFormat(out));
    driver->ReadBufferSize();
    format = StreamFormatFromDriverFormat(out);
    // Manual reset and initially unsignalled: once set it stays set through repeated Read calls
    // until ResetEvent.
    stop = Platform::CreateEventW(nullptr, Platform::TRUE, Platform::FALSE, nullptr);
  }
  void TearDown() override {
    // The thread is stopped before the driver and the event it may still use are released. Tests
    // that built no reader skip this.
    if (reader) reader->Stop();
    reader.reset();
    driver.reset();
    Platform::CloseHandle(stop);
    Platform::CClock::DisableVirtualTime();
  }
  void StartReader(uint64_t preBufferCount, uint64_t poolSize = 100) {
    reader = std::make_unique<CWindowsAmbivoxDriverAsyncReader>(driver, format, 512, poolSize, preBufferCount);
    reader->Start();
  }
  // Frames whose bytes count up, so that each frame's place can be checked.
  static AudioRead Frames(uint32_t frames, int32_t status = 0) {
    std::vector<uint8_t> bytes(frames * 8);
    // The number wraps at 256, so frame 512 carries 0 and frame 999 carries 231.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 8);
    return {frames, status, std::move(bytes), std::nullopt};
  }
  void Deliver(AudioRead read) {
    {
      // The reader's thread takes from the same queue. The lock ends before Signal, so the woken
      // thread does not run into it.
      std::lock_guard lock(scope.device->mutex);
      scope.device->reads.push_back(std::move(read));
    }
    scope.device->Signal();
    Platform::CQuiescence::Settle();
  }
  std::vector<Buffer> TakeAll() {
    std::vector<Buffer> taken;
    // With the stop event set, Read still hands out queued buffers but returns false once there
    // are none, so the loop ends instead of waiting.
    Platform::SetEvent(stop);
    for (Buffer b; reader->Read(b, &stop); b.reset()) taken.push_back(std::move(b));
    Platform::ResetEvent(stop);
    // The buffers now belong to the caller and do not go back to the pool unless ReturnBuffer is
    // called.
    return taken;
  }

  FakeDeviceScope scope;
  RecordingOwner owner;
  std::shared_ptr<CWindowsAmbivoxDriver> driver;
  CAudioStreamFormat format;
  std::unique_ptr<CWindowsAmbivoxDriverAsyncReader> reader;
  Platform::HANDLE stop = nullptr;
  LogWatch log;
};

TEST_F(AmbivoxReader, RefusesANullDriver) {
  try {
    CWindowsAmbivoxDriverAsyncReader r(nullptr, format, 512, 4, 0);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Empty ambivox driver instance provided");
  }
}

TEST_F(AmbivoxReader, CutsAReadIntoPoolBuffersWithTimesAndPositions) {
  StartReader(0);
  Deliver(Frames(1000));
  const auto buffers = TakeAll();
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0]->GetLength(), 512u);
  EXPECT_EQ(buffers[1]->GetLength(), 488u);
  EXPECT_EQ(buffers[0]->streamPosition, 0u);
  EXPECT_EQ(buffers[1]->streamPosition, 512u);
  EXPECT_EQ(buffers[0]->timestamp, static_cast<uint64_t>(kStart));
  // A frame lasts 10,000,000 / 48000 = 208 units of 100 ns after truncation, so the second buffer
  // is 106496 units, about 10.6 ms, later.
  EXPECT_EQ(buffers[1]->timestamp - buffers[0]->timestamp, 512u * 208u);
  const auto* second = static_cast<const uint8_t*>(buffers[1]->GetData());
  EXPECT_EQ(second[0], static_cast<uint8_t>(512)) << "the second buffer starts at frame 512";
  EXPECT_EQ(second[487 * 8], static_cast<uint8_t>(999));
  Deliver(Frames(10));
  const auto next = TakeAll();
  ASSERT_EQ(next.size(), 1u);
  // Positions run on across reads: 512 + 488 = 1000.
  EXPECT_EQ(next[0]->streamPosition, 1000u);
}

TEST_F(AmbivoxReader, WithoutPreBufferingAPauseInsertsNoSilence) {
  StartReader(0);
  Platform::CQuiescence::AdvanceMilliseconds(30);
  Deliver(Frames(100));
  const auto buffers = TakeAll();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0]->GetLength(), 100u);
}

TEST_F(AmbivoxReader, APauseIsFollowedBySilenceBeforeTheData) {
  // Asks for two silent buffers after a pause; the 30 ms below, with no data delivered, is long
  // enough to count as one.
  StartReader(2);
  Platform::CQuiescence::AdvanceMilliseconds(30);
  Deliver(Frames(100));
  const auto buffers = TakeAll();
  ASSERT_EQ(buffers.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(buffers[i]->GetLength(), 512u);
    // Silence takes the time of the data that follows it and does not advance the stream position.
    EXPECT_EQ(buffers[i]->timestamp, buffers[2]->timestamp);
    EXPECT_EQ(buffers[i]->streamPosition, 0u);
    const auto* bytes = static_cast<const uint8_t*>(buffers[i]->GetData());
    EXPECT_TRUE(std::all_of(bytes, bytes + 512 * 8, [](uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(buffers[2]->streamPosition, 0u) << "the data starts where the silence does";
  EXPECT_EQ(buffers[2]->GetLength(), 100u);
}

TEST_F(AmbivoxReader, ANegativeStatusWithTheSameFormatResizesAndGoesOn) {
  StartReader(0);
  // A new index alone, with the format unchanged, must not count as a format change.
  scope.device->formatIndex = 3;  // a restart of the driver's stream
  Deliver(Frames(50, -1));
  EXPECT_TRUE(TakeAll().empty()) << "the samples of that read are dropped";
  // The format (0) is read again, followed by the two queries that size the read buffer (14 and
  // 11).
  EXPECT_THAT(scope.device->Ids(Platform::KSPROPERTY_TYPE_GET), ::testing::IsSupersetOf({0u, 14u, 11u}));
  Deliver(Frames(20));
  EXPECT_EQ(TakeAll().size(), 1u);
  EXPECT_TRUE(owner.events.empty());
}

TEST_F(AmbivoxReader, AChangedFormatIsReportedAndEndsTheReader) {
  StartReader(0);
  scope.device->format = Stereo(44100, 16, 16);
  scope.device->formatIndex = 3;
  Deliver(Frames(0, -1));
  // The order matters: the owner learns of the new format before it hears that the reader has
  // gone.
  EXPECT_THAT(owner.events, ElementsAre("format changed", "reader ended"));
  Deliver(Frames(20));
  EXPECT_TRUE(TakeAll().empty());
}

// The thread never ends unheard: the engine hears of each end it did not ask for.
TEST_F(AmbivoxReader, EveryEndNotAskedForIsReported) {
  struct Case {
    const char* name;
    AudioRead read;
    uint64_t preBufferCount;
    uint64_t poolSize;
    const char* logged;
  };
  // In the second case 16 sample bytes hold two 8-byte frames while the header claims 400. In the
  // third the pause calls for two silent buffers from a pool of one.
  const Case cases[] = {
      {"short header", {0, 0, {}, 8}, 0, 100, "Invalid number of bytes (8) returned upon an attempt to read audio data"},
      {"frames past the reply", {400, 0, std::vector<uint8_t>(16), std::nullopt}, 0, 100, "Invalid number of frames (400)"},
      {"no buffer for the silence", Frames(10), 2, 1, "No free buffer for silence after a pause"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.events.clear();
    const LogWatch watch;
    StartReader(c.preBufferCount, c.poolSize);
    Platform::CQuiescence::AdvanceMilliseconds(30);
    Deliver(c.read);
    EXPECT_THAT(owner.events, ElementsAre("reader ended"));
    EXPECT_THAT(watch.Text(), HasSubstr(c.logged));
    // StartReader builds the next reader before the old one is destroyed, so the old thread is
    // stopped here first; otherwise two could read from the same driver.
    reader->Stop();
    TakeAll();
  }
}

TEST_F(AmbivoxReader, AFormatTheDeviceCannotGiveEndsTheReader) {
  StartReader(0);
  // Set after the start, so the reader runs normally until the negative status makes it ask for
  // the format.
  scope.device->failures[{0, Platform::KSPROPERTY_TYPE_GET}] = kDeviceError;
  Deliver(Frames(0, -1));
  EXPECT_THAT(owner.events, ElementsAre("reader ended"));
  EXPECT_THAT(log.Text(), HasSubstr("Could not read virtual audio device format"));
}

// A reader refused at start says so by throwing only: the engine must not hear of an end as well and restart twice.
TEST_F(AmbivoxReader, AReaderRefusedAtStartThrowsWithoutAReport) {
  CAudioStreamFormat narrow = format;
  narrow.bitsPerSample = 16;  // 4-byte frames against the device's 8
  reader = std::make_unique<CWindowsAmbivoxDriverAsyncReader>(driver, narrow, 512, 4, 0);
  EXPECT_THROW(reader->Start(), CException);
  Platform::CQuiescence::Settle();
  EXPECT_TRUE(owner.events.empty());
  EXPECT_THAT(log.Text(), HasSubstr("Virtual audio device frames of 8 bytes do not fit the reader's of 4 bytes"));
}

TEST_F(AmbivoxReader, StopEndsTheThreadWithoutAReport) {
  StartReader(2);
  reader->Stop();
  // An end that was asked for differs from the others in that the owner is told nothing.
  EXPECT_TRUE(owner.events.empty());
}

TEST_F(AmbivoxReader, FlushAndReturnMoveBuffersBackToThePool) {
  // A pool of exactly three buffers, filled by 1536 frames, so a single lost buffer would show in
  // the last delivery.
  StartReader(0, 3);
  Deliver(Frames(512 * 3));
  // Set so that the Read after the flush returns false at once instead of waiting for data.
  Platform::SetEvent(stop);
  Buffer first;
  ASSERT_TRUE(reader->Read(first, &stop));
  // Sends the two buffers still queued back to the pool; the one already read is the caller's and
  // goes back through ReturnBuffer.
  reader->Flush();
  Buffer none;
  EXPECT_FALSE(reader->Read(none, &stop)) << "flushed";
  reader->ReturnBuffer(first);
  Platform::ResetEvent(stop);
  Deliver(Frames(512 * 3));
  EXPECT_EQ(TakeAll().size(), 3u) << "all three buffers are free again";
}

}  // namespace
}  // namespace Kestrune::Audio
