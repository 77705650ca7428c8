// The plug-in's description, registered by the module's ACFRegisterPlugin.
#include "plugin/aax/describeplugin.h"

#include "platform/aax/processing.h"
#include "plugin/wrapper/aax/juceaax_gui.h"
#include "plugin/wrapper/aax/juceaax_processor.h"

namespace Kestrune::Aax {
namespace {

// Registers one effect with the host's collection. DescribePlugin asks the collection for a
// descriptor, fills it with names, the creators of the GUI and effect-parameters objects and one
// audio component, then adds it under the effect's identifier. The component's field numbers are
// also the indexes by which JuceAAX_Processor reads each processing context, so both sides must
// use the same constants.
constexpr const char* kEffectId = "com.kestrune.aurelay4.aax";
constexpr const char* kManufacturer = "Kestrune";
constexpr const char* kProductName = "Kestrune Aurelay 4";
constexpr uint32_t kProductVersion = 0x0004040A;  // 4.4.10
constexpr uint32_t kManufacturerCode = FourCC("Kstr");

// The component's properties, in the order the host receives them: 11 the maker's code, 51 and 52 the input
// and output layouts.
struct Property {
  PropertyId id;
  uint32_t value;
};
// Both layouts are stereo, which JuceAAX_Processor turns into 2 channels in and 2 out.
constexpr Property kComponentProperties[] = {
    {11, kManufacturerCode}, {12, FourCC("PSTi")},   {60, 1},  {51, kLayoutStereo},
    {52, kLayoutStereo},     {13, FourCC("jcaa")},   {14, FourCC("jyaa")}, {304, 1},
};

}  // namespace

Result DescribePlugin(AAX_ICollection& collection) {
  using Wrapper::Aax::JuceAAX_GUI;
  using Wrapper::Aax::JuceAAX_Processor;
  AAX_IEffectDescriptor* descriptor = collection.NewDescriptor();
  if (descriptor == nullptr) return kErrorMissing;
  descriptor->AddName(kProductName);
  descriptor->AddName(kProductName);
  descriptor->Slot4(1);
  descriptor->AddCreator(&JuceAAX_GUI::Create, kCreatorGui);
  descriptor->AddCreator(&JuceAAX_Processor::Create, kCreatorEffectParameters);

  if (AAX_IComponentDescriptor* component = descriptor->NewComponentDescriptor()) {
    component->AddAudioIn(kFieldInputs);
    component->AddAudioOut(kFieldOutputs);
    component->AddAudioBufferLength(kFieldBufferLength);
    // Processing reads this packet as an int32_t: nonzero means bypassed, and a null field counts
    // as not bypassed.
    component->AddDataInPort(kFieldBypass, kBypassPacketSize, 1);
    // The field holds the address of the effect object. ResetFieldData writes it there, and the
    // static Process reads it back, having no other way to reach its object.
    component->AddPrivateData(kFieldPrivate, kPrivateFieldSize, 0);
    AAX_IPropertyMap* properties = component->NewPropertyMap();
    for (const Property& property : kComponentProperties)
      properties->AddProperty(property.id, static_cast<PropertyValue>(property.value));
    component->AddProcessProc(&JuceAAX_Processor::Process, properties, 0, 0, 0);
    descriptor->AddComponent(component);
  }

  collection.AddEffect(kEffectId, descriptor);
  collection.SetManufacturerName(kManufacturer);
  collection.AddProductName(kProductName);
  collection.AddProductName(kProductName);
  collection.SetProductVersion(kProductVersion);
  return kSuccess;
}

}  // namespace Kestrune::Aax
