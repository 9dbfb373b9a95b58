// The presence balloon: its RTF read back by independent RTF readers, its picture, the options it
// offers, what closing it sends, the notices at the taskbar and its links.
#include "telephony_ui/presence_balloon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../res/telephony_ui_res.h"
#include "client_shell/recording_transaction_handler.h"
#include "foundation/ref_holder.h"
#include "ui_driver/driver.h"

namespace telephony {

// A directory of user records; counts what the balloon asks for.
class FakeBalloonSource : public BalloonSource {
 public:
  // Keyed by user name, then by field name. Tests fill it directly; what is absent here is
  // reported as absent to the balloon.
  std::map<std::string, std::map<std::string, std::string>> users;
  std::string self = "ALICE";
  // One counter for each kind of question. They are public so that a test can reset them just
  // before the step it measures.
  int recordReads = 0, descriptionReads = 0, textReads = 0;

  std::optional<std::string> UserField(const std::string& user, const std::string& field) override {
    // Counted before the lookup, so a question about an unknown user or an empty field costs a
    // read too.
    ++recordReads;
    const auto u = users.find(user);
    if (u == users.end()) return std::nullopt;
    const auto f = u->second.find(field);
    if (f == u->second.end()) return std::nullopt;
    return f->second;
  }
  std::string FieldDescription(const std::string& field, const std::string&) override {
    ++descriptionReads;
    // A field without a fixed description comes back under its own name, so a missing mapping is
    // visible in the balloon's text.
    return field == "PHONE#" ? "Phone" : field == "GSM#" ? "Mobile" : field;
  }
  std::optional<std::string> PresenceWord(const std::string& word, const std::string&) override {
    ++textReads;
    return word == "@WORK" ? std::optional<std::string>("At work") : std::nullopt;
  }
  std::string LoginStateText(int code, const std::string&) override {
    ++textReads;
    return code == kLoginOn ? "Online" : code == kLoginOff ? "Offline" : "Idle";
  }
  std::string BusyText(const std::string& busy, const std::string&) override {
    ++textReads;
    return busy == "<YES>" ? "In a call" : busy;
  }
  // The leading 0 tells a number the balloon has prepared from raw digits: 4711 in a property
  // becomes 04711 on display. The link tests depend on that difference.
  std::string LocalizeNumber(const std::string& number, const std::string&) override { return "0" + number; }
  std::string LoggedInUser() override { return self; }
  // A fixed time, so that the notice text can be compared to the letter.
  std::string LocalTimeText() override { return "10:15"; }
};

namespace {

class PresenceBalloonTest : public testing::Test {
 protected:
  void SetUp() override {
    // The pause is a static setting that outlives the test, so TearDown sets it back to 3. With 0
    // the monitor requests do not slow the tests down.
    ClientUserPresence::SetMonitorSendPause(0);
    bottom_ = Vo::RefHolder<RecordingTransactionHandler>::Adopt(new RecordingTransactionHandler("ZVK:SYS/ALICE"));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(new ClientUserPresenceImpl(bottom_.Get()));
    // BOB's number is under MOBILE and ALICE's under GSM. The first serves a PHONENR that refers
    // to a field (ZVK:MOBILE), the second the notification ways offered to ALICE.
    source_.users["BOB"] = {{"NAME", "Bob Builder"}, {"SMTP", "bob@example.com"}, {"MOBILE", "1777"}};
    source_.users["ALICE"] = {{"NAME", "Alice"}, {"PHONE", "100"}, {"GSM", "1700"}};
  }
  void TearDown() override {
    // The client is shut down and released before the handler it was built on, as it was given
    // that handler's bare pointer.
    client_->Shutdown();
    client_.Reset();
    bottom_.Reset();
    ClientUserPresence::SetMonitorSendPause(3);
  }
  // A monitored colleague with the given properties.
  Vo::RefHolder<ClientUserPresence> Colleague(const std::string& user, const std::map<std::string, std::string>& values) {
    auto p = Vo::RefHolder<ClientUserPresence>::Adopt(new ClientUserPresence(user, "", false, client_.Get()));
    // Monitoring flag and status are set by hand, in place of an answer from a server, so the
    // balloon treats the given properties as known.
    p->SetMonitoringFlag(true);
    p->SetLastStatus(1);
    for (const auto& [k, v] : values) p->GetProperties().SetProperty(k, v);
    return p;
  }
  std::vector<std::string> Notifies() {
    std::vector<std::string> out;
    // Takes the queries that start with PRESENCE-NOTIFY; the recorder also holds whatever else the
    // client sent.
    for (const std::string& q : bottom_->SentQueries())
      if (q.rfind("PRESENCE-NOTIFY", 0) == 0) out.push_back(q);
    return out;
  }

