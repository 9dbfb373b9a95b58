#include "client_journal/jrn_list_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <map>

#include "client_journal/info_frame.h"
#include "client_mailbox/box_reader.h"
#include "dba/timezone_catalog.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "testing/run_command.h"
#include "journal_fixture.h"
#include "testing/wait.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace {

using namespace journaltest;
using directory::JournalMap;
using directory::kKindInbox;
using directory::kKindOutbox;

std::string Text(CJrnListView* view, int row, int column) { return win32::Utf16ToUtf8(view->GetCellDisplayText(row, column).GetString()); }

TEST(JournalColumns, SortMethodsDefaultsAndPreviewModes) {
  for (int c : {2, 3, 99}) EXPECT_EQ(journal::JournalSortMethod(c), file_list::kSortTime) << c;
  for (int c : {4, 16, 18, 19, 20, 21, 22, 24, 25}) EXPECT_EQ(journal::JournalSortMethod(c), file_list::kSortNumber) << c;
  for (int c : {0, 1, 5, 9, 17, 23}) EXPECT_EQ(journal::JournalSortMethod(c), file_list::kSortText) << c;
  EXPECT_EQ(file_list::ParseColumnText(journal::JournalDefaultLayout(7).columns).size(), 7u);
  EXPECT_EQ(file_list::ParseColumnText(journal::JournalDefaultLayout(64).columns).front().first, journal::kColReadState);
  EXPECT_EQ(file_list::ParseColumnText(journal::JournalDefaultLayout(55).columns).size(), 9u);
  const struct {
    bool inbox, read, previewRead, previewUnread, previewSubject;
    int mode;
  } cases[] = {
      {true, true, true, false, false, 1},   {true, false, true, false, false, 0}, {true, false, false, true, false, 1},
      {true, true, false, true, true, 2},    {false, true, true, true, false, 0},  {true, true, true, true, true, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(journal::PreviewModeOf(c.inbox, c.read, c.previewRead, c.previewUnread, c.previewSubject), c.mode);
}

// The inbox folder's rows come from the inbox map, newest first by send time, ties by id in the
// same direction; the subject column completes a long subject through the cache; unread rows are
// bold. Sort order 1 is ascending, as in every other list.
TEST_F(JournalTest, InboxRowsSortAndShowTheirFields) {
  const std::string longSubject(79, 'L');
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 11, "first", 1, 9));
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 12, "second", 2, 9, false));
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 13, "same time a", 3, 9));
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 14, "same time b", 3, 9));
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 15, longSubject, 4, 9));
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 16, "other folder", 5, 9, true, 3));
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{15, 14, 13, 12, 11}));
  EXPECT_EQ(Text(view, 3, journal::kColSubject), "second");
  EXPECT_EQ(Text(view, 0, journal::kColSubject), longSubject);
  EXPECT_EQ(cache->PendingCount(), 1u);
  EXPECT_EQ(Text(view, 0, journal::kColMessageId), "15");
  CString title;
  view->GetTitle(title);
  EXPECT_EQ(title, CString(u"Inbound Journal"));

  view->SortByColumn(journal::kColSendTime);  // the same column again: ascending (order 1)
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{11, 12, 13, 14, 15}));
  EXPECT_EQ(view->GetLayout(7, false, false)->sortOrder, file_list::kAscending);
  // The box's layout goes to the registry and comes back in a new view.
  view->GetLayout(7, true, false);
  std::string columns;
  ASSERT_TRUE(ReadString(u"Lists\\Journal", u"Columns7", columns));
  EXPECT_EQ(columns.substr(0, 8), "25,12,7,");
  CJrnListView* again = MakeJournalView(7);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Rows(again).front(), 11u);
  again->DestroyWindow();

  // A double-click on a row opens its message through the main frame.
  mainFrame.log.Take();
  CRect cell;
  view->GetReportCtrl().GetItemRect(1, &cell);
  driver.DoubleClick(ui::Driver::ScreenPoint(view->GetReportCtrl().m_hWnd, cell.CenterPoint()));
  const std::vector<std::string> opened = mainFrame.log.Take();
  ASSERT_FALSE(opened.empty());
  EXPECT_NE(opened.back().find("OpenJournalFile(41,12,0,1,0"), std::string::npos) << opened.back();

  driver.Pump();
  ASSERT_TRUE(driver.SavePng(host.m_hWnd, VELDRA_BINARY_DIR "/client_journal_inbox.png"));
}

