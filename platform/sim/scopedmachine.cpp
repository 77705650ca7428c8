/*
 * Virtual time is enabled before the machine is installed. Teardown settles the machine while that
 * clock still runs, releases and uninstalls it, and only then gives the clock up.
 */
#include "platform/sim/scopedmachine.h"

#include "platform/win32/clock.h"
#include "platform/win32/faults.h"

namespace Platform::Sim {

CScopedMachine::CScopedMachine(MachineDescription description) {
  CClock::DisableVirtualTime();
  CClock::EnableVirtualTime(kVirtualStart);
  machine_ = Machine::Install(std::move(description));
  machine_->UseVirtualTime();
}

CScopedMachine::~CScopedMachine() {
  Faults::ClearAll();
  machine_->Settle();
  machine_.reset();
  Machine::Uninstall();
  CClock::SetPerformanceFrequency(0);
  CClock::DisableVirtualTime();
}

}  // namespace Platform::Sim
