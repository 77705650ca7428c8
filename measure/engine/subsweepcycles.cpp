/*
 * Supports a test that repeats its sweep until enough cycles confirm each other. It cuts the noise
 * stretch out of a recording, compares the results of two cycles, and marks each cycle that has an
 * agreeing partner. The verdict turns those marks into the cycles to keep or a request for another
 * one, and the progress follows from the same counts.
 */
#include "measure/engine/subsweepcycles.h"

#include <algorithm>
#include <cmath>

#include "core/shared/formatstring.h"

namespace Kestrune::TestScenarios {

std::vector<float> SubsweepNoisePart(const std::vector<float>& microphone, size_t sweepLength, uint32_t inputRate,
                                     uint32_t interSignalSilenceMs) {
  const size_t n = microphone.size();
  const size_t m = sweepLength + static_cast<size_t>(inputRate) * 100 / 1000;
  const size_t least = static_cast<size_t>(interSignalSilenceMs / 2) * inputRate / 1000;
  // The first test guards the unsigned subtraction, which would wrap for a recording shorter than
  // m.
  if (n <= m || n - m <= least) return {};
  size_t transform = 1;
  while (transform < sweepLength) transform <<= 1;
  // A sweep part of 96000 samples gives a transform of 131072, and the noise stops there or at the
  // end of the recording.
  const size_t end = std::min(n, m + transform);
  return {microphone.begin() + static_cast<std::ptrdiff_t>(m), microphone.begin() + static_cast<std::ptrdiff_t>(end)};
}

bool CompareSubAflData(const CIAflNoiseData& a, const CIAflNoiseData& b, const LogLine& log) {
  const std::vector<SAflPoint>& pa = a.GetWindowedPoints();
  const std::vector<SAflPoint>& pb = b.GetWindowedPoints();
  // Must come first: the edge checks below read the front and back points, which an empty window
  // lacks.
  if (pa.size() < 5 || pb.size() < 5) {
    log(FormatString("SUB SWEEP TEST: CompareSubAflData removing point %zu < 5 || %zu < 5", pa.size(), pb.size()));
    return false;
  }
  if (std::fabs(pa.front().Frequency - pb.front().Frequency) > 15.0) {
    log(FormatString("SUB SWEEP TEST: CompareSubAflData removing point [%fHz - %fHz] > 15.0", pa.front().Frequency,
                     pb.front().Frequency));
    return false;
  }
  if (std::fabs(pa.back().Frequency - pb.back().Frequency) > 50.0) {
    log(FormatString("SUB SWEEP TEST: CompareSubAflData removing point [%fHz - %fHz] > 50.0", pa.back().Frequency,
                     pb.back().Frequency));
    return false;
  }
  // The cheap edge checks are done by now; one point more than 2 dB off in either direction
  // rejects the pair.
  const std::shared_ptr<CAflNoiseData> difference = SubtractAflNoiseData(a, b);
  for (const SAflPoint& point : difference->GetWindowedPoints()) {
    if (std::fabs(point.Response) > 2.0) {
      log(FormatString("SUB SWEEP TEST: CompareSubAflData removing point [%f] > 2.0 at %fHz", point.Response,
                       point.Frequency));
      return false;
    }
  }
  return true;
}

std::vector<bool> FindPartners(size_t count, const std::function<bool(size_t, size_t)>& agree) {
  std::vector<bool> partnered(count, false);
  for (size_t i = 0; i < count; ++i) {
    // The search for a cycle ends at its first partner. Each pair may be asked in both orders, and
    // a lone cycle gets no partner.
    for (size_t j = 0; j < count && !partnered[i]; ++j) partnered[i] = j != i && agree(i, j);
  }
  return partnered;
}

SSubsweepVerdict JudgeSubsweepCycles(const std::vector<bool>& hasPartner, size_t required, size_t maxCycles,
                                     size_t acceptedCount) {
  SSubsweepVerdict verdict;
  verdict.acceptedCount = acceptedCount;
  const size_t n = hasPartner.size();
  // Too few cycles for a verdict: the caller's accepted count goes back unchanged.
  if (n < required) return verdict;
  std::vector<size_t> accepted;
  for (size_t i = 0; i < n; ++i) {
    if (hasPartner[i]) accepted.push_back(i);
  }
  verdict.finish = true;
  if (accepted.size() == n) {
    for (size_t i = 0; i < n; ++i) verdict.kept.push_back(i);
    return verdict;
  }
  // The limit ends the test even without agreement. The early return above guarantees n >=
  // required, so the start index cannot wrap.
  if (n >= maxCycles) {
    for (size_t i = n - required; i < n; ++i) verdict.kept.push_back(i);
    return verdict;
  }
  // Reached only with outliers below the limit. With required = 3, flags 1, 0, 1 ask for another
  // cycle, while 1, 0, 1, 1 keep cycles 0, 2 and 3.
  verdict.acceptedCount = accepted.size();
  if (accepted.size() < required) {
    verdict.finish = false;
    verdict.notEnough = true;
    return verdict;
  }
  verdict.kept.assign(accepted.begin(), accepted.begin() + static_cast<std::ptrdiff_t>(required));
  return verdict;
}

// Both divisors must be above 0. With 2 of 3 accepted and 4 of 10 cycles done, the larger of 66
// and 40 is shown.
int SubsweepProgress(size_t accepted, size_t required, size_t cycles, size_t maxCycles) {
  return static_cast<int>(std::min<size_t>(100, std::max(accepted * 100 / required, cycles * 100 / maxCycles)));
}

}  // namespace Kestrune::TestScenarios
