// Registrar scripts against the registry, and creation of the registered classes by CLSID and
// ProgID through a server linked into the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "atl/atlcom.h"
#include "com_test_support.h"
#include "testing/root_fixture.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/resources.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

// Takes two small COM classes through their registered life: registration from scripts, creation
// by CLSID and ProgID, aggregation, module locking and removal. The classes and their object map
// hang on one module object, which the fixture initialises and publishes as a linked server before
// each test and terminates afterwards. Two plain functions forward to that module, so COM creation
// calls reach its class factories inside the program. The registry is flattened into a map, and
// maps taken before and after an operation are compared to find anything left behind or altered.
// Further tests drive the script parser and the category manager directly.
inline constexpr IID IID_IRegThing = {0x5B2D0001, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 0, 1}};
inline constexpr CLSID CLSID_RegThing = {0x5B2D0100, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 1, 0}};
inline constexpr CLSID CLSID_RegLogin = {0x5B2D0200, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 2, 0}};

// Kind returns a different number for each class, so a test can tell which one a ProgID led to.
struct IRegThing : IUnknown {
  virtual HRESULT Kind(LONG* out) = 0;
};

}  // namespace

DECLARE_INTERFACE_IID(IRegThing);

namespace {

// Both classes name this module as their owner, so their live objects keep its DllCanUnloadNow at
// S_FALSE.
CComModule gRegServerModule;

// The script resource of the thing class (REGISTRY 415), UTF-8 as a resource compiler leaves it.
constexpr char kThingScript[] = R"(HKCR
{
  RegTest.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{5B2D0100-2222-4333-8444-000000000100}'
  }
  RegTest.Thing = s 'Thing Class'
  {
    CLSID = s '{5B2D0100-2222-4333-8444-000000000100}'
    CurVer = s 'RegTest.Thing.1'
  }
  NoRemove CLSID
  {
    ForceRemove {5B2D0100-2222-4333-8444-000000000100} = s 'Thing Class'
    {
      ProgID = s 'RegTest.Thing.1'
      VersionIndependentProgID = s 'RegTest.Thing'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'TypeLib' = s '{86A57C19-0A27-4550-87F0-C1481E446476}'
      val Flags = d '0x20191'
    }
  }
}
)";

// The login class carries its script as text; only its versioned ProgID names the CLSID.
constexpr char16_t kLoginScript[] = uR"(HKCR
{
  RegTest.Login.1 = s 'Login Class'
  {
    CLSID = s '{5B2D0200-2222-4333-8444-000000000200}'
  }
  RegTest.Login = s 'Login Class'
  {
    CurVer = s 'RegTest.Login.1'
  }
  NoRemove CLSID
  {
    ForceRemove {5B2D0200-2222-4333-8444-000000000200} = s 'Login Class'
    {
      InprocServer32 = s '%MODULE%'
    }
  }
})";

// Takes its script from resource 415, and its category map adds a key that the script does not
// mention. It does not forbid aggregation, which the test relies on.
class ATL_NO_VTABLE CRegThing : public CComObjectRootEx<CComSingleThreadModel>,
                                public CComCoClass<CRegThing, &CLSID_RegThing>,
                                public IRegThing {
 public:
  DECLARE_OBJECT_MODULE(&gRegServerModule)
  DECLARE_REGISTRY_RESOURCEID(415)
  BEGIN_COM_MAP(CRegThing)
  COM_INTERFACE_ENTRY(IRegThing)
  END_COM_MAP()
  BEGIN_CATEGORY_MAP(CRegThing)
  IMPLEMENTED_CATEGORY(CATID_Control)
  END_CATEGORY_MAP()
  HRESULT Kind(LONG* out) override {
    *out = 1;
    return S_OK;
  }
};

// Differs from the thing class on purpose: the script is passed as text, there is no category map,
// and aggregation is refused.
class ATL_NO_VTABLE CRegLogin : public CComObjectRootEx<CComSingleThreadModel>,
                                public CComCoClass<CRegLogin, &CLSID_RegLogin>,
                                public IRegThing {
 public:
  DECLARE_OBJECT_MODULE(&gRegServerModule)
  DECLARE_NOT_AGGREGATABLE(CRegLogin)
  DECLARE_REGISTRY_SCRIPT(kLoginScript)
  BEGIN_COM_MAP(CRegLogin)
  COM_INTERFACE_ENTRY(IRegThing)
  END_COM_MAP()
  HRESULT Kind(LONG* out) override {
    *out = 2;
    return S_OK;
  }
};

