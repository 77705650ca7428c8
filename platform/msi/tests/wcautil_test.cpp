/*
 * Tests the custom-action functions and the installation session they write to, each test in a
 * local application-data folder of its own. A test opens a session as the installer would, starts
 * an action with its handle, and reads the outcome from the session's log or modes. The action
 * state is global to the process, so the fixture sets it up before each test and clears it
 * afterwards.
 */
#include "platform/msi/wcautil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/msi/installsession.h"
#include "platform/win32/scopedlocalappdata.h"

namespace Platform {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CustomActions : public ::testing::Test {
 protected:
  void SetUp() override { WcaGlobalInitialize(nullptr); }
  // Also ends an action that a failed assertion left running, which would otherwise make
  // WcaInitialize fail in the next test.
  void TearDown() override { WcaGlobalFinalize(); }
  CScopedLocalAppData folder_;
};

TEST_F(CustomActions, LogLinesCarryTheActionsName) {
  CInstallSession session;
  ASSERT_EQ(WcaInitialize(session.Handle(), "CreateDeviceNode"), S_OK);
  WcaLog(LOGMSG_VERBOSE, "%s : %d", "Remove device failed.", 1617);
  WcaLog(LOGMSG_STANDARD, "plain");
  // Trace messages are dropped even though this session logs verbosely.
  WcaLog(LOGMSG_TRACEONLY, "only traced");
  EXPECT_EQ(WcaFinalize(ERROR_INSTALL_FAILURE), ERROR_INSTALL_FAILURE);
  // WcaFinalize has cleared the current installation, so this line has no log to go to.
  WcaLog(LOGMSG_STANDARD, "after the action");
  EXPECT_THAT(session.LogLines(),
              ElementsAre("CreateDeviceNode:  Remove device failed. : 1617", "CreateDeviceNode:  plain"));
}

TEST_F(CustomActions, VerboseMessagesNeedVerboseLogging) {
  CInstallSession session(false);
  ASSERT_EQ(WcaInitialize(session.Handle(), "RemoveDeviceNode"), S_OK);
  WcaLog(LOGMSG_VERBOSE, "hidden");
  WcaLog(LOGMSG_STANDARD, "shown");
  EXPECT_EQ(WcaFinalize(ERROR_SUCCESS), ERROR_SUCCESS);
  EXPECT_THAT(session.LogLines(), ElementsAre("RemoveDeviceNode:  shown"));
}

TEST_F(CustomActions, InitializationFailures) {
  CInstallSession session;
  // No folder exists under the next number, so the handle is unknown. The failed start leaves no
  // action behind, or the valid one below would answer E_UNEXPECTED.
  EXPECT_EQ(WcaInitialize(session.Handle() + 1, "CreateDeviceNode"), E_INVALIDARG);
  EXPECT_EQ(WcaInitialize(0, "CreateDeviceNode"), E_INVALIDARG);
  ASSERT_EQ(WcaInitialize(session.Handle(), "CreateDeviceNode"), S_OK);
  EXPECT_EQ(WcaInitialize(session.Handle(), "RemoveDeviceNode"), E_UNEXPECTED) << "one action at a time";
  WcaFinalize(ERROR_SUCCESS);
  // TearDown calls this a second time, which does no harm as it merely resets the state.
  WcaGlobalFinalize();
  EXPECT_EQ(WcaInitialize(session.Handle(), "CreateDeviceNode"), E_UNEXPECTED) << "not initialised";
  // Starting and ending an action write nothing by themselves.
  EXPECT_THAT(session.LogLines(), IsEmpty());
}

TEST_F(CustomActions, RebootAtEndIsTheOneModeToSet) {
  CInstallSession session;
  EXPECT_FALSE(MsiGetMode(session.Handle(), MSIRUNMODE_REBOOTATEND));
  EXPECT_EQ(MsiSetMode(session.Handle(), MSIRUNMODE_REBOOTATEND, TRUE), ERROR_SUCCESS);
  EXPECT_TRUE(MsiGetMode(session.Handle(), MSIRUNMODE_REBOOTATEND));
  EXPECT_EQ(MsiSetMode(session.Handle(), MSIRUNMODE_REBOOTATEND, FALSE), ERROR_SUCCESS);
  EXPECT_FALSE(MsiGetMode(session.Handle(), MSIRUNMODE_REBOOTATEND));
  // The handle is valid here, so the refusal is due to the mode; the next check turns this round,
  // with a valid mode and an unknown handle.
  EXPECT_EQ(MsiSetMode(session.Handle(), 7, TRUE), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MsiSetMode(session.Handle() + 1, MSIRUNMODE_REBOOTATEND, TRUE), ERROR_INVALID_HANDLE);
}

TEST_F(CustomActions, SessionsAreDistinctAndLeaveNothingBehind) {
  std::filesystem::path root;
  {
    // Both sessions are open at once, so the second finds the first one's number taken.
    CInstallSession first, second;
    EXPECT_NE(first.Handle(), second.Handle());
    EXPECT_TRUE(CInstallSession::Exists(first.Handle()));
    root = folder_.path();
  }
  // The Sessions folder itself stays; is_empty would throw if it were gone.
  EXPECT_TRUE(std::filesystem::is_empty(root / "Kestrune" / "Installer" / "Sessions"));
}

// What a killed installer or a stranger leaves where sessions go: a stray file or a folder under a session's
// number. A new session takes the next free number, starts clean, and removes only its own folder.
TEST_F(CustomActions, SessionsPassOverWhatOthersLeftBehind) {
  const auto sessions = folder_.path() / "Kestrune" / "Installer" / "Sessions";
  std::filesystem::create_directories(sessions / "1");
  // If the session reused folder 1, this flag would make its reboot mode read as set.
  std::ofstream(sessions / "1" / "rebootatend") << "";
  std::ofstream(sessions / "2") << "not a session";
  // A folder in the log's place: a session that took number 3 could not write its log.
  std::filesystem::create_directories(sessions / "3" / "log.txt");
  {
    CInstallSession session;
    // Numbers 1 and 3 are taken by folders and 2 by a plain file, so 4 is the first free one.
    EXPECT_EQ(session.Handle(), 4u);
    EXPECT_FALSE(MsiGetMode(session.Handle(), MSIRUNMODE_REBOOTATEND));
    ASSERT_EQ(WcaInitialize(session.Handle(), "CreateDeviceNode"), S_OK);
    WcaLog(LOGMSG_STANDARD, "own");
    WcaFinalize(ERROR_SUCCESS);
    EXPECT_THAT(session.LogLines(), ElementsAre("CreateDeviceNode:  own"));
  }
  EXPECT_FALSE(std::filesystem::exists(sessions / "4"));
  EXPECT_TRUE(std::filesystem::exists(sessions / "1" / "rebootatend"));
  EXPECT_TRUE(std::filesystem::is_regular_file(sessions / "2"));
}

}  // namespace
}  // namespace Platform
