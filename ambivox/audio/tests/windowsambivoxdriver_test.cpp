/*
 * Checks the exact property requests that the virtual device driver sends, and how it treats the
 * replies, against a scripted fake device. The fake journals each request as an id, GET or SET
 * flags and a value, and a test steers it through its format, values, failures and queued reads.
 * Most sizes follow one chain: QueryFormat learns the frame size, ReadBufferSize derives the
 * buffer from it, and ReadAudioData then checks replies against that buffer. Time is virtual, so
 * the sleeps in a negotiation can be measured without real waiting.
 */
#include "ambivox/audio/windowsambivoxdriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ambivox/audio/tests/virtualdevicetesting.h"
#include "core/shared/exception.h"
#include "platform/ks/ks.h"

namespace Kestrune::Audio {
namespace {

using namespace Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Platform::KSPROPERTY_TYPE_GET;
using Platform::KSPROPERTY_TYPE_SET;

constexpr uint32_t GET = KSPROPERTY_TYPE_GET;
constexpr uint32_t SET = KSPROPERTY_TYPE_SET;

class AmbivoxDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::CClock::EnableVirtualTime(1000000000);
    g_Logger.level = LogLevel::Debug;
    device().format = Stereo(48000, 32, 32);
    device().formatIndex = 2;
    // Built last, after the fake has its format and index. Construction already sends a request,
    // so the journal is not empty when a test body starts.
    driver = std::make_unique<CWindowsAmbivoxDriver>(&owner, scope.Open());
  }
  void TearDown() override {
    // The driver goes first because its destructor still sends a request, which should run under
    // the same clock and log level as the test.
    driver.reset();
    g_Logger.level = LogLevel::Info;
    Platform::CClock::DisableVirtualTime();
  }
  FakeVirtualDevice& device() { return *scope.device; }
  // Drops the values, so that a test can compare the order of requests on its own.
  std::vector<std::pair<uint32_t, uint32_t>> Requests() {
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    for (const auto& r : device().journal) requests.emplace_back(r.id, r.flags);
    return requests;
  }
  // Adds each comparison as 0 or 1. Requests that the device was told to fail are counted too.
  size_t Count(uint32_t id, uint32_t flags) {
    size_t n = 0;
    for (const auto& r : device().journal) n += r.id == id && r.flags == flags;
    return n;
  }
  CAudioStreamFormat Wanted(uint64_t rate) {
    CAudioStreamFormat f;
    f.sampleRate = rate;
    f.bitsPerSample = 32;
    f.channelCount = 2;
    f.channelLayout = ChannelLayoutFromChannelCount(2);
    f.sampleLayout = kSampleLayoutInterleaved;
    return f;
  }

  FakeDeviceScope scope;
  RecordingOwner owner;
  // Declared after the scope and the owner, and so destroyed before them if TearDown has not
  // already done it; it was given a pointer to the owner.
  std::unique_ptr<CWindowsAmbivoxDriver> driver;
  LogWatch log;
};

TEST_F(AmbivoxDriver, ConstructionDisablesAndConfigureSendsTheSetUpInOrder) {
  EXPECT_THAT(device().journal, ElementsAre(Request{4, SET, Uint32Bytes(0)}));
  driver->Configure();
  // The first entry is the constructor's disable; Configure's own seven requests follow. Property
  // 8 is read before the format table goes out and written after it, and the enable comes last,
  // when the rest is in place.
  EXPECT_THAT(Requests(), ElementsAre(std::pair{4u, SET}, std::pair{12u, SET}, std::pair{8u, GET}, std::pair{5u, SET},
                                      std::pair{9u, SET}, std::pair{8u, SET}, std::pair{6u, SET}, std::pair{4u, SET}));
  const auto& j = device().journal;
  std::vector<uint8_t> event(8);
  // The handle is widened to 64 bits, so the expected value is 8 bytes long whatever the pointer
  // size of the build.
  const uint64_t handle = reinterpret_cast<uintptr_t>(driver->GetAudioEvent());
  std::memcpy(event.data(), &handle, 8);
  EXPECT_EQ(j[1].value, event);
  const auto table = MakeVirtualDeviceFormatTable();
  // 32 formats of 40 bytes make 1280 bytes. This must be an ASSERT, as the memcmp below would
  // otherwise read past a shorter value.
  ASSERT_EQ(j[3].value.size(), 32u * 40u);
  EXPECT_EQ(std::memcmp(j[3].value.data(), table.data(), j[3].value.size()), 0);
  EXPECT_EQ(j[4].value, Uint32Bytes(9062));
  EXPECT_EQ(j[5].value, Uint32Bytes(0));
  EXPECT_EQ(j[6].value, Uint32Bytes(1794));
  EXPECT_EQ(j[7].value, Uint32Bytes(1));
}

