/*
 * Checks how ASIO drivers listed in the registry become audio devices, on a simulated machine
 * whose clock the tests move by hand. A scan runs on a thread of its own with the enumerator mutex
 * held while the test thread advances time, so waits and timeouts can be checked to the
 * millisecond. Host callbacks record what is added and removed. Tests set the drivers, blacklist
 * and data-flow mask before Install, which passes them on. Later tests drive rescans through
 * device-change messages and a window thread, and the last one goes through the whole enumerator.
 */
#include "core/audio/asiodevicediscovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/audio/tests/asiotesting.h"
#include "core/audio/tests/enumeratortesting.h"
#include "core/audio/windowsasiodevice.h"
#include "core/audio/windowsaudiodeviceenumerator.h"
#include "core/audio/tests/wasapitesting.h"
#include "core/shared/tests/loggedby.h"
#include "platform/com/comobject.h"
#include "platform/win32/clock.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"

namespace Kestrune::Audio {
namespace {

using namespace Platform;
using Platform::Sim::Asio;

// Clock units in one millisecond; one unit is 100 ns.
constexpr LONGLONG kMs = 10000;

// Plays the enumerator's part for a discovery: it owns the mutex, supplies the callbacks and keeps
// what they report.
class AsioDiscovery : public ::testing::Test {
 protected:
  AsioDiscovery() {
    for (const char* key : {"A", "B", "C"}) drivers.push_back(Sim::Testing::SimInterface(key));
  }
  // The callbacks capture the fixture and the host points to its mutex, so a discovery made from
  // this host must not outlive the fixture. The blacklist is copied, so changing the member
  // afterwards has no effect on that host.
  SAsioDiscoveryHost Host() {
    SAsioDiscoveryHost host;
    host.enumeratorMutex = &mutex;
    host.blacklist = blacklist;
    host.addInputDevice = [this](const std::shared_ptr<CAudioDevice>& d) {
      inputs.push_back(d->GetName());
      // Holding the device keeps its driver wrapper alive too, which the counts of live drivers
      // rely on.
      heldInputs.push_back(d);
    };
    host.addOutputDevice = [this](const std::shared_ptr<CAudioDevice>& d) {
      outputs.push_back(d->GetName());
      held.push_back(d);
    };
    host.removeDevice = [this](const std::string& id) { removed.push_back(id); };
    return host;
  }
  // The machine comes first, so that the simulated drivers exist before a discovery is made.
  void Install() {
    machine = std::make_unique<Sim::Testing::CScopedAsioMachine>(drivers);
    discovery = std::make_unique<CAsioDeviceDiscovery>(Host(), dataFlowMask);
  }
  // Runs one scan on a layer thread; returns what the log gained. `before` runs while the scan is under way,
  // `until` milliseconds into it.
  std::string Scan(double until = 100) {
    return Kestrune::Testing::LoggedBy(LogLevel::Debug, [&] {
      Testing::CLayerTask task([&] {
        // The scan is entered with the mutex held. The mutex is recursive, so locking it again on
        // the same thread does not deadlock.
        std::lock_guard lock(mutex);
        discovery->RefreshAsioDevices();
      });
      (*machine)->AdvanceMilliseconds(until);
      // The scan has to end within `until`. The default of 100 ms leaves room for the 50 ms wait
      // after a failed init.
      EXPECT_TRUE(task.Done());
    });
  }
  // The journal covers the whole test, so this is a running total: a driver created in each of two
  // scans gives 2.
  size_t Creations(const std::string& key) { return (*machine)->GetJournal().Query("asio.CoCreateInstance", key).size(); }
  std::string Clsid(int i) { return Testing::ClsidText(drivers[static_cast<size_t>(i)]); }
  // Counts instances held by devices as well as any that a probe or a late creation has left
  // behind.
  size_t LiveDrivers() {
    size_t n = 0;
    for (const auto& o : Sim::LiveObjects()) n += o.kind == "IASIO";
    return n;
  }

