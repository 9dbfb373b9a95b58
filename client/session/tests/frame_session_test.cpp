// The session object as the main frame's session (client::SessionServices): after a real login
// through the real Tpx, the frame's interface answers from the session object, its synchronisation
// requests reach the test server, and a fetch goes through the frame's received-document logic.
#include <gtest/gtest.h>

#include <string>

#include "client_session/frame_session.h"
#include "mailbox/receiving_session.h"

TEST(FrameSessionEdition, EditionModeFollowsTheEditionCode) {
  const struct {
    const char* code;
    int mode;
  } cases[] = {{"", 0},     {"STD", 0},  {"worb", 1},    {"WORBX", 0}, {"HUFT", 2},
               {"Ziw", 2},  {"xqzh", 3}, {"QZHZIW", 4}, {"ziwQzh", 4}};
  for (const auto& c : cases) EXPECT_EQ(session::EditionModeOf(c.code), c.mode) << c.code;
}

#ifdef TPX_PROGRAM

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include "addressing_res.h"
#include "client_addressing_ui/find_contact_modes.h"
#include "client_framework/ui_thread.h"
#include "client_mailbox/mailbox_session.h"
#include "client_session/find_contact_session.h"
#include "client_doubles/recording_services.h"
#include "directory/journal_cache.h"
#include "mailbox/received.h"
#include "session_e2e_fixture.h"
#include "testing_server/distribution_service.h"
#include "testing_server/mailbox_service.h"
#include "testing_server/session_observer.h"
#include "ui_driver/driver.h"
#include "no_frame_host.h"
#include "win32/process.h"

namespace {

std::string Narrow(const CString& text) { return std::string(CStringA(text).GetString()); }
std::string YesNo(bool b) { return b ? "yes" : "no"; }

using mailbox_test::NoFrame;

class FrameSessionE2E : public SessionE2E {
 protected:
  void SetUp() override {
    SessionE2E::SetUp();
    mailbox_.Serve(*server_);
    files_.Serve(*server_);
    mailbox::SyncFlags().Reset();
    directory::ClearJournalMaps();
    // The user: an alias (private database), a tenant, the telephony journal; a privilege catalog.
    Put(kNode, "USER", kUser, "ALIAS", "A1B2C3D4");
    Put(kNode, "USER", kUser, "TENANT", "Blue");
    Put(kNode, "USER", kUser, "CTIJOURNAL", "x");
    Put(kPrivate, "USERINFO", kUser, "FOLDERS", "1");
    const char* catalog[] = {"SYS_SUPERVISOR", "SYS_REDIT", "SYS_ACDSUPER", "SYS_SEDIT", "SYS_NOSUBJECT",
                             "SYS_LOCALFILE",  "SYS_SERVICE", "SYS_USER",   "SYS_EDITLOGO", "SYS_SERVERFILE",
                             "SYS_RSEND"};
    for (int i = 0; i < 11; ++i) {
      char key[8];
      std::snprintf(key, sizeof key, "%X", i + 1);
      Put(kSystem, "PRIVILEGES", catalog[i], key, "");
    }
    // Groups: a main group with a skill in both databases, a distribution list.
    Put(kNode, "GROUPATTR", "Support", "NAME", "Support desk");
    Put(kNode, "GROUPATTR", "Support", "SKILL", "1");
    Put(kPrivate, "GROUPATTR", "Support", "NAME", "My support");
    Put(kNode, "RUND", "NEWS", "GLIST", "1");
    Put(kNode, "RUNDATTR", "NEWS", "NAME", "Newsletter");
  }
  void TearDown() override {
    if (client::Session() == &frame()) client::InstallSession(nullptr);
    client::UnbindUiThread();
    frame().SetReceivedDocuments(nullptr);
    received_.Stop();
    directory::ClearJournalMaps();
    mailbox::SyncFlags().Reset();
    Session().SetPrivileges(directory::PrivilegeFlags{});
    SessionE2E::TearDown();
  }
  static session::FrameSession& frame() { return session::ConnectionFrameSession(); }

