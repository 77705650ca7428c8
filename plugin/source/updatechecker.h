#pragma once

#include <functional>
#include <string>
#include <vector>

// One check of the product and version service for a newer release of the plug-in's own major version. The
// checker shows nothing: it reports through at most one of its three callbacks, each of which may be empty.
class UpdateChecker {
 public:
  // Own version, newest version, its changelog, its download address (empty unless an http or https address).
  using UpdateAvailableCallback = std::function<void(const std::string&, const std::string&, const std::string&,
                                                     const std::string&)>;
  using UpToDateCallback = std::function<void(const std::string&)>;
  using ErrorCallback = std::function<void()>;

  // What a build looks up in the answer.
  struct Build {
    std::string productId;
    std::string platformName;
    std::string version;
  };
  static Build VstBuild() { return {"AurelayVSTPlugin4", "Win64", "4.4.10.11"}; }
  static Build AaxBuild() { return {"AurelayAAXPlugin4", "Win32", "4.4.10.11"}; }

  static constexpr int InteractiveTimeoutMs = 7500;
  // The HTTP library's own default waits for ever for an answer once connected; the automatic check runs where
  // the editor opens, so it gets a bound of its own, more patient than a user's.
  static constexpr int AutomaticTimeoutMs = 15000;
  // More than this is not an answer of the service.
  static constexpr int MaxAnswerBytes = 4 * 1024 * 1024;
  // Nor is a longer version text a release: each comparison reads both texts whole, and an answer of many
  // versions against one of megabytes would hold the check for minutes.
  static constexpr size_t MaxVersionBytes = 256;

  // `serviceAddress`: scheme and host of the service, without the method's path.
  UpdateChecker(UpdateAvailableCallback onUpdateAvailable, UpToDateCallback onUpToDate, ErrorCallback onError,
                Build build, std::string serviceAddress);

  // Runs one check on the calling thread; any callback is called before it returns. `interactive` (the user
  // asked) sets a time-out of 7500 ms, else AutomaticTimeoutMs. Never throws.
  void Check(bool interactive);
  // What Check does with the answer it has read: at most one callback, as the answer says. `reported` is set
  // before a callback is called.
  void ReportAnswer(const std::string& answer, bool& reported);

  UpdateAvailableCallback OnUpdateAvailable;
  UpToDateCallback OnUpToDate;
  ErrorCallback OnError;

 private:
  // False when no answer could be obtained; `answer` stays empty for an empty one.
  bool Fetch(bool interactive, std::string& answer, bool& read);

  Build build_;
  std::string serviceAddress_;
};

// A version text split at every "."; empty parts are left out ("4..4." gives 4 and 4).
std::vector<std::string> SplitVersion(const std::string& version);

// 1 when the versions are equal, 2 when `a` is older than `b`, 0 when it is newer. Parts are compared pairwise
// as numbers (leading white space skipped, an optional sign, the digits up to the first other character), as
// far as both texts have parts; parts of any length compare by value. A part without digits is reported and the
// versions count as equal.
int CompareVersions(const std::string& a, const std::string& b);

// Whether `address` is an http or https address (the scheme in any letter case), the only kind the plug-in
// opens of what the network names.
bool IsWebAddress(const std::string& address);
