/*
 * Starts child processes, runs a JUCE dispatch loop on a thread of its own, records requests for
 * plug-in windows and writes registry values. CTestWindows puts itself in place through
 * SetPluginWindows; a request for a window then reaches Record, which notes its kind, texts,
 * processor and calling thread under a mutex. Tests read the notes back as copies. Where windows
 * are made on the message thread, Run or Drain lets a test wait for that work before it looks at
 * the records.
 */
#pragma once

// Helpers for the tests of the processor's services: another process, JUCE's message thread, the windows that
// the editor's library will make, and registry values written as another writer would.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/win32/kernelobject.h"
#include "platform/win32/processobject.h"
#include "platform/win32/registry.h"
#include "platform/win32/stringconversion.h"
#include "platform/win32/wait.h"
#include "plugin/source/juceaudioprocessor.h"
#include "plugin/source/pluginwindows.h"

namespace PluginTesting {

// A child process, killed when the object goes unless it has ended.
class CChildProcess {
 public:
  // Program and arguments are each put in quotes, so one with spaces stays whole: `a b.exe` and `x
  // y` become `"a b.exe" "x y"`.
  CChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = L"\"" + Platform::Utf8ToWideText(program) + L"\"";
    for (const std::string& argument : arguments) line += L" \"" + Platform::Utf8ToWideText(argument) + L"\"";
    Platform::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The command line goes in as a writable buffer, which CreateProcessW asks for. A failure is
    // only noted as a test failure, since ASSERT_ macros cannot be used in a constructor; info_
    // then keeps its zeros.
    EXPECT_TRUE(Platform::CreateProcessW(nullptr, line.data(), nullptr, nullptr, Platform::FALSE, 0, nullptr, nullptr,
                                         &startup, &info_));
  }
  ~CChildProcess() {
    // On a child that has already ended this has no effect. Termination is not immediate, so the
    // wait follows before the handles are closed, for ten seconds at most.
    Platform::TerminateProcess(info_.hProcess, 9);
    Platform::WaitForSingleObject(info_.hProcess, 10000);
    Platform::CloseHandle(info_.hProcess);
    Platform::CloseHandle(info_.hThread);
  }
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  // The exit code; -1 when it has not ended within `milliseconds`.
  long Wait(Platform::DWORD milliseconds = 60000) {
    // A time-out leaves the child running, so Wait can be called again.
    if (Platform::WaitForSingleObject(info_.hProcess, milliseconds) != Platform::WAIT_OBJECT_0) return -1;
    Platform::DWORD code = 0;
    Platform::GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }
  // Still owned by this object: the caller must not close it or use it once the object is gone.
  Platform::HANDLE Handle() const { return info_.hProcess; }

 private:
  Platform::PROCESS_INFORMATION info_{};
};

// JUCE's message thread: a thread of its own running the dispatch loop, as the plug-in's wrappers provide.
class CJuceMessageThread {
 public:
  // Returns only when JUCE is set up on the new thread and id_ is written. From then on Id needs
  // no lock, and Run and Drain find a message manager; what they post before the loop starts waits
  // in its queue.
  CJuceMessageThread() {
    std::promise<void> ready;
    thread_ = std::thread([&] {
      juce::initialiseJuce_GUI();
      juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
      id_ = std::this_thread::get_id();
      ready.set_value();
      juce::MessageManager::getInstance()->runDispatchLoop();
      // Reached once the loop has been stopped, and still on the thread that set JUCE up.
      juce::shutdownJuce_GUI();
    });
    ready.get_future().wait();
  }
  ~CJuceMessageThread() {
    // Asked on the thread itself: stopDispatchLoop touches the manager after posting the quit, which another
    // thread could see deleted by then.
    juce::MessageManager::callAsync([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    // Waits for the loop and JUCE's shutdown to finish; a std::thread destroyed while joinable
    // would end the program.
    thread_.join();
  }
  CJuceMessageThread(const CJuceMessageThread&) = delete;
  CJuceMessageThread& operator=(const CJuceMessageThread&) = delete;

  // Runs `function` there and waits for it.
  void Run(std::function<void()> function) {
    // JUCE takes a plain function pointer and one argument, so the lambda captures nothing and
    // gets the address of `function`. That address stays valid because the call returns only after
    // the function has run.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        [](void* f) -> void* {
          (*static_cast<std::function<void()>*>(f))();
          return nullptr;
        },
        &function);
  }
  // Waits until everything posted to the thread before has run.
  void Drain() {
    // Messages run in the order they were posted, so an empty function at the back of the queue
    // returns after those before it. Called on the message thread itself, it runs at once and
    // waits for nothing.
    Run([] {});
  }
  std::thread::id Id() const { return id_; }

 private:
  std::thread thread_;
  std::thread::id id_;
};

// The editor's library as the processor's services see it: it records every window it makes.
class CTestWindows : public IPluginWindows {
 public:
  // One recorded call. `processor` is null where Record was given none, and `thread` is the thread
  // the call came in on, which lets a test check where a window was made.
  struct Made {
    std::string kind;
    std::vector<std::string> texts;
    JuceAudioProcessor* processor = nullptr;
    std::thread::id thread;
  };

  // A real JUCE window, but not added to the desktop, so nothing appears on the screen. It changes
  // the owner's count when it comes and goes, so the CTestWindows must outlive it.
  class Window : public juce::DocumentWindow {
   public:
    explicit Window(CTestWindows& owner) : juce::DocumentWindow("", juce::Colours::white, 0, false), owner_(owner) {
      ++owner_.alive;
    }
    ~Window() override { --owner_.alive; }

