// Every named operation sits at the slot the host relies on. Under the Itanium C++ ABI a pointer to a virtual
// member function holds 1 + (vtable index) * sizeof(void*); a virtual destructor takes two entries, so in a
// class whose slot 0 is its destructor, slot n >= 1 sits at index n + 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/aax/hostinterfaces.h"
#include "platform/aax/plugininterfaces.h"
#include "plugin/aax/aax_ceffectgui.h"
#include "plugin/aax/aax_ceffectparameters.h"
#include "plugin/aax/aax_cparameter.h"
#include "plugin/aax/aax_cpacketdispatcher.h"
#include "plugin/aax/aax_cstring.h"
#include "plugin/aax/aax_displaydelegates.h"
#include "plugin/aax/aax_taperdelegates.h"
#include "plugin/aax/aax_vcollection.h"
#include "plugin/aax/aax_vhostservices.h"
#include "plugin/aax/aax_vviewcontainer.h"
#include "plugin/aax/cacfunknown.h"

namespace Kestrune::Aax {
namespace {

// The vtable index of a virtual member function.
template <class Member>
int IndexOf(Member member) {
  // The two words of a member pointer. Only the first is read below, so the adjustment of the this
  // pointer plays no part in the index.
  struct Raw {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  };
  // Refuses to compile where a member pointer has another size, since the copy below takes sizeof
  // raw bytes from it.
  static_assert(sizeof(Member) == sizeof(Raw));
  Raw raw;
  // C++ has no cast from a member pointer to an integer, so the bytes are copied out instead.
  std::memcpy(&raw, &member, sizeof raw);
  // A vtable index is encoded as an odd number. This has to be EXPECT: the ASSERT macros return
  // without a value and can't be used in a function that returns int, so a failure is recorded and
  // the division still runs.
  EXPECT_EQ(raw.pointer % 2, 1u) << "not a virtual function";
  // With 8-byte pointers, slot 3 of an interface without a destructor holds 1 + 3 * 8 = 25, and
  // (25 - 1) / 8 gives 3 again.
  return static_cast<int>((raw.pointer - 1) / sizeof(void*));
}

// Slot n of an interface without a destructor, and of one whose slot 0 is its destructor.
#define EXPECT_SLOT(member, slot) EXPECT_EQ(IndexOf(&member), slot) << #member
// Slot 1 is expected at index 2, a raw value of 1 + 2 * 8 = 17 with 8-byte pointers. Neither macro
// can take an overloaded member, because &member alone doesn't say which overload is meant; those
// checks spell out a static_cast instead.
#define EXPECT_SLOT_AFTER_DESTRUCTOR(member, slot) EXPECT_EQ(IndexOf(&member), (slot) + 1) << #member

// These three fill slots 0 to 2, which is why no operation of a host interface below is expected
// before slot 3.
TEST(SlotTest, Unknown) {
  EXPECT_SLOT(IACFUnknown::QueryInterface, 0);
  EXPECT_SLOT(IACFUnknown::AddRef, 1);
  EXPECT_SLOT(IACFUnknown::Release, 2);
}

// Some slots have no check, but a check also fixes how many entries come before it: AddEffect at 7
// fails if an operation is added or removed anywhere ahead of it, even among slots 3 to 6, which
// have no line here.
TEST(SlotTest, HostDescriptionInterfaces) {
  EXPECT_SLOT(IHostComponentFactory::CreateInstance, 3);
  EXPECT_SLOT(IHostCollection::AddEffect, 7);
  EXPECT_SLOT(IHostCollection::SetManufacturerName, 8);
  EXPECT_SLOT(IHostCollection::AddProductName, 9);
  EXPECT_SLOT(IHostCollection::SetProductVersion, 10);
  EXPECT_SLOT(IHostCollection::SetProperties, 11);
  EXPECT_SLOT(IHostEffectDescriptor::AddComponent, 3);
  EXPECT_SLOT(IHostEffectDescriptor::AddName, 4);
  EXPECT_SLOT(IHostEffectDescriptor::AddCreator, 7);
  EXPECT_SLOT(IHostEffectDescriptor::SetProperties, 8);
  EXPECT_SLOT(IHostEffectDescriptorExt::Slot11, 11);
  EXPECT_SLOT(IHostComponentDescriptor::AddAudioIn, 5);
  EXPECT_SLOT(IHostComponentDescriptor::AddAudioOut, 6);
  EXPECT_SLOT(IHostComponentDescriptor::AddAudioBufferLength, 7);
  EXPECT_SLOT(IHostComponentDescriptor::AddDataInPort, 11);
  EXPECT_SLOT(IHostComponentDescriptor::AddPrivateData, 13);
  EXPECT_SLOT(IHostComponentDescriptor::AddProcessProc, 16);
  EXPECT_SLOT(IHostComponentDescriptor::Slot18, 18);
  // The extension's numbering runs on from the plain interface, whose last slot checked is 18, so
  // it doesn't start again at 3.
  EXPECT_SLOT(IHostComponentDescriptorExt::Slot19, 19);
  EXPECT_SLOT(IHostPropertyMap::GetProperty, 3);
  EXPECT_SLOT(IHostPropertyMap::AddProperty, 4);
  EXPECT_SLOT(IHostPropertyMap::Slot5, 5);
  EXPECT_SLOT(IHostPropertyMapExt::Slot6, 6);
  EXPECT_SLOT(IHostPropertyMapExt::Slot7, 7);
}

TEST(SlotTest, HostRunTimeInterfaces) {
  EXPECT_SLOT(IHostController::GetSampleRate, 4);
  EXPECT_SLOT(IHostController::GetInputLayout, 5);
  EXPECT_SLOT(IHostController::GetOutputLayout, 6);
  EXPECT_SLOT(IHostController::SetLatency, 10);
  EXPECT_SLOT(IHostController::PostPacket, 12);
  EXPECT_SLOT(IHostController::Slot19, 19);
  EXPECT_SLOT(IHostControllerExt::Slot20, 20);
  EXPECT_SLOT(IHostControllerExt::Slot22, 22);
  EXPECT_SLOT(IHostControllerExt::Slot23, 23);
  EXPECT_SLOT(IHostAutomation::RegisterParameter, 3);
  EXPECT_SLOT(IHostAutomation::UnregisterParameter, 4);
  EXPECT_SLOT(IHostAutomation::PostSetValueRequest, 5);
  EXPECT_SLOT(IHostAutomation::PostCurrentValue, 6);
  EXPECT_SLOT(IHostAutomation::PostTouchRequest, 7);
  EXPECT_SLOT(IHostAutomation::PostReleaseRequest, 8);
  EXPECT_SLOT(IHostTransport::GetTempo, 3);
  EXPECT_SLOT(IHostTransport::GetMeter, 4);
  EXPECT_SLOT(IHostTransport::IsPlaying, 5);
  EXPECT_SLOT(IHostTransport::GetTickPosition, 6);
  EXPECT_SLOT(IHostTransport::GetLoop, 7);
  EXPECT_SLOT(IHostTransport::GetSamplePosition, 8);
  EXPECT_SLOT(IHostTransportExt::GetStoppedSamplePosition, 13);
  EXPECT_SLOT(IHostTransportExt::GetFrameRate, 14);
  EXPECT_SLOT(IHostTransportExt::Slot15, 15);
  EXPECT_SLOT(IHostViewContainer::GetKind, 3);
  EXPECT_SLOT(IHostViewContainer::GetNativeView, 4);
  EXPECT_SLOT(IHostViewContainer::GetModifiers, 5);
  EXPECT_SLOT(IHostViewContainer::SetSize, 6);
  EXPECT_SLOT(IHostViewContainer::MouseDown, 7);
  EXPECT_SLOT(IHostViewContainer::MouseDrag, 8);
  EXPECT_SLOT(IHostViewContainer::MouseUp, 9);
  EXPECT_SLOT(IHostServices::Slot4, 4);
}

TEST(SlotTest, EffectParameters) {
  using E = AAX_IACFEffectParameters_V2;
  // From here the checks are unbroken up to slot 27, so the first one that fails marks where the
  // order was disturbed.
  EXPECT_SLOT(E::Initialize, 3);
  EXPECT_SLOT(E::Uninitialize, 4);
  EXPECT_SLOT(E::NotificationReceived, 5);
  EXPECT_SLOT(E::GetNumberOfParameters, 6);
  EXPECT_SLOT(E::GetMasterBypassParameter, 7);
  EXPECT_SLOT(E::GetParameterIsAutomatable, 8);
  EXPECT_SLOT(E::GetParameterNumberOfSteps, 9);
  EXPECT_SLOT(E::GetParameterName, 10);
  EXPECT_SLOT(E::GetParameterNameOfLength, 11);
  EXPECT_SLOT(E::GetParameterDefaultNormalizedValue, 12);
  EXPECT_SLOT(E::SetParameterDefaultNormalizedValue, 13);
  EXPECT_SLOT(E::GetParameterType, 14);
  EXPECT_SLOT(E::GetParameterOrientation, 15);
  EXPECT_SLOT(E::GetParameter, 16);
  EXPECT_SLOT(E::GetParameterIndex, 17);
  EXPECT_SLOT(E::GetParameterIDFromIndex, 18);
  EXPECT_SLOT(E::Slot19, 19);
  EXPECT_SLOT(E::GetParameterValueFromString, 20);
  EXPECT_SLOT(E::GetParameterStringFromValue, 21);
  EXPECT_SLOT(E::GetParameterValueString, 22);
  EXPECT_SLOT(E::GetParameterNormalizedValue, 23);
  EXPECT_SLOT(E::SetParameterNormalizedValue, 24);
  EXPECT_SLOT(E::SetParameterNormalizedRelative, 25);
  EXPECT_SLOT(E::TouchParameter, 26);
  EXPECT_SLOT(E::ReleaseParameter, 27);
  // Slot 28 has no check of its own, but this one at 29 still requires exactly one entry after
  // ReleaseParameter.
  EXPECT_SLOT(E::UpdateParameterNormalizedValue, 29);
  EXPECT_SLOT(E::UpdateParameterNormalizedRelative, 30);
  EXPECT_SLOT(E::PostDirtyPackets, 31);
  EXPECT_SLOT(E::ResetFieldData, 32);
  EXPECT_SLOT(E::GetNumberOfChunks, 33);
  EXPECT_SLOT(E::GetChunkIDFromIndex, 34);
  EXPECT_SLOT(E::GetChunkSize, 35);
  EXPECT_SLOT(E::GetChunk, 36);
  EXPECT_SLOT(E::SetChunk, 37);
  EXPECT_SLOT(E::CompareActiveChunk, 38);
  EXPECT_SLOT(E::GetNumberOfChanges, 39);
  // Slots 40 to 46 are covered only by this check: seven entries must stand between
  // GetNumberOfChanges and Slot47.
  EXPECT_SLOT(E::Slot47, 47);
  // The effect base's own operation follows the interface's, and its overrides keep their slots.
  EXPECT_SLOT(AAX_CEffectParameters::InitializeEffect, 48);
  // Had the class declared this with a different signature, it would be a new virtual function
  // with a slot after 47 rather than an override at 36.
  EXPECT_SLOT(AAX_CEffectParameters::GetChunk, 36);
  EXPECT_SLOT(AAX_CEffectParameters::QueryInterface, 0);
}

TEST(SlotTest, EffectGui) {
  using G = AAX_IACFEffectGUI;
  EXPECT_SLOT(G::Initialize, 3);
  EXPECT_SLOT(G::Uninitialize, 4);
  EXPECT_SLOT(G::NotificationReceived, 5);
  EXPECT_SLOT(G::SetViewContainer, 6);
  EXPECT_SLOT(G::GetViewSize, 7);
  EXPECT_SLOT(G::ParameterUpdated, 10);
  EXPECT_SLOT(G::Slot12, 12);
  // The GUI base's own operations start right after the interface's Slot12. CStubGui overrides the
  // first three, so its versions are reached through these slots.
  EXPECT_SLOT(AAX_CEffectGUI::CreateViewContents, 13);
  EXPECT_SLOT(AAX_CEffectGUI::CreateViewContainer, 14);
  EXPECT_SLOT(AAX_CEffectGUI::DeleteViewContainer, 15);
  EXPECT_SLOT(AAX_CEffectGUI::UpdateAllParameters, 16);
}

TEST(SlotTest, ObjectBase) {
  EXPECT_SLOT_AFTER_DESTRUCTOR(CACFUnknown::Slot1, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(CACFUnknown::OnLastRelease, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(CACFUnknown::DeleteThis, 3);
  // The inner three keep the order of QueryInterface, AddRef and Release but sit at 4 to 6, apart
  // from slots 0 to 2 of IACFUnknown.
  EXPECT_SLOT_AFTER_DESTRUCTOR(CACFUnknown::InnerQueryInterface, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(CACFUnknown::InnerAddRef, 5);
  EXPECT_SLOT_AFTER_DESTRUCTOR(CACFUnknown::InnerRelease, 6);
}

TEST(SlotTest, String) {
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IString::Length, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IString::MaxLength, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IString::Get, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IString::Set, 4);
  // Both assignments share one name, so the cast picks the overload by its exact type. The sum
  // keeps the slot number readable: slot 5, plus one for the destructor's second entry, gives
  // index 6.
  EXPECT_EQ(IndexOf(static_cast<AAX_IString& (AAX_IString::*)(const char*)>(&AAX_IString::operator=)), 5 + 1);
  // Under this ABI overloads take their entries in declaration order, so swapping the two
  // declarations would make both checks fail.
  EXPECT_EQ(IndexOf(static_cast<AAX_IString& (AAX_IString::*)(const AAX_IString&)>(&AAX_IString::operator=)), 6 + 1);
}

// The checks cover slots 1 to 42 without a gap. An operation inserted in the middle shifts all
// that follow, so look at the first failure, not the last.
TEST(SlotTest, Parameter) {
  using P = AAX_IParameter;
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::Identifier, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetName, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::Name, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::AddShortenedName, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::ShortenedName, 5);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::ClearShortenedNames, 6);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::Automatable, 7);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetAutomationDelegate, 8);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::Touch, 9);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::Release, 10);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetNormalizedValue, 11);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetNormalizedValue, 12);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetNormalizedDefaultValue, 13);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetNormalizedDefaultValue, 14);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetToDefaultValue, 15);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetNumberOfSteps, 16);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetNumberOfSteps, 17);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetStepValue, 18);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetStepValue, 19);
  // The overload with a length comes first, at 20, and the one without follows at 21. The trailing
  // const belongs to the member's type; without it the cast finds no match and doesn't compile.
  EXPECT_EQ(IndexOf(static_cast<bool (P::*)(int32_t, AAX_IString*) const>(&P::GetValueString)), 20 + 1);
  EXPECT_EQ(IndexOf(static_cast<bool (P::*)(AAX_IString*) const>(&P::GetValueString)), 21 + 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetNormalizedValueFromString, 22);
  EXPECT_EQ(IndexOf(static_cast<bool (P::*)(double, int32_t, AAX_IString*) const>(&P::GetStringFromNormalizedValue)),
            23 + 1);
  EXPECT_EQ(IndexOf(static_cast<bool (P::*)(double, AAX_IString*) const>(&P::GetStringFromNormalizedValue)), 24 + 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetValueFromString, 25);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetValueAsBool, 26);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetValueAsInt32, 27);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetValueAsFloat, 28);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetValueAsDouble, 29);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetValueAsString, 30);
  // The setters repeat the order of the getters, five slots on: bool at 26 and 31, int32 at 27 and
  // 32, up to string at 30 and 35.
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetValueWithBool, 31);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetValueWithInt32, 32);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetValueWithFloat, 33);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetValueWithDouble, 34);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetValueWithString, 35);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetType, 36);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetType, 37);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetOrientation, 38);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::GetOrientation, 39);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetTaperDelegate, 40);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::SetDisplayDelegate, 41);
  EXPECT_SLOT_AFTER_DESTRUCTOR(P::UpdateNormalizedValue, 42);
}

