/*
 * Tests the wrappers through which a plug-in describes itself to the host. A collection wrapper
 * obtains a factory from the host root, and descriptors, component descriptors and property maps
 * are then made one from another, each wrapper standing in front of a host object. Calls on a
 * wrapper land in the journal shared by the host objects, and the tests read slots and arguments
 * back from there. The collection owns what is made through it, so the tests delete nothing, and
 * the host's switches have to be set before the collection is built.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/aax/testhost/hostobjects.h"
#include "plugin/aax/aax_vcollection.h"
#include "plugin/aax/resulterror.h"

namespace Kestrune::Aax {
namespace {

class DescriptionWrapperTest : public ::testing::Test {
 protected:
  // The cast names the interface through which the root is handed over as an IACFUnknown.
  IACFUnknown* Host() { return static_cast<IHostComponentFactory*>(&root); }
  // The empty object name gathers calls from all objects with this interface, in call order. Calls
  // on two descriptors of one kind would therefore appear in a single list.
  std::vector<int> SlotsReached(const char* interface) {
    std::vector<int> slots;
    for (const auto& call : objects.Journal().Calls("", interface)) slots.push_back(call.slot);
    return slots;
  }
  std::vector<std::string> Arguments(const char* interface) {
    std::vector<std::string> arguments;
    for (const auto& call : objects.Journal().Calls("", interface)) arguments.push_back(call.arguments);
    return arguments;
  }

  CHostObjects objects;
  // Made from the member above, so it must stay declared after it: members are initialised in the
  // order of declaration.
  CHostRoot& root = objects.Make<CHostRoot>("host");
};

TEST_F(DescriptionWrapperTest, EachWrapperSlotReachesItsHostSlot) {
  AAX_VCollection collection(Host());
  AAX_IEffectDescriptor* effect = collection.NewDescriptor();
  AAX_IComponentDescriptor* component = effect->NewComponentDescriptor();
  AAX_IPropertyMap* map = component->NewPropertyMap();

  // Pairs each wrapper call with the host slot it must reach. The list follows the wrapper's
  // order, which differs from the host's in places: Slot11 reaches 19 and Slot15 reaches 4. A new
  // call needs its pair at the right position, because the journal is compared in order and
  // indexed by position below.
  const std::vector<std::pair<int, std::function<Result()>>> componentSlots = {
      {3, [&] { return component->Slot1(); }},
      {5, [&] { return component->AddAudioIn(0); }},
      {6, [&] { return component->AddAudioOut(1); }},
      {7, [&] { return component->AddAudioBufferLength(2); }},
      {8, [&] { return component->Slot5(1); }},
      {9, [&] { return component->Slot6(1); }},
      {10, [&] { return component->Slot7(1); }},
      {11, [&] { return component->AddDataInPort(3, 4, 1); }},
      {12, [&] { return component->Slot9(1, 2, 3); }},
      {13, [&] { return component->AddPrivateData(4, 8, 0); }},
      {19, [&] { return component->Slot11(1, 2); }},
      {14, [&] { return component->Slot12(1, 2); }},
      {18, [&] { return component->Slot13(1, 2, 3); }},
      {15, [&] { return component->Slot14(1, 2, 3, 4); }},
      {4, [&] { return component->Slot15(1, 2); }},
      {16, [&] { return component->AddProcessProc(nullptr, map, 0, 0, 0); }},
      {17, [&] { return component->Slot19(1, 2, map, 3, 4, 5); }},
  };
  std::vector<int> expected;
  for (const auto& [slot, call] : componentSlots) {
    EXPECT_EQ(call(), kSuccess) << slot;
    expected.push_back(slot);
  }
  EXPECT_EQ(SlotsReached("component-descriptor"), expected);
  // Index 7 is the eighth call, AddDataInPort, and index 15 is AddProcessProc. The latter shows
  // that the host receives its own property map and not the wrapper around it.
  EXPECT_EQ(Arguments("component-descriptor")[7], "3,4,1");
  EXPECT_EQ(Arguments("component-descriptor")[15], "null,property-map#1,0,0,0");

  EXPECT_EQ(effect->AddComponent(component), kSuccess);
  EXPECT_EQ(effect->AddName("name"), kSuccess);
  EXPECT_EQ(effect->Slot4(1), kSuccess);
  EXPECT_EQ(effect->Slot5(1, 2), kSuccess);
  EXPECT_EQ(effect->AddCreator(nullptr, 1), kSuccess);
  EXPECT_EQ(effect->SetProperties(map), kSuccess);
  EXPECT_EQ(effect->Slot9(1, 2), kSuccess);
  EXPECT_EQ(effect->Slot10(1, 2, map), kSuccess);
  EXPECT_EQ(effect->Slot11(1, 2, 3, 4), kSuccess);
  EXPECT_EQ(SlotsReached("effect-descriptor"), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // Here too the wrapper is replaced by the host object it stands for.
  EXPECT_EQ(Arguments("effect-descriptor")[0], "component-descriptor#1");

  PropertyValue value = 0;
  EXPECT_EQ(map->AddProperty(12, 7), kSuccess);
  EXPECT_TRUE(map->GetProperty(12, &value));
  EXPECT_EQ(value, 7);
  EXPECT_EQ(map->Slot3(12), kSuccess);
  EXPECT_EQ(map->Slot4(1, 2, 3), kSuccess);
  map->Slot5(1, 2, 3);
  // Setting a property reaches slot 4 and reading one reaches slot 3, so the list starts with 4
  // although the calls run in the wrapper's order.
  EXPECT_EQ(SlotsReached("property-map"), (std::vector<int>{4, 3, 5, 6, 7}));

  EXPECT_EQ(collection.AddEffect("id", effect), kSuccess);
  EXPECT_EQ(collection.SetManufacturerName("maker"), kSuccess);
  EXPECT_EQ(collection.AddProductName("product"), kSuccess);
  EXPECT_EQ(collection.SetProductVersion(0x0004040A), kSuccess);
  EXPECT_EQ(collection.SetProperties(collection.NewPropertyMap()), kSuccess);
  EXPECT_EQ(SlotsReached("collection"), (std::vector<int>{7, 8, 9, 10, 11}));
  EXPECT_EQ(Arguments("collection")[0], "\"id\",effect-descriptor#1");
  // The journal prints the version in decimal: 0x0004040A is 4 * 65536 + 4 * 256 + 10 = 263178.
  EXPECT_EQ(Arguments("collection")[3], "263178");
}

TEST_F(DescriptionWrapperTest, NullWrapperArgumentsReachTheHostAsNull) {
  AAX_VCollection collection(Host());
  AAX_IEffectDescriptor* effect = collection.NewDescriptor();
  // The collection wrapper refuses a null effect itself and nothing reaches the host, whereas the
  // effect wrapper passes null components and null maps on.
  EXPECT_EQ(collection.AddEffect("id", nullptr), kErrorMissing);
  EXPECT_TRUE(SlotsReached("collection").empty());
  EXPECT_EQ(effect->AddComponent(nullptr), kSuccess);
  EXPECT_EQ(effect->SetProperties(nullptr), kSuccess);
  EXPECT_EQ(Arguments("effect-descriptor"), (std::vector<std::string>{"null", "null"}));
}

TEST_F(DescriptionWrapperTest, AHostWithoutAFactoryGivesFallbacksEverywhere) {
  // Must come before the constructor, which is where the collection asks for the factory.
  objects.Switches().withheld = {kIidComponentFactory};
  AAX_VCollection collection(Host());
  EXPECT_EQ(collection.HostCollection(), nullptr);
  AAX_IEffectDescriptor* effect = collection.NewDescriptor();
  // Wrappers are still handed out with no host object behind them, so a description can chain its
  // calls without checking for null at each step.
  ASSERT_NE(effect, nullptr);
  AAX_IComponentDescriptor* component = effect->NewComponentDescriptor();
  AAX_IPropertyMap* map = component->NewPropertyMap();
  EXPECT_EQ(collection.AddEffect("id", effect), kErrorMissing);
  EXPECT_EQ(collection.SetProductVersion(1), kErrorMissing);
  EXPECT_EQ(effect->AddName("name"), kErrorMissing);
  // Slots of an extended interface answer kErrorNotProvided, while those of a base interface
  // answer kErrorMissing.
  EXPECT_EQ(effect->Slot11(1, 2, 3, 4), kErrorNotProvided);
  EXPECT_EQ(component->AddAudioIn(0), kErrorMissing);
  EXPECT_EQ(component->Slot11(1, 2), kErrorNotProvided);
  EXPECT_EQ(component->AddProcessProc(nullptr, map, 0, 0, 0), kErrorMissing);
  // A failed read leaves the caller's value alone, so the 3 must survive.
  PropertyValue value = 3;
  EXPECT_FALSE(map->GetProperty(1, &value));
  EXPECT_EQ(value, 3);
  EXPECT_EQ(map->AddProperty(1, 1), kErrorMissing);
  EXPECT_EQ(map->Slot4(1, 2, 3), kErrorNotProvided);
  EXPECT_FALSE(map->Slot5(1, 2, 3));
}

TEST_F(DescriptionWrapperTest, ABaseDescriptorWithoutItsExtensionStillWorks) {
  // Only the extended interfaces are refused. Each wrapper holds its base and its extension
  // separately, so losing one must not disable the other.
  objects.Switches().withheld = {kIidEffectDescriptorExt, kIidComponentDescriptorExt, kIidPropertyMapExt};
  AAX_VCollection collection(Host());
  AAX_IEffectDescriptor* effect = collection.NewDescriptor();
  AAX_IComponentDescriptor* component = effect->NewComponentDescriptor();
  AAX_IPropertyMap* map = component->NewPropertyMap();
  EXPECT_EQ(effect->Slot11(1, 2, 3, 4), kErrorNotProvided);
  EXPECT_EQ(effect->AddName("name"), kSuccess);
  EXPECT_EQ(component->Slot11(1, 2), kErrorNotProvided);
  EXPECT_EQ(component->AddAudioIn(0), kSuccess);
  EXPECT_EQ(map->Slot4(1, 2, 3), kErrorNotProvided);
  EXPECT_FALSE(map->Slot5(1, 2, 3));
  EXPECT_EQ(map->AddProperty(1, 1), kSuccess);
}

TEST_F(DescriptionWrapperTest, DuplicatingAMapCopiesPropertiesTenTo307) {
  AAX_VCollection collection(Host());
  AAX_IComponentDescriptor* component = collection.NewDescriptor()->NewComponentDescriptor();
  AAX_IPropertyMap* source = component->NewPropertyMap();
  // 10 and 307 are the ends of the copied range, 9 and 308 lie just outside it. Values are twice
  // the id, so 307 carries 614. The ids are added out of order, yet the copy lists 10, 200, 307.
  for (PropertyId id : {308u, 9u, 307u, 10u, 200u}) source->AddProperty(id, static_cast<PropertyValue>(id) * 2);
  component->DuplicatePropertyMap(source);
  auto maps = objects.OfType<CHostPropertyMap>();
  // The copy is the second map the host made, after the source.
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[1]->Order(), (std::vector<PropertyId>{10, 200, 307}));
  EXPECT_EQ(maps[1]->Properties().at(307), 614);
}

TEST_F(DescriptionWrapperTest, DestroyingTheCollectionReleasesEverythingItMade) {
  {
    // The inner scope runs the collection's destructor before the final count is taken.
    AAX_VCollection collection(Host());
    for (int i = 0; i < 2; ++i) {
      AAX_IEffectDescriptor* effect = collection.NewDescriptor();
      effect->NewComponentDescriptor()->NewPropertyMap();
      effect->NewPropertyMap();
    }
    collection.NewPropertyMap();
    EXPECT_EQ(objects.OfType<CHostEffectDescriptor>().size(), 2u);
    EXPECT_EQ(objects.OfType<CHostComponentDescriptor>().size(), 2u);
    // Two rounds make two maps each, one under the component and one under the effect, and the
    // collection adds a fifth.
    EXPECT_EQ(objects.OfType<CHostPropertyMap>().size(), 5u);
    // Shows that uses are really held at this point; without it the empty list after the scope
    // would prove little.
    EXPECT_FALSE(objects.CountsOffStart().empty());
  }
  EXPECT_EQ(objects.CountsOffStart(), std::vector<std::string>{});
}

TEST_F(DescriptionWrapperTest, AFactoryQueryAnsweringSuccessWithoutAFactoryIsABrokenHost) {
  // Unlike a withheld interface, this query reports success but delivers a null pointer. The
  // collection treats that as an error and throws from its constructor.
  objects.Switches().answeredNull = {kIidComponentFactory};
  try {
    AAX_VCollection collection(Host());
    // Reached only if the constructor did not throw; without it the test would then pass
    // unnoticed.
    FAIL() << "no error";
  } catch (const CResultError& error) {
    EXPECT_EQ(error.Code(), kErrorBrokenFactory);
  }
  // No destructor runs for an object whose constructor threw, so the uses taken before the throw
  // must have been given back on the way out.
  EXPECT_EQ(objects.CountsOffStart(), std::vector<std::string>{});
}

}  // namespace
}  // namespace Kestrune::Aax
