#pragma once

#include <memory>

#include "platform/sim/machine.h"

namespace Platform::Sim {

// A machine of its own for one test, in virtual time from kVirtualStart: installed as the process's
// machine on construction; on destruction faults are cleared, the machine is settled and taken away, and
// the clock returns to real time.
class CScopedMachine {
 public:
  explicit CScopedMachine(MachineDescription description = MachineDescription::Default());
  ~CScopedMachine();
  CScopedMachine(const CScopedMachine&) = delete;
  CScopedMachine& operator=(const CScopedMachine&) = delete;

  Machine* operator->() const { return machine_.get(); }
  Machine& operator*() const { return *machine_; }
  const std::shared_ptr<Machine>& Get() const { return machine_; }

 private:
  std::shared_ptr<Machine> machine_;
};

}  // namespace Platform::Sim
