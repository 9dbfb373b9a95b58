// The session object after a login with a stored profile: this test process is a client of the real
// Tpx, which carries the directory and transaction requests to the test messaging server and its
// directory. The per-user settings file is judged by Python's configparser.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "client_framework/login_state.h"
#include "client_options/options.h"
#include "client_session/connection.h"
#include "cutil/trace_hook.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "e2e/provider_session.h"
#include "telephony/phone.h"
#include "testing_server/directory_service.h"
#include "testing_server/distribution_service.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_login.h"
#include "uicommon/registry_keys.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"
#include "win32/registry.h"
#include "win32/utf.h"

#include "session_e2e_fixture.h"

namespace {

TEST_F(SessionE2E, GetDbNamesTheDatabasesAndFillsTheLists) {
  Put(kNode, "USER", kUser, "ALIAS", "A1B2C3D4");
  Put(kNode, "USER", kUser, "FAXSTATIONARY", "Memo");
  Put(kPrivate, "USERINFO", kUser, "FOLDERS", "1");
  Put(kSystem, "FAXDEF2", "Memo", "0", "memo.logo");
  Put(kSystem, "FAXDEF2", "Letter", "0", "letter.logo");
  Put(kSystem, "FAXDEF2", "Draft", "1", "not a stationery");
  // Groups: a user that is a group, a main group with a skill in both databases, a list.
  Put(kNode, "USER", "SALES", "ISGROUP", "1");
  Put(kNode, "USER", "SALES", "NAME", "Sales team");
  Put(kNode, "GROUPATTR", "Support", "NAME", "Support desk");
  Put(kNode, "GROUPATTR", "Support", "SKILL", "1");
  Put(kPrivate, "GROUPATTR", "Support", "NAME", "My support");
  Put(kNode, "GROUPATTR", "#hidden", "NAME", "Hidden");
  Put(kNode, "RUND", "NEWS", "GLIST", "1");
  Put(kNode, "RUNDATTR", "NEWS", "NAME", "Newsletter");

  LogInAndGetDb();
  Connection& s = Session();
  const std::string path = userPath_.string();
  EXPECT_EQ(s.Correl(), kNode);
  EXPECT_EQ(s.CorrelSys(), kSystem);
  EXPECT_EQ(s.CorrelPrivate(), kPrivate);
  EXPECT_EQ(s.MailboxAddress(), "ZVK:TESTSRV/ALICE");
  EXPECT_EQ(s.UserAddressText(), "ZVK:TESTSRV/ALICE");
  EXPECT_FALSE(s.OwnAddress().empty());
  EXPECT_EQ(s.OwnAddress(), tpx::address());
  EXPECT_EQ(s.GetDatabaseName(true), kPrivate);
  EXPECT_EQ(s.UserSettingsFile(), path + "\\ALICEatTESTSRV.usr");
  EXPECT_EQ(s.OutboundFolder(), path + "\\Outbound");
  EXPECT_EQ(s.InboundFolder(), path + "\\Inbound");
  EXPECT_EQ(s.GetTempPath(), path + "\\temp");
  EXPECT_TRUE(s.Mailbox().FoldersPresent());
  EXPECT_TRUE(Traced("Private correlation name 'TESTSRV/A1B2C3D4'"));
  EXPECT_TRUE(Traced("GetUserDatabaseThread::database is there"));
  for (const char* folder : {"Outbound", "Inbound", "temp", "temp/0", "temp/9"})
    EXPECT_TRUE(fs::is_directory(userPath_ / folder)) << folder;
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  // The directory session and the shell's session are the object.
  EXPECT_EQ(directory::Session(), static_cast<directory::DirectorySession*>(&s));
  EXPECT_EQ(ShellSession::Get(), static_cast<ShellSession*>(&s));
  EXPECT_EQ(directory::Session()->DatabaseName(1), kPrivate);

  s.LoadFaxStationeries();
  const std::vector<LOGODEF> stationeries = s.FaxStationeries();
  ASSERT_EQ(stationeries.size(), 3u);
  EXPECT_EQ(stationeries[0].name, "<No Fax Stationery>");
  EXPECT_EQ(stationeries[0].file, "NOLOGO");
  EXPECT_EQ(stationeries[1].name, "Letter");
  EXPECT_EQ(stationeries[1].file, "letter.logo");
  EXPECT_EQ(stationeries[2].name, "Memo");
  EXPECT_EQ(s.FaxStationeryChoice(), "Memo");
  EXPECT_EQ(s.FaxStationeryFile(), "memo.logo");

  directory::PrivilegeFlags flags;
  flags.remoteSend = 1;
  s.SetPrivileges(flags);
  s.UpdateGroupList();
  std::vector<std::string> order;
  for (const SessionGroup& g : s.GroupList())
    order.push_back(g.name + "/" + std::to_string(g.flags) + "/" + std::to_string(g.isPrivate) + "/" + g.displayName);
  EXPECT_EQ(order, (std::vector<std::string>{"SALES/2/0/Sales team", "Support/5/0/Support desk",
                                             "Support/1/1/My support", "NEWS/16/0/Newsletter"}));
  struct Find {
    const char* name;
    bool result;
    int index;
  };
  for (const Find& f : {Find{"Support", true, 1}, Find{"support", false, -1}, Find{"SALES", false, 0},
                        Find{"NEWS", false, 3}, Find{"Nobody", false, -1}}) {
    int index = 7;
    EXPECT_EQ(s.FindGroup(f.name, &index), f.result) << f.name;
    EXPECT_EQ(index, f.index) << f.name;
  }
  // Without the remote-send right no distribution lists.
  s.SetPrivileges(directory::PrivilegeFlags{});
  s.UpdateGroupList();
  EXPECT_EQ(s.GroupList().size(), 3u);
}

TEST_F(SessionE2E, AUserWithoutAliasHasNoPrivateDatabase) {
  Put(kPrivate, "USERINFO", kUser, "FOLDERS", "1");
  Session().SetCorrelPrivate("TESTSRV/STALE");  // a previous session's name is not kept
  LogInAndGetDb();
  EXPECT_EQ(Session().CorrelPrivate(), "");
  EXPECT_FALSE(Session().Mailbox().FoldersPresent());
  EXPECT_TRUE(Traced("GetUserDatabaseThread::no database there!"));
  EXPECT_FALSE(Traced("GetUserDatabaseThread::database is there"));
  // No fax stationery in the system database: the "none" entry alone.
  Session().LoadFaxStationeries();
  ASSERT_EQ(Session().FaxStationeries().size(), 1u);
  EXPECT_EQ(Session().FaxStationeries()[0].name, "<No Fax Stationery>");
  EXPECT_EQ(Session().FaxStationeryChoice(), "");
}

TEST_F(SessionE2E, PreferredDeliveryFollowsThisPc) {
  struct Case {
    const char* name;
    const char* preferred;      // before ("" none)
    const char* prevPreferred;  // before ("" none)
    const char* spx;            // the user's SPX value ("" none)
    const char* smtp;           // the user's SMTP value ("" none)
    bool registerPc;
    const char* wantPreferred;
    const char* wantPrev;
    int wantDirect;
  };
  const Case cases[] = {
      {"a deputy's route is not remembered", "STAND-IN", "VOICE", "", "", true, "TCPIP", "VOICE", 1},
      {"the previous route is remembered", "SMTP", "", "", "a@b.org", true, "TCPIP", "SMTP", 1},
      {"SPX without TCPIP", "MAILBOX", "", "NET1", "", true, "SPX", "MAILBOX", 1},
      {"off: back to the remembered route", "TCPIP", "SMTP", "", "a@b.org", false, "SMTP", "SMTP", 0},
      {"off: a remembered TCPIP is not taken", "TCPIP", "TCPIP", "", "", false, "MAILBOX", "TCPIP", 0},
      {"off: a remembered route the user lacks", "TCPIP", "SMTP", "", "", false, "MAILBOX", "SMTP", 0},
  };
  // Each case is the route of a user of its own.
  auto userOf = [](std::size_t i) { return "ROUTE" + std::to_string(i + 1); };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string user = userOf(i);
    Put(kNode, "USER", user.c_str(), "NAME", user.c_str());
    const std::pair<const char*, const char*> values[] = {
        {"PREFERRED", c.preferred}, {"PREV_PREFERRED", c.prevPreferred}, {"SPX", c.spx}, {"SMTP", c.smtp}};
    for (const auto& [key, value] : values)
      if (*value) Put(kNode, "USER", user.c_str(), key, value);
  }
  LogInAndGetDb();
  // Without the synchronisation interface every directory read goes to the server.
  tpx::AplCloseDbSyncInterface();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string user = userOf(i);
    Session().SetLoginNames(kNode, user);
    Session().SetPreferredDelivery(c.registerPc);
    EXPECT_EQ(Stored(kNode, "USER", user.c_str(), "PREFERRED"), c.wantPreferred);
    EXPECT_EQ(Stored(kNode, "USER", user.c_str(), "PREV_PREFERRED"), c.wantPrev);
    EXPECT_EQ(Session().Mailbox().DirectDelivery(), c.wantDirect != 0);
    if (std::string(c.wantPreferred) == "TCPIP") {
      // The host part of the own address with the delivery port.
      const std::string own = Session().OwnAddress();
      const std::string host = own.substr(0, own.rfind(':'));
      EXPECT_EQ(Stored(kNode, "USER", user.c_str(), "TCPIP"), host.substr(host.find('/') + 1) + ":8968");
    }
  }
  Session().SetLoginNames("", "");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_F(SessionE2E, TheSettingsFileReadsAsIniBothWays) {
  LogInAndGetDb();
  Connection& s = Session();
  const fs::path usr = Native(s.UserSettingsFile());
  const fs::path kept = userPath_ / "Inbound" / "kept.pmf";
  std::ofstream(kept) << "x";
  const std::string keptPath = s.InboundFolder() + "\\kept.pmf";

  // Written by us, read by configparser.
  s.SetMidFile(7, keptPath);
  s.SetMidFile(8, keptPath + ".old");
  s.SetMidFile(8, keptPath);
  directory::SignatureSettings signatures = s.Signatures();
  signatures.signature = 1;
  signatures.texts[0] = "Best regards\r\nAlice";
  signatures.texts[1] = "100% sure";
  s.SetSignatures(signatures);
  ASSERT_TRUE(s.SaveSignatures());
  const std::string script =
      (fs::path(VELDRA_SOURCE_DIR) / "client" / "session" / "tests" / "data" / "usr_file.py").string();
  // The script prints "section key=value" lines, sorted.
  EXPECT_EQ(RunPython(script + " read " + usr.string()),
            "MidList 7=" + keptPath + "\nMidList 8=" + keptPath +
                "\nSignatureInfo DefaultSignature1=0\nSignatureInfo Sig1=Best regards\\rAlice\n"
                "SignatureInfo Sig2=100% sure\nSignatureInfo Sig3=\nSignatureInfo Sig4=\nSignatureInfo Signature3ForSms=0\nSignatureInfo Signature=1\n"
                "SignatureInfo SignatureForward=0\nSignatureInfo SignatureReply=0\n");

  // Written by configparser with "SignatureInfo" before "MidList" and another section after it.
  ASSERT_EQ(RunPython(script + " write " + usr.string() + " '" + keptPath + "'"), "");
  s.LoadMidList();
  char buffer[256];
  s.GetMidFile(41, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), keptPath);
  s.GetMidFile(42, buffer, sizeof buffer);  // its file is gone
  EXPECT_EQ(std::string(buffer), "");
  s.GetMidFile(41, buffer, 5);
  EXPECT_EQ(std::string(buffer), keptPath.substr(0, 4));
  s.LoadSignatures();
  EXPECT_EQ(s.Signatures().texts[0], "Two\r\nlines");
  EXPECT_EQ(s.Signatures().signatureReply, 1);
  // The stale entry left the file; the other sections stay.
  EXPECT_EQ(RunPython(script + " read " + usr.string()),
            "MidList 41=" + keptPath + "\nOther Key=value\nSignatureInfo Sig1=Two\\rlines\n"
                "SignatureInfo SignatureReply=1\n");

  // Removing an entry deletes its file and its keys.
  s.RemoveMid(41, nullptr);
  EXPECT_FALSE(fs::exists(kept));
  s.GetMidFile(41, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), "");
}

