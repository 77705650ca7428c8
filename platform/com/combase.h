#pragma once

#include <functional>
#include <optional>

#include "platform/com/unknown.h"

namespace Platform {

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

// Apartments are recorded, not enforced (unless the strict mode is on): S_OK for the thread's first call,
// S_FALSE for a repeated one, RPC_E_CHANGED_MODE for another model.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

// Creates an object of a class registered with Sim::RegisterComClass. Aggregation is refused with
// CLASS_E_NOAGGREGATION; an unknown class answers REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

// The module's lock count, which objects in the ATL manner hold while they live.
void LockModule();
void UnlockModule();
LONG GetModuleLockCount();

namespace Sim {

using ClassFactory = std::function<HRESULT(REFIID iid, void** object)>;
// Registers (or replaces) the class; an empty factory removes it.
void RegisterComClass(REFCLSID clsid, ClassFactory factory);

// The calling thread's apartment model, or nothing before CoInitializeEx.
std::optional<DWORD> ThreadApartment();
// With the strict mode, CoCreateInstance on a thread that has not called CoInitializeEx answers
// CO_E_NOTINITIALIZED.
void SetStrictApartments(bool strict);

}  // namespace Sim
}  // namespace Platform
