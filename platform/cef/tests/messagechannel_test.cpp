/*
 * Checks message channels end to end, over the in-memory pair, over raw bytes on a socket and with
 * a real child process. Sending serialises a message, and the receiving end delivers it as a new
 * read-only message on the thread given to SetReceiver, here TID_IO. The tests collect deliveries
 * in received and wait for them with Eventually, as they arrive on another thread. Frames that
 * cannot be decoded are counted and skipped, while an impossible length ends the channel.
 */
#include "platform/cef/messagechannel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/cef/memorymessagechannel.h"
#include "platform/cef/socketmessagechannel.h"
#include "platform/cef/tests/frameworktesting.h"
#include "platform/win32/tests/peerprocess.h"
#include "platform/win32/tests/polling.h"

namespace Platform::Cef {
namespace {

using Testing::CCollector;

struct CReceived {
  int browserId;
  CefRefPtr<CefProcessMessage> message;
  // Recorded during delivery, because the test thread cannot find out afterwards where the
  // receiver ran.
  bool onIoThread;
};

class MessageChannelTest : public Testing::CBrowserThreadsTest {
 protected:
  // Delivers what `channel` receives on TID_IO into `received`.
  void Receive(CMessageChannel& channel) {
    // The receiver writes into this fixture from TID_IO, so the fixture must outlive the
    // deliveries.
    channel.SetReceiver(CefTaskRunner::GetForThread(TID_IO), [this](int browserId, CefRefPtr<CefProcessMessage> m) {
      received.Add(CReceived{browserId, m, CefCurrentlyOn(TID_IO)});
    });
  }

  static CefRefPtr<CefProcessMessage> Named(const std::string& name, int argument = 0) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    message->GetArgumentList()->SetInt(0, argument);
    return message;
  }