  // Logged in, with the user's privileges read (SYS_ACDSUPER and SYS_RSEND held) and the telephony
  // journal's database named.
  void LogInAsTheFrameDoes() {
    server_->SetCorrelation(kNode, "USER", kUser, "PRIVILEGES", "0404");
    ASSERT_NO_FATAL_FAILURE(LogInAndGetDb());
    Session().SetPrivileges(directory::PrivilegeFlags{});
    Session().Mailbox().SetLoaded(SessionLoad::SystemDb, true);
    frame().GetPriviliges();
    Session().Mailbox().SetLoaded(SessionLoad::SystemDb, false);
    ASSERT_TRUE(Session().SetCtiJournal(false));
  }

  // A document in the user's mailbox at the server whose journal record the inbox map holds.
  std::uint32_t DocumentInTheInbox() {
    testing_server::Document document;
    document.user = kUser;
    document.subject = "kept";
    document.content = "the message the server keeps";
    const std::uint32_t mid = mailbox_.Put(document, false);
    directory::JRNREC record = directory::JRNREC::Ask();
    record.set_u32(directory::jrn::kMid, mid);
    record.set_u32(directory::jrn::kSize, static_cast<std::uint32_t>(document.content.size()));
    record.set_kind(41);
    directory::PutJournalEntry(directory::JournalMap::Inbox, record);
    return mid;
  }

