// The processor's services for the editor and its dialogs: curve queries, notices, the render-bypass notice,
// the update check, feedback, and the inter-process messages with the system-wide application.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/analytics/tests/support/loopbackserver.h"
#include "core/dsp/firconfigurator.h"
#include "core/shared/files.h"
#include "core/shared/tests/ipctesting.h"
#include "core/shared/tests/loggedby.h"
#include "core/shared/tests/patterns.h"
#include "core/shared/textconversion.h"
#include "platform/win32/clock.h"
#include "platform/win32/messagewindow.h"
#include "platform/win32/scopedlocalappdata.h"
#include "platform/win32/tests/polling.h"
#include "plugin/source/juceaudioprocessor.h"
#include "plugin/source/pluginservices.h"
#include "plugin/source/tests/analyticsstore.h"
#include "plugin/source/tests/profilefiles.h"
#include "plugin/source/tests/servicetesting.h"

namespace {

using Kestrune::DSP::CFirConfigurator;
using Kestrune::DSP::StreamProcessor;
using Kestrune::Testing::CLoopbackServer;
using PluginTesting::CTestWindows;

// The three points and the extremes all follow from the level: Curve(-3) holds -3, -2.5 and -3.5,
// with a maximum of -2.5 and a minimum of -3.5. Curves of different levels therefore differ at
// every point, and a mix-up shows when their amplitudes are compared.
AFResponse Curve(float level) {
  AFResponse curve;
  curve.amplitude = {{100.0f, level}, {1000.0f, level + 0.5f}, {10000.0f, level - 0.5f}};
  curve.maximum = level + 0.5f;
  curve.minimum = level - 0.5f;
  return curve;
}

// Members are built in the order they are declared and destroyed in reverse, so the service
// settings are copied before anything else is set up. A processor made in a test body is gone
// before the folders and the window recorder are.
class ServicesTest : public ::testing::Test {
 protected:
  // The service settings outlive a test, so each test starts by copying them and ends by putting
  // them back. A test may then point an address at its own server and leave it there.
  ServicesTest() : saved_(GetPluginServiceSettings()) {}
  ~ServicesTest() override { SetPluginServiceSettings(saved_); }

  // Reads what the analytics left on disk under the scoped application data folder. Both tests
  // that use it destroy their processor first.
  static std::vector<PluginTesting::StoredEvent> SentEvents() {
    return PluginTesting::StoredEvents(Kestrune::GetLocalAppDataPath() / "Kestrune" / "Aurelay 4" / "Plugin" / "Analytics");
  }
  // Reads, changes and writes back the whole record, so the fields that the change does not touch
  // keep their values.
  static void SetServices(const std::function<void(PluginServiceSettings&)>& change) {
    PluginServiceSettings services = GetPluginServiceSettings();
    change(services);
    SetPluginServiceSettings(services);
  }
  // A record of the active mode with the correction on and the render notice allowed.
  static void CorrectionOn(JuceAudioProcessor& processor) {
    // Starting from the current record keeps all other settings as they are; a fresh UISettings
    // would reset them to its defaults.
    UISettings record = processor.GetCurrentSettings();
    record.bypassEnabled = false;
    record.enableRenderBypassNotification = true;
    processor.ApplySettings(record);
  }

  PluginServiceSettings saved_;
  Platform::CScopedLocalAppData root_;
  PluginTesting::CTestFolder folder_;
  CTestWindows windows_;
};

// With JUCE's message thread, on which the processor is made and destroyed, as the wrappers do.
class NoticesTest : public ServicesTest {
 protected:
  // A derived fixture that needs registry values in place when the processor is built must write
  // them before it calls this.
  void SetUp() override {
    juce_.Run([&] { processor_ = std::make_unique<JuceAudioProcessor>(); });
  }
  void TearDown() override { Destroy(); }
  // Harmless to call twice: resetting an empty pointer does nothing. Tests can destroy the
  // processor early, to look at what it leaves behind, and TearDown still runs its own call.
  void Destroy() {
    juce_.Run([&] { processor_.reset(); });
  }
  // Dereferences the processor, so it must not be used after Destroy until a new processor has
  // been made.
  void OnMessageThread(const std::function<void(JuceAudioProcessor&)>& action) {
    juce_.Run([&] { action(*processor_); });
  }
  // Counts every window of the kind made so far, including those closed since, by adding each
  // comparison as 0 or 1. The number of windows still open is windows_.alive: two render notices,
  // one replacing the other, give 2 here and 1 there.
  size_t Made(const std::string& kind) {
    size_t n = 0;
    for (const auto& made : windows_.All()) n += made.kind == kind;
    return n;
  }

