// kestrune-run [INPUT.wav] [--profile FILE] [--out FILE]: plays INPUT (or the demonstration signal) through the
// system-wide engine on the simulated machine, corrected with the profile, and writes what the headphones
// play to corrected.wav (or FILE).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ambivox/audio/run/correctionrun.h"
#include "core/shared/logger.h"

using namespace Kestrune::Audio;

namespace {

// The carriage return redraws the same line, and the flush is needed because no newline follows.
// The fraction must lie in 0 to 1: 0.5 fills 20 of 40 places, while more than 1 would make the
// padding length negative. Run's cap keeps to this.
void ShowProgress(double fraction) {
  constexpr int kWidth = 40;
  const int filled = static_cast<int>(fraction * kWidth);
  std::printf("\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(kWidth - filled, ' ').c_str(),
              static_cast<int>(fraction * 100));
  std::fflush(stdout);
}

void PrintSummary(const SRunSummary& s, const SRunArguments& arguments) {
  std::printf("Input:              %s\n", s.input.c_str());
  std::printf("Profile:            %s\n", arguments.profile.string().c_str());
  std::printf("Engine input:       %s\n", s.engineInput.c_str());
  std::printf("Output device:      %s\n", s.engineOutput.c_str());
  std::printf("Filter:             %s, latency %d frames (%.2f ms)\n", s.filterType.c_str(), s.filterLatencyFrames,
              s.filterLatencyMs);
  // NaN means that no latency was measured, and it would otherwise be printed as a number.
  if (std::isnan(s.engineLatencyMs))
    std::printf("Engine latency:     not measured\n");
  else
    std::printf("Engine latency:     %.2f ms capture to playback (%.2f ms with the filter)\n", s.engineLatencyMs,
                s.engineLatencyMs + s.filterLatencyMs);
  std::printf("Audio thread CPU:   %.2f %% of one core\n", s.cpuShare * 100.0);
  std::printf("Peak levels:        in %.1f dBFS, out %.1f dBFS\n", s.inputPeakDb, s.outputPeakDb);
  std::printf("Glitches:           %zu\n", s.glitches);
  std::printf("Dropped buffers:    %llu flush(es)\n", static_cast<unsigned long long>(s.flushes));
  std::printf("Wrote:              %s (%.1f s of audio)\n", arguments.output.string().c_str(), s.audioSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  // Progress is drawn only on a terminal, so redirected output holds just the summary. The null
  // pointer passed otherwise becomes an empty function, which Run tests before calling.
  const bool terminal = isatty(STDOUT_FILENO);
  try {
    const SRunArguments arguments =
        SRunArguments::Parse(std::vector<std::string>(argv + 1, argv + argc), KESTRUNE_DEMO_PROFILE);
    const SRunSummary summary = CCorrectionRun::Run(arguments, terminal ? ShowProgress : nullptr);
    // Ends the progress line, which has no newline of its own; the error paths do the same.
    if (terminal) std::printf("\n");
    PrintSummary(summary, arguments);
    return 0;
  } catch (const CRunError& e) {
    // Must stand before the std::exception handler, which would also catch this derived type. Exit
    // code 2 marks a fault the user can mend, 1 anything else.
    if (terminal) std::printf("\n");
    std::fprintf(stderr, "kestrune-run: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    if (terminal) std::printf("\n");
    std::fprintf(stderr, "kestrune-run: %s\n", e.what());
    return 1;
  }
}