  std::vector<Sim::AsioDriverDescription> drivers;
  std::optional<std::function<bool(const std::string&, const std::string&)>> blacklist;
  // 3 asks for input and output devices, 2 for outputs alone.
  int dataFlowMask = 3;
  std::recursive_mutex mutex;
  std::vector<std::string> inputs, outputs, removed;
  std::vector<std::shared_ptr<CAudioDevice>> held, heldInputs;
  std::unique_ptr<Sim::Testing::CScopedAsioMachine> machine;
  // Declared last and so destroyed first, while the machine, the mutex and the lists its callbacks
  // use still exist.
  std::unique_ptr<CAsioDeviceDiscovery> discovery;
};

TEST_F(AsioDiscovery, EveryDriverBecomesDevicesOnceAndIsOnlyProbedLater) {
  Install();
  const std::string log = Scan();
  EXPECT_EQ(inputs, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_NE(log.find("Loading ASIO driver for B(" + Clsid(1) + ")"), std::string::npos) << log;
  // Both lists follow the scan order, so entry 0 is driver A in each. A device of another class
  // would make the reference cast throw and fail the test.
  EXPECT_EQ(dynamic_cast<CWindowsAsioOutputDevice&>(*held[0]).GetDriver(),
            dynamic_cast<CWindowsAsioInputDevice&>(*heldInputs[0]).GetDriver())
      << "one driver's devices share its wrapper";
  Scan();
  EXPECT_EQ(inputs.size(), 3u) << "a known driver makes no new device";
  // One creation per scan: the first made the devices, the second only probed whether the driver
  // still initialises.
  EXPECT_EQ(Creations("A"), 2u);
  EXPECT_EQ(LiveDrivers(), 3u) << "the probes' instances are released; the devices' remain";
}

TEST_F(AsioDiscovery, ABlacklistedDriverIsNeverLoaded) {
  blacklist = [](const std::string& name, const std::string&) { return name == "B"; };
  Install();
  const std::string log = Scan();
  EXPECT_NE(log.find("Skipping blacklisted ASIO device B(" + Clsid(1) + ")"), std::string::npos) << log;
  EXPECT_EQ(log.find("Loading ASIO driver for B"), std::string::npos);
  // The blacklist is consulted before anything is created, so the driver's code never runs.
  EXPECT_EQ(Creations("B"), 0u);
  EXPECT_EQ(outputs, (std::vector<std::string>{"A", "C"}));
}

TEST_F(AsioDiscovery, RegistryFaultsSkipTheDriverOrTheScan) {
  drivers[0].clsid.reset();             // A: no "CLSID"
  drivers[1].description.reset();       // B: no "Description"
  drivers[2].clsid = GUID{0xabcdef01, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  Install();
  // Comes after Install, which sets up the machine's classes. Creating C then fails with
  // 0x80040154, the code for a class that is not registered.
  Sim::RegisterComClass(*drivers[2].clsid, nullptr);  // C: its class is not registered
  const std::string log = Scan();
  EXPECT_EQ(outputs, (std::vector<std::string>{"B"})) << "the key's name stands for a missing description";
  // Error 2 is ERROR_FILE_NOT_FOUND, which the registry gives for A's missing value.
  EXPECT_NE(log.find("RegQueryValueEx() failed with 2"), std::string::npos) << log;
  EXPECT_NE(log.find("CreateAudioDevice({ABCDEF01-1234-5678-0102-030405060708}) failed: COM call failed with 0x80040154"),
            std::string::npos)
      << log;
  Sim::RemoveAsioKey();
  inputs.clear();
  const std::string missing = Scan();
  EXPECT_NE(missing.find("RegOpenKeyEx"), std::string::npos) << missing;
  // Equal first and last positions mean that the text does not occur twice.
  EXPECT_EQ(missing.find("Caught exception"), missing.rfind("Caught exception")) << "one error";
  EXPECT_TRUE(inputs.empty());
  // B is still in the loaded set. A scan that cannot open the key must not take that for every
  // driver being gone.
  EXPECT_TRUE(removed.empty()) << "nothing removed";
}

// Entries written by hand: a CLSID text that is no CLSID, with letters outside ASCII, and a long description.
TEST_F(AsioDiscovery, HostileRegistryEntriesAreSkippedWithAClearError) {
  drivers.resize(1);
  // More characters than a 16-bit length can count (65535), so a shortened or wrapped name would
  // fail the comparison at the end.
  drivers[0].description = std::string(70000, 'D');
  Install();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\Bad", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring bad = L"{Gr\u00fc\u00dfe-nicht-eine-Klasse}";
  // The size is in bytes and includes the terminating null, as REG_SZ data requires.
  RegSetValueExW(key, L"CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(bad.c_str()),
                 static_cast<DWORD>((bad.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  const std::string log = Scan();
  // The log holds UTF-8, in which ü is c3 bc and ß is c3 9f. The literal is split before the `e`
  // because it would otherwise be read as a further digit of the hex escape.
  EXPECT_NE(log.find("CreateAudioDevice({Gr\xc3\xbc\xc3\x9f" "e-nicht-eine-Klasse}) failed: COM call failed with 0x80040154"),
            std::string::npos)
      << log.substr(0, 2000);
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0], *drivers[0].description);
}

TEST_F(AsioDiscovery, AnInputOnlyDriverWithTheOutputMaskMakesNoDeviceButIsKnown) {
  drivers.resize(1);
  drivers[0].outputs.clear();
  dataFlowMask = 2;
  Install();
  Scan();
  EXPECT_TRUE(inputs.empty() && outputs.empty());
  Asio("A").UnplugInterface();
  Scan();
  // The driver was recorded as loaded although the mask left it without a device, so its failed
  // init is still reported as a removal.
  EXPECT_EQ(removed, std::vector<std::string>{Clsid(0)}) << "it was in the loaded set";
}

TEST_F(AsioDiscovery, AFailedInitIsReadAfter50MsAndRemovesAKnownDriversDevices) {
  Install();
  Scan();
  Asio("A").UnplugInterface();
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    Testing::CLayerTask task([&] {
      std::lock_guard lock(mutex);
      discovery->RefreshAsioDevices();
    });
    (*machine)->AdvanceMilliseconds(49);
    // The driver's error text is read only 50 ms after init has failed, so at 49 ms the scan is
    // still waiting.
    EXPECT_FALSE(task.Done()) << "the 50 ms wait";
    (*machine)->AdvanceMilliseconds(1);
    EXPECT_TRUE(task.Done());
  });
  EXPECT_NE(log.find("IASIO::init failed for driver A - Device not connected"), std::string::npos) << log;
  EXPECT_EQ(removed, std::vector<std::string>{Clsid(0)});
  Asio("A").PlugInterface();
  Scan();
  // One entry from the first scan and one from the last. The failed scan took A out of the loaded
  // set; had it stayed there, A would only have been probed.
  EXPECT_EQ(std::count(outputs.begin(), outputs.end(), "A"), 2) << "back after the next scan";
}

TEST_F(AsioDiscovery, AFailedInitRemovesTheDevicesEvenWhenTheErrorTextFaults) {
  Install();
  Scan();
  Asio("A").UnplugInterface();
  // Reading the error text is the step after the failed init, and an exception there must not skip
  // the removal.
  const auto fault = Asio("A").Throw("getErrorMessage", 0xC0000005);
  const std::string log = Scan();
  EXPECT_NE(log.find("IASIO::getErrorMessage on device A(" + Clsid(0) + ") caused a structured exception 0xc0000005"),
            std::string::npos)
      << log;
  EXPECT_EQ(removed, std::vector<std::string>{Clsid(0)}) << "the interface is gone all the same";
  Sim::Faults::Release(fault);
}

TEST_F(AsioDiscovery, AHungCreationCostsFiveSecondsAndItsLateResultIsDropped) {
  Install();
  const auto hang = Asio("B").HangCreate();
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    Testing::CLayerTask task([&] {
      std::lock_guard lock(mutex);
      discovery->RefreshAsioDevices();
    });
    (*machine)->AdvanceMilliseconds(4999);
    // Creation runs on a worker, and the scan waits at most 5 s for it before it goes on to C.
    EXPECT_FALSE(task.Done());
    (*machine)->AdvanceMilliseconds(1);
    EXPECT_TRUE(task.Done()) << "after exactly 5 s";
  });
  EXPECT_NE(log.find("CreateAudioDevice(" + Clsid(1) + ") failed: CoCreateInstance timed out"), std::string::npos) << log;
  EXPECT_EQ(outputs, (std::vector<std::string>{"A", "C"}));
  // The worker was left in the driver; once the driver returns, its object is released.
  Sim::Faults::Release(hang);
  (*machine)->Settle();
  // A and C remain. B's object arrived after the scan had given up on it, so it is released and no
  // device is made.
  EXPECT_EQ(LiveDrivers(), 2u);
}

TEST_F(AsioDiscovery, ADriverRemovedFromTheRegistryDuringAScanIsNotScannedAgain) {
  Install();
  // The creation returns after 2 s, within the 5 s limit, so B still loads.
  const auto slow = Asio("B").HangCreate(2000 * kMs);
  Testing::CLayerTask task([&] {
    std::lock_guard lock(mutex);
    discovery->RefreshAsioDevices();
  });
  (*machine)->AdvanceMilliseconds(1000);
  // The scan is 1 s in and held up by B, so C's key disappears before the scan gets to load C.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\ASIO\\C"), ERROR_SUCCESS) << "while B is being created";
  (*machine)->AdvanceMilliseconds(1100);
  ASSERT_TRUE(task.Done());
  // Only the first two entries are fixed, because C may or may not have been picked up before its
  // key went.
  EXPECT_EQ(std::vector<std::string>(outputs.begin(), outputs.begin() + 2), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(inputs, outputs) << "C, read from its open key or not, is whole";
  // Taken as a baseline, since the first scan may have created C or not.
  const size_t created = Creations("C");
  Sim::Faults::Release(slow);
  Scan();
  EXPECT_EQ(Creations("C"), created);
  EXPECT_TRUE(removed.empty()) << "its devices stay until the enumerator goes";
}

// A creation that never returns is not started again by later scans: one worker stays in the driver, not
// one more per scan.
TEST_F(AsioDiscovery, ACreationThatNeverReturnsIsNotStartedAgain) {
  Install();
  const auto hang = Asio("B").HangCreate();
  for (int scan = 0; scan < 3; ++scan) {
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
      Testing::CLayerTask task([&] {
        std::lock_guard lock(mutex);
        discovery->RefreshAsioDevices();
      });
      (*machine)->AdvanceMilliseconds(5000);
      EXPECT_TRUE(task.Done());
    });
    // The expected text stops after CoCreateInstance, so later scans may give another reason than
    // the first one's timeout.
    EXPECT_NE(log.find("CreateAudioDevice(" + Clsid(1) + ") failed: CoCreateInstance"), std::string::npos) << log;
  }
  EXPECT_EQ(Sim::Faults::Hits(hang), 1u) << "one worker in the driver";
  // A is created in all three scans, so the stuck driver does not keep the others from being
  // scanned.
  EXPECT_EQ(Creations("A"), 3u);
  Sim::Faults::Release(hang);
  (*machine)->Settle();
  Scan();
  EXPECT_EQ(std::count(outputs.begin(), outputs.end(), "B"), 1) << "once it has returned, B loads again";
}

