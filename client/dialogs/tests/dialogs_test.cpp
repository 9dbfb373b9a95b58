// The small dialogs driven as a user drives them against the test server's directory (in
// process): the name check offered by the directory object for a name of two users, the address
// book export of a user who is no supervisor, the import options, and the print layout page with
// its registry lines and margin limit.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "../res/dialogs_res.h"
#include "client_dialogs/addressbook_dlgs.h"
#include "client_dialogs/check_names_dlg.h"
#include "client_dialogs/distribution_list_dlg.h"
#include "client_dialogs/group_attribs_dlg.h"
#include "client_dialogs/print_layout_page.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "directory/address_book.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/session.h"
#include "addressing_fake_directory.h"
#include "client_framework/login_state.h"
#include "directory_fixture.h"
#include "uicommon/registry_keys.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/utf.h"

namespace {

// Text of one list cell; anything beyond 255 characters is cut off by the buffer.
std::u16string CellText(HWND list, int row, int column) {
  char16_t buffer[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}
int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
POINT RowPoint(HWND list, int row) {
  RECT r{};
  // The message reads the wanted kind of rectangle from `left` before it overwrites the structure
  // with the result.
  r.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  // Halfway down the row and 20 pixels in from the left edge of the list: a row from 16 to 32 is
  // hit at y = 24.
  return ui::Driver::ScreenPoint(list, {20, (r.top + r.bottom) / 2});
}
// A file that cannot be opened gives an empty string, so two missing files would compare equal; a
// caller has to check for some content as well.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Lets gtest print readable text when a comparison fails.
std::string U8(std::u16string_view s) { return win32::Utf16ToUtf8(s); }
// Where a test leaves its picture of a window.
std::string PngPath(const char* name) { return std::string(VELDRA_BINARY_DIR "/client_dialogs_") + name; }

// Fixture with a small directory, recording doubles for the client services and a driver that
// operates the windows. BOB1 and BOB2 share one real name, which makes a lookup by name ambiguous,
// and DAVE is the one user in the private domain. The caches and the name chooser outlive a single
// test, so SetUp and TearDown both deal with them.
class Dialogs : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    // Matches the domains used below: SYS for the shared records and SYS/PRIV for the private
    // ones.
    dirSession_.SetNames("SYS", "ALICE", "PRIV");
    // Entries cached by an earlier test would otherwise hide the records put in next.
    directory::RemoveCaches(true);
    Put("SYS", "USER", "BOB1", "NAME", "Bob Brown");
    Put("SYS", "USER", "BOB1", "PHONE#", "0241 111");
    Put("SYS", "USER", "BOB2", "NAME", "Bob Brown");
    Put("SYS", "USER", "BOB2", "PHONE#", "0241 222");
    Put("SYS", "USER", "CAROL", "NAME", "Carol");
    Put("SYS/PRIV", "USER", "DAVE", "NAME", "Dave");
    InstallNameCheckChooser();
  }
  void TearDown() override {
    // Takes out the chooser installed in SetUp, so that later tests do not get a dialog they have
    // not scripted.
    directory::SetNameChooser(nullptr);
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  // The value of a group attribute in the test directory; "<none>" when absent.
  std::string Attribute(const char* domain, const char* group, const char* key) {
    for (const T_CORREL& r : directory_.Records())
      if (std::string(r.domain) == domain && std::string(r.classname) == "GROUPATTR" && std::string(r.classvalue) == group &&
          std::string(r.keyname) == key && !(r.flags & 1))
        return r.keyvalue;
    return "<none>";
  }
  // Replaces the whole set. The group dialog asks the session when it opens, so this must come
  // before DoModal.
  void Privileges(std::set<client::Privilege> held) { session.privileges = std::move(held); }
  directory::SessionState dirSession_;
  // Holds a pointer to dirSession_, which therefore has to be declared first: members are built in
  // this order and destroyed in reverse.
  directory::ScopedSession installed_{&dirSession_};
  ui::Driver driver;
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  // Declared last for the same reason, as it refers to the three doubles above.
  client::ScopedServices services{&frame, &app, &session};
};

// Runs the name check twice through the directory object, once choosing a row and once cancelling,
// and then opens the dialog directly.
TEST_F(Dialogs, CheckNamesListsTheUsersOfOneNameAndReturnsTheChosenId) {
  struct Case {
    int row;  // -1: Cancel
    bool resolved;
    std::string name;
  } cases[] = {{1, true, "BOB2"}, {-1, false, ""}};
  for (const Case& c : cases) {
    // The script is registered before the call that opens the dialog, because that call does not
    // return until the dialog has closed.
    driver.ExpectDialog(IDD_CHECK_NAMES, [&](HWND dlg) {
      UpdateWindow(dlg);
      driver.Pump();
      HWND list = GetDlgItem(dlg, IDC_CHECKNAMES_LIST);
      // A failing ASSERT inside the script leaves the lambda only, not the test.
      ASSERT_EQ(RowCount(list), 2);
      EXPECT_EQ(driver.Text(GetDlgItem(dlg, IDC_CHECKNAMES_TEXT)), u"Zovaderoriviza found more than one 'Bob Brown'.");
      std::vector<std::u16string> rows;
      // Joins the three columns of a row, so that one comparison covers names, ids and telephone
      // numbers as well as the order of the rows.
      for (int i = 0; i < 2; ++i) rows.push_back(CellText(list, i, 0) + u"|" + CellText(list, i, 1) + u"|" + CellText(list, i, 2));
      EXPECT_EQ(rows, (std::vector<std::u16string>{u"Bob Brown|BOB1|0241 111", u"Bob Brown|BOB2|0241 222"}));
      if (c.row < 0) {
        driver.Click(GetDlgItem(dlg, IDCANCEL));
        return;
      }
      // Rows count from zero, so row 1 is the second one, BOB2.
      driver.Click(RowPoint(list, c.row));
      EXPECT_TRUE(driver.SavePng(dlg, PngPath("check_names.png")));
      driver.Click(GetDlgItem(dlg, IDOK));
    });
    directory::DbaObject object;
    // Cancelling has to come back as "not resolved" and not as the first match.
    EXPECT_EQ(object.SetRealName("Bob Brown", true), c.resolved);
    if (c.resolved) {
      EXPECT_EQ(object.GetName(), c.name);
    }
  }
  // The dialog alone: Cancel leaves the identifier empty.
  driver.ExpectDialog(IDD_CHECK_NAMES, [&](HWND dlg) { driver.Click(GetDlgItem(dlg, IDCANCEL)); });
  CDlgCheckNames dlg(u"Bob Brown", {"BOB1", "BOB2"});
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(dlg.ChosenId().IsEmpty());
}

// Without any privilege the two shared choices are disabled and the private one is preselected, so
// pressing OK at once exports the private contacts alone.
TEST_F(Dialogs, ANonSupervisorExportsOnlyPrivateContacts) {
  const std::string path = (root() / "book.txt").string();
  driver.ExpectDialog(IDD_ADDRESSBOOK_EXPORT, [&](HWND dlg) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_BOOK_USERS)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_BOOK_GLOBAL)));
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_BOOK_PRIVATE), static_cast<UINT>(BST_CHECKED)) << "preselected";
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_BOOK_DNO), static_cast<UINT>(BST_UNCHECKED));
    driver.Click(GetDlgItem(dlg, IDOK));
  });
  // The dialog gets its file name from this callback, which stands in for a file selection by the
  // user.
  CDlgAddressbookExport dlg([&] { return CString(win32::Utf8ToUtf16(path).c_str()); });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // DAVE is the only private record of the fixture.
  EXPECT_EQ(dlg.m_nExported, 1);
  EXPECT_FALSE(dlg.m_bUsers || dlg.m_bGlobal || dlg.m_bDnoFields);
  // The same export made by calling the directory function directly, with only its third choice
  // switched on; the dialog's file must match it byte for byte.
  const std::string reference = (root() / "reference.txt").string();
  ASSERT_TRUE(directory::ExportAddressBook(reference, false, false, true, false));
  EXPECT_EQ(Read(path), Read(reference));
  // These two checks also rule out that the files matched merely because both were empty.
  EXPECT_NE(Read(path).find("DAVE"), std::string::npos);
  EXPECT_EQ(Read(path).find("BOB1"), std::string::npos);

  // No file chosen: nothing is written and the dialog closes.
  driver.ExpectDialog(IDD_ADDRESSBOOK_EXPORT, [&](HWND dlg2) { driver.Click(GetDlgItem(dlg2, IDOK)); });
  // An empty path stands for a cancelled file selection. The dialog still ends with IDOK, and the
  // count stays at zero.
  CDlgAddressbookExport none([] { return CString(); });
  EXPECT_EQ(none.DoModal(), IDOK);
  EXPECT_EQ(none.m_nExported, 0);
}

