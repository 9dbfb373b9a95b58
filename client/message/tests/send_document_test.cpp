// The send document against fake send services and a fake window: the reply and forward
// subjects and addressees, the unique names of saved messages, the refusals of a send and what
// a submitted one hands to the library, and the forward batch while the user-interface thread
// goes on dispatching.
#include "message/send_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "client_entries/file_object.h"
#include "client_framework/veldra_events.h"
#include "client_options/options.h"
#include "forward_batch_run.h"
#include "message_fakes.h"
#include "testing/root_fixture.h"
#include "testing/wait.h"
#include "win32/message.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/window.h"

namespace {

using directory::DbaObject;
using message::JobAddress;
using message::RecipientLine;
using Strings = std::vector<std::string>;

TEST(SendDocumentSubjects, ReplyAndForwardPrefixes) {
  struct Case {
    const char* subject;
    const char* reply;
    const char* forward;
  } cases[] = {
      {"Lunch", "RE: Lunch", "FW: Lunch"},
      {"RE: Lunch", "RE: RE: Lunch", "FW: RE: Lunch"},      // a single "RE: " gets a second
      {"RE: RE: Lunch", "RE: RE: Lunch", "FW: RE: RE: Lunch"},  // kept as it is
      {"re: Re: x", "re: Re: x", "FW: re: Re: x"},
      {"FW: memo", "RE: FW: memo", "FW: memo"},
      {"fw:memo", "RE: fw:memo", "fw:memo"},
      {"Fw: memo", "RE: Fw: memo", "Fw: memo"},
      {"", "RE: ", "FW: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message::ReplySubject(c.subject), c.reply) << c.subject;
    EXPECT_EQ(message::ForwardSubject(c.subject), c.forward) << c.subject;
  }
}

Strings Names(const std::vector<DbaObject>& list) {
  Strings names;
  for (const auto& o : list) names.push_back(o.GetName());
  return names;
}

// A resolved contact without a directory behind it.
DbaObject Contact(const std::string& name, int database) {
  DbaObject o;
  o.Set(name, database, true, false);
  return o;
}

TEST(SendDocumentReply, ToAllLeavesOutTheUserAndFallsBackToTheSender) {
  const DbaObject sender = Contact("CARL", 0), me = Contact("ALICE", 0), mePrivate = Contact("ALICE", 1),
                  bob = Contact("BOB", 0), dan = Contact("DAN", 0);
  DbaObject meUnresolved;
  meUnresolved.SetUnresolved("ALICE");
  struct Case {
    const char* what;
    std::vector<DbaObject> to, cc;
    bool toAll;
    Strings wantTo, wantCc;
  } cases[] = {
      {"only recipient was the user", {me}, {}, true, {"CARL"}, {}},
      {"not to all", {me, bob}, {dan}, false, {"CARL"}, {}},
      {"others in To and CC", {me, bob}, {dan}, true, {"CARL", "BOB"}, {"DAN"}},
      {"the user's private entry stays", {mePrivate}, {}, true, {"CARL", "ALICE"}, {}},
      {"only CC left", {me}, {dan}, true, {"CARL"}, {"DAN"}},
      {"an unresolved entry of the name stays", {meUnresolved}, {}, true, {"CARL", "ALICE"}, {}},
  };
  for (const Case& c : cases) {
    const message::ReplyLines lines = message::ReplyAddressees(sender, c.to, c.cc, "ALICE", c.toAll);
    EXPECT_EQ(Names(lines.to), c.wantTo) << c.what;
    EXPECT_EQ(Names(lines.cc), c.wantCc) << c.what;
  }
}

TEST(SendDocumentSave, UniqueNamesCountUpThenTakeRandomNumbers) {
  std::set<std::string> taken = {"/f/Memo.txt", "/f/Memo(1).txt"};
  auto exists = [&taken](const std::string& p) { return taken.count(p) != 0; };
  unsigned next = 5000;
  auto random = [&next] { return next++; };
  EXPECT_EQ(message::UniqueSaveName("/f/Other.txt", exists, random), "/f/Other.txt");
  EXPECT_EQ(message::UniqueSaveName("/f/Memo.txt", exists, random), "/f/Memo(2).txt");
  for (int i = 2; i < 200; ++i) taken.insert("/f/Memo(" + std::to_string(i) + ").txt");
  EXPECT_EQ(message::UniqueSaveName("/f/Memo.txt", exists, random), "/f/Memo(5000).txt");
  // Every try taken: no name after 299 of them.
  int tries = 0;
  EXPECT_EQ(message::UniqueSaveName("/f/Memo.txt", [&tries](const std::string&) { return ++tries, true; }, random), "");
  EXPECT_EQ(tries, 300);  // the name itself and 299 numbered ones
}

// A send document over fake services that record what the library would get.
class SendDocumentTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    CSendDoc::PendingSends().clear();
    services.ownAddress = [] { return std::string("ZVK:TESTSRV/ALICE"); };
    services.newDocumentNumber = [this] { return nextMid; };
    services.sendOne = [this](const message::SendRequest& r, const std::string& to, t_send& out) {
      requests.push_back(r);
      sentTo.push_back({to});
      out.set_recipient(to);
      return libraryAccepts;
    };
    services.sendList = [this](const message::SendRequest& r, const std::vector<std::string>& to, t_send& out) {
      requests.push_back(r);
      sentTo.push_back(to);
      out.set_recipient(to.front());
      return libraryAccepts;
    };
    services.error = [this](unsigned id) { errors.push_back(id); };
    services.inboxPolling = [this] { ++polls; };
    services.sendAppointment = [this](const message::SendRequest& r, const std::string& owner) {
      requests.push_back(r);
      sentTo.push_back({"appointment " + owner});
      return true;
    };
    services.sendInvitation = [this](const message::SendRequest& r, const std::vector<std::string>& to) {
      requests.push_back(r);
      sentTo.push_back({"invitation " + std::to_string(to.size())});
      return true;
    };
  }
  void TearDown() override {
    CSendDoc::PendingSends().clear();
    RootTest::TearDown();
  }
  std::unique_ptr<CSendDoc> Doc() {
    auto doc = std::make_unique<CSendDoc>(services);
    doc->Core().SetWindow(&window);
    doc->Core().SetSendOptions(&window);
    doc->SetRecipientFields(&window);
    doc->SetEditor(&window);
    doc->Core().SetViewKind(message::kViewText);
    return doc;
  }