  // Declared before the processor because the thread has to exist for as long as the processor
  // does.
  PluginTesting::CJuceMessageThread juce_;
  std::unique_ptr<JuceAudioProcessor> processor_;
};

TEST_F(ServicesTest, CurveQueriesComeFromTheActiveEngineInTheirOrder) {
  JuceAudioProcessor processor;
  CFirConfigurator::Contents contents;
  contents.correction[0] = Curve(-3.0f);
  contents.correction[1] = Curve(-2.0f);
  contents.measured[0] = Curve(4.0f);
  contents.measured[1] = Curve(5.0f);
  // Each pair has its own level and the opposite sign in its second half, so the checks on the
  // bands below can tell both the pair and the half a query returned.
  contents.errorBands[0] = {Curve(1.0f), Curve(-1.0f)};
  contents.errorBands[1] = {Curve(2.0f), Curve(-2.0f)};
  contents.sensitivity[0] = 90.0f;
  contents.loaded = true;
  // Makes the speaker engine the active one, which is the engine that gets the profile below. The
  // queries on the processor take no engine argument and follow this mode.
  processor.SetHeadphoneMode(false);
  StreamProcessor& speaker = processor.GetEngine(false);
  speaker.SetCalibrationProfile(CFirConfigurator(contents));

  using Query = AFResponse (JuceAudioProcessor::*)();
  using EngineQuery = AFResponse (StreamProcessor::*)();
  // Pairs a query of the processor with the engine method it must agree with. Pointers to members
  // let one loop call all of them, and the name identifies the failing row.
  struct Case {
    const char* name;
    Query query;
    EngineQuery engine;
  };
  // Within each pair the lower number belongs to the second or right curve: amplitude 1 is the
  // second band pair curve and amplitude 2 the first, correction 1 is the right side and
  // correction 2 the left. Swapping two rows' engine methods would make the test fail wherever the
  // curves differ.
  const Case cases[] = {
      {"amplitude 1", &JuceAudioProcessor::GetAmplitudeCurve1, &StreamProcessor::GetSecondBandPairCurve},
      {"amplitude 2", &JuceAudioProcessor::GetAmplitudeCurve2, &StreamProcessor::GetFirstBandPairCurve},
      {"amplitude 3", &JuceAudioProcessor::GetAmplitudeCurve3, &StreamProcessor::GetSecondErrorBand},
      {"amplitude 4", &JuceAudioProcessor::GetAmplitudeCurve4, &StreamProcessor::GetFirstErrorBand},
      {"amplitude 5", &JuceAudioProcessor::GetAmplitudeCurve5, &StreamProcessor::GetLimitCurve},
      {"correction 1", &JuceAudioProcessor::GetCorrectionCurve1, &StreamProcessor::GetRightSimulatedResponse},
      {"correction 2", &JuceAudioProcessor::GetCorrectionCurve2, &StreamProcessor::GetLeftSimulatedResponse},
      {"correction 3", &JuceAudioProcessor::GetCorrectionCurve3, &StreamProcessor::GetRightFilterResponse},
      {"correction 4", &JuceAudioProcessor::GetCorrectionCurve4, &StreamProcessor::GetLeftFilterResponse},
      {"target", &JuceAudioProcessor::GetTargetCurve, &StreamProcessor::GetTargetCurve},
      {"left measured", &JuceAudioProcessor::GetBalancedLeftMeasuredResponse,
       &StreamProcessor::GetBalancedLeftMeasuredResponse},
      {"right measured", &JuceAudioProcessor::GetBalancedRightMeasuredResponse,
       &StreamProcessor::GetBalancedRightMeasuredResponse},
  };
  std::vector<std::map<float, float>> bands;
  for (const Case& c : cases) {
    const AFResponse curve = (processor.*c.query)();
    EXPECT_EQ(curve.amplitude, (speaker.*c.engine)().amplitude) << c.name;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // The limit curve is left out because it is not one of the profile's bands; that leaves
    // exactly four entries in bands, at indices 0 to 3.
    if (std::string(c.name).rfind("amplitude", 0) == 0 && c.query != &JuceAudioProcessor::GetAmplitudeCurve5) {
      EXPECT_FALSE(curve.amplitude.empty()) << c.name;
      bands.push_back(curve.amplitude);
    }
  }
  // The four band curves are the profile's four, each once, in the order 1 = second pair's second ...
  EXPECT_EQ(bands[0], Curve(-2.0f).amplitude);
  // Traced through the profile: 2 is the first half of errorBands[1], -1 the second half of
  // errorBands[0], and 1 its first half. Comparing with fixed curves catches a mix-up inside the
  // engine, which the loop above would miss because it asks the engine itself.
  EXPECT_EQ(bands[1], Curve(2.0f).amplitude);
  EXPECT_EQ(bands[2], Curve(-1.0f).amplitude);
  EXPECT_EQ(bands[3], Curve(1.0f).amplitude);
  EXPECT_TRUE(processor.HasBandPairs());
  EXPECT_TRUE(processor.HasErrorBands());
  EXPECT_EQ(processor.HasLimitCurve(), speaker.HasLimitCurve());
  EXPECT_EQ(processor.GetHeadroomLimit(), speaker.GetHeadroomLimit());

  // The same queries now return nothing, which shows that they look up the active engine at each
  // call and do not hold on to the earlier one.
  processor.SetHeadphoneMode(true);  // the headphone engine has no profile
  EXPECT_TRUE(processor.GetAmplitudeCurve1().amplitude.empty());
  EXPECT_FALSE(processor.HasBandPairs());
}

// Seven calls make seven windows of six kinds. A second window of a kind closes the first, while
// windows of different kinds stay open side by side.
TEST_F(NoticesTest, EachNoticeReplacesTheWindowOfItsKind) {
  // The update notice builds its two links from this address, so it is set before any notice is
  // shown.
  SetServices([](PluginServiceSettings& s) { s.webSiteAddress = "https://site.example"; });
  OnMessageThread([](JuceAudioProcessor& p) {
    p.ShowThanksForFeedback();
    p.ShowThanksForFeedback();
    p.ShowNoInternetConnection();
    p.ShowFeedbackDialog();
    p.ShowYoureUpToDate("4.4.10.11");
    p.ShowUpdatesAvailable("4.4.10.11", "4.5.0.0");
    p.ShowUseAurelayForProfiles();
  });
  EXPECT_EQ(windows_.Kinds(), (std::vector<std::string>{"ThanksForFeedback", "ThanksForFeedback", "NoInternetConnection",
                                                        "FeedbackDialog", "YoureUpToDate", "UpdatesAvailable",
                                                        "UseAurelayForProfiles"}));
  EXPECT_EQ(windows_.alive, 6) << "the first thank-you window went with the second";
  const auto made = windows_.All();
  EXPECT_EQ(made[4].texts, (std::vector<std::string>{"4.4.10.11"}));
  EXPECT_EQ(made[5].texts, (std::vector<std::string>{"4.4.10.11", "4.5.0.0", "https://site.example/blog/release-notes/",
                                                     "https://site.example/aurelay/downloads"}));
  // Index 3 is the feedback dialog, 4 the up-to-date notice, 5 the update notice and 6 the profile
  // hint; all four are handed the processor itself.
  for (size_t i : {3, 4, 5, 6}) EXPECT_EQ(made[i].processor, processor_.get());
  for (const auto& m : made) EXPECT_EQ(m.thread, juce_.Id());
  // Windows still open must close with their processor, since some of them hold a pointer to it.
  Destroy();
  EXPECT_EQ(windows_.alive, 0);
}

TEST_F(ServicesTest, WithoutTheEditorsLibraryThereIsNoEditorAndNoNotice) {
  // The returned pointer is the recorder of the fixture. It has to go back in place before the
  // fixture ends, and the inner block makes sure the processor is destroyed while no library is
  // installed.
  IPluginWindows* installed = SetPluginWindows(nullptr);
  {
    JuceAudioProcessor processor;
    EXPECT_EQ(processor.createEditorIfNeeded(), nullptr);
    processor.ShowNoInternetConnection();
    processor.ShowUpdatesAvailable("1", "2");
  }
  SetPluginWindows(installed);
  // The recorder was not installed while the notices were asked for, so an entry here would mean
  // the processor had kept an earlier pointer to it.
  EXPECT_TRUE(windows_.All().empty());
}

TEST_F(NoticesTest, TheEditorIsTheLibrarysAndTakesTheRefreshRequestAndProfileAnswers) {
  const std::string path = PluginTesting::WriteProfile(folder_.path() / "answer.ksprof");
  OnMessageThread([&](JuceAudioProcessor& p) {
    p.OnProfileFileMessage(path);  // no editor: dropped
    // Leaves a refresh request pending before there is an editor, so that the check after the
    // editor is made proves the request was cleared and not merely absent.
    p.NotifyEditor();
    auto* editor = p.createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(p.TakeEditorRefreshRequest()) << "a new editor shows everything anyway";
    p.NotifyEditor();
    // Taking the request also clears it: the first call returns true and the second false, so one
    // notification gives one refresh.
    EXPECT_TRUE(p.TakeEditorRefreshRequest());
    EXPECT_FALSE(p.TakeEditorRefreshRequest());
    p.OnProfileFileMessage(path);
    // The byte C3 announces a two-byte character, but 28 is not a continuation byte, which would
    // lie between 80 and BF. Of the three profile messages in this test, just the valid one sent
    // with an editor open is recorded.
    p.OnProfileFileMessage("\xC3\x28");  // not UTF-8: refused
    // The caller owns the editor, and JUCE requires it to be deleted before its processor.
    delete editor;
  });
  EXPECT_EQ(windows_.Kinds(), (std::vector<std::string>{"Editor", "LoadProfileFile"}));
  EXPECT_EQ(windows_.All()[1].texts, (std::vector<std::string>{"1", path}));
}

// The version service of the tests, answering with the given newest release of the VST build.
class VersionService {
 public:
  // The handler copies the version text because it answers requests long after the constructor's
  // argument may be gone. The address is published in the body, when the server already runs and
  // its port is known.
  explicit VersionService(const std::string& newest)
      : server_([newest](const CLoopbackServer::Request&) {
          CLoopbackServer::Reply reply;
          reply.body = R"({"Products":[{"Name":"AurelayVSTPlugin4","Platforms":[{"Name":"Win64","Versions":[)"
                       R"({"Status":"Release","Version":")" + newest + R"(","DownloadUrl":"https://x/y"}]}]}]})";
          return reply;
        }) {
    PluginServiceSettings services = GetPluginServiceSettings();
    services.versionServiceAddress = server_.Url("");
    services.webSiteAddress = "https://site.example";
    SetPluginServiceSettings(services);
  }
  size_t Requests() { return server_.Requests().size(); }

