/*
 * Runs the packet dispatcher against a test host controller and compares the field and bytes of
 * what it posts. Registration ties an identifier to a field and a handler. Dispatch calls the
 * handlers of dirty packets, posts what they filled in and marks the packets clean, and SetDirty
 * makes them due again. Value packets are built from parameters in a parameter manager, whose
 * lookups are tested first.
 */
#include "plugin/aax/aax_cpacketdispatcher.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/aax/testhost/hostobjects.h"
#include "plugin/aax/aax_cparameter.h"
#include "plugin/aax/aax_cparametermanager.h"
#include "plugin/aax/tests/stubplugin.h"

namespace Kestrune::Aax {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ParameterManagerTest, FindsParametersByExactIdentifierAndIndex) {
  AAX_CParameterManager manager;
  auto make = [](const char* id) {
    return std::make_unique<AAX_CParameter<bool>>(id, AAX_CString(id), false, AAX_CBinaryTaperDelegate<bool>(),
                                                  AAX_CBinaryDisplayDelegate<bool>("off", "on"), true);
  };
  auto first = make("7");
  // Taken before the move, because the manager owns the parameter afterwards. It tells the first
  // "7" from the second one, which is refused as a duplicate.
  AAX_IParameter* kept = first.get();
  manager.AddParameter(std::move(first));
  manager.AddParameter(make("7"));
  EXPECT_EQ(manager.NumParameters(), 1);
  EXPECT_EQ(manager.GetParameterByID("7"), kept);
  manager.AddParameter(make("a"));
  manager.AddParameter(make("A"));
  EXPECT_EQ(manager.NumParameters(), 3);
  // Case counts, so "a" and "A" are two parameters, and indexes follow the order of adding: "7" is
  // 0, "a" is 1 and "A" is 2.
  EXPECT_EQ(manager.GetParameterIndex("A"), 2);
  EXPECT_EQ(manager.GetParameterIndex("a"), 1);
  EXPECT_EQ(manager.GetParameterIndex("b"), -1);
  EXPECT_EQ(manager.GetParameterIndex(nullptr), -1);
  EXPECT_EQ(manager.GetParameterByID(nullptr), nullptr);
  EXPECT_EQ(manager.GetParameter(-1), nullptr);
  EXPECT_EQ(manager.GetParameter(3), nullptr);
  EXPECT_STREQ(manager.GetParameter(2)->Identifier(), "A");
  manager.RemoveAllParameters();
  EXPECT_EQ(manager.NumParameters(), 0);
  EXPECT_EQ(manager.GetParameterByID("7"), nullptr);
}

// A dispatcher posting to a host controller, reading values from an effect with the plug-in's parameters.
class PacketDispatcherTest : public ::testing::Test {
 protected:
  PacketDispatcherTest() {
    // The tests register their own packets on dispatcher, so AddPluginParameters is handed a
    // separate one that is never dispatched and cannot add to the posted packets.
    AddPluginParameters(effectParameters, unused, Testing::StubProcessorParameters());
    dispatcher.Initialize(&controller, &effect);
  }

  // The effect-parameters object the value packets read: only its parameter lookup is used.
  class CValues : public AAX_CEffectParameters {
   public:
    explicit CValues(AAX_CParameterManager& manager) : manager_(manager) {}
    Result GetParameter(const char* id, AAX_IParameter** parameter) override {
      *parameter = manager_.GetParameterByID(id);
      return *parameter ? kSuccess : kErrorNoParameter;
    }

   private:
    // Held by reference, so parameters added in the fixture's constructor body, after this object
    // is built, are found too.
    AAX_CParameterManager& manager_;
  };

  // A handler owner for the tests' own callbacks.
  struct COwner {
    // Must be set before DirtyAgain runs, which dereferences it. Fill does not use it.
    AAX_CPacketDispatcher* dispatcher = nullptr;
    Result answer = kSuccess;
    int calls = 0;
    // Writes the packet before giving its answer, so a failing answer comes with filled data and
    // shows that the result alone decides about posting. The value is stored lowest byte first, as
    // 1, 2, 3, 4.
    Result Fill(AAX_CPacket& packet) {
      ++calls;
      *packet.GetPtr<int32_t>() = 0x04030201;
      return answer;
    }
    Result DirtyAgain(const char* id, AAX_CPacket& packet) {
      ++calls;
      *packet.GetPtr<double>() = 1.0;
      return dispatcher->SetDirty(id, true);
    }
  };

