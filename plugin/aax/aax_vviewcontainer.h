#pragma once

#include <cstdint>

#include "platform/aax/hostinterfaces.h"

namespace Kestrune::Aax {

using namespace Platform::Aax;

// The host's window for the plug-in's editor.
class AAX_IViewContainer {
 public:
  virtual ~AAX_IViewContainer() = default;                                     // 0
  virtual int32_t GetKind() = 0;                                               // 1: the kind of native view
  virtual void* GetNativeView() = 0;                                           // 2: the editor's parent
  virtual Result GetModifiers(uint32_t* modifiers) = 0;                        // 3
  virtual Result SetSize(const ViewSize* size) = 0;                            // 4
  virtual Result MouseDown(const char* parameterId, uint32_t modifiers) = 0;   // 5
  virtual Result MouseDrag(const char* parameterId, uint32_t modifiers) = 0;   // 6
  virtual Result MouseUp(const char* parameterId, uint32_t modifiers) = 0;     // 7
};

// Forwards to the host's view container. Without it: kind 0, a null view, size requests answer 0, and
// modifiers and mouse events -20009.
class AAX_VViewContainer final : public AAX_IViewContainer {
 public:
  explicit AAX_VViewContainer(IACFUnknown* host);
  // Releases the host's interface, so that the host's count returns once the view is gone.
  ~AAX_VViewContainer() override;
  AAX_VViewContainer(const AAX_VViewContainer&) = delete;
  AAX_VViewContainer& operator=(const AAX_VViewContainer&) = delete;

  int32_t GetKind() override;
  void* GetNativeView() override;
  Result GetModifiers(uint32_t* modifiers) override;
  Result SetSize(const ViewSize* size) override;
  Result MouseDown(const char* parameterId, uint32_t modifiers) override;
  Result MouseDrag(const char* parameterId, uint32_t modifiers) override;
  Result MouseUp(const char* parameterId, uint32_t modifiers) override;

 private:
  IHostViewContainer* container_ = nullptr;
};

}  // namespace Kestrune::Aax
