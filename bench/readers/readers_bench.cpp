// Memory of the readers on hostile files: how far the resident memory of a fresh process rises while it reads
// (or refuses) each one, against the file's size.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/dsp/afresponse.h"
#include "core/dsp/projectheader.h"
#include "core/shared/json/jsonarchivescope.h"
#include "core/shared/json/jsonobject.h"
#include "core/shared/tests/gzipofzeros.h"
#include "core/shared/textconversion.h"
#include "core/shared/zlib/zlib.h"
#include "measure/project/measurementproject.h"

namespace {

namespace fs = std::filesystem;
using namespace Kestrune;

constexpr double MiB = 1024.0 * 1024.0;

// A folder of this process for the input files, removed at exit.
const fs::path& Folder() {
  static const struct Folder {
    fs::path path = fs::temp_directory_path() / ("readers_bench_" + std::to_string(getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

fs::path WriteFile(const std::string& name, const std::string& head, const std::string& body, const std::string& tail) {
  const fs::path path = Folder() / name;
  std::ofstream(path, std::ios::binary) << head << body << tail;
  return path;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `reader` in a child process; how far its resident memory rose above where it started, in MiB.
double PeakGrowthMiB(const std::function<void()>& reader) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const long start = ResidentKiB();
    try {
      reader();
    } catch (const std::exception&) {
      // refused: what it took until then counts the same
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double grown = static_cast<double>(usage.ru_maxrss - start) / 1024.0;
    if (::write(channel[1], &grown, sizeof grown) != sizeof grown) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  double grown = -1;
  if (::read(channel[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(channel[0]);
  waitpid(child, nullptr, 0);
  return grown;
}

void Report(benchmark::State& state, const fs::path& input, const std::function<void()>& read) {
  double peak = 0;
  for (auto _ : state) peak = PeakGrowthMiB(read);
  state.counters["input_MiB"] = static_cast<double>(fs::file_size(input)) / MiB;
  state.counters["peak_MiB"] = peak;
}

// 1 MB that inflates to 1 GiB, inflated with the default limit.
void BM_GzipBomb(benchmark::State& state) {
  const std::vector<uint8_t> bomb = Testing::GzipOfZeros(size_t{1} << 30);
  const fs::path path = WriteFile("bomb.gz", std::string(bomb.begin(), bomb.end()), "", "");
  Report(state, path, [&] {
    std::ifstream in(path, std::ios::binary);
    const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ZLib::Decompress(packed.data(), packed.size());
  });
}
BENCHMARK(BM_GzipBomb)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same bomb as the data of a compressed calibration project.
void BM_ProjectBomb(benchmark::State& state) {
  DSP::CProjectHeader header;
  header.Version = "3.0.0.0";
  header.Compressed = true;
  header.Parts = {{"ksproj", -1}};
  const std::vector<uint8_t> bomb = Testing::GzipOfZeros(size_t{1} << 30);
  const fs::path path = WriteFile("bomb.ksproj", header.ToXml() + '\x1B', std::string(bomb.begin(), bomb.end()), "");
  Report(state, path, [&] { Project::CMeasurementProject().Read(ToUtf16(path.string()), ""); });
}
BENCHMARK(BM_ProjectBomb)->Iterations(1)->Unit(benchmark::kMillisecond);

struct NamedRecord : Serialization::Json::JsonObject {
  std::string name;
  void Serialize(Serialization::Json::JsonArchive& archive, const Serialization::Json::JsonValue* value,
                 bool inlineMembers) override {
    Serialization::Json::JsonArchiveScope scope(archive, value, inlineMembers);
    scope.Field("Name", name);
  }
};

// A JSON file holding one string of 200 MB, read with a bound above it.
void BM_LargeJsonString(benchmark::State& state) {
  const size_t size = size_t{200} << 20;
  const fs::path path = WriteFile("large.json", "{\"Name\":\"", std::string(size, 'n'), "\"}");
  Report(state, path, [&] {
    std::ifstream in(path, std::ios::binary);
    NamedRecord record;
    record.FromStream(in, size + 16);
    if (record.name.size() != size) std::abort();
  });
}
BENCHMARK(BM_LargeJsonString)->Iterations(1)->Unit(benchmark::kMillisecond);

// 40 MB of "1," on one line.
void BM_LargeCurveText(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 20000000; ++i) text += "1,";
  const fs::path path = WriteFile("large.txt", text, "", "");
  text = std::string();
  Report(state, path, [&] {
    std::ifstream in(path, std::ios::binary);
    DSP::ParseCurveStream(in);
  });
}
BENCHMARK(BM_LargeCurveText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
