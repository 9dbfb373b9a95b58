// The record editor against the test server's directory with an installation's field masks: a
// user's record opened page by page in a host window as a user drives it, the record modes and
// mask classes, values kept or refreshed, and the controls each field gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client_presence_ui/privs_list_ctrl.h"
#include "client_records/record_editor.h"
#include "client_framework/filtered_edit.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "dba/timezone_catalog.h"
#include "directory_fixture.h"
#include "foundation/zyq_client.h"
#include "testing/python_tool.h"
#include "testing_server/directory_fixture.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "ui_driver/driver.h"
#include "window_test_support.h"
#include "win32/commctrl.h"
#include "win32/edit.h"
#include "win32/gdi_text.h"

namespace {

using records::CDbDlg;
using records::DbPageKind;
using records::DbRecordMode;

// The login user's rights and the servers' lists, as a test sets them.
class TestHost : public records::RecordEditorHost {
 public:
  bool IsLoggedIn() const override { return loggedIn; }
  directory::PrivilegeFlags LoginPrivileges() const override { return login; }
  std::string LoginUser() const override { return "ALICE"; }
  std::vector<std::string> ExtraKeys() override { return records::ExtraFieldKeys(Masks()); }
  std::vector<std::string> SkillGroups() override { return {"HOTLINE"}; }
  std::vector<std::string> ConnectPoints(const char*) override { return {"Office", "Home"}; }
  std::vector<std::string> Locations() override { return {"Aachen"}; }
  std::vector<std::pair<std::string, std::int32_t>> TimeZones() override { return zones; }
  std::vector<std::string> Layouts() override { return {"Letter", "Memo"}; }

  void SyncDatabase(const std::string& name) override { synced.push_back(name); }
  bool ConfirmDelete(bool user, int) override {
    asked.push_back(user);
    return confirm;
  }

  bool loggedIn = true;
  bool confirm = true;
  std::vector<bool> asked;
  std::vector<std::string> synced;
  directory::PrivilegeFlags login;
  std::vector<std::pair<std::string, std::int32_t>> zones;
};

// The host view: it hands its controls' commands to the editor, as the database viewer does.
class HostView : public CWnd {
 public:
  CDbDlg* editor = nullptr;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (editor && editor->OnControlCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam))) return TRUE;
    return CWnd::OnCommand(wParam, lParam);
  }
};

std::string PngPath(const char* name) { return std::string(VELDRA_BINARY_DIR "/client_records_") + name; }

class RecordEditor : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    previousMetrics_ = SetFixedFontMetrics(true);
    session_.SetNames("SYS", "ALICE", "PRIV");
    session_.SetFirstSyncDone(true);
    directory::SetFieldDescriptionLanguage("ENGLISH");
    testing_server::AddInstallationMasks(directory_, "SYS/$SYSTEM");
    // BOB, a user with numbers; CHIEF, a supervisor; two groups, one of supervisors.
    for (auto [obj, key, value] : std::initializer_list<std::tuple<const char*, const char*, const char*>>{
             {"BOB", "NAME", "Bob Brown"},      {"BOB", "PASSWORD", "x"},         {"BOB", "PHONE", "0241 111"},
             {"BOB", "FAXG3", "0241 999"},      {"BOB", "PRIVFAX", "0241 555"},   {"BOB", "SMTP", "bob@example.org"},
             {"BOB", "GROUP", "STAFF"},         {"BOB", "CTIJOURNAL", "X"},       {"CHIEF", "NAME", "Carla Chief"},
             {"CHIEF", "PASSWORD", "y"},        {"CHIEF", "PRIVILEGES", "01"},    {"CHIEF", "GROUP", "STAFF"},
             {"CAROL", "NAME", "Carol Contact"}, {"CAROL", "SMTP", "carol@example.org"},
             {"AGNES", "NAME", "Agnes Agent"},  {"AGNES", "PIN", "1234"},         {"AGNES", "ACD_ID", "77"},
             {"STAFF", "ISGROUP", "X"},         {"STAFF", "NAME", "Staff"}})
      Put("SYS", "USER", obj, key, value);
    Put("SYS", "GROUPATTR", "STAFF", "NAME", "Staff");
    Put("SYS", "GROUPATTR", "STAFF", "LEN_GREETING", "30");
    Put("SYS", "GROUPATTR", "BOSSES", "NAME", "Bosses");
    Put("SYS", "USER", "BOSSES", "PRIVILEGES", "01");
    Put("SYS", "USER", "BOSSES", "ISGROUP", "X");
    Put("SYS/PRIV", "USER", "PETE", "NAME", "Pete Private");
    Put("SYS/PRIV", "USER", "PETE", "PASSWORD", "z");
    directory::RemoveCaches(true);
    host_.login.user = 1;
    host_.login.service = 1;
    driver_ = std::make_unique<ui::Driver>();
    ASSERT_TRUE(view_.CreateEx(0, AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_BTNFACE)), u"Record",
                               WS_POPUP | WS_VISIBLE, CRect(0, 0, 900, 640), nullptr, 0));
    editor_ = std::make_unique<CDbDlg>(&host_);
    editor_->SetParentView(&view_);
    view_.editor = editor_.get();
  }
  void TearDown() override {
    view_.editor = nullptr;
    others_.clear();
    editor_.reset();
    view_.DestroyWindow();
    driver_.reset();
    SetFixedFontMetrics(previousMetrics_);
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }

  records::DbField& Slot(DbPageKind page, const char* key) {
    records::DbField* slot = editor_->FindSlot(page, key);
    EXPECT_TRUE(slot) << key;
    static records::DbField none;
    return slot ? *slot : none;
  }
  // A second editor in the same view, on a record's page.
  CDbDlg& OpenAnother(const char* name, DbPageKind page) {
    others_.push_back(std::make_unique<CDbDlg>(&host_));
    others_.back()->SetParentView(&view_);
    others_.back()->SetUser(name, 0);
    others_.back()->OpenDisplay(page, false);
    return *others_.back();
  }
  std::string Text(CWnd* w) const { return w && w->m_hWnd ? tpxdlg::Narrow(CString(ui::Driver::Text(w->m_hWnd).c_str())) : "?"; }
  bool ReadOnly(CWnd* w) const { return (w->GetStyle() & ES_READONLY) != 0; }
  bool Visible(CWnd* w) const { return w && ::IsWindowVisible(w->m_hWnd); }

  directory::SessionState session_;
  directory::ScopedSession installed_{&session_};
  TestHost host_;
  std::unique_ptr<ui::Driver> driver_;
  HostView view_;
  std::unique_ptr<CDbDlg> editor_;
  std::vector<std::unique_ptr<CDbDlg>> others_;
  bool previousMetrics_ = false;
};

