/*
 * Connects the file-opening facility to the simulated device store, so that a path of a device
 * interface opens as a handle that answers property requests. Open finds the interface, counts the
 * opening in the store and creates the file object, whose destructor counts it out again. Control
 * validates a request without touching the machine, and Answer then runs it against the virtual
 * driver under the machine's lock. Injected faults can replace the outcome at both the open and
 * the request, and what is journaled is the outcome after the fault.
 */
#include "platform/ks/ksdevicefile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/ks/ks.h"
#include "platform/ks/virtualdriver.h"
#include "platform/sim/devicestore.h"
#include "platform/win32/stringconversion.h"

namespace Platform {
namespace {

// Looks the path up twice. The first lookup only decides whether the virtual driver is needed; the
// lock is then dropped while the driver attaches, so the store may have changed and the second
// lookup is the one that counts.
std::shared_ptr<CDeviceFile> Open(std::wstring_view path, DWORD, DWORD& error) {
  const auto fault = Sim::Faults::Check("ks.CreateFileW", {WideToUtf8Text(path)});
  auto machine = Sim::Machine::Current();
  const bool toDriver = [&] {
    auto lock = machine->Hold();
    auto [node, face] = machine->Devices().FindInterface(path);
    return face && face->target == "virtual";
  }();
  if (toDriver) Sim::VirtualDriver::Current();  // attached before the first request
  auto lock = machine->Hold();
  auto [node, face] = machine->Devices().FindInterface(path);
  error = 0;
  // An injected code takes precedence over the real state of the interface, so it is reported even
  // for a path that does not exist.
  if (fault && fault->kind == Sim::FaultEffect::ReturnCode)
    error = static_cast<DWORD>(fault->code);
  else if (!face || !face->enabled)
    error = ERROR_FILE_NOT_FOUND;
  else if (face->openError)
    error = face->openError;
  machine->GetJournal().Record("ks.CreateFileW", "", WideToUtf8Text(path), error ? "error " + std::to_string(error) : "ok");
  if (error) return nullptr;
  machine->Devices().Opened(node->instanceId);
  // The incarnation is remembered with the id, so that a node removed and created again under the
  // same id is not mistaken for the one opened here.
  return std::make_shared<CKsDeviceFile>(machine, node->instanceId, node->incarnation, face->target == "virtual");
}

std::string Kind(ULONG flags) {
  return flags == KSPROPERTY_TYPE_GET ? "GET" : flags == KSPROPERTY_TYPE_SET ? "SET" : "flags " + std::to_string(flags);
}

}  // namespace

void UseKsDeviceFiles() {
  static std::once_flag once;
  std::call_once(once, [] { SetDeviceFileOpener(Open); });
}

namespace {
// From the start, for a program that opens a path it knows before any other call of the facility.
[[maybe_unused]] const bool kOpenerSet = (UseKsDeviceFiles(), true);
}  // namespace

CKsDeviceFile::CKsDeviceFile(std::shared_ptr<Sim::Machine> machine, std::wstring instanceId, uint64_t incarnation,
                             bool virtualDriver)
    : machine_(std::move(machine)), instanceId_(std::move(instanceId)), incarnation_(incarnation),
      virtualDriver_(virtualDriver) {}

CKsDeviceFile::~CKsDeviceFile() {
  // The machine may be gone before the handle is closed; then there is no store left to tell.
  if (auto machine = machine_.lock()) {
    auto lock = machine->Hold();
    machine->Devices().Closed(instanceId_, incarnation_);
  }
}

DWORD CKsDeviceFile::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned) {
  returned = 0;
  if (code != IOCTL_KS_PROPERTY) return ERROR_INVALID_FUNCTION;
  if (inSize < sizeof(KSPROPERTY)) return ERROR_INVALID_PARAMETER;
  KSPROPERTY request;
  // Copied out because the caller's buffer need not be aligned for a KSPROPERTY.
  std::memcpy(&request, in, sizeof request);
  if (!virtualDriver_ || request.Set != KSPROPSETID_Ambivox) return ERROR_SET_NOT_FOUND;
  const auto size = Sim::VirtualDriver::ValueSize(request.Id, request.Flags);
  if (!size) return ERROR_NOT_FOUND;
  if (outSize < *size) return ERROR_INSUFFICIENT_BUFFER;
  return Answer(request.Id, request.Flags, static_cast<BYTE*>(out), outSize, returned);
}