TEST(SlotTest, Delegates) {
  // The six operations stand in the same order as on IHostAutomation, where they take slots 3 to
  // 8; here each number is two lower.
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IAutomationDelegate::RegisterParameter, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IAutomationDelegate::UnregisterParameter, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IAutomationDelegate::PostSetValueRequest, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IAutomationDelegate::PostCurrentValue, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IAutomationDelegate::PostTouchRequest, 5);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IAutomationDelegate::PostReleaseRequest, 6);
  // A member pointer needs a concrete type to name, so the order the template declares is checked
  // through its float instantiation.
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITaperDelegate<float>::Clone, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITaperDelegate<float>::GetMaximumValue, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITaperDelegate<float>::GetMinimumValue, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITaperDelegate<float>::ConstrainRealValue, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITaperDelegate<float>::NormalizedToReal, 5);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITaperDelegate<float>::RealToNormalized, 6);
  using D = AAX_IDisplayDelegate<bool>;
  EXPECT_SLOT_AFTER_DESTRUCTOR(D::Clone, 1);
  // ValueToString is overloaded, so it needs a cast too; the form with a length again comes first,
  // at index 3, then the other at index 4.
  EXPECT_EQ(IndexOf(static_cast<bool (D::*)(bool, int32_t, AAX_CString*) const>(&D::ValueToString)), 2 + 1);
  EXPECT_EQ(IndexOf(static_cast<bool (D::*)(bool, AAX_CString*) const>(&D::ValueToString)), 3 + 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(D::StringToValue, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IPacketHandler::Clone, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IPacketHandler::Call, 2);
}

