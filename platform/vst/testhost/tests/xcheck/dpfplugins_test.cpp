// The test host against plug-ins that others built from their own headers (Debian's dpf-plugins-vst):
// a layout error shared by our host and our plug-in would pass every other test, not this one.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vst/testhost/vstinstance.h"
#include "platform/vst/testhost/vstmodule.h"

namespace Platform::Vst {
namespace {

constexpr char kFolder[] = "/usr/lib/vst/";

// What one plug-in is expected to report. The texts are compared exactly, and the first
// parameter's display is read straight after opening, so it shows the default value.
struct ForeignPlugin {
  const char* file;
  int32_t uniqueId;
  int32_t parameters;
  const char* effectName;
  const char* vendor;
  const char* firstParameter;
  const char* firstDisplay;
};

const ForeignPlugin kPlugins[] = {
    {"3BandEQ-vst.so", FourCC("D3EQ"), 6, "3 Band EQ", "DISTRHO", "Low", "0.000000"},
    {"MVerb-vst.so", FourCC("MVrb"), 9, "MVerb", "Martin Eastwood, falkTX", "Damping", "50.000000"},
};

std::string PathOf(const ForeignPlugin& plugin) { return std::string(kFolder) + plugin.file; }

class ForeignPluginTest : public ::testing::TestWithParam<ForeignPlugin> {
 protected:
  // A skip in SetUp keeps the test body from running, so a machine without the package reports a
  // skipped test and not a failed load.
  void SetUp() override {
    if (!std::filesystem::exists(PathOf(GetParam())))
      GTEST_SKIP() << PathOf(GetParam()) << " is absent: install Debian's dpf-plugins-vst to cross-check the host";
  }
};

TEST_P(ForeignPluginTest, RecordAndAnswersReadAsTheirMakersWroteThem) {
  const ForeignPlugin& plugin = GetParam();
  auto module = VstModule::Load(PathOf(plugin));
  EXPECT_EQ(module->EntryName(), "main");  // an older plug-in: only the legacy entry
  auto effect = module->Instantiate();
  const EffectRecord& record = *effect->Record();
  EXPECT_EQ(record.magic, kEffectMagic);
  // These fields are read straight from the record, so a field at another offset or of another
  // size in our declaration would show up here as a wrong number.
  EXPECT_EQ(record.uniqueId, plugin.uniqueId);
  EXPECT_EQ(record.inputCount, 2);
  EXPECT_EQ(record.outputCount, 2);
  EXPECT_EQ(record.programCount, 1);
  EXPECT_EQ(record.parameterCount, plugin.parameters);
  // Compares the whole word, so an extra flag fails the test as much as a missing one.
  EXPECT_EQ(record.flags, HasEditor | CanReplacing);
  EXPECT_NE(record.processReplacing, nullptr);

  effect->Open();
  EXPECT_EQ(effect->InterfaceVersion(), 2400);
  EXPECT_EQ(effect->Category(), kCategoryEffect);
  const TextResult name = effect->Text(EffectOp::EffectName);
  EXPECT_TRUE(name.ok());
  EXPECT_EQ(name.text, plugin.effectName);
  const TextResult vendor = effect->Text(EffectOp::VendorText);
  EXPECT_TRUE(vendor.ok());
  EXPECT_EQ(vendor.text, plugin.vendor);
  const TextResult parameter = effect->Text(EffectOp::GetParameterName, 0);
  EXPECT_TRUE(parameter.ok());
  EXPECT_EQ(parameter.text, plugin.firstParameter);
  // Their display texts are terminated within our bound but they pad the buffer further.
  const TextResult display = effect->Text(EffectOp::GetParameterDisplay, 0);
  // Checks only the terminator, since ok() would also demand that the bytes from the bound on
  // still hold the guard value.
  EXPECT_TRUE(display.terminated);
  EXPECT_EQ(display.text, plugin.firstDisplay);

  EXPECT_TRUE(effect->Close());
  EXPECT_TRUE(effect->Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(DpfPlugins, ForeignPluginTest, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<ForeignPlugin>& info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at the first hyphen: "3BandEQ-vst.so" becomes "3BandEQ".
                           return std::string(info.param.file).substr(0, std::string(info.param.file).find('-'));
                         });

TEST(ForeignPlugin, ThreeBandEqualiserPassesASineAtUnity) {
  const std::string path = std::string(kFolder) + "3BandEQ-vst.so";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is absent: install Debian's dpf-plugins-vst";
  // The module pointer is a temporary, but the instance holds its own reference, so the library
  // stays loaded until the effect is gone.
  auto effect = VstModule::Load(path)->Instantiate();
  effect->Open();
  effect->SetSampleRate(48000.0f);
  effect->SetBlockSize(512);
  effect->Resume();
  const float amplitude = 0.125f;  // -18 dB
  double worst = 0.0;
  for (int block = 0; block < 20; ++block) {
    AudioChannels in(2, std::vector<float>(512));
    for (int i = 0; i < 512; ++i) {
      // Time runs on from block to block. A 1000 Hz period is 48 samples, which does not divide
      // 512, so restarting at each block would put a jump into the sine.
      const double t = (block * 512 + i) / 48000.0;
      in[0][i] = in[1][i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * t));
    }
    AudioChannels out;
    // Even blocks run in place and odd ones with separate buffers, on the same running effect.
    // Process works on copies, so `in` still holds the original sine for the comparison.
    effect->Process(in, out, block % 2 == 0);
    for (int channel = 0; channel < 2; ++channel) {
      for (int i = 0; i < 512; ++i) worst = std::max(worst, std::fabs(double{out[channel][i]} - in[channel][i]));
    }
  }
  // Against an amplitude of 0.125 this allows an error of less than one part in ten thousand at
  // the worst sample.
  EXPECT_LT(worst, 1e-5);
  effect->Suspend();
  EXPECT_TRUE(effect->Close());
}

}  // namespace
}  // namespace Platform::Vst
