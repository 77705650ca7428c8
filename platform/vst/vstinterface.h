#pragma once

// The VST 2.4 plug-in interface as the effect and its host see it on x86-64 Linux: the effect record, the
// entry and callback types, the dispatcher op-codes, the host requests, and the few records the effect
// reads or writes. Records that are only passed through are incomplete types.

#include <cstddef>
#include <cstdint>

namespace Platform::Vst {

struct EffectRecord;

// Dispatcher and host callback share one shape: (record, op-code, index, value, pointer, float).
using DispatchProc = intptr_t (*)(EffectRecord* effect, int32_t op, int32_t index, intptr_t value, void* ptr, float opt);
using HostCallback = DispatchProc;
using ProcessProc = void (*)(EffectRecord* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(EffectRecord* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(EffectRecord* effect, int32_t index, float value);
using GetParameterProc = float (*)(EffectRecord* effect, int32_t index);
using EntryProc = EffectRecord* (*)(HostCallback host);

// The module's exported entry; hosts also look for the older name, which our module does not export.
inline constexpr char kEntryName[] = "VSTPluginMain";
inline constexpr char kLegacyEntryName[] = "main";

// A four-character code, first character in the most significant byte.
constexpr int32_t FourCC(const char (&code)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(code[3])));
}

inline constexpr int32_t kEffectMagic = FourCC("VstP");        // 1450406992
inline constexpr int32_t kDefaultUniqueId = FourCC("NoEf");    // 1315915110
inline constexpr int32_t kIdentifyAnswer = FourCC("NvEf");     // 1316373862
inline constexpr int32_t kInterfaceVersion = 2400;
inline constexpr int32_t kCategoryEffect = 1;
inline constexpr int32_t kCategorySynth = 2;

struct EffectRecord {
  int32_t magic;
  DispatchProc dispatch;
  ProcessProc processAccumulating;
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t programCount;
  int32_t parameterCount;
  int32_t inputCount;
  int32_t outputCount;
  int32_t flags;
  intptr_t reservedA;
  intptr_t reservedB;
  int32_t initialDelay;
  int32_t realtimeQualities;
  int32_t offlineQualities;
  float ioRatio;
  void* object;  // the effect's own object
  void* user;    // the host's; the effect never touches it
  int32_t uniqueId;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

static_assert(sizeof(void*) == 8, "the interface is laid out for 64-bit builds");
static_assert(offsetof(EffectRecord, magic) == 0);
static_assert(offsetof(EffectRecord, dispatch) == 8);
static_assert(offsetof(EffectRecord, processAccumulating) == 16);
static_assert(offsetof(EffectRecord, setParameter) == 24);
static_assert(offsetof(EffectRecord, getParameter) == 32);
static_assert(offsetof(EffectRecord, programCount) == 40);
static_assert(offsetof(EffectRecord, parameterCount) == 44);
static_assert(offsetof(EffectRecord, inputCount) == 48);
static_assert(offsetof(EffectRecord, outputCount) == 52);
static_assert(offsetof(EffectRecord, flags) == 56);
static_assert(offsetof(EffectRecord, reservedA) == 64);
static_assert(offsetof(EffectRecord, reservedB) == 72);
static_assert(offsetof(EffectRecord, initialDelay) == 80);
static_assert(offsetof(EffectRecord, realtimeQualities) == 84);
static_assert(offsetof(EffectRecord, offlineQualities) == 88);
static_assert(offsetof(EffectRecord, ioRatio) == 92);
static_assert(offsetof(EffectRecord, object) == 96);
static_assert(offsetof(EffectRecord, user) == 104);
static_assert(offsetof(EffectRecord, uniqueId) == 112);
static_assert(offsetof(EffectRecord, version) == 116);
static_assert(offsetof(EffectRecord, processReplacing) == 120);
static_assert(offsetof(EffectRecord, processDoubleReplacing) == 128);
static_assert(offsetof(EffectRecord, future) == 136);
static_assert(sizeof(EffectRecord) == 192);

enum EffectFlag : int32_t {
  HasEditor = 1,
  HasClip = 2,
  HasMeter = 4,
  CanMono = 8,
  CanReplacing = 16,
  ProgramChunks = 32,
  IsSynth = 256,
  NoSoundInStop = 512,
  Further1024 = 1024,
  Further2048 = 2048,
  CanDoubleReplacing = 4096,
};

// What the host asks of the effect through its dispatch entry.
enum class EffectOp : int32_t {
  Open = 0,
  Close = 1,
  SetProgram = 2,
  GetProgram = 3,
  SetProgramName = 4,
  GetProgramName = 5,
  GetParameterLabel = 6,
  GetParameterDisplay = 7,
  GetParameterName = 8,
  SetSampleRate = 10,
  SetBlockSize = 11,
  SetActive = 12,  // value non-zero resumes, zero suspends
  EditorGetRect = 13,
  EditorOpen = 14,
  EditorClose = 15,
  EditorIdle = 19,
  Identify = 22,
  GetChunk = 23,
  SetChunk = 24,
  ProcessEvents = 25,
  CanBeAutomated = 26,
  ParameterFromText = 27,
  ProgramNameByIndex = 29,
  InputProperties = 33,
  OutputProperties = 34,
  Category = 35,
  OfflineNotify = 38,
  OfflinePrepare = 39,
  OfflineRun = 40,
  VariableIo = 41,
  SetSpeakerArrangements = 42,
  SetBypass = 44,
  EffectName = 45,
  VendorText = 47,
  ProductText = 48,
  VendorVersion = 49,
  VendorSpecific = 50,
  CanDo = 51,
  TailSize = 52,
  ParameterProperties = 56,
  InterfaceVersion = 58,
  EditorKeyDown = 59,
  EditorKeyUp = 60,
  EditorSetKnobMode = 61,
  MidiProgramName = 62,
  CurrentMidiProgram = 63,
  MidiProgramCategory = 64,
  MidiProgramsChanged = 65,
  MidiKeyName = 66,
  BeginSetProgram = 67,
  EndSetProgram = 68,
  GetSpeakerArrangements = 69,
  NextShellPlugin = 70,
  StartProcess = 71,
  StopProcess = 72,
  TotalSamplesToProcess = 73,
  SetPanLaw = 74,
  BeginLoadBank = 75,
  BeginLoadProgram = 76,
  SetProcessPrecision = 77,
  MidiInputChannels = 78,
  MidiOutputChannels = 79,
};

// Op-codes inside 0 to 79 that no operation answers: the effect answers 0 and does nothing.
inline constexpr int32_t kUnroutedOps[] = {9, 16, 17, 18, 20, 21, 28, 30, 31, 32, 36, 37, 43, 46, 53, 54, 55, 57};
inline constexpr int32_t kLastEffectOp = 79;

// What the effect asks of the host through its callback.
enum class HostOp : int32_t {
  ParameterChanged = 0,
  Version = 1,
  CurrentId = 2,
  Idle = 3,
  PinConnected = 4,  // value 0 asks about an input, 1 about an output
  WantEvents = 6,
  TimeInformation = 7,
  TempoAt = 10,
  AutomatableCount = 11,
  Quantization = 12,
  IoChanged = 13,
  NeedsIdle = 14,
  ResizeWindow = 15,
  SampleRate = 16,
  BlockSize = 17,
  InputLatency = 18,
  OutputLatency = 19,
  PreviousPlugin = 20,
  NextPlugin = 21,
  WillReplaceOrAccumulate = 22,
  ProcessLevel = 23,
  AutomationState = 24,
  OfflineStart = 25,
  OfflineRead = 26,
  OfflineWrite = 27,
  OfflineCurrentPass = 28,
  OfflineCurrentMetaPass = 29,
  OutputSampleRate = 30,
  OutputArrangement = 31,
  VendorText = 32,
  ProductText = 33,
  VendorVersion = 34,
  VendorSpecific = 35,
  CanDo = 37,
  Language = 38,
  OpenWindow = 39,
  CloseWindow = 40,
  Directory = 41,
  UpdateDisplay = 42,
  BeginEdit = 43,
  EndEdit = 44,
  OpenFileSelector = 45,
  CloseFileSelector = 46,
  ChunkFile = 48,
  InputArrangement = 49,
};

// Answers of host request 23.
enum class ProcessLevel : int32_t { Unknown = 0, User = 1, Realtime = 2, Prefetch = 3, Offline = 4 };

// Answers of a can-do query, either way.
inline constexpr int32_t kCanDoYes = 1, kCanDoNo = -1, kCanDoUnknown = 0;

// Bounds of the texts written into buffers whose length the interface does not pass, in bytes with the
// terminating zero. The interface's nominal lengths are shorter (8 for parameter texts), but our
// parameter names and values do not fit them.
inline constexpr int32_t kParameterNameBound = 32;
inline constexpr int32_t kParameterDisplayBound = 16;
inline constexpr int32_t kParameterLabelBound = 8;
inline constexpr int32_t kProgramNameBound = 24;
inline constexpr int32_t kEffectNameBound = 32;
inline constexpr int32_t kVendorTextBound = 64;
inline constexpr int32_t kProductTextBound = 64;
inline constexpr int32_t kSpeakerNameBound = 64;

// Copies `text` into `target`, at most `bound` - 1 characters and always a terminating zero (nothing when
// `bound` is below 1).
inline void CopyText(char* target, const char* text, int32_t bound) {
  if (bound < 1) return;
  int32_t i = 0;
  for (; i < bound - 1 && text[i] != 0; ++i) target[i] = text[i];
  target[i] = 0;
}

// The editor key record of op-codes 59 and 60.
struct KeyRecord {
  int32_t character;
  uint8_t virtualKey;
  uint8_t modifiers;
};
static_assert(sizeof(KeyRecord) == 8);

// The editor's rectangle of op-code 13, whose address the effect writes into the host's pointer.
struct EditorRect {
  int16_t top, left, bottom, right;
};
static_assert(sizeof(EditorRect) == 8);

// A speaker arrangement is a header followed directly by one speaker record per channel (no array member).
struct SpeakerRecord {
  float azimuth, elevation, radius, reserved;
  char name[kSpeakerNameBound];
  int32_t kind;
  char reservedBytes[28];
};
static_assert(offsetof(SpeakerRecord, name) == 16);
static_assert(offsetof(SpeakerRecord, kind) == 80);
static_assert(offsetof(SpeakerRecord, reservedBytes) == 84);
static_assert(sizeof(SpeakerRecord) == 112);

struct ArrangementHeader {
  int32_t kind;
  int32_t channelCount;
};
static_assert(sizeof(ArrangementHeader) == 8);

constexpr size_t ArrangementSize(int32_t channelCount) {
  return sizeof(ArrangementHeader) + sizeof(SpeakerRecord) * static_cast<size_t>(channelCount);
}

// Speaker `i` of an arrangement.
inline SpeakerRecord* SpeakerAt(ArrangementHeader* arrangement, int32_t i) {
  return reinterpret_cast<SpeakerRecord*>(reinterpret_cast<char*>(arrangement) + ArrangementSize(i));
}
inline const SpeakerRecord* SpeakerAt(const ArrangementHeader* arrangement, int32_t i) {
  return reinterpret_cast<const SpeakerRecord*>(reinterpret_cast<const char*>(arrangement) + ArrangementSize(i));
}

// Records handed through without being read.
struct EventList;
struct TimeInformation;
struct PinProperties;
struct ParameterProperties;
struct VariableIo;
struct MidiProgramName;
struct MidiProgramCategory;
struct MidiKeyName;
struct OfflineTask;
struct AudioFile;
struct WindowRecord;
struct FileSelector;
struct ChunkInformation;

}  // namespace Platform::Vst