  message::SendServices services = message::SendServices::Default();
  message_test::FakeWindow window;
  std::vector<message::SendRequest> requests;
  std::vector<Strings> sentTo;
  std::vector<unsigned> errors;
  std::uint32_t nextMid = 700;
  bool libraryAccepts = true;
  int polls = 0;
};

TEST_F(SendDocumentTest, RefusalsKeepTheWindowOpen) {
  struct Case {
    const char* what;
    std::function<void(message_test::FakeWindow&, message::SendServices&)> setup;
    std::vector<unsigned> errors;
    Strings calls;
  } cases[] = {
      {"no recipient", [](auto&, auto&) {}, {9018}, {}},
      {"resolver failed", [](auto& w, auto&) { w.resolveFails = true; }, {}, {}},
      {"empty subject, may not omit it, dialog off",
       [](auto& w, auto& s) {
         w.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
         w.subject.clear();
         // Not allowed to omit it, the dialog switched off.
         s.emptySubject = [] { return veldra::addressing::DecideEmptySubject(false, true, [] { return true; }); };
       },
       {}, {"FocusSubject"}},
      {"empty subject, the user said no",
       [](auto& w, auto& s) {
         w.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
         s.emptySubject = [] { return veldra::addressing::DecideEmptySubject(true, false, [] { return false; }); };
       },
       {}, {"FocusSubject"}},
      {"save failed",
       [](auto& w, auto&) {
         w.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
         w.subject = "x";
         w.saves = false;
       },
       {11000}, {}},
      {"library refused",
       [](auto& w, auto&) {
         w.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
         w.subject = "x";
       },
       {9019}, {}},
  };
  for (const Case& c : cases) {
    window = message_test::FakeWindow{};
    window.subject = "";
    errors.clear();
    message::SendServices saved = services;
    c.setup(window, services);
    libraryAccepts = std::string(c.what) != "library refused";
    auto doc = Doc();
    EXPECT_EQ(doc->Send(), 0) << c.what;
    EXPECT_EQ(errors, c.errors) << c.what;
    EXPECT_EQ(window.calls, c.calls) << c.what;  // never "Destroy"
    EXPECT_TRUE(CSendDoc::PendingSends().empty()) << c.what;
    services = saved;
  }
}

TEST_F(SendDocumentTest, SingleAndMultipleSendsAndTheirPendingEntries) {
  window.subject = "Quarterly figures";
  window.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
  window.lineFlags[RecipientLine::To] = {1};
  auto doc = Doc();
  doc->SetImportance(2);
  doc->SetTracking({TRUE, FALSE, TRUE, FALSE});
  ASSERT_EQ(doc->Send(), 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].flags, 0x100u | 0x400u | 0xC0u);
  EXPECT_EQ(requests[0].noPreferred, message::TS_FLAGS_NOPREFERRED);
  EXPECT_EQ(requests[0].mid, 700u);
  // The saved body goes as it is: nothing to pack.
  EXPECT_NE(requests[0].format, message::kFormatPmf);
  std::ifstream sent(requests[0].file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sent), {}), "body");
  EXPECT_EQ(window.calls, Strings{"Destroy"});
  EXPECT_EQ(doc->Core().Window(), nullptr);
  ASSERT_EQ(CSendDoc::PendingSends().size(), 1u);

  // Three recipients, one of them without the preferred service flag: one list send, three
  // pending entries with consecutive ids.
  CSendDoc::PendingSends().clear();
  requests.clear();
  window = message_test::FakeWindow{};
  window.subject = "All hands";
  window.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}, {"ZVK:TESTSRV/CAROL", ""}};
  window.lines[RecipientLine::Cc] = {{"ZVK:TESTSRV/DAVE", ""}};
  window.lineFlags[RecipientLine::To] = {1, 1};
  nextMid = 900;
  ASSERT_EQ(Doc()->Send(), 1);
  ASSERT_EQ(sentTo.back(), (Strings{"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL", "ZVK:TESTSRV/DAVE"}));
  EXPECT_EQ(requests[0].noPreferred, 0u);  // not every recipient asked for it
  EXPECT_EQ(requests[0].format, message::kFormatPmf);  // packed: a CC line and several To entries
  ASSERT_EQ(CSendDoc::PendingSends().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(CSendDoc::PendingSends()[i].mid, 900 + i);
    EXPECT_EQ(CSendDoc::PendingSends()[i].record.recipient(), sentTo.back()[i]);
  }
}

