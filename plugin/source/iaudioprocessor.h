#pragma once

// What the editor calls back into the processor for.
class IAudioProcessor {
 public:
  virtual ~IAudioProcessor() = default;
  // Marks the open editor for a refresh of its controls.
  virtual void NotifyEditor() = 0;
};