// Clicks one of the two options and leaves the other, which shows that each control reaches its
// own member.
TEST_F(Dialogs, ImportOptionsAreReadBack) {
  driver.ExpectDialog(IDD_ADDRESSBOOK_IMPORT, [&](HWND dlg) {
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_IMPORT_UNENCRYPTED), static_cast<UINT>(BST_UNCHECKED));
    driver.Click(GetDlgItem(dlg, IDC_IMPORT_REMOVE_EMPTY));
    driver.Click(GetDlgItem(dlg, IDOK));
  });
  CDlgAddressbookImport dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_FALSE(dlg.m_bUnencrypted);
  EXPECT_TRUE(dlg.m_bRemoveEmpty);
}

// Opens the dialog for different privileges, databases and groups and checks what it shows and
// enables. NEW has no entries and so shows the defaults, while CLUB has an address that is not a
// telephone number.
TEST_F(Dialogs, GroupAttributesFollowThePrivilegesAndTheDatabase) {
  // The index is what the dialog receives as m_nDatabase: 0 is the server's database and 1 the
  // private one.
  session.databases[0] = u"SYS";
  session.databases[1] = u"SYS/PRIV";
  Put("SYS", "GROUPATTR", "SALES", "SKILL", "skill");
  Put("SYS", "GROUPATTR", "SALES", "NOTMANDATORY", "X");
  Put("SYS", "GROUPATTR", "SALES", "ADDRESS", "ZVK:SYS/HOTLINE");
  Put("SYS/PRIV", "GROUPATTR", "FRIENDS", "SKILL", "skill");
  Put("SYS/PRIV", "GROUPATTR", "FRIENDS", "ADDRESS", "ZVK:VOICE/0241123");
  Put("SYS/PRIV", "GROUPATTR", "CLUB", "ADDRESS", "ZVK:SYS/BOB");
  using P = client::Privilege;
  // One opening of the dialog and its expected state. `skillEnabled` serves for both check boxes,
  // as OnInitDialog enables them by the same condition.
  struct Case {
    std::set<P> held;
    int database;
    const char16_t* group;
    bool skill, skillEnabled, mandatory;
    const char16_t* address;
    bool addressEnabled;
  } cases[] = {
      {{P::Supervisor}, 0, u"SALES", true, true, false, u"ZVK:SYS/HOTLINE", true},
      {{P::AcdSuper}, 1, u"FRIENDS", true, false, false, u"ZVK:VOICE/0241123", true},
      {{P::RemoteEdit}, 0, u"SALES", true, true, false, u"ZVK:SYS/HOTLINE", false},
      {{}, 0, u"SALES", true, false, false, u"ZVK:SYS/HOTLINE", false},
      {{}, 0, u"NEW", false, false, true, u"", false},
      {{}, 1, u"FRIENDS", true, false, false, u"0241123", true},  // the VOICE number alone
      {{}, 1, u"CLUB", false, false, false, u"", true},           // another address shows nothing
      {{P::Supervisor}, 0, u"NEW", false, true, true, u"", true},
  };
  for (const Case& c : cases) {
    Privileges(c.held);
    driver.ExpectDialog(IDD_GROUP_ATTRIBS, [&](HWND dlg) {
      // Names the case in a failure message, for example "SALES in 0 with 1", where the last
      // number counts the privileges held.
      const std::string what = U8(c.group) + " in " + std::to_string(c.database) + " with " + std::to_string(c.held.size());
      EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GROUP_SKILL) == BST_CHECKED, c.skill) << what;
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(dlg, IDC_GROUP_SKILL)) != FALSE, c.skillEnabled) << what;
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(dlg, IDC_GROUP_MANDATORY)) != FALSE, c.skillEnabled) << what;
      EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GROUP_MANDATORY) == BST_CHECKED, c.mandatory) << what;
      EXPECT_EQ(U8(driver.Text(GetDlgItem(dlg, IDC_GROUP_ADDRESS))), U8(c.address)) << what;
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(dlg, IDC_GROUP_ADDRESS)) != FALSE, c.addressEnabled) << what;
      // Cancel writes nothing, so the cases can share the same records.
      driver.Click(GetDlgItem(dlg, IDCANCEL));
    });
    CDlgGroupAttribs dlg;
    dlg.m_strGroup = c.group;
    dlg.m_nDatabase = c.database;
    dlg.DoModal();
  }
}

