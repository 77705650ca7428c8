/*
 * Wraps malloc and free with a table from block to call site and a count per site. Allocation and
 * free update both under one lock, and the Sim functions read them.
 */
#include "platform/com/cotaskmem.h"

#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace Platform {
namespace {

struct Blocks {
  std::mutex mutex;
  std::unordered_map<void*, const char*> sites;
  std::map<std::string, size_t> outstanding;
  size_t badFrees = 0;
};

Blocks& Get() {
  static auto* blocks = new Blocks;  // blocks may be freed while the process exits
  return *blocks;
}

}  // namespace

void* CoTaskMemAlloc(size_t size) { return CoTaskMemAllocFor(size, "CoTaskMemAlloc"); }

void* CoTaskMemAllocFor(size_t size, const char* site) {
  // An empty request still gets a byte, so null means only that memory ran out.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  auto& b = Get();
  std::lock_guard lock(b.mutex);
  b.sites[block] = site;
  ++b.outstanding[site];
  return block;
}

void CoTaskMemFree(void* block) {
  if (!block) return;
  auto& b = Get();
  {
    std::lock_guard lock(b.mutex);
    auto it = b.sites.find(block);
    if (it == b.sites.end()) {
      ++b.badFrees;
      return;
    }
    auto count = b.outstanding.find(it->second);
    if (--count->second == 0) b.outstanding.erase(count);
    // The entry goes before the memory does; otherwise another thread could be handed the same
    // address and have its new entry erased.
    b.sites.erase(it);
  }
  std::free(block);
}

namespace Sim {

std::map<std::string, size_t> OutstandingCoTaskMem() {
  auto& b = Get();
  std::lock_guard lock(b.mutex);
  return b.outstanding;
}

size_t BadCoTaskMemFrees() {
  auto& b = Get();
  std::lock_guard lock(b.mutex);
  return b.badFrees;
}

}  // namespace Sim
}  // namespace Platform
