/*
 * Runs the ASIO driver wrapper against a simulated driver and checks what it adds to the plain
 * driver calls. Driver results must pass through unchanged, a structured exception must become a
 * C++ exception that carries its code, and destruction must log and release the COM object. The
 * fixture loads one working driver, and the tests then inject faults by method name or unplug the
 * interface. The decoder of ASIO sample type numbers is tested separately, without a driver.
 */
#include "core/audio/asiocomwrapper.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/audio/tests/asiotesting.h"
#include "core/shared/formatstring.h"
#include "core/shared/tests/expectexception.h"
#include "core/shared/tests/loggedby.h"
#include "platform/com/comobject.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Platform::Sim::Asio;
using Testing::LoadDriver;

// Member order matters: the machine is built from the description and the wrapper is loaded once
// the machine exists. Destruction runs in reverse, so the wrapper goes before its machine.
class AsioComWrapper : public ::testing::Test {
 protected:
  Sim::AsioDriverDescription description = Sim::Testing::SimInterface();
  Sim::Testing::CScopedAsioMachine machine{{description}};
  std::shared_ptr<CAsioComWrapper> wrapper = LoadDriver(description);
};

TEST_F(AsioComWrapper, EveryCallTurnsAStructuredExceptionIntoKind13WithItsText) {
  long a = 0, b = 0, c = 0, d = 0;
  double rate = 0;
  char text[124] = {};
  ASIOSamples position{};
  ASIOTimeStamp time{};
  ASIOChannelInfo info{};
  ASIOBufferInfo buffers{ASIOFalse, 0, {}};
  // `method` serves twice, as the name under which the fault is injected and as the name expected
  // in the exception text.
  struct Case {
    const char* method;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"init", [&] { wrapper->Init(nullptr); }},
      {"getErrorMessage", [&] { wrapper->GetErrorMessage(text); }},
      {"start", [&] { wrapper->Start(); }},
      {"stop", [&] { wrapper->Stop(); }},
      {"getChannels", [&] { wrapper->GetChannels(&a, &b); }},
      {"getLatencies", [&] { wrapper->GetLatencies(&a, &b); }},
      {"getBufferSize", [&] { wrapper->GetBufferSize(&a, &b, &c, &d); }},
      {"canSampleRate", [&] { wrapper->CanSampleRate(48000); }},
      {"getSampleRate", [&] { wrapper->GetSampleRate(&rate); }},
      {"setSampleRate", [&] { wrapper->SetSampleRate(48000); }},
      {"getSamplePosition", [&] { wrapper->GetSamplePosition(&position, &time); }},
      {"getChannelInfo", [&] { wrapper->GetChannelInfo(&info); }},
      {"createBuffers", [&] { wrapper->CreateBuffers(&buffers, 1, 256); }},
      {"disposeBuffers", [&] { wrapper->DisposeBuffers(); }},
      {"controlPanel", [&] { wrapper->ControlPanel(); }},
      {"outputReady", [&] { wrapper->OutputReady(); }},
  };
  const std::string clsid = Testing::ClsidText(description);
  for (const Case& c : cases) {
    // One method faults at a time. The release at the end of the loop body keeps this fault out of
    // the next case.
    const auto fault = Asio("Sim Interface").Throw(c.method, 0xC0000005);
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] {
      try {
        c.call();
        ADD_FAILURE() << c.method << ": no exception";
      } catch (const CAsioDriverStructuredException& e) {
        EXPECT_STREQ(e.what(), FormatString("IASIO::%s on device Sim Interface(%s) caused a structured exception 0xc0000005",
                                            c.method, clsid.c_str())
                                   .c_str());
        EXPECT_EQ(e.GetErrorKind(), 13);
        EXPECT_EQ(e.GetCode(), 0xC0000005u);
        // C++ may copy an exception object while it is thrown or stored, so a copy must keep both
        // the code and the text.
        const CAsioDriverStructuredException copy(e);
        EXPECT_EQ(copy.GetCode(), e.GetCode());
        EXPECT_STREQ(copy.what(), e.what());
      }
    });
    EXPECT_EQ(log, "") << c.method << ": the wrapper itself logs nothing";
    Sim::Faults::Release(fault);
  }
}