TEST_F(SessionE2E, PrivilegesThroughTheCorrelationService) {
  // The catalog: SYS_SUPERVISOR 1, SYS_REDIT 2, ..., SYS_RSEND 11, SND_BROADCAST 12.
  const char* catalog[] = {"SYS_SUPERVISOR", "SYS_REDIT",      "SYS_ACDSUPER", "SYS_SEDIT",
                           "SYS_NOSUBJECT",  "SYS_LOCALFILE",  "SYS_SERVICE",  "SYS_USER",
                           "SYS_EDITLOGO",   "SYS_SERVERFILE", "SYS_RSEND",    "SND_BROADCAST",
                           "SND_FAXG3REV",   "LAYOUT_MULTI",   "LAYOUT_LOCAL", "LAYOUT_CREATE"};
  for (int i = 0; i < 16; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%X", i + 1);
    Put(kSystem, "PRIVILEGES", catalog[i], key, "");
  }
  LogInAndGetDb();
  struct Case {
    const char* name;
    const char* group;      // the user's GROUP ("" none)
    const char* groupSet;   // the group's PRIVILEGES ("" none)
    const char* ownSet;     // the user's PRIVILEGES ("" none)
    bool result;
    std::uint8_t byte0, byte1;
  };
  const Case cases[] = {
      {"group and own", "STAFF", "0004", "0008", true, 0x00, 0x0C},
      {"own only", "", "", "0100", true, 0x01, 0x00},
      {"group only", "STAFF", "0004", "", true, 0x00, 0x04},
      {"neither", "", "", "", false, 0x00, 0x00},
  };
  const std::string user = kUser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_->SetCorrelation(kNode, "USER", user, "GROUP", c.group);
    server_->SetCorrelation(kNode, "USER", "STAFF", "PRIVILEGES", c.groupSet);
    server_->SetCorrelation(kNode, "USER", user, "PRIVILEGES", c.ownSet);
    std::uint8_t set[32];
    std::fill(std::begin(set), std::end(set), 0xEE);
    EXPECT_EQ(ReadGroupPrivileges(kNode, user, set, true), c.result);
    EXPECT_EQ(set[0], c.byte0);
    EXPECT_EQ(set[1], c.byte1);
    EXPECT_TRUE(std::all_of(set + 2, set + 32, [](std::uint8_t b) { return b == 0; }));
  }

  // Once the system database is loaded the session reads them so, once.
  server_->SetCorrelation(kNode, "USER", user, "GROUP", "STAFF");
  server_->SetCorrelation(kNode, "USER", "STAFF", "PRIVILEGES", "0004");
  server_->SetCorrelation(kNode, "USER", user, "PRIVILEGES", "0008");
  Connection& s = Session();
  s.SetPrivileges(directory::PrivilegeFlags{});
  s.Mailbox().SetLoaded(SessionLoad::SystemDb, true);
  s.GetPriviliges();
  s.Mailbox().SetLoaded(SessionLoad::SystemDb, false);
  EXPECT_TRUE(s.Privileges().privilegesRead);
  EXPECT_TRUE(s.HasPrivilege(client::Privilege::RemoteSend));
  EXPECT_FALSE(s.HasPrivilege(client::Privilege::Supervisor));
  EXPECT_TRUE(s.HasPrivilege(std::string("SND_BROADCAST")));
  EXPECT_FALSE(s.HasPrivilege(std::string("SYS_REDIT")));
  EXPECT_TRUE(ShellSession::Get()->HasPrivilege("SYS_RSEND"));
  EXPECT_TRUE(directory::Session()->HasPrivilege(client::Privilege::RemoteSend));
  EXPECT_TRUE(Traced("GetUserPrivileges returns 000C" + std::string(58, '0')));
  server_->SetCorrelation(kNode, "USER", user, "PRIVILEGES", "01");
  s.GetPriviliges();
  EXPECT_FALSE(s.HasPrivilege(client::Privilege::Supervisor));
  s.SetPrivileges(directory::PrivilegeFlags{});
}

