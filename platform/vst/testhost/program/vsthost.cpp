// kestrune-vsthost: loads a VST 2.4 module and reports what its effect answers.
//   kestrune-vsthost info PLUGIN [--journal FILE]

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/vst/testhost/vstinstance.h"
#include "platform/vst/testhost/vstmodule.h"

namespace {

using Platform::Vst::EffectOp;

int Usage() {
  std::cerr << "usage: kestrune-vsthost info PLUGIN [--journal FILE]\n";
  return 2;
}

std::string FourCCText(int32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

// The text, quoted, or what was wrong with it.
std::string Quoted(const Platform::Vst::TextResult& result) {
  std::string shown = "\"" + result.text + "\"";
  if (!result.terminated) shown += " (no zero within " + std::to_string(result.bound) + " bytes)";
  if (!result.guardIntact) shown += " (wrote past " + std::to_string(result.bound) + " bytes)";
  return shown;
}

void Info(Platform::Vst::VstModule& module, Platform::Vst::VstInstance& effect) {
  effect.Open();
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
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || args[0] != "info") return Usage();
  std::string journal;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--journal" && i + 1 < args.size()) {
      journal = args[++i];
    } else {
      return Usage();
    }
  }
  try {
    auto module = Platform::Vst::VstModule::Load(args[1]);
    auto effect = module->Instantiate();
    Info(*module, *effect);
    const bool closed = effect->Close();
    for (const std::string& fault : effect->Faults()) std::printf("fault: %s\n", fault.c_str());
    if (!journal.empty()) {
      std::ofstream out(journal);
      effect->Journal().WriteJsonLines(out);
      if (!out) throw std::runtime_error("cannot write " + journal);
    }
    return closed && effect->Faults().empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "kestrune-vsthost: " << e.what() << '\n';
    return 1;
  }
}