TEST_F(AsioComWrapper, ResultsPassUnchanged) {
  Sim::Faults::Fail({"asio.IASIO.start", "Sim Interface", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::Return(ASE_HWMalfunction)});
  EXPECT_EQ(wrapper->Start(), ASE_HWMalfunction);
  // No fault is injected for this call: the refusal is the simulated driver's own answer to 96000,
  // and it must arrive as an error code, not as an exception.
  EXPECT_EQ(wrapper->CanSampleRate(96000), ASE_NoClock);
  long inputs = 0, outputs = 0;
  EXPECT_EQ(wrapper->GetChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(outputs, 4);
}

TEST_F(AsioComWrapper, TheErrorTextComesFromTheDriver) {
  Asio("Sim Interface").UnplugInterface();
  // The fixture's wrapper was loaded while the interface was still plugged in, so a second driver
  // instance is needed to see init fail. Detach gives up the local reference and leaves the object
  // to the new wrapper.
  auto probe = std::make_shared<CAsioComWrapper>("Sim Interface", "{x}", Sim::Testing::CreateDriver(description).Detach());
  // init returns an ASIOBool, unlike the calls that return an ASIOError, so failure is ASIOFalse
  // and the reason has to be read separately.
  EXPECT_EQ(probe->Init(nullptr), ASIOFalse);
  EXPECT_EQ(probe->ErrorText(), "Device not connected");
}

TEST_F(AsioComWrapper, DestructionLogsAndReleasesTheDriver) {
  // Counts the driver objects still alive in the simulation, which shows a leaked reference as
  // well as an early release.
  const auto drivers = [] {
    size_t n = 0;
    for (const auto& o : Sim::LiveObjects()) n += o.kind == "IASIO";
    return n;
  };
  EXPECT_EQ(drivers(), 1u);
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] { wrapper.reset(); });
  EXPECT_NE(log.find("Destroying ASIO com object for device Sim Interface(" + Testing::ClsidText(description) + ")"),
            std::string::npos)
      << log;
  EXPECT_EQ(drivers(), 0u);
}

TEST(DecodeAsioSampleType, KnowsTheTableAndRefusesTheRest) {
  struct Case {
    int type;
    uint8_t bits;
    bool bigEndian;
    size_t validBits;
    bool isFloat;
  };
  // Each little-endian type is its big-endian counterpart plus 16: 0 and 16 are both 16-bit
  // integers, 9 and 25 both hold 18 valid bits in 32. A validBits of 0 goes with the types that
  // use their full width.
  const Case cases[] = {
      {0, 16, true, 0, false},   {1, 24, true, 0, false},   {2, 32, true, 0, false},   {3, 32, true, 0, true},
      {4, 64, true, 0, true},    {8, 32, true, 16, false},  {9, 32, true, 18, false},  {10, 32, true, 20, false},
      {11, 32, true, 24, false}, {16, 16, false, 0, false}, {17, 24, false, 0, false}, {18, 32, false, 0, false},
      {19, 32, false, 0, true},  {20, 64, false, 0, true},  {24, 32, false, 16, false}, {25, 32, false, 18, false},
      {26, 32, false, 20, false}, {27, 32, false, 24, false},
  };
  for (const Case& c : cases) {
    // Each output starts at a value other than the expected one, so an output the decoder leaves
    // unwritten fails the check.
    bool bigEndian = !c.bigEndian, isFloat = !c.isFloat;
    size_t validBits = 99;
    EXPECT_EQ(DecodeAsioSampleType(c.type, &bigEndian, &validBits, &isFloat), c.bits) << c.type;
    EXPECT_EQ(bigEndian, c.bigEndian) << c.type;
    EXPECT_EQ(validBits, c.validBits) << c.type;
    EXPECT_EQ(isFloat, c.isFloat) << c.type;
  }
  // 5, 12 and 21 each follow directly on a run of known numbers; the rest lie above the table or
  // below zero.
  for (int type : {5, 12, 21, 32, 40, -1}) {
    // Non-zero starting values make it visible that the outputs are reset even though the call
    // ends in an exception.
    bool bigEndian = true, isFloat = true;
    size_t validBits = 7;
    ExpectException([&] { DecodeAsioSampleType(type, &bigEndian, &validBits, &isFloat); },
                    Literal(FormatString("Unsupported ASIO sample format %d", type)), 3);
    EXPECT_FALSE(bigEndian || isFloat || validBits) << "outputs reset first";
  }
}

}  // namespace
}  // namespace Kestrune::Audio