// Each step's failure is logged with its text and ends the set-up.
TEST_F(AmbivoxDriver, ConfigureStopsAtTheFirstFailingStep) {
  struct Case {
    uint32_t id, flags;
    const char* text;
    // Tells apart the two cases that log the same text: a failing read of property 8 stops after 2
    // requests, a failing write of property 5 after 3.
    size_t requests;  // sent by Configure, the failing one included
  };
  for (const Case& c : {Case{12, SET, "Could not set event handle", 1}, Case{5, SET, "Could not set virtual audio device supported formats", 3},
                        Case{8, GET, "Could not set virtual audio device supported formats", 2},
                        Case{9, SET, "Could not set virtual audio device data range mode", 4},
                        Case{8, SET, "Could not set virtual audio device name mangling", 5},
                        Case{6, SET, "Could not set virtual audio device read mode", 6},
                        Case{4, SET, "Could not enable virtual audio device", 7}}) {
    SCOPED_TRACE(c.text);
    // The old driver is destroyed before the journal is cleared, because its destructor adds a
    // disable request.
    driver.reset();
    device().journal.clear();
    device().failures = {};
    driver = std::make_unique<CWindowsAmbivoxDriver>(&owner, scope.Open());
    // Set after construction, since the constructor itself writes property 4 and would otherwise
    // meet the failure meant for Configure in the last case.
    device().failures[{c.id, c.flags}] = kDeviceError;
    const LogWatch watch;
    // Drops the new constructor's disable request, so that the size below counts Configure's
    // requests alone.
    device().journal.clear();
    driver->Configure();
    EXPECT_EQ(device().journal.size(), c.requests);
    EXPECT_THAT(watch.Text(), HasSubstr(std::string("Caught exception:\n\t") + c.text));
  }
}

TEST_F(AmbivoxDriver, NameManglingReadsEnableAndSleepsTwiceInVirtualTime) {
  driver->Configure();
  // A nonzero property 8 makes the negotiation read the enable state, property 4, and adds two
  // sleeps of 1000 ms to the usual 500 ms.
  device().values[8] = 1;
  device().journal.clear();
  const auto elapsed = RunInVirtualTime([&] { driver->NegotiateFormat(Wanted(48000)); });
  EXPECT_THAT(Requests(), ::testing::IsSupersetOf({std::pair{8u, GET}, std::pair{4u, GET}, std::pair{5u, SET}}));
  // Elapsed time is in 100 ns units, 10000 to the millisecond: 2500 ms is 25,000,000. The upper
  // bound leaves 100 ms of slack, so a third long sleep would fail the test.
  EXPECT_GE(elapsed, (1000 + 1000 + 500) * 10000LL);
  EXPECT_LT(elapsed, (1000 + 1000 + 500 + 100) * 10000LL);
}

