#include "client_journal/info_frame.h"

#include <gtest/gtest.h>

#include <map>

#include "client_journal/relation_tree.h"
#include "journal_fixture.h"

namespace {

using namespace journaltest;
using directory::JournalMap;

TEST_F(JournalTest, DurationsAndTheInformationText) {
  const struct {
    long seconds;
    const char* text;
  } cases[] = {
      {0, "0:00:00"}, {3661, "1:01:01"}, {86399, "23:59:59"}, {86400, "1 day, 0:00:00"},
      {90061, "1 day, 1:01:01"}, {172800, "2 days, 0:00:00"}, {266461, "3 days, 2:01:01"},
  };
  for (const auto& c : cases) EXPECT_EQ(journal::FormatDuration(c.seconds), c.text) << c.seconds;

  JRNREC r = Record(directory::kKindOutbox, 77, "A&B report", 1, 9);
  const SmiDate finished{20, 26, 12, 2, 9, 0, 0, 0};  // one day after the send time
  std::memcpy(r.bytes.data() + jrn::kSecondDate, &finished, sizeof finished);
  r.set_u16(jrn::kTransportState, 3);
  const std::vector<journal::InfoRun> runs = journal::BuildInformationRuns(r);
  const std::string text = journal::RunsText(runs);
  for (const char* line : {"Originator\r\n", "Address:\tZVK:TESTSRV/BOB\r\n", "Server ID:\t77\r\n",
                           "Runtime:\t1 day, 0:00:00\r\n", "Subject:\tAB report\r\n", "Processing aborted.\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find('&'), std::string::npos);
  // Headings are 9 point bold, labels 8 point.
  EXPECT_TRUE(runs.front().bold);
  EXPECT_EQ(runs.front().points, 9);
  EXPECT_EQ(runs[1].points, 8);
  EXPECT_FALSE(runs[1].bold);
  // A finish before the send gives no runtime.
  const SmiDate before{20, 26, 11, 30, 9, 0, 0, 0};
  std::memcpy(r.bytes.data() + jrn::kSecondDate, &before, sizeof before);
  EXPECT_EQ(journal::RunsText(journal::BuildInformationRuns(r)).find("Runtime"), std::string::npos);
}

// The general tab's text is read-only; its context menu copies the selection.
TEST_F(JournalTest, InformationTextCopiesThroughItsMenu) {
  directory::PutJournalEntry(JournalMap::Inbox, Record(directory::kKindInbox, 5, "copy me", 1, 9));
  CInfoFrame* frame = CInfoFrame::Open(5, directory::kKindInbox);
  ASSERT_NE(frame, nullptr);
  auto* general = dynamic_cast<CJournalInfoFrame*>(frame->m_items[0].pWnd);
  ASSERT_NE(general, nullptr);
  CRichEditCtrl& edit = general->GetInfoView()->Edit();
  EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
  edit.SetSel(0, 10);  // "Originator"
  driver.ExpectPopupMenu(CJournalInfoView::kCmdCopy);
  driver.RightClick(edit.m_hWnd);
  driver.Pump();
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  const std::u16string copied(static_cast<const char16_t*>(::GlobalLock(data)));
  ::GlobalUnlock(data);
  ::CloseClipboard();
  EXPECT_EQ(copied, u"Originator");
  frame->DestroyWindow();
}

// Stored links: a cyclic set and a chain of 1,000 both give finite trees; the root is the entry
// without parent or the 100th ancestor; an unreadable entry on the way up leaves the tree empty.
TEST(RelationTree, CorruptLinksGiveFiniteTrees) {
  std::map<std::uint32_t, journal::RelationLinks> links;
  const journal::LinkReader read = [&links](std::uint32_t mid, bool, journal::RelationLinks& out) {
    const auto it = links.find(mid);
    if (it == links.end()) return false;
    out = it->second;
    return true;
  };
  // 1 has children 2 and 3; 3's child 4 points back at 1 as its sibling, 2's sibling chain loops.
  links = {{1, {0, 2, 0}}, {2, {1, 0, 3}}, {3, {1, 4, 2}}, {4, {3, 0, 1}}};
  std::vector<journal::RelationNode> tree = journal::BuildRelationTree(4, true, read);
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[0].mid, 1u);
  EXPECT_EQ(tree[0].parent, -1);
  // A parent cycle: 10 -> 11 -> 10.
  links = {{10, {11, 0, 0}}, {11, {10, 10, 0}}};
  EXPECT_EQ(journal::BuildRelationTree(10, true, read).size(), 2u);

  // A chain of 1,000: the walk up stops at the 100th ancestor, the walk down at the cap.
  links.clear();
  for (std::uint32_t i = 1; i <= 1000; ++i) links[i] = {i > 1 ? i - 1 : 0, i < 1000 ? i + 1 : 0, 0};
  tree = journal::BuildRelationTree(1000, true, read);
  EXPECT_EQ(tree.front().mid, 900u);
  EXPECT_EQ(tree.size(), 101u);
  tree = journal::BuildRelationTree(1, true, read, 50);
  EXPECT_EQ(tree.size(), 50u);

  links = {{1, {2, 0, 0}}};  // the parent cannot be read
  EXPECT_TRUE(journal::BuildRelationTree(1, true, read).empty());
}

// The trees in the window: a double-click opens only an entry that the user sent or received.
TEST_F(JournalTest, RelationTreeOpensOnlyTheUsersEntries) {
  session.userName = u"ALICE";
  directory::PutJournalEntry(JournalMap::Inbox, Record(directory::kKindInbox, 1, "parent", 1, 9));
  JRNREC others = Record(directory::kKindInbox, 2, "child", 1, 10);
  others.set_text(jrn::kRecipient, 64, "ZVK:TESTSRV/CAROL");
  directory::PutJournalEntry(JournalMap::Inbox, others);
  journal::SetLinkReader([](std::uint32_t mid, bool, journal::RelationLinks& out) {
    out = mid == 1 ? journal::RelationLinks{0, 2, 0} : journal::RelationLinks{1, 0, 0};
    return mid == 1 || mid == 2;
  });
  CInfoFrame* frame = CInfoFrame::Open(2, directory::kKindInbox);
  ASSERT_NE(frame, nullptr);
  frame->ShowTab(1);
  auto* relations = dynamic_cast<CRelationFrame*>(frame->m_items[1].pWnd);
  ASSERT_NE(relations, nullptr);
  CTreeCtrl& tree = relations->GetRelationView()->GetTreeCtrl();
  EXPECT_EQ(tree.GetCount(), 2u);
  HTREEITEM root = tree.GetRootItem();
  HTREEITEM child = tree.GetChildItem(root);
  EXPECT_EQ(tree.GetItemData(root), 1u);
  EXPECT_EQ(tree.GetItemText(child).Left(3), CString(u"2, "));
  const auto doubleClick = [&](HTREEITEM item) {
    CRect rect;
    tree.GetItemRect(item, &rect, TRUE);
    driver.DoubleClick(ui::Driver::ScreenPoint(tree.m_hWnd, rect.CenterPoint()));
    driver.Advance(1000);
  };
  driver.TakeBeeps();
  mainFrame.log.Take();
  doubleClick(child);  // CAROL's message from BOB: not the user's
  EXPECT_EQ(driver.TakeBeeps().size(), 1u);
  EXPECT_TRUE(mainFrame.log.Take().empty());
  doubleClick(root);  // to ALICE
  EXPECT_TRUE(driver.TakeBeeps().empty());
  const std::vector<std::string> opened = mainFrame.log.Take();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("OpenJournalFile(41,1,"), std::string::npos) << opened[0];
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(frame->m_hWnd, VELDRA_BINARY_DIR "/client_journal_family_tree.png"));
  frame->DestroyWindow();
  journal::SetLinkReader(nullptr);
}

}  // namespace