   private:
    CTestWindows& owner_;
  };

  // Passes LoadProfileFile calls on to the same records: source 2 with path `p.bin` becomes the
  // texts {"2", "p.bin"}. Editors are not counted in `alive`.
  class Editor : public juce::AudioProcessorEditor, public IPluginEditor {
   public:
    Editor(juce::AudioProcessor& processor, CTestWindows& owner) : juce::AudioProcessorEditor(processor), owner_(owner) {}
    void LoadProfileFile(int source, const juce::String& path) override {
      owner_.Record("LoadProfileFile", {std::to_string(source), path.toStdString()}, nullptr);
    }

   private:
    CTestWindows& owner_;
  };

  // Remembers the factory it replaces, and the destructor puts that one back. Objects that overlap
  // must therefore go in the reverse order of their making.
  CTestWindows() { previous_ = SetPluginWindows(this); }
  ~CTestWindows() override { SetPluginWindows(previous_); }

  juce::AudioProcessorEditor* CreateEditor(JuceAudioProcessor& processor) override;
  std::unique_ptr<juce::DocumentWindow> CreateUseAurelayForProfilesWindow(JuceAudioProcessor& processor) override {
    return Make("UseAurelayForProfiles", {}, &processor);
  }
  std::unique_ptr<juce::DocumentWindow> CreateYoureUpToDateWindow(JuceAudioProcessor& processor,
                                                                  const std::string& version) override {
    return Make("YoureUpToDate", {version}, &processor);
  }
  std::unique_ptr<juce::DocumentWindow> CreateUpdatesAvailableWindow(JuceAudioProcessor& processor,
                                                                     const std::string& installed,
                                                                     const std::string& latest,
                                                                     const std::string& releaseNotes,
                                                                     const std::string& downloads) override {
    // The texts keep the order of the parameters, so a test finds the latest version at index 1.
    return Make("UpdatesAvailable", {installed, latest, releaseNotes, downloads}, &processor);
  }
  std::unique_ptr<juce::DocumentWindow> CreateNoInternetConnectionWindow() override {
    return Make("NoInternetConnection", {}, nullptr);
  }
  std::unique_ptr<juce::DocumentWindow> CreateFeedbackDialogWindow(JuceAudioProcessor& processor) override {
    return Make("FeedbackDialog", {}, &processor);
  }
  std::unique_ptr<juce::DocumentWindow> CreateThanksForFeedbackWindow() override {
    return Make("ThanksForFeedback", {}, nullptr);
  }
  std::unique_ptr<juce::DocumentWindow> CreateRenderBypassInfoWindow(JuceAudioProcessor& processor) override {
    return Make("RenderBypassInfo", {}, &processor);
  }

  // Copies under the lock, so the caller can go through the result while other threads still
  // record.
  std::vector<Made> All() {
    std::lock_guard lock(mutex_);
    return made_;
  }
  std::vector<std::string> Kinds() {
    std::vector<std::string> kinds;
    for (const Made& made : All()) kinds.push_back(made.kind);
    return kinds;
  }
  // Forgets the records only; windows still open stay counted in `alive`.
  void Clear() {
    std::lock_guard lock(mutex_);
    made_.clear();
  }

  // Windows now open. Atomic because they may come and go on the message thread while a test reads
  // the number.
  std::atomic<int> alive{0};

 private:
  // Must run on the thread of the original call, since it notes the current thread's id.
  void Record(const std::string& kind, std::vector<std::string> texts, JuceAudioProcessor* processor) {
    std::lock_guard lock(mutex_);
    made_.push_back({kind, std::move(texts), processor, std::this_thread::get_id()});
  }
  // Records first, then makes the window, which belongs to the caller.
  std::unique_ptr<juce::DocumentWindow> Make(const std::string& kind, std::vector<std::string> texts,
                                             JuceAudioProcessor* processor) {
    Record(kind, std::move(texts), processor);
    return std::make_unique<Window>(*this);
  }

  // Guards made_.
  std::mutex mutex_;
  std::vector<Made> made_;
  IPluginWindows* previous_ = nullptr;
};

inline juce::AudioProcessorEditor* CTestWindows::CreateEditor(JuceAudioProcessor& processor) {
  Record("Editor", {}, &processor);
  return new Editor(processor, *this);
}

// A text value under the plug-in's registry key.
inline void SetRegistryText(const char* name, const std::string& text) {
  Platform::HKEY key = nullptr;
  // Creates the key or opens the one already there. The assertion leaves only this helper, not the
  // test that called it, so a test goes on after a failure here.
  ASSERT_EQ(Platform::RegCreateKeyExW(Platform::HKEY_CURRENT_USER, L"Software\\Kestrune\\Aurelay 4 Plugin", 0, nullptr,
                                      0, Platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            Platform::ERROR_SUCCESS);
  // The size leaves out a terminating zero: "abc" is stored as three bytes, and a reader has to go
  // by the stored size.
  Platform::RegSetValueExA(key, name, 0, Platform::REG_SZ, reinterpret_cast<const uint8_t*>(text.data()),
                           static_cast<Platform::DWORD>(text.size()));
  Platform::RegCloseKey(key);
}

}  // namespace PluginTesting