// The frame's message windows: one fake window for every mode, or none.
struct FakeWindows : message::MessageWindows {
  message_test::FakeWindow* window = nullptr;
  Strings calls;
  message::MessageWindow* Create(const std::string&, int mode) override {
    calls.push_back("Create " + std::to_string(mode));
    return window;
  }
  message::MessageWindow* Preview() override {
    calls.push_back("Preview");
    return window;
  }
  void PostCommand(message::MessageWindow&, unsigned command) override {
    calls.push_back("Command " + std::to_string(command));
  }
  void StartReadCountdown(std::uint32_t mid) override { calls.push_back("Countdown " + std::to_string(mid)); }
};

// A text document that keeps its own file sends that file; its own container goes as text under
// the same name ending in "txt", and when that copy cannot be made the save error shows and the
// container itself goes.
TEST_F(SendDocumentTest, AnEditorsOwnFileIsSentAndItsContainerAsText) {
  const std::string blocked = (root() / "blocked.txt").string();
  std::filesystem::create_directories(blocked);  // a folder where the copy would go
  struct Case {
    std::string own, sent;
    std::uint32_t format;  // 0: the detector's
    std::vector<unsigned> errors;
  } cases[] = {
      {(root() / "note.PMF").string(), (root() / "note.txt").string(), CVL_MSK_ASC, {}},
      {(root() / "note.txt").string(), (root() / "note.txt").string(), 0, {}},
      {(root() / "blocked.pmf").string(), (root() / "blocked.pmf").string(), 0, {11000}},
  };
  for (const Case& c : cases) {
    window = message_test::FakeWindow{};
    window.subject = "Note";
    window.body = "the note";
    window.ownFile = c.own;
    window.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
    requests.clear();
    errors.clear();
    ASSERT_EQ(Doc()->Send(), 1) << c.own;
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].file, c.sent);
    EXPECT_EQ(requests[0].format, c.format ? c.format : cvl_GetFileFormat(c.sent.c_str())) << c.own;
    std::ifstream in(c.sent, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the note");
    EXPECT_EQ(errors, c.errors) << c.own;
  }
}

// Entries typed into the lines go to the front of the recent recipients, the last typed first;
// a send refused before that leaves the list alone.
TEST_F(SendDocumentTest, TypedEntriesLeadTheRecentRecipients) {
  COptions options;
  options.AddRecentRecipient(u"carl@example.org");
  options.AddRecentRecipient(u"anna@example.org");
  message::SetRecentRecipientsOptions(&options);
  services.recentRecipient = message::SendServices::Default().recentRecipient;
  window.subject = "Hello";
  window.lines[RecipientLine::To] = {{"ZVK:SMTP/carl@example.org", ""}};
  window.typed = {"carl@example.org", "bert@example.org"};
  window.resolveFails = true;
  EXPECT_EQ(Doc()->Send(), 0);
  EXPECT_EQ(options.RecentRecipients(), (std::vector<CString>{u"anna@example.org", u"carl@example.org"}));
  window.resolveFails = false;
  EXPECT_EQ(Doc()->Send(), 1);
  message::SetRecentRecipientsOptions(nullptr);
  EXPECT_EQ(options.RecentRecipients(),
            (std::vector<CString>{u"bert@example.org", u"carl@example.org", u"anna@example.org"}));
}

