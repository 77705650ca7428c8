// The controls chunk on arbitrary bytes: the chunk parser reads the data area, and an effect with the plug-in's
// parameters restores and compares it. A record that is not whole and valid leaves every value as it was; a
// whole one reads back the same after it is written again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugin/aax/aax_cchunkdataparser.h"
#include "plugin/aax/aax_ceffectparameters.h"
#include "plugin/aax/pluginparameters.h"

namespace {

using namespace Kestrune::Aax;

class CFuzzEffect : public AAX_CEffectParameters {
 public:
  CFuzzEffect() {
    AddPluginParameters(parameterManager_, packetDispatcher_,
                        {{"Calibration bypass", 1.0f}, {"Mono monitoring", 0.0f}, {"Plugin mode", 0.0f}});
    AddFilteredParameter(kMasterBypassId);
  }
  // Normalized values in index order, so that two snapshots compare directly with ==.
  std::vector<double> Values() const {
    std::vector<double> values;
    for (int32_t i = 0; i < parameterManager_.NumParameters(); ++i) {
      values.push_back(parameterManager_.GetParameter(i)->GetNormalizedValue());
    }
    return values;
  }
};

// Order counts: the same entries in another sequence are not equal.
bool SameEntries(const std::vector<DataValue>& a, const std::vector<DataValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || !(a[i].name == b[i].name) || a[i].value != b[i].value || !(a[i].text == b[i].text)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 1 MiB are skipped, which also keeps the size within the int32_t of the header.
  if (size > (1u << 20)) return 0;
  // The buffer ends at the last input byte, so a parser that trusts a length in the data too far
  // reads outside it.
  std::vector<uint8_t> record(sizeof(Platform::Aax::ChunkHeader) + size);
  auto* chunk = reinterpret_cast<Platform::Aax::ChunkHeader*>(record.data());
  // The size counts the data area alone, without the header.
  chunk->size = static_cast<int32_t>(size);
  chunk->id = AAX_CEffectParameters::kControlsChunkId;
  if (size) std::memcpy(chunk->Data(), data, size);

  AAX_CChunkDataParser parser;
  const bool whole = parser.LoadChunk(chunk);
  bool known = whole;
  // One entry of unknown type is enough to skip the round trip below.
  for (const auto& entry : parser.Entries()) known = known && entry.type != DataValue::kUnknown;
  if (known) {
    // Written back, the entries read the same.
    std::vector<uint8_t> copy(sizeof(Platform::Aax::ChunkHeader) + parser.GetChunkDataSize());
    auto* written = reinterpret_cast<Platform::Aax::ChunkHeader*>(copy.data());
    if (parser.GetChunkData(written) != 0) std::abort();
    AAX_CChunkDataParser reread;
    if (!reread.LoadChunk(written) || !SameEntries(parser.Entries(), reread.Entries())) std::abort();
  }

  auto* effect = new CFuzzEffect;
  effect->AddRef();
  const std::vector<double> before = effect->Values();
  // SetChunk has to answer 0 even for a broken record; a refusal shows only in the unchanged
  // values.
  if (effect->SetChunk(AAX_CEffectParameters::kControlsChunkId, chunk) != 0) std::abort();
  bool hasNaN = false;
  for (const auto& entry : parser.Entries()) {
    double value;
    std::memcpy(&value, &entry.value, sizeof value);
    const bool parameter = entry.name == AAX_CString("0") || entry.name == AAX_CString("1") || entry.name == AAX_CString("2");
    // A NaN counts only under a parameter's name. One is enough to refuse the whole record: with a
    // valid "0" and a NaN in "1", parameter "0" must keep its value too.
    hasNaN = hasNaN || (entry.type == DataValue::kDouble && std::isnan(value) && parameter);
  }
  if ((!whole || hasNaN) && effect->Values() != before) std::abort();
  for (double value : effect->Values()) {
    // Written as a negated range test so that NaN aborts as well: both of its comparisons are
    // false, while value < 0.0 || value > 1.0 would let it pass.
    if (!(value >= 0.0 && value <= 1.0)) std::abort();
  }
  bool equal = false;
  // The answer is not checked; the call only has to get through arbitrary data.
  effect->CompareActiveChunk(chunk, &equal);
  effect->Release();
  return 0;
}