  Vo::RefHolder<RecordingTransactionHandler> bottom_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
  FakeBalloonSource source_;
};

// Returns what the command prints, and an empty string if it cannot be started. The exit status is
// dropped, so a missing tool shows up as missing text in the caller's checks.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// The visible text as unrtf and pandoc read the document.
std::pair<std::string, std::string> ReadBack(const std::string& rtf, const std::string& name) {
  const std::string path = std::string(VELDRA_BINARY_DIR) + "/client_telephony_balloon_" + name + ".rtf";
  std::ofstream(path, std::ios::binary) << rtf;
  // Lines without trailing blanks, empty lines left out.
  auto lines = [](const std::string& text) {
    std::string out, line;
    // The added line break flushes a last line that has none. "a  \n\nb" becomes "a\nb\n", which
    // lets the output of two readers with different spacing be searched for the same strings.
    for (char c : text + "\n") {
      if (c != '\n') {
        line += c;
        continue;
      }
      // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
      // line is erased and then skipped as empty.
      line.erase(line.find_last_not_of(" \t\r") + 1);
      if (!line.empty()) out += line + "\n";
      line.clear();
    }
    return out;
  };
  // The unrtf output is converted from CP1252, so that the byte E9 of the comment is compared as
  // the same UTF-8 pair C3 A9 in both results.
  return {lines(RunCommand("unrtf --text " + path + " 2>/dev/null | iconv -f CP1252 -t UTF-8")),
          lines(RunCommand("pandoc -f rtf -t plain --wrap=none " + path + " 2>/dev/null"))};
}

TEST_F(PresenceBalloonTest, IndependentReadersSeeTheTextAndInjectedControlWordsAsLiteralText) {
  const struct {
    const char* name;
    std::map<std::string, std::string> values;
    std::vector<std::string> shown;   // in order
    std::vector<std::string> absent;
  } cases[] = {
      {"two_lines", {{"LOGINSTATE", "LOGIN"}, {"COMMENT", "first line\r\nsecond line"}},
       {"Bob Builder", "first line\nsecond line", "Online", "bob@example.com"}, {}},
      {"no_access", {{"LOGINSTATE", "LOGOUT"}, {"COMMENT", "<NO-ACCESS>"}}, {"Bob Builder", "Offline"}, {"NO-ACCESS"}},
      {"zvk_phone", {{"LOGINSTATE", "LOGIN"}, {"PHONENR", "ZVK:MOBILE"}, {"BUSY", "<YES>"}, {"BUSY1", "<YES>"}},
       {"Online", "In a call", "01777"}, {"ZVK:"}},
      {"injection",
       {{"LOGINSTATE", "LOGIN"},
        {"COMMENT", "{\\field{\\*\\fldinst HYPERLINK \"http://evil.example\"}{\\fldrslt click}} } \\par caf\xe9"},
        {"LOCATION", "room {7}"}},
       {"{\\field{\\*\\fldinst HYPERLINK \"http://evil.example\"}{\\fldrslt click}} } \\par caf\xc3\xa9", "room {7}"}, {}},
  };
  for (const auto& c : cases) {
    // Each case goes through the whole path: properties, document, file, two readers. The
    // properties are in code page bytes, while the expected strings are UTF-8.
    auto bob = Colleague("BOB", c.values);
    const BalloonDocument doc = BuildPresenceDocument(*bob, "", true, source_, "ENGLISH");
    const auto [unrtf, pandoc] = ReadBack(doc.rtf, c.name);
    for (const std::string* text : {&unrtf, &pandoc}) {
      std::size_t at = 0;
      for (const std::string& s : c.shown) {
        const std::size_t found = text->find(s, at);
        EXPECT_NE(found, std::string::npos) << c.name << ": \"" << s << "\" in\n" << *text;
        // The search goes on behind the last match, which checks the order as well as the
        // presence. A string that is not found leaves the position alone, so the later ones are
        // still looked for and one failure does not cause others.
        if (found != std::string::npos) at = found + s.size();
      }
      for (const std::string& s : c.absent) EXPECT_EQ(text->find(s), std::string::npos) << c.name << ": " << s;
    }
    if (std::string(c.name) == "zvk_phone") {
      // PHONENR holds ZVK:MOBILE, so the number is taken from BOB's MOBILE field: 1777, then 01777
      // once localized. The reference itself must not reach the text.
      EXPECT_EQ(doc.phoneNumber, "01777");
      EXPECT_NE(doc.rtf.find("{\\cf1 In a call\\cf0}"), std::string::npos);  // the busy text in red
    }
  }
}

TEST(RtfEscape, ControlCharactersAndCodePageBytesBecomeLiteralText) {
  const struct {
    // Backslash and braces get a backslash in front, a byte above 7F becomes its hex form, and CR
    // LF, LF and CR each give one paragraph mark. A tab becomes a control word whose trailing
    // blank belongs to it, and the bell character is dropped.
    std::string in, out;
  } cases[] = {
      {"a\\b{c}", "a\\\\b\\{c\\}"},
      {"caf\xe9", "caf\\'e9"},
      {"one\r\ntwo\nthree\rfour", "one\\par\r\ntwo\\par\r\nthree\\par\r\nfour"},
      {"tab\there", "tab\\tab here"},
      {"bell\x07", "bell"},
  };
  for (const auto& c : cases) EXPECT_EQ(RtfEscape(c.in), c.out) << c.in;
}

TEST_F(PresenceBalloonTest, ShowsTheBusyTextInRed) {
  ui::Driver driver;
  auto bob = Colleague("BOB", {{"LOGINSTATE", "LOGIN"}, {"BUSY", "<YES>"}, {"BUSY1", "<YES>"}, {"PHONENR", "4711"}});
  PresenceBalloon balloon(source_);
  balloon.SetUser(bob.Get(), nullptr);
  balloon.Popup(nullptr, {100, 100}, true, 1711, false, 500, 0, false);
  ASSERT_TRUE(balloon.GetSafeHwnd());
  // The window paints while messages are handled, so the picture is taken after this.
  driver.Pump();
  const std::string png = VELDRA_BINARY_DIR "/client_telephony_presence_balloon.png";
  ASSERT_TRUE(driver.SavePng(balloon.m_hWnd, png));
  // Red ink (196, 0, 0) in the picture, read back by ImageMagick.
  const std::string count =
      RunCommand("convert " + png + " -fuzz 25% -fill black +opaque 'rgb(196,0,0)' -fill white -opaque 'rgb(196,0,0)' "
          "-format '%[fx:mean*w*h]' info:");
  // The filters leave the red pixels white and all others black, so the mean times width and
  // height is their number: a mean of 0.01 over 200 by 100 pixels is 200. If convert prints
  // nothing, atof gives 0 and the check fails.
  EXPECT_GT(std::atof(count.c_str()), 10.0) << count;
}

TEST_F(PresenceBalloonTest, OffersTheOptionsByWhoAndWhereTheColleagueIs) {
  ui::Driver driver;
  auto own = Colleague("ALICE", {{"LOGINSTATE", "LOGIN"}});
  const struct {
    const char* user;
    const char* login;
    bool phoneAvailable, atTray;
    bool idle, notify;
  } cases[] = {
      {"ALICE", "LOGIN", true, false, false, false},  // the own balloon: no idle option (and online)
      {"BOB", "LOGOUT", false, false, false, true},   // phone unavailable: no idle option
      {"BOB", "LOGIN", true, false, true, false},     // online and free: no notification offer
      {"BOB", "LOGIN", true, true, true, true},       // ... but the notice offers it
      {"BOB", "LOGOUT", true, false, true, true},
  };
  for (const auto& c : cases) {
    // For ALICE the very same object is passed as the colleague and as the own user, which is how
    // her own balloon comes about.
    auto who = std::string(c.user) == "ALICE" ? own : Colleague(c.user, {{"LOGINSTATE", c.login}});
    PresenceBalloon balloon(source_);
    balloon.SetUser(who.Get(), own.Get());
    balloon.Popup(nullptr, {100, 100}, c.phoneAvailable, 777, false, 500, 0, c.atTray);
    ASSERT_TRUE(balloon.GetSafeHwnd());
    // Both pointers are null when the option is not offered, so other code has to test them before
    // use.
    EXPECT_EQ(balloon.IdleCheck() != nullptr, c.idle) << c.user << c.login << c.phoneAvailable << c.atTray;
    EXPECT_EQ(balloon.NotifyWay() != nullptr, c.notify) << c.user << c.login << c.phoneAvailable << c.atTray;
    if (c.notify) {
      // Entry 2 joins the window notice with ALICE's mobile: her GSM field 1700, localized to
      // 01700. The ways carry the own user's numbers, not the colleague's.
      EXPECT_EQ(balloon.NotifyWay()->GetCount(), 7);
      CString item;
      balloon.NotifyWay()->GetLBText(2, item);
      EXPECT_EQ(item, CString(u"GUI, Mobile ( 01700 )"));
    }
    // The phone number is a link only while the phone can be used; the address always.
    EXPECT_EQ(balloon.Document().address, std::string(c.user) == "BOB" ? "bob@example.com" : "");
    // Closed within the case, so the next balloon starts with no other on the screen.
    balloon.DestroyWindow();
  }
}

// The request is sent on closing and not while the options are being changed. An untouched balloon
// must send nothing; one with three changes must send a single request.
TEST_F(PresenceBalloonTest, ClosingSendsOneNotifyRequestOnlyWhenTheOptionsChanged) {
  ui::Driver driver;
  auto own = Colleague("ALICE", {{"LOGINSTATE", "LOGIN"}});
  auto bob = Colleague("BOB", {{"LOGINSTATE", "LOGOUT"}});
  {
    PresenceBalloon balloon(source_);
    balloon.SetUser(bob.Get(), own.Get());
    balloon.Popup(nullptr, {100, 100}, true, 777, false, 500, 0, false);
    driver.Pump();
    balloon.DestroyWindow();
  }
  // Checked between the two balloons, so the one request counted further down belongs to the
  // second.
  EXPECT_TRUE(Notifies().empty());
  {
    PresenceBalloon balloon(source_);
    balloon.SetUser(bob.Get(), own.Get());
    balloon.Popup(nullptr, {100, 100}, true, 777, false, 500, 0, false);
    driver.Pump();
    driver.Click(balloon.NotifyCheck()->m_hWnd);
    // SetCurSel sends no CBN_SELCHANGE to the parent, so the chosen way can reach the request only
    // if the balloon reads the box itself.
    balloon.NotifyWay()->SetCurSel(5);  // "Mobile ( ... )" without GUI
    driver.Click(balloon.IdleCheck()->m_hWnd);
    balloon.DestroyWindow();
    // Asked after the window is gone: the C++ object outlives it and keeps the result of closing.
    EXPECT_TRUE(balloon.IdleOptionChanged());
  }
  // The idle option ends up as a flag on the colleague, apart from the notification request, which
  // explains why two ticked options still make one request.
  EXPECT_TRUE(bob->GetOptionFlag());
  const auto sent = Notifies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("WATCHES=\"BOB\""), std::string::npos) << sent[0];
  // The blank after GSM makes sure that the value ends there. The missing GUI shows that way 5 was
  // used, and the missing REMOVE that this sets up a request and does not withdraw one.
  EXPECT_NE(sent[0].find("PHONE1=ZVK:GSM "), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].find("GUI"), std::string::npos) << sent[0];
  EXPECT_EQ(sent[0].find("REMOVE"), std::string::npos) << sent[0];
}