TEST_F(AmbivoxDriver, NegotiationOffersOneFormatAndSizesTheReadBuffer) {
  device().journal.clear();
  CAudioStreamFormat result;
  const auto elapsed = RunInVirtualTime([&] { result = driver->NegotiateFormat(Wanted(48000)); });
  EXPECT_GE(elapsed, 500 * 10000LL);
  // One call covers the whole path: offer the format, wait, read back what the device chose (0),
  // acknowledge its index (7), then size the buffer (14, 11, 3).
  EXPECT_THAT(Requests(), ElementsAre(std::pair{8u, GET}, std::pair{5u, SET}, std::pair{9u, SET}, std::pair{0u, GET},
                                      std::pair{7u, SET}, std::pair{14u, GET}, std::pair{11u, GET}, std::pair{3u, SET}));
  const auto& j = device().journal;
  // One 40-byte format goes out here, not the 1280-byte table that Configure sends.
  EXPECT_EQ(j[1].value.size(), 40u);
  // The acknowledged value is the index the fake was given in SetUp.
  EXPECT_EQ(j[4].value, Uint32Bytes(2));
  EXPECT_EQ(j[7].value, Uint32Bytes(6000)) << "96000 / 8 / 2";
  EXPECT_EQ(driver->GetBufferFrames(), 6000u);
  // 6000 frames of 8 bytes are 48000, plus the 12-byte header that precedes the samples in a
  // reply.
  EXPECT_EQ(driver->GetReadBufferSize(), 48012u);
  EXPECT_EQ(result.sampleRate, 48000u);
  EXPECT_EQ(result.bitsPerSample, 32u);
  EXPECT_EQ(result.channelCount, 2u);
  EXPECT_FALSE(result.isFloat);
}

TEST_F(AmbivoxDriver, TheSameListIsSentOnceButAFailedSendGoesOutAgain) {
  const std::vector<Platform::WAVEFORMATEXTENSIBLE> list{Stereo(44100, 16, 16)};
  EXPECT_TRUE(driver->SetSupportedFormats(list));
  EXPECT_TRUE(driver->SetSupportedFormats(list));
  EXPECT_EQ(Count(5, SET), 1u);
  const std::vector<Platform::WAVEFORMATEXTENSIBLE> other{Stereo(96000, 24, 24)};
  device().failures[{5, SET}] = kDeviceError;
  // The refused list must not replace the remembered one. If it did, the retry below would look
  // like a repeat and return true without sending.
  EXPECT_FALSE(driver->SetSupportedFormats(other));
  device().failures.clear();
  EXPECT_TRUE(driver->SetSupportedFormats(other)) << "a list the driver refused is not taken as sent";
  // The first list, the refused attempt and the retry; the repeated first list added nothing.
  EXPECT_EQ(Count(5, SET), 3u);
}

TEST_F(AmbivoxDriver, QueryFormatAcknowledgesANewIndexOnly) {
  Platform::WAVEFORMATEXTENSIBLE out{};
  ASSERT_TRUE(driver->QueryFormat(out));
  EXPECT_EQ(Count(7, SET), 1u);
  EXPECT_EQ(std::memcmp(&out, &device().format, 40), 0);
  ASSERT_TRUE(driver->QueryFormat(out));
  EXPECT_EQ(Count(7, SET), 1u) << "the same index is not acknowledged again";
  // No ReadBufferSize call has been made yet, so the buffer has room for the header and no frames.
  EXPECT_EQ(driver->GetReadBufferSize(), 12u);
}