 private:
  CLoopbackServer server_;
};

TEST_F(NoticesTest, AUserCheckReportsEveryOutcomeAnAutomaticOneOnlyAnUpdate) {
  struct Case {
    const char* newest;  // nullptr: no service
    bool userAsked;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {{"4.4.10.11", true, {"YoureUpToDate"}},
                        {"4.4.10.11", false, {}},
                        {"4.5.0.0", false, {"UpdatesAvailable"}},
                        {"4.5.0.0", true, {"UpdatesAvailable"}},
                        {nullptr, true, {"NoInternetConnection"}},
                        {nullptr, false, {}}};
  for (const Case& c : cases) {
    // A new service for each row, destroyed at the end of the row. The settings then still hold
    // its old address, so the row without a service has to set an address of its own.
    std::optional<VersionService> service;
    if (c.newest) {
      service.emplace(c.newest);
    } else {
      // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
      // without leaving the machine.
      SetServices([](PluginServiceSettings& s) { s.versionServiceAddress = "http://127.0.0.1:1"; });
    }
    // Forgets the windows of the row before, so that index 0 below is the first window of this
    // one.
    windows_.Clear();
    OnMessageThread([&](JuceAudioProcessor& p) { p.StartUpdateCheck(c.userAsked); });
    EXPECT_EQ(windows_.Kinds(), c.kinds) << (c.newest ? c.newest : "no service") << " " << c.userAsked;
    if (c.kinds == std::vector<std::string>{"UpdatesAvailable"}) {
      EXPECT_EQ(windows_.All()[0].texts, (std::vector<std::string>{"4.4.10.11", "4.5.0.0",
                                                                   "https://site.example/blog/release-notes/",
                                                                   "https://site.example/aurelay/downloads"}));
    }
    if (c.kinds == std::vector<std::string>{"YoureUpToDate"}) {
      EXPECT_EQ(windows_.All()[0].texts, (std::vector<std::string>{"4.4.10.11"}));
    }
  }
}

TEST_F(NoticesTest, OneAutomaticCheckPerProcessorWhileNotificationsAreOn) {
  VersionService service("4.4.10.11");
  OnMessageThread([](JuceAudioProcessor& p) {
    p.StartUpdateCheck(true);  // the user's check does not count
    p.CheckForUpdatesOnce();
    p.CheckForUpdatesOnce();
  });
  // One request comes from the user's check and one from the first automatic check; the second
  // automatic check sends none. Had the user's check used up the automatic one, the count would be
  // 1.
  EXPECT_EQ(service.Requests(), 2u);

  Destroy();
  // Written between the two processors so that the new one starts with notifications off. The new
  // processor has not made its automatic check yet, so a count still at 2 is due to this value and
  // not to the once-only rule.
  PluginTesting::SetRegistryText("notifyMeAboutUpdates", "0");
  juce_.Run([&] { processor_ = std::make_unique<JuceAudioProcessor>(); });
  OnMessageThread([](JuceAudioProcessor& p) { p.CheckForUpdatesOnce(); });
  EXPECT_EQ(service.Requests(), 2u);
}

// The help desk of the tests: it knows every sender and files every ticket unless told to refuse them.
class HelpDesk {
 public:
  // The request path selects the answer: the user call succeeds in either mode, and any other path
  // is taken as the ticket. With fileTickets false, the failure therefore comes at the second
  // step.
  explicit HelpDesk(bool fileTickets)
      : server_([fileTickets](const CLoopbackServer::Request& request) {
          CLoopbackServer::Reply reply;
          if (request.path == "/api/v2/users/create_or_update.json")
            reply.body = R"({"user":{"email":"user@example.com","active":true}})";
          else
            reply.body = fileTickets ? R"({"request":{"status":"new"}})" : R"({"error":"refused"})";
          return reply;
        }) {
    PluginServiceSettings services = GetPluginServiceSettings();
    services.helpDesk.baseAddresses[1] = server_.Url("/api/v2/");
    SetPluginServiceSettings(services);
  }
  std::vector<CLoopbackServer::Request> Requests() { return server_.Requests(); }

 private:
  CLoopbackServer server_;
};

// An empty comment ends the matter whether or not there is an address. A comment without an
// address opens no ticket, but the user is thanked and the comment is kept as an analytics event.
TEST_F(NoticesTest, FeedbackWithoutACommentIsNothingWithoutAnAddressOnlyThanks) {
  HelpDesk desk(true);
  OnMessageThread([](JuceAudioProcessor& p) {
    p.SendFeedback("user@example.com", "");
    p.SendFeedback("", "");
  });
  EXPECT_TRUE(windows_.All().empty());
  OnMessageThread([](JuceAudioProcessor& p) { p.SendFeedback("", "without an address"); });
  EXPECT_EQ(windows_.Kinds(), (std::vector<std::string>{"ThanksForFeedback"}));
  EXPECT_TRUE(desk.Requests().empty());
  // Ends the processor before its stored events are read. The single event expected below also
  // shows that the two empty comments stored none.
  Destroy();
  const auto comments = PluginTesting::OfType(SentEvents(), "FeedbackComment");
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].Text("Reponse"), "without an address");
}