TEST_F(PresenceBalloonTest, ASecondNoticeForAColleagueClosesTheFirst) {
  ui::Driver driver;
  auto own = Colleague("ALICE", {{"LOGINSTATE", "LOGIN"}});
  auto bob = Colleague("BOB", {{"LOGINSTATE", "LOGIN"}});
  auto carol = Colleague("CAROL", {{"LOGINSTATE", "LOGIN"}});
  // The list holds plain pointers that the test deletes at the end. A closed balloon keeps its
  // place, so the indexes below follow the order of the calls.
  std::vector<PresenceBalloon*> balloons;
  ShowNoticeBalloon(0, true, bob.Get(), own.Get(), balloons, nullptr, source_);
  ShowNoticeBalloon(0, true, carol.Get(), own.Get(), balloons, nullptr, source_);
  ShowNoticeBalloon(1, true, bob.Get(), own.Get(), balloons, nullptr, source_);
  ASSERT_EQ(balloons.size(), 3u);
  // BOB's second notice takes the window of his first, entry 0. CAROL's at entry 1 stays open,
  // since the match is made by colleague.
  EXPECT_FALSE(balloons[0]->GetSafeHwnd());
  EXPECT_TRUE(balloons[1]->GetSafeHwnd());
  ASSERT_TRUE(balloons[2]->GetSafeHwnd());
  EXPECT_NE(balloons[2]->Rtf().find("Bob Builder's phone is not busy (10:15)"), std::string::npos);
  EXPECT_TRUE(::SendMessageW(balloons[2]->m_hWnd, WM_GETICON, ICON_BIG, 0));
  // A notice offers the options unticked: closing it removes the request that caused it.
  UserPresenceInfo request;
  request.user_id = "ALICE";
  request.watches = "BOB";
  request.login_state = kLoginOn;
  request.gui = true;
  // Entered straight into ALICE's properties, where a request made earlier would stand. Without it
  // there would be nothing for the closing notice to remove.
  own->GetProperties().UpdateNotificationRequest(request, true);
  driver.SavePng(balloons[2]->m_hWnd, VELDRA_BINARY_DIR "/client_telephony_notice.png");
  CloseNoticeBalloon(bob.Get(), balloons);
  EXPECT_FALSE(balloons[2]->GetSafeHwnd());
  // Read before the balloons are deleted, so nothing that CAROL's open one does afterwards can
  // enter the count.
  const auto sent = Notifies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("REMOVE"), std::string::npos) << sent[0];
  for (PresenceBalloon* b : balloons) delete b;
}