TEST_F(AsioDiscovery, AStructuredExceptionInTheCreationSkipsTheDriver) {
  Install();
  Sim::Faults::Fail({"asio.CoCreateInstance", "B", Sim::FaultWhen::NextCalls(), Sim::FaultEffect::ThrowException(0xC0000094)});
  const std::string log = Scan();
  // A structured exception has its own log line with the raw code, apart from the line for a
  // failed HRESULT.
  EXPECT_NE(log.find("CreateAsioDevice(" + Clsid(1) + ") failed with code 0xC0000094"), std::string::npos) << log;
  EXPECT_EQ(outputs, (std::vector<std::string>{"A", "C"}));
}

TEST_F(AsioDiscovery, ABurstOfChangesGivesOneScanTenSecondsAfterItsFirst) {
  Install();
  // Starts the refresh thread without Initialize, so there is no first scan, and the changes are
  // handed to OnDeviceChange directly instead of through a window.
  discovery->StartRefreshThread();
  // The changes fall at 0, 1000 and 2000 ms. The Advance after the loop adds 8000 ms less one
  // 100-ns unit, which stops just short of 10 s after the first change.
  for (int i = 0; i < 3; ++i) {
    discovery->OnDeviceChange({0, "\\\\?\\USB#VID_1234", "{A5DCBF10-6530-11D2-901F-00C04FB951ED}"});
    (*machine)->AdvanceMilliseconds(i < 2 ? 1000 : 0);
  }
  (*machine)->Advance(10000 * kMs - 2000 * kMs - 1);
  EXPECT_EQ(Creations("A"), 0u);
  (*machine)->AdvanceMilliseconds(1);
  EXPECT_EQ(Creations("A"), 1u) << "one scan, 10 s after the first change";
  EXPECT_EQ(outputs.size(), 3u);
  (*machine)->AdvanceMilliseconds(20000);
  // Had the changes at 1 s and 2 s been left pending, they would have caused another scan within
  // these 20 s.
  EXPECT_EQ(Creations("A"), 1u) << "the burst's changes were all taken";
  discovery->OnDeviceChange({1, "\\\\?\\USB#VID_1234", ""});
  (*machine)->AdvanceMilliseconds(10001);
  EXPECT_EQ(Creations("A"), 2u);
}

