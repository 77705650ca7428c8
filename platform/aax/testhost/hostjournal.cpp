#include "platform/aax/testhost/hostjournal.h"

#include <cstdio>
#include <utility>

namespace Platform::Aax {

void CHostJournal::Record(std::string_view object, std::string_view interface, int slot, std::string arguments) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::string(object), std::string(interface), slot, std::move(arguments), std::this_thread::get_id()});
}

std::vector<HostCall> CHostJournal::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<HostCall> CHostJournal::Calls(std::string_view object, std::string_view interface) const {
  std::lock_guard lock(mutex_);
  std::vector<HostCall> calls;
  for (const auto& call : calls_) {
    if ((object.empty() || call.object == object) && call.interface == interface) calls.push_back(call);
  }
  return calls;
}

void CHostJournal::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::string CHostJournal::Join(std::initializer_list<std::string> arguments) {
  std::string text;
  for (const auto& argument : arguments) {
    if (!text.empty()) text += ',';
    text += argument;
  }
  return text;
}

std::string CHostJournal::Argument(const char* text) { return text ? '"' + std::string(text) + '"' : "null"; }

std::string CHostJournal::Argument(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string CHostJournal::IidName(const IID& iid) {
  static const std::pair<IID, const char*> kNames[] = {
      {kIidUnknown, "unknown"},
      {kIidEffectParameters, "effect-parameters"},
      {kIidEffectParametersV2, "effect-parameters-v2"},
      {kIidEffectGui, "effect-gui"},
      {kIidPluginDefinition, "plugin-definition"},
      {kIidComponentFactory, "component-factory"},
      {kIidCollection, "collection"},
      {kIidEffectDescriptor, "effect-descriptor"},
      {kIidEffectDescriptorExt, "effect-descriptor-ext"},
      {kIidComponentDescriptor, "component-descriptor"},
      {kIidComponentDescriptorExt, "component-descriptor-ext"},
      {kIidPropertyMap, "property-map"},
      {kIidPropertyMapExt, "property-map-ext"},
      {kIidController, "controller"},
      {kIidControllerExt, "controller-ext"},
      {kIidAutomation, "automation"},
      {kIidTransport, "transport"},
      {kIidTransportExt, "transport-ext"},
      {kIidViewContainer, "view-container"},
      {kIidHostServices, "host-services"},
  };
  for (const auto& [known, name] : kNames) {
    if (known == iid) return name;
  }
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", iid.Data1, iid.Data2, iid.Data3,
                iid.Data4[0], iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6],
                iid.Data4[7]);
  return text;
}

}  // namespace Platform::Aax
