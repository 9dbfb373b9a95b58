// The COM runtime: GUID text, per-thread initialisation, in-process class objects, error objects.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "atl/atlcom.h"
#include "com/comdef.h"
#include "com_test_support.h"
#include "inproc/inproc_answer.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace {

// Exercises the COM runtime as a client sees it and, through a small ATL class, as a server does.
// The class carries no registry data, so CoCreateInstance finds it just while a module has its
// object map registered; the error test builds it directly with CreateInstance instead. The
// answers depend on state left by earlier calls: the calling thread's initialisation count and
// pending error object, and what is registered, as a live class object or as a server path under
// HKEY_CLASSES_ROOT.
inline constexpr CLSID CLSID_RuntimeThing = {0x6C3E0100, 0x3333, 0x4444, {0x85, 0x55, 0, 0, 0, 0, 1, 0}};

TEST(ComGuid, TextRoundTripAndRejects) {
  const GUID g = {0x4560A11C, 0x18EA, 0x427D, {0x90, 0x37, 0x30, 0xEC, 0x57, 0xB0, 0x7F, 0x76}};
  OLECHAR buf[39];
  // The text is 32 hex digits, 4 hyphens and 2 braces, 38 characters, and the returned count
  // includes the terminator, hence 39.
  EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{4560A11C-18EA-427D-9037-30EC57B07F76}");
  // Room for 38 leaves none for the terminator, so the answer is 0 rather than a cut text.
  EXPECT_EQ(StringFromGUID2(g, buf, 38), 0);
  GUID back{};
  EXPECT_EQ(CLSIDFromString(u"{4560a11c-18ea-427d-9037-30ec57b07f76}", &back), S_OK);
  EXPECT_EQ(back, g);

  // In order: no braces, a digit short, a digit too many, a wrong separator, a non-hex letter, a
  // misplaced hyphen, empty text. The misplaced one still has 38 characters, so a length check
  // alone would let it pass.
  const char16_t* bad[] = {
      u"4560A11C-18EA-427D-9037-30EC57B07F76",   u"{4560A11C-18EA-427D-9037-30EC57B07F7}",
      u"{4560A11C-18EA-427D-9037-30EC57B07F766}", u"{4560A11C-18EA-427D+9037-30EC57B07F76}",
      u"{4560A11C-18EA-427D-9037-30EC57B07FG6}", u"{4560A11C18EA-427D-9037-30EC57B07F76-}", u"",
  };
  for (const char16_t* s : bad) {
    EXPECT_EQ(CLSIDFromString(s, &back), CO_E_CLASSSTRING) << win32::Utf16ToUtf8(s);
    EXPECT_EQ(IIDFromString(s, &back), E_INVALIDARG) << win32::Utf16ToUtf8(s);
  }
}

TEST(ComGuid, CreatedGuidsAreRandomVersionFour) {
  std::set<std::u16string> seen;
  std::string lines;
  for (int i = 0; i < 8; ++i) {
    GUID g;
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    std::u16string s = com::GuidToString(g);
    seen.insert(s);
    lines += win32::Utf16ToUtf8(s) + "\n";
  }
  EXPECT_EQ(seen.size(), 8u);
  // Python's uuid module judges the version and variant bits independently of the code under test.
  std::string verdict = testing_support::RunPython(
      "import sys, uuid\n"
      "ok = all(uuid.UUID(l.strip()).version == 4 and uuid.UUID(l.strip()).variant == uuid.RFC_4122\n"
      "         for l in sys.stdin if l.strip())\n"
      "print('ok' if ok else 'bad')\n",
      lines);
  EXPECT_EQ(verdict, "ok\n");
}