TEST(SlotTest, PluginSideWrappers) {
  // The named controller, transport and view container operations checked here have numbers two
  // below those of the host interfaces: GetSampleRate is 4 there and 2 here, GetFrameRate 14 and
  // 12. One destructor slot stands in place of the three of IACFUnknown.
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IController::GetSampleRate, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IController::GetInputLayout, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IController::GetOutputLayout, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IController::SetLatency, 8);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IController::PostPacket, 10);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IController::Slot21, 21);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITransport::GetTempo, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITransport::GetSamplePosition, 6);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITransport::GetStoppedSamplePosition, 11);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ITransport::GetFrameRate, 12);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IViewContainer::GetKind, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IViewContainer::GetNativeView, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IViewContainer::GetModifiers, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IViewContainer::SetSize, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IViewContainer::MouseUp, 7);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IHostServices::Slot2, 2);
  // For the collection and the descriptors the distance to the host's numbers isn't fixed, because
  // these interfaces also have operations that make objects. NewPropertyMap at 6, for example,
  // comes between SetProductVersion and SetProperties, which are neighbours at 10 and 11 on
  // IHostCollection.
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ICollection::NewDescriptor, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ICollection::AddEffect, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ICollection::SetManufacturerName, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ICollection::AddProductName, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ICollection::SetProductVersion, 5);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ICollection::NewPropertyMap, 6);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_ICollection::SetProperties, 7);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IEffectDescriptor::NewComponentDescriptor, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IEffectDescriptor::AddComponent, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IEffectDescriptor::AddName, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IEffectDescriptor::AddCreator, 6);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IEffectDescriptor::NewPropertyMap, 7);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IEffectDescriptor::SetProperties, 8);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IEffectDescriptor::Slot11, 11);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::AddAudioIn, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::AddAudioOut, 3);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::AddAudioBufferLength, 4);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::AddDataInPort, 8);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::AddPrivateData, 10);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::NewPropertyMap, 16);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::DuplicatePropertyMap, 17);
  // Two slots later than the host's 16, although AddPrivateData sits three earlier than the host's
  // 13: NewPropertyMap and DuplicatePropertyMap come in between.
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::AddProcessProc, 18);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IComponentDescriptor::Slot19, 19);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IPropertyMap::GetProperty, 1);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IPropertyMap::AddProperty, 2);
  EXPECT_SLOT_AFTER_DESTRUCTOR(AAX_IPropertyMap::Slot5, 5);
}

