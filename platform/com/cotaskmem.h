#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace Platform {

// The COM task allocator. Every block is counted by the call site that handed it out, so that a test can
// see which caller leaks; `CoTaskMemAlloc` counts under "CoTaskMemAlloc".
void* CoTaskMemAlloc(size_t size);
void* CoTaskMemAllocFor(size_t size, const char* site);
void CoTaskMemFree(void* block);

namespace Sim {
// Blocks not yet freed, by call site (sites with none are left out).
std::map<std::string, size_t> OutstandingCoTaskMem();
// Frees of pointers that were never handed out (or freed twice); such a free does nothing.
size_t BadCoTaskMemFrees();
}  // namespace Sim

}  // namespace Platform