// Follows changes from the controls to the directory and the session's group flags: first in the
// private database, then for a listed group and finally for an unlisted one. The runs build on
// each other, since the second SALES run clears what the first has set.
TEST_F(Dialogs, GroupAttributesAreWrittenBack) {
  session.databases[0] = u"SYS";
  session.databases[1] = u"SYS/PRIV";
  // SALES starts with flags 0x2, a bit that must survive each change of the skill flag.
  session.groups = {{0x2, false, u"SALES", u"SALES"}};
  Put("SYS/PRIV", "GROUPATTR", "FRIENDS", "SKILL", "skill");
  Put("SYS/PRIV", "GROUPATTR", "FRIENDS", "ADDRESS", "ZVK:VOICE/0241123");
  // Opens the dialog for a group, lets `act` change it and confirms with OK, so that everything
  // after a call sees the stored result.
  auto run = [&](const char16_t* group, int database, const std::function<void(HWND)>& act) {
    driver.ExpectDialog(IDD_GROUP_ATTRIBS, [&](HWND dlg) {
      act(dlg);
      driver.Click(GetDlgItem(dlg, IDOK));
    });
    CDlgGroupAttribs dlg;
    dlg.m_strGroup = group;
    dlg.m_nDatabase = database;
    EXPECT_EQ(dlg.DoModal(), IDOK);
  };

  // The private database: the number goes back with the VOICE prefix; nothing else is touched.
  run(u"FRIENDS", 1, [&](HWND dlg) {
    HWND edit = GetDlgItem(dlg, IDC_GROUP_ADDRESS);
    driver.Click(edit);
    // The number shown, 0241123, has seven characters, so this puts the caret at its end wherever
    // the click has left it.
    SendMessageW(edit, EM_SETSEL, 7, 7);
    driver.TakeBeeps();
    // The 9 is accepted and the x refused with a beep, which turns 0241123 into 02411239.
    driver.Type(u"9x");
    EXPECT_EQ(driver.TakeBeeps().size(), 1u) << "a telephone number only";
  });
  EXPECT_EQ(Attribute("SYS/PRIV", "FRIENDS", "ADDRESS"), "ZVK:VOICE/02411239");
  EXPECT_EQ(Attribute("SYS/PRIV", "FRIENDS", "SKILL"), "skill");
  // The mandatory box is always off for the private database. Its entry staying absent shows that
  // OnOK does not write it there.
  EXPECT_EQ(Attribute("SYS/PRIV", "FRIENDS", "NOTMANDATORY"), "<none>");
  EXPECT_EQ(session.groups[0].flags, 0x2u);
  EXPECT_EQ(session.log.Take(), std::vector<std::string>{"SyncDatabase(SYS/PRIV)"});

  // A supervisor makes a listed group a skill group that is not mandatory.
  Privileges({client::Privilege::Supervisor});
  run(u"SALES", 0, [&](HWND dlg) {
    // SALES has no entries yet, so it opens with skill off and mandatory on; one click on each box
    // reverses both.
    driver.Click(GetDlgItem(dlg, IDC_GROUP_SKILL));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, IDC_GROUP_MANDATORY)));
    driver.Click(GetDlgItem(dlg, IDC_GROUP_MANDATORY));
    driver.Click(GetDlgItem(dlg, IDC_GROUP_ADDRESS));
    driver.Type(u"ZVK:SYS/SALES");
  });
  EXPECT_EQ(Attribute("SYS", "SALES", "SKILL"), "skill");
  EXPECT_EQ(Attribute("SYS", "SALES", "NOTMANDATORY"), "X");
  EXPECT_EQ(Attribute("SYS", "SALES", "ADDRESS"), "ZVK:SYS/SALES");
  // The old 0x2 with the skill bit 0x4 added.
  EXPECT_EQ(session.groups[0].flags, 0x6u) << "the skill flag";
  // Cleared again.
  run(u"SALES", 0, [&](HWND dlg) { driver.Click(GetDlgItem(dlg, IDC_GROUP_SKILL)); });
  EXPECT_EQ(Attribute("SYS", "SALES", "SKILL"), "<none>");
  // 0x6 without the skill bit gives the starting value again.
  EXPECT_EQ(session.groups[0].flags, 0x2u);

  // A group the session's list does not hold: every entry is written, no flag, no exception.
  run(u"GHOST", 0, [&](HWND dlg) {
    driver.Click(GetDlgItem(dlg, IDC_GROUP_SKILL));
    driver.Click(GetDlgItem(dlg, IDC_GROUP_MANDATORY));
    driver.Click(GetDlgItem(dlg, IDC_GROUP_ADDRESS));
    driver.Type(u"ZVK:SYS/GHOST");
    EXPECT_TRUE(driver.SavePng(dlg, PngPath("group_attribs.png")));
  });
  EXPECT_EQ(Attribute("SYS", "GHOST", "SKILL"), "skill");
  EXPECT_EQ(Attribute("SYS", "GHOST", "NOTMANDATORY"), "X");
  EXPECT_EQ(Attribute("SYS", "GHOST", "ADDRESS"), "ZVK:SYS/GHOST");
  // The unlisted group must not be added to the session's list either.
  EXPECT_EQ(session.groups.size(), 1u);
}

