/*
 * Answers the host's questions about an effect's parameters by looking them up in the parameter
 * manager, and turns their values into one chunk and back. Initialize must come first: it makes
 * the host wrappers, has InitializeEffect build the parameters and then filters the bypass out of
 * the chunk. Host updates go to the parameter, mark its packets dirty and raise the change count.
 * Saving, restoring and comparing share one chunk parser, so each replaces what the one before
 * left there, and GetChunk depends on the size that GetChunkSize cached.
 */
#include "plugin/aax/aax_ceffectparameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Kestrune::Aax {
namespace {

// Bounds only the copy that is split into lines; the fallback in GetParameterNameOfLength hands
// out the shortened name uncut.
constexpr size_t kMaxNameCopy = 255;

// Runs `use` on the parameter of `id`: -20001 for an unknown identifier, else 0.
template <class Use>
Result WithParameter(const AAX_CParameterManager& manager, const char* id, Use use) {
  AAX_IParameter* parameter = manager.GetParameterByID(id);
  if (parameter == nullptr) return kErrorNoParameter;
  use(*parameter);
  return kSuccess;
}

// 1.15 becomes 1.0 and -0.2 becomes 0.0. A NaN fails both comparisons and comes back unchanged.
double Limited(double value) { return value > 1.0 ? 1.0 : value < 0.0 ? 0.0 : value; }

// A parameter's value as the controls chunk takes it: the first kind the parameter answers, in this order.
struct ChunkValue {
  enum class Kind { kFloat, kInt32, kBool, kDouble, kString, kNone } kind = Kind::kNone;
  float real = 0.0f;
  int32_t integer = 0;
  bool flag = false;
  double precise = 0.0;
  AAX_CString text;
};

// The order of the attempts is part of the saved format: a parameter that answers both as float
// and as double is a float here, and BuildChunkData, SetChunk and CompareActiveChunk all pick
// their entry type from this kind.
ChunkValue ValueOf(const AAX_IParameter& parameter) {
  ChunkValue value;
  using Kind = ChunkValue::Kind;
  if (parameter.GetValueAsFloat(&value.real)) {
    value.kind = Kind::kFloat;
  } else if (parameter.GetValueAsInt32(&value.integer)) {
    value.kind = Kind::kInt32;
  } else if (parameter.GetValueAsBool(&value.flag)) {
    value.kind = Kind::kBool;
  } else if (parameter.GetValueAsDouble(&value.precise)) {
    value.kind = Kind::kDouble;
  } else if (parameter.GetValueAsString(&value.text)) {
    value.kind = Kind::kString;
  }
  return value;
}

}  // namespace

AAX_CEffectParameters::~AAX_CEffectParameters() {
  // The manager was given a bare pointer to the automation wrapper, so its parameters go while
  // that wrapper still exists.
  parameterManager_.RemoveAllParameters();
  ReleaseHostWrappers();
}

template <class Visit>
bool AAX_CEffectParameters::ForEachChunkParameter(Visit visit) {
  int32_t count = 0;
  GetNumberOfParameters(&count);
  for (int32_t index = 0; index < count; ++index) {
    AAX_IParameter* parameter = parameterManager_.GetParameter(index);
    // A skipped parameter does not end the walk, so an effect whose parameters are all filtered
    // still yields true.
    if (parameter == nullptr || IsFiltered(parameter->Identifier())) continue;
    if (!visit(*parameter)) return false;
  }
  return true;
}

Result AAX_CEffectParameters::InnerQueryInterface(const IID& iid, void** object) {
  if (object == nullptr || (iid != kIidEffectParameters && iid != kIidEffectParametersV2)) {
    return CACFUnknown::InnerQueryInterface(iid, object);
  }
  *object = static_cast<AAX_IACFEffectParameters_V2*>(this);
  AddRef();
  return kSuccess;
}

void AAX_CEffectParameters::ReleaseHostWrappers() {
  // The dispatcher holds the controller as a bare pointer and must drop it before the reset below
  // deletes the wrapper.
  packetDispatcher_.Initialize(nullptr, this);
  controller_.reset();
  automation_.reset();
  transport_.reset();
}