// Preview lines by the options (auto-preview of unread entries, the subject line for all), and the
// icon view's one cell of originator and subject. The list frame holds a journal view once the
// journal is registered.
TEST_F(JournalTest, PreviewLinesIconViewAndTheListFrame) {
  appServices.settings.unreadPreview = true;
  appServices.settings.subjectInSecondLine = true;
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 81, "unread one", 2, 9, false));
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 82, "read one", 1, 9));
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(Rows(view), (std::vector<std::uint32_t>{81, 82}));
  EXPECT_EQ(view->GetReportCtrl().GetPreviewMode(0), 3);
  EXPECT_EQ(view->GetReportCtrl().GetPreviewMode(1), 2);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(host.m_hWnd, VELDRA_BINARY_DIR "/client_journal_preview.png"));
  view->SetIconView(true);
  EXPECT_EQ(Text(view, 0, journal::kColSubject), "BOB: unread one");

  journal::RegisterJournalViews();
  auto* frame = new CListFrame;
  frame->m_nMode = 1;
  ASSERT_TRUE(frame->LoadFrame(CListFrame::kCaptionId, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
  bool holdsJournal = false;
  for (int i = 0; i < frame->m_items.GetSize(); ++i) holdsJournal = holdsJournal || dynamic_cast<CJrnListView*>(frame->m_items[i].pWnd);
  EXPECT_TRUE(holdsJournal);
  frame->DestroyWindow();
  CListFrame::s_pJournalViewClass = nullptr;
}

// "VELDRAJOURNAL!" 1 and 2 add, update or remove by whether the entry is in the view's box;
// 3 adds a row. Filter folders drop entries that stop matching.
TEST_F(JournalTest, JournalNoticesKeepTheRowsOfTheBox) {
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 21, "a", 1, 9));
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 22, "new", 2, 9));
  Notice(view, veldra::JournalEv::AddOrUpdate, 22, kKindInbox, 0);
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{22, 21}));
  // Moved to folder 4: it left this folder.
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 22, "new", 2, 9, true, 4));
  Notice(view, veldra::JournalEv::Changed, 22, kKindInbox, 4);
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{21}));
  // An outbox notice does not concern an inbox view.
  Notice(view, veldra::JournalEv::AddOrUpdate, 99, kKindOutbox, 0);
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{21}));
  // A changed send time moves the row.
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 23, "b", 3, 9));
  Notice(view, veldra::JournalEv::AddOrUpdate, 23, kKindInbox, 0);
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 21, "a", 9, 9));
  Notice(view, veldra::JournalEv::Changed, 21, kKindInbox, 0);
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{21, 23}));

  // The "unread" filter folder: an entry read elsewhere leaves it; the "flagged" one takes only
  // flagged entries.
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 31, "unread", 1, 9, false, 2));
  CJrnListView* unread = MakeJournalView(7, "0", kFileFilterUnread);
  ASSERT_NE(unread, nullptr);
  EXPECT_EQ(Rows(unread), (std::vector<std::uint32_t>{31}));
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 31, "unread", 1, 9, true, 2));
  Notice(unread, veldra::JournalEv::Changed, 31, kKindInbox, 2);
  EXPECT_TRUE(Rows(unread).empty());
  JRNREC flagged = Record(kKindInbox, 32, "flagged", 1, 9, true, 2);
  flagged.set_u32(jrn::kReadFlags, 1 | 0x8000000);
  directory::PutJournalEntry(JournalMap::Inbox, flagged);
  CJrnListView* flags = MakeJournalView(7, "0", kFileFilterFlagged);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(Rows(flags), (std::vector<std::uint32_t>{32}));

  // Search hits arrive as code 3 rows of their box kind.
  CJrnListView* search = MakeJournalView(55);
  ASSERT_NE(search, nullptr);
  Notice(search, veldra::JournalEv::NewRow, 21, kKindInbox);
  Notice(search, veldra::JournalEv::NewRow, 21, kKindInbox);
  EXPECT_EQ(Rows(search), (std::vector<std::uint32_t>{21}));
}