BEGIN_OBJECT_MAP(RegObjectMap)
OBJECT_ENTRY(CLSID_RegThing, CRegThing)
OBJECT_ENTRY(CLSID_RegLogin, CRegLogin)
END_OBJECT_MAP()

HRESULT RegServerGetClassObject(REFCLSID c, REFIID r, LPVOID* p) { return gRegServerModule.DllGetClassObject(c, r, p); }
// Has the plain function form that RegisterLinkedServer takes, as does the function above; a
// member function of the module could not be passed there.
HRESULT RegServerCanUnloadNow() { return gRegServerModule.DllCanUnloadNow(); }

// The whole tree below a key as "path|value name|type|data" lines, for before/after comparison.
void DumpKey(HKEY key, const std::string& path, std::map<std::string, std::string>* out) {
  // Values come first, then the key's own "key" entry, then the subkeys. That entry makes a key
  // without values visible in the comparison. The default value has an empty name, so it appears
  // as the path followed by a bare "|".
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    BYTE data[4096];
    // Both sizes are capacity on the way in and actual length on the way out, so they have to be
    // set again on every turn.
    DWORD cchName = 512, cbData = sizeof data, type = 0;
    if (RegEnumValueW(key, i, name, &cchName, nullptr, &type, data, &cbData) != ERROR_SUCCESS) break;
    (*out)[path + "|" + win32::Utf16ToUtf8(std::u16string(name, cchName))] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), cbData);
  }
  (*out)[path] = "key";
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    DWORD cchName = 512;
    if (RegEnumKeyExW(key, i, name, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    win32::ScopedHKey sub;
    // A failed ASSERT returns only from this call, and it needs a void function, which is why the
    // map is filled through a pointer.
    ASSERT_EQ(RegOpenKeyExW(key, name, 0, KEY_READ, sub.receive()), ERROR_SUCCESS);
    DumpKey(sub.get(), path + "\\" + win32::Utf16ToUtf8(std::u16string(name, cchName)), out);
  }
}

std::map<std::string, std::string> DumpClasses() {
  std::map<std::string, std::string> out;
  // The user's tree is dumped as well as the classes view, so a stray write there also breaks the
  // comparison.
  DumpKey(HKEY_CLASSES_ROOT, "HKCR", &out);
  DumpKey(HKEY_CURRENT_USER, "HKCU", &out);
  return out;
}

// A null value name reads the key's default value. Failures come back as marker texts, so a
// missing key, a missing value and an empty text can be told apart in a failed expectation.
std::u16string ReadText(const std::u16string& path, const char16_t* value = nullptr) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return u"<no key>";
  WCHAR buf[512] = {};
  // Two bytes are held back from the size, so the last unit of the zeroed buffer stays zero and
  // the text is always terminated.
  DWORD cb = sizeof buf - 2, type = 0;
  LSTATUS rc = RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
  key.reset();
  if (rc != ERROR_SUCCESS) return u"<no value>";
  return std::u16string(buf);
}

bool KeyExists(const std::u16string& path) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  return true;
}

void WriteText(const std::u16string& path, const std::u16string& text) {
  win32::ScopedHKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  // The stored size includes the terminator: "kept" is written as (4 + 1) * 2 = 10 bytes.
  RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
}