Result AAX_CEffectParameters::Initialize(IACFUnknown* controller) {
  // A held controller wrapper is the mark of an initialised effect. It stays set when
  // InitializeEffect fails, so a retry also starts by cleaning up.
  if (controller_) Uninitialize();
  controller_ = std::make_unique<AAX_VController>(controller);
  automation_ = std::make_unique<AAX_VAutomationDelegate>(controller);
  transport_ = std::make_unique<AAX_VTransport>(controller);
  // The manager and the dispatcher get their host objects before InitializeEffect, so that
  // parameters built there find both in place.
  parameterManager_.Initialize(automation_.get());
  packetDispatcher_.Initialize(controller_.get(), this);
  const Result result = InitializeEffect();
  if (result != kSuccess) return result;
  // The bypass can be looked up only now, since InitializeEffect is what builds the parameters.
  AAX_CString bypass;
  GetMasterBypassParameter(&bypass);
  AddFilteredParameter(bypass.Get());
  return kSuccess;
}

Result AAX_CEffectParameters::Uninitialize() {
  parameterManager_.RemoveAllParameters();
  // Takes the automation pointer away from the manager before ReleaseHostWrappers deletes the
  // object behind it.
  parameterManager_.Initialize(nullptr);
  ReleaseHostWrappers();
  return kSuccess;
}

Result AAX_CEffectParameters::NotificationReceived(uint32_t type, const void* data, uint32_t size) {
  // Other notifications, and blocks too short to hold the integer, are ignored and still reported
  // as success.
  if (type != kPreviewNotification || data == nullptr || size < sizeof(int32_t)) return kSuccess;
  if (AAX_IParameter* preview = parameterManager_.GetParameterByID(kPreviewId)) {
    int32_t word = 0;
    // Copied bytewise because `data` carries no promise of alignment for an int32_t.
    std::memcpy(&word, data, sizeof word);
    preview->SetValueWithBool(word != 0);
  }
  return kSuccess;
}

Result AAX_CEffectParameters::GetNumberOfParameters(int32_t* count) const {
  *count = parameterManager_.NumParameters();
  return kSuccess;
}

Result AAX_CEffectParameters::GetMasterBypassParameter(AAX_IString* id) const {
  id->Set(parameterManager_.GetParameterByID(kMasterBypassId) ? kMasterBypassId : "");
  return kSuccess;
}

Result AAX_CEffectParameters::GetParameterIsAutomatable(const char* id, bool* automatable) const {
  *automatable = false;
  // For an unknown identifier the lambda does not run, so the false set above stands beside the
  // error.
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { *automatable = p.Automatable(); });
}

Result AAX_CEffectParameters::GetParameterNumberOfSteps(const char* id, int32_t* steps) const {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { *steps = static_cast<int32_t>(p.GetNumberOfSteps()); });
}

Result AAX_CEffectParameters::GetParameterName(const char* id, AAX_IString* name) const {
  AAX_IParameter* parameter = parameterManager_.GetParameterByID(id);
  name->Set(parameter ? parameter->Name().Get() : "");
  return kSuccess;
}

// Splits the shortened name at line feeds and takes the longest piece of at most `length`
// characters. For "Gain\nOutput Gain" the pieces have 4 and 11 characters: a length of 12 gives
// "Output Gain", 8 gives "Gain", and 3 fits neither, so the whole name is set, line feed included.
Result AAX_CEffectParameters::GetParameterNameOfLength(const char* id, AAX_IString* name, int32_t length) const {
  AAX_IParameter* parameter = parameterManager_.GetParameterByID(id);
  if (parameter == nullptr) {
    name->Set("");
    return kSuccess;
  }
  const AAX_IString& shortened = parameter->ShortenedName(length);
  const std::string copy(shortened.Get(), std::min<size_t>(shortened.Length(), kMaxNameCopy));
  // With an empty shortened name the caller's `name` is left as it was.
  if (copy.empty()) return kSuccess;
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    const size_t feed = copy.find('\n', start);
    // A line feed at the very end adds an empty last piece: `start` then equals the size, which
    // substr accepts.
    pieces.push_back(copy.substr(start, feed == std::string::npos ? std::string::npos : feed - start));
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  bool written = false;
  size_t longest = 0;
  for (const auto& piece : pieces) {
    // `written` lets even an empty piece count as the first match, and the strict comparison keeps
    // the earlier of two equally long ones. The signed cast matters for a negative length, which
    // would otherwise convert to a huge unsigned number and let every piece fit.
    if ((!written || piece.size() > longest) && static_cast<int64_t>(piece.size()) <= length) {
      name->Set(piece.c_str());
      longest = piece.size();
      written = true;
    }
  }
  if (!written) name->Set(shortened.Get());
  return kSuccess;
}