// A link is recognised by its place in the text, not by its looks. An address or number that a
// colleague writes into the comment must stay plain text, even where it equals a real one.
TEST_F(PresenceBalloonTest, LinksAreOnlyTheNumberAndTheAddressItMade) {
  ui::Driver driver;
  auto bob = Colleague("BOB", {{"LOGINSTATE", "LOGIN"}, {"PHONENR", "4711"},
                               {"COMMENT", "call 4711 or see http://evil.example/"}});
  PresenceBalloon balloon(source_);
  balloon.SetUser(bob.Get(), nullptr);
  balloon.Popup(nullptr, {100, 100}, true, 1711, false, 500, 0, false);
  ASSERT_TRUE(balloon.GetSafeHwnd());
  // Finds the first occurrence of the text, builds the notification the edit control would send
  // for a click on that range, and asks the balloon what it makes of it. No mouse is involved, so
  // nothing is called or opened.
  auto linkAt = [&](const CString& text) {
    FINDTEXTEXW find{};
    // From 0 to -1 is the whole text. FR_DOWN makes the search run forwards.
    find.chrg = {0, -1};
    find.lpstrText = text.GetString();
    balloon.Edit().FindText(FR_DOWN | FR_MATCHCASE, &find);
    ENLINK link{};
    link.msg = WM_LBUTTONDOWN;
    link.chrg = find.chrgText;
    return balloon.LinkOf(link);
  };
  EXPECT_EQ(linkAt(u"bob@example.com").kind, BalloonLink::kMail);
  EXPECT_EQ(linkAt(u"bob@example.com").text, "bob@example.com");
  EXPECT_EQ(linkAt(u"http://evil.example/").kind, BalloonLink::kNone);
  // The search would also match inside 04711, but the comment stands before the phone number in
  // the document, so the first hit is the comment's.
  EXPECT_EQ(linkAt(u"4711").kind, BalloonLink::kNone);  // the same digits in the comment
  EXPECT_EQ(balloon.Document().phoneNumber, "04711");
  EXPECT_EQ(linkAt(u"04711").kind, BalloonLink::kPhone);
}