// A document made from a list entry by its kind; a web favourite's address is pasted into the
// body when the window opens, once, in the form of the view.
TEST_F(SendDocumentTest, ListEntriesAndFileListsMakeTheirDocuments) {
  const std::string favourite = (root() / "Example Site.url").string();
  std::ofstream(favourite) << "[InternetShortcut]\r\nURL=https://example.org/a\r\n";
  const std::string file = (root() / "letter.txt").string();
  std::ofstream(file) << "letter";
  message::JournalServices journal = message::JournalServices::Default();
  journal.readRecord = [](std::uint32_t mid, directory::JRNREC& r, std::uint32_t kind) {
    r = directory::JRNREC::Ask();
    r.set_kind(kind);
    r.set_u32(directory::jrn::kMid, mid);
    r.set_text(directory::jrn::kSubject, 80, "Stored");
    return true;
  };
  auto entry = [](std::uint32_t kind, const std::string& name, std::int32_t number) {
    CFileObject e;
    e.kind = kind;
    e.name = name;
    e.number = number;
    return e;
  };
  struct Case {
    CFileObject entry;
    bool made;
    std::string subject, paste, source;
    std::uint32_t mid;
  } cases[] = {
      {entry(40, favourite, 0), true, "Example Site", "https://example.org/a", "", 0},
      {entry(41, "", 7), true, "Stored", "", "", 7},
      {entry(52, "", 9), true, "Stored", "", "", 9},
      {entry(44, file, 0), true, "", "", file, 0},
      {entry(46, "Bob", 0), false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    CSendDoc doc(services, journal);
    EXPECT_EQ(doc.CreateFromEntry(c.entry, false), c.made) << c.entry.kind;
    EXPECT_EQ(doc.Subject(), c.subject) << c.entry.kind;
    EXPECT_EQ(doc.PasteText(), c.paste) << c.entry.kind;
    EXPECT_EQ(doc.SourcePath(), c.source) << c.entry.kind;
    EXPECT_EQ(doc.Mid(), c.mid) << c.entry.kind;
  }
  for (const auto& [viewKind, inserted] : {std::pair{message::kViewText, std::string("\n\nhttps://example.org/a")},
                                           std::pair{message::kViewHtml,
                                                     std::string("<DIV></DIV><DIV></DIV><DIV>https://example.org/a</DIV>")}}) {
    window = message_test::FakeWindow{};
    FakeWindows windows;
    windows.window = &window;
    CSendDoc doc(services, journal);
    doc.SetWindows(&windows);
    doc.SetEditor(&window);
    ASSERT_TRUE(doc.CreateFromEntry(cases[0].entry, false));
    doc.Core().SetViewKind(viewKind);
    ASSERT_EQ(doc.Open(1, 0), 1);
    ASSERT_EQ(doc.Open(1, 0), 1);  // pasted once
    EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "Insert " + inserted), 1) << viewKind;
    EXPECT_EQ(doc.PasteText(), "");
  }

  CVL_FILELIST files = {cvl_MakeFileSpec(file.c_str(), "", CVL_MSK_ASC), cvl_MakeFileSpec(favourite.c_str(), "", 0)};
  CSendDoc list(services);
  list.CreateFromFileList(files, false);
  ASSERT_EQ(list.Core().Files().parts.size(), 2u);
  EXPECT_STREQ(list.Core().Files().parts[0].path, file.c_str());
  EXPECT_STREQ(list.Core().Files().parts[1].path, favourite.c_str());
}

// The window's title and caption kind by what the document holds; the preview pane gets none.
TEST_F(SendDocumentTest, TitlesFollowTheDocument) {
  const std::string file = (root() / "letter.txt").string();
  std::ofstream(file) << "letter";
  struct Case {
    const char* what;
    std::function<void(CSendDoc&)> make;
    int mode;
    Strings titles;
  } cases[] = {
      {"hidden forward", [](CSendDoc& d) { d.SetHiddenForward(true); }, 1, {"Title Forward 9226"}},
      {"local file", [&file](CSendDoc& d) { d.Create(file, 0, false, false); }, 1, {"Title letter.txt 966"}},
      {"new, no subject", [](CSendDoc&) {}, 1, {"Title <Untitled> 9226"}},
      {"meeting", [](CSendDoc& d) { d.SetMessageKind(51), d.SetSubject("Plan"); }, 1, {"Title Plan 9224"}},
      {"appointment", [](CSendDoc& d) { d.SetMessageKind(52), d.SetSubject("Dentist"); }, 2, {"Title Dentist 9225"}},
      {"preview", [](CSendDoc& d) { d.SetSubject("Plan"); }, 0, {}},
  };
  for (const Case& c : cases) {
    window = message_test::FakeWindow{};
    window.mode = c.mode;
    CSendDoc doc(services);
    c.make(doc);
    doc.Core().SetWindow(&window);
    doc.SetTitleText();
    EXPECT_EQ(window.calls, c.titles) << c.what;
  }
}

// A reply and a forward retitle the window and hand the quoted message's header to a text or
// HTML editor; other editors get none.
TEST_F(SendDocumentTest, RepliesAndForwardsWriteTheQuotedHeader) {
  directory::JRNREC record = directory::JRNREC::Ask();
  record.set_kind(41);
  record.set_u32(directory::jrn::kMid, 31);
  record.set_text(directory::jrn::kSubject, 80, "Offer");
  message::JournalInfoServices info;
  info.sender = [](std::uint32_t, std::uint32_t, directory::AddressWindowResult&) { return false; };
  info.field = [](int field, const directory::JRNREC&) {
    return field == message::kFieldDate ? std::string("Mon 3") : "field " + std::to_string(field);
  };
  struct Case {
    int viewKind;
    bool reply;
    bool quoted;
    std::string title;
  } cases[] = {
      {message::kViewText, true, true, "Title RE: Offer 9226"},
      {message::kViewHtml, false, true, "Title FW: Offer 9226"},
      {message::kViewVoice, true, false, "Title RE: Offer 9226"},
  };
  for (const Case& c : cases) {
    window = message_test::FakeWindow{};
    CSendDoc doc(services, message::JournalServices::Default(), info);
    doc.Core().SetWindow(&window);
    doc.SetEditor(&window);
    doc.Core().SetViewKind(c.viewKind);
    doc.Core().Journal().SetRecord(record);
    doc.SetSubject("Offer");
    ASSERT_EQ(c.reply ? doc.Reply(false) : doc.Forward(), 1);
    Strings shown;
    for (const std::string& call : window.calls)
      if (call.rfind("Title ", 0) == 0 || call.rfind("Info ", 0) == 0) shown.push_back(call);
    ASSERT_FALSE(shown.empty()) << c.viewKind;
    EXPECT_EQ(shown[0], c.title) << c.viewKind;
    ASSERT_EQ(shown.size(), c.quoted ? 2u : 1u) << c.viewKind;
    if (c.quoted) {
      EXPECT_EQ(shown[1].rfind("Info ", 0), 0u);
      EXPECT_NE(shown[1].find("|Mon 3|"), std::string::npos) << shown[1];
      EXPECT_EQ(shown[1].substr(shown[1].size() - 6), "|Offer") << shown[1];
    }
  }
}