TEST_F(NoticesTest, FeedbackGoesToTheHelpDeskAndItsOutcomeIsShown) {
  {
    HelpDesk desk(true);
    OnMessageThread([](JuceAudioProcessor& p) { p.SendFeedback("user@example.com", "hello"); });
    EXPECT_EQ(windows_.Kinds(), (std::vector<std::string>{"ThanksForFeedback"}));
    const auto requests = desk.Requests();
    // The user is registered first and the ticket follows, so the comment's text is looked for in
    // the second request.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].body.find("hello"), std::string::npos);
  }
  windows_.Clear();
  {
    // The desk is reachable and accepts the user but refuses the ticket. The user sees the same
    // notice as when there is no connection, and no thanks.
    HelpDesk desk(false);
    OnMessageThread([](JuceAudioProcessor& p) { p.SendFeedback("user@example.com", "hello again"); });
    EXPECT_EQ(windows_.Kinds(), (std::vector<std::string>{"NoInternetConnection"}));
  }
}

class RenderNoticeTest : public NoticesTest {
 protected:
  void SetUp() override {
    // Set before the base fixture makes the processor. Without this value a host that is not in
    // the table gets no render notice, as a later test shows.
    PluginTesting::SetRegistryText("DisableDAWCheck", "1");
    NoticesTest::SetUp();
    OnMessageThread([](JuceAudioProcessor& p) { CorrectionOn(p); });
  }
  // The host's switch, from a thread of the host's (a render thread).
  void Offline(bool offline) {
    // Joining means the switch itself has returned, but the notice may still be on its way to the
    // message thread. Callers therefore wait for it or use Notices.
    std::thread([&] { processor_->setNonRealtime(offline); }).join();
  }
  // The notices made once everything the switch started has run.
  size_t Notices() {
    // Twenty rounds of 5 ms give late work at least 100 ms to arrive, and each round lets the
    // message thread finish what is queued. Waiting for a condition would not do, because several
    // tests expect that nothing more appears.
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      juce_.Drain();
    }
    return Made("RenderBypassInfo");
  }
};