TEST_F(PresenceBalloonTest, ARepeatedBalloonAsksOnlyForTheRecords) {
  ui::Driver driver;
  auto own = Colleague("ALICE", {{"LOGINSTATE", "LOGIN"}});
  auto bob = Colleague("BOB", {{"LOGINSTATE", "LOGOUT"}, {"PR_STATE", "<state>@WORK</state>"}});
  CachedBalloonSource cached(source_);
  struct Reads {
    int records, descriptions, texts;
  };
  // One entry for each round, compared after the loop. Both balloons share the cached source,
  // which is declared outside the loop so that its contents survive the first one.
  std::vector<Reads> reads;
  for (int i = 0; i < 2; ++i) {
    PresenceBalloon balloon(cached);
    balloon.SetUser(bob.Get(), own.Get());
    // Reset after SetUser, so the counts are those of Popup alone.
    source_.recordReads = source_.descriptionReads = source_.textReads = 0;
    balloon.Popup(nullptr, {100, 100}, true, 777, false, 500, 0, false);
    // Checked in both rounds: the repeated balloon has to show the text as well, not just save the
    // question.
    ASSERT_NE(balloon.Rtf().find("At work"), std::string::npos);
    reads.push_back({source_.recordReads, source_.descriptionReads, source_.textReads});
    balloon.DestroyWindow();
  }
  // The first round must really ask, or the zeros of the second would prove nothing.
  EXPECT_GT(reads[0].descriptions, 0);
  EXPECT_GT(reads[0].texts, 0);
  EXPECT_EQ(reads[1].descriptions, 0);
  EXPECT_EQ(reads[1].texts, 0);
  EXPECT_EQ(reads[1].records, reads[0].records);  // the records are read again: they change
  std::printf("balloon requests: first %d, repeated %d\n", reads[0].records + reads[0].descriptions + reads[0].texts,
              reads[1].records + reads[1].descriptions + reads[1].texts);
}

}  // namespace
}  // namespace telephony

#ifdef TPX_PROGRAM

#include "client_shell/c5_transaction_handler.h"
#include "client_shell/transaction_dispatch.h"
#include "e2e/provider_session.h"
#include "client_doubles/recording_services.h"
#include "client_framework/veldra_events.h"
#include "telephony_e2e_fixture.h"
#include "telephony_ui/dial_window.h"
#include "testing/wait.h"
#include "testing_server/directory_service.h"
#include "testing_server/presence_service.h"
#include "tpxclient/smi.h"
#include "dba/directory.h"

namespace telephony {
namespace {

// The presence client on the real client library and provider program, attached to the test
// server with the services `Serve` gives it.
class BalloonSession : public e2e::ProviderSessionTest {
 protected:
  // Called by SetUp after the base session is set up and before the client attaches, so the
  // services are in place when the first request arrives.
  virtual void Serve() = 0;
  void SetUp() override {
    ProviderSessionTest::SetUp();
    ClientUserPresence::SetMonitorSendPause(0);
    Serve();
    StartAttached("Zovaclient");
    handler_ = Vo::RefHolder<C5TransactionHandlerImpl>::Adopt(new C5TransactionHandlerImpl(own_address_));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(new ClientUserPresenceImpl(handler_.Get()));
  }
  void TearDown() override {
    // The reverse of SetUp: the client goes before its handler, and both before the session with
    // the server they talk to.
    client_->Shutdown();
    client_.Reset();
    handler_.Reset();
    ClientUserPresence::SetMonitorSendPause(3);
    ProviderSessionTest::TearDown();
  }