// Enters an address by typing, by completing an existing one or by way of the recipient control.
// An incomplete entry has to be refused with a beep and then accepted after its completion.
TEST_F(Dialogs, DistributionListAddressTypedOrResolved) {
  // Must outlive the dialogs, since the services receive a plain pointer to it as their directory.
  auto people = std::make_shared<veldra::addressing::testing::WindowTestDirectory>();
  people->users.push_back({"BOXER", {{"NAME", "Boxer"}, {"PREFERRED", "MAILBOX"}, {"MAILBOX", "BOXER"}}});
  veldra::addressing::AddressingServices services;
  services.directory = people.get();
  services.search = people;
  // Supplies the server name TESTSRV, which the last case expects in place of MAILBOX.
  client::SetLoginRecord(client::MakeLoginRecord("Work", "TESTSRV", "alice", false, nullptr));
  struct Case {
    const char16_t* entry;      // the address being edited
    const char16_t* shown;      // in the address edit at the start
    const char16_t* name;       // typed into the recipient control
    const char16_t* typed;      // typed into the address edit
    std::size_t beeps;          // at the first OK
    const char16_t* completion; // typed into the address edit after the beeps
    const char16_t* result;
  } cases[] = {
      {u"", u"", u"", u"VOICE", 1, u"/0241 123", u"ZVK:VOICE/0241 123"},
      {u"", u"", u"", u"", 1, u"SMTP/a@b.org", u"ZVK:SMTP/a@b.org"},
      {u"ZVK:VOICE/0241 12", u"VOICE/0241 12", u"", u"3", 0, u"", u"ZVK:VOICE/0241 123"},
      {u"", u"", u"Boxer;", u"", 0, u"", u"ZVK:NODE1/BOXER"},
      // A mailbox address is taken as one of the login server.
      {u"", u"", u"ZVK:MAILBOX/BOB;", u"", 0, u"", u"ZVK:TESTSRV/BOB"},
  };
  for (const Case& c : cases) {
    driver.ExpectDialog(IDD_DISTRIBUTION_ADD, [&](HWND dlg) {
      HWND edit = GetDlgItem(dlg, IDC_DISTRIBUTION_ADDRESS);
      EXPECT_EQ(U8(driver.Text(edit)), U8(c.shown));
      if (*c.name) {
        driver.Click(GetDlgItem(dlg, IDC_DISTRIBUTION_RECIPIENT));
        driver.Type(c.name);
      }
      driver.Click(edit);
      // A position past the end is moved to the end, so the typed text is appended: "VOICE/0241
      // 12" and "3" give "VOICE/0241 123".
      SendMessageW(edit, EM_SETSEL, 99, 99);
      driver.Type(c.typed);
      // Drops beeps caused by typing, so that the count below belongs to the OK button alone.
      driver.TakeBeeps();
      driver.Click(GetDlgItem(dlg, IDOK));
      EXPECT_EQ(driver.TakeBeeps().size(), c.beeps) << U8(c.result);
      if (c.beeps) {
        // An ASSERT, because the following lines need the window.
        ASSERT_TRUE(IsWindow(dlg)) << "refused: the dialog stays";
        driver.Click(edit);
        SendMessageW(edit, EM_SETSEL, 99, 99);
        driver.Type(c.completion);
        driver.Click(GetDlgItem(dlg, IDOK));
      }
    });
    CDlgDistributionlistAdd dlg(services);
    // Carries the address in both directions: the one to edit before DoModal and the result after
    // it.
    dlg.m_strResult = c.entry;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(U8(dlg.m_strResult.GetString()), U8(c.result));
  }
}

