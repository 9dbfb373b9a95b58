// Persistent properties of controls: two gauges saved one after the other into a stream load
// back each its own values and leave the stream clean; data of an older version gets the
// default of the property it lacks; damaged data leaves the defaults and an error. Also the
// registry entries of the control class and its property pages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "olectl_test_control.h"
#include "testing/root_fixture.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

// Exercises the gauge control through its COM interfaces with no host window, then its
// registration and class object. The fixture registers the factories before a test can create a
// gauge. The Gauge helper makes one by CLSID, sets properties through IDispatch and reads them
// back as text, while its persistence interfaces save to and load from a TestMemoryStream or
// TestPropertyBag. GaugeLog::Version selects the format DoPropExchange writes. Gauges have to be
// released before TearDown, which checks the live count and then revokes the factories.
class OleControlPersistTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    // The version is a process-wide static, so it is set here and again in TearDown; a test that
    // stops while it is 1 must not change the format for the next one.
    GaugeLog::Version() = 2;
  }
  void TearDown() override {
    GaugeLog::Version() = 2;
    // Counted while the factories are still registered; anything but zero means some test kept a
    // reference to a gauge.
    EXPECT_EQ(GaugeLog::Live(), 0);
    COleObjectFactory::RevokeAll();
    CoUninitialize();
    RootTest::TearDown();
  }
};

// A gauge made by CLSID, started afresh, seen through IPersistStreamInit and IDispatch.
struct Gauge {
  IPersistStreamInit* persist = nullptr;
  IDispatch* disp = nullptr;
  Gauge() {
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor cannot
    // do that. On failure both pointers stay null, which the destructor allows for.
    EXPECT_EQ(CoCreateInstance(kGaugeClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStreamInit,
                               reinterpret_cast<void**>(&persist)),
              S_OK);
    // A second reference to the same object, so the destructor releases both.
    if (persist) persist->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp));
  }
  ~Gauge() {
    if (disp) disp->Release();
    if (persist) persist->Release();
  }
  // A copy would release the same two references a second time.
  Gauge(const Gauge&) = delete;
  Gauge& operator=(const Gauge&) = delete;
  void Put(DISPID id, const VARIANT& v) {
    EXPECT_EQ(com::DispatchInvoke(disp, id, DISPATCH_PROPERTYPUT, &v, 1, nullptr), S_OK);
  }
  void PutLong(DISPID id, LONG n) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = n;
    Put(id, v);
  }
  void PutText(DISPID id, const char16_t* s) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    Put(id, v);
    // Frees the caller's string; SetLabel has copied the text into its CString by then.
    VariantClear(&v);
  }
  void PutBool(DISPID id, bool b) {
    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    Put(id, v);
  }
  std::u16string Get(DISPID id) {
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(com::DispatchInvoke(disp, id, DISPATCH_PROPERTYGET, nullptr, 0, &r), S_OK);
    // Converts in place so that tests compare any property as text: 7 gives "7", FALSE gives "0"
    // and TRUE gives "-1". A failed conversion or a null string gives "?".
    VariantChangeType(&r, &r, 0, VT_BSTR);
    std::u16string s = r.vt == VT_BSTR && r.bstrVal ? r.bstrVal : u"?";
    VariantClear(&r);
    return s;
  }
};

// These are one-based positions in the control's dispatch map: Value is first, Label second and
// Flat seventh, after Activations, Step, Describe and Fail. Reordering that map changes them.
constexpr DISPID kValue = 1, kLabel = 2, kFlat = 7;

TEST_F(OleControlPersistTest, PropertiesRoundTripThroughAStream) {
  TestMemoryStream stream;
  {
    Gauge a, b;
    ASSERT_EQ(a.persist->InitNew(), S_OK);
    ASSERT_EQ(b.persist->InitNew(), S_OK);
    EXPECT_EQ(a.persist->IsDirty(), S_FALSE);
    a.PutLong(kValue, 7);
    a.PutText(kLabel, u"\u00dcber \u2713");
    a.PutBool(kFlat, false);
    a.PutLong(DISPID_BACKCOLOR, 0x00123456);
    b.PutLong(kValue, -99);
    EXPECT_EQ(a.persist->IsDirty(), S_OK);
    ULARGE_INTEGER max{};
    // Asked after the puts, because the size depends on the current label; it has to equal the
    // bytes Save then writes.
    ASSERT_EQ(a.persist->GetSizeMax(&max), S_OK);
    // TRUE clears the dirty flag, while the FALSE passed for b below leaves it set; the IsDirty
    // checks tell the two apart.
    ASSERT_EQ(a.persist->Save(&stream, TRUE), S_OK);
    EXPECT_EQ(stream.bytes.size(), max.QuadPart);
    EXPECT_EQ(a.persist->IsDirty(), S_FALSE);
    ASSERT_EQ(b.persist->Save(&stream, FALSE), S_OK);
    EXPECT_EQ(b.persist->IsDirty(), S_OK);
  }
  stream.pos = 0;
  Gauge c, d;
  ASSERT_EQ(c.persist->Load(&stream), S_OK);
  ASSERT_EQ(d.persist->Load(&stream), S_OK);
  // The second load starts where the first stopped, so reading one byte too many or too few in
  // either would show here.
  EXPECT_EQ(stream.pos, stream.bytes.size());
  EXPECT_EQ(c.Get(kValue), u"7");
  EXPECT_EQ(c.Get(kLabel), u"\u00dcber \u2713");
  EXPECT_EQ(c.Get(kFlat), u"0");  // VT_BOOL as text: 0 / -1
  // 0x00123456 in decimal.
  EXPECT_EQ(c.Get(DISPID_BACKCOLOR), u"1193046");
  EXPECT_EQ(c.persist->IsDirty(), S_FALSE);
  EXPECT_EQ(d.Get(kValue), u"-99");
  EXPECT_EQ(d.Get(kLabel), u"Gauge");
  EXPECT_EQ(d.Get(kFlat), u"-1");
}