// An invitation's answer goes to the server before its entry is deleted; an answer that could
// not be sent keeps the entry, and other answers or a document without invitation send nothing.
TEST_F(SendDocumentTest, AnsweringAnInvitationReportsThenDeletesIt) {
  struct Case {
    int answer;
    bool hasRecord, reportSent, result;
    Strings calls;
  } cases[] = {
      {2, true, true, true, {"answer 12 2", "delete 12"}},
      {4, true, true, true, {"answer 12 4", "delete 12"}},
      {2, true, false, false, {"answer 12 2"}},
      {3, true, true, false, {}},
      {2, false, true, false, {}},
  };
  for (const Case& c : cases) {
    Strings calls;
    services.answerInvitation = [&](std::uint32_t mid, std::uint16_t answer) {
      calls.push_back("answer " + std::to_string(mid) + " " + std::to_string(answer));
      return c.reportSent;
    };
    services.deleteInvitation = [&calls](std::uint32_t mid) { return calls.push_back("delete " + std::to_string(mid)), true; };
    CSendDoc doc(services);
    if (c.hasRecord) {
      directory::JRNREC record = directory::JRNREC::Ask();
      record.set_kind(41);
      record.set_u32(directory::jrn::kMid, 12);
      doc.Core().Journal().SetRecord(record);
    }
    EXPECT_EQ(doc.AnswerInvitation(c.answer), c.result) << c.answer;
    EXPECT_EQ(calls, c.calls) << c.answer;
  }
}

// What each open mode does once the message is here, and the window that could not be made.
TEST_F(SendDocumentTest, OpenModesShowTheMessageAndFollowUp) {
  const std::string stored = (root() / "inbox.txt").string();
  std::ofstream(stored) << "received text";
  message::JournalServices journal = message_test::StoredMessages(stored, "Hello");
  Strings reads;
  journal.reportRead = [&reads](std::uint32_t mid) { return reads.push_back(std::to_string(mid)), 1; };
  journal.markRefresh = [](bool, bool) {};
  struct Case {
    int mode, action;
    bool window;
    int result;
    Strings frame, reads;
    std::string subject;
  } cases[] = {
      {0, 0, true, 1, {"Preview", "Countdown 5"}, {}, ""},
      {0, 1, true, 1, {"Preview"}, {"5"}, "RE: Hello"},
      {1, 0, true, 1, {"Create 1"}, {"5"}, ""},
      {1, 2, true, 1, {"Create 1"}, {"5"}, "FW: Hello"},
      {4, 0, true, 1, {"Create 4", "Command 57608"}, {}, ""},
      {6, 0, true, 1, {"Create 6", "Command 57607"}, {}, ""},
      {7, 0, true, 1, {"Create 7"}, {}, ""},
      {1, 0, false, 0, {"Create 1"}, {}, ""},
  };
  for (const Case& c : cases) {
    window = message_test::FakeWindow{};
    FakeWindows windows;
    windows.window = c.window ? &window : nullptr;
    reads.clear();
    CSendDoc doc(services, journal);
    doc.SetWindows(&windows);
    doc.Core().SetSendOptions(&window);
    doc.SetRecipientFields(&window);
    EXPECT_EQ(doc.OpenMessage(5, 41, c.action, false, c.mode), c.result) << c.mode << " " << c.action;
    EXPECT_EQ(windows.calls, c.frame) << c.mode << " " << c.action;
    EXPECT_EQ(reads, c.reads) << c.mode << " " << c.action;
    EXPECT_EQ(window.subject, c.subject) << c.mode << " " << c.action;
    EXPECT_EQ(doc.Core().Window(), c.window ? &window : nullptr);
  }
}

