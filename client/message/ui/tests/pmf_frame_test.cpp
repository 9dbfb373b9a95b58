// The message window without a server: the send command's state in the idle update pass until a
// recipient is typed, the cascade of windows, the SMS limit, the preview pane's reply (a new
// window, the preview unchanged) and its accepted invitation (the no-preview page), the no-break
// toggle and the switch of a new text to HTML.
#include "message_ui/pmf_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../../addressing/ui/res/addressing_res.h"
#include "addressing_fake_directory.h"
#include "client_addressing_ui/find_contact.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "client_options/options.h"
#include "directory/journal_record.h"
#include "message/pmf_message.h"
#include "message/send_document.h"
#include "testing/root_fixture.h"
#include "testing/wait.h"
#include "afxcmn.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/richedit.h"

namespace {

using message_ui::CPmfFrame;

// Collects what an update handler reports instead of changing a menu item or button. Both flags
// start false, so a command whose handler says nothing reads the same as one that is disabled and
// unchecked.
struct FrameStateUi : CCmdUI {
  bool enabled = false, checked = false;
  void Enable(BOOL on) override { enabled = on != FALSE; }
  void SetCheck(int c) override { checked = c != 0; }
};

// Stands in for the main frame's windows. A document opened in mode 1 gets a new frame from
// Create, one opened in mode 0 gets the shared preview. The handles of both kinds land in frames,
// in order of creation, and the fixture uses that list to find and destroy them.
struct Windows : message::MessageWindows {
  message_ui::FrameServices services;
  std::vector<HWND> frames;
  CPmfFrame* preview = nullptr;
  message::MessageWindow* Create(const std::string&, int mode) override {
    // The raw pointer is not kept for deletion: the frame is deleted together with its window, so
    // destroying the handle is what frees it.
    auto* frame = new CPmfFrame(services);
    if (!frame->CreateFrame(mode)) return nullptr;
    frame->ShowWindow(SW_SHOW);
    frames.push_back(frame->m_hWnd);
    return frame;
  }
  message::MessageWindow* Preview() override {
    // The preview is made on first use and then handed out again, so a second document in mode 0
    // would share the same frame. Its handle is recorded once, at creation.
    if (!preview) {
      preview = new CPmfFrame(services);
      preview->CreateFrame(0);
      frames.push_back(preview->m_hWnd);
    }
    return preview;
  }
  void PostCommand(message::MessageWindow&, unsigned) override {}
  void StartReadCountdown(std::uint32_t) override {}
};

// Holds the documents, the windows and the recorded effects of one test. NewMessage and Received
// build a document from services_ and info_, open it, keep it in docs_ and pump the message queue,
// so a test sees the window after its pending messages have run.
class MessageFrame : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    directory_ = std::make_shared<veldra::addressing::testing::WindowTestDirectory>();
    // A plain pointer beside the shared one on the next line; directory_ is declared before
    // windows_ and so outlives it.
    windows_.services.addressing.directory = directory_.get();
    windows_.services.addressing.search = directory_;
    windows_.services.options = &options_;
    windows_.services.htmlEditing = [] { return true; };
    // A request for another window is only noted by its action number. No second frame appears,
    // and a test checks opened_ instead.
    windows_.services.openNewWindow = [this](CSendDoc&, int action) { opened_.push_back(action); };
    info_.sender = [](std::uint32_t, std::uint32_t, directory::AddressWindowResult&) { return false; };
    // Every header field gets the same text, so tests can count the header's lines but not tell
    // them apart by content.
    info_.field = [](int, const directory::JRNREC&) { return std::string("field"); };
    services_.answerInvitation = [this](std::uint32_t mid, std::uint16_t answer) {
      answers_.push_back({mid, answer});
      return true;
    };
    services_.deleteInvitation = [](std::uint32_t) { return true; };
  }
  void TearDown() override {
    // The windows go first; the main frame frees the documents after them.
    for (HWND h : windows_.frames)
      if (::IsWindow(h)) ::DestroyWindow(h);
    // Messages left over from destroying the windows are handled here, while the documents they
    // may concern still exist.
    driver_.Pump();
    docs_.clear();
    RootTest::TearDown();
  }
  // An index past the end throws through at(). A handle that no longer belongs to a permanent
  // window object gives null, as does a window of another class.
  CPmfFrame* FrameOf(std::size_t i) {
    return dynamic_cast<CPmfFrame*>(CWnd::FromHandlePermanent(windows_.frames.at(i)));
  }
  // Routes one command through the frame's own update handlers at once, without waiting for the
  // timer. FALSE keeps DoUpdate from disabling a command just because no handler was found.
  FrameStateUi State(CPmfFrame& frame, UINT command) {
    FrameStateUi ui;
    ui.m_nID = command;
    ui.DoUpdate(&frame, FALSE);
    return ui;
  }
  // A new message in a window of its own.
  CPmfFrame* NewMessage(int kind = message::kViewText) {
    auto doc = std::make_unique<CSendDoc>(services_, message::JournalServices::Default(), info_);
    doc->SetWindows(&windows_);
    doc->Core().SetViewKind(kind);
    EXPECT_EQ(doc->Open(1, 0), 1);
    docs_.push_back(std::move(doc));
    driver_.Pump();
    // Opening in mode 1 has just appended a frame, so the last handle is the new message's window.
    return FrameOf(windows_.frames.size() - 1);
  }
  // A received message (journal kind 41) in a mode.
  CSendDoc& Received(int mode, bool invitation = false) {
    directory::JRNREC record = directory::JRNREC::Ask();
    record.set_kind(41);
    record.set_u32(directory::jrn::kMid, 77);
    record.set_text(directory::jrn::kOriginator, 64, "ZVK:TESTSRV/CARL");
    record.set_text(directory::jrn::kSubject, 80, "Lunch");
    if (invitation) {
      // An invitation needs both the subject mark and the flag bit here. With them the preview
      // puts bar 65, the answers, in front.
      record.set_u16(directory::jrn::kSubjectMark, static_cast<std::uint16_t>(directory::kExtendedSubjectMark));
      record.bytes[directory::jrn::kExtendedFlags] |= 0x04;
    }
    // The number of documents so far keeps the names apart: the first message is received0.txt,
    // the next received1.txt. The file starts as the bare body text and WriteJournalToPmf then
    // works on that same path.
    const std::string path = (root() / ("received" + std::to_string(docs_.size()) + ".txt")).string();
    std::ofstream(path, std::ios::binary) << "At noon?";
    EXPECT_EQ(message::WriteJournalToPmf(path, record, "<ZVK:TESTSRV/ALICE>", ""), 0);
    auto doc = std::make_unique<CSendDoc>(services_, message::JournalServices::Default(), info_);
    doc->SetWindows(&windows_);
    doc->Create(path, 0, false, false);
    EXPECT_EQ(doc->Open(mode, 0), 1);
    docs_.push_back(std::move(doc));
    driver_.Pump();
    // The reference stays good when docs_ grows, since the vector moves the pointers and not the
    // documents.
    return *docs_.back();
  }

  ui::Driver driver_;
  COptions options_;
  std::shared_ptr<veldra::addressing::testing::WindowTestDirectory> directory_;
  message::SendServices services_ = message::SendServices::Default();
  message::JournalInfoServices info_;
  Windows windows_;
  std::vector<std::unique_ptr<CSendDoc>> docs_;
  std::vector<int> opened_;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> answers_;
  doubles::RecordingMainFrame mainFrame_;
  // Must follow mainFrame_, whose address it takes. Members are destroyed in reverse order, so
  // this registration ends before the recording main frame does.
  client::ScopedServices installed_{&mainFrame_, nullptr, nullptr};
};

