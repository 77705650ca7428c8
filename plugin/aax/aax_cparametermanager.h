#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/aax/plugininterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// Owns the effect's parameters, in the host's index order, and finds them by identifier (compared byte for
// byte) or index. Not locked: filled while the effect initialises and read afterwards.
class AAX_CParameterManager {
 public:
  AAX_CParameterManager() = default;
  ~AAX_CParameterManager() { RemoveAllParameters(); }
  AAX_CParameterManager(const AAX_CParameterManager&) = delete;
  AAX_CParameterManager& operator=(const AAX_CParameterManager&) = delete;

  // The automation delegate that parameters added from now on receive.
  void Initialize(AAX_IAutomationDelegate* delegate) { delegate_ = delegate; }
  int32_t NumParameters() const { return static_cast<int32_t>(parameters_.size()); }
  // Gives the parameter the automation delegate and appends it; a parameter whose identifier is taken
  // already is refused and deleted.
  void AddParameter(std::unique_ptr<AAX_IParameter> parameter);
  // Null for an index out of range.
  AAX_IParameter* GetParameter(int32_t index) const;
  // Null for null or an unknown identifier.
  AAX_IParameter* GetParameterByID(const char* id) const;
  // -1 for null or an unknown identifier.
  int32_t GetParameterIndex(const char* id) const;
  // Deletes every parameter (each unregisters from its automation delegate).
  void RemoveAllParameters();

 private:
  AAX_IAutomationDelegate* delegate_ = nullptr;
  std::vector<std::unique_ptr<AAX_IParameter>> parameters_;
  std::map<std::string, AAX_IParameter*> byId_;
};

}  // namespace Kestrune::Aax