// Covers the page from its construction to the saved settings: one stored line beside two
// defaults, a margin just over the limit, and a corrected value that is applied.
TEST_F(Dialogs, PrintLayoutReadsDefaultLinesAndRefusesAWideMargin) {
  {
    CAppKey key;
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, u"GUI"));
    ASSERT_TRUE(key.SetString(u"Page %p", u"FaxLine2"));
  }
  client::AppSettings settings;
  settings.printFitMode = 1;
  settings.printLeftMargin = 10;
  // The lines are read in the constructor, so the registry has to be prepared before this.
  CPrinterOptions page(settings);
  EXPECT_EQ(page.Line(0), CString(u"From %org to %rec (page %p of %P)"));
  EXPECT_EQ(page.Line(1), CString(u"Page %p"));
  EXPECT_EQ(page.Line(2), CString(u"Subject: %subj"));

  CPropertySheet sheet(u"Options");
  sheet.AddPage(&page);
  driver.ExpectDialog(u"Options", [&](HWND h) {
    HWND p = PropSheet_GetCurrentPageHwnd(h);
    EXPECT_EQ(IsDlgButtonChecked(p, IDC_FIT_OPTIMAL), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(driver.Text(GetDlgItem(p, IDC_FAX_LINE1)), u"From %org to %rec (page %p of %P)");
    HWND margin = GetDlgItem(p, IDC_LEFT_MARGIN);
    driver.Click(margin);
    // Selects the whole text, so that typing replaces the margin of 10 and does not add to it.
    SendMessageW(margin, EM_SETSEL, 0, -1);
    // One above the largest value allowed, which tests the limit itself.
    driver.Type(u"301");
    // Registered before the click, as the message box opens while the click is being handled.
    driver.ExpectMessageBox(IDOK, u"300");
    driver.Click(GetDlgItem(h, IDOK));
    ASSERT_TRUE(IsWindow(h)) << "the margin is refused and the sheet stays";
    SendMessageW(margin, EM_SETSEL, 0, -1);
    driver.Type(u"25");
    // The page opened with the optimal mode; this click sets the mode to 0, checked after the
    // sheet has closed.
    driver.Click(GetDlgItem(p, IDC_FIT_PAGE));
    EXPECT_TRUE(driver.SavePng(h, PngPath("print_layout.png")));
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // Closing the sheet does not touch `settings`; the values arrive with this call.
  page.StoreSettings(settings);
  EXPECT_EQ(settings.printLeftMargin, 25);
  EXPECT_EQ(settings.printFitMode, 0);
  CAppKey key;
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, u"GUI", KEY_READ));
  CString stored;
  // FaxLine1 was not stored before, so finding its default text here shows that applying writes
  // the unchanged lines too.
  ASSERT_TRUE(key.GetString(stored, u"FaxLine1"));
  EXPECT_EQ(stored, CString(u"From %org to %rec (page %p of %P)")) << "the lines are written on saving";
}

}  // namespace
