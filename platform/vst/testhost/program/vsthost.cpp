// kestrune-vsthost: loads a VST 2.4 module and reports what its effect answers, or renders a WAV file through it.
//   kestrune-vsthost info PLUGIN [--journal FILE]
//   kestrune-vsthost render PLUGIN IN.wav OUT.wav [--rate HZ] [--block FRAMES] [--param INDEX=VALUE]...
//                   [--state-in FILE] [--state-out FILE] [--offline] [--journal FILE]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst/testhost/vstinstance.h"
#include "platform/vst/testhost/vstmodule.h"
#include "platform/vst/testhost/wavfile.h"

namespace {

using Platform::Vst::EffectOp;

// Parses the command line, loads one module, makes one effect from it and hands that effect to
// either the report or the render path. Both paths open the effect and leave closing it to main,
// which then prints the faults, writes the journal if one was asked for and picks the exit status.
// Problems at run time travel as exceptions to the catch in main and end in status 1, while a
// command line that is not understood ends in status 2 before a module is loaded.
int Usage() {
  std::cerr << "usage: kestrune-vsthost info PLUGIN [--journal FILE]\n"
               "       kestrune-vsthost render PLUGIN IN.wav OUT.wav [--rate HZ] [--block FRAMES]\n"
               "                        [--param INDEX=VALUE]... [--state-in FILE] [--state-out FILE] [--offline]\n"
               "                        [--journal FILE]\n";
  return 2;
}

// The command line after the command's positional arguments.
struct Options {
  // Unset means the input file's own rate.
  std::optional<float> rate;
  int32_t block = 512;
  // Kept in command-line order with repeats, so for an index given twice the effect gets the later
  // value last.
  std::vector<std::pair<int32_t, float>> parameters;
  // Empty stands for an option that was not given.
  std::string stateIn, stateOut, journal;
  bool offline = false;
};

// A finite number; nothing when the text holds anything else.
template <class T>
std::optional<T> Number(const std::string& text) {
  // For an empty text strtod answers 0 and leaves end at the closing zero, so without this test
  // "=0.5" would set parameter 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Text left over after the number, as in "12x", is refused. The limit of 1e9 lies below 2^31, so
  // callers can cast the value to int32_t without overflow.
  if (*end != 0 || !std::isfinite(value) || std::fabs(value) > 1e9) return std::nullopt;
  return static_cast<T>(value);
}

// False for anything it does not know; `render` allows the render options.
bool ParseOptions(const std::vector<std::string>& args, size_t from, bool render, Options& options) {
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& option = args[i];
    // The one option without a value, so it is tested before a following argument is demanded and
    // consumed.
    if (option == "--offline" && render) {
      options.offline = true;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    // The next argument is the value whatever it looks like: in "--rate --offline" the second word
    // is taken as the rate and refused as no number.
    const std::string& value = args[++i];
    if (option == "--journal") {
      options.journal = value;
    } else if (!render) {
      return false;
    } else if (option == "--rate") {
      options.rate = Number<float>(value);
      if (!options.rate || *options.rate <= 0.0f) return false;
    } else if (option == "--block") {
      const auto block = Number<double>(value);
      // Accepts 1 to 1048576 frames; the shift binds tighter than the comparison. The last test
      // refuses fractions, since 2.5 casts to 2.
      if (!block || *block < 1 || *block > 1 << 20 || *block != static_cast<int32_t>(*block)) return false;
      options.block = static_cast<int32_t>(*block);
    } else if (option == "--param") {
      const auto equals = value.find('=');
      // "3=0.5" gives index 3 and value 0.5. Without '=' the whole text is read as the index, and
      // the missing number refuses the option below. The index is read as a double because a float
      // cannot tell 16777217 from 16777216.
      const auto index = Number<double>(value.substr(0, equals));
      const auto number = equals == std::string::npos ? std::nullopt : Number<float>(value.substr(equals + 1));
      if (!index || !number || *index != static_cast<int32_t>(*index)) return false;
      options.parameters.emplace_back(static_cast<int32_t>(*index), *number);
    } else if (option == "--state-in") {
      options.stateIn = value;
    } else if (option == "--state-out") {
      options.stateOut = value;
    } else {
      return false;
    }
  }
  return true;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a write error to light while it can still be thrown; the stream's
  // destructor would drop it. A failed open ends here too, as the stream is already in a failed
  // state.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The input's channels go to the effect's inputs (missing ones silent), block by block; the output has the
// effect's outputs, in the input's sample format, at the rate the effect ran at.
void Render(Platform::Vst::VstInstance& effect, const std::string& inPath, const std::string& outPath,
            const Options& options) {
  // Read before the effect is opened, so an unreadable input stops the run before any output is
  // written.
  const Platform::Vst::WavAudio in = Platform::Vst::ReadWavFile(inPath);
  const float rate = options.rate.value_or(static_cast<float>(in.rate));
  // Set ahead of Open so that an effect asking for the process level while it opens already gets
  // the right answer.
  effect.SetProcessLevel(options.offline ? Platform::Vst::ProcessLevel::Offline : Platform::Vst::ProcessLevel::Realtime);
  effect.Open();
  effect.SetSampleRate(rate);
  effect.SetBlockSize(options.block);
  // The state goes in before the parameters, so a --param value overrides what the state restored.
  if (!options.stateIn.empty()) effect.SetChunk(ReadBytes(options.stateIn), false);
  for (const auto& [index, value] : options.parameters) effect.SetParameter(index, value);
  effect.Resume();

  Platform::Vst::WavAudio out;
  // The WAV header holds a whole number, so a fraction is cut: at --rate 44100.5 the effect runs
  // at 44100.5 and the file says 44100.
  out.rate = static_cast<uint32_t>(rate);
  out.bits = in.bits;
  out.isFloat = in.isFloat;
  const size_t frames = in.Frames(), block = static_cast<size_t>(options.block);
  for (size_t at = 0; at < frames; at += block) {
    // The last block may be shorter: 1000 frames in blocks of 300 run as 300, 300, 300 and 100.
    const size_t count = std::min(block, frames - at);
    Platform::Vst::AudioChannels part(in.channels.size()), result;
    for (size_t c = 0; c < in.channels.size(); ++c)
      part[c].assign(in.channels[c].begin() + static_cast<long>(at), in.channels[c].begin() + static_cast<long>(at + count));
    effect.Process(part, result, false);
    // Makes the output channels on the first block; later, with the same count, it leaves the
    // samples gathered so far alone.
    out.channels.resize(result.size());
    for (size_t c = 0; c < result.size(); ++c) out.channels[c].insert(out.channels[c].end(), result[c].begin(), result[c].end());
  }
  effect.Suspend();
  // Taken after the last block, so it holds the state the effect ended in. GetChunk gets the same
  // flag as SetChunk above, so the file can serve as a later --state-in.
  if (!options.stateOut.empty()) WriteBytes(options.stateOut, effect.GetChunk(false));
  Platform::Vst::WriteWavFile(outPath, out);
}

std::string FourCCText(int32_t code) {
  std::string text;
  // The highest byte comes first: 0x41420043 gives "AB?C".
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    // Bytes from 0x80 up become '?' whether char is signed or not: they are either negative or
    // above 0x7F.
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

// The text, quoted, or what was wrong with it.
std::string Quoted(const Platform::Vst::TextResult& result) {
  std::string shown = "\"" + result.text + "\"";
  // Both notes can follow one text, since an effect that runs past the bound may leave no zero
  // within it.
  if (!result.terminated) shown += " (no zero within " + std::to_string(result.bound) + " bytes)";
  if (!result.guardIntact) shown += " (wrote past " + std::to_string(result.bound) + " bytes)";
  return shown;
}

void Info(Platform::Vst::VstModule& module, Platform::Vst::VstInstance& effect) {
  effect.Open();
  // Points into the effect's own record, which must not be used after Close; main closes the
  // effect once this function has returned.
  const Platform::Vst::EffectRecord& record = *effect.Record();
  std::printf("entry: %s\n", module.EntryName().c_str());
  std::printf("magic: %s\n", FourCCText(record.magic).c_str());
  std::printf("unique id: %s (%d)\n", FourCCText(record.uniqueId).c_str(), record.uniqueId);
  std::printf("version: 0x%08X\n", static_cast<unsigned>(record.version));
  std::printf("inputs: %d\noutputs: %d\n", record.inputCount, record.outputCount);
  std::printf("programs: %d\nparameters: %d\n", record.programCount, record.parameterCount);
  std::printf("flags: 0x%X\n", static_cast<unsigned>(record.flags));
  std::printf("initial delay: %d\n", record.initialDelay);
  std::printf("effect name: %s\n", Quoted(effect.Text(EffectOp::EffectName)).c_str());
  std::printf("vendor: %s\n", Quoted(effect.Text(EffectOp::VendorText)).c_str());
  std::printf("product: %s\n", Quoted(effect.Text(EffectOp::ProductText)).c_str());
  std::printf("vendor version: 0x%08X\n", static_cast<unsigned>(effect.VendorVersion()));
  std::printf("category: %d\n", effect.Category());
  std::printf("interface version: %d\n", effect.InterfaceVersion());
  std::printf("program: %s\n", Quoted(effect.Text(EffectOp::GetProgramName)).c_str());
  for (int32_t i = 0; i < record.parameterCount; ++i) {
    std::printf("parameter %d: name %s, display %s, label %s, value %g\n", i,
                Quoted(effect.Text(EffectOp::GetParameterName, i)).c_str(),
                Quoted(effect.Text(EffectOp::GetParameterDisplay, i)).c_str(),
                Quoted(effect.Text(EffectOp::GetParameterLabel, i)).c_str(), effect.GetParameter(i));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool info = args.size() >= 2 && args[0] == "info";
  const bool render = args.size() >= 4 && args[0] == "render";
  Options options;
  // Options begin after the command and its paths: at index 2 for info, at 4 for render.
  if ((!info && !render) || !ParseOptions(args, info ? 2 : 4, render, options)) return Usage();
  try {
    auto module = Platform::Vst::VstModule::Load(args[1]);
    auto effect = module->Instantiate();
    if (info) {
      Info(*module, *effect);
    } else {
      Render(*effect, args[2], args[3], options);
    }
    // Closing comes before the faults and the journal are read, because a bad answer to it is a
    // fault itself.
    const bool closed = effect->Close();
    for (const std::string& fault : effect->Faults()) std::printf("fault: %s\n", fault.c_str());
    if (!options.journal.empty()) {
      std::ofstream out(options.journal);
      effect->Journal().WriteJsonLines(out);
      if (!out) throw std::runtime_error("cannot write " + options.journal);
    }
    // A single fault makes the run fail, even when the report or the WAV file came out whole.
    return closed && effect->Faults().empty() ? 0 : 1;
  } catch (const std::exception& e) {
    // A throw out of Info or Render skips the fault list and the journal; the effect is then left
    // to its destructor.
    std::cerr << "kestrune-vsthost: " << e.what() << '\n';
    return 1;
  }
}