  Vo::RefHolder<C5TransactionHandlerImpl> handler_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
};

// The balloon's notification request through the real client library and provider program to the
// test server's presence peer.
class BalloonThroughTheLibrary : public BalloonSession {
 protected:
  void Serve() override { presence_.Serve(*server_); }
  void SetUp() override {
    BalloonSession::SetUp();
    source_.users["BOB"] = {{"NAME", "Bob Builder"}};
    source_.users["ALICE"] = {{"PHONE", "100"}};
  }
  std::vector<std::string> Notifies() const {
    std::vector<std::string> out;
    // Taken from the requests the server's peer received, so a request lost on the way counts as
    // not sent.
    for (const std::string& r : presence_.Requests())
      if (r.rfind("PRESENCE-NOTIFY", 0) == 0) out.push_back(r);
    return out;
  }

  testing_server::PresenceService presence_;
  FakeBalloonSource source_;
};

TEST_F(BalloonThroughTheLibrary, ClosingChangedOptionsSendsOneRequestAndUnchangedNone) {
  ui::Driver driver;
  auto own = Vo::RefHolder<ClientUserPresence>::Adopt(new ClientUserPresence("ALICE", "", false, client_.Get()));
  auto bob = Vo::RefHolder<ClientUserPresence>::Adopt(new ClientUserPresence("BOB", "", false, client_.Get()));
  bob->SetMonitoringFlag(true);
  bob->SetLastStatus(1);
  bob->GetProperties().SetProperty("LOGINSTATE", "LOGOUT");
  const struct {
    bool tick;
    int way;
    std::size_t sent;
  } cases[] = {
      {false, 0, 0},  // unchanged: nothing
      {true, 1, 1},   // "GUI, Phone ...": GUI and ZVK:PHONE
  };
  // The cases run in this order on one server and its list of requests is not cleared between
  // them: sent is the total so far, 0 and then 1.
  for (const auto& c : cases) {
    PresenceBalloon balloon(source_);
    balloon.SetUser(bob.Get(), own.Get());
    balloon.Popup(nullptr, {100, 100}, true, 777, false, 500, 0, false);
    // Offered because BOB is logged out. The notification box is there even when it is left
    // unticked.
    ASSERT_TRUE(balloon.NotifyCheck());
    if (c.tick) driver.Click(balloon.NotifyCheck()->m_hWnd);
    balloon.NotifyWay()->SetCurSel(c.way);
    balloon.DestroyWindow();
    if (c.sent) {
      // The request travels through another program and arrives some time after the window has
      // closed, so the test polls for it. Without a wait the count could still be 0.
      ASSERT_TRUE(testing_support::PollUntil([&] { return !Notifies().empty(); }));
    }
    // The count over both cases: a request the unchanged balloon sent late shows here too.
    const auto sent = Notifies();
    ASSERT_EQ(sent.size(), c.sent);
    if (c.sent) {
      EXPECT_NE(sent[0].find("WATCHES=\"BOB\""), std::string::npos) << sent[0];
      EXPECT_NE(sent[0].find("PHONE1=ZVK:PHONE"), std::string::npos) << sent[0];
      // The leading blank makes GUI a word of its own in the request. Way 1 asks for both the
      // window notice and the phone, in contrast to a way without GUI.
      EXPECT_NE(sent[0].find(" GUI"), std::string::npos) << sent[0];
      EXPECT_EQ(sent[0].find("REMOVE"), std::string::npos) << sent[0];
    }
  }
}


// The balloon's reads through the directory library, the real provider program and the test
// server's directory: a repeated balloon for the same colleague asks only for the user records.
// The requests are counted where they arrive, at the server.
class BalloonHoverCost : public BalloonSession {
 protected:
  void Serve() override { directory_.Serve(*server_); }
  void SetUp() override {
    BalloonSession::SetUp();
    DBA_Exit();
    // The library is closed and opened again for TESTSRV, and the records are stored after that.
    // The user fields lie in the server's own domain, the presence texts and field descriptions in
    // its $SYSTEM domain with the language as key.
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    for (auto [domain, cls, object, key, value] :
         {std::tuple{"TESTSRV", "USER", "BOB", "NAME", "Bob Builder"},
          {"TESTSRV", "USER", "BOB", "SMTP", "bob@example.com"},
          {"TESTSRV", "USER", "ALICE", "PHONE", "100"},
          {"TESTSRV/$SYSTEM", "STRINGPRESENCE", "LOGOUT", "ENGLISH", "Logged off"},
          {"TESTSRV/$SYSTEM", "STRINGPRESENCE", "@WORK", "ENGLISH", "At work"},
          {"TESTSRV/$SYSTEM", "FIELDDESC", "PHONE#", "ENGLISH", "Phone"}})
      directory_.Put(testing_server::DirectoryRecord(domain, cls, object, key, value));
  }
  void TearDown() override {
    // The directory library is closed while the provider and the server are still up, and the
    // session is taken down after that.
    DBA_Exit();
    BalloonSession::TearDown();
  }
  // Directory requests the server has received so far.
  std::size_t DirectoryRequests() const {
    std::size_t n = 0;
    for (const auto& r : server_->ReceivedMessages()) {
      const std::uint32_t type = r.message.request_type();
      // Each comparison adds 0 or 1. Requests of other types, such as those of attaching, are left
      // out, and as the count runs from the start of the session, callers must take differences.
      n += type == SMI_DBA_READ || type == SMI_DBA_WRITE || type == SMI_DBA_DELETE || type == SMI_DBA_LOCK;
    }
    return n;
  }