TEST_F(RecordEditor, AUserRecordPageByPageAsTheUserDrivesIt) {
  // The editor's trace, to see that no secret reaches it.
  const std::filesystem::path trace = root() / "trace.log";
  const unsigned levels = CZyqClient::GetLevelMask();
  CZyqClient::SetLevelMask(0xFFF);
  CZyqClient::SetLogFileName(trace.string());
  ASSERT_TRUE(CZyqClient::OpenLogFile(true, false));
  editor_->SetUser("BOB", 0);
  ASSERT_EQ(DbRecordMode::User, editor_->Mode());
  editor_->OpenDisplay(DbPageKind::Addressing, true);
  // An editable number: its edit, its display form beside it and, with several values, the value
  // button; the read-only number only its display form.
  records::DbField& phone = Slot(DbPageKind::Addressing, "PHONE#");
  EXPECT_EQ("0241 111", Text(phone.main.get()));
  ASSERT_TRUE(phone.displayEdit);
  EXPECT_EQ("0241 111", Text(phone.displayEdit.get()));
  EXPECT_TRUE(ReadOnly(phone.displayEdit.get()));
  ASSERT_TRUE(phone.valueButton);
  // Under fixed font metrics (an 11-pixel font: H 19, S 11, A 6): the label column is 140 wide
  // from x 45, the edit (A + 1) x 30 wide, the display form 13 to its right and 3 lower, the value
  // button 30 to 10 left of the edit.
  EXPECT_EQ(19, editor_->Metrics().rowHeight);
  EXPECT_EQ(6, editor_->Metrics().charWidth);
  CRect button, edit, label, display;
  auto inView = [&](CWnd* w, CRect& r) {
    w->GetWindowRect(&r);
    view_.ScreenToClient(&r);
  };
  inView(phone.valueButton.get(), button);
  inView(phone.main.get(), edit);
  inView(phone.displayEdit.get(), display);
  inView(phone.label.get(), label);
  EXPECT_EQ(CRect(45, phone.y + 3, 185, phone.y + 27), label);
  EXPECT_EQ(CRect(185, phone.y, 395, phone.y + 19), edit);
  EXPECT_EQ(CRect(408, phone.y + 3, 618, phone.y + 22), display);
  EXPECT_EQ(CRect(155, phone.y, 175, phone.y + 19), button);
  records::DbField& privateFax = Slot(DbPageKind::Addressing, "PRIVFAX#");
  EXPECT_FALSE(privateFax.displayEdit);
  EXPECT_TRUE(ReadOnly(privateFax.main.get()));
  EXPECT_EQ("0241 555", Text(privateFax.main.get()));
  EXPECT_FALSE(Slot(DbPageKind::Addressing, "GSM#").valueButton);
  EXPECT_EQ(nullptr, editor_->FindSlot(DbPageKind::Addressing, "PRIVTEL#"));  // no mask

  // Typing into a field changes it; the read-only one refuses.
  records::DbField& smtp = Slot(DbPageKind::Addressing, "SMTP");
  driver_->Click(smtp.main->m_hWnd);
  driver_->Keys("end");
  driver_->Type(u".de");
  driver_->Click(privateFax.main->m_hWnd);
  driver_->Keys("end");
  driver_->Type(u"7");
  EXPECT_EQ("0241 555", Text(privateFax.main.get()));
  editor_->GetMask(DbPageKind::Addressing);
  EXPECT_EQ("bob@example.org.de", smtp.value);
  EXPECT_TRUE(editor_->IsFieldChanged("SMTP"));
  EXPECT_FALSE(editor_->IsFieldChanged("PRIVFAX#"));
  driver_->Pump();
  ASSERT_TRUE(driver_->SavePng(view_.m_hWnd, PngPath("addressing.png")));

  // The labels' ink lies left of their controls, inside the label column.
  std::string rects;
  for (const records::DbField& slot : editor_->Slots(DbPageKind::Addressing)) {
    if (slot.type != records::DbRowType::Field) continue;
    slot.label->GetWindowRect(&label);
    slot.main->GetWindowRect(&edit);
    view_.ScreenToClient(&label);
    view_.ScreenToClient(&edit);
    rects += "(" + std::to_string(label.top) + "," + std::to_string(label.bottom) + "," + std::to_string(edit.left) +
             "),";
  }
  const std::string out = testing_support::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" + PngPath("addressing.png") + "').convert('RGB')\n"
      "w, h = im.size\n"
      "for (t, b, left) in [" + rects + "]:\n"
      "    xs = [x for x in range(0, left + 40) for y in range(t, min(b, t + 14)) if sum(im.getpixel((x, y))) < 200]\n"
      "    label = [x for x in xs if x < left]\n"
      "    print('ok' if label and min(label) >= 45 and max(label) < left else 'bad %d %s' % (left, xs[:3]))\n");
  EXPECT_EQ(std::string::npos, out.find("bad")) << out;
  EXPECT_NE(std::string::npos, out.find("ok")) << out;

  // The next page: the first one's controls go, this one's come; a check box for a one-character
  // field, the privileges button, the lists.
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  EXPECT_FALSE(Visible(smtp.main.get()));
  records::DbField& journal = Slot(DbPageKind::ServerAccess, "CTIJOURNAL");
  EXPECT_EQ(records::FieldControl::CheckBox, journal.kind);
  EXPECT_EQ(BST_CHECKED, journal.Button()->GetCheck());
  EXPECT_EQ(u"Change...", ui::Driver::Text(Slot(DbPageKind::ServerAccess, "PRIVILEGES").main->m_hWnd));
  records::DbField& group = Slot(DbPageKind::ServerAccess, "GROUP");
  ASSERT_TRUE(group.Combo());
  EXPECT_EQ("Staff", Text(group.main.get()));
  EXPECT_EQ(nullptr, editor_->FindSlot(DbPageKind::ServerAccess, "CIT"));  // supervisors only
  // A typed password leaves the edit when the page closes and comes back with it.
  records::DbField& password = Slot(DbPageKind::ServerAccess, "PASSWORD");
  EXPECT_TRUE(password.main->GetStyle() & ES_PASSWORD);
  driver_->Click(password.main->m_hWnd);
  driver_->Keys("ctrl+a");
  driver_->Type(u"Secret9");
  driver_->Pump();
  ASSERT_TRUE(driver_->SavePng(view_.m_hWnd, PngPath("server_access.png")));
  editor_->GetMask(DbPageKind::ServerAccess);
  EXPECT_EQ("Secret9", password.value);
  CZyqClient::OpenLogFile(false, false);
  CZyqClient::SetLogFileName("");
  CZyqClient::SetLevelMask(levels);
  std::ifstream in(trace);
  const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, lines.find("The field SMTP has the value bob@example.org.de"));
  EXPECT_NE(std::string::npos, lines.find("Field PASSWORD has PASSWORD style"));
  EXPECT_EQ(std::string::npos, lines.find("Secret9"));
  view_.ShowWindow(SW_HIDE);  // also while the viewer is hidden
  editor_->OpenDisplay(DbPageKind::Personal, false);
  view_.ShowWindow(SW_SHOW);
  EXPECT_EQ("", Text(password.main.get()));
  EXPECT_EQ("Secret9", password.value);
  EXPECT_TRUE(Visible(Slot(DbPageKind::Personal, "ADDR1").main.get()));
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  EXPECT_EQ("Secret9", Text(password.main.get()));
  EXPECT_TRUE(Visible(smtp.main.get()) == false);
  EXPECT_TRUE(editor_->Width() > 0 && editor_->Height() > 0);
  // Emptying the record wipes the secret everywhere.
  editor_->EmptyOutMask();
  EXPECT_EQ("", Text(password.main.get()));
  EXPECT_EQ("", password.value);
}