  std::vector<CHostController::Packet> Posted() { return host.Packets(); }
  AAX_CPacketHandler<AAX_CPacketDispatcher> ValueHandler() {
    return AAX_CPacketHandler<AAX_CPacketDispatcher>(&dispatcher, &AAX_CPacketDispatcher::GenerateSingleValuePacket);
  }

  // The order of these members matters: host is made from objects, controller wraps host, and
  // effect refers to effectParameters. The dispatcher comes last, so it is destroyed before the
  // controller and effect it was initialized with.
  CHostObjects objects;
  CHostController& host = objects.Make<CHostController>("controller");
  AAX_VController controller{static_cast<IHostControllerExt*>(&host)};
  AAX_CParameterManager effectParameters;
  AAX_CPacketDispatcher unused;
  CValues effect{effectParameters};
  AAX_CPacketDispatcher dispatcher;
};

TEST_F(PacketDispatcherTest, ANewPacketIsPostedOnceThenAgainWhenDirty) {
  EXPECT_EQ(dispatcher.RegisterPacket("MasterBypassID", 3, ValueHandler()), kSuccess);
  EXPECT_EQ(dispatcher.Dispatch(), kSuccess);
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0].field, 3);
  // The bool parameter travels as four bytes, so true later arrives as 1, 0, 0, 0.
  EXPECT_EQ(Posted()[0].data, (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(dispatcher.Dispatch(), kSuccess);
  EXPECT_EQ(Posted().size(), 1u);
  // The handler reads the parameter while Dispatch runs, so the value has to change before the
  // next dispatch to be in its packet.
  effectParameters.GetParameterByID("MasterBypassID")->SetValueWithBool(true);
  EXPECT_EQ(dispatcher.SetDirty("MasterBypassID", true), kSuccess);
  dispatcher.Dispatch();
  ASSERT_EQ(Posted().size(), 2u);
  EXPECT_EQ(Posted()[1].data, (Bytes{1, 0, 0, 0}));
}

TEST_F(PacketDispatcherTest, ValuePacketsTakeTheParametersOwnForm) {
  dispatcher.RegisterPacket("1", 5, ValueHandler());
  dispatcher.RegisterPacket("unknown", 6, ValueHandler());
  dispatcher.Dispatch();
  ASSERT_EQ(Posted().size(), 1u);  // the unknown parameter's handler answers -20004 and posts nothing
  EXPECT_EQ(Posted()[0].field, 5);
  EXPECT_EQ(Posted()[0].data, (Bytes{0, 0, 0, 0}));  // the float 0.0
  effectParameters.GetParameterByID("1")->SetValueWithFloat(1.0f);
  dispatcher.SetDirty("1", true);
  dispatcher.SetDirty("unknown", true);
  dispatcher.Dispatch();
  // 1.0f has the bit pattern 0x3F800000, stored lowest byte first.
  EXPECT_EQ(Posted()[1].data, (Bytes{0x00, 0x00, 0x80, 0x3F}));
  // Called directly, because a failed packet leaves no trace at the host. The packet must also
  // stay empty.
  AAX_CPacket packet(9);
  EXPECT_EQ(dispatcher.GenerateSingleValuePacket("unknown", packet), kErrorMissing);
  EXPECT_EQ(packet.GetSize(), 0u);
}

TEST_F(PacketDispatcherTest, APacketSharedByTwoEntriesIsPostedOncePerDispatch) {
  COwner owner;
  dispatcher.RegisterPacket("b", 3, AAX_CPacketHandler<COwner>(&owner, &COwner::Fill));
  dispatcher.RegisterPacket("a", 3, AAX_CPacketHandler<COwner>(&owner, &COwner::Fill));
  // Repeats the registration above. All three entries share field 3, so the handler runs once per
  // dispatch, and dirtying "b" alone is enough to post the packet again.
  dispatcher.RegisterPacket("a", 3, AAX_CPacketHandler<COwner>(&owner, &COwner::Fill));
  dispatcher.Dispatch();
  EXPECT_EQ(owner.calls, 1);
  ASSERT_EQ(Posted().size(), 1u);
  EXPECT_EQ(Posted()[0].data, (Bytes{1, 2, 3, 4}));
  dispatcher.SetDirty("b", true);
  dispatcher.Dispatch();
  EXPECT_EQ(owner.calls, 2);
  EXPECT_EQ(Posted().size(), 2u);
  EXPECT_EQ(dispatcher.SetDirty("nobody", true), kSuccess);
  dispatcher.Dispatch();
  EXPECT_EQ(Posted().size(), 2u);
}

TEST_F(PacketDispatcherTest, AFailingHandlerPostsNothingAndItsPacketTurnsClean) {
  COwner owner;
  owner.answer = kErrorMissing;
  dispatcher.RegisterPacket("a", 3, AAX_CPacketHandler<COwner>(&owner, &COwner::Fill));
  // A handler's failure does not reach Dispatch's result. The packet is not retried either: the
  // second dispatch leaves calls at 1.
  EXPECT_EQ(dispatcher.Dispatch(), kSuccess);
  EXPECT_TRUE(Posted().empty());
  dispatcher.Dispatch();
  EXPECT_EQ(owner.calls, 1);
  AAX_CPacket packet(3);
  // The cast selects the callback form, since a bare nullptr would convert to the one-argument and
  // the two-argument member pointer alike.
  const AAX_CPacketHandler<COwner> empty(&owner, static_cast<AAX_CPacketHandler<COwner>::OneArgument>(nullptr));
  EXPECT_EQ(empty.Call("a", packet), kErrorMissing);
}

TEST_F(PacketDispatcherTest, AHandlerMayMarkDirtyOnTheDispatchingThread) {
  COwner owner;
  owner.dispatcher = &dispatcher;
  dispatcher.RegisterPacket("a", 4, AAX_CPacketHandler<COwner>(&owner, &COwner::DirtyAgain));
  EXPECT_EQ(dispatcher.Dispatch(), kSuccess);  // does not block on its own mutex
  ASSERT_EQ(Posted().size(), 1u);
  // 1.0 as an eight-byte double is 0x3FF0000000000000, so the packet takes the size of the type
  // the handler wrote.
  EXPECT_EQ(Posted()[0].data, (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  dispatcher.Dispatch();  // cleaned after the handler: not posted again
  EXPECT_EQ(Posted().size(), 1u);
}

TEST_F(PacketDispatcherTest, ADispatchAnswersTheLastPostsResult) {
  AAX_CPacketDispatcher unbound;
  COwner owner;
  unbound.RegisterPacket("a", 3, AAX_CPacketHandler<COwner>(&owner, &COwner::Fill));
  EXPECT_EQ(unbound.Dispatch(), kErrorMissing);  // no controller to post through
  // The packet turned clean although its post failed.
  EXPECT_EQ(unbound.Dispatch(), kSuccess);       // nothing dirty, nothing posted
}

TEST_F(PacketDispatcherTest, MarkingAndDispatchingFromTwoThreadsPostsEveryChange) {
  COwner owner;
  dispatcher.RegisterPacket("a", 3, AAX_CPacketHandler<COwner>(&owner, &COwner::Fill));
  dispatcher.Dispatch();
  std::thread marker([this] {
    for (int i = 0; i < 2000; ++i) dispatcher.SetDirty("a", true);
  });
  for (int i = 0; i < 2000; ++i) dispatcher.Dispatch();
  marker.join();
  // A mark set after the loop's last dispatch may still be waiting. With the marker joined, this
  // call picks it up.
  dispatcher.Dispatch();
  // Several marks between two dispatches merge into one post, so the total varies from run to run.
  // What must hold is one post for each handler call.
  EXPECT_EQ(static_cast<int>(Posted().size()), owner.calls);
  EXPECT_GE(owner.calls, 2);
}

}  // namespace
}  // namespace Kestrune::Aax
