// The key dialogs of a server file driven as a user would, through the real client library and
// provider program against the test server's distribution tree.
#ifdef TPX_PROGRAM

#include "client_framework/server_file_keys.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../res/framework_res.h"
#include "distrib_commands.h"
#include "e2e/provider_session.h"
#include "testing_server/distribution_service.h"
#include "ui_driver/driver.h"

namespace {

constexpr char kFile[] = "logos/MYLOGO.bmp";

using Rows = std::vector<std::pair<std::u16string, std::u16string>>;

std::u16string CellText(HWND list, int row, int column) {
  char16_t buffer[128] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 128;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

Rows RowsOf(HWND list) {
  Rows rows;
  const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) rows.emplace_back(CellText(list, i, 0), CellText(list, i, 1));
  return rows;
}

class ServerFileKeys : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    distribution_.Serve(*server_);
    StartAttached("Zovaclient");
    distribution_.AddFile("logos", "MYLOGO.bmp", "BM");
    distribution_.SetKey(kFile, "REALNAME", "My Logo.bmp");
    distribution_.SetKey(kFile, "TENANT", "north");
    driver_ = std::make_unique<ui::Driver>();
  }
  void TearDown() override {
    driver_.reset();
    ProviderSessionTest::TearDown();
  }

  // Clicks the row of the list as a user would.
  void ClickRow(HWND list, int row) {
    RECT r{};
    r.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    driver().Click(ui::Driver::ScreenPoint(list, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  }

  // Runs the list dialog on the file; `act` drives it and must end it.
  void RunList(const char16_t* serverName, const std::function<void(HWND dialog, HWND list)>& act) {
    driver().ExpectDialog(IDD_PROP_SERVERFILE, [&](HWND d) { act(d, GetDlgItem(d, IDC_PROP_LIST)); });
    client::CDlgPropServerfile dlg;
    dlg.m_strServerName = serverName;
    dlg.m_strCaption = u"My Logo.bmp";
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }

  testing_server::DistributionService distribution_;
  ui::Driver& driver() { return *driver_; }
  std::unique_ptr<ui::Driver> driver_;
};

TEST_F(ServerFileKeys, ListsKeysAndKeepsTheShortNameRow) {
  RunList(u"logos/MYLOGO.bmp", [&](HWND d, HWND list) {
    EXPECT_EQ(ui::Driver::Text(d), u"My Logo.bmp");
    EXPECT_EQ(RowsOf(list), (Rows{{u"SHORTNAME", u"logos/MYLOGO.bmp"}, {u"REALNAME", u"My Logo.bmp"}, {u"TENANT", u"north"}}));
    EXPECT_TRUE(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
    driver().SavePng(d, VELDRA_BINARY_DIR "/client_framework_server_file_keys.png");
    // Row 0: Edit opens nothing, Remove sends nothing.
    const int sets = framework_tests::CommandsStartingWith(distribution_, "setkey");
    ClickRow(list, 0);
    driver().Click(GetDlgItem(d, IDC_PROP_EDIT));
    driver().Click(GetDlgItem(d, IDC_PROP_REMOVE));
    EXPECT_EQ(framework_tests::CommandsStartingWith(distribution_, "setkey"), sets);
    EXPECT_EQ(RowsOf(list).size(), 3u);
    driver().DoubleClick(list);  // does nothing either
    EXPECT_EQ(RowsOf(list).size(), 3u);
    driver().Click(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(driver().MessageBoxes().empty());
}

TEST_F(ServerFileKeys, AddEditAndRemoveReachTheServer) {
  RunList(u"logos/MYLOGO.bmp", [&](HWND d, HWND list) {
    // Add: a value with blanks arrives whole.
    driver().ExpectDialog(IDD_PROP_EDIT, [&](HWND e) {
      EXPECT_EQ(ui::Driver::Text(e), u"Add Key");
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(e, IDC_PROP_KEY)));
      driver().Click(GetDlgItem(e, IDC_PROP_KEY));
      driver().Type(u"MOTTO");
      driver().Click(GetDlgItem(e, IDC_PROP_VALUE));
      driver().Type(u"say it  twice");
      driver().Click(GetDlgItem(e, IDOK));
    });
    driver().Click(GetDlgItem(d, IDC_PROP_ADD));
    EXPECT_EQ(distribution_.Key(kFile, "MOTTO"), "say it  twice");
    EXPECT_EQ(RowsOf(list).back(), (std::pair<std::u16string, std::u16string>{u"MOTTO", u"say it  twice"}));

    // Edit: the key is fixed, the value changes on the server and in the row.
    ClickRow(list, 2);
    driver().ExpectDialog(IDD_PROP_EDIT, [&](HWND e) {
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(e, IDC_PROP_KEY)));
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(e, IDC_PROP_KEY)), u"TENANT");
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(e, IDC_PROP_VALUE)), u"north");
      EXPECT_EQ(GetFocus(), GetDlgItem(e, IDC_PROP_VALUE));
      driver().Keys("ctrl+a");
      driver().Type(u"south");
      driver().Click(GetDlgItem(e, IDOK));
    });
    driver().Click(GetDlgItem(d, IDC_PROP_EDIT));
    EXPECT_EQ(distribution_.Key(kFile, "TENANT"), "south");
    EXPECT_EQ(RowsOf(list)[2].second, u"south");

    // Cancel sends nothing.
    const int sets = framework_tests::CommandsStartingWith(distribution_, "setkey");
    ClickRow(list, 2);
    driver().ExpectDialog(IDD_PROP_EDIT, [&](HWND e) { driver().Click(GetDlgItem(e, IDCANCEL)); });
    driver().Click(GetDlgItem(d, IDC_PROP_EDIT));
    EXPECT_EQ(framework_tests::CommandsStartingWith(distribution_, "setkey"), sets);

    // Remove: an empty value; refused by the server the row stays, accepted it goes.
    distribution_.Refuse("setkey", kFile);
    ClickRow(list, 1);
    driver().Click(GetDlgItem(d, IDC_PROP_REMOVE));
    EXPECT_EQ(RowsOf(list).size(), 4u);
    EXPECT_EQ(distribution_.Key(kFile, "REALNAME"), "My Logo.bmp");
    driver().Click(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(driver().MessageBoxes().empty());  // a refusal shows no message

  // Accepted on another file: the row goes and the server holds the empty value.
  distribution_.AddFile("logos", "SECOND.bmp", "BM");
  distribution_.SetKey("logos/SECOND.bmp", "REALNAME", "Second.bmp");
  RunList(u"logos/SECOND.bmp", [&](HWND d, HWND list) {
    ClickRow(list, 1);
    driver().Click(GetDlgItem(d, IDC_PROP_REMOVE));
    EXPECT_EQ(RowsOf(list), (Rows{{u"SHORTNAME", u"logos/SECOND.bmp"}}));
    driver().Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(distribution_.Key("logos/SECOND.bmp", "REALNAME"), "");
  EXPECT_EQ(distribution_.Commands().back(), "setkey logos/SECOND.bmp");
}

TEST_F(ServerFileKeys, EditDialogRefusesWhatCannotTravel) {
  const struct {
    const char16_t* key;
    const char16_t* value;
    const char16_t* message;  // part of the refusal's text
  } cases[] = {
      {u"ABCDEFGHIJKLMNOP", u"v", u"15"},  // 16 characters
      {u"K", u"0123456789012345678901234567890123456789012345678901234567890123", u"63"},
      {u"K", u"say \"hi\"", u"double quotes"},
      {u"K", u"two\nlines", u"control characters"},
      {u"K\tX", u"v", u"control characters"},
      {u"", u"v", u"enter a key"},
  };
  for (const auto& c : cases) {
    const int sets = framework_tests::CommandsStartingWith(distribution_, "setkey");
    driver().ExpectDialog(IDD_PROP_EDIT, [&](HWND e) {
      // Put in as pasted text: the edit's own limit does not stop a set text.
      SetWindowTextW(GetDlgItem(e, IDC_PROP_KEY), c.key);
      SetWindowTextW(GetDlgItem(e, IDC_PROP_VALUE), c.value);
      driver().ExpectMessageBox(IDOK, c.message);
      driver().Click(GetDlgItem(e, IDOK));
      EXPECT_TRUE(IsWindow(e)) << "still open";
      driver().Click(GetDlgItem(e, IDCANCEL));
    });
    client::CDlgPropEdit dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(framework_tests::CommandsStartingWith(distribution_, "setkey"), sets);
  }
  EXPECT_EQ(driver().MessageBoxes().size(), std::size(cases));

  // Typing stops at the limits.
  driver().ExpectDialog(IDD_PROP_EDIT, [&](HWND e) {
    driver().Click(GetDlgItem(e, IDC_PROP_KEY));
    driver().Type(u"ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(e, IDC_PROP_KEY)), u"ABCDEFGHIJKLMNO");
    driver().Click(GetDlgItem(e, IDOK));
  });
  client::CDlgPropEdit dlg;
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strKey, CString(u"ABCDEFGHIJKLMNO"));
  EXPECT_EQ(dlg.m_strValue, CString(u""));
}

}  // namespace

#endif  // TPX_PROGRAM
