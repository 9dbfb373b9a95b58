// The send document's core against small fakes of the window, the bar, the attachments list and
// the journal display data, with the recording main frame and session installed.
#include "message/message_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "afxwin.h"
#include "client_doubles/recording_services.h"
#include "directory/session.h"
#include "message_fakes.h"
#include "testing/root_fixture.h"

namespace {

using directory::JRNREC;
namespace jrn = directory::jrn;
using Strings = std::vector<std::string>;

// Checks what MessageDocument asks of its surroundings and what it keeps for itself. Header texts
// come from injected JournalInfoServices lambdas, while refreshing, closing and marking show up as
// call strings in the logs of the recording frame and session. Those doubles are not passed to the
// document, so the fixture has to install them before a test builds one. Take() hands over the
// calls logged since the last take, which lets looped cases compare only their own.
JRNREC Record(std::uint32_t kind, std::uint32_t mid) {
  JRNREC r;
  r.set_kind(kind);
  r.set_u32(jrn::kMid, mid);
  return r;
}

using message_test::FakeWindow;

// Installs the recording services and a plain directory session for a test.
class MessageDocumentTest : public testing_support::RootTest {
 protected:
  doubles::RecordingMainFrame frame;
  doubles::RecordingApp app;
  doubles::RecordingSession session;
  // Holds the addresses of the three doubles above, so it must be declared after them; it is then
  // also destroyed before them.
  client::ScopedServices services{&frame, &app, &session};
  directory::SessionState directorySession;
  directory::ScopedSession scopedDirectory{&directorySession};
};

TEST_F(MessageDocumentTest, HeaderTextsComeFromTheJournalOnce) {
  // Captured by reference in the sender lambda, so it counts the queries of both documents below.
  int senderQueries = 0;
  message::JournalInfoServices info;
  info.sender = [&](std::uint32_t kind, std::uint32_t mid, directory::AddressWindowResult& out) {
    ++senderQueries;
    EXPECT_EQ(kind, 41u);
    EXPECT_EQ(mid, 12u);
    out.id = "ANNA";
    // A private entry shows up as Database() 1 on the sender contact.
    out.isPrivate = true;
    return true;
  };
  // Every branch names std::string because a lambda without a declared return type needs all its
  // returns to agree.
  info.field = [](int field, const JRNREC&) {
    switch (field) {
      case message::kFieldSubject: return std::string("Quarterly figures");
      case message::kFieldRecipients: return std::string("Bert; Carl");
      case message::kFieldSender: return std::string("Anna Berg");
      case message::kFieldDate: return std::string("01.02.2026 10:15");
      default: return std::string();
    }
  };
  message::MessageDocument doc({}, info);
  doc.Journal().SetRecord(Record(41, 12));
  EXPECT_STREQ(doc.TitleText(), "Quarterly figures");
  EXPECT_STREQ(doc.RecipientsText(), "Bert; Carl");
  EXPECT_STREQ(doc.SenderText(), "Anna Berg");
  EXPECT_STREQ(doc.DateText(), "01.02.2026 10:15");
  // Four texts were read but the sender was asked for once: the first access loads everything and
  // the rest use the stored result.
  EXPECT_EQ(senderQueries, 1);
  EXPECT_EQ(doc.SenderContact().GetName(), "ANNA");
  EXPECT_EQ(doc.SenderContact().Database(), 1);
  doc.SetRecipientList("Dora");  // the document's own list wins
  EXPECT_STREQ(doc.RecipientsText(), "Dora");
  // With a record present, a field that has no text is an empty string; null is kept for the case
  // without a record.
  EXPECT_STREQ(doc.AppointmentTimeText(), "");

  // Without a journal record every text is null and nothing is asked.
  message::MessageDocument bare({}, info);
  // Answers 1 even though there is no record to load from.
  EXPECT_EQ(bare.GetJournalInformation(), 1);
  EXPECT_EQ(bare.TitleText(), nullptr);
  EXPECT_EQ(bare.RecipientsText(), nullptr);
  EXPECT_EQ(senderQueries, 1);
}

TEST_F(MessageDocumentTest, AnswerRefreshForgetsTheFileAndUpdatesItsList) {
  // The record's kind decides which list is refreshed: 41, 51 and 52 poll the inbox, 42 syncs the
  // outbox, 43 updates its single entry by id, and 44 refreshes nothing.
  struct Case {
    std::uint32_t kind;
    Strings sessionCalls, frameCalls;
  } cases[] = {
      {41, {"InboxPolling()"}, {}},
      {51, {"InboxPolling()"}, {}},
      {52, {"InboxPolling()"}, {}},
      {42, {"SyncOutbox()"}, {}},
      {43, {}, {"UpdateJournalEntry(77)"}},
      {44, {}, {}},
  };
  for (const Case& c : cases) {
    message::MessageDocument doc({}, {});
    doc.Journal().SetRecord(Record(c.kind, 77));
    doc.AnswerRefresh();
    EXPECT_EQ(session.log.Take(), c.sessionCalls) << c.kind;
    EXPECT_EQ(frame.log.Take(), c.frameCalls) << c.kind;
  }
  // Each of the cases, kind 44 included, puts its id 77 on the session's removed list, hence one
  // 77 per case.
  EXPECT_EQ(directorySession.RemovedMids(), std::vector<std::uint32_t>(std::size(cases), 77));
}

TEST_F(MessageDocumentTest, CloseAndDropFrameByMode) {
  // Mode 1 is a window of its own, which gets destroyed; mode 0 is the preview pane, which stays
  // and is told to show another page.
  for (int mode : {1, 0}) {
    const std::string temp = (root() / "t.tmp").string();
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the document tries to delete it.
    std::ofstream(temp) << "x";
    FakeWindow window;
    window.mode = mode;
    message::MessageDocument doc;
    doc.Journal().SetRecord(Record(41, 9));
    doc.Files().tempFile = temp;
    doc.SetWindow(&window);
    doc.CloseAndDropFrame();
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(doc.Window(), nullptr);
    EXPECT_EQ(doc.Journal().JournalRecord(), nullptr);
    // The id leaves the main frame's open messages; the preview pane shows the no-preview page.
    const Strings windowCalls = mode ? Strings{"Destroy"} : Strings{};
    const Strings frameCalls = mode ? Strings{"RemoveOpenMessage(9)"} : Strings{"RemoveOpenMessage(9)", "ShowNoPreview(1077)"};
    EXPECT_EQ(window.calls, windowCalls) << mode;
    EXPECT_EQ(frame.log.Take(), frameCalls) << mode;
  }
}

TEST_F(MessageDocumentTest, MarkReadAndFlagsMarkTheMainFramesLists) {
  // Starts from the default services and replaces those that would ask the server. The refresh
  // mark stays the default one, and through it the marks reach the recording frame.
  message::JournalServices s = message::JournalServices::Default();
  s.reportRead = [](std::uint32_t) { return 1; };
  // Finding no inbox entry does not stop the message from being marked read.
  s.findInboxEntry = [](std::uint32_t, JRNREC&) { return false; };
  s.readRecord = [](std::uint32_t mid, JRNREC& r, std::uint32_t kind) {
    r = Record(kind, mid);
    return true;
  };
  s.reportEntry = [](std::uint32_t, std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return true;
  };
  message::MessageDocument doc(s, {});
  doc.Journal().SetRecord(Record(41, 3));
  EXPECT_TRUE(doc.Journal().MarkInboxMessageRead());
  EXPECT_TRUE(doc.Journal().ToggleJournalFlag(0x8000000, true));
  // Reading touches the inbox list only (1,0); a flag change touches the inbox list and the
  // journal (1,1).
  EXPECT_EQ(frame.log.Take(), (Strings{"MarkListsForRefresh(1,0)", "MarkListsForRefresh(1,1)"}));
}

TEST_F(MessageDocumentTest, PartsViewKindAndBarFields) {
  // One object plays window, bar and attachments list, so their calls land in a single list in
  // order.
  FakeWindow window;
  message::MessageDocument doc({}, {});
  doc.SetWindow(&window);
  doc.SetSendOptions(&window);
  doc.SetAttachments(&window);
  for (const char* name : {"body.txt", "a.pdf", "b.wav"})
    doc.Files().parts.push_back(cvl_MakeFileSpec((std::string("/x/") + name).c_str(), name, 0));
  doc.SetCurrentPartIndex(1);
  EXPECT_EQ(doc.PartCount(), 3);
  ASSERT_NE(doc.PartAt(2), nullptr);
  EXPECT_STREQ(doc.PartAt(2)->name, "b.wav");
  EXPECT_EQ(doc.PartAt(3), nullptr);
  EXPECT_EQ(doc.PartAt(-1), nullptr);
  // The body at index 0 is not listed as an attachment, but the current part, a.pdf at index 1,
  // is.
  doc.FillAttachmentsView(window);
  doc.SetSubjectText("Hello");
  doc.SetPriorityInView(2);
  EXPECT_EQ(window.calls, (Strings{"AddFile /x/a.pdf a.pdf", "AddFile /x/b.wav b.wav", "SetSubject Hello", "ShowPriority 2"}));

  EXPECT_EQ(doc.GetViewKind(), message::kViewText);  // none chosen yet
  EXPECT_FALSE(doc.HasVoiceContent());
  window.allVoice = true;
  EXPECT_TRUE(doc.HasVoiceContent());
  // Switched off again so that the voice answer below can come only from the chosen view kind.
  window.allVoice = false;
  doc.ChooseViewKind(0x40, 0, false);  // WAV
  EXPECT_EQ(doc.GetViewKind(), message::kViewVoice);
  EXPECT_TRUE(doc.HasVoiceContent());

  // Needs both conditions: read-only and not modified. Either one missing gives false.
  EXPECT_FALSE(doc.IsUnchangedStoredMessage());
  doc.SetReadOnly(true);
  EXPECT_TRUE(doc.IsUnchangedStoredMessage());
  doc.SetModified(true);
  EXPECT_FALSE(doc.IsUnchangedStoredMessage());

  // Non-zero values make the effect of the reset visible.
  doc.Representation() = {2, 1, 3, 4};
  doc.ResetRepresentationPosition();
  EXPECT_EQ(doc.Representation().set + doc.Representation().alternative + doc.Representation().alternatives +
                doc.Representation().setCount,
            0);
  EXPECT_FALSE(doc.HtmlImagesourceRemove());

  // A new body view joins the representation document.
  struct BodyView : CView {
    void OnDraw(CDC*) override {}
  } view;
  CDocument representation;
  representation.m_bAutoDelete = FALSE;  // a stack object: losing its last view must not delete it
  doc.AttachViewToRepresentation(&view);  // none set yet: nothing happens
  doc.SetRepresentationDocument(&representation);
  doc.AttachViewToRepresentation(&view);
  POSITION at = representation.GetFirstViewPosition();
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(representation.GetNextView(at), &view);
  EXPECT_EQ(view.GetDocument(), &representation);
  // The document is declared after the view and so destroyed first; the link between them is cut
  // while both still exist.
  representation.RemoveView(&view);

  // An attached copy shows the attachments pane and lands in the list.
  window.calls.clear();
  const std::string source = (root() / "report.pdf").string();
  std::ofstream(source) << "pdf";
  // The target folder is created here, before the copy is made into it.
  std::filesystem::create_directories(root() / "local");
  const std::string copy = doc.AttachFileCopy(source, "report.pdf", (root() / "local").string());
  ASSERT_FALSE(copy.empty());
  // The pane is shown before the file is added, and the list gets the path of the copy, not of the
  // source.
  EXPECT_EQ(window.calls, (Strings{"ShowAttachmentsPane", "AddFile " + copy + " report.pdf"}));
}

}  // namespace