// The enumerator's thread: initialises a discovery, pumps the messages of its window, and destroys it there.
// The window class stays registered in the process, as it does in the application; the test takes it away at
// the end so that the next test of the same process starts without it.
class CWindowThread {
 public:
  explicit CWindowThread(std::unique_ptr<CAsioDeviceDiscovery>& discovery)
      : task_(std::make_unique<Testing::CLayerTask>([this, &discovery] {
          // Stored first, because the destructor needs it to address the quit message. Initialize,
          // the message loop and the reset share this thread, since a window's messages go to the
          // thread that created it and only that thread can destroy it.
          threadId_ = GetCurrentThreadId();
          discovery->Initialize();
          hasWindow_ = discovery->HasDeviceChangeWindow();
          // The loop ends when GetMessageW returns 0 for WM_QUIT, and also on its error value -1.
          MSG message;
          while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
          // Clears the test's own pointer through the reference, so the test must not use the
          // discovery once this thread has ended.
          discovery.reset();
        }, L"Enumerator window")) {}
  // The order matters: the quit message ends the loop, the task is then dropped, and the class
  // goes last because Windows refuses to unregister a class that still has windows. The tests
  // settle the machine after construction, so the thread is already in its message loop by then.
  ~CWindowThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    task_.reset();
    UnregisterClassW(L"KestruneAudioDeviceEnumeratorMessageWindow", GetModuleHandleW(nullptr));
  }
  bool HasWindow() const { return hasWindow_; }

 private:
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> hasWindow_{false};
  // Declared after the atomics so that they are initialised before the thread that writes them
  // starts.
  std::unique_ptr<Testing::CLayerTask> task_;
};