TEST(ComApartment, CountsPerThreadAndRefusesUninitialisedThreads) {
  // A fresh thread starts uninitialised whatever the main thread has done.
  std::thread([] {
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_RuntimeThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // Asking for another mode fails without adding to the count. S_OK and S_FALSE made it 2, so
    // two CoUninitialize calls bring it back to 0.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // With the count at 1 the call gets past the initialisation check and fails on the
    // unregistered class instead.
    EXPECT_EQ(CoCreateInstance(CLSID_RuntimeThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
    EXPECT_EQ(CoCreateInstance(CLSID_RuntimeThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // a fresh start may pick again
    CoUninitialize();
  }).join();
}

struct IRuntimeThing : IUnknown {};
inline constexpr IID IID_IRuntimeThing = {0x6C3E0001, 0x3333, 0x4444, {0x85, 0x55, 0, 0, 0, 0, 0, 1}};
}  // namespace
// The unnamed namespace is closed before this line and reopened after it, so the macro expands at
// global scope, where IRuntimeThing is still visible.
DECLARE_INTERFACE_IID(IRuntimeThing);
namespace {

// Its ISupportErrorInfo answer for IID_IRuntimeThing is what lets _com_issue_errorex pick up the
// pending error object. The single-thread model counts references without atomics, so an instance
// must stay on one thread.
class ATL_NO_VTABLE CRuntimeThing : public CComObjectRootEx<CComSingleThreadModel>,
                                    public CComCoClass<CRuntimeThing, &CLSID_RuntimeThing>,
                                    public IRuntimeThing,
                                    public ISupportErrorInfoImpl<&IID_IRuntimeThing> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CRuntimeThing)
  COM_INTERFACE_ENTRY(IRuntimeThing)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()
};

BEGIN_OBJECT_MAP(RuntimeObjectMap)
OBJECT_ENTRY(CLSID_RuntimeThing, CRuntimeThing)
END_OBJECT_MAP()

class ComClassObjects : public testing_support::RootTest {
 protected:
  // Keeps the test's thread initialised; without that, CoCreateInstance would answer
  // CO_E_NOTINITIALIZED. As a member it is built after the RootTest base and destroyed before it.
  ComScope com_;
};

TEST_F(ComClassObjects, RegisteredClassObjectsServeCreationUntilRevoked) {
  CComModule module;
  module.Init(RuntimeObjectMap, nullptr);
  ASSERT_EQ(module.RegisterClassObjects(CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE), S_OK);
  IUnknown* obj = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_RuntimeThing, nullptr, CLSCTX_INPROC_SERVER, IID_IRuntimeThing,
                             reinterpret_cast<void**>(&obj)), S_OK);
  obj->Release();
  // Taken before the revoke so that the same cookie can be tried again once nothing is registered
  // under it.
  DWORD cookie = RuntimeObjectMap[0].dwRegister;
  ASSERT_EQ(module.RevokeClassObjects(), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_RuntimeThing, nullptr, CLSCTX_INPROC_SERVER, IID_IRuntimeThing,
                             reinterpret_cast<void**>(&obj)), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_RuntimeThing, nullptr, CLSCTX_LOCAL_SERVER, IID_IRuntimeThing,
                             reinterpret_cast<void**>(&obj)), REGDB_E_CLASSNOTREG);
  // The module's own lookup goes by its object map: a class that is not listed is unavailable, and
  // a null out pointer is refused even for a listed one.
  void* factory = nullptr;
  EXPECT_EQ(module.DllGetClassObject(CLSID_StdComponentCategoriesMgr, IID_IClassFactory, &factory),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(module.DllGetClassObject(CLSID_RuntimeThing, IID_IClassFactory, nullptr), E_POINTER);
  module.Term();
  EXPECT_EQ(module.GetLockCount(), 0);
}