Result AAX_CEffectParameters::GetParameterDefaultNormalizedValue(const char* id, double* value) const {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { *value = p.GetNormalizedDefaultValue(); });
}

Result AAX_CEffectParameters::SetParameterDefaultNormalizedValue(const char* id, double value) {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { p.SetNormalizedDefaultValue(value); });
}

Result AAX_CEffectParameters::GetParameterType(const char* id, int32_t* type) const {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { *type = p.GetType(); });
}

Result AAX_CEffectParameters::GetParameterOrientation(const char* id, int32_t* orientation) const {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { *orientation = p.GetOrientation(); });
}

Result AAX_CEffectParameters::GetParameter(const char* id, AAX_IParameter** parameter) {
  *parameter = parameterManager_.GetParameterByID(id);
  return *parameter ? kSuccess : kErrorNoParameter;
}

Result AAX_CEffectParameters::GetParameterIndex(const char* id, int32_t* index) const {
  *index = parameterManager_.GetParameterIndex(id);
  return *index < 0 ? kErrorNoParameter : kSuccess;
}

Result AAX_CEffectParameters::GetParameterIDFromIndex(int32_t index, AAX_IString* id) const {
  AAX_IParameter* parameter = parameterManager_.GetParameter(index);
  id->Set(parameter ? parameter->Identifier() : "");
  return parameter ? kSuccess : kErrorNoParameter;
}

Result AAX_CEffectParameters::Slot19(int32_t, int32_t, int32_t* out) const {
  if (out) *out = 0;
  return kErrorNotProvided;
}

Result AAX_CEffectParameters::GetParameterValueFromString(const char* id, double* value, const AAX_IString* text) const {
  AAX_IParameter* parameter = parameterManager_.GetParameterByID(id);
  if (parameter == nullptr) return kErrorNoParameter;
  // A null text counts as a failed conversion, but an unknown identifier is reported ahead of it.
  if (text == nullptr || !parameter->GetNormalizedValueFromString(*text, value)) return kErrorConversion;
  return kSuccess;
}

Result AAX_CEffectParameters::GetParameterStringFromValue(const char* id, double value, AAX_IString* text,
                                                          int32_t maxLength) const {
  AAX_IParameter* parameter = parameterManager_.GetParameterByID(id);
  if (parameter == nullptr) return kErrorNoParameter;
  // Converting into a local string leaves the caller's `text` untouched when the conversion fails.
  AAX_CString shown;
  if (!parameter->GetStringFromNormalizedValue(value, maxLength, &shown)) return kErrorConversion;
  text->Set(shown.Get());
  return kSuccess;
}

Result AAX_CEffectParameters::GetParameterValueString(const char* id, AAX_IString* text, int32_t maxLength) const {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { p.GetValueString(maxLength, text); });
}

Result AAX_CEffectParameters::GetParameterNormalizedValue(const char* id, double* value) const {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { *value = p.GetNormalizedValue(); });
}

Result AAX_CEffectParameters::SetParameterNormalizedValue(const char* id, double value) {
  return WithParameter(parameterManager_, id, [&](AAX_IParameter& p) { p.SetNormalizedValue(value); });
}

Result AAX_CEffectParameters::SetParameterNormalizedRelative(const char* id, double delta) {
  double value = 0.0;
  const Result result = GetParameterNormalizedValue(id, &value);
  if (result != kSuccess) return result;
  // Adding 0.25 to 0.9 gives 1.15, which is set as 1.0. Both the read and the write go through the
  // virtual methods, so a derived class's overrides take part.
  return SetParameterNormalizedValue(id, Limited(value + delta));
}

Result AAX_CEffectParameters::TouchParameter(const char* id) {
  return WithParameter(parameterManager_, id, [](AAX_IParameter& p) { p.Touch(); });
}

Result AAX_CEffectParameters::ReleaseParameter(const char* id) {
  return WithParameter(parameterManager_, id, [](AAX_IParameter& p) { p.Release(); });
}