TEST_F(MessageFrame, SendWaitsForARecipientAndWindowsCascade) {
  CPmfFrame* first = NewMessage();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->SendOptionsBar(), nullptr);
  EXPECT_FALSE(State(*first, message_ui::kCmdSend).enabled);
  // The frame's timer runs the idle update pass: the compose toolbar's Send button follows.
  auto sendButtonEnabled = [&] {
    for (int i = 0; i < first->GetCaptionBar().GetItemCount(); ++i)
      if (CWnd* bar = first->GetCaptionBar().GetItemWindow(i); bar && bar->GetDlgCtrlID() == 2811)
        return bar->SendMessage(TB_ISBUTTONENABLED, message_ui::kCmdSend) != 0;
    // An ASSERT macro cannot be used in a lambda that returns a value, so a missing toolbar is
    // reported this way and counts as disabled.
    ADD_FAILURE() << "no compose toolbar";
    return false;
  };
  driver_.Advance(1000);
  EXPECT_FALSE(sendButtonEnabled());
  first->SendOptionsBar()->Line(message::RecipientLine::To).SetFocus();
  driver_.Type(u"Smith;");
  driver_.Pump();
  EXPECT_TRUE(State(*first, message_ui::kCmdSend).enabled);
  driver_.Advance(1000);
  EXPECT_TRUE(sendButtonEnabled());

  CPmfFrame* second = NewMessage();
  CRect a, b;
  first->GetWindowRect(&a);
  second->GetWindowRect(&b);
  EXPECT_EQ(b.left - a.left, 24);
  EXPECT_EQ(b.top - a.top, 24);
  // The count belongs to the class, not to a fixture, so a window left open by an earlier test in
  // the same process would raise it above 2.
  EXPECT_EQ(CPmfFrame::OpenWindows(), 2);
}