// A locally queued outbox entry shows under its local id until its delivery report gives the
// server id; a final report removes it.
TEST_F(JournalTest, LocalOutboxIdIsReplacedOnItsDeliveryReport) {
  JRNREC local = Record(kKindOutbox, 7, "queued", 1, 9);
  local.set_u16(jrn::kTransportState, 1);
  directory::PutJournalEntry(JournalMap::Outbox, local);
  CJrnListView* view = MakeJournalView(64);
  ASSERT_NE(view, nullptr);
  view->SetListEmptyEx(true);
  view->UpdateOutboxEntry(7, false, true);
  ASSERT_EQ(Rows(view), (std::vector<std::uint32_t>{7}));
  EXPECT_TRUE(view->GetEntry(0)->Pending());
  JRNREC server = Record(kKindOutbox, 9001, "queued", 1, 9);
  server.set_u16(jrn::kTransportState, 1);
  directory::PutJournalEntry(JournalMap::Outbox, server);
  view->ChangeLocalEntry(7, 9001, server);
  ASSERT_EQ(Rows(view), (std::vector<std::uint32_t>{9001}));
  EXPECT_FALSE(view->GetEntry(0)->Pending());
  // A final report of a queued one: the row goes.
  view->UpdateOutboxEntry(7, false, true);
  JRNREC final = server;
  final.set_u32(jrn::kEntryFlags, 0x100);
  view->ChangeLocalEntry(7, 9002, final);
  EXPECT_EQ(Rows(view), (std::vector<std::uint32_t>{9001}));
}

// Every 15 seconds of the fake clock the view posts itself "VELDRA!" 74, which retires the
// provisional cache items, also those still waiting for the worker; the redrawn row builds its
// item again from the current record.
TEST_F(JournalTest, RetireTimerPostsRefreshEveryFifteenSeconds) {
  JRNREC inTransport = Record(kKindInbox, 41, std::string(79, 'p'), 1, 9);
  inTransport.set_u16(jrn::kTransportState, 1);
  inTransport.set_u16(jrn::kStatusBlock, 1);
  directory::PutJournalEntry(JournalMap::Inbox, inTransport);
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 42, std::string(79, 'q'), 1, 8));
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  Text(view, 0, journal::kColSubject);
  Text(view, 1, journal::kColSubject);
  EXPECT_EQ(cache->PendingCount(), 2u);
  driver.Advance(14999);
  win32::PumpUntilIdle();
  EXPECT_EQ(cache->PendingCount(), 2u);
  JRNREC delivered = Record(kKindInbox, 41, "delivered", 1, 9);
  delivered.set_u16(jrn::kTransportState, 2);
  directory::PutJournalEntry(JournalMap::Inbox, delivered);
  driver.Advance(1);
  win32::PumpUntilIdle();
  EXPECT_EQ(Text(view, 0, journal::kColSubject), "delivered");
  EXPECT_EQ(cache->PendingCount(), 1u);  // the provisional one left the queue; 42 waits on
  EXPECT_EQ(cache->RunPass(), 1u);
}

