#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/aax/plugininterfaces.h"
#include "plugin/aax/aax_cchunkdataparser.h"
#include "plugin/aax/aax_cpacketdispatcher.h"
#include "plugin/aax/aax_cparametermanager.h"
#include "plugin/aax/aax_vautomationdelegate.h"
#include "plugin/aax/aax_vcontroller.h"
#include "plugin/aax/aax_vtransport.h"
#include "plugin/aax/cacfunknown.h"

namespace Kestrune::Aax {

// The effect-parameters interface on a framework object: the unknown's operations go to the outer unknown.
class AAX_IEffectParameters : public AAX_IACFEffectParameters_V2, public CACFUnknown {
 public:
  Result QueryInterface(const IID& iid, void** object) override { return GetOuterUnknown()->QueryInterface(iid, object); }
  uint32_t AddRef() override { return GetOuterUnknown()->AddRef(); }
  uint32_t Release() override { return GetOuterUnknown()->Release(); }
  // Slot 48 of the effect base, declared here so that it follows the host's slots directly: the destructor,
  // which overrides the object base's, takes the two slots after it.
  virtual Result InitializeEffect() = 0;
  ~AAX_IEffectParameters() override = default;
};

// The base of the plug-in's effect-parameters object: it binds to the host's controller, keeps the parameters
// and answers every parameter question through them, posts their packets, and saves, restores and compares
// the controls chunk 'elck' (every parameter's value except the filtered ones, such as the bypass).
class AAX_CEffectParameters : public AAX_IEffectParameters {
 public:
  static constexpr uint32_t kControlsChunkId = FourCC("elck");
  static constexpr const char* kControlsChunkName = "Complete Controls State";
  static constexpr const char* kMasterBypassId = "MasterBypassID";
  static constexpr const char* kPreviewId = "PreviewID";
  static constexpr uint32_t kPreviewNotification = FourCC("ASPv");

  AAX_CEffectParameters() = default;

