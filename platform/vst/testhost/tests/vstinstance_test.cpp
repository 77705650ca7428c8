/*
 * Drives VstInstance against the fake gain effect in this same process and checks both directions
 * of the interface: calls into the effect and requests back to the host. Make chooses how the fake
 * misbehaves, Ask has it send a given request, and the journal and fault list show what the host
 * noticed. The fake keeps its next behaviour and its count of live effects in statics shared by
 * all tests, so each test must leave no effect behind.
 */
#include "platform/vst/testhost/vstinstance.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vst/testhost/tests/helper/fakeplugin.h"
#include "platform/vst/testhost/vstmodule.h"

namespace Platform::Vst {
namespace {

using Testing::FakeBehaviour;
using Testing::FakePlugin;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class VstInstanceTest : public ::testing::Test {
 protected:
  std::unique_ptr<VstInstance> Make(const FakeBehaviour& behaviour = {}, HostAnswers answers = {}) {
    // Must be set before Instantiate, whose entry call copies it into the new effect. Effects made
    // earlier keep their own copy, and a call without arguments puts the defaults back.
    FakePlugin::next = behaviour;
    return module_->Instantiate(std::move(answers));
  }

  // Makes the effect send `request` (through its vendor-specific op-code) and gives the host's answer.
  static intptr_t Ask(VstInstance& effect, HostOp request, intptr_t value = 0, void* ptr = nullptr) {
    return effect.Dispatch(EffectOp::VendorSpecific, static_cast<int32_t>(request), value, ptr);
  }

  // Runs after the test body, whose local effects are destroyed by then, so the count covers their
  // destructors as well.
  void TearDown() override { EXPECT_EQ(FakePlugin::live.load(), 0) << "an effect was left open"; }

  std::shared_ptr<VstModule> module_ = VstModule::FromEntry(&FakePlugin::Entry);
};

TEST_F(VstInstanceTest, RequestsBeforeTheEntryReturnsBelongToTheNewEffect) {
  // With another effect already alive, the host must still credit a request without a record to
  // the effect being made.
  auto other = Make();
  auto effect = Make();
  const std::vector<JournalEntry> entries = effect->Journal().Entries();
  ASSERT_EQ(entries.size(), 2u);
  // Request 1 came without a record, request 17 with a record the host had not seen yet.
  EXPECT_EQ(entries[0].request, 1);
  EXPECT_EQ(entries[1].request, 17);
  EXPECT_EQ(entries[0].thread, ThreadKind::Test);
  // Still its own two: the second effect's requests did not land here.
  EXPECT_EQ(other->Journal().Entries().size(), 2u);
  EXPECT_EQ(effect->Record()->user, effect.get());
  EXPECT_TRUE(effect->Close());
  EXPECT_FALSE(effect->IsOpen());
  // The fake deletes itself on close, so a later call must throw rather than reach its record.
  EXPECT_THROW(effect->Identify(), std::logic_error);
  EXPECT_THAT(effect->Faults(), IsEmpty());
}

TEST_F(VstInstanceTest, AnswersComeFromTheScript) {
  HostAnswers answers;
  answers.sampleRate = 48000;
  answers.blockSize = 256;
  answers.canDo["sendVstEvents"] = 1;
  // Keyed by request number; this is the 7300 that the VendorVersion request gets below.
  answers.fixed[34] = 7300;
  auto effect = Make({}, answers);
  char unknown[] = "offline", known[] = "sendVstEvents";
  EXPECT_EQ(Ask(*effect, HostOp::Version), 2400);
  EXPECT_EQ(Ask(*effect, HostOp::SampleRate), 48000);
  EXPECT_EQ(Ask(*effect, HostOp::BlockSize), 256);
  EXPECT_EQ(Ask(*effect, HostOp::ProcessLevel), 0);
  // Changes the answer of an effect that already exists: 0 before, 4 after.
  effect->SetProcessLevel(ProcessLevel::Offline);
  EXPECT_EQ(Ask(*effect, HostOp::ProcessLevel), 4);
  EXPECT_EQ(Ask(*effect, HostOp::CanDo, 0, known), 1);
  EXPECT_EQ(Ask(*effect, HostOp::CanDo, 0, unknown), 0);
  EXPECT_EQ(Ask(*effect, HostOp::TimeInformation), 0);
  EXPECT_EQ(Ask(*effect, HostOp::VendorVersion), 7300);
  EXPECT_EQ(Ask(*effect, HostOp::UpdateDisplay), 0);
  char product[64] = "untouched";
  // No product is scripted yet, so the host answers 0 and must leave the buffer alone.
  EXPECT_EQ(Ask(*effect, HostOp::ProductText, 0, product), 0);
  EXPECT_STREQ(product, "untouched");
  effect->Script([](HostAnswers& a) { a.product = "Product of a length the host must cut to its bound of 64 bytes!!"; });
  EXPECT_EQ(Ask(*effect, HostOp::ProductText, 0, product), 1);
  // The text has 64 characters, one too many for 64 bytes with a closing zero, so 63 arrive.
  EXPECT_EQ(std::string(product), std::string("Product of a length the host must cut to its bound of 64 bytes!!").substr(0, 63));

  // Holds the whole journal; the loop below picks out the CanDo requests, number 37.
  const std::vector<JournalEntry> canDo = effect->Journal().CallsSince(0);
  EXPECT_EQ(effect->Journal().CountOf(HostOp::CanDo), 2u);
  std::vector<std::string> texts;
  for (const JournalEntry& entry : canDo) {
    if (entry.request == 37) texts.push_back(entry.text);
  }
  EXPECT_THAT(texts, ElementsAre("sendVstEvents", "offline"));
}

TEST_F(VstInstanceTest, TheHostsVendorReachesTheEffect) {
  auto effect = Make();
  effect->Open();
  const TextResult vendor = effect->Text(EffectOp::VendorText);
  EXPECT_TRUE(vendor.ok());
  EXPECT_EQ(vendor.text, "Kestrune Test Host");
  // The journal keeps the text the host handed out. It is the last entry because the fake sends no
  // request while answering a text call.
  EXPECT_EQ(effect->Journal().CallsSince(0).back().text, "Kestrune Test Host");
}

TEST_F(VstInstanceTest, TextsAreCheckedAgainstTheirBounds) {
  auto good = Make();
  const TextResult name = good->Text(EffectOp::GetParameterName);
  EXPECT_TRUE(name.ok());
  EXPECT_EQ(name.text, "Gain");
  EXPECT_EQ(name.bound, 32);
  EXPECT_EQ(good->Text(EffectOp::GetParameterDisplay).text, "1.00");
  EXPECT_EQ(good->Text(EffectOp::GetProgramName).text, "Default");
  // Identify answers a number and has no text bound, so asking for it as text is a caller's error.
  EXPECT_THROW(good->Text(EffectOp::Identify), std::invalid_argument);

  FakeBehaviour overrun;
  overrun.overrunLabel = true;
  // The fake writes 40 characters and a zero. The first 8 bytes fill the bound, the rest hits the
  // guard behind it, and the text is cut to what lies within the bound.
  const TextResult label = Make(overrun)->Text(EffectOp::GetParameterLabel);
  EXPECT_FALSE(label.terminated);
  EXPECT_FALSE(label.guardIntact);
  EXPECT_EQ(label.text, "01234567");

  FakeBehaviour unterminated;
  unterminated.unterminatedName = true;
  // Exactly 32 bytes without a zero: unterminated, yet nothing was written past the bound, so the
  // two checks must differ.
  const TextResult longName = Make(unterminated)->Text(EffectOp::GetParameterName);
  EXPECT_FALSE(longName.terminated);
  EXPECT_TRUE(longName.guardIntact);
  EXPECT_FALSE(longName.ok());
}

TEST_F(VstInstanceTest, AnEffectThatChangesTheUserFieldIsCaught) {
  FakeBehaviour behaviour;
  behaviour.touchUser = true;
  auto effect = Make(behaviour);
  effect->Open();
  EXPECT_EQ(Ask(*effect, HostOp::Version), 2400);  // still matched by its record
  // The close must go through although the user field no longer points to the instance.
  EXPECT_TRUE(effect->Close());
  const std::vector<std::string> faults = effect->Faults();
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_THAT(faults[0], HasSubstr("user field"));
}

TEST_F(VstInstanceTest, ACloseThatDoesNotAnswerOneIsAFault) {
  FakeBehaviour behaviour;
  behaviour.closeAnswersZero = true;
  auto effect = Make(behaviour);
  // The fake deletes itself whatever it answers, so the instance must count as closed even though
  // Close reports failure.
  EXPECT_FALSE(effect->Close());
  EXPECT_FALSE(effect->IsOpen());
  EXPECT_THAT(effect->Faults(), ElementsAre("close answered 0, not 1"));
}

TEST_F(VstInstanceTest, TheJournalNamesEachRequestsThread) {
  FakeBehaviour behaviour;
  behaviour.requestFromOwnThread = true;
  auto effect = Make(behaviour);
  effect->Open();
  // The fake joins its thread inside Open, so the request is in the journal by now.
  EXPECT_TRUE(effect->Journal().ExpectOnlyFrom(HostOp::Idle, ThreadKind::Other));
  EXPECT_EQ(effect->Journal().CountOf(HostOp::Idle), 1u);

  // The sequence number the next entry will get; it leaves out the requests from creation and
  // opening.
  const uint64_t mark = effect->Journal().Mark();
  AudioChannels in(2, std::vector<float>(64, 0.5f)), out;
  effect->ProcessOnAudioThread([&] {
    for (int block = 0; block < 10; ++block) effect->Process(in, out, false);
  });
  // Joined before the journal is read, so all ten blocks, with one request each, have been
  // recorded.
  effect->JoinAudioThread();
  const std::vector<JournalEntry> since = effect->Journal().CallsSince(mark);
  ASSERT_EQ(since.size(), 10u);
  EXPECT_EQ(since.front().sequence, mark);
  EXPECT_TRUE(effect->Journal().ExpectOnlyFrom(HostOp::ProcessLevel, ThreadKind::Audio));
  // One block from the test's own thread is enough to break the claim that the audio thread alone
  // asks.
  effect->Process(in, out, false);
  EXPECT_FALSE(effect->Journal().ExpectOnlyFrom(HostOp::ProcessLevel, ThreadKind::Audio));
}

TEST_F(VstInstanceTest, ProcessInPlaceAndApart) {
  auto effect = Make();
  effect->SetParameter(0, 0.5f);
  EXPECT_EQ(effect->GetParameter(0), 0.5f);
  const AudioChannels in = {{1.0f, -2.0f, 4.0f}, {8.0f, 0.0f, -1.0f}};
  for (bool inPlace : {false, true}) {
    AudioChannels out;
    effect->Process(in, out, inPlace);
    EXPECT_THAT(out, ElementsAre(ElementsAre(0.5f, -1.0f, 2.0f), ElementsAre(4.0f, 0.0f, -0.5f))) << inPlace;
  }
  // The in-place run must work on a copy and leave the caller's input as it was.
  EXPECT_EQ(in[0][0], 1.0f);
  AudioChannels out;
  effect->Process({{2.0f, 2.0f}}, out, false);  // the second input is silent
  EXPECT_THAT(out, ElementsAre(ElementsAre(1.0f, 1.0f), ElementsAre(0.0f, 0.0f)));
  // No input channels means zero frames, but the effect's two outputs still come back, empty.
  effect->Process({}, out, true);
  EXPECT_THAT(out, ElementsAre(IsEmpty(), IsEmpty()));
}

TEST_F(VstInstanceTest, ChunksAreCopiedOutAndIn) {
  auto first = Make();
  first->SetParameter(0, 0.25f);
  const std::vector<uint8_t> chunk = first->GetChunk(false);
  ASSERT_EQ(chunk.size(), 4u);
  // The fake ignores which kind of chunk is asked for, so both calls give the same four bytes of
  // its gain.
  EXPECT_EQ(first->GetChunk(true), chunk);
  auto second = Make();
  // The fake answers 0 whether or not it took the chunk, so the gain below is the real check.
  EXPECT_EQ(second->SetChunk(chunk, false), 0);
  EXPECT_EQ(second->GetParameter(0), 0.25f);
}

TEST_F(VstInstanceTest, ClosingIsLeftToTheDestructorWhenATestForgets) {
  { auto effect = Make(); }
  // Close was never called, so the instance's destructor must have ended the effect.
  EXPECT_EQ(FakePlugin::live.load(), 0);
}

TEST_F(VstInstanceTest, JournalAsJsonLines) {
  auto effect = Make();
  effect->Open();
  std::ostringstream out;
  effect->Journal().WriteJsonLines(out);
  std::istringstream lines(out.str());
  std::vector<nlohmann::json> parsed;
  for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
  // Two requests from the entry and one, for the vendor text, from Open.
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[0]["sequence"], 0);
  EXPECT_EQ(parsed[0]["request"], 1);
  EXPECT_EQ(parsed[0]["thread"], "test");
  EXPECT_EQ(parsed[2]["request"], 32);
  EXPECT_EQ(parsed[2]["text"], "Kestrune Test Host");
  EXPECT_NE(parsed[2]["ptr"], 0);
}

TEST_F(VstInstanceTest, AHangingCallFiresTheWatchdog) {
  // The child process starts the test afresh instead of continuing from a fork, which would carry
  // over just the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeBehaviour behaviour;
  behaviour.hangOnIdle = true;
  // The hanging effect lives in the child, so it does not count towards the live effects here. The
  // pattern spans lines because the journal, with the fake's request 17, must follow the message
  // about op-code 19.
  EXPECT_DEATH(
      {
        auto effect = Make(behaviour);
        effect->SetWatchdogTimeout(std::chrono::milliseconds(100));
        effect->EditorIdle();
      },
      "dispatch \\(19\\) did not return(.|\n)*\"request\":17");
}

}  // namespace
}  // namespace Platform::Vst