TEST_F(RecordEditor, ModesAndMaskClassesFollowTheRecord) {
  struct Case {
    const char* name;
    int database;
    int agentHint;
    DbRecordMode mode;
    const char* maskClass;
  } cases[] = {
      {"BOB", 0, 0, DbRecordMode::User, "USER"},
      {"AGNES", 0, 2, DbRecordMode::Agent, "USER"},
      {"AGNES", 0, 0, DbRecordMode::User, "USER"},
      {"BOB", 0, 1, DbRecordMode::Agent, "USER"},
      {"CAROL", 0, 0, DbRecordMode::Contact, "SHORT"},
      {"PETE", 1, 0, DbRecordMode::PrivateRecord, "SHORT"},  // credentials, yet private
      {"", 0, 0, DbRecordMode::NewContact, "SHORT"},
      {"STAFF", 0, 0, DbRecordMode::Contact, "GROUP"},
      {"ALICE", 0, 0, DbRecordMode::User, "PROFILE"},  // the own record of a plain user
  };
  Put("SYS", "USER", "ALICE", "PIN", "1");
  host_.login.service = 0;
  for (const Case& c : cases) {
    editor_->SetUser(c.name, c.database, {}, 0, c.agentHint);
    EXPECT_EQ(c.mode, editor_->Mode()) << c.name;
    EXPECT_EQ(c.maskClass, editor_->GetMaskClass()) << c.name;
  }
  editor_->NewUser("STAFF", {}, 0, false);
  EXPECT_EQ(DbRecordMode::NewUser, editor_->Mode());
  editor_->NewUser("STAFF", {}, 0, true);
  EXPECT_EQ(DbRecordMode::NewAgent, editor_->Mode());
  editor_->NewContact(1, {}, 0);
  EXPECT_EQ(DbRecordMode::NewPrivateContact, editor_->Mode());
  // A supervisor sees the own record with the full class.
  host_.login.supervisor = 1;
  editor_->SetUser("ALICE", 0);
  EXPECT_EQ("USER", editor_->GetMaskClass());

  // The same viewer shows a group, then a person: the person's pages are built for its class.
  host_.login.supervisor = 0;
  editor_->SetUser("STAFF", 0);
  editor_->OpenDisplay(DbPageKind::Advanced, false);
  EXPECT_TRUE(editor_->FindSlot(DbPageKind::Advanced, "LEN_GREETING"));
  EXPECT_EQ("30", Slot(DbPageKind::Advanced, "LEN_GREETING").value);  // a group attribute
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::Advanced, false);
  EXPECT_EQ(nullptr, editor_->FindSlot(DbPageKind::Advanced, "LEN_GREETING"));
  EXPECT_TRUE(editor_->FindSlot(DbPageKind::Advanced, "LANGUAGE"));
}