TEST_F(RenderNoticeTest, AtMostOncePerOfflineRender) {
  Offline(true);
  ASSERT_TRUE(Platform::Eventually([&] { return Made("RenderBypassInfo") == 1; }));
  EXPECT_EQ(windows_.All()[0].thread, juce_.Id()) << "made on the message thread";
  EXPECT_EQ(windows_.All()[0].processor, processor_.get());
  EXPECT_TRUE(Platform::Eventually([&] { return processor_->HasRenderBypassNotice(); }));
  // A host may repeat the switch during one render. The count stays at 1 until the render has
  // ended and another one begins.
  Offline(true);
  EXPECT_EQ(Notices(), 1u);
  // Going back to real time ends the render, so the next switch counts as a new one and brings the
  // second notice.
  Offline(false);
  Offline(true);
  EXPECT_EQ(Notices(), 2u);
  EXPECT_EQ(windows_.alive, 1) << "the new thread's notice replaced the old one";
  Destroy();
  EXPECT_EQ(windows_.alive, 0);
}

TEST_F(RenderNoticeTest, NotWhileBypassedNorWhenTurnedOff) {
  struct Case {
    const char* name;
    std::function<void(JuceAudioProcessor&)> change;
  };
  const Case cases[] = {
      {"calibration bypassed", [](JuceAudioProcessor& p) { p.setParameter(0, 1.0f); }},
      {"host bypass", [](JuceAudioProcessor& p) { p.SetHostBypassed(true); }},
      {"notice turned off",
       [](JuceAudioProcessor& p) {
         UISettings record = p.GetCurrentSettings();
         record.enableRenderBypassNotification = false;
         p.ApplySettings(record);
       }},
  };
  for (const Case& c : cases) {
    // Undoes the change of the row before and then applies this row's own, so each row tests one
    // reason alone. CorrectionOn covers the bypass and the allowed notice; the host's bypass is
    // separate and is reset here.
    OnMessageThread([&](JuceAudioProcessor& p) {
      CorrectionOn(p);
      p.SetHostBypassed(false);
      c.change(p);
    });
    Offline(true);
    // Ends the render so that the next row starts a new one. Otherwise its missing notice could
    // come from the once-per-render rule.
    Offline(false);
    EXPECT_EQ(Notices(), 0u) << c.name;
  }
  OnMessageThread([](JuceAudioProcessor& p) {
    CorrectionOn(p);
    p.SetHostBypassed(false);
  });
  // The control case: with nothing in the way the same switch does bring a notice, so the zeros
  // above were not caused by the set-up. Nothing is cleared in between, so 1 is the total for the
  // whole test.
  Offline(true);
  EXPECT_EQ(Notices(), 1u) << "and with all of them undone";
}

