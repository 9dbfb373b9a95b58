// The journal list over the journal of the test messaging server: this test process is a client
// of the real Tpx; the box reader fills the inbox map from the server's journal, the view shows it,
// and the reading of an update reaches the view as the frame hands it on ("VELDRAJOURNAL!").
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include "client_journal/info_frame.h"
#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"
#include "client_mailbox/reading_threads.h"
#include "dba/directory.h"
#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "journal_fixture.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tsend.h"

namespace {

constexpr char kAlice[] = "ZVK:TESTSRV/ALICE";

t_send ServerEntry(std::uint32_t mid, const std::string& subject, std::uint32_t readFlags = 1) {
  t_send r;
  r.set_mid(mid);
  r.set_u32(4, mid);
  r.set_text(36, 64, "ZVK:TESTSRV/BOB");
  r.set_text(228, 64, kAlice);
  r.set_u32(876, readFlags);
  r.set_subject(subject);
  const SmiDate sent{20, 26, 12, static_cast<std::int8_t>(mid % 28 + 1), 9, 0, 0, kSmiDateUtc};
  std::memcpy(r.field(764), &sent, sizeof sent);
  return r;
}

// The frame's list of journal views: the one inbox view of the test.
class OneInboxView : public mailbox::JournalViews {
 public:
  explicit OneInboxView(HWND view) : view_(view) {}
  std::vector<HWND> InboxViews() override { return {view_}; }
  std::vector<HWND> OutboxViews() override { return {}; }
  HWND CorrespondenceView() override { return nullptr; }
  HWND DeletedItemsView() override { return nullptr; }

 private:
  HWND view_;
};

class JournalE2E : public journaltest::JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    pump_ = std::make_unique<e2e::MessageThread>([](const MSG&) {});
    ASSERT_TRUE(tpx::startup("JournalE2E", pump_->id(), WM_APP + 23, nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    session_ = std::make_shared<mailbox::MailboxSessionState>();
    session_->SetUserAddress(kAlice);
  }
  void TearDown() override {
    DBA_Exit();
    tpx::clear_user_address();
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    pump_.reset();
    if (provider_) {
      EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    }
    server_.Stop();
    JournalTest::TearDown();
  }

  testing_server::MessagingServer server_;
  std::unique_ptr<e2e::Child> provider_;
  std::unique_ptr<e2e::MessageThread> pump_;
  std::shared_ptr<mailbox::MailboxSessionState> session_;
};

TEST_F(JournalE2E, InboxOfTheServerJournalInTheList) {
  std::vector<t_send> journal = {ServerEntry(1, "Welcome"), ServerEntry(2, "Agenda for Monday", 0),
                                 ServerEntry(3, "Fax from the office"), ServerEntry(4, "Voice message")};
  server_.SetJournalRecords(journal);
  mailbox::BoxReader reader(session_, nullptr);
  ASSERT_TRUE(reader.ReadBoxJournal(mailbox::kListInbox));
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{4, 3, 2, 1}));
  EXPECT_EQ(view->GetCellDisplayText(2, journal::kColSubject), CString(u"Agenda for Monday"));

  // A new message on the server: the update list goes to the view as the frame delivers it.
  journal.push_back(ServerEntry(5, "New today", 0));
  server_.SetJournalRecords(journal);
  std::vector<mailbox::JrnUpdateInfo> updates;
  ASSERT_TRUE(reader.ReadBoxUpdates(mailbox::kListInbox, updates));
  OneInboxView views(view->m_hWnd);
  mailbox::DeliverJournalUpdates({mailbox::Box::Inbox, updates}, views);
  win32::PumpUntilIdle();
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(host.m_hWnd, VELDRA_BINARY_DIR "/client_journal_server_inbox.png"));

  // The information window of an entry read from the server journal.
  view->GetReportCtrl().SelectItem(0, RVSI_SELECT | RVSI_EXCLUSIVE);
  journal::SetEntryActions(nullptr);
  view->SendMessage(WM_COMMAND, CJrnListView::kCmdInformation, 0);
  win32::PumpUntilIdle();
  HWND info = driver.TopLevelByCaption(u"Document Information");
  ASSERT_NE(info, nullptr);
  auto* frame = dynamic_cast<CInfoFrame*>(CWnd::FromHandlePermanent(info));
  ASSERT_NE(frame, nullptr);
  auto* general = dynamic_cast<CJournalInfoFrame*>(frame->m_items[0].pWnd);
  ASSERT_NE(general, nullptr);
  CString text;
  general->GetInfoView()->Edit().GetWindowText(text);
  EXPECT_NE(text.Find(u"New today"), -1);
  EXPECT_NE(text.Find(u"Server ID:\t5"), -1);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(info, VELDRA_BINARY_DIR "/client_journal_server_information.png"));
  ::DestroyWindow(info);
}

}  // namespace

#endif