// The rows hold their records' dates as they came: a date of the server journal in UTC, a date of
// a journal dump already in local time (marked so). The local send time (column 99) converts the
// first and shows the second as it is: both read as Python's zoneinfo gives, neither shifted twice.
TEST_F(JournalTest, LocalSendTimeOfDumpAndServerEntriesIsConvertedOnce) {
  ASSERT_TRUE(UTC_EnsureInit());
  const std::int32_t zone = UTC_GetTimeZoneByOlsonName("Europe/Berlin");
  ASSERT_GE(zone, 0);
  TIME_ZONE_INFORMATION tzi{};
  ASSERT_TRUE(UTC_GetZoneInformation(zone, tzi));
  directory::SessionState user;
  user.SetTimeZone(zone);
  directory::ScopedSession installed(&user);
  const auto [rc, expected] = testing_support::RunCommand(
      "/usr/bin/python3 -c \"import datetime as d, zoneinfo; z = zoneinfo.ZoneInfo('Europe/Berlin'); "
      "[print(d.datetime(2026, m, 15, 10, 30, tzinfo=d.timezone.utc).astimezone(z).strftime('%d.%m.%Y %H:%M:%S')) "
      "for m in (1, 7)]\" 2>&1");
  ASSERT_EQ(rc, 0) << "needs python3 and tzdata: " << expected;
  std::istringstream lines(expected);
  for (const std::int8_t month : {1, 7}) {
    std::string want;
    std::getline(lines, want);
    JRNREC server = Record(kKindInbox, 90, "s", 1, 9);
    const SmiDate utc{20, 26, month, 15, 10, 30, 0, kSmiDateUtc};
    std::memcpy(server.bytes.data() + jrn::kFirstDate, &utc, sizeof utc);
    JRNREC dumped = server;
    mailbox::JournalDatesToLocal(dumped.entry(), tzi);
    EXPECT_EQ(directory::FormatJournalField(journal::kColLocalSendTime, server).text, want);
    EXPECT_EQ(directory::FormatJournalField(journal::kColLocalSendTime, dumped).text, want);
    // Converting a dump twice changes nothing.
    mailbox::JournalDatesToLocal(dumped.entry(), tzi);
    EXPECT_EQ(directory::FormatJournalField(journal::kColLocalSendTime, dumped).text, want);
  }
}

class RecordingActions : public journal::EntryActions {
 public:
  std::vector<std::string> calls;
  bool Log(const char* what, std::uint32_t mid, int value = -1) {
    calls.push_back(std::string(what) + " " + std::to_string(mid) + (value >= 0 ? " " + std::to_string(value) : ""));
    return true;
  }
  bool SendAgain(std::uint32_t mid, std::uint32_t) override { return Log("again", mid); }
  bool CancelSendOrder(std::uint32_t mid, std::uint32_t) override { return Log("cancel", mid); }
  bool SetFlag(std::uint32_t mid, std::uint32_t, bool on) override { return Log("flag", mid, on); }
  bool SetRead(std::uint32_t mid, std::uint32_t, bool read) override { return Log("read", mid, read); }
  bool SetPriority(std::uint32_t mid, std::uint32_t, int level) override { return Log("priority", mid, level); }
  bool SaveInto(std::uint32_t mid, std::uint32_t, const std::string&) override { return Log("save", mid); }
  bool Reply(std::uint32_t mid, std::uint32_t, bool all) override { return Log("reply", mid, all); }
  bool Forward(std::uint32_t mid, std::uint32_t) override { return Log("forward", mid); }
  bool Information(std::uint32_t mid, std::uint32_t kind) override {
    Log("info", mid);
    return CInfoFrame::Open(mid, kind) != nullptr;
  }
  // The batch: each entry loads after `loadPolls` looks; its saved copy is checked on arrival.
  int loadPolls = 0;
  std::map<std::uint32_t, int> looks;
  std::vector<std::string> copies;
  bool BeginForwardBatch() override { return Log("batch", 0); }
  bool OpenForForward(std::uint32_t mid, std::uint32_t) override { return Log("open", mid); }
  bool ForwardLoaded(std::uint32_t mid) override { return looks[mid]++ >= loadPolls; }
  std::string ForwardFileName(std::uint32_t mid) override { return "msg" + std::to_string(mid) + ".txt"; }
  bool SaveForForward(std::uint32_t mid, const std::string& path) override {
    std::ofstream(path) << mid;
    return Log("save copy", mid);
  }
  void AddForwardCopy(const std::string& path) override {
    std::ifstream in(path);
    copies.push_back(path + (in ? " here" : " missing"));
  }
  void CloseForwarded(std::uint32_t mid) override { Log("close", mid); }
  void EndForwardBatch() override { Log("end", 0); }
};

