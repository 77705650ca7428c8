// The settings-change notification: from a save to the message, its JSON, its reading, and its way through
// a real process boundary.
#include "ambivox/configuration/settingsnotification.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "ambivox/configuration/ambivoxconfig.h"
#include "ambivox/configuration/tests/configtesting.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/cef/frameworkthreads.h"
#include "platform/cef/socketmessagechannel.h"
#include "platform/win32/tests/polling.h"

using namespace AmbivoxConfigTesting;
using namespace Platform::Cef;
using Kestrune::Serialization::Sqlite::ChangedColumns;

namespace {

std::string ArgumentText(CefRefPtr<CefProcessMessage> message) {
  return message->GetArgumentList()->GetString(0).ToString();
}

// Lets a test put arguments of any type into the message, including ones that the sender would not
// produce.
CefRefPtr<CefProcessMessage> WithArgument(const std::function<void(CefRefPtr<CefListValue>)>& set) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("SettingsNotification");
  set(message->GetArgumentList());
  return message;
}

CefRefPtr<CefProcessMessage> WithText(const std::string& text) {
  return WithArgument([&](CefRefPtr<CefListValue> list) { list->SetString(0, text); });
}

// Turns each report of the store into a message at once, in the order of the reports.
class SettingsNotificationTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    config_->settingsChangedCallback = [this](const ChangedColumns& changed) {
      messages_.push_back(CreateSettingsNotificationMessage(changed));
    };
  }

  std::vector<CefRefPtr<CefProcessMessage>> messages_;
};

// Two changes on one table object are saved either together or one by one. Both ways must end in a
// single message that names both columns.
TEST_F(SettingsNotificationTest, TheColumnsSavedThroughOneTableObjectMakeOneMessage) {
  for (bool oneSave : {true, false}) {
    messages_.clear();
    {
      // The inner scope ends the table object's life, and the report is made only then; the check
      // inside the scope sees no message yet.
      auto table = config_->GetMainTable();
      // The values are flipped and not set to constants, because the second pass starts from what
      // the first one stored and an equal value would report nothing.
      table->SetAggressiveOvertakeEnabled(!table->AggressiveOvertakeEnabled);
      if (!oneSave) table->Save();
      table->SetAdjustOutputDeviceGainEnabled(!table->AdjustOutputDeviceGainEnabled)->Save();
      EXPECT_TRUE(messages_.empty()) << "reported while the table object lives";
    }
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0]->GetName(), CefString("SettingsNotification"));
    EXPECT_EQ(messages_[0]->GetArgumentList()->GetSize(), 1u);
    // The columns come out in sorted order, not in the order they were set: "AdjustOutput..." was
    // changed last and stands first.
    EXPECT_EQ(ArgumentText(messages_[0]),
              "{\"Settings\":{\"Main\":[\"AdjustOutputDeviceGainEnabled\",\"AggressiveOvertakeEnabled\"]}}");
  }
}

TEST_F(SettingsNotificationTest, TwoTableObjectsMakeTwoMessagesAndAnUnchangedOneNone) {
  // The table object is a temporary that is released at the end of the statement, so its message
  // exists before the next statement runs.
  config_->GetMainTable()->SetVURefreshDelay(20)->Save();
  config_->GetSettingsGeneral()->SetColorScheme("dark");  // saved when released
  config_->GetSettingsGeneral()->SetColorScheme("dark");  // the same text again
  // Three statements give two messages, since the third one sets the text that is already stored.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(ArgumentText(messages_[0]), "{\"Settings\":{\"Main\":[\"VURefreshDelay\"]}}");
  EXPECT_EQ(ArgumentText(messages_[1]), "{\"Settings\":{\"SettingsGeneral\":[\"ColorScheme\"]}}");
}

