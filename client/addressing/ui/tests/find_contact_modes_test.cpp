// The dial window's and the stand-alone find-contact dialogs through the test driver, over the
// generated directory fixture: the offered fields, searches by number in display form, the
// button rules of the selected row, calls placed from the user's phone and the actions on a row.
#include "client_addressing_ui/find_contact_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../res/addressing_res.h"
#include "client_addressing/dba_directory.h"
#include "telephony_fake_host.h"
#include "testing_server/directory_fixture.h"
#include "ui_driver/driver.h"
#ifdef TPX_PROGRAM
#include "dba/directory.h"
#include "e2e/provider_session.h"
#include "testing_server/cti_service.h"
#endif

namespace veldra::addressing::find_contact_modes_test {
namespace {

// The login user's display form of the fixture's national numbers: "089 1234567" is shown as
// "+49 89 1234567".
std::string DisplayForm(std::string_view stored) {
  if (stored.size() > 1 && stored[0] == '0' && stored[1] != '0') return "+49 " + std::string(stored.substr(1));
  return std::string(stored);
}

// The fixture's users as the find-contact search sees them: the private contacts, then the shared
// users, each with the fixture's values.
class FixtureContacts : public ContactDirectory {
 public:
  explicit FixtureContacts(int users) {
    testing_server::DirectoryService service;
    testing_server::DirectoryFixtureOptions options;
    options.users = users;
    options.privateContacts = 12;
    fixture = testing_server::GenerateDirectoryFixture(service, options);
    for (const auto& u : fixture.users) {
      ContactRecord r{u.id, {}};
      for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"NAME", &u.name},
                                       {"TENANT", &u.tenant}, {"SMTP", &u.smtp}, {"PREFERRED", &u.preferred},
                                       {"FAXG3", &u.fax}, {"PHONE", &u.phone}, {"VOICE", &u.voice},
                                       {"GSM", &u.gsm}})
        if (!value->empty()) r.values[key] = *value;
      records.push_back({u.isPrivate, std::move(r)});
    }
  }
  void WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) override {
    for (const auto& [isPrivate, record] : records)
      if (isPrivate == privateDb && !visit(record)) return;
  }
  bool IsNumberField(std::string_view key) override {
    return key == "PHONE" || key == "GSM" || key == "VOICE" || key == "PRIVTEL" || key == "FAXG3";
  }
  std::string DisplayNumber(std::string_view stored) override { return DisplayForm(stored); }

  // The users a search of the login user's tenant must list, private contacts first.
  std::vector<const testing_server::FixtureUser*> Visible(const std::string& tenant) const {
    std::vector<const testing_server::FixtureUser*> out;
    for (bool privateFirst : {true, false})
      for (const auto& u : fixture.users)
        if (u.isPrivate == privateFirst && (u.isPrivate || u.tenant == tenant)) out.push_back(&u);
    return out;
  }

  testing_server::DirectoryFixture fixture;
  std::vector<std::pair<bool, ContactRecord>> records;
};

// What the program around the dialog answers and what the dialog asked of it.
struct RecordingHost : FindContactHost {
  bool LayoutHasKey(const std::string& key) override { return layout.count(key) != 0; }
  bool IsSupervisor() override { return supervisor; }
  std::string FieldCaption(const std::string& key) override { return key == "NAME" ? "Name" : key; }
  std::string FieldDescription(const std::string& key) override { return "<" + key + ">"; }
  void OpenContact(const ContactRow& row) override { opened.push_back(row.key); }
  void NewContact() override { ++newContacts; }
  void OpenSendDocument(int format, const ContactRow& row) override {
    documents.push_back(std::to_string(format) + " " + row.key);
  }

  std::set<std::string> layout{"NAME", "PHONE", "GSM", "VOICE", "PRIVTEL", "SMTP", "EXCH", "REMARK"};
  bool supervisor = false;
  std::vector<std::string> opened, documents;
  int newContacts = 0;
};

constexpr const char* kTenant = "TENANT1";