TEST_F(NoticesTest, AHostNotInTheTableShowsNoRenderNoticeWithoutTheRegistryFlag) {
  OnMessageThread([](JuceAudioProcessor& p) { CorrectionOn(p); });
  // Made on a separate thread as in the render fixture, but without its registry value, which is
  // the one difference this test is about.
  std::thread([&] { processor_->setNonRealtime(true); }).join();
  for (int i = 0; i < 20; ++i) juce_.Drain();
  EXPECT_EQ(Made("RenderBypassInfo"), 0u);
}

// The switch starts a thread that needs the message thread, and the processor is destroyed on that
// very thread. If the destructor simply waited for the other thread, each would wait for the
// other; the task lets the test see within ten seconds whether the call came back.
TEST_F(RenderNoticeTest, ClosingThePluginDuringARenderReturns) {
  // All on the message thread: the notice that the switch asks for cannot be made before the processor goes.
  auto closed = std::async(std::launch::async, [&] {
    juce_.Run([&] {
      processor_->setNonRealtime(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread now waits for the message thread
      processor_.reset();
    });
  });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(Notices(), 0u) << "the notice of a processor that is gone is never made";
}

TEST_F(ServicesTest, TheReceiverWindowsAndTheSessionId) {
  JuceAudioProcessor processor;
  const std::string name = Kestrune::ToUtf8(processor.GetReceiverWindow().GetName());
  EXPECT_TRUE(Kestrune::Testing::MatchesPattern(name, "PluginIPCMessageWindow[0-9A-F]{32}")) << name;
  EXPECT_EQ(processor.GetIpcSessionId(), "");
  // The receiver window exists from the start, while the window named after a session appears once
  // a session id has been given.
  EXPECT_EQ(processor.GetNamedReceiverWindow(), nullptr);

  const std::string first = Kestrune::ToUtf8(Platform::UniqueName(L"session"));
  const std::string second = Kestrune::ToUtf8(Platform::UniqueName(L"session"));
  processor.ResetIpcClient(first);
  EXPECT_EQ(processor.GetIpcSessionId(), first);
  ASSERT_NE(processor.GetNamedReceiverWindow(), nullptr);
  EXPECT_EQ(Kestrune::ToUtf8(processor.GetNamedReceiverWindow()->GetName()), "PluginIPCMessageWindow" + first);
  EXPECT_EQ(processor.GetLastIpcProfileTime(), 0);
  processor.ResetIpcClient(second);
  // A new session replaces the old one completely. The search below looks among message-only
  // windows, which an ordinary search does not cover, and must no longer find the first session's
  // window.
  EXPECT_EQ(processor.GetIpcSessionId(), second);
  EXPECT_EQ(Platform::FindWindowExW(Platform::HWND_MESSAGE, nullptr,
                                    Kestrune::ToUtf16("PluginIPCMessageWindow" + first).c_str(), nullptr),
            nullptr);

  // A class that exists already: the failure is logged and no named window is left.
  const std::string taken = Kestrune::ToUtf8(Platform::UniqueName(L"taken"));
  // Holds the window class that the next session needs, so registering it a second time in this
  // process fails.
  Kestrune::CIPCMessageWindow other(Kestrune::ToUtf16("PluginIPCMessageWindow" + taken), nullptr);
  const std::string log = Kestrune::Testing::LoggedBy(2, [&] { processor.ResetIpcClient(taken); });
  EXPECT_NE(log.find("Caught exception"), std::string::npos) << log;
  EXPECT_NE(log.find("RegisterClassEx() failed with"), std::string::npos) << log;
  // The window of the second session is gone as well: a failed reset does not fall back to the
  // earlier session, and the id is empty again.
  EXPECT_EQ(processor.GetNamedReceiverWindow(), nullptr);
  EXPECT_EQ(processor.GetIpcSessionId(), "");
}

// Runs the receiver windows of this thread until `peer` has ended, as the host's message thread would.
long PumpUntilEnded(PluginTesting::CChildProcess& peer) {
  // Taken here and not inside the watcher, where it would be the watcher's own id and the quit
  // message would go to the wrong queue.
  const Platform::DWORD self = Platform::GetCurrentThreadId();
  // Waits for the process on a second thread because this one must keep fetching messages: Windows
  // delivers a message sent from another process to a window when the window's own thread does so.
  // The wait is limited to 60 seconds, after which the loop ends even if the process still runs.
  std::thread watcher([&] {
    Platform::WaitForSingleObject(peer.Handle(), 60000);
    Platform::PostThreadMessageW(self, Platform::WM_QUIT, 0, 0);
  });
  // GetMessageW returns 0 for the quit message and -1 for an error, so the test for a positive
  // result ends the loop on both.
  Platform::MSG message;
  while (Platform::GetMessageW(&message, nullptr, 0, 0) > 0) Platform::DispatchMessageW(&message);
  // The watcher uses the caller's process object and must have finished with it before this
  // function returns.
  watcher.join();
  return peer.Wait();
}

TEST_F(ServicesTest, AnotherProcessHasTheProcessorLoadAProfile) {
  JuceAudioProcessor processor;
  const std::string receiver = Kestrune::ToUtf8(processor.GetReceiverWindow().GetName());
  // The name has a space and a three-byte UTF-8 character, so an exact match later shows that the
  // path crossed the process boundary unharmed.
  const std::string profile = PluginTesting::WriteProfile(folder_.path() / "from ambivox \xE2\x82\xAC.ksprof");
  // Clears any request left from construction, so that the one found later must come from the
  // loaded profile.
  processor.TakeEditorRefreshRequest();

  // A folder is not loaded and leaves no time.
  PluginTesting::CChildProcess folder(KESTRUNE_SERVICE_PEER, {"send", receiver, "0x8003", folder_.path().string()});
  EXPECT_EQ(PumpUntilEnded(folder), 0);
  EXPECT_EQ(processor.GetProfilePath(), "");
  EXPECT_EQ(processor.GetLastIpcProfileTime(), 0);

  // Read before the other process starts, so the recorded time cannot be earlier; the comparison
  // allows both to fall in the same millisecond.
  const int64_t before = juce::Time::currentTimeMillis();
  PluginTesting::CChildProcess peer(KESTRUNE_SERVICE_PEER, {"send", receiver, "0x8003", profile});
  EXPECT_EQ(PumpUntilEnded(peer), 0);
  EXPECT_EQ(processor.GetProfilePath().toStdString(), profile);
  EXPECT_GE(processor.GetLastIpcProfileTime(), before);
  EXPECT_TRUE(processor.TakeEditorRefreshRequest());
  EXPECT_FALSE(processor.GetEngine(true).GetLeftFilterResponse().amplitude.empty()) << "the profile is in use";

  // Bytes that are not UTF-8 are refused before JUCE decodes them.
  processor.OnProfilePathMessage(std::string("\xF0\x9F", 2));
  // F0 9F is the start of a four-byte character cut off after two bytes. The profile loaded before
  // stays in use.
  EXPECT_EQ(processor.GetProfilePath().toStdString(), profile);
}

// What another process names is only read, and only from a plain file of a profile's size: a pipe would block
// the message thread, a huge file would fill memory. A path that is refused leaves the mode without a profile and
// no time of a profile from the other process; text that is not UTF-8 is no path at all and changes nothing.
TEST_F(ServicesTest, PathsFromAnotherProcessThatAreNoProfileAreRefusedAtOnce) {
  const std::filesystem::path pipe = folder_.path() / "pipe.ksprof";
  // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
  // The file type has to be checked before the open.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::filesystem::path huge = folder_.path() / "huge.ksprof";
  { std::ofstream(huge, std::ios::binary).put('\0'); }
  // One byte more than 64 MiB, that is 67108865 bytes.
  std::filesystem::resize_file(huge, 64u * 1024 * 1024 + 1);  // sparse: no disk used
  // The byte FF occurs in no UTF-8 text. The file is really written under this name, so the
  // refusal is due to the text of the path and not to a missing file.
  const std::string notUtf8 = (folder_.path() / "room\xFF.ksprof").string();
  PluginTesting::WriteProfile(notUtf8);
  struct Case {
    std::string data;
    bool keepsProfile;
  };
  const Case cases[] = {
      {pipe.string(), false},
      {huge.string(), false},
      {folder_.path().string(), false},
      {(folder_.path() / "missing.ksprof").string(), false},
      {notUtf8, true},
  };
  for (const Case& c : cases) {
    // A new processor with a valid profile for each row, so an empty path afterwards means the
    // message removed that profile, and an unchanged one means it was ignored.
    JuceAudioProcessor processor;
    const std::string profile = PluginTesting::WriteProfile(folder_.path() / "room.ksprof");
    ASSERT_TRUE(processor.LoadProfile(profile));
    // Run as a task so that a read that blocks is reported as a failure with the path at fault.
    auto message = std::async(std::launch::async, [&] { processor.OnProfilePathMessage(c.data); });
    if (message.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << c.data << ": still reading after 30 s";
      const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked reader go
      message.wait();
      close(writer);
    }
    EXPECT_EQ(processor.GetProfilePath().toStdString(), c.keepsProfile ? profile : "") << c.data;
    EXPECT_EQ(processor.GetLastIpcProfileTime(), 0) << c.data;
  }
}

TEST_F(ServicesTest, AnswersOfTheSystemWideApplicationGoToALivingProcessor) {
  Kestrune::CApplicationProcessesLock applications;
  Kestrune::CRecordingListener ambivox;
  Kestrune::CReceiverThread receiver(L"AmbivoxIPCMessageWindow", &ambivox);
  // Held by pointer so that it can be destroyed in the middle of the test while the second
  // processor lives on.
  auto first = std::make_unique<JuceAudioProcessor>();
  JuceAudioProcessor second;
  const std::string firstName = Kestrune::ToUtf8(first->GetReceiverWindow().GetName());
  const std::string secondName = Kestrune::ToUtf8(second.GetReceiverWindow().GetName());

  EXPECT_TRUE(first->GetAmbivoxIpcClient()->SendShowRequest());
  EXPECT_EQ(second.GetAmbivoxIpcClient(), first->GetAmbivoxIpcClient()) << "one sender for the process";
  EXPECT_TRUE(second.GetAmbivoxIpcClient()->SendShowRequest());
  first.reset();
  EXPECT_TRUE(second.GetAmbivoxIpcClient()->SendShowRequest());

  const auto calls = ambivox.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].response.messageCode, 0x8000u);
  EXPECT_EQ(calls[0].data, "");
  EXPECT_EQ(calls[0].response.senderName, firstName);
  // This request was made through the second processor, yet it carries the first one's window
  // name, because both share one sender. Once the first is destroyed, the third request names the
  // second's window, so answers reach a window that exists.
  EXPECT_EQ(calls[1].response.senderName, firstName);
  EXPECT_EQ(calls[2].response.senderName, secondName) << "not the receiver of a processor that is gone";
}