TEST_F(AsioDiscovery, UnplugAndPlugReachTheWindowAndRescanTenSecondsLater) {
  Install();
  CWindowThread window(discovery);
  (*machine)->Settle();
  ASSERT_TRUE(window.HasWindow());
  EXPECT_EQ(outputs.size(), 3u) << "the first scan";
  const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] {
    Asio("A").UnplugInterface();
    (*machine)->AdvanceMilliseconds(10000);
    // The rescan starts at 10000 ms and A's init fails at once, but the removal follows only at
    // 10050 ms.
    EXPECT_TRUE(removed.empty()) << "the 50 ms wait of the failed init";
    (*machine)->AdvanceMilliseconds(50);
  });
  EXPECT_NE(log.find("IASIO::init failed for driver A - Device not connected"), std::string::npos) << log;
  EXPECT_EQ(removed, std::vector<std::string>{Clsid(0)});
  // Three arrivals within 2 s: one scan, 10 s after the first.
  const size_t before = Creations("B");
  // Arrivals fall at 0, 1000 and 2000 ms. The 7999 ms after the loop lead to 9999 ms, and one more
  // reaches the scan.
  for (int i = 0; i < 3; ++i) {
    Asio("A").PlugInterface();
    (*machine)->AdvanceMilliseconds(i < 2 ? 1000 : 0);
  }
  (*machine)->AdvanceMilliseconds(7999);
  EXPECT_EQ(Creations("B"), before);
  (*machine)->AdvanceMilliseconds(1);
  EXPECT_EQ(Creations("B"), before + 1);
  (*machine)->AdvanceMilliseconds(15000);
  EXPECT_EQ(Creations("B"), before + 1);
  EXPECT_EQ(std::count(outputs.begin(), outputs.end(), "A"), 2) << "A is back";
}