TEST_F(SettingsNotificationTest, TheCallbackRunsOnceTheLockIsFree) {
  // A second store on the same mutex name stands for another user of the lock.
  CAmbivoxConfig other(config_->GetMutexName());
  bool free = false;
  config_->settingsChangedCallback = [&](const ChangedColumns&) {
    // The lock is tried from another thread, because a mutex that its owner may take again would
    // not reveal a lock still held by the saving thread.
    auto taken = std::async(std::launch::async, [&] { other.CreateLockGuard(); });
    free = taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  config_->SetAggressiveOvertakeEnabled(false);
  EXPECT_TRUE(free);
}

// Checks the exact text and then the way back, so what is read equals what was sent, including an
// empty map, a table without columns and empty names.
TEST(SettingsNotificationMessageTest, AMapCrossesAsItsJsonText) {
  const struct {
    ChangedColumns map;
    std::string json;
  } cases[] = {
      {{}, "{\"Settings\":{}}"},
      {{{"Main", {"AggressiveOvertakeEnabled"}}}, "{\"Settings\":{\"Main\":[\"AggressiveOvertakeEnabled\"]}}"},
      {{{"SettingsGeneral", {"b", "a"}}, {"Main", {}}},
       "{\"Settings\":{\"Main\":[],\"SettingsGeneral\":[\"a\",\"b\"]}}"},
      {{{"Main", {"quote\"and\\backslash"}}}, "{\"Settings\":{\"Main\":[\"quote\\\"and\\\\backslash\"]}}"},
      {{{"", {""}}, {"Main", {std::string("a\0b", 3)}}}, "{\"Settings\":{\"\":[\"\"],\"Main\":[\"a\\u0000b\"]}}"},
  };
  for (const auto& c : cases) {
    CefRefPtr<CefProcessMessage> message = CreateSettingsNotificationMessage(c.map);
    EXPECT_EQ(ArgumentText(message), c.json);
    EXPECT_EQ(ReadSettingsNotificationMessage(message), c.map) << c.json;
  }
}

// Reading does not throw on unusable input. A missing argument, a wrong type or broken JSON gives
// an empty map, while one unusable table leaves its neighbours readable.
TEST(SettingsNotificationMessageTest, WhatCannotBeReadGivesAnEmptyMapOrIsLeftOut) {
  EXPECT_TRUE(ReadSettingsNotificationMessage(nullptr).empty());
  EXPECT_TRUE(ReadSettingsNotificationMessage(CefProcessMessage::Create("SettingsNotification")).empty());
  EXPECT_TRUE(ReadSettingsNotificationMessage(WithArgument([](auto list) { list->SetInt(0, 1); })).empty());
  EXPECT_TRUE(ReadSettingsNotificationMessage(WithArgument([](auto list) { list->SetNull(0); })).empty());
  // In the row with [null,1,{},"VURefreshDelay"] the three entries that are not strings each read
  // as an empty name. Equal names fall together in the set, so two remain: "" and
  // "VURefreshDelay".
  const struct {
    std::string text;
    ChangedColumns map;
  } cases[] = {
      {"", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {"{\"Other\":{}}", {}},
      {"{\"Settings\":[\"Main\"]}", {}},
      {"{\"Settings\":{\"Main\":\"AggressiveOvertakeEnabled\",\"SettingsGeneral\":[\"ColorScheme\"]}}",
       {{"SettingsGeneral", {"ColorScheme"}}}},
      {"{\"Settings\":{\"Main\":[null,1,{},\"VURefreshDelay\"]}}", {{"Main", {"", "VURefreshDelay"}}}},
      // An escaped lone low surrogate names nothing; an escaped pair is text.
      {"{\"Settings\":{\"Main\":[\"\\uDC00x\",\"VURefreshDelay\"],\"\\uDFFF\":[\"A\"]}}",
       {{"Main", {"VURefreshDelay"}}}},
      {"{\"Settings\":{\"Main\":[\"\\uD83D\\uDE00\"]}}", {{"Main", {"\xF0\x9F\x98\x80"}}}},
      {"{\"Settings\":{\"Main\":[\"A\"]", {}},  // cut short
      {std::string(300, '[') + std::string(300, ']'), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadSettingsNotificationMessage(WithText(c.text)), c.map) << c.text;
}

// The browser process's side: this process, with the store and the framework threads; the peer is a render
// process with its own store over the same file and mutex.
class SettingsNotificationProcessTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The receiver below runs on the IO thread, which exists only once the framework threads have
    // been started.
    ASSERT_TRUE(CFrameworkThreads::StartBrowserProcess());
  }
  void TearDown() override {
    // The threads stop before the base class takes its part down, the reverse of the order in
    // SetUp.
    CFrameworkThreads::Stop();
    ConfigTest::TearDown();
  }
};

TEST_F(SettingsNotificationProcessTest, ASaveInARenderProcessReachesTheBrowserProcess) {
  CAmbivoxConfig config("");
  std::optional<CSocketMessageChannel::Pair> pair = CSocketMessageChannel::CreatePair();
  ASSERT_TRUE(pair);
  // Messages are stored on the IO thread and read on the test's thread, so both sides take this
  // lock.
  std::mutex mutex;
  std::vector<ChangedColumns> received;
  // The receiver is set before the peer starts, so that its first message already finds it.
  pair->channel->SetReceiver(CefTaskRunner::GetForThread(TID_IO), [&](int, CefRefPtr<CefProcessMessage> message) {
    const ChangedColumns changed = ReadSettingsNotificationMessage(message);
    std::lock_guard lock(mutex);
    received.push_back(changed);
  });
  // The peer gets this store's mutex name and its own end of the socket pair on the command line,
  // so both processes share the lock as well as the file.
  Platform::CPeerProcess peer(KESTRUNE_CONFIG_PEER, "notify --dbmutex=" + config.GetMutexName() + " " +
                                                         CSocketMessageChannel::MakeSwitch(pair->childDescriptor));
  // The peer has its own copy of this descriptor by now. A copy kept open here would hide the end
  // of the connection when the peer exits.
  close(pair->childDescriptor);
  // The peer sends four messages; waiting for the whole number first makes the checks by index
  // below valid.
  ASSERT_TRUE(Platform::Eventually([&] {
    std::lock_guard lock(mutex);
    return received.size() == 4;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(received[0], (ChangedColumns{{"Main", {"AggressiveOvertakeEnabled"}}}));
    // What a faulty sender sent: read without ending this process.
    EXPECT_TRUE(received[1].empty());
    EXPECT_TRUE(received[2].empty());
    EXPECT_EQ(received[3], (ChangedColumns{{"SettingsGeneral", {""}}}));
  }
  EXPECT_FALSE(config.IsAggressiveOvertakeEnabled());  // the save itself is in the shared file
  // Messages also go the other way: the peer ends after this one, and its exit code of 0 shows
  // that it ended in order.
  ASSERT_TRUE(pair->channel->Send(1, CefProcessMessage::Create("Quit")));
  EXPECT_EQ(peer.ExitCode(), 0u);
}

}  // namespace