// The commands act on each selected entry; the flag commands then poll the inbox. A single entry
// that cannot be forwarded is not forwarded alone.
TEST_F(JournalTest, CommandsActOnEverySelectedEntry) {
  RecordingActions actions;
  journal::SetEntryActions(&actions);
  session.userDataFolder = u"/tmp";
  directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 51, "one", 1, 9));
  JRNREC copy = Record(kKindInbox, 52, "two", 2, 9);
  copy.set_u32(jrn::kEntryFlags, CJrnListView::kRecordNoForward);
  directory::PutJournalEntry(JournalMap::Inbox, copy);
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  CVirtualReportCtrl& report = view->GetReportCtrl();
  report.SelectItem(-1, RVSI_SELECT);
  const std::map<UINT, std::vector<std::string>> expected = {
      {CJrnListView::kCmdSendAgain, {"again 52", "again 51"}},
      {CJrnListView::kCmdSetFlag, {"flag 52 1", "flag 51 1"}},
      {CJrnListView::kCmdMarkUnread, {"read 52 0", "read 51 0"}},
      {CJrnListView::kCmdImportanceHigh, {"priority 52 2", "priority 51 2"}},
      {CJrnListView::kCmdReplyAll, {"reply 52 1", "reply 51 1"}},
      {CJrnListView::kCmdSaveAs, {"save 52", "save 51"}},
      {CJrnListView::kCmdForward, {"batch 0", "open 52", "save copy 52", "close 52", "open 51", "save copy 51",
                                    "close 51", "end 0"}},
  };
  for (const auto& [command, calls] : expected) {
    actions.calls.clear();
    view->SendMessage(WM_COMMAND, command, 0);
    EXPECT_EQ(actions.calls, calls) << command;
  }
  const std::vector<std::string> sessionCalls = session.log.Take();
  EXPECT_EQ(std::count(sessionCalls.begin(), sessionCalls.end(), "InboxPolling()"), 1);
  bool setFlag = false, clearFlag = false, markRead = false, markUnread = false;
  view->GetFlagMenuState(setFlag, clearFlag, markRead, markUnread);
  EXPECT_TRUE(setFlag && clearFlag && markRead && markUnread);

  report.SelectItem(0, RVSI_SELECT | RVSI_EXCLUSIVE);  // 52, not to be forwarded alone
  actions.calls.clear();
  view->SendMessage(WM_COMMAND, CJrnListView::kCmdForward, 0);
  EXPECT_TRUE(actions.calls.empty());
  // Describe: the contact window of the sender.
  appServices.log.Take();
  view->SendMessage(WM_COMMAND, CJrnListView::kCmdDescribe, 0);
  const std::vector<std::string> described = appServices.log.Take();
  ASSERT_EQ(described.size(), 1u);
  EXPECT_NE(described[0].find("ZVK:TESTSRV/BOB"), std::string::npos) << described[0];
  view->GetFlagMenuState(setFlag, clearFlag, markRead, markUnread);
  EXPECT_TRUE(setFlag && !clearFlag && !markRead && markUnread);

  // Information opens the "Document Information" window with the entry's fields.
  view->SendMessage(WM_COMMAND, CJrnListView::kCmdInformation, 0);
  win32::PumpUntilIdle();
  HWND info = driver.TopLevelByCaption(u"Document Information");
  ASSERT_NE(info, nullptr);
  auto* frame = dynamic_cast<CInfoFrame*>(CWnd::FromHandlePermanent(info));
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->LoadCount(0), 1);
  frame->ShowTab(1);
  frame->ShowTab(0);
  EXPECT_EQ(frame->LoadCount(0), 1) << "a tab shown before is not loaded again";
  EXPECT_EQ(frame->LoadCount(1), 1);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(info, VELDRA_BINARY_DIR "/client_journal_information.png"));
  ::DestroyWindow(info);
  journal::SetEntryActions(nullptr);
}