  testing_server::MailboxService mailbox_;
  testing_server::DistributionService files_;
  NoFrame noFrame_;
  mailbox::ReceivedDocuments received_{noFrame_};
};

TEST_F(FrameSessionE2E, TheFramesInterfaceAnswersFromTheSessionObject) {
  ASSERT_NO_FATAL_FAILURE(LogInAsTheFrameDoes());
  client::SessionServices& s = frame();
  using Ask = std::function<std::string(client::SessionServices&)>;
  const struct Row {
    const char* what;
    Ask ask;
    std::string want;
  } rows[] = {
      {"login state", [](auto& s) { return std::to_string(s.LoginState()); }, "1"},
      {"logging out", [](auto& s) { return YesNo(s.LogoutInProgress()); }, "no"},
      {"profile", [](auto& s) { return Narrow(s.ProfileName()); }, "Work"},
      {"user", [](auto& s) { return Narrow(s.UserName()); }, kUser},
      {"node", [](auto& s) { return Narrow(s.NodeName()); }, kNode},
      {"public database", [](auto& s) { return Narrow(s.GetDatabaseName(0)); }, kNode},
      {"private database", [](auto& s) { return Narrow(s.GetDatabaseName(1)); }, kPrivate},
      {"no third database", [](auto& s) { return Narrow(s.GetDatabaseName(2)); }, ""},
      {"private-directory tag", [](auto& s) { return Narrow(s.PrivateDirectoryTag()); }, "A1B2C3D4"},
      {"user data folder", [](auto& s) { return Narrow(s.UserDataFolder()); }, userPath_.string()},
      {"unique user file", [this](auto& s) {
         const std::filesystem::path made = Narrow(s.MakeUniqueUserFileName(u"lgo"));
         const bool fits = made.parent_path() == userPath_ && std::filesystem::exists(made) &&
                           made.filename().string().size() == 12 && made.extension() == ".lgo";
         std::filesystem::remove(made);
         return made.parent_path().string() + (fits ? " lgoNNNNN.lgo" : " " + made.filename().string());
       }, userPath_.string() + " lgoNNNNN.lgo"},
      {"tenant", [](auto& s) { return Narrow(s.GetTenant().value_or(u"none")); }, "Blue"},
      {"edition mode", [](auto& s) { return std::to_string(s.EditionMode()); }, "0"},
      {"session number", [](auto& s) { return std::to_string(s.SessionNumber()); },
       std::to_string(GetCurrentProcessId())},
      {"telephony journal", [](auto& s) { return YesNo(s.CtiJournal()); }, "yes"},
      {"layouts fetched", [](auto& s) { return YesNo(s.LayoutsFetched()); }, "no"},
      {"SYS_ACDSUPER", [](auto& s) { return YesNo(s.HasPrivilege(client::Privilege::AcdSuper)); }, "yes"},
      {"SYS_SUPERVISOR", [](auto& s) { return YesNo(s.HasPrivilege(client::Privilege::Supervisor)); }, "no"},
      {"supervisor (either right)", [](auto& s) { return YesNo(s.IsSupervisor()); }, "yes"},
      {"SYS_RSEND", [](auto& s) { return YesNo(s.HasPrivilege(client::Privilege::RemoteSend)); }, "yes"},
      {"document numbers from 1", [](auto& s) {
         const DWORD first = s.NewDocumentNumber();
         return std::to_string(first) + "," + std::to_string(s.NewDocumentNumber());
       }, "1,2"},
      {"groups (with the lists: SYS_RSEND)", [](auto& s) {
         s.UpdateGroupList();
         std::string out;
         for (const client::GroupRecord& g : s.Groups())
           out += Narrow(g.name) + "/" + std::to_string(g.flags) + "/" + YesNo(g.isPrivate) + "/" + Narrow(g.key) + " ";
         return out;
       }, "Support/5/no/Support desk Support/1/yes/My support NEWS/16/no/Newsletter "},
      {"find a shared group, mark it, read it back", [](auto& s) {
         int index = -1;
         if (!s.FindGroup(u"Support", &index)) return std::string("not found");
         s.SetGroupFlags(index, s.GroupFlags(index) | 0x2);
         return std::to_string(index) + ":" + std::to_string(s.Groups()[index].flags);
       }, "0:7"},
      {"a group without a skill, a name differing in case, an unknown name, indexes out of range", [](auto& s) {
         // Each call is made before its index is read (the operands of + have no order).
         int news = -1, lower = 5;
         const bool foundNews = s.FindGroup(u"NEWS", &news);
         const bool foundLower = s.FindGroup(u"support", &lower);
         const bool foundNobody = s.FindGroup(u"Nobody", nullptr);
         return YesNo(foundNews) + std::to_string(news) + YesNo(foundLower) + std::to_string(lower) +
                YesNo(foundNobody) + std::to_string(s.GroupFlags(9)) + std::to_string(s.GroupFlags(-1));
       }, "yes2no-1no00"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.ask(s), row.want) << row.what;

  // The user's inbox rules on the server follow a renamed folder, then its deletion.
  files_.AddFile("/userdata/PrivRules", "ALICE.rules", "ZVK:*.*/*[FOLDER=INBOX/a]move\r\nZVK:*.*/*[FOLDER=INBOX/c]keep\r\n");
  Session().ForgetRulesFile();
  ASSERT_TRUE(s.UpdateRulesForFolder(false, u"$inbox/a", u"$inbox/b"));
  EXPECT_EQ(files_.File("/userdata/PrivRules/ALICE.rules").value_or(""),
            "ZVK:*.*/*[FOLDER=INBOX/b]move\r\nZVK:*.*/*[FOLDER=INBOX/c]keep\r\n");
  ASSERT_TRUE(s.UpdateRulesForFolder(true, u"$inbox/b", nullptr));
  EXPECT_EQ(files_.File("/userdata/PrivRules/ALICE.rules").value_or(""), "ZVK:*.*/*[FOLDER=INBOX/c]keep\r\n");

  // The synchronisations reach the server: the user-database step's correlsys request, then the
  // frame's (the private database's system part goes with it).
  s.Sync(client::SyncTarget::Public);
  s.SyncDatabase(u"TESTSRV/A1B2C3D4");
  s.SyncDatabase(u"TESTSRV/unknown");  // not one of the session's: nothing
  s.Sync(client::SyncTarget::CallList);
  s.SyncOutbox();
  s.InboxPolling();
  const auto seen = testing_server::WaitForDbSyncs(*server_, 7, std::chrono::seconds(60));
  std::set<std::pair<std::uint32_t, std::string>> series;
  for (const auto& one : seen) series.insert({one.kind, one.name});
  const std::set<std::pair<std::uint32_t, std::string>> expected = {
      {1, kSystem}, {1, kNode}, {1, kPrivate}, {1, std::string(kPrivate) + "/$SYSTEM"},
      {1, "TESTSRV/$CTIJOURNAL/A1B2C3D4"}, {2, "ZVK:TESTSRV/ALICE"}, {3, "ZVK:TESTSRV/ALICE"}};
  EXPECT_EQ(series, expected);
  // Their notices, handed to the frame's logic, end every wait.
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_DBSYNC, 7));
  std::uint32_t kind = 0;
  char name[64] = {};
  while (tpx::DbSyncGet(&kind, name, nullptr, nullptr, nullptr)) received_.PrivDbSync(static_cast<int>(kind), name);
  for (client::SyncTarget target : {client::SyncTarget::Public, client::SyncTarget::System,
                                    client::SyncTarget::Private, client::SyncTarget::CallList})
    EXPECT_TRUE(s.WaitForSync(target)) << static_cast<int>(target);
  EXPECT_TRUE(Session().AllSynced());
  SyncFlag(SyncDb::CorrelPhone) = 0;  // a call-list request out again
  EXPECT_FALSE(s.WaitForSync(client::SyncTarget::CallList));