TEST_F(RecordEditor, TypedValuesStayAndUntouchedFieldsFollowTheDirectory) {
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  records::DbField& smtp = Slot(DbPageKind::Addressing, "SMTP");
  records::DbField& fax = Slot(DbPageKind::Addressing, "FAXG3#");
  smtp.main->SetWindowText(u"typed@example.org");
  // The same record again keeps what was typed.
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  EXPECT_EQ("typed@example.org", Text(smtp.main.get()));
  // A synchronisation brings new values into the fields the user left alone.
  Put("SYS", "USER", "BOB", "SMTP", "new@example.org");
  Put("SYS", "USER", "BOB", "FAXG3", "0241 888");
  directory::RemoveCaches(true);
  editor_->OnDatabaseSynchronised(true);  // the private database: not this record's
  EXPECT_EQ("0241 999", Text(fax.main.get()));
  editor_->OnDatabaseSynchronised(false);
  EXPECT_EQ("typed@example.org", Text(smtp.main.get()));
  EXPECT_EQ("0241 888", Text(fax.main.get()));
  // Loading it anew empties every page.
  editor_->SetUser("BOB", 0, {}, 0, 0, true);
  EXPECT_FALSE(editor_->IsPageLoaded(DbPageKind::Addressing));
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  EXPECT_EQ("new@example.org", Text(smtp.main.get()));

  // A new agent's defaults, kept over a refresh.
  editor_->NewUser("STAFF", {}, 0, true);
  editor_->OpenDisplay(DbPageKind::Agent, false);
  EXPECT_EQ("1", Text(Slot(DbPageKind::Agent, "ACD_MAXSFJOBS").main.get()));
  EXPECT_EQ("5", Text(Slot(DbPageKind::Agent, "ACD_MAXCAMPJOBS").main.get()));
  editor_->OpenDisplay(DbPageKind::Personal, false);
  EXPECT_EQ(u"Medium", ui::Driver::Text(Slot(DbPageKind::Personal, "ACDPRIO").main->m_hWnd));
  editor_->SetMode(DbRecordMode::Agent);
  editor_->OnDatabaseRefresh();
  EXPECT_EQ("1", Slot(DbPageKind::Agent, "ACD_MAXSFJOBS").value);
  EXPECT_EQ("10", Slot(DbPageKind::Personal, "ACDPRIO").value);
}

