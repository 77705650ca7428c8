/*
 * Tests the simulated COM layer: object identity and use counts, class creation, apartments, the
 * task allocator, property values and GUIDs. CBoth, with its two interfaces, is the object under
 * test, and the live-object registry shows whether one was left behind. Registry, class table,
 * allocator counts and strict mode are shared by the whole process, so tests undo their changes or
 * compare with a snapshot taken first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/combase.h"
#include "platform/com/comobject.h"
#include "platform/com/cotaskmem.h"
#include "platform/com/propvariant.h"
#include "platform/win32/event.h"
#include "platform/win32/thread.h"
#include "platform/win32/wait.h"

namespace Platform {
namespace {

// The ids are made up for these tests; they only have to differ from one another.
struct IFirst : IUnknown {
  static constexpr IID uuid{0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
  virtual int First() = 0;
};
struct ISecond : IUnknown {
  static constexpr IID uuid{0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
  virtual int Second() = 0;
};
// CBoth does not implement this one, so asking for it takes the E_NOINTERFACE path.
struct IOther : IUnknown {
  static constexpr IID uuid{0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
};

class CBoth final : public Sim::ComObject<IFirst, ISecond> {
 public:
  CBoth() : ComObject("Both", "speakers") {}
  int First() override { return 1; }
  int Second() override { return 2; }
};

constexpr CLSID kBothClass{0x44444444, 0x4444, 0x4444, {4, 4, 4, 4, 4, 4, 4, 4}};

size_t LiveOfKind(const std::string& kind) {
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& o : Sim::LiveObjects()) n += o.kind == kind;
  return n;
}

TEST(ComObject, QueryInterfaceKeepsOneIdentityAndCountsUses) {
  // The creator holds one use, and the three successful queries below raise the count to 4.
  auto* object = new CBoth;
  IFirst* first = object;
  void* second = nullptr;
  ASSERT_EQ(first->QueryInterface(UuidOf<ISecond>(), &second), S_OK);
  EXPECT_EQ(static_cast<ISecond*>(second)->Second(), 2);
  void* unknownA = nullptr;
  void* unknownB = nullptr;
  ASSERT_EQ(first->QueryInterface(UuidOf<IUnknown>(), &unknownA), S_OK);
  ASSERT_EQ(static_cast<ISecond*>(second)->QueryInterface(UuidOf<IUnknown>(), &unknownB), S_OK);
  EXPECT_EQ(unknownA, unknownB) << "one IUnknown per object";
  // Starts out non-null to show that a refused query clears the pointer.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(first->QueryInterface(UuidOf<IOther>(), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(first->QueryInterface(UuidOf<IFirst>(), nullptr), E_POINTER);
  // From 4 down to 3; the two IUnknown releases leave 1, held through `second`, and its Release
  // destroys the object.
  EXPECT_EQ(first->Release(), 3u);
  static_cast<IUnknown*>(unknownA)->Release();
  static_cast<IUnknown*>(unknownB)->Release();
  EXPECT_EQ(LiveOfKind("Both"), 1u);
  EXPECT_EQ(static_cast<ISecond*>(second)->Release(), 0u);
  EXPECT_EQ(LiveOfKind("Both"), 0u);
}

TEST(ComObject, TheRegistryNamesTheThreadOfTheLastRelease) {
  CComPtr<IFirst> first;
  // Attach takes over the creator's use without adding one; the copy below makes it two.
  first.Attach(new CBoth);
  CComPtr<IFirst> copy = first;
  // Detach gives the copy's use to the thread, which releases it. The thread starts suspended so
  // that it has its name before Release records it.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        static_cast<IFirst*>(p)->Release();
        return 0;
      },
      copy.Detach(), CREATE_SUSPENDED, nullptr);
  SetThreadDescription(thread, L"Releaser");
  ResumeThread(thread);
  // The release must be over before the registry is read.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  bool seen = false;
  for (const auto& o : Sim::LiveObjects()) {
    if (o.kind != "Both") continue;
    seen = true;
    EXPECT_EQ(o.endpoint, "speakers");
    EXPECT_EQ(o.count, 1u);
    EXPECT_EQ(o.lastReleaseThread, "Releaser");
  }
  EXPECT_TRUE(seen);
  // The object outlived the other thread's Release and still answers queries.
  CComPtr<ISecond> second;
  EXPECT_EQ(first.QueryInterface(&second), S_OK);
  EXPECT_EQ(second->Second(), 2);
}

TEST(CoCreateInstance, RegisteredClassesOnly) {
  Sim::RegisterComClass(kBothClass, [](REFIID iid, void** object) {
    auto* created = new CBoth;
    const HRESULT hr = static_cast<IFirst*>(created)->QueryInterface(iid, object);
    // Gives up the creator's use. After a successful query the caller's use remains; after a
    // refused one the count reaches zero and the object is destroyed.
    created->Release();
    return hr;
  });
  void* object = nullptr;
  ASSERT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_ALL, UuidOf<ISecond>(), &object), S_OK);
  EXPECT_EQ(static_cast<ISecond*>(object)->Second(), 2);
  static_cast<ISecond*>(object)->Release();
  EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_ALL, UuidOf<IOther>(), &object), E_NOINTERFACE);
  EXPECT_EQ(LiveOfKind("Both"), 0u) << "a refused interface leaves no object behind";
  // Any non-null pointer will do, since creation is refused before `outer` is used.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&object);
  EXPECT_EQ(CoCreateInstance(kBothClass, outer, CLSCTX_ALL, UuidOf<IFirst>(), &object), CLASS_E_NOAGGREGATION);
  // An empty factory removes the class, which the apartment test below counts on when it expects
  // REGDB_E_CLASSNOTREG.
  Sim::RegisterComClass(kBothClass, nullptr);
  EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_ALL, UuidOf<IFirst>(), &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
}

TEST(CoInitializeEx, ApartmentsAreRecordedAndStrictModeRefusesUninitialisedThreads) {
  // Apartment state is kept per thread, so a new thread surely starts without one and the test
  // runner's own thread is left alone.
  std::thread([] {
    EXPECT_FALSE(Sim::ThreadApartment());
    Sim::SetStrictApartments(true);
    void* object = nullptr;
    // The class is not registered either, but the apartment check comes before the lookup.
    EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_ALL, UuidOf<IFirst>(), &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(Sim::ThreadApartment(), COINIT_APARTMENTTHREADED);
    EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_ALL, UuidOf<IFirst>(), &object), REGDB_E_CLASSNOTREG);
    // The switch applies to all threads, so it must be off again before other tests create
    // objects.
    Sim::SetStrictApartments(false);
    // Two calls for the S_OK and the S_FALSE above; the refused change of model was not counted.
    CoUninitialize();
    CoUninitialize();
    EXPECT_FALSE(Sim::ThreadApartment());
  }).join();
}

TEST(CoTaskMem, BlocksAreCountedBySiteAndBadFreesChangeNothing) {
  const auto before = Sim::OutstandingCoTaskMem();
  void* a = CoTaskMemAllocFor(10, "test.site");
  void* b = CoTaskMemAllocFor(20, "test.site");
  EXPECT_EQ(Sim::OutstandingCoTaskMem()["test.site"], 2u);
  CoTaskMemFree(a);
  EXPECT_EQ(Sim::OutstandingCoTaskMem()["test.site"], 1u);
  const size_t bad = Sim::BadCoTaskMemFrees();
  // The address is only looked up and no longer found, so the memory is not freed twice.
  CoTaskMemFree(a);
  int local = 0;
  CoTaskMemFree(&local);
  CoTaskMemFree(nullptr);
  // The repeated free and the local variable count as bad, the null pointer does not.
  EXPECT_EQ(Sim::BadCoTaskMemFrees(), bad + 2);
  CoTaskMemFree(b);
  // Equality with the snapshot also shows that a site disappears once its count is zero.
  EXPECT_EQ(Sim::OutstandingCoTaskMem(), before);
}

TEST(PropVariant, ClearFreesWhatTheValueHolds) {
  // The bytes of Data4 all differ, so a swapped pair would show in the text.
  const GUID guid{0xdeadbeef, 0xabcd, 0x0ef1, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  LPWSTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(guid, &text), S_OK);
  EXPECT_STREQ(text, L"{DEADBEEF-ABCD-0EF1-0123-456789ABCDEF}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, guid);
  EXPECT_EQ(CLSIDFromString(L"not a guid", &back), CO_E_CLASSSTRING);

  PROPVARIANT values[3];
  for (auto& v : values) PropVariantInit(&v);
  values[0].vt = VT_LPWSTR;
  // The variant now owns `text`, and clearing it replaces the CoTaskMemFree the test would
  // otherwise owe.
  values[0].pwszVal = text;
  values[1].vt = VT_BLOB;
  values[1].blob.cbSize = 4;
  values[1].blob.pBlobData = static_cast<BYTE*>(CoTaskMemAllocFor(4, "test.blob"));
  values[2].vt = VT_CLSID;
  values[2].puuid = static_cast<CLSID*>(CoTaskMemAllocFor(sizeof(CLSID), "test.clsid"));
  for (auto& v : values) {
    EXPECT_EQ(PropVariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
  const auto outstanding = Sim::OutstandingCoTaskMem();
  // A block that was not freed would still be listed under its site.
  for (const char* site : {"StringFromCLSID", "test.blob", "test.clsid"}) EXPECT_EQ(outstanding.count(site), 0u) << site;
  EXPECT_EQ(PropVariantClear(nullptr), E_INVALIDARG);
  EXPECT_EQ(PropertyKeyText({guid, 14}), L"{DEADBEEF-ABCD-0EF1-0123-456789ABCDEF},14");
}

TEST(CoCreateGuid, SeededSequencesRepeatAndAreVersion4) {
  GUID a{}, b{}, c{};
  Sim::SeedGuids(7);
  CoCreateGuid(&a);
  CoCreateGuid(&b);
  // Seeding anew rewinds the sequence, so `c` repeats the first GUID, not the third.
  Sim::SeedGuids(7);
  CoCreateGuid(&c);
  EXPECT_EQ(a, c);
  EXPECT_NE(a, b);
  // The top four bits of Data3 hold the version, and the top two bits of Data4[0] hold the
  // variant, binary 10.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
}

}  // namespace
}  // namespace Platform