TEST_F(MessageFrame, AnSmsBodyRefusesTheHundredAndSixtyFirstCharacter) {
  CPmfFrame* frame = NewMessage(message::kViewSms);
  ASSERT_NE(frame->TextBody(), nullptr);
  frame->TextBody()->Edit().SetFocus();
  // One character more than fits: 161 are typed, 160 stay and the last is refused.
  driver_.Type(std::u16string(161, u'x'));
  driver_.Pump();
  EXPECT_EQ(frame->TextBody()->Text().size(), 160u);
}

TEST_F(MessageFrame, TheNoBreakToggleIsCheckedWhileOffAndRebuildsTheBars) {
  // Set before the frame is created, so that its first set of bars includes the edit toolbar, bar
  // 30, whose flags are checked below.
  options_.m_tbFileAct = TRUE;
  options_.m_tbEdit = TRUE;
  CPmfFrame* frame = NewMessage();
  EXPECT_TRUE(State(*frame, message_ui::kCmdToggleNoBrk).checked);
  // A copy, because the command rebuilds the list that is compared with it.
  const auto before = frame->Bars();
  frame->SendMessage(WM_COMMAND, message_ui::kCmdToggleNoBrk);
  EXPECT_TRUE(options_.m_tbNoBrk);
  EXPECT_FALSE(State(*frame, message_ui::kCmdToggleNoBrk).checked);
  EXPECT_NE(frame->Bars(), before);  // the edit toolbar no longer starts a row
  EXPECT_EQ(frame->Bars().back().id, 30u);
  EXPECT_EQ(frame->Bars().back().flags, 0u);
}

TEST_F(MessageFrame, ANewTextSwitchedToHtmlKeepsItsLines) {
  CPmfFrame* frame = NewMessage(message::kViewRtf);
  frame->TextBody()->SetText("Hello\r\nWorld");
  EXPECT_TRUE(State(*frame, message_ui::kCmdHtml).enabled);
  frame->SendMessage(WM_COMMAND, message_ui::kCmdHtml);
  driver_.Pump();
  EXPECT_EQ(frame->CurrentKind(), message::kViewHtml);
  EXPECT_NE(frame->TextBody()->Text().find("Hello</DIV>\r\n<DIV>World</DIV>"), std::string::npos)
      << frame->TextBody()->Text();
  EXPECT_TRUE(State(*frame, message_ui::kCmdHtml).checked);
}

TEST_F(MessageFrame, ReplyInThePreviewOpensAWindowAndLeavesThePreview) {
  Received(0);
  CPmfFrame* preview = windows_.preview;
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->Panes().readOnly);
  EXPECT_TRUE(State(*preview, message_ui::kCmdReply).enabled);
  EXPECT_TRUE(preview->HeaderShown());
  EXPECT_GE(preview->HeaderWindow().GetLineCount(), 2);  // sender, recipients ...
  if (const char* keep = std::getenv("MESSAGE_PREVIEW_PNG")) {  // a picture for a person to look at
    preview->MoveWindow(0, 0, 520, 360);
    driver_.Pump();
    driver_.SavePng(preview->m_hWnd, keep);
  }
  preview->SendMessage(WM_COMMAND, message_ui::kCmdReply);
  driver_.Pump();
  // Reply asks for a new window with action 1; the checks that follow show that the preview itself
  // did not turn into a compose window.
  EXPECT_EQ(opened_, std::vector<int>{1});
  EXPECT_EQ(preview->SendOptionsBar(), nullptr);
  EXPECT_TRUE(preview->Panes().readOnly);
}