  // Slots 3 to 47 of the host's effect-parameters interface.
  // Makes the controller, automation and transport wrappers, then InitializeEffect; an effect initialised
  // already is uninitialised first.
  Result Initialize(IACFUnknown* controller) override;
  // Deletes the parameters, then the wrappers.
  Result Uninitialize() override;
  // 'ASPv' sets "PreviewID" (when there is one) from the 32-bit integer at `data`.
  Result NotificationReceived(uint32_t type, const void* data, uint32_t size) override;
  Result GetNumberOfParameters(int32_t* count) const override;
  Result GetMasterBypassParameter(AAX_IString* id) const override;
  Result GetParameterIsAutomatable(const char* id, bool* automatable) const override;
  Result GetParameterNumberOfSteps(const char* id, int32_t* steps) const override;
  Result GetParameterName(const char* id, AAX_IString* name) const override;
  // The longest line of the shortened name that fits, else the whole shortened name.
  Result GetParameterNameOfLength(const char* id, AAX_IString* name, int32_t length) const override;
  Result GetParameterDefaultNormalizedValue(const char* id, double* value) const override;
  Result SetParameterDefaultNormalizedValue(const char* id, double value) override;
  Result GetParameterType(const char* id, int32_t* type) const override;
  Result GetParameterOrientation(const char* id, int32_t* orientation) const override;
  Result GetParameter(const char* id, AAX_IParameter** parameter) override;
  Result GetParameterIndex(const char* id, int32_t* index) const override;
  Result GetParameterIDFromIndex(int32_t index, AAX_IString* id) const override;
  Result Slot19(int32_t, int32_t, int32_t* out) const override;
  Result GetParameterValueFromString(const char* id, double* value, const AAX_IString* text) const override;
  Result GetParameterStringFromValue(const char* id, double value, AAX_IString* text, int32_t maxLength) const override;
  Result GetParameterValueString(const char* id, AAX_IString* text, int32_t maxLength) const override;
  Result GetParameterNormalizedValue(const char* id, double* value) const override;
  Result SetParameterNormalizedValue(const char* id, double value) override;
  // The value from slot 23 plus the change, limited to 0 to 1, through slot 24.
  Result SetParameterNormalizedRelative(const char* id, double delta) override;
  Result TouchParameter(const char* id) override;
  Result ReleaseParameter(const char* id) override;
  Result Slot28(int32_t, int32_t) override { return kSuccess; }
  // Applies the host's update, marks the identifier's packets dirty and counts the change.
  Result UpdateParameterNormalizedValue(const char* id, double value, int32_t source) override;
  Result UpdateParameterNormalizedRelative(const char* id, double delta) override;
  Result PostDirtyPackets() override { return packetDispatcher_.Dispatch(); }
  // Zero-fills the block.
  Result ResetFieldData(int32_t field, void* data, uint32_t size) override;
  Result GetNumberOfChunks(int32_t* count) const override;
  Result GetChunkIDFromIndex(int32_t index, uint32_t* id) const override;
  // The controls chunk's data size, kept for the GetChunk that must follow.
  Result GetChunkSize(uint32_t id, uint32_t* size) override;
  // -20008 unless the size is still the one GetChunkSize reported.
  Result GetChunk(uint32_t id, ChunkHeader* chunk) override;
  // Sets each unfiltered parameter from its entry of its own value kind; a record that cannot be read whole,
  // or holds a value that is not a number for a parameter, changes nothing.
  Result SetChunk(uint32_t id, const ChunkHeader* chunk) override;
  // Every chunk but the controls chunk compares equal.
  Result CompareActiveChunk(const ChunkHeader* chunk, bool* equal) override;
  Result GetNumberOfChanges(int32_t* changes) const override;
  Result Slot40() override { return kSuccess; }
  Result Slot41(int32_t, int32_t, int32_t, int32_t) override { return kErrorNotProvided; }
  Result Slot42(int32_t, int32_t, int32_t, int32_t* out) override;
  Result Slot43(int32_t, int32_t, int32_t) override { return kSuccess; }
  Result Slot44() override { return kSuccess; }
  Result Slot45(int32_t) override { return kErrorNotProvided; }
  Result Slot46(int32_t, int32_t) override { return kSuccess; }
  Result Slot47(int32_t, int32_t) override { return kSuccess; }
  // Slot 48: builds the plug-in's parameters.
  Result InitializeEffect() override { return kSuccess; }

  // Deletes the parameters, then the wrappers still held.
  ~AAX_CEffectParameters() override;
  Result InnerQueryInterface(const IID& iid, void** object) override;

  // The host's wrappers, null outside Initialize ... Uninitialize.
  AAX_IController* Controller() const { return controller_.get(); }
  AAX_ITransport* Transport() const { return transport_.get(); }
  // Fills the chunk parser with the unfiltered parameters' values, in index order.
  void BuildChunkData();
  // Keeps a parameter out of the controls chunk; null is ignored.
  void AddFilteredParameter(const char* id);

 protected:
  int32_t changeCount_ = 0;
  int32_t cachedChunkSize_ = 0;
  AAX_CChunkDataParser chunkParser_;
  AAX_CPacketDispatcher packetDispatcher_;
  AAX_CParameterManager parameterManager_;
  std::set<std::string> filteredParameters_;

 private:
  bool IsFiltered(const char* id) const { return filteredParameters_.count(id) != 0; }
  // Calls `visit` for each unfiltered parameter in index order until it answers false; answers whether all
  // were visited.
  template <class Visit>
  bool ForEachChunkParameter(Visit visit);
  // Whether the parsed record holds a value that is not a number for a parameter it would set.
  bool ParsedRecordHasNaN();
  void ReleaseHostWrappers();

  std::unique_ptr<AAX_IController> controller_;
  std::unique_ptr<AAX_ITransport> transport_;
  std::unique_ptr<AAX_IAutomationDelegate> automation_;
};

}  // namespace Kestrune::Aax
