// kestrune-aaxhost MODULE [--instances N] [--frames N] [--journal]
// Loads an AAX module and runs a host's whole sequence on it: start-up, registration, effect and GUI
// instances, packets, one processing call for all instances, a controls-chunk round trip, release,
// the unload query, shut-down and unload. Prints each step's answer; exits 0 when every step succeeded and
// every host object's use count is back at its start.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/aax/testhost/aaxtesthost.h"

using namespace Platform::Aax;

namespace {

bool failed = false;

void Step(const char* name, Result result, Result expected = kSuccess) {
  std::printf("%-16s %d\n", name, result);
  if (result != expected) failed = true;
}

int Usage() {
  std::fprintf(stderr, "usage: kestrune-aaxhost MODULE [--instances N] [--frames N] [--journal]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string path = argv[1];
  int instances = 2;
  int frames = 512;
  bool journal = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--journal") == 0) {
      journal = true;
    } else if (std::strcmp(argv[i], "--instances") == 0 && i + 1 < argc) {
      instances = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  if (instances < 1 || frames < 1) return Usage();

  std::vector<std::string> leftover;
  {
    CAaxTestHost host;
    if (!host.Load(path)) {
      std::fprintf(stderr, "kestrune-aaxhost: %s\n", host.Error().c_str());
      return 1;
    }
    Step("Startup", host.Startup());
    uint64_t version = 0;
    Step("GetSDKVersion", host.Entries().getSdkVersion(&version));
    std::printf("%-16s 0x%016llX\n", "SDK version", static_cast<unsigned long long>(version));
    Step("Register", host.Register());
    std::vector<int> created;
    for (int i = 0; i < instances; ++i) {
      Result result = kErrorMissing;
      int index = host.CreateEffect(&result);
      Step("CreateEffect", result);
      if (index >= 0) created.push_back(index);
    }
    if (!created.empty()) {
      Step("CreateGui", host.CreateGui(created.front()));
      for (int index : created) Step("PostDirtyPackets", host.Effect(index)->PostDirtyPackets());
      Step("Process", host.Process(created, frames) ? kSuccess : kErrorMissing);
      std::vector<uint8_t> chunk;
      Step("GetChunk", host.GetChunk(created.front(), FourCC("elck"), &chunk));
      if (created.size() > 1) Step("SetChunk", host.SetChunk(created.back(), chunk));
      bool equal = false;
      Step("CompareChunk", host.CompareChunk(created.back(), chunk, &equal));
      if (created.size() > 1 && !equal) failed = true;
      Step("ReleaseGui", host.ReleaseGui(created.front()));
      for (int index : created) Step("ReleaseEffect", host.ReleaseEffect(index));
    }
    Step("CanUnloadNow", host.CanUnloadNow());
    Step("Shutdown", host.Shutdown());
    host.Unload();
    if (journal) {
      for (const auto& call : host.Journal().Calls()) {
        std::printf("%s %s %d %s\n", call.object.c_str(), call.interface.c_str(), call.slot, call.arguments.c_str());
      }
    }
    leftover = host.CountsOffStart();
  }
  for (const auto& count : leftover) std::printf("count not back at start: %s\n", count.c_str());
  if (!leftover.empty()) failed = true;
  std::printf("%s\n", failed ? "FAILED" : "OK");
  return failed ? 1 : 0;
}