  CCollector<CReceived> received;
};

TEST_F(MessageChannelTest, AMessageIsSerialisedWhenSentAndArrivesReadOnly) {
  auto [browser, renderer] = CMemoryMessageChannel::CreatePair();
  Receive(*renderer);
  CefRefPtr<CefProcessMessage> message = Named("SettingsNotification", 1);
  ASSERT_TRUE(browser->Send(4, message));
  // The first message was already turned into bytes, so it arrives with 1, while the second Send
  // reads the object anew and arrives with 2.
  message->GetArgumentList()->SetInt(0, 2);  // later changes do not travel
  ASSERT_TRUE(browser->Send(5, message));    // the same object again
  EXPECT_FALSE(message->IsReadOnly());
  ASSERT_TRUE(Eventually([&] { return received.Size() == 2; }));
  const std::vector<CReceived> values = received.Values();
  EXPECT_EQ(values[0].browserId, 4);
  EXPECT_EQ(values[1].browserId, 5);
  EXPECT_EQ(values[0].message->GetArgumentList()->GetInt(0), 1);
  EXPECT_EQ(values[1].message->GetArgumentList()->GetInt(0), 2);
  for (const CReceived& value : values) {
    EXPECT_TRUE(value.onIoThread);
    EXPECT_TRUE(value.message->IsReadOnly());
    EXPECT_FALSE(value.message.get() == message.get());
    EXPECT_EQ(value.message->GetName(), CefString("SettingsNotification"));
  }
}

TEST_F(MessageChannelTest, MessagesWaitForTheReceiverAndKeepTheirOrder) {
  auto [browser, renderer] = CMemoryMessageChannel::CreatePair();
  // No receiver is set yet, so the channel has to hold these twenty messages and hand them over in
  // order once there is one.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(browser->Send(1, Named("M", i)));
  Receive(*renderer);
  // Goes the other way, to the browser end, which has no receiver. It must not show up among the
  // twenty.
  ASSERT_TRUE(renderer->Send(2, Named("Back")));
  ASSERT_TRUE(Eventually([&] { return received.Size() == 20; }));
  const std::vector<CReceived> values = received.Values();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(values[static_cast<size_t>(i)].message->GetArgumentList()->GetInt(0), i);
}

TEST_F(MessageChannelTest, NothingIsSentOnAClosedChannelOrAboveTheLimit) {
  auto [browser, renderer] = CMemoryMessageChannel::CreatePair();
  Receive(*renderer);
  CefRefPtr<CefProcessMessage> big = CefProcessMessage::Create("Big");
  // The data alone fills the largest frame, so the kind, the name and the value's tag and count
  // push it over the limit. Send then fails, but the channel stays open.
  std::vector<uint8_t> data(kMaxFrameLength);
  big->GetArgumentList()->SetBinary(0, CefBinaryValue::Create(data.data(), data.size()));
  EXPECT_FALSE(browser->Send(1, big));
  EXPECT_TRUE(browser->IsOpen());
  // Closing one end closes the pair: both ends refuse to send from then on.
  renderer->Close();
  EXPECT_FALSE(browser->IsOpen());
  EXPECT_FALSE(browser->Send(1, Named("Late")));
  EXPECT_FALSE(renderer->Send(1, Named("Late")));
  EXPECT_EQ(received.Size(), 0u);
}

// Raw bytes written into the child's end of a socket pair, read by this process's end.
class SocketBytesTest : public MessageChannelTest {
 protected:
  void SetUp() override {
    // The base class starts the framework threads first, since Receive needs the TID_IO runner.
    MessageChannelTest::SetUp();
    std::optional<CSocketMessageChannel::Pair> pair = CSocketMessageChannel::CreatePair();
    ASSERT_TRUE(pair);
    channel_ = pair->channel;
    other_ = pair->childDescriptor;
    Receive(*channel_);
  }
  void TearDown() override {
    // The channel is let go while the framework threads still run. The other descriptor is a plain
    // number that no object owns, so it is closed by hand.
    channel_.reset();
    close(other_);
    MessageChannelTest::TearDown();
  }
  void Write(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(other_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  std::shared_ptr<CSocketMessageChannel> channel_;
  int other_ = -1;
};

TEST_F(SocketBytesTest, FramesThatCannotBeReadAreDroppedAndReadingGoesOn) {
  // Length 3 covers the kind 7F and two payload bytes, so the reader knows where the next frame
  // starts even though it cannot use this one.
  Write({3, 0, 0, 0, 0x7F, 1, 2});              // a kind this side does not know
  // Length 6 covers the kind 1, the browser id 1 in four bytes and a single 9 where the name
  // should start.
  Write({6, 0, 0, 0, 1, 1, 0, 0, 0, 9});        // a payload that ends too early
  Write(*EncodeProcessMessageFrame(8, Named("Good", 5)));
  ASSERT_TRUE(Eventually([&] { return received.Size() == 1; }));
  // Frames are handled in order, so once the good one has arrived both bad ones have been counted.
  EXPECT_EQ(channel_->GetDroppedCount(), 2u);
  EXPECT_EQ(received.Values()[0].message->GetArgumentList()->GetInt(0), 5);
  EXPECT_TRUE(channel_->IsOpen());
}

TEST_F(SocketBytesTest, AnImpossibleLengthClosesTheChannel) {
  // Little-endian this is 0x7FFFFFFF, about 2 GiB against a limit of 64 MiB. With no believable
  // length the start of the next frame is unknown, so the stream cannot go on.
  Write({0xFF, 0xFF, 0xFF, 0x7F, 1});
  ASSERT_TRUE(Eventually([&] { return !channel_->IsOpen(); }));
  EXPECT_FALSE(channel_->Send(1, Named("After")));
  uint8_t byte;
  // A read of 0 means end of stream. If the reader thread has marked the channel closed but not
  // yet shut the socket down, this call waits until it has.
  EXPECT_EQ(read(other_, &byte, 1), 0);  // the other end sees the channel end
}

// The peer program as a render process with the other end of the channel.
class CRendererPeer {
 public:
  explicit CRendererPeer(const std::string& mode) : pair_(CSocketMessageChannel::CreatePair()) {
    // A constructor cannot use ASSERT_TRUE, which returns from a void function. Channel stays null
    // on failure, and the tests assert on it.
    EXPECT_TRUE(pair_);
    if (!pair_) return;
    channel = pair_->channel;
    process_.emplace(KESTRUNE_CEF_PEER, mode + " " + CSocketMessageChannel::MakeSwitch(pair_->childDescriptor));
    // The child has its own copy by now. If this process kept one too, the socket would stay open
    // after the child's exit and the channel would never see the end.
    close(pair_->childDescriptor);
  }
  DWORD ExitCode() const { return process_ ? process_->ExitCode() : 259; }

  std::shared_ptr<CSocketMessageChannel> channel;

 private:
  std::optional<CSocketMessageChannel::Pair> pair_;
  std::optional<CPeerProcess> process_;
};

TEST_F(MessageChannelTest, AMessageCrossesToARealProcessAndBack) {
  CRendererPeer peer("echo");
  ASSERT_TRUE(peer.channel);
  Receive(*peer.channel);
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("Ping");
  message->GetArgumentList()->SetString(0, "\xE2\x82\xAC path");
  message->GetArgumentList()->SetDouble(1, 0.5);
  ASSERT_TRUE(peer.channel->Send(9, message));
  ASSERT_TRUE(Eventually([&] { return received.Size() == 1; }));
  const CReceived answer = received.Values()[0];
  EXPECT_EQ(answer.browserId, 9);
  EXPECT_EQ(answer.message->GetName(), CefString("EchoPing"));
  // The peer puts the whole argument list it received at index 0 of its answer, so the list there
  // must equal the one sent.
  EXPECT_TRUE(answer.message->GetArgumentList()->GetList(0)->IsEqual(message->GetArgumentList()));
  ASSERT_TRUE(peer.channel->Send(9, CefProcessMessage::Create("Quit")));
  EXPECT_EQ(peer.ExitCode(), 0u);
  ASSERT_TRUE(Eventually([&] { return !peer.channel->IsOpen(); }));  // its end went with it
}

TEST_F(MessageChannelTest, UnreadableFramesFromAnotherProcessDoNotEndTheReceiver) {
  CRendererPeer peer("garbage");
  ASSERT_TRUE(peer.channel);
  // Messages that arrive before this call wait in the channel, so it does not matter how quickly
  // the child starts.
  Receive(*peer.channel);
  ASSERT_TRUE(Eventually([&] { return received.Size() == 1; }));
  EXPECT_EQ(received.Values()[0].message->GetName(), CefString("AfterGarbage"));
  EXPECT_EQ(peer.channel->GetDroppedCount(), 2u);
  // The channel must still work in both directions after the two dropped frames.
  ASSERT_TRUE(peer.channel->Send(1, Named("StillThere")));
  ASSERT_TRUE(Eventually([&] { return received.Size() == 2; }));
  EXPECT_EQ(received.Values()[1].message->GetName(), CefString("EchoStillThere"));
  ASSERT_TRUE(peer.channel->Send(1, CefProcessMessage::Create("Quit")));
  EXPECT_EQ(peer.ExitCode(), 0u);
}

}  // namespace
}  // namespace Platform::Cef