DWORD CKsDeviceFile::Answer(ULONG id, ULONG flags, BYTE* out, DWORD outSize, DWORD& returned) {
  const std::string kind = Kind(flags);
  const std::string target = std::to_string(id) + "." + kind;
  // A fault can be aimed at one kind of request or at both: reading id 5 matches the targets
  // "5.GET" and "5".
  const auto fault = Sim::Faults::Check("ks.DeviceIoControl", {target, std::to_string(id)});
  auto machine = machine_.lock();
  if (!machine) return ERROR_DEVICE_REMOVED;
  auto driver = Sim::VirtualDriver::Current();
  auto lock = machine->Hold();
  std::string arguments = kind + " " + std::to_string(id);
  // The value is journaled before the driver sees it: writing 1 to id 4 gives "SET 4=1", while a
  // value of another length gives only its size.
  if (flags == KSPROPERTY_TYPE_SET) {
    if (outSize == 4) {
      DWORD value;
      std::memcpy(&value, out, 4);
      arguments += "=" + std::to_string(value);
    } else {
      arguments += " size=" + std::to_string(outSize);
    }
  }
  const Sim::DeviceNode* node = machine->Devices().Find(instanceId_);
  DWORD error = 0;
  // Checked before the faults, so a removed or recreated node, or a driver that belongs to another
  // machine, answers ERROR_DEVICE_REMOVED whatever fault is set.
  if (!node || node->incarnation != incarnation_ || driver->OwnerMachine() != machine) {
    error = ERROR_DEVICE_REMOVED;
  } else if (fault && fault->kind == Sim::FaultEffect::ReturnCode) {
    error = static_cast<DWORD>(fault->code);
  } else if (fault && fault->kind == Sim::FaultEffect::Alter && fault->alteration == "status" &&
             id == KSPROPERTY_AMBIVOX_AUDIO_DATA && flags == KSPROPERTY_TYPE_GET) {
    // Stands in for the driver's answer, which is not asked for. The value passes through int32_t
    // because converting a negative double straight to an unsigned type is undefined: -5 is stored
    // as 0xFFFFFFFB and journaled as -5 again.
    const uint32_t header[3] = {0, 0, static_cast<uint32_t>(static_cast<int32_t>(fault->value))};
    std::memcpy(out, header, sizeof header);
    returned = sizeof header;
  } else if (flags == KSPROPERTY_TYPE_GET) {
    error = driver->Get(id, out, outSize, returned);
  } else {
    error = driver->Set(id, out, outSize);
  }
  if (!error && fault && fault->kind == Sim::FaultEffect::Alter && flags == KSPROPERTY_TYPE_GET) {
    if (fault->alteration == "fewer bytes") {
      // Can only shorten the answer: of 12 bytes, a value of 5 leaves 5, 20 leaves 12 and -1
      // leaves 0. The buffer itself keeps what the driver wrote.
      returned = std::min<DWORD>(returned, static_cast<DWORD>(std::max(0.0, fault->value)));
    } else if (fault->alteration == "value") {
      const auto value = static_cast<uint32_t>(std::llround(fault->value));
      if (id == KSPROPERTY_AMBIVOX_CYCLIC_STREAM)
        out[0] = static_cast<BYTE>(value);
      else
        std::memcpy(out, &value, sizeof value);
    }
  }
  std::string result = error ? "error " + std::to_string(error) : "ok";
  if (!error && flags == KSPROPERTY_TYPE_GET) {
    result += " returned=" + std::to_string(returned);
    // A format answer may be longer than four bytes; its first four are journaled as the value.
    if (returned == 4 || (returned >= 4 && id == KSPROPERTY_AMBIVOX_FORMAT)) {
      DWORD value;
      std::memcpy(&value, out, 4);
      result += " value=" + std::to_string(value);
    } else if (returned >= 12 && id == KSPROPERTY_AMBIVOX_AUDIO_DATA) {
      uint32_t header[3];
      std::memcpy(header, out, sizeof header);
      result += " frames=" + std::to_string(header[1]) + " status=" + std::to_string(static_cast<int32_t>(header[2]));
    } else if (returned == 1) {
      result += " value=" + std::to_string(out[0]);
    }
  }
  machine->GetJournal().Record("ks.DeviceIoControl", "virtual", arguments, result);
  // The driver may have set a count before it failed; the caller sees 0 with every error.
  if (error) returned = 0;
  return error;
}

}  // namespace Platform