TEST_F(ServicesTest, HostParametersSendSettingsEventsAndPlaybackIsCounted) {
  // Lets the test move the clock by 31 seconds between changes without waiting. It is switched off
  // after the inner block, when the processor is gone.
  Platform::CClock::EnableVirtualTime();
  {
    JuceAudioProcessor processor;
    ASSERT_TRUE(processor.LoadProfile(PluginTesting::WriteProfile(folder_.path() / "room.ksprof")));
    processor.prepareToPlay(48000.0, 512);
    EXPECT_EQ(processor.GetAnalytics()->GetSampleRate(), 48000);

    processor.setParameter(0, 0.0f);  // correction on
    Platform::CClock::AdvanceMilliseconds(31000);
    processor.setParameter(0, 0.2f);  // unchanged: nothing
    Platform::CClock::AdvanceMilliseconds(31000);
    processor.setParameter(2, 0.0f);  // speaker mode: no profile there, no event
    // Back in headphone mode, where the profile is, so this change does send an event. It is the
    // second of three: correction on, mode Headphone, correction off.
    processor.setParameter(2, 1.0f);
    Platform::CClock::AdvanceMilliseconds(31000);

    std::vector<float> left(512, 0.5f), right(512, 0.5f);
    // The JUCE buffer refers to these vectors and does not copy them, so filling the vectors below
    // changes what the next block contains.
    float* channels[2] = {left.data(), right.data()};
    juce::AudioBuffer<float> buffer(channels, 2, 512);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_TRUE(processor.GetAnalytics()->IsPlaying());
    processor.setParameter(0, 1.0f);  // bypassed: the blocks are not counted
    // 400 blocks of 512 frames at 48000 Hz are about 4.3 seconds of silence. The state stays at
    // playing because blocks under bypass do not reach the count. The vectors are filled again
    // each time since the processor works on them in place.
    for (int i = 0; i < 400; ++i) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      processor.processBlock(buffer, midi);
    }
    EXPECT_TRUE(processor.GetAnalytics()->IsPlaying());
  }
  Platform::CClock::DisableVirtualTime();
  const auto settings = PluginTesting::OfType(SentEvents(), "DSPSettingsChanged");
  // Five parameter changes give three events: the repeated value and the switch to the speaker
  // mode without a profile add none.
  ASSERT_EQ(settings.size(), 3u);
  EXPECT_EQ(settings[0].Value("CalibrationEnabled"), 1);
  EXPECT_EQ(settings[1].Text("CalibrationMode"), "Headphone");
  EXPECT_EQ(settings[2].Value("CalibrationEnabled"), 0);
}

TEST_F(ServicesTest, TheFirstRunFlagIsReadAgainOnRequest) {
  JuceAudioProcessor processor;
  EXPECT_FALSE(processor.IsFirstRun());
  PluginTesting::SetRegistryText("FirstRun", "1");
  // The flag was read earlier and is kept, so the new registry value has no effect until
  // RefreshFirstRun reads it again.
  EXPECT_FALSE(processor.IsFirstRun());
  processor.RefreshFirstRun();
  EXPECT_TRUE(processor.IsFirstRun());
}

}  // namespace