// Mode 3 shows nothing: the part a window would show first goes into the local cache, the entry
// is marked changed and the document goes to the frame to be freed; a message that is only an
// attachment keeps nothing, and without a frame to take it the caller keeps the document.
TEST_F(SendDocumentTest, APreviewOnlyOpenKeepsTheShownPartAndHandsTheDocumentOver) {
  auto container = [this](const std::string& name, std::uint32_t flags) {
    const std::string part = (root() / "part.txt").string(), path = (root() / name).string();
    std::ofstream(part, std::ios::binary) << "the part";
    PMF_HANDLE_PTR h;
    EXPECT_EQ(PMF_CreateAnsi(path.c_str(), h), CVL_OK);
    EXPECT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(part.c_str(), "part.txt", CVL_MSK_ASC, flags)), CVL_OK);
    PMF_Close(h);
    return path;
  };
  const std::string text = (root() / "plain.txt").string();
  std::ofstream(text, std::ios::binary) << "plain text";
  const std::uint32_t textFormat = cvl_GetFileFormat(text.c_str());  // the detector's
  struct Case {
    std::string file;
    bool frameTakes;
    int result;
    std::string kept;  // the content of the kept part, "" none
    std::uint32_t format;
  } cases[] = {
      {text, true, 1, "plain text", textFormat},
      {container("body.pmf", PMF_FLAG_BODY), true, 1, "the part", CVL_MSK_ASC},
      {container("attached.pmf", PMF_FLAG_ATTACHMENT), true, 1, "", 0},
      {text, false, 0, "plain text", textFormat},
  };
  for (const Case& c : cases) {
    message::JournalServices journal = message::JournalServices::Default();
    journal.readRecord = [&c](std::uint32_t mid, directory::JRNREC& r, std::uint32_t kind) {
      r = directory::JRNREC::Ask();
      r.set_kind(kind);
      r.set_u32(directory::jrn::kMid, mid);
      r.set_text(directory::jrn::kFileName, 128, c.file);
      return true;
    };
    Strings kept, changed;
    std::vector<CSendDoc*> released;
    services.storePreview = [&kept](const std::string& file, std::uint32_t mid, std::uint32_t format) {
      std::ifstream in(file, std::ios::binary);
      kept.push_back(std::to_string(mid) + " " + std::to_string(format) + " " +
                     std::string(std::istreambuf_iterator<char>(in), {}));
      return true;
    };
    services.entryChanged = [&changed](std::uint32_t mid) { changed.push_back(std::to_string(mid)); };
    services.release = [&released, &c](CSendDoc& d) { return released.push_back(&d), c.frameTakes; };
    FakeWindows windows;
    CSendDoc doc(services, journal);
    doc.SetWindows(&windows);
    EXPECT_EQ(doc.OpenMessage(8, 41, 0, false, 3), c.result) << c.file;
    EXPECT_TRUE(windows.calls.empty()) << c.file;  // no window, no preview
    EXPECT_EQ(released, std::vector<CSendDoc*>{&doc}) << c.file;
    EXPECT_EQ(kept, c.kept.empty() ? Strings{} : Strings{"8 " + std::to_string(c.format) + " " + c.kept}) << c.file;
    EXPECT_EQ(changed, c.kept.empty() ? Strings{} : Strings{"8"}) << c.file;
  }
}

// The importance of a received message lives in its journal flags; a change goes to the server
// journal, with the event that notes a message that stops being high or a low one made normal.
TEST_F(SendDocumentTest, ImportanceOfAReceivedMessageGoesToTheServerJournal) {
  struct Report {
    std::uint32_t mid, kind, status, value, value2, event;
    bool operator==(const Report&) const = default;
  };
  std::vector<Report> reports;
  message::JournalServices journal = message::JournalServices::Default();
  journal.reportEntry = [&reports](std::uint32_t mid, std::uint16_t kind, std::uint16_t status, std::uint32_t value,
                                   std::uint32_t value2, std::uint32_t event) {
    reports.push_back({mid, kind, status, value, value2, event});
    return true;
  };
  int refreshes = 0;
  journal.markRefresh = [&refreshes](bool inbox, bool) { refreshes += inbox; };
  struct Case {
    std::uint32_t flags;
    int level;
    std::vector<Report> want;
  } cases[] = {
      {0x0, 2, {{61, 2, 25000, 0xC0, 0, 0}}},
      {0xC1, 0, {{61, 2, 25000, 0x41, 0, 5934}}},  // high to low; other bits kept
      {0x40, 1, {{61, 2, 25000, 0x0, 0, 5934}}},
      {0x0, 0, {{61, 2, 25000, 0x40, 0, 0}}},
      {0xC0, 2, {}},  // unchanged: nothing sent
  };
  for (const Case& c : cases) {
    reports.clear();
    CSendDoc doc(services, journal);
    directory::JRNREC r = directory::JRNREC::Ask();
    r.set_kind(41);
    r.set_u32(directory::jrn::kMid, 61);
    r.set_u32(directory::jrn::kEntryFlags, c.flags);
    doc.Core().Journal().SetRecord(r);
    EXPECT_TRUE(doc.SetImportance(c.level));
    EXPECT_EQ(reports, c.want) << c.flags << " " << c.level;
    EXPECT_EQ(doc.GetImportance(), c.level);
  }
  EXPECT_EQ(refreshes, 4);
  CSendDoc fresh(services, journal);  // no journal record: the document's own
  EXPECT_EQ(fresh.GetImportance(), 1);
  EXPECT_TRUE(fresh.SetImportance(0));
  EXPECT_EQ(fresh.GetImportance(), 0);
}