// A device that did not answer is not a success: the caller hears of it.
TEST_F(AmbivoxDriver, QueryFormatFailsWhenTheDeviceGivesNoFormat) {
  struct Case {
    const char* name;
    std::function<void(FakeVirtualDevice&)> script;
  };
  // Each script breaks one part of the reply. 3 bytes cannot hold the 4-byte index that leads it,
  // and a block align of 200 is far from the 8 bytes that two 32-bit channels take.
  const Case cases[] = {
      {"no answer", [](FakeVirtualDevice& d) { d.failures[{0, GET}] = kDeviceError; }},
      {"no index", [](FakeVirtualDevice& d) { d.formatReplyBytes = 3; }},
      {"no channels", [](FakeVirtualDevice& d) { d.format.Format.nChannels = 0; }},
      {"block align past the samples", [](FakeVirtualDevice& d) { d.format.Format.nBlockAlign = 200; }},
      {"no rate", [](FakeVirtualDevice& d) { d.format.Format.nSamplesPerSec = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeviceScope fresh;
    fresh.device->format = Stereo(48000, 32, 32);
    c.script(*fresh.device);
    CWindowsAmbivoxDriver d(&owner, fresh.Open());
    // Prefilled with a format unlike the device's, so that even a partial write on the failing
    // path shows in the comparison.
    Platform::WAVEFORMATEXTENSIBLE out = Stereo(44100, 16, 16);
    const auto before = out;
    EXPECT_FALSE(d.QueryFormat(out));
    EXPECT_EQ(std::memcmp(&out, &before, 40), 0) << "untouched";
    // The single SET is the constructor's disable. An acknowledgement would appear as a 7 after
    // it.
    EXPECT_EQ(fresh.device->Ids(SET), (std::vector<uint32_t>{4})) << "nothing acknowledged";
  }
}

TEST_F(AmbivoxDriver, AShortPlainFormatIsReadWithoutItsExtension) {
  device().format = Stereo(44100, 16, 16);
  // The 4-byte index and the 18 bytes of a plain format header, without the 22 bytes of the
  // extension.
  device().formatReplyBytes = 4 + 18;
  Platform::WAVEFORMATEXTENSIBLE out{};
  ASSERT_TRUE(driver->QueryFormat(out));
  EXPECT_EQ(out.Format.wFormatTag, 1);
  EXPECT_EQ(out.Samples.wValidBitsPerSample, 0) << "the extension was not sent";
  // With zero valid bits the conversion falls back on the container size, 16.
  EXPECT_EQ(StreamFormatFromDriverFormat(out).bitsPerSample, 16u);
}

TEST_F(AmbivoxDriver, ReadBufferSizeRefusesWhatCannotSizeABuffer) {
  struct Case {
    const char* name;
    std::function<void(FakeVirtualDevice&)> script;
    // When false, the driver has no frame size yet, and ReadBufferSize must refuse before dividing
    // by it.
    bool queryFirst;
    const char* text;
  };
  const Case cases[] = {
      {"empty cyclic answer", [](FakeVirtualDevice& d) { d.cyclicReplyBytes = 0; }, true,
       "Invalid number of bytes (0) returned upon an attempt to read cyclic stream availability"},
      {"no internal buffer", [](FakeVirtualDevice& d) { d.values[11] = 0; }, true, "Invalid internal buffer size."},
      {"internal buffer unanswered", [](FakeVirtualDevice& d) { d.failures[{11, GET}] = kDeviceError; },
       true, "Invalid internal buffer size."},
      {"no format yet", [](FakeVirtualDevice&) {}, false, "Invalid device format..."},
      {"a buffer no driver has", [](FakeVirtualDevice& d) { d.values[11] = 0xFFFFFFF0u; }, true,
       "Invalid internal buffer size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeviceScope fresh;
    fresh.device->format = Stereo(48000, 32, 32);
    c.script(*fresh.device);
    CWindowsAmbivoxDriver d(&owner, fresh.Open());
    Platform::WAVEFORMATEXTENSIBLE out{};
    // The scripts are already in force, but QueryFormat still succeeds: it uses properties 0 and
    // 7, which they leave alone.
    if (c.queryFirst) {
      ASSERT_TRUE(d.QueryFormat(out));
    }
    try {
      d.ReadBufferSize();
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_EQ(e.GetErrorKind(), UnexpectedError);
    }
  }
}

// Unlike an empty reply, a reply that says there is no stream is logged as a message, and the
// buffer gets its usual size.
TEST_F(AmbivoxDriver, NoStreamInstanceIsLoggedAndSizingGoesOn) {
  device().cyclicStream = 0;
  Platform::WAVEFORMATEXTENSIBLE out{};
  ASSERT_TRUE(driver->QueryFormat(out));
  driver->ReadBufferSize();
  EXPECT_THAT(log.Text(), HasSubstr("No stream instance available (m_pMiniportWaveCyclicStream is NULL)"));
  EXPECT_EQ(driver->GetReadBufferSize(), 48012u);
}

// The audio reply is outside input: it must fit the read buffer and carry the frames it counts.
TEST_F(AmbivoxDriver, AudioRepliesThatDoNotFitAreRefused) {
  Platform::WAVEFORMATEXTENSIBLE out{};
  ASSERT_TRUE(driver->QueryFormat(out));
  // Sets the limits the cases probe: 6000 frames and 48012 bytes.
  driver->ReadBufferSize();
  struct Case {
    // The last field overrides the reported byte count; nullopt leaves it at the header plus the
    // samples, so 80 sample bytes report 92.
    AudioRead read;
    const char* text;
  };
  // The bounds are tested one step outside: 11 bytes against a 12-byte header, 48013 against a
  // 48012-byte buffer, 11 frames where 80 bytes hold 10, and 6001 frames where 6000 fit.
  const Case cases[] = {
      {{0, 0, {}, 11}, "Invalid number of bytes (11) returned upon an attempt to read audio data"},
      {{0, 0, {}, 48013}, "Invalid number of bytes (48013) returned upon an attempt to read audio data"},
      {{11, 0, std::vector<uint8_t>(80), std::nullopt},
       "Invalid number of frames (11) returned upon an attempt to read audio data of 92 bytes"},
      {{6001, 0, std::vector<uint8_t>(48000), 48012},
       "Invalid number of frames (6001) returned upon an attempt to read audio data of 48012 bytes"},
  };
  for (const Case& c : cases) {
    device().reads.push_back(c.read);
    SVirtualDeviceAudioData data;
    try {
      driver->ReadAudioData(data);
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // A good reply after the four refusals shows that a refusal leaves the driver usable. Ten frames
  // of 8 bytes end at index 79.
  device().reads.push_back({10, 0, std::vector<uint8_t>(80, 7), std::nullopt});
  SVirtualDeviceAudioData data;
  ASSERT_TRUE(driver->ReadAudioData(data));
  EXPECT_EQ(data.frames, 10u);
  EXPECT_EQ(data.samples[79], 7);
}

// A format the driver switched to by itself must be offered again at the next negotiation, or the chain
// restarts at the driver's rate against the output's.
TEST_F(AmbivoxDriver, ADriverSideFormatChangeIsUndoneByTheNextNegotiation) {
  RunInVirtualTime([&] { driver->NegotiateFormat(Wanted(48000)); });
  RunInVirtualTime([&] { driver->NegotiateFormat(Wanted(48000)); });
  EXPECT_EQ(Count(5, SET), 1u) << "unchanged: nothing sent again";
  device().format = Stereo(44100, 16, 16);
  device().formatIndex = 3;
  Platform::WAVEFORMATEXTENSIBLE out{};
  // This query is how the driver learns of the switch. Without it the wanted format would still
  // match the last list sent, and the next negotiation would skip sending it.
  ASSERT_TRUE(driver->QueryFormat(out));
  EXPECT_EQ(out.Format.nSamplesPerSec, 44100u);
  RunInVirtualTime([&] { driver->NegotiateFormat(Wanted(48000)); });
  EXPECT_EQ(Count(5, SET), 2u) << "the wanted format goes out again";
}

TEST_F(AmbivoxDriver, PositionsGoOutAsPropertyThirteen) {
  driver->SetStreamPosition(96240);
  // Called through the listener interface, the position takes the same route as the direct call;
  // the timestamp, 123, is not part of the request.
  static_cast<ITimestampedAudioStreamPositionListener&>(*driver).OnStreamPosition(96480, 123);
  EXPECT_THAT(device().journal, ::testing::IsSupersetOf({Request{13, SET, Uint32Bytes(96240)},
                                                         Request{13, SET, Uint32Bytes(96480)}}));
}

TEST_F(AmbivoxDriver, DestructionDisables) {
  // The constructor's request is identical to the expected one and would hide a missing disable on
  // destruction.
  device().journal.clear();
  driver.reset();
  EXPECT_THAT(device().journal, ElementsAre(Request{4, SET, Uint32Bytes(0)}));
}

}  // namespace
}  // namespace Kestrune::Audio