TEST_F(SessionE2E, InboxRulesAndNewMailCountersOnTheServer) {
  testing_server::DistributionService files;
  files.Serve(*server_);
  files.AddFile("/userdata/PrivRules", "ALICE.rules",
                "ZVK:*.*/*[FOLDER=INBOX/a]move\r\nZVK:*.*/*[FOLDER=INBOX/a;x]\r\nZVK:*.*/*[FOLDER=INBOX/ab]keep\r\n"
                "ZVK:*.*/*[FOLDER=INBOX/a/sub]sub\r\nplain INBOX/a]\r\n");
  Put(kSystem, "FOLDER", "WELLKNOWN", "1", "$inbox");
  Put(kSystem, "INBOX", kUser, "300", "#Projects");
  Put(kSystem, "INBOX", kUser, "301", "#Projects/Old");
  Put(kSystem, "INBOX", "BOB", "300", "#Projects");
  LogInAndGetDb();
  Connection& s = Session();
  s.ForgetRulesFile();

  ASSERT_TRUE(s.RenameRulesFolder("$inbox/a", "$inbox/b"));
  const std::optional<std::string> renamed = files.File("/userdata/PrivRules/ALICE.rules");
  ASSERT_TRUE(renamed);
  std::string text = *renamed;
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  EXPECT_EQ(text,
            "ZVK:*.*/*[FOLDER=INBOX/b]move\nZVK:*.*/*[FOLDER=INBOX/b;x]\nZVK:*.*/*[FOLDER=INBOX/ab]keep\n"
            "ZVK:*.*/*[FOLDER=INBOX/b/sub]sub\nplain INBOX/a]\n");
  ASSERT_TRUE(s.DeleteRulesFolder("$inbox/b"));
  text = files.File("/userdata/PrivRules/ALICE.rules").value_or("");
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  EXPECT_EQ(text, "ZVK:*.*/*[FOLDER=INBOX/ab]keep\nplain INBOX/a]\n");
  // The local copy lies in the session's temporary folder as "rulNNNNN.rul".
  std::string local;
  ASSERT_TRUE(s.GetRulesFile(local));
  const std::string temp = Native(s.GetTempPath()).string();
  EXPECT_EQ(local.rfind(temp + "/rul", 0), 0u) << local;
  EXPECT_EQ(local.size(), temp.size() + 1 + 3 + 5 + 4) << local;

  // One counter per folder; a folder that went away loses its counter.
  s.UpdateBoxList();
  auto ids = [&] {
    std::vector<std::int32_t> out;
    for (const BOX_NEW_MAILS& b : s.NewMailCounters()) out.push_back(b.folderId);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 300, 301}));
  s.CountNewMail(300);
  s.CountNewMail(300);
  s.CountNewMail(999);  // no such folder: nothing
  // The folders as they are listed now (those of a user with 300 only).
  s.SetLoginNames(kNode, "BOB");
  s.UpdateBoxList();
  s.SetLoginNames("", "");
  EXPECT_EQ(ids(), (std::vector<std::int32_t>{0, 300}));
  for (const BOX_NEW_MAILS& b : s.NewMailCounters()) EXPECT_EQ(b.count, b.folderId == 300 ? 2 : 0);
}

