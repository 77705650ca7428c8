/*
 * Checks the volume and mute bookkeeping that audio devices share, using a small test device and
 * mock listeners. A report stores the new value and then walks the registered listeners, giving
 * each a shared pointer to the device and the stored value. That pointer is why a device with
 * listeners must be owned by a shared_ptr. The later tests cover the walk itself: its order,
 * exceptions thrown from it, its lock and changes to the list while it runs.
 */
#include "core/audio/audiodevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/audio/tests/testdevice.h"

namespace Kestrune::Audio {
namespace {

using testing::_;
using testing::InSequence;
using testing::Invoke;
using testing::StrictMock;
using Testing::CTestDevice;

// Used as a StrictMock throughout, so a call without a matching expectation fails the test. That
// is how the tests prove that a listener was not called.
class MockListener : public IAudioDeviceVolumeChangeListener {
 public:
  MOCK_METHOD(void, OnMuteChanged, (const std::shared_ptr<CAudioDevice>&, bool), (override));
  MOCK_METHOD(void, OnVolumeChanged, (const std::shared_ptr<CAudioDevice>&, float), (override));
};

TEST(AudioDeviceTest, ConstructionAndBaseAnswers) {
  auto device = std::make_shared<CTestDevice>();
  EXPECT_EQ(device->GetId(), "{id}");
  EXPECT_EQ(device->GetName(), "Speakers");
  EXPECT_EQ(device->GetContainerId(), "{container}");
  EXPECT_EQ(device->GetDirection(), kAudioDeviceOutput);
  EXPECT_EQ(device->GetApiKind(), kAudioDeviceKindWasapi);
  EXPECT_TRUE(device->SupportsVolume());
  EXPECT_FALSE(device->SupportsMute());
  EXPECT_EQ(device->GetVolume(), 0.0f);
  EXPECT_FALSE(device->GetMute());

  CAudioDevice& base = *device;
  // Start values that no query would plausibly give, so a failed query that still writes to its
  // output is noticed.
  float value = 7.0f, maximum = 7.0f, step = 7.0f;
  EXPECT_EQ(base.GetChannelName(0), "");
  EXPECT_TRUE(base.GetSupportedBufferSizes().empty());
  EXPECT_EQ(base.GetPreferredBufferSize(), 0);
  EXPECT_FALSE(base.SetChannelVolumeScalar(0, 0.5f));
  EXPECT_FALSE(base.GetChannelVolumeScalar(0, &value));
  EXPECT_FALSE(base.GetMasterVolumeDb(&value));
  EXPECT_FALSE(base.SetMasterVolumeDb(-6.0f));
  EXPECT_FALSE(base.SetChannelVolumeDb(1, -6.0f));
  EXPECT_FALSE(base.GetChannelVolumeDb(1, &value));
  EXPECT_FALSE(base.GetVolumeRange(&value, &maximum, &step));
  EXPECT_EQ(value, 7.0f) << "failed queries leave the outputs alone";
}

TEST(AudioDeviceTest, NotificationsCarryTheDeviceAndTheStoredValue) {
  auto device = std::make_shared<CTestDevice>();
  StrictMock<MockListener> listener;
  device->AddVolumeChangeListener(&listener);
  // The expectations compare shared pointers to the base type; equality means the listener
  // received this very device.
  const std::shared_ptr<CAudioDevice> asBase = device;
  EXPECT_CALL(listener, OnVolumeChanged(asBase, 0.25f));
  EXPECT_CALL(listener, OnMuteChanged(asBase, true));
  device->ReportVolume(0.25f);
  device->ReportMute(true);
}

TEST(AudioDeviceTest, ListenersAreCalledInRegistrationOrder) {
  auto device = std::make_shared<CTestDevice>();
  StrictMock<MockListener> a, b;
  device->AddVolumeChangeListener(&a);
  device->AddVolumeChangeListener(&b);
  {
    // Expectations made in this scope must be met in the order written, across both mocks: a
    // before b for the volume, then again for mute.
    InSequence order;
    EXPECT_CALL(a, OnVolumeChanged(_, 0.5f));
    EXPECT_CALL(b, OnVolumeChanged(_, 0.5f));
    EXPECT_CALL(a, OnMuteChanged(_, true));
    EXPECT_CALL(b, OnMuteChanged(_, true));
  }
  device->ReportVolume(0.5f);
  device->ReportMute(true);
}

TEST(AudioDeviceTest, RegistrationHasNoDuplicatesAndIgnoresNull) {
  auto device = std::make_shared<CTestDevice>();
  StrictMock<MockListener> listener;
  device->AddVolumeChangeListener(nullptr);
  device->AddVolumeChangeListener(&listener);
  device->AddVolumeChangeListener(&listener);
  // Two registrations give one call. The single removal below must then be enough; a second entry
  // in the list would still be called with 0.75.
  EXPECT_CALL(listener, OnVolumeChanged(_, 0.5f)).Times(1);
  device->ReportVolume(0.5f);

  device->RemoveVolumeChangeListener(nullptr);
  device->RemoveVolumeChangeListener(&listener);
  device->ReportVolume(0.75f);  // a StrictMock fails on any further call
}

TEST(AudioDeviceTest, ANotificationWithoutListenersDoesNothing) {
  // Lives on the stack without a shared_ptr owner. With no listener to hand a pointer to,
  // reporting still works and the value is stored.
  CTestDevice unowned;
  EXPECT_NO_THROW(unowned.ReportVolume(0.5f));
  EXPECT_NO_THROW(unowned.ReportMute(true));
  EXPECT_EQ(unowned.GetVolume(), 0.5f);
}

TEST(AudioDeviceTest, AnUnownedDeviceThrowsBeforeTheFirstListener) {
  CTestDevice unowned;
  StrictMock<MockListener> listener;
  unowned.AddVolumeChangeListener(&listener);
  // The mock has no expectations, so this also shows that the exception comes before the listener
  // is reached.
  EXPECT_THROW(unowned.ReportVolume(0.5f), std::bad_weak_ptr);
  EXPECT_THROW(unowned.ReportMute(true), std::bad_weak_ptr);
  // The walk released the lock: registration still works.
  unowned.RemoveVolumeChangeListener(&listener);
  EXPECT_NO_THROW(unowned.ReportVolume(0.5f));
}

TEST(AudioDeviceTest, AListenerExceptionReachesTheCallerAndReleasesTheLock) {
  auto device = std::make_shared<CTestDevice>();
  StrictMock<MockListener> failing, later;
  device->AddVolumeChangeListener(&failing);
  device->AddVolumeChangeListener(&later);
  EXPECT_CALL(failing, OnVolumeChanged(_, _)).WillOnce(Invoke([](const auto&, float) {
    throw std::runtime_error("listener failed");
  }));
  EXPECT_THROW(device->ReportVolume(0.5f), std::runtime_error);

  // Runs on another thread because a lock that the first thread still held, even a recursive one,
  // would block here and the join would hang.
  std::thread other([&] { device->RemoveVolumeChangeListener(&failing); });
  other.join();
  EXPECT_CALL(later, OnVolumeChanged(_, 0.5f));
  // Nothing new is reported, so the 0.5 that arrives is the value stored before the first listener
  // threw.
  device->NotifyVolumeChanged();
}

TEST(AudioDeviceTest, AListenerMayRegisterAnotherDuringTheWalk) {
  auto device = std::make_shared<CTestDevice>();
  StrictMock<MockListener> first, added;
  device->AddVolumeChangeListener(&first);
  // The callback registers on the thread that is doing the walk, so the device must tolerate
  // re-entry here without deadlock.
  EXPECT_CALL(first, OnVolumeChanged(_, 0.5f)).WillOnce(Invoke([&](const std::shared_ptr<CAudioDevice>& d, float) {
    for (int i = 0; i < 100; ++i) {
      d->AddVolumeChangeListener(&added);  // would move the list under the walk if it iterated by reference
    }
  }));
  // Expected exactly once: the walk also reaches a listener added while it runs, and the hundred
  // registrations count as one.
  EXPECT_CALL(added, OnVolumeChanged(_, 0.5f));
  device->ReportVolume(0.5f);
}

}  // namespace
}  // namespace Kestrune::Audio