TEST_F(AsioDiscovery, ASecondDiscoveryGetsNoWindowAndOnlyItsFirstScan) {
  Install();
  // Both discoveries report to the same fixture lists and share its mutex.
  std::unique_ptr<CAsioDeviceDiscovery> second = std::make_unique<CAsioDeviceDiscovery>(Host(), dataFlowMask);
  // The first thread is settled before the second starts, which decides who registers the window
  // class. Class names are unique within a process module, so the second registration fails.
  CWindowThread first(discovery);
  (*machine)->Settle();
  CWindowThread other(second);
  (*machine)->Settle();
  EXPECT_TRUE(first.HasWindow());
  EXPECT_FALSE(other.HasWindow()) << "the window class is taken";
  EXPECT_EQ(Creations("B"), 2u) << "each ran its first scan";
  Asio("A").UnplugInterface();
  (*machine)->AdvanceMilliseconds(10100);
  // Two first scans plus one rescan by the discovery with the window. The 10100 ms cover the 10 s
  // delay and the 50 ms wait for A's failed init.
  EXPECT_EQ(Creations("B"), 3u) << "one refresh thread";
}

// The enumerator's ASIO step: its first scan adds the drivers' devices through the enumerator, with its
// blacklist; without "SOFTWARE\\ASIO" it logs one error and throws nothing, even with ASIO alone.
TEST(AsioEnumeratorStep, TheEnumeratorScansTheDriversWithItsBlacklist) {
  Sim::Testing::CScopedAsioMachine machine({Sim::Testing::SimInterface("A"), Sim::Testing::SimInterface("B")});
  Testing::CRecordingListener listener;
  {
    // Predicates are keyed by API kind, so this one applies to ASIO drivers only.
    AudioDevicePredicates predicates{{kAudioDeviceKindAsio, [](const std::string& name, const std::string&) { return name == "B"; }}};
    auto enumerator = CreateAudioDeviceEnumerator(&listener, nullptr, std::move(predicates));
    const std::string log = Kestrune::Testing::LoggedBy(LogLevel::Info, [&] { enumerator->Initialize(kDataFlowBoth, kAudioDeviceKindAsio); });
    EXPECT_NE(log.find("Skipping blacklisted ASIO device B("), std::string::npos) << log;
    // Driver A is reported twice, once as an input device and once as an output device.
    EXPECT_EQ(listener.Take(), (std::vector<std::string>{"added A", "added A"}));
    const auto outputs = enumerator->GetOutputDevices();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0]->GetApiKind(), kAudioDeviceKindAsio);
    EXPECT_EQ(outputs[0]->GetId(), Testing::ClsidText(Sim::Testing::SimInterface("A")));
  }
  Sim::RemoveAsioKey();
  {
    // The first enumerator went at the end of its block, so this one starts with no devices and
    // finds no ASIO key.
    auto enumerator = CreateAudioDeviceEnumerator(&listener, nullptr, {});
    std::string log;
    // The log is assigned inside the macro and declared outside it, so that it can be examined
    // afterwards.
    EXPECT_NO_THROW(log = Kestrune::Testing::LoggedBy(LogLevel::Error, [&] { enumerator->Initialize(kDataFlowOutput, kAudioDeviceKindAsio); }));
    EXPECT_NE(log.find("RegOpenKeyEx"), std::string::npos) << log;
    EXPECT_TRUE(enumerator->GetOutputDevices().empty());
  }
  // Runs after both enumerators are gone, and leaves the class name free for the next test in this
  // process.
  UnregisterClassW(L"KestruneAudioDeviceEnumeratorMessageWindow", GetModuleHandleW(nullptr));
}

}  // namespace
}  // namespace Kestrune::Audio