TEST_F(RecordEditor, AccessOfTheControlsByLoginAndRecord) {
  // The service may change a user's password, not a supervisor's; skills stay read-only for users.
  editor_->SetUser("CHIEF", 0);
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  EXPECT_TRUE(ReadOnly(Slot(DbPageKind::ServerAccess, "PASSWORD").main.get()));
  EXPECT_FALSE(Slot(DbPageKind::ServerAccess, "GROUP").main->IsWindowEnabled());
  EXPECT_FALSE(Slot(DbPageKind::ServerAccess, "PRIVILEGES").main->IsWindowEnabled());
  EXPECT_FALSE(ReadOnly(Slot(DbPageKind::ServerAccess, "REMARK").main.get()));
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  EXPECT_FALSE(ReadOnly(Slot(DbPageKind::ServerAccess, "PASSWORD").main.get()));
  // The group list offers no supervisor group to a login user who is none.
  records::DbField& group = Slot(DbPageKind::ServerAccess, "GROUP");
  EXPECT_EQ(std::vector<std::string>{"STAFF"}, group.choices);
  editor_->OpenDisplay(DbPageKind::Personal, false);
  EXPECT_FALSE(Slot(DbPageKind::Personal, "ACDSKILL").main->IsWindowEnabled());
  EXPECT_FALSE(Slot(DbPageKind::Personal, "ACDPRIO").main->IsWindowEnabled());
  EXPECT_TRUE(ReadOnly(Slot(DbPageKind::Personal, "ACDFORW").main.get()));
  // Editing switched off: nothing may change.
  editor_->SetEditable(false);
  EXPECT_TRUE(ReadOnly(Slot(DbPageKind::Personal, "CITY").main.get()));
  editor_->SetEditable(true);
  EXPECT_FALSE(ReadOnly(Slot(DbPageKind::Personal, "CITY").main.get()));

  // An ACD supervisor may change the supervisor's credentials; the list of a supervisor's record
  // offers the supervisor groups.
  host_.login.service = 0;
  host_.login.acdSupervisor = 1;
  CDbDlg& other = OpenAnother("CHIEF", DbPageKind::ServerAccess);
  EXPECT_FALSE(ReadOnly(other.FindSlot(DbPageKind::ServerAccess, "PASSWORD")->main.get()));
  EXPECT_EQ((std::vector<std::string>{"BOSSES", "STAFF"}), other.FindSlot(DbPageKind::ServerAccess, "GROUP")->choices);

  // A plain user on the own record changes what the PROFILE mask admits.
  host_.login = {};
  host_.login.user = 1;
  Put("SYS", "USER", "ALICE", "PIN", "1");
  CDbDlg& own = OpenAnother("ALICE", DbPageKind::Addressing);
  ASSERT_EQ("PROFILE", own.GetMaskClass());
  EXPECT_FALSE(ReadOnly(own.FindSlot(DbPageKind::Addressing, "PHONE#")->main.get()));
  EXPECT_TRUE(ReadOnly(own.FindSlot(DbPageKind::Addressing, "SMTP")->main.get()));  // PSUPER
  EXPECT_EQ(nullptr, own.FindSlot(DbPageKind::Addressing, "SIP"));  // not in the PROFILE mask

  // Without a session the editor builds nothing.
  host_.loggedIn = false;
  CDbDlg& none = OpenAnother("BOB", DbPageKind::Addressing);
  EXPECT_TRUE(none.Slots(DbPageKind::Addressing).empty());
}

TEST_F(RecordEditor, ChoiceListsOfTheServerAccessAndAdvancedPages) {
  Put("SYS", "USER", "BOB", "NCO_GUI_PREFIX", "TRUE");
  Put("SYS", "USER", "BOB", "NCO_GUI_CONN_PT", "home");
  Put("SYS", "USER", "BOB", "LAYOUT", "Memo");
  directory::RemoveCaches(true);
  // A user's zone is the one the directory library finds in effect for the user.
  const std::int32_t zone = UTC_GetUserTimeZone("BOB");
  host_.zones = {{"Other", zone + 1}, {"Effective", zone}};
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  EXPECT_EQ(u"true", ui::Driver::Text(Slot(DbPageKind::ServerAccess, "NCO_GUI_PREFIX").main->m_hWnd));
  EXPECT_EQ(u"Home", ui::Driver::Text(Slot(DbPageKind::ServerAccess, "NCO_GUI_CONN_PT").main->m_hWnd));
  EXPECT_EQ(u"Default", ui::Driver::Text(Slot(DbPageKind::ServerAccess, "NCO_LOCATION").main->m_hWnd));
  // The three lists share one id: each is reached through its row.
  EXPECT_EQ(::GetDlgCtrlID(Slot(DbPageKind::ServerAccess, "NCO_GUI_PREFIX").main->m_hWnd),
            ::GetDlgCtrlID(Slot(DbPageKind::ServerAccess, "NCO_LOCATION").main->m_hWnd));
  EXPECT_EQ(u"Memo", ui::Driver::Text(Slot(DbPageKind::ServerAccess, "LAYOUT").main->m_hWnd));
  editor_->OpenDisplay(DbPageKind::Advanced, false);
  records::DbField& zoneList = Slot(DbPageKind::Advanced, "TIMEZONE");
  EXPECT_EQ(u"Effective", ui::Driver::Text(zoneList.main->m_hWnd));
  // The values go back as the directory keeps them.
  zoneList.Combo()->SetCurSel(0);
  editor_->GetMask(DbPageKind::Advanced);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(zone + 1));
  EXPECT_EQ(hex, zoneList.value);
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  Slot(DbPageKind::ServerAccess, "NCO_GUI_PREFIX").Combo()->SetCurSel(0);
  editor_->GetMask(DbPageKind::ServerAccess);
  EXPECT_EQ("", Slot(DbPageKind::ServerAccess, "NCO_GUI_PREFIX").value);
  EXPECT_EQ("Home", Slot(DbPageKind::ServerAccess, "NCO_GUI_CONN_PT").value);
}