TEST_F(MessageFrame, AcceptingAnInvitationInThePreviewShowsTheNoPreviewPage) {
  CSendDoc& doc = Received(0, true);
  CPmfFrame* preview = windows_.preview;
  EXPECT_EQ(preview->Bars().front().id, 65u);  // the invitation answers
  preview->SendMessage(WM_COMMAND, message_ui::kCmdAccept);
  driver_.Pump();
  // The pair is the message number 77 from the record and the answer code 4 sent for accepting.
  EXPECT_EQ(answers_, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{77, 4}}));
  const auto calls = mainFrame_.log.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowNoPreview(1077)"), calls.end()) << ::testing::PrintToString(calls);
  EXPECT_EQ(doc.Core().Window(), nullptr);
}

// A journal message not fetched yet shows the waiting text until the fetch brings it.
TEST_F(MessageFrame, AMessageOnItsWayShowsTheWaitingTextUntilItArrives) {
  message::JournalServices journal = message::JournalServices::Default();
  // Supplies a journal record for whatever number is asked, so message 90 is known by subject and
  // size although no body has been stored for it.
  journal.readRecord = [](std::uint32_t mid, directory::JRNREC& r, std::uint32_t kind) {
    r = directory::JRNREC::Ask();
    r.set_kind(kind);
    r.set_u32(directory::jrn::kMid, mid);
    r.set_u32(directory::jrn::kSize, 120);
    r.set_text(directory::jrn::kSubject, 80, "Report");
    return true;
  };
  mailbox::WaitingDocument* waiting = nullptr;
  services_.fetch = [&waiting](const directory::JRNREC&, mailbox::WaitingDocument* requester) {
    // Keeps the requester and reports success without delivering anything, which leaves the
    // document waiting until the test calls OpenFetched.
    waiting = requester;
    return true;
  };
  docs_.push_back(std::make_unique<CSendDoc>(services_, journal, info_));
  CSendDoc* doc = docs_.back().get();
  doc->SetWindows(&windows_);
  ASSERT_EQ(doc->OpenMessage(90, 41, 0, false, 1), 1);
  driver_.Pump();
  CPmfFrame* frame = FrameOf(0);
  ASSERT_NE(frame->TextBody(), nullptr);
  EXPECT_EQ(frame->TextBody()->Text(), "Please Wait...\rThe document is downloaded from the server.");
  ASSERT_EQ(waiting, doc);

  const std::string file = (root() / "report.txt").string();
  std::ofstream(file, std::ios::binary) << "Quarterly figures";
  t_send fetched;
  fetched.set_filename(file);
  // Delivers into the same document and frame: the waiting text is replaced and no new window is
  // looked up.
  waiting->OpenFetched(fetched);
  driver_.Pump();
  EXPECT_EQ(frame->TextBody()->Text(), "Quarterly figures");
}

