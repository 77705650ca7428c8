/*
 * Checks the ASIO output and input devices against a simulated driver. A test edits a driver
 * description, builds a Devices from it, and compares what the two devices report with that
 * description. Both devices share one wrapper around the loaded driver, so they see the same rate
 * and buffer sizes but their own channels. Faults are armed just before the call they are meant
 * for, and the expected exception text carries the driver's numeric code.
 */
#include "core/audio/windowsasiodevice.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/audio/tests/asiotesting.h"
#include "core/shared/tests/expectexception.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Platform::Sim::Asio;
using Testing::LoadDriver;

// A machine with one driver made from `description`, and its two devices.
struct Devices {
  explicit Devices(Sim::AsioDriverDescription d) : description(std::move(d)), machine({description}) {}
  Sim::AsioDriverDescription description;
  // Declaration order matters here: the machine is built from description, and LoadDriver for the
  // wrapper below needs the machine to exist already. Destruction runs the other way, so the
  // devices and the wrapper go before the machine.
  Sim::Testing::CScopedAsioMachine machine;
  std::shared_ptr<CAsioComWrapper> wrapper = LoadDriver(description);
  std::shared_ptr<CWindowsAsioOutputDevice> output = std::make_shared<CWindowsAsioOutputDevice>(wrapper);
  std::shared_ptr<CWindowsAsioInputDevice> input = std::make_shared<CWindowsAsioInputDevice>(wrapper);
};

// Makes the named IASIO method return `code` without touching the description, for errors that no
// description value can produce. Arm it directly before the call under test, or an earlier call
// may use it up.
void FailNext(const char* method, long code) {
  Sim::Faults::Fail({std::string("asio.IASIO.") + method, "", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(code)});
}

TEST(WindowsAsioDevice, DescribesEachSideOfTheDriver) {
  Devices d(Sim::Testing::SimInterface());
  const std::string clsid = Testing::ClsidText(d.description);
  EXPECT_EQ(d.output->GetId(), clsid);
  EXPECT_EQ(d.output->GetContainerId(), clsid);
  EXPECT_EQ(d.output->GetName(), "Sim Interface");
  EXPECT_EQ(d.output->GetDirection(), kAudioDeviceOutput);
  EXPECT_EQ(d.input->GetDirection(), kAudioDeviceInput);
  EXPECT_EQ(d.output->GetApiKind(), kAudioDeviceKindAsio);
  // A device without volume or mute answers false from the setters; it does not throw.
  EXPECT_FALSE(d.output->SupportsVolume() || d.output->SupportsMute());
  EXPECT_EQ(d.output->IsCallbackDriven(), 1);
  EXPECT_FALSE(d.output->SetMute(true));
  EXPECT_FALSE(d.output->SetMasterVolumeScalar(0.5f));
  EXPECT_EQ(d.output->GetChannelCount(), 4u);
  EXPECT_EQ(d.input->GetChannelCount(), 2u);
  EXPECT_EQ(d.output->GetChannelName(3), "Out 4");
  EXPECT_EQ(d.input->GetChannelName(1), "In 2");
  // Channel indexes start at 0 while the names count from 1. The input side has two channels, so
  // index 2 is the first one past the end and the driver refuses it.
  ExpectException([&] { d.input->GetChannelName(2); }, Literal("IASIO::getChannelInfo() failed with -998"), 3);
  // The same GetChannelCount succeeded a few lines up, so this failure also shows that the count
  // is asked from the driver again and not remembered.
  FailNext("getChannels", ASE_HWMalfunction);
  ExpectException([&] { d.output->GetChannelCount(); }, Literal("IASIO::getChannels() failed with -999"), 3);
}

TEST(WindowsAsioDevice, TheStreamFormatIsPlanarInChannelZerosType) {
  struct Case {
    long type;
    uint64_t bits;
    bool isFloat;
  };
  for (const Case c : {Case{ASIOSTFloat32LSB, 32, true}, Case{ASIOSTInt16LSB, 16, false}, Case{ASIOSTInt24LSB, 24, false},
                       Case{ASIOSTInt32MSB, 32, false}}) {
    auto description = Sim::Testing::SimInterface();
    // Only channel 0 is changed; the other three outputs keep their type, yet the whole stream is
    // described by channel 0. The expected format does not tell Int32MSB's byte order apart: it is
    // plain 32-bit integer.
    description.outputs[0].type = static_cast<int32_t>(c.type);
    description.rate = 44100;
    Devices d(description);
    const CAudioStreamFormat expected{44100, c.bits, 4, ChannelLayoutFromChannelCount(4), kSampleLayoutPlanar, c.isFloat, false, 0};
    EXPECT_EQ(d.output->GetStreamFormat(), expected) << c.type;
  }
  auto description = Sim::Testing::SimInterface();
  description.outputs[0].type = 5;
  Devices d(description);
  ExpectException([&] { d.output->GetStreamFormat(); }, Literal("Unsupported ASIO sample format 5"), 3);
}

TEST(WindowsAsioDevice, ARateOfZeroIsAFailure) {
  auto description = Sim::Testing::SimInterface();
  description.rate = 0;
  Devices d(description);
  // The 0 in the text is the driver's return code, not the rate: the call succeeded but gave an
  // unusable rate. A refused call, as with ASE_NotPresent below, shows its own code, -1000.
  ExpectException([&] { d.output->GetStreamFormat(); }, Literal("IASIO::getSampleRate() failed with 0"), 3);
  ExpectException([&] { d.output->GetSupportedSampleRates(); }, Literal("IASIO::getSampleRate() failed with 0"), 3);
  FailNext("getSampleRate", ASE_NotPresent);
  ExpectException([&] { d.input->GetSupportedSampleRates(); }, Literal("IASIO::getSampleRate() failed with -1000"), 3);
}