TEST_F(RecordEditor, PrivilegesGroupPreferredAndPresets) {
  Put("SYS/$SYSTEM", "PRIVILEGES", "SND_FAX", "06", "Send faxes");
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  // "Change...": the record's privileges in a sheet; a change marks the record modified.
  driver_->ExpectDialog(u"Privileges of user 'Bob Brown'", [&](HWND sheet) {
    HWND list = driver_->ChildByClass(PropSheet_GetCurrentPageHwnd(sheet), u"SysListView32");
    ASSERT_TRUE(list);
    driver_->Click(presence_ui_test::RowPoint(list, presence_ui_test::FindRow(list, 2, u"Send faxes"),
                                              presence_ui_test::kAllowX));
    driver_->Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_FALSE(editor_->IsModified());
  driver_->Click(Slot(DbPageKind::ServerAccess, "PRIVILEGES").main->m_hWnd);
  EXPECT_TRUE(editor_->IsModified());
  EXPECT_EQ("20", editor_->PrivilegeList().OwnAllowText());  // bit 6, stored with the record

  // The group list: the chosen group becomes the record's.
  editor_->SetModified(false);
  records::DbField& group = Slot(DbPageKind::ServerAccess, "GROUP");
  group.Combo()->SetCurSel(-1);
  editor_->OnGroupSelected();
  EXPECT_FALSE(editor_->IsModified());
  driver_->Click(group.main->m_hWnd);  // the list drops down; the user picks its first item
  driver_->Press(VK_DOWN);
  driver_->Press(VK_RETURN);
  EXPECT_EQ(0, group.Combo()->GetCurSel());
  EXPECT_EQ("STAFF", editor_->GroupName());
  EXPECT_TRUE(editor_->IsModified());

  // The preferred address can be taken off the page and put back.
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  records::DbField& preferred = Slot(DbPageKind::Addressing, "PREFERRED");
  editor_->SuppressPreferred(true);
  EXPECT_FALSE(Visible(preferred.main.get()) || Visible(preferred.label.get()));
  editor_->OpenDisplay(DbPageKind::Personal, false);
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  EXPECT_FALSE(Visible(preferred.main.get()));
  editor_->SuppressPreferred(false);
  EXPECT_TRUE(Visible(preferred.main.get()) && Visible(preferred.label.get()));

  // A contact made from an address: the preset field counts as changed and is the preferred one.
  editor_->NewContact(0, {}, 0);
  editor_->SetPreset("SMTP", "new@example.org");
  editor_->OpenDisplay(DbPageKind::Addressing, true);
  records::DbField& smtp = Slot(DbPageKind::Addressing, "SMTP");
  EXPECT_EQ("new@example.org", Text(smtp.main.get()));
  EXPECT_TRUE(editor_->IsFieldChanged("SMTP"));
  EXPECT_EQ(directory::GetFieldCaption("SMTP"), Text(Slot(DbPageKind::Addressing, "PREFERRED").main.get()));
  EXPECT_EQ(Slot(DbPageKind::Addressing, "FAXG3#").valueButton.get(), editor_->GetFirstFieldWindow());
}

TEST_F(RecordEditor, MembershipOfAContactOpenedFromAGroup) {
  Put("SYS", "GROUP", "TEAM", "9000003", "CAROL");
  struct Case {
    const char* name;
    const char* group;
    const char* memberGroup;
    int number;
  } cases[] = {
      {"CAROL", "TEAM", "TEAM", 9000003},
      {"CAROL", "OTHERS", "OTHERS", 0},  // not yet a member: numbered on save
      {"BOB", "STAFF", "", 0},           // the record's own group is no membership
      {"CAROL", "STAFF", "STAFF", 0},    // nor is the group of the record shown before
  };
  for (const Case& c : cases) {
    editor_->SetUser(c.name, 0, c.group, 0);
    EXPECT_EQ(c.memberGroup, editor_->MemberGroup()) << c.name << " " << c.group;
    EXPECT_EQ(c.number, editor_->MembershipNumber()) << c.name << " " << c.group;
  }
}


// The value the server holds ("" without an entry).
std::string Held(const testing_server::DirectoryService& directory, const char* domain, const char* cls,
                 const std::string& cval, const char* key, bool* found = nullptr) {
  if (found) *found = false;
  for (const T_CORREL& r : directory.Records())
    if (std::string(r.domain) == domain && std::string(r.classname) == cls && cval == r.classvalue &&
        std::string(r.keyname) == key) {
      if (found) *found = true;
      return r.keyvalue;
    }
  return {};
}

class RecordSaving : public RecordEditor {
 protected:
  // Types into a field's edit as a user does.
  void TypeInto(DbPageKind page, const char* key, std::u16string_view text) {
    records::DbField& slot = Slot(page, key);
    ASSERT_TRUE(slot.main) << key;
    driver_->Click(slot.main->m_hWnd);
    driver_->Keys("ctrl+a");
    driver_->Type(text);
  }
  void OpenAll() {
    for (DbPageKind page : {DbPageKind::Addressing, DbPageKind::Personal, DbPageKind::ServerAccess,
                            DbPageKind::Advanced})
      editor_->OpenDisplay(page, false);
  }
  std::string User(const std::string& name, const char* key, bool* found = nullptr) {
    return Held(directory_, "SYS", "USER", name, key, found);
  }
  // Whether the directory still answers the entry.
  bool Answers(const char* cls, const char* cval, const char* key) {
    directory::RemoveCaches(true);
    std::string value;
    return directory::ReadObjectValue("SYS", cls, cval, key, value);
  }
};

TEST_F(RecordSaving, ANewUserIsCreatedWithItsMailboxAndAnEncodedPassword) {
  editor_->NewUser("STAFF", "", 0, false);
  editor_->SetRecordName("NEWBIE");
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  TypeInto(DbPageKind::Addressing, "SMTP", u"newbie@example.org");
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  int code = -1;
  // Neither password nor PIN: refused with the message, nothing written.
  driver_->ExpectMessageBox(IDOK, u"'Password' or 'PIN'");
  EXPECT_FALSE(editor_->Validate(code));
  EXPECT_EQ(CDbDlg::kMissingField, code);
  TypeInto(DbPageKind::ServerAccess, "PASSWORD", u"s3cret!");
  EXPECT_TRUE(editor_->Validate(code));
  EXPECT_EQ(CDbDlg::kValid, code);
  ASSERT_TRUE(editor_->Save());
  EXPECT_EQ(DbRecordMode::User, editor_->Mode());
  EXPECT_EQ("MAILBOX", User("NEWBIE", "PREFERRED"));
  EXPECT_EQ("NEWBIE", User("NEWBIE", "MAILBOX"));
  EXPECT_EQ("newbie@example.org", User("NEWBIE", "SMTP"));
  EXPECT_EQ("STAFF", User("NEWBIE", "GROUP"));
  bool found = false;
  const std::string password = User("NEWBIE", "PASSWORD", &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(std::string::npos, password.find("s3cret!"));  // never in clear
  EXPECT_FALSE(editor_->IsModified());
  // The same name again is an existing record.
  editor_->NewContact(0, "", 0);
  editor_->SetRecordName("NEWBIE");
  EXPECT_FALSE(editor_->Validate(code));
  EXPECT_EQ(CDbDlg::kNameExists, code);
}

TEST_F(RecordSaving, ThePreferredAddressOfANewContact) {
  struct Case {
    const char* name;
    const char* key;  // the one field typed (null: none)
    const char* preferred;  // stored afterwards ("" refused)
    const char* message;
  } cases[] = {
      {"C1", "SMTP", "SMTP", nullptr},
      {"C2", "FAXG3#", "FAXG3", nullptr},
      {"C4", nullptr, "", "The 'Preferred Address' field must be filled in."},
  };
  for (const Case& c : cases) {
    editor_->NewContact(0, "", 0);
    editor_->SetRecordName(c.name);
    editor_->OpenDisplay(DbPageKind::Addressing, false);
    if (c.key) TypeInto(DbPageKind::Addressing, c.key, u"0241 123");
    if (c.message) driver_->ExpectMessageBox(IDOK, u"'Preferred Address' field must be filled in.");
    EXPECT_EQ(c.message == nullptr, editor_->Save()) << c.name;
    EXPECT_EQ(c.preferred, User(c.name, "PREFERRED")) << c.name;
    EXPECT_EQ(c.message ? DbRecordMode::NewContact : DbRecordMode::Contact, editor_->Mode()) << c.name;
  }
  // A preferred address that names an empty field of a tab stops the save before any write.
  editor_->NewContact(0, "", 0);
  editor_->SetRecordName("C5");
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  TypeInto(DbPageKind::Addressing, "FAXG3#", u"0241 123");
  Slot(DbPageKind::Addressing, "PREFERRED").value = "SMTP";
  Slot(DbPageKind::Addressing, "PREFERRED").main->SetWindowText(tpxdlg::Wide(directory::GetFieldCaption("SMTP")));
  driver_->ExpectMessageBox(IDOK, u"tab must be filled in");
  EXPECT_FALSE(editor_->Save());
  ASSERT_FALSE(driver_->MessageBoxes().empty());
  EXPECT_NE(std::u16string::npos, driver_->MessageBoxes().back().text.find(u"on the 'Addressing' tab"));
  bool found = true;
  User("C5", "FAXG3", &found);
  EXPECT_FALSE(found);
}

TEST_F(RecordSaving, ARefusedWriteFailsTheSaveAndLosesNothing) {
  // A new contact whose every write is refused: still new, the typed values kept.
  directory_.FailWrites("USER", "");
  editor_->NewContact(0, "", 0);
  editor_->SetRecordName("REFUSED");
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  TypeInto(DbPageKind::Addressing, "SMTP", u"r@example.org");
  driver_->ExpectMessageBox(IDOK, u"Saving of");
  driver_->ExpectMessageBox(IDOK, u"Saving of");
  EXPECT_FALSE(editor_->Save());
  EXPECT_EQ(DbRecordMode::NewContact, editor_->Mode());
  EXPECT_EQ("r@example.org", Slot(DbPageKind::Addressing, "SMTP").value);
  EXPECT_TRUE(editor_->IsFieldChanged("SMTP"));
}

// One refused field of an existing record: the others are written, it keeps its difference.
TEST_F(RecordSaving, ARefusedFieldOfAStoredRecordKeepsItsDifference) {
  directory_.FailWrites("USER", "SMTP");
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  TypeInto(DbPageKind::Addressing, "SMTP", u"bob@example.net");
  TypeInto(DbPageKind::Addressing, "FAXG3#", u"0241 998");
  driver_->ExpectMessageBox(IDOK, u"Saving of");
  EXPECT_FALSE(editor_->Save());
  EXPECT_EQ("bob@example.org", User("BOB", "SMTP"));
  EXPECT_EQ("0241 998", User("BOB", "FAXG3"));
  EXPECT_TRUE(editor_->IsFieldChanged("SMTP"));
  EXPECT_TRUE(editor_->IsModified());
}

TEST_F(RecordSaving, ReadOnlyFieldsAndTheMessageWaitingTarget) {
  editor_->SetUser("BOB", 0);
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  // A read-only field is never written, even when its value differs.
  Slot(DbPageKind::Addressing, "PRIVFAX#").value = "0241 000";
  EXPECT_FALSE(editor_->SaveMask(DbPageKind::Addressing, true));
  // A changed telephone number rewrites "CIT" from it.
  TypeInto(DbPageKind::Addressing, "PHONE#", u"0241 222");
  EXPECT_TRUE(editor_->IsModified());
  ASSERT_TRUE(editor_->Save());
  EXPECT_EQ("0241 222", User("BOB", "PHONE"));
  EXPECT_EQ("MWI/0241 222", User("BOB", "CIT"));
  EXPECT_EQ("0241 555", User("BOB", "PRIVFAX"));
  EXPECT_FALSE(editor_->IsModified());
}

TEST_F(RecordSaving, ACopyCarriesNoSecretNorMailbox) {
  Put("SYS", "USER", "BOB", "MAILBOX", "BOB");
  Put("SYS", "USER", "BOB", "REMARK", "Night shift");
  editor_->SetUser("BOB", 0);
  OpenAll();
  editor_->ClearForCopy();
  editor_->SetOldName("BOB");
  editor_->SetRecordName("BOB2");
  editor_->SetMode(DbRecordMode::NewUser);
  EXPECT_EQ("", Slot(DbPageKind::ServerAccess, "PASSWORD").value);
  int code = -1;
  driver_->ExpectMessageBox(IDOK, u"'Password' or 'PIN'");
  EXPECT_FALSE(editor_->Validate(code));  // the copy needs a password of its own
  editor_->OpenDisplay(DbPageKind::ServerAccess, false);
  TypeInto(DbPageKind::ServerAccess, "PASSWORD", u"other");
  editor_->OpenDisplay(DbPageKind::Addressing, false);
  TypeInto(DbPageKind::Addressing, "SMTP", u"bob2@example.org");  // a unique value of its own
  ASSERT_TRUE(editor_->Save());
  EXPECT_EQ("Night shift", User("BOB2", "REMARK"));
  EXPECT_EQ("bob2@example.org", User("BOB2", "SMTP"));
  EXPECT_EQ("0241 111", User("BOB2", "PHONE"));
  EXPECT_EQ("BOB2", User("BOB2", "MAILBOX"));
  EXPECT_NE(User("BOB", "PASSWORD"), User("BOB2", "PASSWORD"));
  EXPECT_EQ(DbRecordMode::User, editor_->Mode());
}

TEST_F(RecordSaving, DeleteAndConvert) {
  Put("SYS", "GROUP", "TEAM", "9000001", "CAROL");
  Put("SYS", "GROUP", "TEAM", "9000002", "BOB");
  host_.confirm = false;
  editor_->SetUser("CAROL", 0);
  EXPECT_FALSE(editor_->DeleteRecord());
  EXPECT_EQ("Carol Contact", User("CAROL", "NAME"));
  host_.confirm = true;
  EXPECT_TRUE(editor_->DeleteRecord());
  EXPECT_EQ((std::vector<bool>{false, false}), host_.asked);  // a contact's question
  EXPECT_FALSE(Answers("USER", "CAROL", "NAME"));
  EXPECT_FALSE(Answers("GROUP", "TEAM", "9000001"));
  EXPECT_TRUE(Answers("GROUP", "TEAM", "9000002"));
  EXPECT_EQ((std::vector<std::string>{"SYS"}), host_.synced);
  // A user becomes a contact: no credentials left, the addresses stay.
  editor_->SetUser("BOB", 0);
  EXPECT_TRUE(editor_->ConvertToContact());
  EXPECT_FALSE(Answers("USER", "BOB", "PASSWORD"));
  EXPECT_EQ("bob@example.org", User("BOB", "SMTP"));
  editor_->SetUser("BOB", 0, {}, 0, 0, true);
  EXPECT_EQ(DbRecordMode::Contact, editor_->Mode());
  EXPECT_FALSE(editor_->ConvertToContact());
}

}  // namespace