// The identifiers as written in their usual text form.
TEST(SlotTest, IdentifiersReadAsTheirTexts) {
  struct Case {
    IID iid;
    const char* text;
  } cases[] = {
      {kIidUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {kIidEffectParameters, "{964E333D-334C-533F-C2C7-3834C3C23E3E}"},
      {kIidEffectParametersV2, "{F1F47D06-308F-4CC5-9C7C-50A83F8AB813}"},
      {kIidEffectGui, "{964E323D-424C-5E1A-2227-282423222E1E}"},
      {kIidPluginDefinition, "{00EEF015-7FD0-11D6-8485-00306542A024}"},
      {kIidComponentFactory, "{382B6A96-7FD0-11D6-BCFE-00306542A024}"},
      {kClsidCollection, "{89882C2D-77BC-42EF-707B-7981B7BD0CCA}"},
      {kIidCollection, "{96D42C2D-EBBC-41DF-B1AB-9991A2EE0CCA}"},
      {kClsidEffectDescriptor, "{89872C2D-75BC-423F-401B-F9A1BAAD0CCA}"},
      {kIidEffectDescriptor, "{96D42C2D-EBBC-41EF-D1CB-499442E40FDA}"},
      {kIidEffectDescriptorExt, "{41ECCC52-416B-4072-84BD-40B05210A74C}"},
      {kClsidComponentDescriptor, "{94872C3D-95BC-413D-D0DB-D9B12AAD0CCA}"},
      {kIidComponentDescriptor, "{96E42C2D-E2BC-51EF-61C7-48994AEB0CDA}"},
      {kIidComponentDescriptorExt, "{1895259E-AAA9-4F0F-A985-149837B76F89}"},
      {kClsidPropertyMap, "{A587AD3D-D53C-4ADC-D0DD-D9D12DDDDCDA}"},
      {kIidPropertyMap, "{96EE2C2D-EECC-5EFF-E2D7-E849E3E2EEEE}"},
      {kIidPropertyMapExt, "{7177DF80-7C9C-11E2-B92A-0800200C9A66}"},
      {kIidController, "{9D5E3E3D-52DC-5EFB-2018-DE1DE2E63F4E}"},
      {kIidControllerExt, "{4C59AA0E-D7C0-4205-8B6C-32468D42D202}"},
      {kIidAutomation, "{9D5E3D3D-42DC-5EFA-2217-EEE2E8E53E2E}"},
      {kIidTransport, "{5CEE4EF4-6337-4359-B63B-FE58DC36543A}"},
      {kIidTransportExt, "{203CBD9F-982C-4FE6-A827-07480257AEC3}"},
      {kIidViewContainer, "{22DA0BBC-D550-4D5E-8CC6-734483B8837F}"},
      {kClsidHostServices, "{88882C2D-EBBC-42EF-C0AB-8981B0BD0CCA}"},
      {kIidHostServices, "{96D42C2D-EBBC-41EF-B0AB-9991A0ED0CCA}"},
  };
  for (const auto& c : cases) {
    // Two braces, 32 hexadecimal digits, four hyphens and the terminating null make 39.
    wchar_t text[39];
    // The count returned includes the null. ASSERT stops the test here on a failure, since text
    // might not hold a whole string to compare.
    ASSERT_EQ(Platform::StringFromGUID2(c.iid, text, 39), 39);
    // The expected text is widened character by character, which is enough for plain ASCII; the
    // comparison is case-sensitive, so the digits must come out in upper case.
    EXPECT_EQ(std::wstring(text), std::wstring(c.text, c.text + std::strlen(c.text)));
  }
  // The first character goes into the highest byte: e is 0x65, l 0x6C, c 0x63 and k 0x6B.
  EXPECT_EQ(FourCC("elck"), 0x656C636Bu);
  EXPECT_EQ(FourCC("juce"), 0x6A756365u);
  EXPECT_EQ(FourCC("ASPv"), 0x41535076u);
}

}  // namespace
}  // namespace Kestrune::Aax