Result AAX_CEffectParameters::UpdateParameterNormalizedValue(const char* id, double value, int32_t) {
  AAX_IParameter* parameter = parameterManager_.GetParameterByID(id);
  if (parameter == nullptr) return kErrorNoParameter;
  parameter->UpdateNormalizedValue(value);
  // The value is applied before its packets are marked, so a later PostDirtyPackets works from the
  // new one. The change is counted even when marking fails, and that failure is what the caller
  // gets.
  const Result result = packetDispatcher_.SetDirty(id, true);
  ++changeCount_;
  return result;
}

Result AAX_CEffectParameters::UpdateParameterNormalizedRelative(const char* id, double delta) {
  double value = 0.0;
  const Result result = GetParameterNormalizedValue(id, &value);
  if (result != kSuccess) return result;
  return UpdateParameterNormalizedValue(id, Limited(value + delta), 0);
}

Result AAX_CEffectParameters::ResetFieldData(int32_t, void* data, uint32_t size) {
  if (data) std::memset(data, 0, size);
  return kSuccess;
}

Result AAX_CEffectParameters::GetNumberOfChunks(int32_t* count) const {
  *count = 1;
  return kSuccess;
}

Result AAX_CEffectParameters::GetChunkIDFromIndex(int32_t index, uint32_t* id) const {
  if (index != 0) {
    *id = 0;
    return kErrorChunkIndex;
  }
  *id = kControlsChunkId;
  return kSuccess;
}

Result AAX_CEffectParameters::GetChunkSize(uint32_t id, uint32_t* size) {
  if (id != kControlsChunkId) {
    *size = 0;
    return kErrorUnknownChunk;
  }
  BuildChunkData();
  cachedChunkSize_ = chunkParser_.GetChunkDataSize();
  *size = static_cast<uint32_t>(cachedChunkSize_);
  return kSuccess;
}

Result AAX_CEffectParameters::GetChunk(uint32_t id, ChunkHeader* chunk) {
  if (id != kControlsChunkId) return kErrorUnknownChunk;
  BuildChunkData();
  // The values may have changed since GetChunkSize, and the caller's block was sized by its
  // answer. If 120 bytes were reported and a longer string now makes 128, writing would run past
  // the block. A zero cache means no usable size was reported.
  if (cachedChunkSize_ == 0 || chunkParser_.GetChunkDataSize() != cachedChunkSize_) return kErrorChunkSize;
  chunk->version = chunkParser_.GetChunkVersion();
  // Clearing the field and copying one character less than its size keeps the name terminated.
  std::memset(chunk->name, 0, sizeof chunk->name);
  std::strncpy(chunk->name, kControlsChunkName, sizeof chunk->name - 1);
  return chunkParser_.GetChunkData(chunk);
}

bool AAX_CEffectParameters::ParsedRecordHasNaN() {
  for (const auto& entry : chunkParser_.Entries()) {
    double value = 0.0;
    std::memcpy(&value, &entry.value, sizeof value);
    // The type test matters because the bits of another kind of entry could happen to look like a
    // NaN.
    if (entry.type != DataValue::kDouble || !std::isnan(value)) continue;
    AAX_IParameter* parameter = parameterManager_.GetParameterByID(entry.name.Get());
    if (parameter == nullptr || IsFiltered(parameter->Identifier())) continue;
    // Only these two kinds are restored through FindDouble; a NaN entry under the name of any
    // other kind is never read, so it does not reject the record.
    const auto kind = ValueOf(*parameter).kind;
    if (kind == ChunkValue::Kind::kFloat || kind == ChunkValue::Kind::kDouble) return true;
  }
  return false;
}

Result AAX_CEffectParameters::SetChunk(uint32_t id, const ChunkHeader* chunk) {
  if (id != kControlsChunkId) return kErrorUnknownChunk;
  // Both checks come before the first parameter is set, so a rejected record cannot leave the
  // effect half restored. Rejection still answers success.
  if (!chunkParser_.LoadChunk(chunk) || ParsedRecordHasNaN()) return kSuccess;
  ForEachChunkParameter([this](AAX_IParameter& parameter) {
    const char* name = parameter.Identifier();
    double real = 0.0;
    int32_t integer = 0;
    AAX_CString text;
    switch (ValueOf(parameter).kind) {
      case ChunkValue::Kind::kFloat:
        // A parameter without a matching entry keeps its current value. Narrowing loses nothing
        // for a saved float, since BuildChunkData only widened it.
        if (chunkParser_.FindDouble(name, &real)) parameter.SetValueWithFloat(static_cast<float>(real));
        break;
      case ChunkValue::Kind::kInt32:
        if (chunkParser_.FindInt32(name, &integer)) parameter.SetValueWithInt32(integer);
        break;
      case ChunkValue::Kind::kBool:
        if (chunkParser_.FindInt32(name, &integer)) parameter.SetValueWithBool(integer != 0);
        break;
      case ChunkValue::Kind::kDouble:
        if (chunkParser_.FindDouble(name, &real)) parameter.SetValueWithDouble(real);
        break;
      case ChunkValue::Kind::kString:
        if (chunkParser_.FindString(name, &text)) parameter.SetValueWithString(text);
        break;
      case ChunkValue::Kind::kNone:
        break;
    }
    return true;
  });
  return kSuccess;
}