// Several entries forward as one new message: each is opened, polled with timer 1122 until it has
// loaded, saved as ".PMF" into the per-user folder, handed to the new message and removed.
TEST_F(JournalTest, ForwardBatchPollsAndCopiesEachMessage) {
  EXPECT_EQ(journal::ForwardCopyName("msg.txt"), "msg.PMF");
  EXPECT_EQ(journal::ForwardCopyName("a.b/noext"), "a.b/noext");
  EXPECT_EQ(journal::ForwardCopyName("dir\\x.rtf"), "dir\\x.PMF");
  setenv("APPDATA", root().c_str(), 1);
  RecordingActions actions;
  actions.loadPolls = 2;
  journal::SetEntryActions(&actions);
  for (std::uint32_t mid : {71u, 72u}) directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, mid, "f", 1, 9));
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->StartForwardBatch({71, 72}));
  EXPECT_TRUE(actions.copies.empty());
  driver.Advance(CJrnListView::kForwardPollMs);
  EXPECT_TRUE(actions.copies.empty()) << "still loading after the first look";
  driver.Advance(CJrnListView::kForwardPollMs);
  const std::string folder = (root() / "Vantorel AG" / "Zovaderoriviza").string() + "/";
  EXPECT_EQ(actions.copies, (std::vector<std::string>{folder + "msg71.PMF here"}));
  for (int look = 0; look < 2; ++look) driver.Advance(CJrnListView::kForwardPollMs);
  EXPECT_EQ(actions.copies.size(), 2u);
  EXPECT_FALSE(view->ForwardBatchRunning());
  EXPECT_FALSE(std::filesystem::exists(folder + "msg71.PMF"));
  EXPECT_EQ(actions.calls.back(), "end 0");
  journal::SetEntryActions(nullptr);
  unsetenv("APPDATA");
}

// The print worker hands one id after the other to the main frame (52) and waits for the
// print-done event; Cancel during the third of five prints three, then 53 ends the batch.
std::vector<std::uint32_t>& Printed() {
  static std::vector<std::uint32_t> mids;
  return mids;
}
bool& BatchEnded() {
  static bool ended = false;
  return ended;
}
LRESULT CALLBACK PrintingFrameProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == veldra::VeldraMessage() && w == static_cast<WPARAM>(veldra::Ev::PrintMessage)) {
    auto notice = veldra::TakeVeldra<veldra::Ev::PrintMessage>(l);
    Printed().push_back(notice ? notice->mid : 0);
    if (Printed().size() == 3) journal::Printing().cancel.store(true);  // Cancel while the third prints
    win32::ScopedHandle done(CreateEventW(nullptr, FALSE, FALSE, journal::BatchEventName("QelPrinting%d").c_str()));
    SetEvent(done.get());
    return 0;
  }
  if (msg == veldra::VeldraMessage() && w == static_cast<WPARAM>(veldra::Ev::PrintDone)) {
    BatchEnded() = true;
    return 0;
  }
  return DefWindowProcW(h, msg, w, l);
}

TEST_F(JournalTest, BatchPrintStopsAfterTheDocumentBeingPrinted) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PrintingFrameProc;
  wc.lpszClassName = u"JournalPrintFrame";
  RegisterClassExW(&wc);
  HWND frame = CreateWindowExW(0, u"JournalPrintFrame", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  mainFrame.window = frame;
  mainFrame.mutexNumber = 4711;
  Printed().clear();
  BatchEnded() = false;
  for (std::uint32_t i = 0; i < 5; ++i) directory::PutJournalEntry(JournalMap::Inbox, Record(kKindInbox, 60 + i, "p", 1 + i, 9));
  CJrnListView* view = MakeJournalView(7);
  ASSERT_NE(view, nullptr);
  view->GetReportCtrl().SelectItem(-1, RVSI_SELECT);
  ASSERT_TRUE(view->StartPrint());
  EXPECT_FALSE(view->StartPrint()) << "one batch at a time";
  ASSERT_TRUE(testing_support::PollUntil([] {
    win32::PumpUntilIdle();
    return BatchEnded();
  }));
  EXPECT_EQ(Printed(), (std::vector<std::uint32_t>{64, 63, 62}));
  EXPECT_FALSE(journal::Printing().printing.load());
  view->StopPrintWorker();
  DestroyWindow(frame);
  UnregisterClassW(u"JournalPrintFrame", nullptr);
}

}  // namespace