  // Fetch windows and the fetch: none without the frame's logic; with it the server is asked once.
  const std::uint32_t mid = DocumentInTheInbox();
  const HWND a = reinterpret_cast<HWND>(0x10), b = reinterpret_cast<HWND>(0x20);
  s.RegisterFetchWindow(a);
  s.RegisterFetchWindow(b);
  s.RegisterFetchWindow(a);
  s.ReleaseFetchWindow(a);
  s.ReleaseFetchWindow(reinterpret_cast<HWND>(0x30));  // never registered: nothing
  EXPECT_EQ(frame().FetchWindows(), (std::vector<HWND>{b, a}));
  EXPECT_FALSE(s.RequestFetch(mid));
  frame().SetReceivedDocuments(&received_);
  EXPECT_FALSE(s.RequestFetch(0));
  EXPECT_TRUE(s.RequestFetch(mid));
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_FETCHED_DOCUMENT, 1));
  EXPECT_EQ(mailbox_.Fetches(mid), 1);
  s.ReleaseFetchWindow(a);
  s.ReleaseFetchWindow(b);
  EXPECT_TRUE(frame().FetchWindows().empty());
}

// A caller on the frame's side, written against the interface alone: the content search's fetch of
// a message without a local file. The event "Fetching<session number>", the result window
// registered, the fetch asked for; a refused request releases the registration.
struct SearchFetch {
  std::string eventName;
  bool requested = false;
};
SearchFetch FetchForContentSearch(HWND resultWindow, DWORD mid) {
  client::SessionServices* s = client::Session();
  if (!s || s->LoginState() != 1 || s->LogoutInProgress()) return {};
  SearchFetch out;
  out.eventName = "Fetching" + std::to_string(s->SessionNumber());
  s->RegisterFetchWindow(resultWindow);
  out.requested = s->RequestFetch(mid);
  if (!out.requested) s->ReleaseFetchWindow(resultWindow);
  return out;
}

// The folder of the user's contact files: the data folder's "Contacts", with the private-directory
// tag in the editions that keep one per private directory.
CString ContactsFolder() {
  const client::SessionServices* s = client::Session();
  CString folder = s->UserDataFolder() + u"\\Contacts";
  if (s->EditionMode() == 1 || s->EditionMode() == 2) folder += s->PrivateDirectoryTag();
  return folder;
}