TEST_F(SessionE2E, UserValuesAndTheMessagesOfTheirFailures) {
  Put(kNode, "USER", kUser, "ALIAS", "A1B2C3D4");
  Put(kNode, "USER", kUser, "TENANT", "Blue");
  Put(kNode, "USER", kUser, "LAYOUT", "Compact");
  Put(kNode, "USER", kUser, "VOICE", "+4930777");
  Put(kNode, "USER", kUser, "CTIJOURNAL", "x");
  Put(kNode, "USER", "CAROL", "NAME", "Carol");
  LogInAndGetDb();
  Connection& s = Session();
  // Read at the user-database step: PHONE falls back to VOICE, a CTIJOURNAL beginning with "x".
  EXPECT_EQ(s.PhoneNumber(), "+4930777");
  EXPECT_EQ(s.VoiceNumber(), "+4930777");
  EXPECT_TRUE(s.User().CtiJournal());
  EXPECT_EQ(s.GetTenant(), std::optional<std::string>("Blue"));
  EXPECT_EQ(s.TenantText(), "Blue");
  EXPECT_TRUE(s.ReadUserLayout());
  EXPECT_EQ(s.LayoutName(), "Compact");

  // The alias gives the private and the telephony journal's database.
  EXPECT_TRUE(s.SetCtiJournal(false));
  EXPECT_EQ(s.CorrelPrivate(), kPrivate);
  EXPECT_EQ(s.CorrelPhone(), "TESTSRV/$CTIJOURNAL/A1B2C3D4");
  // A user the directory lacks: no tenant (the previous one stays), no alias and message 9003.
  s.User().SetAliasKnown(false);
  s.SetLoginNames(kNode, "NOBODY");
  EXPECT_EQ(s.GetTenant(), std::nullopt);
  EXPECT_EQ(s.TenantText(), "Blue");
  EXPECT_FALSE(s.SetCtiJournal(false));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(s.SetCtiJournal(true));
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "No user alias could be created in the server database.\nThe telephony history windows and "
                        "your private contacts will not be displayed."}));
  EXPECT_EQ(s.CorrelPrivate(), kPrivate);  // unchanged
  // The next login start forgets them: a user without an alias is not given the one before.
  s.ResetForLogin();
  EXPECT_EQ(s.AliasText(), "");
  EXPECT_EQ(s.CorrelPrivate(), "");
  EXPECT_EQ(s.CorrelPhone(), "");
  // A user without an alias gets one proposed.
  s.SetLoginNames(kNode, "CAROL");
  EXPECT_TRUE(s.SetCtiJournal(true));
  EXPECT_EQ(s.AliasText().size(), 8u);
  s.SetLoginNames("", "");

  // The own phone: available while logged in, monitored and not busy; no presence object: inactive.
  const struct {
    std::int32_t state;
    bool available;
  } phones[] = {{telephony::kStateDead, false}, {telephony::kStateIdle, true}, {telephony::kStateBusy, false},
                {telephony::kStateRinging, true}};
  for (const auto& p : phones) {
    s.Telephone().state = p.state;
    EXPECT_EQ(s.IsPhoneAvailable(), p.available) << p.state;
  }
  s.Telephone().state = telephony::kStateNone;
  EXPECT_FALSE(s.IsPresenceActive());
  EXPECT_FALSE(s.IsPresenceReady());

  // A folder that cannot be made (a file stands in the way) shows both messages.
  boxes_.clear();
  std::ofstream(userPath_ / "blocker") << "x";
  const std::string blocked = userPath_.string() + "\\blocker\\temp";
  s.CreateFolder(blocked);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Temporary folder '" + blocked + "' could not be created.",
                                              "Cannot write to temporary folder '" + blocked + "'."}));
  boxes_.clear();
  s.CreateFolder(userPath_.string() + "\\fresh");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(fs::is_directory(userPath_ / "fresh"));
}