  testing_server::DirectoryService directory_;
};

TEST_F(BalloonHoverCost, ARepeatedHoverReadsNoDescriptionsOrPresenceTexts) {
  ui::Driver driver;
  auto own = Vo::RefHolder<ClientUserPresence>::Adopt(new ClientUserPresence("ALICE", "", false, client_.Get()));
  auto bob = Vo::RefHolder<ClientUserPresence>::Adopt(new ClientUserPresence("BOB", "", false, client_.Get()));
  bob->SetMonitoringFlag(true);
  bob->SetLastStatus(1);
  bob->GetProperties().SetProperty("LOGINSTATE", "LOGOUT");
  bob->GetProperties().SetProperty("PR_STATE", "<state>@WORK</state>");
  DirectoryBalloonSource directory;
  // The cache lies over the real directory source and outlives both balloons, so the second one
  // finds the texts the first has fetched.
  CachedBalloonSource cached(directory);
  std::vector<std::size_t> requests;
  std::vector<double> millis;
  for (int i = 0; i < 2; ++i) {
    PresenceBalloon balloon(cached);
    balloon.SetUser(bob.Get(), own.Get());
    const std::size_t before = DirectoryRequests();
    const auto start = std::chrono::steady_clock::now();
    balloon.Popup(nullptr, {100, 100}, true, 777, false, 500, 0, false);
    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // Can be read straight after Popup, because the balloon has its texts by then, as the checks
    // below confirm; nothing is still on its way.
    requests.push_back(DirectoryRequests() - before);
    ASSERT_NE(balloon.Rtf().find("At work"), std::string::npos);
    ASSERT_NE(balloon.Rtf().find("Logged off"), std::string::npos);
    ASSERT_TRUE(balloon.NotifyWay());
    CString item;
    balloon.NotifyWay()->GetLBText(1, item);
    // The number appears as it is stored, 100 without a leading 0: the directory source localizes
    // it, not the fake one of the other tests.
    EXPECT_EQ(item, CString(u"GUI, Phone ( 100 )"));
    balloon.DestroyWindow();
  }
  // The second balloon reads the colleague's NAME and SMTP and the own numbers again, nothing else.
  EXPECT_LT(requests[1], requests[0]);
  // An exact number: a field added to or taken from the records the balloon reads changes it. The
  // times printed below are for information and are not checked.
  EXPECT_EQ(requests[1], 6u) << requests[0];
  std::printf("balloon hover through the provider: first %zu requests in %.1f ms, repeated %zu requests in %.1f ms\n",
              requests[0], millis[0], requests[1], millis[1]);
}


// The balloon's owner as the presence windows are: a clicked link of the balloon is acted on.
class LinkOwner : public CWnd {
 public:
  PresenceBalloon* balloon = nullptr;
  bool acted = false;

