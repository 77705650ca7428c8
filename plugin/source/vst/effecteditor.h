#pragma once

#include <cstdint>

#include "platform/vst/vstinterface.h"

namespace Kestrune::Vst {

// The effect's editor as the dispatchers drive it; owned by the effect.
class EffectEditor {
 public:
  virtual ~EffectEditor() = default;
  // Writes the address of the editor's rectangle into `*rect`.
  virtual bool getRect(Platform::Vst::EditorRect** rect) = 0;
  // `parent` is the host's window (an X11 window id on Linux).
  virtual bool open(void* parent) = 0;
  virtual void close() = 0;
  virtual void idle() = 0;
  virtual bool onKeyDown(const Platform::Vst::KeyRecord& key) = 0;
  virtual bool onKeyUp(const Platform::Vst::KeyRecord& key) = 0;
  virtual bool setKnobMode(int32_t mode) = 0;
};

}  // namespace Kestrune::Vst
