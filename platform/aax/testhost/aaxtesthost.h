#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/aax/acfinterface.h"
#include "platform/aax/plugininterfaces.h"
#include "platform/aax/testhost/hostobjects.h"

namespace Platform::Aax {

// The seven entry points of a module.
struct CModuleEntries {
  StartupProc startup = nullptr;
  GetSdkVersionProc getSdkVersion = nullptr;
  RegisterPluginProc registerPlugin = nullptr;
  RegisterComponentProc registerComponent = nullptr;
  GetClassFactoryProc getClassFactory = nullptr;
  CanUnloadNowProc canUnloadNow = nullptr;
  ShutdownProc shutdown = nullptr;
};

// An AAX host for tests: it loads a module (or uses entry points linked into the test), registers the
// plug-in, creates effect and GUI instances through the registered creators, drives automation, packets,
// processing and chunks, and keeps every host object with its use count and journal.
class CAaxTestHost {
 public:
  CAaxTestHost();
  // Releases the instances still held, shuts a started module down and unloads it.
  ~CAaxTestHost();
  CAaxTestHost(const CAaxTestHost&) = delete;
  CAaxTestHost& operator=(const CAaxTestHost&) = delete;

  CHostObjects& Objects() { return objects_; }
  CHostSwitches& Switches() { return objects_.Switches(); }
  CHostJournal& Journal() { return objects_.Journal(); }
  // The host object handed to the entry points.
  IACFUnknown* Root() { return &root_; }
  // "name=count" of every host object whose use count is not back at 0.
  std::vector<std::string> CountsOffStart() const { return objects_.CountsOffStart(); }

  // Opens a module and resolves the seven exported names; false, with Error(), when either fails.
  bool Load(const std::string& path);
  // Uses entry points linked into this program.
  void Attach(const CModuleEntries& entries) { entries_ = entries; }
  const CModuleEntries& Entries() const { return entries_; }
  const std::string& Error() const { return error_; }

  // The entry points' answers; -20004 without a module.
  Result Startup();
  // Registers the plug-in and keeps the definition it answers (released by Unload).
  Result Register();
  IACFUnknown* Definition() const { return definition_; }
  // The last collection made, and the descriptor of its first effect (null before a registration).
  CHostCollection* Collection() const;
  CHostEffectDescriptor* EffectDescriptor() const;
  Result CanUnloadNow();
  Result Shutdown();
  // Releases the definition and closes a loaded module.
  void Unload();

  // A new effect instance from the registered creator 0 (or `creator`): queried for the second
  // effect-parameters interface and initialised with its own controller. Answers the instance's index, or -1
  // when no effect was made; `result` receives the first failing answer, else Initialize's.
  int CreateEffect(Result* result = nullptr);
  int CreateEffect(CreatorProc creator, Result* result = nullptr);
  AAX_IACFEffectParameters_V2* Effect(int instance) const { return instances_.at(instance).effect; }
  CHostController& Controller(int instance) const { return *instances_.at(instance).controller; }
  // Uninitialize, then the host's release.
  Result ReleaseEffect(int instance);
  // The instance's GUI from the registered creator 1: Initialize with the instance's controller, then
  // SetViewContainer with a new view container.
  Result CreateGui(int instance);
  AAX_IACFEffectGUI* Gui(int instance) const { return instances_.at(instance).gui; }
  CHostViewContainer* View(int instance) const { return instances_.at(instance).view; }
  // SetViewContainer (null), Uninitialize, then the host's release.
  Result ReleaseGui(int instance);
  // Delivers the automation answers held for the next tick; answers how many.
  size_t Tick();

  // One call of the registered procedure for `instances`: a context each from the registered component's
  // fields, the private blocks filled by ResetFieldData and the data-in ports holding each instance's last
  // posted packet. False when nothing is registered to process with.
  bool Process(const std::vector<int>& instances, int32_t frames);
  // The same on a second thread, joined before it returns.
  bool ProcessOnAudioThread(const std::vector<int>& instances, int32_t frames);
  // The channels of an instance's last processing call.
  const std::vector<std::vector<float>>& Inputs(int instance) const { return instances_.at(instance).inputs; }
  const std::vector<std::vector<float>>& Outputs(int instance) const { return instances_.at(instance).outputs; }

  // Chunk records: the 56-byte header, then the data.
  // GetChunkSize, then GetChunk into a record of 56 + size bytes.
  Result GetChunk(int instance, uint32_t id, std::vector<uint8_t>* record);
  Result SetChunk(int instance, const std::vector<uint8_t>& record);
  Result CompareChunk(int instance, const std::vector<uint8_t>& record, bool* equal);

 private:
  struct Instance {
    AAX_IACFEffectParameters_V2* effect = nullptr;
    CHostController* controller = nullptr;
    AAX_IACFEffectGUI* gui = nullptr;
    CHostViewContainer* view = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
  };

  CHostObjects objects_;
  CHostRoot& root_;
  CModuleEntries entries_;
  void* module_ = nullptr;
  std::string error_;
  bool started_ = false;
  IACFUnknown* definition_ = nullptr;
  std::vector<Instance> instances_;
};

}  // namespace Platform::Aax