TEST(WindowsAsioDevice, ARateThatIsNoRateIsAFailure) {
  // NaN compares false with everything, so a plain test for rate <= 0 would let it through. 1e12
  // is finite and positive but does not fit the uint32_t that rates are returned in.
  for (double rate : {std::numeric_limits<double>::quiet_NaN(), -48000.0, std::numeric_limits<double>::infinity(), 1e12}) {
    auto description = Sim::Testing::SimInterface();
    description.rate = rate;
    Devices d(description);
    ExpectException([&] { d.output->GetStreamFormat(); }, Literal("IASIO::getSampleRate() failed with 0"), 3);
    ExpectException([&] { d.output->GetSupportedSampleRates(); }, Literal("IASIO::getSampleRate() failed with 0"), 3);
  }
}

TEST(WindowsAsioDevice, SupportedRatesHoldTheCurrentRateOnceAndWhatTheDriverAccepts) {
  struct Case {
    double rate;
    std::vector<double> accepted;
    std::vector<uint32_t> expected;
  };
  // The current rate belongs to the list even if the driver does not accept it: 32000 with only
  // 48000 accepted gives both, and 768000 with nothing accepted stands alone. It goes in at its
  // sorted place, as 96000 does between 44100 and 192000.
  const Case cases[] = {
      {44100, {44100, 48000}, {44100, 48000}},
      {32000, {48000}, {32000, 48000}},
      {768000, {}, {768000}},
      {96000, {44100, 192000, 384000}, {44100, 96000, 192000, 384000}},
  };
  for (const Case& c : cases) {
    auto description = Sim::Testing::SimInterface();
    description.rate = c.rate;
    description.rates = c.accepted;
    Devices d(description);
    EXPECT_EQ(d.output->GetSupportedSampleRates(), c.expected) << c.rate;
    // The current rate is placed without asking the driver.
    for (const auto& e : d.machine->GetJournal().Query("asio.IASIO.canSampleRate"))
      EXPECT_NE(e.arguments, std::to_string(c.rate)) << c.rate;
  }
}

TEST(WindowsAsioDevice, BufferSizeWalksAlwaysEnd) {
  struct Case {
    int32_t minimum, maximum, granularity;
    std::vector<int64_t> first;  // the list starts with these
    size_t count;
    int64_t last;
  };
  const int32_t top = std::numeric_limits<int32_t>::max();
  // Granularity -1 doubles from the minimum: 64 to 2048 is six sizes. A positive granularity walks
  // its own multiples, so 32 to 2048 by 64 starts at 64, not 32, and has 32 entries. A minimum
  // above the maximum gives an empty list, not an error.
  const Case cases[] = {
      {64, 2048, -1, {64, 128, 256}, 6, 2048},
      {32, 2048, 64, {64, 128}, 32, 2048},
      {100, 1000, 100, {100, 200, 300}, 10, 1000},
      {256, 256, 0, {256}, 1, 256},
      {64, 4096, -2, {64}, 1, 64},            // no meaning in the interface: the first size alone
      {1, top, -1, {1, 2, 4}, 31, 1 << 30},   // doubling stops inside the 32-bit range
      {1, top, 1, {1, 2, 3}, kMaxAsioBufferSizes, static_cast<int64_t>(kMaxAsioBufferSizes)},  // bounded
      {3000, 2048, -1, {}, 0, 0},
  };
  for (const Case& c : cases) {
    auto description = Sim::Testing::SimInterface();
    description.bufferMin = c.minimum;
    description.bufferMax = c.maximum;
    description.bufferGranularity = c.granularity;
    Devices d(description);
    const auto sizes = GetAsioBufferSizes(*d.output);
    // This has to stop the test on a mismatch, because std::equal below reads as many elements
    // from sizes as c.first holds.
    ASSERT_EQ(sizes.size(), c.count) << c.minimum << " " << c.maximum << " " << c.granularity;
    EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), sizes.begin()));
    // Calling back() on an empty vector is undefined, so the empty case ends here.
    if (c.count) {
      EXPECT_EQ(sizes.back(), c.last);
    }
  }
}

TEST(WindowsAsioDevice, BufferSizeErrors) {
  struct Case {
    int32_t minimum, maximum;
    const char* text;
  };
  // Zero or negative limits throw, and the text names which limit was wrong.
  const Case cases[] = {{0, 2048, "Invalid minimum ASIO buffer size: 0"}, {-5, 2048, "Invalid minimum ASIO buffer size: -5"},
                        {64, 0, "Invalid maximum ASIO buffer size: 0"}};
  for (const Case& c : cases) {
    auto description = Sim::Testing::SimInterface();
    description.bufferMin = c.minimum;
    description.bufferMax = c.maximum;
    Devices d(description);
    ExpectException([&] { GetAsioBufferSizes(*d.output); }, Literal(c.text), 3);
  }
  Devices d(Sim::Testing::SimInterface());
  EXPECT_EQ(GetAsioPreferredBufferSize(*d.output), 256);
  EXPECT_EQ(GetAsioPreferredBufferSize(*d.input), 256);
  FailNext("getBufferSize", ASE_NotPresent);
  ExpectException([&] { GetAsioBufferSizes(*d.output); }, Literal("IASIO::getBufferSize() failed with -1000"), 3);
  FailNext("getBufferSize", ASE_HWMalfunction);
  ExpectException([&] { GetAsioPreferredBufferSize(*d.input); }, Literal("IASIO::getBufferSize() failed with -999"), 3);
}

}  // namespace
}  // namespace Kestrune::Audio