class RegistrarTest : public testing_support::RootTest {
 protected:
  // The base fixture goes first. The module needs its resource handle before Init, and it is
  // published as a linked server only once it is fully set up.
  void SetUp() override {
    RootTest::SetUp();
    HMODULE module = win32::RegisterResourceModule("comtestsrv.dll");
    // The size leaves out the zero that ends the string literal, so the resource holds the script
    // text alone.
    static const win32::ResourceEntry entries[] = {
        {u"REGISTRY", MAKEINTRESOURCEW(415), 0x0409, kThingScript, sizeof kThingScript - 1}};
    win32::RegisterResources(module, entries, 1);
    static const GUID libid = {0x5B2D0300, 0x2222, 0x4333, {0x84, 0x44, 0, 0, 0, 0, 3, 0}};
    gRegServerModule.Init(RegObjectMap, module, &libid);
    gRegServerModule.SetTypeLibInfo(1, 0, u"RegTest 1.0 Type Library");
    com::RegisterLinkedServer(u"comtestsrv.dll", &RegServerGetClassObject, &RegServerCanUnloadNow);
  }
  // Undoes SetUp in reverse, so COM can no longer reach the module when it is terminated. The lock
  // count must then be 0; an object or a LockServer call left over by a test shows up here.
  void TearDown() override {
    com::UnregisterLinkedServer(u"comtestsrv.dll");
    gRegServerModule.Term();
    EXPECT_EQ(gRegServerModule.GetLockCount(), 0);
    RootTest::TearDown();
  }
  // As a member it is constructed before SetUp and destroyed after TearDown, so its scope encloses
  // both as well as the test body.
  ComScope com_;
};

// The sections build on one another: creation, aggregation and locking use the registration made
// at the top, and each section must drop its references before the next expects S_OK from
// DllCanUnloadNow.
TEST_F(RegistrarTest, RegisterCreateByClsidAndProgIdThenUnregisterRestores) {
  // Something of someone else's that must survive: a sibling class and a value on CLSID itself.
  WriteText(u"CLSID\\{00000000-1111-2222-3333-444444444444}", u"Other Class");
  WriteText(u"CLSID", u"kept");
  // Taken after the two foreign entries are written, so the final comparison requires them to be
  // there still.
  const auto before = DumpClasses();

  ASSERT_EQ(gRegServerModule.DllRegisterServer(), S_OK);
  const std::u16string thing = u"CLSID\\{5B2D0100-2222-4333-8444-000000000100}";
  EXPECT_EQ(ReadText(thing), u"Thing Class");
  // The script says %MODULE%; the module name given in SetUp is what ends up in the registry.
  EXPECT_EQ(ReadText(thing + u"\\InprocServer32"), u"comtestsrv.dll");
  EXPECT_EQ(ReadText(thing + u"\\InprocServer32", u"ThreadingModel"), u"Apartment");
  EXPECT_EQ(ReadText(thing + u"\\TypeLib"), u"{86A57C19-0A27-4550-87F0-C1481E446476}");
  // The script gives this key no value, so only its existence can be checked.
  EXPECT_TRUE(KeyExists(thing + u"\\Programmable"));
  // This key comes from the category map of the class and not from its script.
  EXPECT_TRUE(KeyExists(thing + u"\\Implemented Categories\\{40FC6ED4-2438-11CF-A3DB-080036F12502}"));
  EXPECT_EQ(ReadText(u"RegTest.Thing\\CurVer"), u"RegTest.Thing.1");
  win32::ScopedHKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, thing.c_str(), 0, KEY_READ, key.receive()), ERROR_SUCCESS);
  DWORD flags = 0, cb = 4, type = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"Flags", nullptr, &type, reinterpret_cast<BYTE*>(&flags), &cb), ERROR_SUCCESS);
  key.reset();
  EXPECT_EQ(type, REG_DWORD);
  // The script writes the number as quoted hexadecimal, d '0x20191', and it has to arrive as a
  // four-byte REG_DWORD.
  EXPECT_EQ(flags, 0x20191u);
  // The type library is registered under the GUID and version 1.0 given to the module in SetUp.
  // The TypeLib text under the class is copied from the script and is a different GUID.
  const std::u16string lib = u"TypeLib\\{5B2D0300-2222-4333-8444-000000000300}\\1.0";
  EXPECT_EQ(ReadText(lib), u"RegTest 1.0 Type Library");
  EXPECT_EQ(ReadText(lib + u"\\0\\win32"), u"comtestsrv.dll");

  // A second registration replaces the ForceRemove key rather than merging into it.
  WriteText(thing + u"\\Stale", u"x");
  ASSERT_EQ(gRegServerModule.DllRegisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(thing + u"\\Stale"));

  // Creation by CLSID, by versioned ProgID and by version-independent ProgID (CLSID or CurVer).
  struct Case {
    const char16_t* progId;
    LONG kind;
  } cases[] = {{u"RegTest.Thing.1", 1}, {u"RegTest.Thing", 1}, {u"RegTest.Login", 2}, {u"regtest.login.1", 2}};
  // RegTest.Login has no CLSID of its own, so the lookup must follow CurVer to RegTest.Login.1.
  // The last case is in lower case because ProgIDs match without regard to case.
  for (const Case& c : cases) {
    CComPtr<IRegThing> obj;
    ASSERT_EQ(obj.CoCreateInstance(c.progId), S_OK) << win32::Utf16ToUtf8(c.progId);
    LONG kind = 0;
    obj->Kind(&kind);
    EXPECT_EQ(kind, c.kind);
    // The object is still alive here and keeps the module in use. The pointer releases it at the
    // end of each turn, so the check after the loop sees S_OK.
    EXPECT_EQ(gRegServerModule.DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(gRegServerModule.DllCanUnloadNow(), S_OK);
  CComPtr<IRegThing> byClsid;
  ASSERT_EQ(CoCreateInstance(CLSID_RegThing, nullptr, CLSCTX_INPROC_SERVER, &byClsid), S_OK);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_RegThing, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"RegTest.Thing.1");
  // The string was allocated by COM for the caller, who has to free it.
  CoTaskMemFree(progId);

  // Aggregation: refused by the login class, allowed for IUnknown only by the thing class.
  CComPtr<IUnknown> outer(byClsid.p);
  // A non-null start value proves that the failed call clears the output pointer itself.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_RegLogin, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // An aggregated object may only be asked for IUnknown at creation, because the outer object
  // needs the inner one's own IUnknown to control its lifetime.
  EXPECT_EQ(CoCreateInstance(CLSID_RegThing, outer, CLSCTX_INPROC_SERVER, IID_IRegThing, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  IUnknown* inner = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_RegThing, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner)),
            S_OK);
  inner->Release();
  // Both pointers hold the same object, so both must go before the module counts as unused in the
  // locking checks.
  outer.Release();
  byClsid.Release();

  // A factory held from outside locks the module; LockServer does too.
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_RegThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(gRegServerModule.DllCanUnloadNow(), S_FALSE);
  // The lock belongs to the module and not to this factory pointer, so it outlasts the release
  // below and can be undone later through a newly fetched factory.
  factory->LockServer(TRUE);
  factory.Release();
  EXPECT_EQ(gRegServerModule.DllCanUnloadNow(), S_FALSE);
  ASSERT_EQ(CoGetClassObject(CLSID_RegThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)), S_OK);
  factory->LockServer(FALSE);
  factory.Release();
  EXPECT_EQ(gRegServerModule.DllCanUnloadNow(), S_OK);

  ASSERT_EQ(gRegServerModule.DllUnregisterServer(), S_OK);
  // Equality of the whole maps covers both directions: nothing registered is left over, and
  // neither foreign entry was removed or changed.
  EXPECT_EQ(DumpClasses(), before);
  void* gone = nullptr;
  // The linked server is still published at this point, so the failure comes from the missing
  // registration alone.
  EXPECT_EQ(CoCreateInstance(CLSID_RegThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &gone), REGDB_E_CLASSNOTREG);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"RegTest.Thing", &clsid), CO_E_CLASSSTRING);
}

