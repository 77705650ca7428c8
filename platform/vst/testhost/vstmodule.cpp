/*
 * Loads a plug-in library, or wraps an entry already in this process, and passes that entry to
 * VstInstance::Create. The handle is closed with the last reference to the module.
 */
#include "platform/vst/testhost/vstmodule.h"

#include <dlfcn.h>

#include <stdexcept>

#include "platform/vst/testhost/vstinstance.h"

namespace Platform::Vst {

VstModule::VstModule(void* handle, EntryProc entry, std::string path, std::string entryName)
    : handle_(handle), entry_(entry), path_(std::move(path)), entryName_(std::move(entryName)) {}

std::shared_ptr<VstModule> VstModule::Load(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error("cannot load " + path + ": " + dlerror());
  std::string name = kEntryName;
  void* symbol = dlsym(handle, kEntryName);
  if (!symbol) {
    name = kLegacyEntryName;
    symbol = dlsym(handle, kLegacyEntryName);
  }
  if (!symbol) {
    // No module owns the handle yet, so it is closed here before throwing.
    dlclose(handle);
    throw std::runtime_error(path + " exports neither " + kEntryName + " nor " + kLegacyEntryName);
  }
  return std::shared_ptr<VstModule>(
      new VstModule(handle, reinterpret_cast<EntryProc>(symbol), path, std::move(name)));
}

std::shared_ptr<VstModule> VstModule::FromEntry(EntryProc entry) {
  // The null handle tells the destructor that there is nothing to unload.
  return std::shared_ptr<VstModule>(new VstModule(nullptr, entry, "(in process)", ""));
}

VstModule::~VstModule() {
  if (handle_) dlclose(handle_);
}

std::unique_ptr<VstInstance> VstModule::Instantiate(HostAnswers answers) {
  // Needs the module to be owned by a shared_ptr, which the private constructor and the two
  // factories ensure.
  return VstInstance::Create(shared_from_this(), entry_, std::move(answers));
}

}  // namespace Platform::Vst