// A login and a refresh while a list worker reads the session (the thread sanitizer's run of this
// test finds any unguarded field).
TEST_F(SessionE2E, LoginAndRefreshWhileAWorkerReads) {
  Put(kNode, "USER", kUser, "ALIAS", "A1B2C3D4");
  Put(kPrivate, "USERINFO", kUser, "FOLDERS", "1");
  Put(kNode, "GROUPATTR", "Support", "NAME", "Support desk");
  Put(kSystem, "INBOX", kUser, "300", "#Projects");
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::atomic<std::size_t> seen{0};
  std::promise<void> started;
  std::thread reader([&] {
    directory::DirectorySession* d = directory::Session();
    bool first = true;
    while (!stop) {
      std::size_t n = d->DatabaseName(0).size() + d->DatabaseName(1).size() + d->UserName().size();
      n += d->GetMidFile(7).size() + Session().CorrelSys().size() + Session().GroupList().size();
      n += Session().NewMailCounters().size() + Session().UserSettingsFile().size();
      n += d->HasPrivilege(client::Privilege::RemoteSend) + Session().IsPresenceActive();
      directory::EntryBytes record;
      n += d->FindPendingSend(1, record);
      int index = 0;
      n += Session().FindGroup("Support", &index) + static_cast<std::size_t>(Session().User().TimeZone());
      seen += n;
      ++rounds;
      if (first) {
        first = false;
        started.set_value();
      }
    }
  });
  started.get_future().wait();
  LogInAndGetDb();
  Connection& s = Session();
  // The refresh steps of the main frame.
  s.LoadFaxStationeries();
  s.CheckPreferred();
  s.UpdateGroupList();
  s.StartDatabaseCheck();
  ASSERT_EQ(s.Sequences().Worker(ConnectionWorker::DatabaseCheck).Wait(60000), WAIT_OBJECT_0);
  s.SetMidFile(7, s.InboundFolder() + "\\seven.pmf");
  LOCALT_SEND job;
  job.mid = 1;
  s.AddPendingSend(job);
  s.GetPriviliges();
  stop = true;
  reader.join();
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(s.CorrelPrivate(), kPrivate);
  int index = -1;
  s.FindGroup("Support", &index);
  EXPECT_GE(index, 0);
  EXPECT_TRUE(s.Mailbox().DatabaseCheckRun());
}

}  // namespace

#endif  // TPX_PROGRAM