TEST(ComErrorInfo, BelongsToTheThreadAndIsHandedOverOnce) {
  com::ReportError(E_FAIL, u"first", u"src");
  std::thread([] {
    // A non-null start value shows that GetErrorInfo clears the pointer when the thread has no
    // error object.
    IErrorInfo* other = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
    EXPECT_EQ(other, nullptr);
  }).join();
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComBSTR text;
  info->GetDescription(&text);
  EXPECT_EQ(text, u"first");
  info->Release();
  // The first call took the object out of the thread's slot, so a second finds it empty.
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

TEST(ComErrorInfo, ComErrorCarriesTheErrorObject) {
  // This object stays pending through the first throw, which does not consume it, and is picked up
  // by _com_issue_errorex further down.
  com::ReportError(E_ACCESSDENIED, u"no entry", u"Tester");
  try {
    _com_issue_error(E_ACCESSDENIED);
    FAIL();
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_ACCESSDENIED);
    EXPECT_EQ(e.Description(), nullptr);  // plain issue takes no error object
    EXPECT_EQ(std::u16string(e.ErrorMessage()), u"Access is denied.");
  }
  // With an object that supports error information for the interface, the error object travels.
  ComScope com;
  CComPtr<IRuntimeThing> thing;
  ASSERT_EQ(CRuntimeThing::CreateInstance(&thing), S_OK);
  try {
    _com_issue_errorex(E_ACCESSDENIED, thing, IID_IRuntimeThing);
    FAIL();
  } catch (const _com_error& e) {
    CComBSTR description, source;
    // Attach takes over the returned string without copying it, so the CComBSTR frees it at the
    // end of the block.
    description.Attach(e.Description());
    source.Attach(e.Source());
    EXPECT_EQ(description, u"no entry");
    EXPECT_EQ(source, u"Tester");
  }
  SetErrorInfo(0, nullptr);
  // Three sources of text: 0x80040205 is 5 above 0x80040200 and becomes number 5, a code without a
  // text is printed in hex, and a known code gets its message.
  struct Case {
    HRESULT hr;
    const char16_t* message;
  } cases[] = {{static_cast<HRESULT>(0x80040205u), u"IDispatch error #5"},
               {static_cast<HRESULT>(0x80991234u), u"Unknown error 0x80991234"},
               {REGDB_E_CLASSNOTREG, u"Class not registered"}};
  for (const Case& c : cases) EXPECT_EQ(std::u16string(_com_error(c.hr).ErrorMessage()), c.message);
  _com_error copy(E_FAIL);
  copy = _com_error(E_POINTER);
  EXPECT_EQ(copy.Error(), E_POINTER);
}

}  // namespace

namespace {

// The server in a shared object of its own, found through the path its registration names.
TEST_F(ComClassObjects, LoadsSharedObjectServersAndUnloadsThemWhenUnused) {
  const CLSID clsid = CLSID_InprocAnswer;
  const IID iid = IID_IInprocAnswer;
  const std::u16string key = u"CLSID\\" + com::GuidToString(clsid) + u"\\InprocServer32";
  const std::u16string path = win32::Utf8ToUtf16(COM_TEST_INPROC);
  win32::ScopedHKey h;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, h.receive(), nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and counts the terminator: a 22-character path gives (22 + 1) * 2 = 46.
  RegSetValueExW(h.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * 2));
  h.reset();

  IInprocAnswer* answer = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&answer)), S_OK);
  LONG value = 0;
  EXPECT_EQ(answer->Answer(&value), S_OK);
  EXPECT_EQ(value, 42);
  CoFreeUnusedLibraries();  // still in use: stays loaded
  EXPECT_EQ(answer->Answer(&value), S_OK);
  answer->Release();
  // After the last Release nothing holds the server, so it may be unloaded here; answer must not
  // be used from this point on.
  CoFreeUnusedLibraries();

  const CLSID missing = {0x8E5A0200, 0x5555, 0x4666, {0x87, 0x77, 0, 0, 0, 0, 2, 0}};
  const std::u16string missingKey = u"CLSID\\" + com::GuidToString(missing) + u"\\InprocServer32";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, missingKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, h.receive(), nullptr),
            ERROR_SUCCESS);
  // The class is registered but its library does not exist, which must be told apart from a class
  // that is not registered at all.
  const std::u16string nowhere = u"/nonexistent/server.so";
  RegSetValueExW(h.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(nowhere.c_str()),
                 static_cast<DWORD>((nowhere.size() + 1) * 2));
  h.reset();
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_DLLNOTFOUND);
}

}  // namespace