// A resend routes the outbox record of the sent message again under a new id.
TEST_F(SendDocumentTest, ResendRoutesTheOutboxRecordAgain) {
  message::JournalServices journal = message::JournalServices::Default();
  std::vector<std::uint32_t> kinds;
  journal.readRecord = [&kinds](std::uint32_t mid, directory::JRNREC& r, std::uint32_t kind) {
    kinds.push_back(kind);
    r = directory::JRNREC::Ask();
    r.set_kind(kind);
    r.set_u32(directory::jrn::kMid, mid);
    r.set_text(directory::jrn::kSubject, 80, "Sent before");
    return mid == 55;
  };
  std::vector<std::pair<std::string, std::uint32_t>> routed;
  services.reroute = [&routed](const t_send& record, std::uint32_t word, t_send& out) {
    routed.emplace_back(record.subject(), word);
    out = record;
    return true;
  };
  CSendDoc none(services, journal);
  EXPECT_EQ(none.ReSend(), 0);  // no journal record
  CSendDoc doc(services, journal);
  ASSERT_TRUE(doc.CreateFromMid(55, 42, false));
  ASSERT_EQ(doc.ReSend(), 1);
  EXPECT_EQ(kinds.back(), directory::kKindOutbox);
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0], (std::pair<std::string, std::uint32_t>{"Sent before", 700}));
  ASSERT_EQ(CSendDoc::PendingSends().size(), 1u);
  EXPECT_EQ(CSendDoc::PendingSends()[0].mid, 700u);
}

// Calendar items by their recipients: an appointment without one is stored, with one it is an
// invitation; a meeting request goes to one recipient as a plain send, to several as invitation.
TEST_F(SendDocumentTest, CalendarItemsTakeTheirRoad) {
  const JobAddress bob{"ZVK:TESTSRV/BOB", ""}, carl{"ZVK:TESTSRV/CARL", ""};
  struct Case {
    int kind;
    std::vector<JobAddress> to;
    std::string road;
  } cases[] = {
      {52, {}, "appointment ZVK:TESTSRV/ALICE"},
      {52, {bob}, "invitation 1"},
      {51, {bob}, "ZVK:TESTSRV/BOB"},
      {51, {bob, carl}, "invitation 2"},
      {39, {bob, carl}, "ZVK:TESTSRV/BOB"},
  };
  for (const Case& c : cases) {
    sentTo.clear();
    window = message_test::FakeWindow{};
    window.subject = "Review";
    window.meeting = std::pair<SmiDate, SmiDate>{};
    window.lines[RecipientLine::To] = c.to;
    auto doc = Doc();
    doc->SetMessageKind(c.kind);
    ASSERT_EQ(doc->Send(), 1) << c.kind << " " << c.to.size();
    ASSERT_EQ(sentTo.size(), 1u);
    EXPECT_EQ(sentTo[0].front(), c.road) << c.kind << " " << c.to.size();
  }
}

// The body the editor saved is a container that cannot be opened for update: its properties
// cannot be written, and the message is not sent as if it were complete.
TEST_F(SendDocumentTest, AContainerWhosePropertiesCannotBeWrittenIsNotSent) {
  window.subject = "Broken";
  window.lines[RecipientLine::To] = {{"ZVK:TESTSRV/BOB", ""}};
  window.lines[RecipientLine::Cc] = {{"ZVK:TESTSRV/DAVE", ""}};
  window.body = std::string("PmfFile________\0", 16) + std::string(8, '\x7f');  // a cut-off container
  auto doc = Doc();
  EXPECT_EQ(doc->Send(), 0);
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(errors, std::vector<unsigned>{9019});
  EXPECT_TRUE(CSendDoc::PendingSends().empty());
}

// The worker hands each id to the user-interface thread, which forwards that message in a
// hidden-forward send document and goes on dispatching: a probe posted at each step is answered
// before the next id comes, and the freed document lets the batch go on.
TEST_F(SendDocumentTest, ABatchOfThreeForwardsWhileTheUserInterfaceKeepsDispatching) {
  const std::string stored = (root() / "stored.txt").string();
  std::ofstream(stored) << "stored message";
  message::SendJob job;  // the batch's copy of the first send's job
  job.recipients = {"ZVK:TESTSRV/BOB"};
  job.to = {{"ZVK:TESTSRV/BOB", ""}};
  job.flags = {0};
  EXPECT_EQ(message_test::RunForwardBatchOfThree(services, message_test::StoredMessages(stored), job, 10),
            (Strings{"forward 11", "probe 11", "forward 12", "probe 12", "forward 13", "probe 13"}));
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].forwardedId, 10 + i);
    EXPECT_EQ(requests[i].subject, "FW: Report " + std::to_string(10 + i));
    EXPECT_EQ(requests[i].file, stored);  // the stored message as it is
  }
}

TEST(ForwardBatch, StopDropsTheRest) {
  std::vector<std::uint32_t> posted;
  std::mutex lock;
  std::atomic<int> ended{0};
  message::ForwardBatch batch(
      [&](std::uint32_t mid) {
        std::lock_guard g(lock);
        posted.push_back(mid);
      },
      [&ended] { ++ended; });
  batch.Add({1, 2, 3});
  ASSERT_TRUE(testing_support::PollUntil([&] {
    std::lock_guard g(lock);
    return !posted.empty();
  }));
  batch.Stop();
  batch.Join();
  EXPECT_EQ(posted, std::vector<std::uint32_t>{1});
  EXPECT_EQ(batch.Remaining(), 0u);
  EXPECT_EQ(ended.load(), 1);
}

