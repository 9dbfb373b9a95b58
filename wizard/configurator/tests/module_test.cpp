/*
 * Drives the configurator module through its COM entry points, its collection objects and its
 * application object, and compares what they leave in the registry, in reference counts and in the
 * trace file. Registration comes first wherever a test looks a class up by ProgID or starts the
 * application object; the static collection test builds its objects directly and needs none.
 * Results are read back with plain registry and file calls rather than through the module, so a
 * wrong key or path shows up. The registry, the trace client and the current application object
 * outlive a single call, so the start-up test resets them between its cases.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "afxsetapp_.h"
#include "configurator/app.h"
#include "configurator/dynamic_collection.h"
#include "configurator/module.h"
#include "configurator/tpx.h"
#include "configurator_fakes.h"
#include "configurator_server.h"
#include "foundation/zyq_client.h"
#include "testing/root_fixture.h"
#include "win32/module.h"
#include "win32/dlgitemhook.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/utf.h"

namespace configurator {
namespace {

// The text of a value under HKCR (the default value for an empty name); none when absent.
std::optional<std::u16string> ClassesValue(const std::u16string& key, const char16_t* name = nullptr) {
  // Absent key and absent value are kept apart: the first gives nullopt, the second an empty
  // string. The buffer size is passed two bytes short, so the last character stays zero. The size
  // that comes back is in bytes and usually counts the terminator: "Apartment" is 20 bytes, thus
  // 10 characters, and the loop below cuts it to 9.
  win32::ScopedHKey h;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, h.receive()) != ERROR_SUCCESS) return std::nullopt;
  char16_t buffer[1024] = {};
  DWORD size = sizeof buffer - 2, type = 0;
  const LSTATUS rc = RegQueryValueExW(h.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  h.reset();
  if (rc != ERROR_SUCCESS) return std::u16string();  // the key exists without that value
  std::u16string text(buffer, size / 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Gives the tests a single-threaded COM apartment inside the root fixture. COM starts after the
// root is set up and ends before it is torn down, so COM pointers held by a test must be released
// within the test body.
class ConfiguratorModuleTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    CoUninitialize();
    RootTest::TearDown();
  }
};

// Registering a second time must succeed and leave the same entries, so the table is checked only
// after both calls. The ProgID lookup has to come before unregistering, which removes the keys it
// reads.
TEST_F(ConfiguratorModuleTest, RegistersOnceAndUnregistersAllButTheClsidRoot) {
  ConfiguratorServer server;
  ASSERT_EQ(server.registerServer(), S_OK);
  ASSERT_EQ(server.registerServer(), S_OK);
  const std::u16string login = u"CLSID\\{4560A11C-18EA-427D-9037-30EC57B07F76}";
  const std::u16string collection = u"CLSID\\{B15E62DA-8FF2-4BB4-90CD-50F38BF4A87E}";
  // One registry value to check; a null name stands for the key's default value.
  struct Expect {
    std::u16string key;
    const char16_t* name;
    std::u16string value;
  };
  const Expect expected[] = {
      {u"AcdConfigurator.TpxLogin", nullptr, u"TpxLogin Class"},
      {u"AcdConfigurator.TpxLogin\\CurVer", nullptr, u"AcdConfigurator.TpxLogin.1"},
      {u"AcdConfigurator.TpxLogin.1\\CLSID", nullptr, u"{4560A11C-18EA-427D-9037-30EC57B07F76}"},
      {u"AcdConfigurator.DynamicCollection\\CLSID", nullptr, u"{B15E62DA-8FF2-4BB4-90CD-50F38BF4A87E}"},
      {u"AcdConfigurator.DynamicCollection.1", nullptr, u"DynamicCollection Class"},
      {login, nullptr, u"TpxLogin Class"},
      {login + u"\\ProgID", nullptr, u"AcdConfigurator.TpxLogin.1"},
      {login + u"\\VersionIndependentProgID", nullptr, u"AcdConfigurator.TpxLogin"},
      {login + u"\\InprocServer32", nullptr, server.modulePath},
      {login + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {login + u"\\Programmable", nullptr, u""},
      {login + u"\\TypeLib", nullptr, u"{86A57C19-0A27-4550-87F0-C1481E446476}"},
      {collection + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {collection + u"\\TypeLib", nullptr, u"{86A57C19-0A27-4550-87F0-C1481E446476}"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(win32::Utf16ToUtf8(e.key));
    EXPECT_EQ(ClassesValue(e.key, e.name), e.value);
  }
  EXPECT_EQ(ClassesValue(u"TypeLib\\{86A57C19-0A27-4550-87F0-C1481E446476}\\1.0"),
            u"AcdConfigurator 1.0 Type Library");

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"AcdConfigurator.TpxLogin", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TpxLogin);

  ASSERT_EQ(server.unregisterServer(), S_OK);
  for (const char16_t* gone : {u"AcdConfigurator.TpxLogin", u"AcdConfigurator.TpxLogin.1",
                               u"AcdConfigurator.DynamicCollection", u"AcdConfigurator.DynamicCollection.1"})
    EXPECT_EQ(ClassesValue(gone), std::nullopt) << win32::Utf16ToUtf8(gone);
  EXPECT_EQ(ClassesValue(login), std::nullopt);
  EXPECT_EQ(ClassesValue(collection), std::nullopt);
  // Unregistering deletes the class keys below CLSID. This check catches a delete that reaches too
  // far up and takes the shared parent with it.
  EXPECT_NE(ClassesValue(u"CLSID"), std::nullopt);
}

TEST_F(ConfiguratorModuleTest, CreatesByProgIdAndAggregatesOnlyTheCollection) {
  ConfiguratorServer server;
  ASSERT_EQ(server.registerServer(), S_OK);
  FakeLibrary library;
  FakeDirectory directory;
  // Declared after both fakes, so it is destroyed before them and does not outlive what it refers
  // to.
  UseFakes fakes(library, directory);
  {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"AcdConfigurator.TpxLogin", &clsid), S_OK);
    CComPtr<ITpxLogin> login;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITpxLogin, reinterpret_cast<void**>(&login)), S_OK);
    CComPtr<IqelObjects> objects;
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    // With the login object released first, the returned objects alone must keep the module
    // loaded.
    login.Release();
    EXPECT_EQ(server.canUnload(), S_FALSE);  // a live object holds the module
    objects.Release();
  }

  TestOwner outer;
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    HRESULT result;
  };
  // COM lets an aggregated object be created only when IUnknown is asked for. The collection
  // therefore succeeds in the first row and fails in the second, while the login class refuses an
  // owner even for IUnknown.
  const Case cases[] = {
      {&CLSID_DynamicCollection, &IID_IUnknown, S_OK},
      {&CLSID_DynamicCollection, &IID_IDynamicCollection, CLASS_E_NOAGGREGATION},
      {&CLSID_TpxLogin, &IID_IUnknown, CLASS_E_NOAGGREGATION},
  };
  for (const Case& c : cases) {
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(server.getClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Starts as a non-null dummy, so the null check after a refused creation proves that the
    // factory cleared the output itself.
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, *c.iid, &made), c.result);
    if (SUCCEEDED(c.result)) {
      CComPtr<IUnknown> instance;
      // Attach takes over the reference from CreateInstance without adding one, so the inner
      // object goes away at the end of this block. A leaked reference would make the unload check
      // at the end fail.
      instance.Attach(static_cast<IUnknown*>(made));
    } else {
      EXPECT_EQ(made, nullptr);
    }
    factory.Release();
  }
  IClassFactory* factory = nullptr;
  const CLSID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  EXPECT_EQ(server.getClassObject(other, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(server.getClassObject(CLSID_TpxLogin, IID_IClassFactory, nullptr), E_POINTER);
  // By now the pointers from the block and the loop are released, so the live count must be back
  // at zero and unloading allowed.
  EXPECT_EQ(server.canUnload(), S_OK);
  EXPECT_EQ(Tpx::LiveObjects(), 0);
}


// The static collection: its owner fills it; a host counts and reads its items, but reaches no
// way to change them, neither by interface nor by name or member id through IDispatch.
TEST_F(ConfiguratorModuleTest, StaticCollectionAnswersOnlyTheStaticMembers) {
  CComObject<CStaticCollection>* made = nullptr;
  ASSERT_EQ(CComObject<CStaticCollection>::CreateInstance(&made), S_OK);
  // CreateInstance returns an object with a reference count of zero; the smart pointer takes the
  // first reference and its release destroys the object.
  CComPtr<CComObject<CStaticCollection>> object(made);
  CComObject<CDynamicCollection>* member = nullptr;
  ASSERT_EQ(CComObject<CDynamicCollection>::CreateInstance(&member), S_OK);
  ASSERT_EQ(object->Add(ObjectItem(member->GetUnknown())), S_OK);  // the owner, in C++

  IDynamicCollection* dynamic = nullptr;
  EXPECT_EQ(object->QueryInterface(IID_IDynamicCollection, reinterpret_cast<void**>(&dynamic)), E_NOINTERFACE);
  CComPtr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  DISPPARAMS none{};
  CComVariant result;
  ASSERT_EQ(dispatch->Invoke(8, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 1);
  // A well-formed argument is passed so that the refusal comes from the member id and not from a
  // wrong argument count.
  CComVariant position(PositionVariant(1));
  DISPPARAMS one{&position, nullptr, 1, 0};
  EXPECT_EQ(dispatch->Invoke(17, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND)
      << "RemoveAt";
  LPOLESTR name = const_cast<LPOLESTR>(u"RemoveAt");
  DISPID id = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // The name must map to 8, the same id that read the count through Invoke above.
  name = const_cast<LPOLESTR>(u"Count");
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 8);
  dispatch.Release();
  long count = 0;
  ASSERT_EQ(object->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  object.Release();
}

// Creates the key when absent. A failed assertion leaves only this helper; the calling test
// records the failure and runs on.
void SetDword(const char* key, const char* name, DWORD value) {
  win32::ScopedHKey h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, h.receive(), nullptr), ERROR_SUCCESS);
  RegSetValueExA(h.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
// The stored size includes the terminating zero, as REG_SZ data requires: "abc" is written as 4
// bytes.
void SetText(const char* key, const char* name, const std::string& value) {
  win32::ScopedHKey h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, h.receive(), nullptr), ERROR_SUCCESS);
  RegSetValueExA(h.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
}
// A file that cannot be opened yields an empty string, so a search for the start line then fails.
std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The application object's start-up: the module's objects, control containment, the profile under
// "Vantorel AG\AcdConfigurator" and the trace "AcdConfigurator.log" in the unified log folder,
// found with or without the folder's separator, and only when the settings switch it on; a
// host that keeps its own trace keeps it and gets the start line.
TEST_F(ConfiguratorModuleTest, StartUpSetsTheProfileAndTheModuleTrace) {
  ConfiguratorServer server;
  ASSERT_EQ(server.registerServer(), S_OK);  // the first entry point called sets the module up
  ASSERT_NE(ConfiguratorApp(), nullptr);
  EXPECT_EQ(ConfiguratorApp()->ModuleResult(), S_OK);
  // Kept so it can be made current again before each local application object is destroyed.
  CWinApp* const program = AfxGetApp();
  const std::string savedFile = CZyqClient::SetLogFileName("");
  const unsigned savedMask = CZyqClient::GetLevelMask();
  const bool savedOpen = CZyqClient::IsLogFileOpen();
  CZyqClient::OpenLogFile(false, false);
  // Closes the trace before changing its name and reopens it only if it was open at the start.
  const auto restore = [&] {
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLogFileName(savedFile);
    CZyqClient::SetLevelMask(savedMask);
    CZyqClient::SetDebugOutput(false);
    if (savedOpen) CZyqClient::OpenLogFile(true, false);
    AfxSetApp(program);
  };
  const std::string startLine =
      "Start Acd Configurator instance <Version 8.11.1 (WIN-NT) Release Build 18296> ------";
  const HMODULE module = server.module;
  // This switch stays at 1 throughout, so LogActive alone decides whether a case writes a trace.
  SetDword("Software\\Vantorel AG\\AcdConfigurator\\Settings", "logging", 1);
  struct Case {
    const char* what;
    DWORD active;
    const char* separator;
    bool written;
  } cases[] = {{"folder without separator", 1, "", true},
               {"folder with separator", 1, "\\", true},
               {"trace off", 0, "\\", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own folder, so a trace from an earlier case cannot satisfy a later one.
    const std::filesystem::path folder = root() / c.what;
    std::filesystem::create_directories(folder);
    SetDword("SOFTWARE\\Vantorel AG\\UnifiedLog", "LogActive", c.active);
    SetDword("SOFTWARE\\Vantorel AG\\UnifiedLog", "LogFilter", CZyqClient::kDebug);
    SetText("SOFTWARE\\Vantorel AG\\UnifiedLog", "LogPath", folder.string() + c.separator);
    // Cleared so that the later non-null check shows that InitInstance installed the creator. The
    // trace is likewise closed and left without a name, so that no host trace appears to be in
    // use.
    win32::SetDialogItemCreator(nullptr);
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLogFileName("");
    {
      AcdConfiguratorApp app(module);
      EXPECT_STREQ(win32::Utf16ToUtf8(app.m_pszAppName).c_str(), "AcdConfigurator");
      ASSERT_TRUE(app.InitInstance());
      EXPECT_NE(win32::GetDialogItemCreator(), nullptr) << "control containment";
      // The profile lives under the company key and the module's name.
      ASSERT_TRUE(app.WriteProfileInt(u"Settings", u"probe", 7));
      // Reads the probe value back from the full key path, which proves where the profile is
      // stored; reading it through the application object would not.
      win32::ScopedHKey h;
      EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vantorel AG\\AcdConfigurator\\Settings", 0, KEY_READ, h.receive()),
                ERROR_SUCCESS);
      DWORD value = 0, size = sizeof value;
      EXPECT_EQ(RegQueryValueExA(h.get(), "probe", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
      EXPECT_EQ(value, 7u);
      h.reset();
      AfxSetApp(program);
    }
    // The trace is closed before its file is checked and read, so the start line is no longer held
    // in an open log.
    CZyqClient::OpenLogFile(false, false);
    const std::filesystem::path file = folder / "AcdConfigurator.log";
    EXPECT_EQ(std::filesystem::exists(file), c.written);
    if (c.written) {
      EXPECT_NE(FileText(file).find(startLine), std::string::npos) << FileText(file);
    }
  }

  // A host with its own trace: the start line goes there, no file of the module's is made.
  const std::filesystem::path hostTrace = root() / "host.log";
  CZyqClient::SetLogFileName(hostTrace.string());
  CZyqClient::SetLevelMask(CZyqClient::kDebug);
  ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
  // The last case above left this at 0. It is switched on again so that the host's open trace, not
  // the setting, is what keeps the module from starting its own.
  SetDword("SOFTWARE\\Vantorel AG\\UnifiedLog", "LogActive", 1);
  SetText("SOFTWARE\\Vantorel AG\\UnifiedLog", "LogPath", (root() / "module").string());
  {
    AcdConfiguratorApp app(module);
    ASSERT_TRUE(app.InitInstance());
    AfxSetApp(program);
  }
  EXPECT_EQ(CZyqClient::GetLogFileName(), hostTrace.string());
  CZyqClient::OpenLogFile(false, false);
  EXPECT_NE(FileText(hostTrace).find(startLine), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(root() / "module" / "AcdConfigurator.log"));
  restore();
}

}  // namespace
}  // namespace configurator
