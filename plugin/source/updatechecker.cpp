#include "plugin/source/updatechecker.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include <juce_core/juce_core.h>

#include "core/shared/logger.h"
#include "plugin/source/asciicase.h"
#include "plugin/source/latestversions.h"

namespace {

constexpr const char* kMethodPath = "/InstallService.svc/rest/GetVersions";
// At the slowest the HTTP library accepts, one piece takes 5 s.
constexpr size_t kReadPieceBytes = 512;

int TimeoutMs(bool interactive) {
  return interactive ? UpdateChecker::InteractiveTimeoutMs : UpdateChecker::AutomaticTimeoutMs;
}

// A version part as the standard stoi reads it, kept as its sign and its digits without leading zeros, so that a
// part of any length has a value. Throws std::invalid_argument "invalid stoi argument" without digits.
struct PartValue {
  bool negative = false;
  std::string digits;  // "" for zero

  explicit PartValue(const std::string& part) {
    size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    const size_t first = i;
    while (i < part.size() && std::isdigit(static_cast<unsigned char>(part[i]))) ++i;
    if (i == first) throw std::invalid_argument("invalid stoi argument");
    const size_t significant = part.find_first_not_of('0', first);
    if (significant < i) digits = part.substr(significant, i - significant);
    if (digits.empty()) negative = false;
  }

  // -1, 0 or 1.
  static int Compare(const PartValue& a, const PartValue& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                                                        : a.digits.compare(b.digits);
    magnitude = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
    return a.negative ? -magnitude : magnitude;
  }
};

}  // namespace

std::vector<std::string> SplitVersion(const std::string& version) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= version.size()) {
    const size_t dot = version.find('.', start);
    const size_t end = dot == std::string::npos ? version.size() : dot;
    if (end > start) parts.push_back(version.substr(start, end - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

int CompareVersions(const std::string& a, const std::string& b) {
  try {
    const auto partsA = SplitVersion(a);
    const auto partsB = SplitVersion(b);
    for (size_t i = 0; i < std::min(partsA.size(), partsB.size()); ++i) {
      const int order = PartValue::Compare(PartValue(partsA[i]), PartValue(partsB[i]));
      if (order != 0) return order < 0 ? 2 : 0;
    }
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
  }
  return 1;
}

bool IsWebAddress(const std::string& address) {
  // The address comes from the network and need not be UTF-8.
  return StartsWithLower(address, "https://") || StartsWithLower(address, "http://");
}

UpdateChecker::UpdateChecker(UpdateAvailableCallback onUpdateAvailable, UpToDateCallback onUpToDate,
                             ErrorCallback onError, Build build, std::string serviceAddress)
    : OnUpdateAvailable(std::move(onUpdateAvailable)),
      OnUpToDate(std::move(onUpToDate)),
      OnError(std::move(onError)),
      build_(std::move(build)),
      serviceAddress_(std::move(serviceAddress)) {}

void UpdateChecker::Check(bool interactive) {
  bool reported = false;  // a callback that throws must not be followed by the error callback
  try {
    std::string answer;
    bool read = false;
    if (!Fetch(interactive, answer, read)) {
      if (OnError) OnError();
      return;
    }
    if (read) ReportAnswer(answer, reported);
  } catch (const std::exception& e) {
    KESTRUNE_LOG_CAUGHT(e);
    if (!reported && OnError) OnError();
  }
}

bool UpdateChecker::Fetch(bool interactive, std::string& answer, bool& read) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(interactive));
  const auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inPostData)
                           .withHttpRequestCmd("GET")
                           .withConnectionTimeoutMs(TimeoutMs(interactive));
  const std::unique_ptr<juce::InputStream> stream = juce::URL(serviceAddress_ + kMethodPath).createInputStream(options);
  if (!stream) return false;
  const juce::int64 length = stream->getTotalLength();
  if (length == 0) return true;  // an empty answer: nothing to report
  if (length > MaxAnswerBytes) return false;
  // An answer of unknown length (chunked, or without Content-Length) is read to its end. The HTTP library only
  // gives up below 100 bytes a second and a read returns once it is full, so the answer is read in small pieces
  // against the time-out of the whole exchange: a service that trickles it in must not hold the thread for minutes.
  const size_t wanted = length > 0 ? static_cast<size_t>(length) : static_cast<size_t>(MaxAnswerBytes) + 1;
  answer.resize(wanted);
  size_t got = 0;
  while (got < wanted) {
    if (std::chrono::steady_clock::now() >= deadline) {
      Kestrune::g_Logger.Print(Kestrune::LogLevel::Warning, "Update check: the answer took longer than its time-out");
      return false;
    }
    const size_t piece = std::min(wanted - got, kReadPieceBytes);
    const int n = stream->read(answer.data() + got, static_cast<int>(piece));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  answer.resize(got);
  if (length > 0 ? got < wanted : got > static_cast<size_t>(MaxAnswerBytes)) return false;
  read = true;
  return true;
}

void UpdateChecker::ReportAnswer(const std::string& answer, bool& reported) {
  SLatestVersions latest;
  latest.FromString(answer);
  const SProduct* product = nullptr;
  for (const SProduct& candidate : latest.Products)
    if (candidate.Name == build_.productId) {
      product = &candidate;
      break;
    }
  if (!product) return;
  const SPlatform* platform = nullptr;
  for (const SPlatform& candidate : product->Platforms)
    if (candidate.Name == build_.platformName) {
      platform = &candidate;
      break;
    }
  if (!platform) return;

  const auto own = SplitVersion(build_.version);
  // The newest release of the own major version. A single pass instead of a sort: the comparison counts versions
  // with a part that is not a number as equal to all others, which is no ordering a sort may be given.
  const SVersion* newest = nullptr;
  for (const SVersion& version : platform->Versions) {
    if (version.Status != "Release" || version.Version.size() > MaxVersionBytes) continue;
    const auto parts = SplitVersion(version.Version);
    if (parts.empty() || own.empty() || parts[0] != own[0]) continue;
    if (!newest || CompareVersions(newest->Version, version.Version) == 2) newest = &version;
  }

  // Nothing of the own major version released counts as up to date.
  if (newest && CompareVersions(build_.version, newest->Version) == 2) {
    std::string download = newest->DownloadUrl;
    if (!download.empty() && !IsWebAddress(download)) {
      Kestrune::g_Logger.Print(Kestrune::LogLevel::Warning, "Update download address refused: not an http or https address");
      download.clear();
    }
    reported = true;
    if (OnUpdateAvailable) OnUpdateAvailable(build_.version, newest->Version, newest->Changelog, download);
  } else {
    reported = true;
    if (OnUpToDate) OnUpToDate(build_.version);
  }
}
