#pragma once

#include <memory>
#include <string>

#include "platform/vst/testhost/hostanswers.h"
#include "platform/vst/vstinterface.h"

namespace Platform::Vst {

class VstInstance;

// A plug-in module loaded with dlopen, or an entry in this process. Each instance keeps its module, so
// the module is unloaded only after its last effect has been closed.
class VstModule : public std::enable_shared_from_this<VstModule> {
 public:
  // Opens `path` (RTLD_NOW | RTLD_LOCAL) and resolves VSTPluginMain, else main. Throws std::runtime_error
  // naming the path when the file cannot be loaded or exports neither.
  static std::shared_ptr<VstModule> Load(const std::string& path);
  static std::shared_ptr<VstModule> FromEntry(EntryProc entry);
  ~VstModule();
  VstModule(const VstModule&) = delete;
  VstModule& operator=(const VstModule&) = delete;

  // Calls the entry with the test host's callback. Throws std::runtime_error when the entry gives no
  // effect or a record without the interface's magic number.
  std::unique_ptr<VstInstance> Instantiate(HostAnswers answers = {});

  // The name the entry was found under ("VSTPluginMain" or "main"; empty for FromEntry).
  const std::string& EntryName() const { return entryName_; }
  const std::string& Path() const { return path_; }

 private:
  VstModule(void* handle, EntryProc entry, std::string path, std::string entryName);

  void* handle_;
  EntryProc entry_;
  std::string path_;
  std::string entryName_;
};

}  // namespace Platform::Vst