// Whether the auto-reset event is set (and takes the signal).
bool EventSet(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A document that cannot be opened for printing, or whose hidden-forward window closes, lets the
// waiting batch go on through its event of the frame's number.
TEST(SendDocumentEvents, OpenModesSetTheirEventsWithTheFramesNumber) {
  doubles::RecordingMainFrame frame;
  frame.mutexNumber = 3;
  client::ScopedServices installed(&frame, nullptr, nullptr);
  win32::ScopedHandle printing(CreateEventW(nullptr, FALSE, FALSE, u"QelPrinting3"));
  win32::ScopedHandle forwarding(CreateEventW(nullptr, FALSE, FALSE, u"QelForwarding3"));
  message::JournalServices journal = message::JournalServices::Default();
  journal.readRecord = [](std::uint32_t, directory::JRNREC&, std::uint32_t) { return false; };
  {
    CSendDoc doc(message::SendServices::Default(), journal);
    EXPECT_EQ(doc.OpenMessage(11, 41, 0, true, 4), 0);
  }
  EXPECT_TRUE(EventSet(printing.get()));
  EXPECT_FALSE(EventSet(printing.get()));  // auto-reset
  message::ForwardBatch batch([](std::uint32_t) {});
  CSendDoc::SetForwardBatch(&batch);
  CSendDoc forwarded(message::SendServices::Default(), journal);
  forwarded.OpenMessage(12, 42, 2, true, 5);
  EXPECT_TRUE(EventSet(forwarding.get()));  // it could not be opened
  forwarded.CloseFrame();
  EXPECT_TRUE(EventSet(forwarding.get()));
  EXPECT_FALSE(EventSet(printing.get()));
  CSendDoc::SetForwardBatch(nullptr);
}

}  // namespace

namespace {

// The frame frees send documents through its events: a document posted to a window that is gone
// before the queue runs, or to no window, is destroyed with the message.
TEST(SendDocumentEvents, DocumentsPostedToAGoneWindowAreFreed) {
  veldra::RegisterEventMessages();
  const int before = CSendDoc::LiveDocuments();
  HWND w = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(veldra::PostVeldra<veldra::Ev::SendJobEnded>(w, std::make_unique<CSendDoc>()));
  ASSERT_TRUE(veldra::PostVeldra<veldra::Ev::OpenSendDoc>(w, std::make_unique<CSendDoc>()));
  EXPECT_EQ(CSendDoc::LiveDocuments(), before + 2);
  DestroyWindow(w);
  EXPECT_EQ(CSendDoc::LiveDocuments(), before);
  EXPECT_FALSE(veldra::PostVeldra<veldra::Ev::SendJobEnded>(nullptr, std::make_unique<CSendDoc>()));
  EXPECT_EQ(CSendDoc::LiveDocuments(), before);
  win32::PumpUntilIdle();
}

}  // namespace

namespace {

class PaneView : public CView {
 public:
  void OnDraw(CDC*) override {}
};

// A document that cannot open any file.
class RefusingDoc : public CDocument {
 public:
  BOOL OnOpenDocument(LPCWSTR) override { return FALSE; }
};

// Without a marked file there is no transcription and no pane document; a voice part its
// document cannot open leaves the view without a document; a plain text message has neither.
TEST_F(SendDocumentTest, VoicePanesWithoutTranscriptionOrWithAnUnreadablePart) {
  const std::string body = (root() / "body.txt").string(), broken = (root() / "broken.wav").string(),
                    path = (root() / "voice.pmf").string();
  std::ofstream(body, std::ios::binary) << "hello";
  std::ofstream(broken, std::ios::binary) << "not a wave";
  {
    PMF_HANDLE_PTR h;
    ASSERT_EQ(PMF_CreateAnsi(path.c_str(), h), CVL_OK);
    ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(body.c_str(), "body.txt", CVL_MSK_ASC, PMF_FLAG_BODY)), CVL_OK);
    // A wave (format 0x40) is no transcription: the mark is a part flag.
    ASSERT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(broken.c_str(), "broken.wav", CVL_MSK_WAV, PMF_FLAG_ATTACHMENT)), CVL_OK);
    PMF_Close(h);
  }
  PaneView view;
  CSendDoc doc(services);
  message::PaneTemplates templates = message::PaneTemplates::Default();
  templates.voice = []() -> CDocument* { return new RefusingDoc; };
  doc.SetPaneTemplates(templates);
  doc.Create(path, 0, false, false);
  EXPECT_FALSE(doc.HasWaveTranscription());
  EXPECT_FALSE(doc.OpenWaveTranscription(view));
  EXPECT_EQ(doc.TranscriptionDocument(), nullptr);
  ASSERT_TRUE(doc.LoadParts());
  EXPECT_FALSE(doc.OpenWaveAttachment(view));
  EXPECT_EQ(doc.WaveAttachmentDocument(), nullptr);
  EXPECT_EQ(view.GetDocument(), nullptr);

  CSendDoc plain(services);
  plain.Create(body, 0, false, false);
  EXPECT_FALSE(plain.HasWaveTranscription());
  EXPECT_FALSE(plain.OpenWaveAttachment(view));  // no parts listed
}

}  // namespace