TEST_F(FrameSessionE2E, AFrameSideCallerWorksWithTheInstalledSession) {
  ASSERT_NO_FATAL_FAILURE(LogInAsTheFrameDoes());
  session::InstallFrameSession();
  ASSERT_EQ(client::Session(), &frame());
  frame().SetReceivedDocuments(&received_);
  const std::uint32_t mid = DocumentInTheInbox();
  const HWND results = reinterpret_cast<HWND>(0x40);

  const SearchFetch fetched = FetchForContentSearch(results, mid);
  EXPECT_EQ(fetched.eventName, "Fetching" + std::to_string(GetCurrentProcessId()));
  EXPECT_TRUE(fetched.requested);
  EXPECT_EQ(frame().FetchWindows(), std::vector<HWND>{results});
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_FETCHED_DOCUMENT, 1));
  EXPECT_EQ(mailbox_.Fetches(mid), 1);
  frame().ReleaseFetchWindow(results);

  // A message the journal does not know: refused, and the window is not left registered.
  EXPECT_FALSE(FetchForContentSearch(results, mid + 1000).requested);
  EXPECT_TRUE(frame().FetchWindows().empty());
  EXPECT_EQ(Narrow(ContactsFolder()), userPath_.string() + "\\Contacts");

  // Logged out: the caller does nothing.
  client::ClientLogout();
  EXPECT_TRUE(FetchForContentSearch(results, mid).eventName.empty());
}

// The find-contact dialogs' host: the installation's layout and the user's rights from the session
// after a real login, the field texts from the system database, the record and compose windows
// through the application.
TEST_F(FrameSessionE2E, TheFindContactHostAnswersFromTheSessionAndTheDirectory) {
  Put(kSystem, "MASK", "USER", "PHONE", "1");
  Put(kSystem, "MASK", "USER", "REMARK", "1");  // offered to supervisors only
  Put(kSystem, "MASK", "PROFILE", "CITY", "1");
  Put(kSystem, "FIELDDESC", "PHONE", "ENGLISH", "Business phone");
  ASSERT_NO_FATAL_FAILURE(LogInAsTheFrameDoes());
  doubles::RecordingApp app;
  session::SessionFindContactHost host(&frame(), &app);
  const struct {
    const char* key;
    bool inLayout;
    const char* description;
  } fields[] = {{"PHONE", true, "Business phone"}, {"CITY", true, "City"}, {"GSM", false, "Gsm"}};
  for (const auto& f : fields) {
    EXPECT_EQ(host.LayoutHasKey(f.key), f.inLayout) << f.key;
    EXPECT_EQ(host.FieldDescription(f.key), f.description) << f.key;
    EXPECT_EQ(host.FieldCaption(f.key), f.description) << f.key;
  }
  EXPECT_FALSE(session::SessionFindContactHost(nullptr, nullptr).IsSupervisor());

  // The dialog's field list with this host: SYS_ACDSUPER read at login makes a supervisor; without
  // the rights the supervisors' field goes.
  ui::Driver driver;
  auto offered = [&] {
    veldra::addressing::CDlgFindContactEx dialog(nullptr, nullptr, nullptr, "");
    dialog.SetHost(&host);
    std::vector<std::string> texts;
    driver.ExpectDialog(IDD_FINDCONTACT_EX, [&](HWND d) {
      const HWND combo = GetDlgItem(d, IDC_FC_FIELD);
      for (int i = 0; i < static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)); ++i) {
        char16_t text[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        texts.push_back(win32::Utf16ToUtf8(text));
      }
      driver.Click(GetDlgItem(d, IDCANCEL));
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    return texts;
  };
  EXPECT_TRUE(host.IsSupervisor());
  EXPECT_EQ(offered(), (std::vector<std::string>{"Business phone", "City", "Remark", "Userid"}));
  Session().SetPrivileges(directory::PrivilegeFlags{});
  EXPECT_FALSE(host.IsSupervisor());
  EXPECT_EQ(offered(), (std::vector<std::string>{"Business phone", "City", "Userid"}));

  veldra::addressing::ContactRow row;
  row.key = "CAROL";
  row.name = "Carol Jones";
  row.isPrivate = true;
  host.OpenContact(row);
  host.NewContact();
  host.OpenSendDocument(64, row);
  host.OpenSendDocument(4, row);
  EXPECT_EQ(app.log.Take(), (std::vector<std::string>{"OpenContactWindow(CAROL,1,null,null)",
                                                      "OpenContactWindow(null,0,null,null)", "NewMessage(32916,Carol Jones)",
                                                      "NewMessage(32921,Carol Jones)"}));
  session::SessionFindContactHost(&frame(), nullptr).OpenContact(row);  // no application: nothing
}

}  // namespace

#endif  // TPX_PROGRAM