TEST_F(OleControlPersistTest, OlderVersionLoadsTheDefaultOfTheNewProperty) {
  TestMemoryStream stream;
  // DoPropExchange consults the version at each call, so the save below leaves out Flat.
  GaugeLog::Version() = 1;
  {
    Gauge old;
    old.persist->InitNew();
    old.PutLong(kValue, 11);
    old.PutBool(kFlat, false);  // not part of version 1's data
    ASSERT_EQ(old.persist->Save(&stream, TRUE), S_OK);
  }
  GaugeLog::Version() = 2;
  stream.pos = 0;
  Gauge now;
  // Set to false first, so that the TRUE read after loading proves that Load stored the default
  // and did not just leave the member alone.
  now.PutBool(kFlat, false);
  ASSERT_EQ(now.persist->Load(&stream), S_OK);
  EXPECT_EQ(now.Get(kValue), u"11");
  EXPECT_EQ(now.Get(kFlat), u"-1");
}

TEST_F(OleControlPersistTest, DamagedDataLeavesTheDefaults) {
  TestMemoryStream good;
  {
    Gauge g;
    g.persist->InitNew();
    g.PutLong(kValue, 77);
    g.PutText(kLabel, u"kept?");
    ASSERT_EQ(g.persist->Save(&good, TRUE), S_OK);
  }
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  };
  // Loses the last three bytes, so the early properties are still whole; the defaults expected
  // below show that a partly readable stream is not partly applied.
  std::vector<BYTE> cut(good.bytes.begin(), good.bytes.end() - 3);
  std::vector<BYTE> huge = good.bytes;
  // Byte 3 is the high byte of the little-endian length, making it at least 0x7F000000.
  huge[3] = 0x7F;  // a length word far beyond the data
  std::vector<BYTE> badType = good.bytes;
  // The first property's type word: after length (4), count (2), name length (2) and name.
  const std::size_t nameChars = badType[6] | badType[7] << 8;
  // Names are stored as two-byte characters, so with an eight-character name the type word begins
  // at 8 + 2 * 8 = 24.
  badType[8 + 2 * nameChars] = 0x99;
  const Case cases[] = {{"cut short", cut}, {"length beyond the data", huge}, {"unknown type", badType}, {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMemoryStream s;
    s.bytes = c.bytes;
    Gauge g;
    // A value that is neither the default 5 nor the saved 77, so the checks tell a reset from an
    // untouched gauge and from a partial load.
    g.PutLong(kValue, 1234);
    EXPECT_EQ(g.persist->Load(&s), E_FAIL);
    EXPECT_EQ(g.Get(kValue), u"5");
    EXPECT_EQ(g.Get(kLabel), u"Gauge");
  }
}

// A container's property bag: named values in order, any type a control writes.
class TestPropertyBag : public IPropertyBag {
 public:
  // The bag owns these variants; Write adds copies and the destructor clears them.
  std::vector<std::pair<std::u16string, VARIANT>> values;
  ~TestPropertyBag() {
    for (auto& [name, v] : values) VariantClear(&v);
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IPropertyBag ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // The count is fixed because the bag lives on the test's stack; releasing it must not delete it,
  // and QueryInterface can skip AddRef.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(LPCOLESTR name, VARIANT* pVar, IErrorLog*) override {
    // The first entry of that name wins, and the caller gets its own copy. A missing name is an
    // error, upon which the control falls back to its default.
    for (auto& [n, v] : values)
      if (n == name) return VariantCopy(pVar, &v);
    return E_INVALIDARG;
  }
  HRESULT Write(LPCOLESTR name, VARIANT* pVar) override {
    VARIANT copy;
    // VariantCopy clears its destination first, so the copy needs a valid type beforehand.
    VariantInit(&copy);
    VariantCopy(&copy, pVar);
    values.emplace_back(name, copy);
    return S_OK;
  }
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> n;
    for (const auto& [name, v] : values) n.push_back(name);
    return n;
  }
};

