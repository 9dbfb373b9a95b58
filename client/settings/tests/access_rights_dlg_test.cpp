// The access rights dialogs driven as a user drives them against the in-process test directory:
// a changed letter, removed and added members (a user added twice, "owner" and "OWNER"), an
// existing phone object in new mode, and an emptied list.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../res/settings_res.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "client_settings/access_rights_dlg.h"
#include "directory/address_solving.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "list_helpers.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"

namespace {

using namespace settings_test;


class AccessRights : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    dirSession_.SetNames("SYS", "ALICE", "PRIV");
    dirSession_.SetFirstSyncDone(true);
    directory::RemoveCaches(true);
    Put("SYS", "USER", "BOB", "NAME", "Bob");
    Put("SYS", "USER", "CAROL", "NAME", "Carol");
    Put("SYS", "GROUPATTR", "SALES", "NAME", "Sales");
    Put("SYS", "GROUP", "SALES", "000001,SL=1", "BOB");
    Put("SYS", "GROUP", "SALES", "000002,SL=1", "CAROL");
    Put("SYS", "GROUPATTR", "#PHONE", "PERMISSION", "YES");
    Put("SYS", "GROUP", "#PHONE", "A9000000", "BOB");
    Put("SYS", "GROUP", "#PHONE", "GA9000001", "GRP:SALES");
    Put("SYS", "GROUP", "#PHONE", "A9000002", "$GROUP:night");
    session.groups = {{0x1, false, u"Sales", u"SALES"}};
    services.syncCorrel = [this] { ++syncs; };
  }
  void TearDown() override {
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  // Live entries of an object, key -> value.
  std::map<std::string, std::string> Object(const char* cls, const char* cval) {
    std::map<std::string, std::string> out;
    for (const T_CORREL& r : directory_.Records())
      if (!(r.flags & 1) && !std::strcmp(r.classname, cls) && !std::strcmp(r.classvalue, cval)) out[r.keyname] = r.keyvalue;
    return out;
  }
  void AddDynamic(HWND d, const char16_t* text) {
    HWND edit = GetDlgItem(d, IDC_ACCESS_DYNAMIC);
    driver.Click(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver.Type(text);
    driver.Click(GetDlgItem(d, IDC_ACCESS_DYNAMIC_ADD));
  }
  // Adds Carol through the add dialog, twice in its list.
  void AddCarol(HWND d) {
    driver.ExpectDialog(IDD_ADD_MEMBERS, [&](HWND add) {
      HWND members = GetDlgItem(add, IDC_MEMBERS_LIST);
      ASSERT_EQ(ListRows(members), (std::vector<std::u16string>{u"Bob|", u"Carol|"}));
      driver.Click(ListRowPoint(members, 1));
      driver.Click(GetDlgItem(add, IDC_MEMBERS_ADD_USER));
      driver.Click(GetDlgItem(add, IDC_MEMBERS_ADD_USER));
      EXPECT_EQ(ListRows(GetDlgItem(add, IDC_MEMBERS_CHOSEN)), std::vector<std::u16string>{u"Carol|"});
      driver.Click(GetDlgItem(add, IDOK));
    });
    driver.Click(GetDlgItem(d, IDC_ACCESS_ADD));
  }

  directory::SessionState dirSession_;
  directory::ScopedSession installed_{&dirSession_};
  ui::Driver driver;
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  client::ScopedServices scoped{&frame, &app, &session};
  AccessRightsServices services;
  int syncs = 0;
};

TEST_F(AccessRights, OkWritesOnlyWhatChanged) {
  CDlgObjectPhoneAccess dlg(services);
  dlg.SetModifyMode(u"-", u"PHONE");
  driver.ExpectDialog(IDD_OBJECT_ACCESS, [&](HWND d) {
    HWND list = GetDlgItem(d, IDC_ACCESS_LIST);
    // A dynamic group reads back with the letter its key begins with.
    EXPECT_EQ(ListRows(list), (std::vector<std::u16string>{u"Bob|Full Access", u"$night|Full Access", u"Sales|Full Access"}));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_ACCESS_TYPE)));
    // Bob reads only.
    driver.Click(ListRowPoint(list, 0));
    HWND type = GetDlgItem(d, IDC_ACCESS_TYPE);
    ASSERT_TRUE(IsWindowEnabled(type));
    ::SetFocus(type);
    driver.Press(VK_DOWN);
    EXPECT_EQ(ListCell(list, 0, 1), u"Read");
    // The dynamic group goes.
    driver.Click(ListRowPoint(list, 1));
    driver.Click(GetDlgItem(d, IDC_ACCESS_REMOVE));
    ::SetFocus(type);
    driver.Press(VK_UP);  // new members get full access
    // "owner" is a group of that name; only "OWNER" is the owner, and only once.
    AddDynamic(d, u"owner");
    AddDynamic(d, u"OWNER");
    AddDynamic(d, u"OWNER");
    AddCarol(d);
    AddCarol(d);
    EXPECT_EQ(ListRows(list), (std::vector<std::u16string>{u"Bob|Read", u"Sales|Full Access", u"$owner|Full Access",
                                                       u"$OWNER|Full Access", u"Carol|Full Access"}));
    EXPECT_TRUE(driver.SavePng(d, VELDRA_BINARY_DIR "/client_settings_access_rights.png"));
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.HasChanged());
  EXPECT_EQ(syncs, 1);
  // New keys take the numbers after the highest of their prefix; the changed and removed go.
  EXPECT_EQ(Object("GROUP", "#PHONE"), (std::map<std::string, std::string>{{"GA9000001", "GRP:SALES"},
                                                                           {"R9000000", "BOB"},
                                                                           {"A9000003", "$GROUP:owner"},
                                                                           {"A9000004", "$OWNER"},
                                                                           {"A9000005", "CAROL"}}));
}

TEST_F(AccessRights, ExistingPhoneObjectRefusedAndAnEmptiedListKeepsThePermission) {
  // The number typed is looked up in its stored form (the application double's "norm:" form).
  Put("SYS", "GROUPATTR", "#PHONE-norm:0241", "PERMISSION", "YES");
  CDlgObjectPhoneAccess fresh(services);
  fresh.SetAddMode(u"PHONE");
  driver.ExpectDialog(IDD_OBJECT_ACCESS, [&](HWND d) {
    HWND number = GetDlgItem(d, IDC_ACCESS_NUMBER);
    driver.Click(number);
    SendMessageW(number, EM_SETSEL, 0, -1);
    driver.Type(u"0241");
    driver.ExpectMessageBox(IDOK, u"There is already a phone access rights object");
    driver.Click(GetDlgItem(d, IDOK));
    ASSERT_TRUE(IsWindow(d));
    driver.Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(fresh.DoModal(), IDCANCEL);
  EXPECT_FALSE(fresh.HasChanged());

  CDlgObjectPhoneAccess dlg(services);
  dlg.SetModifyMode(u"-", u"PHONE");
  driver.ExpectDialog(IDD_OBJECT_ACCESS, [&](HWND d) {
    HWND list = GetDlgItem(d, IDC_ACCESS_LIST);
    for (int i = 0; i < 3; ++i) {
      driver.Click(ListRowPoint(list, 0));
      driver.Click(GetDlgItem(d, IDC_ACCESS_REMOVE));
    }
    EXPECT_TRUE(ListRows(list).empty());
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(Object("GROUP", "#PHONE").empty());
  EXPECT_EQ(Object("GROUPATTR", "#PHONE"), (std::map<std::string, std::string>{{"PERMISSION", "YES"}}));
}

}  // namespace