// Every script must fail both when only parsed and when run. The dump at the end shows that a
// faulty script is rejected before its first write, even if it starts with correct keys.
TEST_F(RegistrarTest, BadScriptsChangeNothing) {
  WriteText(u"Existing", u"e");
  const auto before = DumpClasses();
  atl::rgs::Replacements repl = {{u"MODULE", u"m.dll"}, {u"SLASHED", u"a\\b"}};
  // In order: unknown root, missing brace, open quote, a letter in a number, a number one above
  // the DWORD maximum 4294967295, unknown type letter, unknown replacement, backslash in a key
  // name, a value directly below the root, half a byte of binary data, and 33 keys nested in one
  // another.
  const char16_t* scripts[] = {
      u"HKXX { A }",
      u"HKCR { A = s 'x' { B }",
      u"HKCR { A = s 'unterminated }",
      u"HKCR { A = d '12z' }",
      u"HKCR { A = d 4294967296 }",
      u"HKCR { A = q 'x' }",
      u"HKCR { A = s '%NOPE%' }",
      u"HKCR { %SLASHED% }",
      u"HKCR { val A = s 'x' }",
      u"HKCR { A = b '0' }",
      (u"HKCR { A { B { C { D { E { F { G { H { I { J { K { L { M { N { O { P { Q { R { S { T { U { V { W { X { Y"
      u" { Z { AA { AB { AC { AD { AE { AF { AG } } } } } } } } } } } } } } } } } } } } } } } } } } } } } } } }"),
  };
  for (const char16_t* s : scripts) {
    // Both outputs are new on each turn, so a message from an earlier script cannot satisfy the
    // check for error text.
    std::vector<atl::rgs::Root> roots;
    std::u16string error;
    EXPECT_EQ(atl::rgs::Parse(s, repl, &roots, &error), DISP_E_EXCEPTION) << win32::Utf16ToUtf8(s);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(atl::rgs::Run(s, repl, true), DISP_E_EXCEPTION);
  }
  EXPECT_EQ(DumpClasses(), before);
}

