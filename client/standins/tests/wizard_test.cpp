// The wizard sheet with the privileges and user-selection pages, driven as the new-folder dialog
// and the folder tree will; and the configuration wizard's objects created by class id, with a
// confirmed, a cancelled and a failing configuration sheet.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client_standins/acd_configurator.h"
#include "client_standins/presence_windows.h"
#include "com/comdef.h"
#include "ui_driver/driver.h"
#include "wizard/wizard_framework.h"

namespace {

TEST(WizardSheet, RunsThePagesModallyAndKeepsWhatTheUserChose) {
  ui::Driver driver;
  CPriviligesDlg privileges;
  privileges.SetServerFolder(u"K17", u"Reports", FALSE);
  CDlgUserSelect users(1, u"ADA", 0);
  Vo::WizardSheet sheet(u"New Folder");
  sheet.AddPage(&privileges);
  sheet.AddPage(&users);
  bool shownName = false;
  driver.ExpectDialog(u"New Folder", [&](HWND h) {
    HWND page = PropSheet_GetCurrentPageHwnd(h);
    shownName = ui::Driver::Text(GetDlgItem(page, 1001)) == u"Reports";
    driver.Click(GetDlgItem(page, 1002));  // grant write
    PropSheet_SetCurSel(h, nullptr, 1);
    driver.Pump();
    HWND names = GetDlgItem(PropSheet_GetCurrentPageHwnd(h), 1003);
    SetFocus(names);
    driver.Type(u"Ada; Bob ;");
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(shownName);
  EXPECT_TRUE(privileges.m_bWrite);
  EXPECT_EQ(users.m_names, (std::vector<CString>{u"Ada", u"Bob"}));
  EXPECT_EQ(sheet.GetCommittedButton(), IDOK);
}

class AcdConfigurator : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    standInObject = std::make_unique<standins::AcdConfiguratorStandIn>();
  }
  void TearDown() override {
    EXPECT_EQ(standIn().LiveObjects(), 0);
    standInObject.reset();
    CoUninitialize();
  }
  standins::AcdConfiguratorStandIn& standIn() { return *standInObject; }
  // The folder tree's edit path: log in, take the group by id, show its sheet.
  HRESULT EditGroup(const char16_t* id, std::u16string* error) {
    ITpxLogin* login = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_TpxLogin, nullptr, CLSCTX_ALL, IID_ITpxLogin, reinterpret_cast<void**>(&login));
    if (FAILED(hr)) return hr;
    IqelObjects* objects = nullptr;
    IDynamicCollection* groups = nullptr;
    IConfigSheetSupport* support = nullptr;
    IConfigSheet* sheet = nullptr;
    VARIANT pos, item;
    VariantInit(&pos);
    VariantInit(&item);
    BSTR profile = SysAllocString(u"ada");
    hr = login->Login(profile, &objects);
    if (SUCCEEDED(hr)) hr = objects->GetACDGroups(&groups);
    if (SUCCEEDED(hr)) {
      pos.vt = VT_BSTR;
      pos.bstrVal = SysAllocString(id);
      hr = groups->Item(pos, &item);
    }
    if (SUCCEEDED(hr)) hr = item.pdispVal->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support));
    if (SUCCEEDED(hr)) hr = support->get_ConfigSheet(0, &sheet);
    if (SUCCEEDED(hr)) hr = sheet->Show();
    if (FAILED(hr)) {
      IErrorInfo* info = nullptr;
      if (GetErrorInfo(0, &info) == S_OK) {
        _com_error e(hr, info);  // takes the reference
        BSTR text = e.Description();
        *error = text ? text : u"";
        SysFreeString(text);
      }
    }
    SysFreeString(profile);
    VariantClear(&pos);
    VariantClear(&item);
    for (IUnknown* p : std::initializer_list<IUnknown*>{sheet, support, groups, objects, login})
      if (p) p->Release();
    return hr;
  }
  std::unique_ptr<standins::AcdConfiguratorStandIn> standInObject;
};

TEST_F(AcdConfigurator, ConfirmedCancelledAndFailingSheets) {
  standIn().script.items = {{u"7", u"Hotline"}};
  const struct {
    HRESULT show;
    const char16_t* error;
  } cases[] = {{S_OK, u""}, {S_FALSE, u""}, {E_ACCESSDENIED, u"The group is locked."}};
  for (const auto& c : cases) {
    standIn().script.showResult = c.show;
    standIn().script.showError = c.error;
    std::u16string error;
    EXPECT_EQ(EditGroup(u"7", &error), c.show);
    EXPECT_EQ(error, c.error);
  }
  const std::vector<std::string> once = {"CreateInstance()", "Login(ada)", "GetACDGroups()", "Item(7)", "ConfigSheet(7,0)"};
  const std::vector<std::string> log = standIn().log.Take();
  ASSERT_EQ(log.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5), once);
  EXPECT_EQ(log[5], "Show(7,0)");
  EXPECT_EQ(log[11], "Show(7,1)");
}

TEST_F(AcdConfigurator, FailuresCarryTheirErrorInformation) {
  standIn().script.loginResult = E_FAIL;
  standIn().script.loginError = u"Login refused.";
  std::u16string error;
  EXPECT_EQ(EditGroup(u"7", &error), E_FAIL);
  EXPECT_EQ(error, u"Login refused.");

  standIn().script.loginResult = S_OK;
  error.clear();
  EXPECT_EQ(EditGroup(u"8", &error), E_INVALIDARG);  // no such group
  EXPECT_EQ(error, u"No item with this id.");
}

TEST_F(AcdConfigurator, NewGroupsAreAddedAndRemovedThroughTheCollection) {
  ITpxLogin* login = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TpxLogin, nullptr, CLSCTX_ALL, IID_ITpxLogin, reinterpret_cast<void**>(&login)), S_OK);
  IqelObjects* objects = nullptr;
  BSTR profile = SysAllocString(u"ada");
  ASSERT_EQ(login->Login(profile, &objects), S_OK);
  IDynamicCollection* groups = nullptr;
  ASSERT_EQ(objects->GetACDGroups(&groups), S_OK);
  VARIANT item;
  VariantInit(&item);
  ASSERT_EQ(groups->AddNew(&item), S_OK);
  ASSERT_EQ(item.vt, VT_DISPATCH);
  long count = 0;
  groups->get_Count(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(groups->Remove(item), S_OK);
  groups->get_Count(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(groups->Remove(item), E_INVALIDARG);
  VariantClear(&item);
  SysFreeString(profile);
  groups->Release();
  objects->Release();
  login->Release();
}

TEST(AcdConfiguratorAbsent, CreationFailsWithoutTheClass) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ITpxLogin* login = nullptr;
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_TpxLogin, nullptr, CLSCTX_ALL, IID_ITpxLogin, reinterpret_cast<void**>(&login))));
  EXPECT_EQ(login, nullptr);
  CoUninitialize();
}

}  // namespace