 protected:
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    const auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Set anew by each link notification, so it tells what the last one led to. The test clears it
    // before each case, since a click on plain text may bring no notification at all.
    if (balloon && header->code == EN_LINK) acted = balloon->ActOnLink(*reinterpret_cast<const ENLINK*>(lParam));
    *result = 0;
    // Each notification counts as handled with result 0, so nothing is passed on to the base
    // class.
    return TRUE;
  }
};

// The main window's side of the mail-to event.
class MailToWindow : public CWnd {
 public:
  std::vector<std::string> addresses;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == veldra::VeldraMessage() && wParam == static_cast<WPARAM>(veldra::Ev::MailTo)) {
      // The event carries its text in lParam, and TakeVeldra is what gets it out. If it yields
      // nothing, no address is noted, but the event is still answered.
      if (auto text = veldra::TakeVeldra<veldra::Ev::MailTo>(lParam)) addresses.emplace_back(text->GetString());
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Clicks on the balloon's links act: the number is called at the test server's phone device, the
// address opens a message through the main window; the comment's copy of the digits does neither.
class BalloonLinks : public TelephonyEndToEnd {
 protected:
  void SetUp() override {
    TelephonyEndToEnd::SetUp();
    ClientUserPresence::SetMonitorSendPause(0);
    // The presence side talks to a recorder, while the telephone side of the base fixture talks to
    // the test server's CTI device. The phone link needs a real device, the presence data does
    // not.
    bottom_ = Vo::RefHolder<RecordingTransactionHandler>::Adopt(new RecordingTransactionHandler("ZVK:SYS/ALICE"));
    client_ = Vo::RefHolder<ClientUserPresenceImpl>::Adopt(new ClientUserPresenceImpl(bottom_.Get()));
    source_.users["BOB"] = {{"NAME", "Bob Builder"}, {"SMTP", "bob@example.com"}};
    DialServices services;
    services.host = &host_;
    services.telephone = &own_;
    // The dial services are shared by the whole program and hold pointers to members of this
    // fixture, so they must be set before a link is clicked.
    SetDialServices(services);
    MonitorOwnPhone();
  }
  void TearDown() override {
    // Cleared first, before the host and the telephone they point to are taken down.
    SetDialServices({});
    client_->Shutdown();
    client_.Reset();
    bottom_.Reset();
    ClientUserPresence::SetMonitorSendPause(3);
    TelephonyEndToEnd::TearDown();
  }
  Vo::RefHolder<RecordingTransactionHandler> bottom_;
  Vo::RefHolder<ClientUserPresenceImpl> client_;
  FakeBalloonSource source_;
};

TEST_F(BalloonLinks, APhoneLinkCallsAndAMailLinkOpensAMessage) {
  ui::Driver driver;
  MailToWindow mainWindow;
  mainWindow.CreateEx(0, AfxRegisterWndClass(0), u"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
  doubles::RecordingMainFrame mainFrame;
  mainFrame.window = mainWindow.m_hWnd;
  // The mail event reaches the window through the installed main frame. Both are local variables,
  // so the frame is taken out again at the end of the test.
  client::InstallMainFrame(&mainFrame);
  LinkOwner owner;
  owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_POPUP | WS_VISIBLE, 600, 10, 40, 40, nullptr, nullptr);
  auto bob = Vo::RefHolder<ClientUserPresence>::Adopt(new ClientUserPresence("BOB", "", false, client_.Get()));
  bob->SetMonitoringFlag(true);
  bob->SetLastStatus(1);
  bob->GetProperties().SetProperty("LOGINSTATE", "LOGIN");
  bob->GetProperties().SetProperty("PHONENR", "4711");
  bob->GetProperties().SetProperty("COMMENT", "call 4711");
  const struct {
    const char* name;
    const char16_t* text;  // where the click lands
    bool acts;
    const char* called;    // the number the device is asked to call ("": none)
    const char* mailedTo;  // the address of the new message ("": none)
  } cases[] = {
      {"comment", u"4711", false, "", ""},  // the digits of the comment
      {"phone", u"04711", true, "04711", ""},
      {"mail", u"bob@example.com", true, "", "bob@example.com"},
  };
  for (const auto& c : cases) {
    PresenceBalloon balloon(source_);
    owner.balloon = &balloon;
    owner.acted = false;
    balloon.SetUser(bob.Get(), nullptr);
    // The owner is the parent window, and so the one that receives the link notifications of the
    // balloon.
    balloon.Popup(&owner, {100, 100}, true, 1711, false, 500, 0, false);
    ASSERT_TRUE(balloon.GetSafeHwnd());
    driver.Pump();
    FINDTEXTEXW find{};
    find.chrg = {0, -1};
    find.lpstrText = c.text;
    // FindText gives -1 for text that is not there, and a click would then land at a meaningless
    // place.
    ASSERT_GE(balloon.Edit().FindText(FR_DOWN | FR_MATCHCASE, &find), 0) << c.name;
    // The second character of the match, with a few pixels added, puts the click inside the text
    // and not on its border. For "4711" this is the 7 in the comment.
    const CPoint at = balloon.Edit().PosFromChar(static_cast<UINT>(find.chrgText.cpMin + 1));
    const std::size_t before = cti_.Requests().size();
    driver.Click(ui::Driver::ScreenPoint(balloon.Edit().m_hWnd, {at.x + 2, at.y + 4}));
    EXPECT_EQ(owner.acted, c.acts) << c.name;
    if (*c.called) {
      // Waits for the device's event and the command's answer. The last request must then be a
      // PHONECALL with the localized 04711, not the 4711 of the property.
      Deliver(1, 1);
      const auto requests = cti_.Requests();
      ASSERT_GT(requests.size(), before);
      EXPECT_EQ(requests.back().rfind("PHONECALL", 0), 0u) << requests.back();
      EXPECT_NE(requests.back().find(c.called), std::string::npos) << requests.back();
    } else {
      EXPECT_EQ(cti_.Requests().size(), before) << c.name;
    }
    // Lets a waiting mail event reach the main window before the addresses are compared. The
    // comparison covers the whole list, so a phone link that also opened a message would fail.
    driver.Pump();
    EXPECT_EQ(mainWindow.addresses, *c.mailedTo ? std::vector<std::string>{c.mailedTo} : std::vector<std::string>{});
    mainWindow.addresses.clear();
    // A link closes the balloon once acted on, a click on other text closes it as well.
    EXPECT_FALSE(::IsWindow(balloon.m_hWnd)) << c.name;
    // Needed when the check above has failed: the test goes on, and a balloon left open would
    // stand in the way of the next case.
    if (balloon.GetSafeHwnd()) balloon.DestroyWindow();
  }
  client::InstallMainFrame(nullptr);
  owner.DestroyWindow();
  mainWindow.DestroyWindow();
}

}  // namespace
}  // namespace telephony

#endif  // TPX_PROGRAM