TEST_F(RegistrarTest, ReplacementsAreLiteralText) {
  atl::rgs::Replacements repl = {{u"DESC", u"x' } HKLM { Evil = s 'y"}, {u"NAME", u"Key With Blanks"}};
  // DESC contains a quote, braces and a second root. Were it inserted before the script is split
  // into tokens, it would end the string and open an HKLM section; it must stay plain text
  // instead. A doubled percent sign stands for one, so "100%%" is stored as "100%".
  ASSERT_EQ(atl::rgs::Run(u"HKCR { '%NAME%' = s '%DESC% 100%%' { val 'v' = e '%%PATH%%' } }", repl, true), S_OK);
  EXPECT_EQ(ReadText(u"Key With Blanks"), u"x' } HKLM { Evil = s 'y 100%");
  // The query returns the stored text without expanding it, so the variable name itself is
  // expected here.
  EXPECT_EQ(ReadText(u"Key With Blanks", u"v"), u"%PATH%");
  HKEY evil = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Evil", 0, KEY_READ, &evil), ERROR_SUCCESS);
  // False runs the script as a removal. The value v is not listed in it, so the key has to stay.
  ASSERT_EQ(atl::rgs::Run(u"HKCR { 'Key With Blanks' = s 'z' }", {}, false), S_OK);
  EXPECT_TRUE(KeyExists(u"Key With Blanks")) << "a plain key keeps values the script did not list";
  // Now v is listed and the key can go. The value was written with type e and is listed here with
  // s, so the removal goes by name. The missing blanks around the braces must not matter either.
  ASSERT_EQ(atl::rgs::Run(u"HKCR {'Key With Blanks' {val v = s ''}}", {}, false), S_OK);
  EXPECT_FALSE(KeyExists(u"Key With Blanks"));
}

TEST_F(RegistrarTest, ComponentCategoriesThroughTheManager) {
  CComPtr<ICatRegister> cats;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, &cats), S_OK);
  CATEGORYINFO info{};
  info.catid = CATID_SafeForScripting;
  info.lcid = 0x409;
  std::u16string longText(130, u'd');
  // The description field holds 128 units. Copying 127 leaves the last one zero from the
  // initialiser, which makes this the longest text that is still terminated.
  std::copy(longText.begin(), longText.begin() + 127, info.szDescription);
  ASSERT_EQ(cats->RegisterCategories(1, &info), S_OK);
  // The value name is the locale 0x409 written in hexadecimal without leading zeros.
  EXPECT_EQ(ReadText(u"Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", u"409"), longText.substr(0, 127));

  CATID id = CATID_SafeForScripting;
  const std::u16string cls = u"CLSID\\{5B2D0100-2222-4333-8444-000000000100}";
  // This test registers no class, so the manager has to create the path below CLSID by itself.
  ASSERT_EQ(cats->RegisterClassImplCategories(CLSID_RegThing, 1, &id), S_OK);
  EXPECT_TRUE(KeyExists(cls + u"\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
  ASSERT_EQ(cats->UnRegisterClassImplCategories(CLSID_RegThing, 1, &id), S_OK);
  // Removing the last category also removes the parent key that held it, while the category's own
  // entry, checked next, stays.
  EXPECT_FALSE(KeyExists(cls + u"\\Implemented Categories"));
  EXPECT_TRUE(KeyExists(u"Component Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"));
}

}  // namespace