Result AAX_CEffectParameters::CompareActiveChunk(const ChunkHeader* chunk, bool* equal) {
  if (chunk == nullptr || chunk->id != kControlsChunkId) {
    *equal = true;
    return kSuccess;
  }
  // This replaces the parser's contents with the host's record; GetChunk is not affected, as it
  // builds its own data anew.
  chunkParser_.LoadChunk(chunk);
  int32_t count = 0;
  GetNumberOfParameters(&count);
  if (count <= 0) {
    *equal = true;
    return kSuccess;
  }
  *equal = ForEachChunkParameter([this](AAX_IParameter& parameter) {
    const char* name = parameter.Identifier();
    const ChunkValue value = ValueOf(parameter);
    double stored = 0.0;
    int32_t storedInteger = 0;
    AAX_CString storedText;
    switch (value.kind) {
      case ChunkValue::Kind::kFloat:
        // A missing entry counts as a difference and ends the walk at this parameter.
        return chunkParser_.FindDouble(name, &stored) && static_cast<float>(stored) == value.real;
      case ChunkValue::Kind::kInt32:
        return chunkParser_.FindInt32(name, &storedInteger) && storedInteger == value.integer;
      case ChunkValue::Kind::kBool:
        return chunkParser_.FindInt32(name, &storedInteger) && (storedInteger != 0) == value.flag;
      case ChunkValue::Kind::kDouble:
        // Compared at float precision, so 0.1 and 0.1000000001 are equal while 0.1 and 0.1000001
        // differ.
        return chunkParser_.FindDouble(name, &stored) && static_cast<float>(stored) == static_cast<float>(value.precise);
      case ChunkValue::Kind::kString:
        return chunkParser_.FindString(name, &storedText) && storedText.StdString() == value.text.StdString();
      case ChunkValue::Kind::kNone:
        // BuildChunkData stores nothing for this kind, so there is nothing to compare and the walk
        // goes on.
        break;
    }
    return true;
  });
  return kSuccess;
}

Result AAX_CEffectParameters::GetNumberOfChanges(int32_t* changes) const {
  // A negative count is withheld, leaving the caller's variable as it was.
  if (changeCount_ >= 0) *changes = changeCount_;
  return kSuccess;
}

Result AAX_CEffectParameters::Slot42(int32_t, int32_t, int32_t, int32_t* out) {
  if (out) *out = 0;
  return kSuccess;
}

void AAX_CEffectParameters::BuildChunkData() {
  // Without this, entries from an earlier build or a loaded record would mix with the current
  // values.
  chunkParser_.Clear();
  ForEachChunkParameter([this](AAX_IParameter& parameter) {
    const char* name = parameter.Identifier();
    const ChunkValue value = ValueOf(parameter);
    switch (value.kind) {
      case ChunkValue::Kind::kFloat: chunkParser_.AddDouble(name, value.real); break;
      case ChunkValue::Kind::kInt32: chunkParser_.AddInt32(name, value.integer); break;
      case ChunkValue::Kind::kBool: chunkParser_.AddInt32(name, value.flag ? 1 : 0); break;
      case ChunkValue::Kind::kDouble: chunkParser_.AddDouble(name, value.precise); break;
      case ChunkValue::Kind::kString: chunkParser_.AddString(name, value.text); break;
      case ChunkValue::Kind::kNone: break;
    }
    return true;
  });
}

void AAX_CEffectParameters::AddFilteredParameter(const char* id) {
  // The set keeps its own copy of the text, so Initialize may pass a local string's buffer, and
  // adding an identifier twice changes nothing.
  if (id) filteredParameters_.insert(id);
}

}  // namespace Kestrune::Aax