std::u16string Wide(std::string_view s) {
  std::u16string out;
  for (char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

HWND Item(HWND d, int id) { return GetDlgItem(d, id); }
int RowCount(HWND d) { return static_cast<int>(SendMessageW(Item(d, IDC_FC_RESULTS), LVM_GETITEMCOUNT, 0, 0)); }

std::string Cell(HWND d, int row, int column) {
  char16_t text[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = reinterpret_cast<LPWSTR>(text);
  item.cchTextMax = 256;
  SendMessageW(Item(d, IDC_FC_RESULTS), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  std::string out;
  for (const char16_t* p = text; *p; ++p) out += static_cast<char>(*p);
  return out;
}

std::string Header(HWND d, int column) {
  char16_t text[64] = {};
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT;
  c.pszText = reinterpret_cast<LPWSTR>(text);
  c.cchTextMax = 64;
  if (!SendMessageW(Item(d, IDC_FC_RESULTS), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&c)))
    return "(none)";
  std::string out;
  for (const char16_t* p = text; *p; ++p) out += static_cast<char>(*p);
  return out;
}

std::vector<std::string> ComboTexts(HWND d) {
  std::vector<std::string> out;
  const HWND combo = Item(d, IDC_FC_FIELD);
  const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char16_t text[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    std::string s;
    for (const char16_t* p = text; *p; ++p) s += static_cast<char>(*p);
    out.push_back(s);
  }
  return out;
}

// The user picks the field (the combo's entry at `index`, by the arrow keys), types the text and
// presses Find Now; the test waits until the search has posted everything.
void Search(ui::Driver& driver, CDlgFindContact& dlg, HWND d, int index, std::u16string_view text) {
  SetFocus(Item(d, IDC_FC_FIELD));
  driver.Press(VK_HOME);
  for (int i = 0; i < index; ++i) driver.Press(VK_DOWN);
  driver.Click(Item(d, IDC_FC_TEXT));
  driver.Type(text);
  driver.Click(Item(d, IDC_FC_FINDNOW));
  dlg.WaitForSearch();
  driver.Pump();
}

void ClickRow(ui::Driver& driver, HWND d, int row, bool twice = false) {
  const HWND list = Item(d, IDC_FC_RESULTS);
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  const POINT at = ui::Driver::ScreenPoint(list, {r.left + 10, (r.top + r.bottom) / 2});
  if (twice)
    driver.DoubleClick(at);
  else
    driver.Click(at);
  driver.Pump();
}

bool Enabled(HWND d, int id) { return IsWindowEnabled(Item(d, id)) != FALSE; }

// The user's own phone, idle on device 200, with the host recording what is sent.
struct OwnPhone {
  telephony::FakeTelephonyHost host;
  telephony::CTelephone phone{host};
  OwnPhone() {
    phone.device = "200";
    phone.state = telephony::kStateIdle;
  }
};

TEST(FindContactModes, TheFieldComboOffersWhatTheLayoutHoldsAndTheRightsAllow) {
  struct Case {
    std::set<std::string> layout;
    bool supervisor;
    std::vector<std::string> offered;
  } cases[] = {
      {{"NAME", "PHONE", "EXCH", "REMARK", "CITY"}, false, {"Name", "PHONE", "CITY", "USERID"}},
      {{"NAME", "PHONE", "EXCH", "REMARK", "CITY"}, true, {"Name", "PHONE", "CITY", "EXCH", "REMARK", "USERID"}},
      {{}, true, {"USERID"}},  // the record key is always offered
  };
  ui::Driver driver;
  auto directory = std::make_shared<FixtureContacts>(20);
  for (const Case& c : cases) {
    RecordingHost host;
    host.layout = c.layout;
    host.supervisor = c.supervisor;
    CDlgFindContactEx dialog(nullptr, directory, nullptr, kTenant);
    dialog.SetHost(&host);
    driver.ExpectDialog(IDD_FINDCONTACT_EX, [&](HWND d) {
      EXPECT_EQ(ComboTexts(d), c.offered);
      EXPECT_EQ(SendMessageW(Item(d, IDC_FC_FIELD), CB_GETCURSEL, 0, 0), 0);
      driver.Click(Item(d, IDCANCEL));
    });
    ASSERT_EQ(dialog.DoModal(), IDCANCEL);
  }
  // All 31 keys with the widest layout and rights.
  EXPECT_EQ(CDlgFindContact::Fields().size(), 31u);
}

TEST(FindContactModes, StandAloneSearchesNumbersByDisplayFormAndCallsFromThePhone) {
  ui::Driver driver;
  auto directory = std::make_shared<FixtureContacts>(60);
  RecordingHost host;
  OwnPhone own;
  CDlgFindContactEx dialog(nullptr, directory, nullptr, kTenant);
  dialog.SetHost(&host);
  dialog.SetTelephone(&own.host, &own.phone);
  // What a search for "+49 8" in PHONE must list: the stored values ("08…") lack it, their display
  // form has it; other tenants' users never appear.
  std::vector<const testing_server::FixtureUser*> expected;
  for (const auto* u : directory->Visible(kTenant))
    if (DisplayForm(u->phone).find("+49 8") != std::string::npos) expected.push_back(u);
  ASSERT_GE(expected.size(), 2u);

  driver.ExpectDialog(IDD_FINDCONTACT_EX, [&](HWND d) {
    // Nothing selected: every button that acts on a row is off.
    for (int id : {IDC_FCX_BUSINESS, IDC_FCX_MOBILE, IDC_FCX_PRIVATE, IDC_FCX_VOICEBOX, IDC_FC_SENDTEXT,
                   IDC_FC_SENDVOICE, IDC_FC_PROPERTIES})
      EXPECT_FALSE(Enabled(d, id)) << id;
    EXPECT_EQ(Wide(Header(d, 0)), u"<NAME>");
    EXPECT_EQ(Header(d, 2), "<GSM>");
    Search(driver, dialog, d, 1, u"+49 8");  // entry 1 is PHONE
    ASSERT_EQ(RowCount(d), static_cast<int>(expected.size()));
    EXPECT_EQ(Header(d, 5), "PHONE");  // the searched field's column, with the key's caption
    const HIMAGELIST images =
        reinterpret_cast<HIMAGELIST>(SendMessageW(Item(d, IDC_FC_RESULTS), LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    ASSERT_NE(images, nullptr);  // every row shows the contact image
    EXPECT_EQ(ImageList_GetImageCount(images), 1);
    for (int i = 0; i < RowCount(d); ++i) {
      const auto& u = *expected[static_cast<std::size_t>(i)];
      EXPECT_EQ(Cell(d, i, 0), u.name);
      EXPECT_EQ(Cell(d, i, 1), DisplayForm(u.phone));
      EXPECT_EQ(Cell(d, i, 2), DisplayForm(u.gsm));
      EXPECT_EQ(Cell(d, i, 4), DisplayForm(u.voice));
      EXPECT_EQ(Cell(d, i, 5), u.phone);  // the stored value
    }
    // A row without a mobile number: the mobile button stays off, the others of the row are on.
    const auto noGsm = std::find_if(expected.begin(), expected.end(), [](auto* u) { return u->gsm.empty(); });
    ASSERT_NE(noGsm, expected.end());
    const int row = static_cast<int>(noGsm - expected.begin());
    ClickRow(driver, d, row);
    EXPECT_TRUE(Enabled(d, IDC_FCX_BUSINESS));
    EXPECT_FALSE(Enabled(d, IDC_FCX_MOBILE));
    EXPECT_FALSE(Enabled(d, IDC_FCX_PRIVATE));  // no PRIVTEL in the fixture
    EXPECT_EQ(Enabled(d, IDC_FCX_VOICEBOX), !(*noGsm)->voice.empty());
    EXPECT_TRUE(Enabled(d, IDC_FC_SENDTEXT));
    EXPECT_TRUE(Enabled(d, IDC_FC_PROPERTIES));
    // The business number is called from the own phone, without the display form's blanks; the
    // dialog stays open.
    driver.Click(Item(d, IDC_FCX_BUSINESS));
    EXPECT_EQ(dialog.m_strResult, DisplayForm((*noGsm)->phone));
    std::string dialed = DisplayForm((*noGsm)->phone);
    dialed.erase(std::remove(dialed.begin(), dialed.end(), ' '), dialed.end());
    EXPECT_EQ(own.host.sent, (std::vector<telephony::FakeTelephonyHost::Sent>{
                                 {"ZVK:CTI/200", "PHONECALL CALLER=200 CALLEE=" + dialed + " COMPUTER=PC1", false}}));
    EXPECT_TRUE(driver.TakeBeeps().empty());
    // The phone busy: nothing is sent, the user hears a beep.
    own.phone.state = telephony::kStateDead;
    driver.Click(Item(d, IDC_FCX_BUSINESS));
    EXPECT_EQ(own.host.sent.size(), 1u);
    EXPECT_EQ(driver.TakeBeeps().size(), 1u);
    // Properties and a double click open the record; New Contact an empty viewer.
    driver.Click(Item(d, IDC_FC_PROPERTIES));
    ClickRow(driver, d, 0, true);
    driver.Click(Item(d, IDC_FC_NEWCONTACT));
    EXPECT_EQ(host.opened, (std::vector<std::string>{(*noGsm)->id, expected[0]->id}));
    EXPECT_EQ(host.newContacts, 1);
    driver.SavePng(d, VELDRA_BINARY_DIR "/client_addressing_find_contact_ex.png");
    driver.Click(Item(d, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// Holds a walk at one record until the test lets it go on.
class WalkGate {
 public:
  // On the walking thread: waits there until the test lets it go.
  void Hold() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
  }
  void AwaitHeld() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return reached_; });
  }
  void LetGo() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool reached_ = false, released_ = false;
};

// The fixture, with the walk held at one record until the test lets it go on.
class HeldContacts : public FixtureContacts, public WalkGate {
 public:
  HeldContacts(int users, int holdAt) : FixtureContacts(users), holdAt_(holdAt) {}
  void WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) override {
    FixtureContacts::WalkUsers(privateDb, [&](const ContactRecord& r) {
      if (++visited_ == holdAt_) Hold();
      return visit(r);
    });
  }

 private:
  int holdAt_;
  int visited_ = 0;
};

TEST(FindContactModes, TheAnimationRunsWhileASearchRunsAndStopKeepsTheRows) {
  ui::Driver driver;
  auto directory = std::make_shared<HeldContacts>(400, 200);
  struct LetGoAtEnd {
    HeldContacts& d;
    ~LetGoAtEnd() { d.LetGo(); }
  } letGoAtEnd{*directory};
  CDlgFindContactDial dialog(nullptr, directory, nullptr, kTenant);
  driver.ExpectDialog(IDD_FINDCONTACT_DIAL, [&](HWND d) {
    const HWND animation = Item(d, IDC_FC_ANIMATION);
    EXPECT_FALSE(IsWindowVisible(animation));
    driver.Click(Item(d, IDC_FC_FINDNOW));  // by name, an empty text: every visible record
    directory->AwaitHeld();
    driver.Pump();
    EXPECT_EQ(RowCount(d), 64);  // the first batch is in while the search runs
    EXPECT_TRUE(IsWindowVisible(animation));
    directory->LetGo();
    driver.Click(Item(d, IDC_FC_STOP));
    driver.Pump();
    EXPECT_FALSE(IsWindowVisible(animation));
    const int kept = RowCount(d);
    EXPECT_GE(kept, 64);  // Stop keeps what was found
    EXPECT_LE(kept, static_cast<int>(directory->Visible(kTenant).size()));
    Search(driver, dialog, d, 0, u"no such name");
    EXPECT_EQ(RowCount(d), 0);  // Find Now starts afresh
    EXPECT_FALSE(IsWindowVisible(animation));  // the search ended by itself
    driver.Click(Item(d, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// 100,000 shared records made as they are walked, held at one of them until released.
class LargeHeldContacts : public ContactDirectory, public WalkGate {
 public:
  static constexpr int kRecords = 100000;
  explicit LargeHeldContacts(int holdAt) : holdAt_(holdAt) {}
  void WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) override {
    if (privateDb) return;
    for (int i = 0; i < kRecords; ++i) {
      if (i == holdAt_) Hold();
      const std::string id = "U" + std::to_string(i);
      if (!visit({id, {{"NAME", "User " + std::to_string(i)}, {"TENANT", kTenant}}})) return;
    }
  }
  bool IsNumberField(std::string_view) override { return false; }
  std::string DisplayNumber(std::string_view stored) override { return std::string(stored); }

 private:
  int holdAt_;
};

// Stop in the middle of a walk over 100,000 records: the worker ends, the rows found stay, and
// the next search starts afresh (run under ThreadSanitizer too).
TEST(FindContactModes, StoppingALargeSearchKeepsItsRowsAndEndsTheWorker) {
  ui::Driver driver;
  auto directory = std::make_shared<LargeHeldContacts>(5000);
  struct LetGoAtEnd {
    LargeHeldContacts& d;
    ~LetGoAtEnd() { d.LetGo(); }
  } letGoAtEnd{*directory};
  CDlgFindContactDial dialog(nullptr, directory, nullptr, kTenant);
  driver.ExpectDialog(IDD_FINDCONTACT_DIAL, [&](HWND d) {
    driver.Click(Item(d, IDC_FC_FINDNOW));
    directory->AwaitHeld();
    directory->LetGo();
    driver.Click(Item(d, IDC_FC_STOP));
    driver.Pump();
    const int kept = RowCount(d);
    EXPECT_GE(kept, 5000 / 64 * 64);  // every batch posted before the hold
    EXPECT_LE(kept, LargeHeldContacts::kRecords);
    Search(driver, dialog, d, 0, u"no such name");
    EXPECT_EQ(RowCount(d), 0);
    driver.Click(Item(d, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(FindContactModes, StandAloneMessagesGoToTheMainWindowAndClose) {
  struct Case {
    int button;
    const char* format;
  } cases[] = {{IDC_FC_SENDTEXT, "4"}, {IDC_FC_SENDVOICE, "64"}};
  ui::Driver driver;
  auto directory = std::make_shared<FixtureContacts>(20);
  // The window that had the focus before (a main frame's edit) gets it back afterwards.
  CWnd frame, edit;
  frame.CreateEx(0, AfxRegisterWndClass(0), u"Main", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 300, 100, nullptr,
                 nullptr);
  edit.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 100, 20, frame.m_hWnd, nullptr);
  for (const Case& c : cases) {
    RecordingHost host;
    CDlgFindContactEx dialog(nullptr, directory, nullptr, kTenant);
    dialog.SetHost(&host);
    edit.SetFocus();
    std::string key;
    driver.ExpectDialog(IDD_FINDCONTACT_EX, [&](HWND d) {
      Search(driver, dialog, d, 0, u"");  // by name, everything visible
      ASSERT_EQ(RowCount(d), static_cast<int>(directory->Visible(kTenant).size()));
      EXPECT_EQ(Header(d, 5), "");  // a name search leaves the searched-field column alone
      ClickRow(driver, d, 1);
      key = directory->Visible(kTenant)[1]->id;
      driver.Click(Item(d, c.button));
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(host.documents, (std::vector<std::string>{std::string(c.format) + " " + key}));
    EXPECT_EQ(GetFocus(), edit.m_hWnd);
  }
  frame.DestroyWindow();
}

TEST(FindContactModes, DialDialogHandsTheChosenNumberToTheDialWindow) {
  // Each number button takes its column; a button of a number the row lacks does nothing.
  struct Case {
    int button;
    std::string testing_server::FixtureUser::*number;
  } cases[] = {{IDC_FCD_BUSINESS, &testing_server::FixtureUser::phone},
               {IDC_FCD_MOBILE, &testing_server::FixtureUser::gsm},
               {IDC_FCD_VOICEBOX, &testing_server::FixtureUser::voice}};
  ui::Driver driver;
  auto directory = std::make_shared<FixtureContacts>(40);
  const auto visible = directory->Visible(kTenant);
  // A user with every number but PRIVTEL, searched by its user id.
  const auto it = std::find_if(visible.begin(), visible.end(),
                               [](auto* u) { return !u->gsm.empty() && !u->voice.empty() && !u->isPrivate; });
  ASSERT_NE(it, visible.end());
  const testing_server::FixtureUser& user = **it;
  bool pictured = false;
  for (const Case& c : cases) {
    RecordingHost host;
    CDlgFindContactDial dialog(nullptr, directory, nullptr, kTenant);
    dialog.SetHost(&host);
    driver.ExpectDialog(IDD_FINDCONTACT_DIAL, [&](HWND d) {
      EXPECT_EQ(driver.Text(d), u"Search for contact to dial");
      const int userId = static_cast<int>(ComboTexts(d).size()) - 1;
      Search(driver, dialog, d, userId, Wide(user.id));
      ASSERT_EQ(RowCount(d), 1);
      EXPECT_EQ(Header(d, 5), "USERID");
      EXPECT_EQ(Cell(d, 0, 5), user.id);
      ClickRow(driver, d, 0);
      EXPECT_FALSE(Enabled(d, IDC_FCD_PRIVATE));
      driver.Click(Item(d, IDC_FCD_PRIVATE));  // off: the dialog stays
      EXPECT_TRUE(IsWindow(d));
      if (!pictured) driver.SavePng(d, VELDRA_BINARY_DIR "/client_addressing_find_contact_dial.png");
      pictured = true;
      driver.Click(Item(d, c.button));
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_strResult, DisplayForm(user.*(c.number)));
  }
  // The dial window calls the chosen number as shown.
  OwnPhone own;
  EXPECT_TRUE(DialDisplayedNumber(own.host, own.phone, "+49 30 2345678", nullptr));
  EXPECT_FALSE(DialDisplayedNumber(own.host, own.phone, "  ", nullptr));
  EXPECT_EQ(own.host.Texts(), (std::vector<std::string>{"PHONECALL CALLER=200 CALLEE=+49302345678 COMPUTER=PC1"}));
}

#ifdef TPX_PROGRAM
// The stand-alone dialog against the real directory and telephone service: this process is a
// client of the real Tpx, which carries the directory walk to the test messaging server's
// directory (filled by the fixture generator) and the call to its CTI peer.

// The host as the shell wires it: commands go out through the client library.
struct LibraryHost : telephony::TelephonyHost {
  bool TransactionSend(const std::string& recipient, std::uint32_t number, const std::string& text) override {
    return APL_TransactionSend(recipient.c_str(), number, text.c_str()) == 1;
  }
  std::string ComputerName() const override { return "PC1"; }
};

class FindContactThroughTpx : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    testing_server::DirectoryFixtureOptions options;
    options.users = 120;
    options.privateContacts = 8;
    fixture_ = testing_server::GenerateDirectoryFixture(directory_, options);
    directory_.Serve(*server_);
    cti_.AddDevice("200");
    cti_.Serve(*server_);
    StartAttached("FindContactThroughTpx");
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    DbaDirectoryConfig config;
    config.privateDomain = options.privateDomain;
    config.sessionNode = "NODE1";
    dir_ = std::make_shared<DbaDirectory>(config);
  }
  void TearDown() override {
    DBA_Exit();
    ProviderSessionTest::TearDown();
  }

  testing_server::DirectoryService directory_;
  testing_server::CtiService cti_;
  testing_server::DirectoryFixture fixture_;
  std::shared_ptr<DbaDirectory> dir_;
};

TEST_F(FindContactThroughTpx, TheStandAloneDialogDialsThroughTheCtiDevice) {
  const auto user = std::find_if(fixture_.users.begin(), fixture_.users.end(),
                                 [](const auto& u) { return !u.isPrivate && u.tenant == kTenant; });
  ASSERT_NE(user, fixture_.users.end());
  LibraryHost host;
  telephony::CTelephone own(host);
  own.device = "200";
  own.state = telephony::kStateIdle;
  ui::Driver driver;
  CDlgFindContactEx dialog(nullptr, dir_, nullptr, kTenant);
  dialog.SetTelephone(&host, &own);
  const std::size_t replies = PostedCount({tpx::TPX_RECEIVED_TRANSACTION_REPLY});
  driver.ExpectDialog(IDD_FINDCONTACT_EX, [&](HWND d) {
    Search(driver, dialog, d, static_cast<int>(ComboTexts(d).size()) - 1, Wide(user->id));  // by user id
    ASSERT_EQ(RowCount(d), 1);
    EXPECT_EQ(Cell(d, 0, 0), user->name);
    EXPECT_EQ(Cell(d, 0, 1), user->phone);  // no number conversion installed: as stored
    ClickRow(driver, d, 0);
    driver.Click(Item(d, IDC_FCX_BUSINESS));
    driver.Click(Item(d, IDCANCEL));
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION_REPLY, replies + 1));  // the service answered
  std::string dialed = user->phone;
  dialed.erase(std::remove(dialed.begin(), dialed.end(), ' '), dialed.end());
  const auto device = cti_.FindDevice("200");
  ASSERT_TRUE(device);
  ASSERT_EQ(device->calls.size(), 1u);
  EXPECT_EQ(device->calls[0].callee, dialed);
  EXPECT_EQ(cti_.Requests(), (std::vector<std::string>{"PHONECALL CALLER=200 CALLEE=" + dialed + " COMPUTER=PC1"}));
}
#endif

}  // namespace
}  // namespace veldra::addressing::find_contact_modes_test
