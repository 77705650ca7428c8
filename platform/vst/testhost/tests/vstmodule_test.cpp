/*
 * Checks how a module is found, loaded, kept and refused, using the fake modules on disk and small
 * entry functions defined here. The disk tests depend on the loader's state for the whole process,
 * so each must release its module and effects before the next begins.
 */
#include "platform/vst/testhost/vstmodule.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/vst/testhost/vstinstance.h"

namespace Platform::Vst {
namespace {

using ::testing::HasSubstr;

bool IsLoaded(const char* path) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle adds a
  // reference, which dlclose must return or the question itself would keep the module loaded.
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

TEST(VstModule, LoadsTheCurrentEntryOrTheOlderOne) {
  struct Case {
    const char* path;
    const char* entry;
  };
  for (const Case& c : {Case{KESTRUNE_FAKE_MODULE, "VSTPluginMain"}, Case{KESTRUNE_FAKE_LEGACY_MODULE, "main"}}) {
    auto module = VstModule::Load(c.path);
    EXPECT_EQ(module->EntryName(), c.entry);
    auto effect = module->Instantiate();
    EXPECT_EQ(effect->Record()->uniqueId, FourCC("FkGn"));
    EXPECT_EQ(effect->Text(EffectOp::EffectName).text, "Fake Gain");
    EXPECT_TRUE(effect->Close());
  }
}

TEST(VstModule, TheModuleStaysLoadedUntilItsLastEffectIsClosed) {
  // Without this the final check would prove nothing: a module held from elsewhere would stay
  // loaded regardless.
  ASSERT_FALSE(IsLoaded(KESTRUNE_FAKE_MODULE));
  auto module = VstModule::Load(KESTRUNE_FAKE_MODULE);
  auto first = module->Instantiate();
  auto second = module->Instantiate();
  // Drops the test's own hold; from here the two instances keep the module.
  module.reset();
  EXPECT_TRUE(first->Close());
  AudioChannels out;
  second->Process({{1.0f}, {2.0f}}, out, false);  // the code is still there
  EXPECT_EQ(out[1][0], 2.0f);
  EXPECT_TRUE(IsLoaded(KESTRUNE_FAKE_MODULE));
  EXPECT_TRUE(second->Close());
  EXPECT_TRUE(IsLoaded(KESTRUNE_FAKE_MODULE));  // closed, but its instance still holds the module
  second.reset();
  first.reset();
  EXPECT_FALSE(IsLoaded(KESTRUNE_FAKE_MODULE));
}

TEST(VstModule, LoadErrorsNameThePath) {
  try {
    VstModule::Load("/nonexistent/kestrune-test.so");
    FAIL() << "a missing module loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot load /nonexistent/kestrune-test.so"));
  }
  try {
    // A real library that loads well, so the failure comes from the entry lookup.
    VstModule::Load("libm.so.6");
    FAIL() << "a library without an entry loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("libm.so.6 exports neither VSTPluginMain nor main"));
  }
}

EffectRecord* NoEffect(HostCallback) { return nullptr; }

EffectRecord* WrongMagic(HostCallback) {
  // All zero, so its magic does not match. It is static because the host reads the record after
  // this function has returned.
  static EffectRecord record{};
  return &record;
}

TEST(VstModule, AnEntryWithoutAProperEffectIsRefused) {
  EXPECT_THROW(VstModule::FromEntry(&NoEffect)->Instantiate(), std::runtime_error);
  EXPECT_THROW(VstModule::FromEntry(&WrongMagic)->Instantiate(), std::runtime_error);
}

}  // namespace
}  // namespace Platform::Vst
