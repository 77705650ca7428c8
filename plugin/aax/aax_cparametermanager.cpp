/*
 * Keeps each parameter in a vector that owns it and gives its index, and in a map of plain
 * pointers for lookup by identifier. Both must change together.
 */
#include "plugin/aax/aax_cparametermanager.h"

#include <cstring>

namespace Kestrune::Aax {

void AAX_CParameterManager::AddParameter(std::unique_ptr<AAX_IParameter> parameter) {
  // A refused parameter is destroyed before it is given the delegate, so it never registers under
  // the taken identifier.
  if (parameter == nullptr || GetParameterByID(parameter->Identifier()) != nullptr) return;
  parameter->SetAutomationDelegate(delegate_);
  // The pointer is taken before the move empties `parameter`; it stays valid as the vector grows.
  byId_.emplace(parameter->Identifier(), parameter.get());
  parameters_.push_back(std::move(parameter));
}

AAX_IParameter* AAX_CParameterManager::GetParameter(int32_t index) const {
  if (index < 0 || index >= NumParameters()) return nullptr;
  return parameters_[index].get();
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(const char* id) const {
  if (id == nullptr) return nullptr;
  auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

int32_t AAX_CParameterManager::GetParameterIndex(const char* id) const {
  if (id == nullptr) return -1;
  for (size_t i = 0; i < parameters_.size(); ++i) {
    if (std::strcmp(parameters_[i]->Identifier(), id) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

void AAX_CParameterManager::RemoveAllParameters() {
  parameters_.clear();
  byId_.clear();
}

}  // namespace Kestrune::Aax
