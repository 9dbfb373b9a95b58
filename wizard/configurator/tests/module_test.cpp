#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "configurator/dynamic_collection.h"
#include "configurator/module.h"
#include "configurator/tpx.h"
#include "configurator_fakes.h"
#include "configurator_server.h"
#include "testing/root_fixture.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/utf.h"

namespace configurator {
namespace {

// The text of a value under HKCR (the default value for an empty name); none when absent.
std::optional<std::u16string> ClassesValue(const std::u16string& key, const char16_t* name = nullptr) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
  char16_t buffer[1024] = {};
  DWORD size = sizeof buffer - 2, type = 0;
  const LSTATUS rc = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return std::u16string();  // the key exists without that value
  std::u16string text(buffer, size / 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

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

TEST_F(ConfiguratorModuleTest, RegistersOnceAndUnregistersAllButTheClsidRoot) {
  ConfiguratorServer server;
  ASSERT_EQ(server.registerServer(), S_OK);
  ASSERT_EQ(server.registerServer(), S_OK);
  const std::u16string login = u"CLSID\\{4560A11C-18EA-427D-9037-30EC57B07F76}";
  const std::u16string collection = u"CLSID\\{B15E62DA-8FF2-4BB4-90CD-50F38BF4A87E}";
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
  EXPECT_NE(ClassesValue(u"CLSID"), std::nullopt);
}

TEST_F(ConfiguratorModuleTest, CreatesByProgIdAndAggregatesOnlyTheCollection) {
  ConfiguratorServer server;
  ASSERT_EQ(server.registerServer(), S_OK);
  FakeLibrary library;
  FakeDirectory directory;
  UseFakes fakes(library, directory);
  {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"AcdConfigurator.TpxLogin", &clsid), S_OK);
    ITpxLogin* login = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITpxLogin, reinterpret_cast<void**>(&login)), S_OK);
    IqelObjects* objects = nullptr;
    ASSERT_EQ(login->Login(Bstr("Office"), &objects), S_OK);
    login->Release();
    EXPECT_EQ(server.canUnload(), S_FALSE);  // a live object holds the module
    objects->Release();
  }

  TestOwner outer;
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    HRESULT result;
  };
  const Case cases[] = {
      {&CLSID_DynamicCollection, &IID_IUnknown, S_OK},
      {&CLSID_DynamicCollection, &IID_IDynamicCollection, CLASS_E_NOAGGREGATION},
      {&CLSID_TpxLogin, &IID_IUnknown, CLASS_E_NOAGGREGATION},
  };
  for (const Case& c : cases) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(server.getClassObject(*c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, *c.iid, &made), c.result);
    if (SUCCEEDED(c.result))
      static_cast<IUnknown*>(made)->Release();
    else
      EXPECT_EQ(made, nullptr);
    factory->Release();
  }
  IClassFactory* factory = nullptr;
  const CLSID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  EXPECT_EQ(server.getClassObject(other, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(server.getClassObject(CLSID_TpxLogin, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(server.canUnload(), S_OK);
  EXPECT_EQ(Tpx::LiveObjects(), 0);
}

}  // namespace
}  // namespace configurator
