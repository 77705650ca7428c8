/*
 * Exercises the device bookkeeping that the enumerators share, through a subclass that opens the
 * protected add and remove steps. Devices are kept by id, inputs apart from outputs, and the
 * default output is an iterator into the outputs. When the enumerator has a listener, it registers
 * with each added device and passes volume changes on, so removal and destruction must undo that
 * registration. A recording listener collects the messages as text, and Take returns and clears
 * them.
 */
#include <gtest/gtest.h>

#include "core/audio/audiodeviceenumerator.h"
#include "core/audio/tests/enumeratortesting.h"
#include "core/audio/tests/testdevice.h"
#include "core/shared/logger.h"
#include "core/shared/tests/loggedby.h"

namespace Kestrune::Audio {
namespace {

using Testing::CRecordingListener;
using Testing::CTestDevice;

// The base's bookkeeping, driven as the implementations drive it.
class CTestEnumerator final : public CAudioDeviceEnumerator {
 public:
  using CAudioDeviceEnumerator::CAudioDeviceEnumerator;
  // The enumerator finds no devices by itself; the tests add and remove them through the methods
  // below.
  void Initialize(int, int) override {}
  bool SetDefaultDevice(const std::shared_ptr<CAudioDevice>&) override { return false; }
  bool SetDefaultDevice(const std::string&) override { return false; }
  void AddInput(const std::shared_ptr<CAudioDevice>& device) {
    // The base's add and remove steps run with the mutex held, and it is the caller that takes it.
    std::lock_guard lock(mutex);
    AddInputDevice(device);
  }
  void AddOutput(const std::shared_ptr<CAudioDevice>& device, bool makeDefault = false) {
    std::lock_guard lock(mutex);
    AddOutputDevice(device);
    // Has to follow the add, under the same lock, because the iterator is found by looking up the
    // id in the map.
    if (makeDefault) defaultOutputDevice = outputDevices.find(device->GetId());
  }
  std::vector<std::shared_ptr<CAudioDevice>> Remove(const std::string& id) {
    std::lock_guard lock(mutex);
    // Filled by RemoveDevice and returned, so the removed devices stay alive after the map has
    // dropped them.
    std::vector<std::shared_ptr<CAudioDevice>> removed;
    RemoveDevice(id, removed);
    return removed;
  }
};

std::shared_ptr<CTestDevice> Output(const std::string& id, const std::string& name) {
  return std::make_shared<CTestDevice>(id, name, kAudioDeviceOutput);
}

TEST(AudioDeviceEnumerator, AReplacingAddIsAnotherAddAndTheOldDeviceKeepsTheEnumerator) {
  CRecordingListener listener;
  auto enumerator = std::make_shared<CTestEnumerator>(&listener, AudioDevicePredicates{});
  auto first = Output("b", "first");
  auto second = Output("b", "second");
  enumerator->AddOutput(first);
  enumerator->AddOutput(second);
  // The second add with the id b replaces the first in the map, but no removal is announced for
  // the device it displaces.
  EXPECT_EQ(listener.Take(), (std::vector<std::string>{"added first", "added second"}));
  ASSERT_EQ(enumerator->GetOutputDevices().size(), 1u);
  EXPECT_EQ(enumerator->GetOutputDevices()[0], second);
  // The displaced device is still registered with the enumerator, so its volume change arrives
  // beside that of its successor.
  first->ReportVolume(0.25f);
  second->ReportVolume(0.5f);
  EXPECT_EQ(listener.Take(), (std::vector<std::string>{"volume first 0.25", "volume second 0.5"}));
}

TEST(AudioDeviceEnumerator, RemovingTheDefaultLogsAndLeavesNoDefault) {
  CRecordingListener listener;
  auto enumerator = std::make_shared<CTestEnumerator>(&listener, AudioDevicePredicates{});
  auto speakers = Output("{0.0.0.00000000}.{s}", "Speakers");
  enumerator->AddOutput(speakers, true);
  enumerator->AddInput(std::make_shared<CTestDevice>("{0.0.1.00000000}.{m}", "Mic", kAudioDeviceInput));
  // Drops the messages of the two adds, so that the checks below see only what the removals send.
  listener.Take();
  EXPECT_TRUE(enumerator->Remove("nothing").empty());
  EXPECT_TRUE(listener.Take().empty()) << "an unknown id sends nothing";
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] { enumerator->Remove(speakers->GetId()); });
  EXPECT_NE(log.find("Default audio output device Speakers ({0.0.0.00000000}.{s}) is being removed, clearing default audio "
                     "output device iterator"),
            std::string::npos)
      << log;
  EXPECT_EQ(listener.Take(), (std::vector<std::string>{"removed Speakers"}));
  // Erasing a map element invalidates iterators to it, so the default has to be cleared in the
  // same step or this lookup would use a dead one.
  EXPECT_EQ(enumerator->GetDefaultOutputDevice(), nullptr);
  speakers->ReportVolume(0.5f);
  EXPECT_TRUE(listener.Take().empty()) << "a removed device no longer reaches the listener";
  // The microphone remains; removing an output leaves the inputs alone.
  EXPECT_EQ(enumerator->GetDevices().size(), 1u);
}

TEST(AudioDeviceEnumerator, WithoutAListenerDevicesComeAndGoSilently) {
  auto enumerator = std::make_shared<CTestEnumerator>(nullptr, AudioDevicePredicates{});
  auto device = Output("a", "A");
  enumerator->AddOutput(device);
  device->ReportVolume(0.5f);  // would reach the enumerator had it registered
  EXPECT_EQ(enumerator->GetOutputDevices().size(), 1u);
  // Removal still hands back the device when there is nobody to notify.
  EXPECT_EQ(enumerator->Remove("a").size(), 1u);
  EXPECT_TRUE(enumerator->GetOutputDevices().empty());
}

TEST(AudioDeviceEnumerator, ListsComeInIdOrderInputsFirst) {
  CRecordingListener listener;
  auto enumerator = std::make_shared<CTestEnumerator>(&listener, AudioDevicePredicates{});
  // Added as c, a, b on purpose, so that the result abc can come only from ordering by id.
  for (const char* id : {"c", "a", "b"}) enumerator->AddOutput(Output(id, id));
  enumerator->AddInput(std::make_shared<CTestDevice>("z", "z", kAudioDeviceInput));
  std::string order;
  for (auto& d : enumerator->GetOutputDevices()) order += d->GetId();
  EXPECT_EQ(order, "abc");
  order.clear();
  for (auto& d : enumerator->GetDevices()) order += d->GetId();
  // The input z comes first although its id sorts last: the two lists are joined, not merged.
  EXPECT_EQ(order, "zabc");
}

TEST(AudioDeviceEnumerator, TheEnumeratorsEndUnregistersItFromItsDevices) {
  CRecordingListener listener;
  // Declared outside the inner scope, so the device outlives the enumerator that registered with
  // it.
  auto device = Output("a", "A");
  {
    auto enumerator = std::make_shared<CTestEnumerator>(&listener, AudioDevicePredicates{});
    enumerator->AddOutput(device);
  }
  listener.Take();
  device->ReportVolume(0.5f);  // would use the enumerator after its end
  EXPECT_TRUE(listener.Take().empty());
}

}  // namespace
}  // namespace Kestrune::Audio