// A link clicked in a received body opens through the browser only for web and mail addresses.
TEST_F(MessageFrame, OnlyWebAndMailLinksOfABodyOpen) {
  ui::Shell shell(driver_);
  Received(1);
  CPmfFrame* frame = FrameOf(0);
  // A single-part stored text: the body alone, 18 pixels inside the frame left and top, 14 right
  // and bottom, no attachments pane.
  EXPECT_FALSE(frame->Splitter().IsWindowVisible());
  EXPECT_FALSE(frame->GetAttachmentsView()->IsWindowVisible());
  CRect inner, shown;
  frame->GetInnerRect(inner);
  // The window rectangle is in screen coordinates and is converted to the frame's client area
  // before the margins are compared. Together they make the body 32 pixels narrower and lower than
  // the inner rectangle.
  frame->BodyView()->GetWindowRect(&shown);
  frame->ScreenToClient(&shown);
  EXPECT_EQ(shown.left - inner.left, 18);
  EXPECT_EQ(shown.top - inner.top, 18);
  EXPECT_EQ(inner.right - shown.right, 14);
  EXPECT_EQ(inner.bottom - shown.bottom, 14);
  // A separate control with a known text acts as the sender of the link notices.
  CRichEditCtrl body;
  ASSERT_TRUE(body.Create(WS_CHILD | ES_MULTILINE, CRect(0, 0, 200, 50), frame, 59648));
  const std::u16string text = u"see file:///etc/passwd or http://example.org/agenda";
  body.SetWindowText(text.c_str());
  auto click = [&](const std::u16string& link) {
    ENLINK notice{};
    notice.nmhdr.hwndFrom = body.m_hWnd;
    notice.nmhdr.idFrom = 59648;
    notice.nmhdr.code = EN_LINK;
    notice.msg = WM_LBUTTONDOWN;
    // The notice carries character positions, not the address, so the frame has to read the text
    // back from the sending control. The file link covers 4 to 22, the web link 26 to 51.
    notice.chrg.cpMin = static_cast<LONG>(text.find(link));
    notice.chrg.cpMax = notice.chrg.cpMin + static_cast<LONG>(link.size());
    frame->SendMessage(WM_NOTIFY, 59648, reinterpret_cast<LPARAM>(&notice));
  };
  click(u"file:///etc/passwd");
  EXPECT_TRUE(shell.Executions().empty());
  click(u"http://example.org/agenda");
  ASSERT_EQ(shell.Executions().size(), 1u);
  EXPECT_EQ(shell.Executions()[0].request.file, u"http://example.org/agenda");
  body.DestroyWindow();
}

class Contacts : public veldra::addressing::ContactDirectory {
 public:
  void WalkUsers(bool privateDb, const std::function<bool(const veldra::addressing::ContactRecord&)>& visit) override {
    // The one contact lives in the shared directory; a walk of the private one finds nobody.
    if (privateDb) return;
    visit({"BOB", {{"NAME", "Bob Smith"}, {"PREFERRED", "SMTP"}, {"SMTP", "b@x.org"}}});
  }
  bool IsNumberField(std::string_view) override { return false; }
  std::string DisplayNumber(std::string_view stored) override { return std::string(stored); }
};

// Find Contact in a compose window: the contact chosen in the dialog goes into the To line.
TEST_F(MessageFrame, FindContactPutsTheChosenContactIntoTheToLine) {
  auto contacts = std::make_shared<Contacts>();
  windows_.services.findContact = message_ui::FindContactInDialog(
      contacts,
      [](const veldra::addressing::ContactRow&) -> std::optional<veldra::addressing::ContactRecord> {
        // The full record is the same whichever row was chosen. NAME and PREFERRED give the entry
        // expected at the end, "Bob Smith [SMTP]".
        return veldra::addressing::ContactRecord{"BOB", {{"NAME", "Bob Smith"}, {"PREFERRED", "SMTP"}, {"SMTP", "b@x.org"}}};
      },
      "", nullptr);
  CPmfFrame* frame = NewMessage();
  EXPECT_TRUE(State(*frame, message_ui::kCmdFindContact).enabled);
  // Registered before the command is sent, because SendMessage does not return until the dialog
  // has been closed; these steps run while it is open.
  driver_.ExpectDialog(IDD_FINDCONTACT_SEND, [&](HWND d) {
    SetDlgItemTextW(d, IDC_FC_TEXT, u"Bob");
    driver_.Click(GetDlgItem(d, IDC_FC_FINDNOW));
    const HWND list = GetDlgItem(d, IDC_FC_RESULTS);
    // The results may arrive after the click returns, so messages are pumped until the list has a
    // row to select.
    ASSERT_TRUE(testing_support::PollUntil([&] {
      driver_.Pump();
      return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0;
    }));
    LVITEMW item{};
    // Mask and state are both needed: the mask names the bit to change, the state gives its new
    // value. The message's item index 0 picks the first row.
    item.stateMask = item.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    driver_.Click(GetDlgItem(d, IDC_FC_ADD));
    driver_.Click(GetDlgItem(d, IDOK));
  });
  frame->SendMessage(WM_COMMAND, message_ui::kCmdFindContact);
  driver_.Pump();
  EXPECT_EQ(frame->SendOptionsBar()->Line(message::RecipientLine::To).GetEntries(),
            std::vector<std::string>{"Bob Smith [SMTP]"});
}

}  // namespace