TEST_F(OleControlPersistTest, PropertyBagSavesByNameAndLoadsWhatIsThere) {
  TestPropertyBag bag;
  {
    Gauge g;
    g.persist->InitNew();
    g.PutLong(kValue, 3);
    g.PutText(kLabel, u"bagged");
    IPersistPropertyBag* pb = nullptr;
    ASSERT_EQ(g.persist->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&pb)), S_OK);
    ASSERT_EQ(pb->Save(&bag, TRUE, TRUE), S_OK);
    pb->Release();
  }
  // The order follows DoPropExchange: the version, then what COleControl exchanges, then the
  // gauge's own three properties.
  EXPECT_EQ(bag.Names(), (std::vector<std::u16string>{u"_Version", u"_ExtentX", u"_ExtentY", u"BackColor", u"Value",
                                                       u"Label", u"Flat"}));
  // A bag written by hand: a value as text converts, missing ones take their defaults.
  TestPropertyBag byHand;
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"42");
  byHand.Write(u"Value", &v);
  VariantClear(&v);
  for (TestPropertyBag* b : {&bag, &byHand}) {
    Gauge g;
    // A label that neither bag holds: the first bag must replace it with "bagged", and the second,
    // which has no label, with the default.
    g.PutText(kLabel, u"before");
    IPersistPropertyBag* pb = nullptr;
    ASSERT_EQ(g.persist->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&pb)), S_OK);
    EXPECT_EQ(pb->Load(b, nullptr), S_OK);
    pb->Release();
    EXPECT_EQ(g.Get(kValue), b == &bag ? u"3" : u"42");
    EXPECT_EQ(g.Get(kLabel), b == &bag ? u"bagged" : u"Gauge");
  }
}

TEST_F(OleControlPersistTest, RegistryEntriesAndPropertyPages) {
  ASSERT_TRUE(CGaugeCtrl::factory.UpdateRegistry(TRUE));
  CLSID found{};
  ASSERT_EQ(CLSIDFromProgID(u"Veldra.TestGauge.1", &found), S_OK);
  EXPECT_EQ(found, kGaugeClsid);
  auto text = [](const std::u16string& key, const char16_t* name) {
    char16_t buf[260] = {};
    // One character is held back from the zeroed buffer, so the text stays terminated even if the
    // stored value is not.
    DWORD size = sizeof buf - sizeof(char16_t), type = 0;
    win32::ScopedHKey k;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, k.receive()) != ERROR_SUCCESS) return std::u16string(u"<none>");
    const LSTATUS st = RegQueryValueExW(k.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    k.reset();
    return st == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buf) : std::u16string(u"<none>");
  };
  const std::u16string key = u"CLSID\\{0F9E5C4A-6B1D-4E27-9A3C-2B7D8E1F4A29}";
  // The 0x20191 passed by UpdateRegistry, written as decimal text.
  EXPECT_EQ(text(key + u"\\MiscStatus\\1", nullptr), u"131473");
  EXPECT_EQ(text(key + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(text(key + u"\\ProgID", nullptr), u"Veldra.TestGauge.1");
  EXPECT_EQ(text(key + u"\\TypeLib", nullptr), u"{0F9E5C4D-6B1D-4E27-9A3C-2B7D8E1F4A29}");
  EXPECT_EQ(text(key + u"\\Version", nullptr), u"1.0");

  ASSERT_TRUE(CGaugeCtrl::factory.UpdateRegistry(FALSE));
  EXPECT_EQ(CLSIDFromProgID(u"Veldra.TestGauge.1", &found), CO_E_CLASSSTRING);
  win32::ScopedHKey k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, k.receive()), ERROR_FILE_NOT_FOUND);

  // A module's class object and its unload answer.
  IClassFactory* cf = nullptr;
  ASSERT_EQ(AfxDllGetClassObject(kGaugeClsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
  // Holding the class object does not keep the module loaded; a server lock or a living gauge
  // does, as the next steps show.
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
  cf->LockServer(TRUE);
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  cf->LockServer(FALSE);
  IUnknown* made = nullptr;
  ASSERT_EQ(cf->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&made)), S_OK);
  EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE);
  made->Release();
  EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
  // Any non-null outer object will do here, since the factory refuses aggregation; the class
  // object is simply at hand.
  EXPECT_EQ(cf->CreateInstance(cf, IID_IUnknown, reinterpret_cast<void**>(&made)), CLASS_E_NOAGGREGATION);
  cf->Release();
  EXPECT_EQ(AfxDllGetClassObject(GUID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&cf)), CLASS_E_CLASSNOTAVAILABLE);

  // Created after the unload checks, because a living gauge would turn their S_OK into S_FALSE.
  Gauge g;
  ISpecifyPropertyPages* pages = nullptr;
  ASSERT_EQ(g.persist->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 1u);
  EXPECT_EQ(ids.pElems[0], kGaugePageClsid);
  // GetPages allocates the array and the caller has to free it with the COM task allocator.
  CoTaskMemFree(ids.pElems);
  pages->Release();
}

}  // namespace
