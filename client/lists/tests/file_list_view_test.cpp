// The list view with its report: cell texts per entry kind, the sort orders of the call history
// and of file sizes (also a header click as the user makes it), skill and service cells of a
// group list, and the titles per list kind.
#include <memory>

#include "list_fixture.h"
#include "win32/header.h"
#include "win32/locale.h"

namespace listtest {
namespace {

using file_list::CallRecord;

// The caller owns the entry until it is moved into a view. What key and number mean depends on the
// kind: a call's key is looked up through findCall, and a server file's number is its size in
// bytes.
std::unique_ptr<CFileObject> Make(std::uint32_t kind, std::string name, std::string key = {}, std::int32_t number = 0,
                                  std::string subName = {}) {
  auto e = std::make_unique<CFileObject>();
  e->kind = kind;
  e->name = std::move(name);
  e->key = std::move(key);
  e->number = number;
  e->subName = std::move(subName);
  return e;
}

// Reads by column id in the current row order, so one call checks both cell texts and sorting. The
// column need not be shown: the group test reads column 11 while 6, 12, 13 and 7 are on display.
std::vector<std::string> Column(CFileListView* view, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < view->GetEntryCount(); ++row)
    texts.push_back(win32::Utf16ToUtf8(view->GetCellDisplayText(row, column).GetString()));
  return texts;
}

// Clicks the header item of a shown column as the user does.
void ClickHeader(ui::Driver& driver, CFileListView* view, int column) {
  CVirtualReportCtrl& report = view->GetReportCtrl();
  HWND header = reinterpret_cast<HWND>(report.SendMessage(RVM_GETHEADER));
  RECT r{};
  ::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(report.FindColumnIndex(column)), reinterpret_cast<LPARAM>(&r));
  // The item rectangle is in the header's client coordinates, hence the conversion to the screen.
  // Aiming at the middle keeps the click off the dividers at the item's edges, where it would
  // start a resize instead of a sort.
  driver.Click(ui::Driver::ScreenPoint(header, {(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
}

TEST_F(ListTest, FileSizesShowAndSortAs64BitNumbers) {
  // Cut to 32 bits, over4.bin would have 1 byte and big.iso 1 GiB, so both would sort too early.
  // The sizes 0 and 1023 cover what lies below one KB.
  const std::map<std::string, std::uint64_t> sizes = {
      {"C:\\d\\empty.txt", 0},       {"C:\\d\\almost.txt", 1023}, {"C:\\d\\one.txt", 1024},
      {"C:\\d\\two.txt", 2048},       {"C:\\d\\big.iso", 5ULL << 30}, {"C:\\d\\three.iso", 3ULL << 30},
      {"C:\\d\\over4.bin", (4ULL << 30) + 1}};
  file_list::ListSources sources;
  sources.fileInfo = [&](const std::string& path, std::uint64_t& size, std::int64_t& modified) {
    modified = 0;
    return sizes.count(path) ? (size = sizes.at(path), true) : false;
  };
  // Echoes just the form, so the test can tell which date form a column asks for: "date0" below
  // means form 0.
  sources.dateText = [](std::int64_t, int form) { return "date" + std::to_string(form); };
  file_list::SetListSources(sources);
  CFileListView* view = MakeView();
  ASSERT_NE(view, nullptr);
  view->SetFolder(Folder(kKindDirectory, "C:\\d"));
  EXPECT_EQ(Shown(view), (std::vector<int>{8, 9, 10}));
  // The in-place editors wait hidden in the report.
  for (int id : {13453, 13454, 13455}) {
    HWND editor = ::GetDlgItem(view->GetReportCtrl().m_hWnd, id);
    ASSERT_NE(editor, nullptr) << id;
    EXPECT_FALSE(::IsWindowVisible(editor)) << id;
  }
  // The map hands out the paths in ascending order while the list sorts names descending, so each
  // insertion has to find the top row.
  for (const auto& [path, size] : sizes) ASSERT_TRUE(view->InsertEntrySorted(Make(kKindLocalFile, path), true));
  // The default order: names descending.
  EXPECT_EQ(Column(view, 8), (std::vector<std::string>{"two.txt", "three.iso", "over4.bin", "one.txt", "empty.txt",
                                                        "big.iso", "almost.txt"}));
  // A column that was not the sort column starts ascending. empty.txt, almost.txt and one.txt show
  // the same 1KB, yet they come out as 0, 1023 and 1024 because sorting uses the bytes and not the
  // text.
  view->SortByColumn(9);
  EXPECT_EQ(Column(view, 8), (std::vector<std::string>{"empty.txt", "almost.txt", "one.txt", "two.txt", "three.iso",
                                                        "over4.bin", "big.iso"}));
  EXPECT_EQ(Column(view, 9), (std::vector<std::string>{"1KB", "1KB", "1KB", "2KB", "3145728KB", "4194304KB", "5242880KB"}));
  EXPECT_EQ(view->GetCellDisplayText(0, 10), CString(u"date0"));
  // A server file's size is its entry's number.
  ASSERT_TRUE(view->InsertEntrySorted(Make(kKindServerFile, "REPORT.PDF", {}, 4096), true));
  // 4096 bytes fall between two.txt with 2048 and three.iso with 3 GiB, so the new entry lands in
  // row 4.
  EXPECT_EQ(view->GetCellDisplayText(4, 9), CString(u"4KB"));
  EXPECT_EQ(view->GetCellDisplayText(4, 8), CString(u"REPORT.PDF"));
  EXPECT_EQ(Utf8(view->StatusText()), "Folder 'C:\\d' contains 8 elements");
}

TEST_F(ListTest, CallHistoryOrdersDurationsAndHeaderClicks) {
  // The records are not in time order, and c3 has no duration while c4 has no caller name, so the
  // blank duration and the number fallback both get a row.
  std::map<std::string, CallRecord> calls = {
      {"c1", {"Anna", "Me", "0241", "Office", 1000, 3599, 0, true}},
      {"c2", {"Bert", "Me", "0242", "Mobile", 3000, 3600, 1, true}},
      {"c3", {"Anna", "Me", "0243", "Office", 2000, 0, 3, true}},
      {"c4", {"", "Me", "0244", "Home", 500, 61, 2, true}},
  };
  file_list::ListSources sources;
  sources.findCall = [&](const std::string& key, CallRecord& r) { return calls.count(key) ? (r = calls[key], true) : false; };
  sources.dateText = [](std::int64_t time, int form) { return std::to_string(time) + "/" + std::to_string(form); };
  sources.displayNumber = [](const std::string& n) { return "+49 " + n; };
  file_list::SetListSources(sources);
  CFileListView* view = MakeView();
  ASSERT_NE(view, nullptr);
  view->SetFolder(Folder(20, "Calls"));
  EXPECT_EQ(Shown(view), (std::vector<int>{3, 1, 2, 0, 4}));
  for (const char* key : {"c1", "c2", "c3", "c4", "missing"})
    ASSERT_TRUE(view->InsertEntrySorted(Make(kKindPhoneBookEntry, key, key), true));
  // The default order puts the newest first; a call without record is empty and sorts as oldest.
  EXPECT_EQ(Column(view, 3), (std::vector<std::string>{"3000/1", "2000/1", "1000/1", "500/1", ""}));
  // 3600 seconds switch to the form with hours, 3599 stay at 59:59, and a duration of 0 leaves the
  // cell empty, as does the missing record.
  EXPECT_EQ(Column(view, 4), (std::vector<std::string>{"1:00:00", "", "59:59", "01:01", ""}));
  EXPECT_EQ(Column(view, 1), (std::vector<std::string>{"Bert", "Anna", "Anna", "+49 0244", ""})) << "raw number fallback";
  EXPECT_EQ(view->GetCellDisplayText(0, 14), CString(u"+49 0242"));
  EXPECT_EQ(view->GetCellDisplayText(0, 15), CString(u"Mobile"));

  // A click on Date/Time: ascending, the oldest first; a second one: the newest first again.
  ClickHeader(driver, view, file_list::kColDateTime);
  EXPECT_EQ(Column(view, 3), (std::vector<std::string>{"", "500/1", "1000/1", "2000/1", "3000/1"}));
  BOOL ascending = FALSE;
  EXPECT_EQ(view->GetReportCtrl().CReportCtrl::GetSortColumn(&ascending), 3);
  EXPECT_TRUE(ascending);
  driver.Advance(1000);  // no double-click
  ClickHeader(driver, view, file_list::kColDateTime);
  EXPECT_EQ(Column(view, 3).front(), "3000/1");

  // By caller ascending, the two calls of Anna: the newer first; descending the older first.
  view->SortByColumn(file_list::kColCaller);
  EXPECT_EQ(Column(view, 3), (std::vector<std::string>{"", "500/1", "2000/1", "1000/1", "3000/1"}));
  view->SortByColumn(file_list::kColCaller);
  EXPECT_EQ(Column(view, 3), (std::vector<std::string>{"3000/1", "1000/1", "2000/1", "500/1", ""}));
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(host.m_hWnd, VELDRA_BINARY_DIR "/client_lists_calls.png"));
}

TEST_F(ListTest, GroupMembersShowSkillAndServiceNames) {
  session.privileges = {client::Privilege::AcdSuper};
  session.groups = {client::GroupRecord{0x4, false, u"Sales", u"Sales"}};
  file_list::ListSources sources;
  // Gives a skill to anna in Sales alone. The empty text for the others carries no SL= part, which
  // the view shows as "<No Agent>".
  sources.groupEntryKey = [](const std::string& member, const std::string& group) {
    return member == "anna" && group == "Sales" ? std::string("000001,SL=42") : std::string();
  };
  sources.solveAddress = [](const std::string& key, std::string& name) {
    if (key != "ZVK:MYNODE/anna") return false;
    name = "Anna Berg";
    return true;
  };
  // Knows the bare node name, so "Fax.2" can come out only if the view splits off ".2" before
  // asking and adds it again afterwards.
  sources.serviceCaption = [](const std::string& node) { return node == "FAXG3" ? std::string("Fax") : node; };
  file_list::SetListSources(sources);
  CFileListView* view = MakeView();
  ASSERT_NE(view, nullptr);
  view->SetFolder(Folder(17, "Sales", "Sales"));
  // The queue group shows "Skill Level" for the ACD supervisor, though the default lacks it.
  EXPECT_EQ(Shown(view), (std::vector<int>{6, 12, 13, 7}));
  view->AppendEntry(Make(kKindContact, "anna", "ZVK:MYNODE/anna", 0, "Sales"));
  view->AppendEntry(Make(kKindContact, "bob", "ZVK:SMTP/bob@example.org", 0, "Sales"));
  view->AppendEntry(Make(kKindContact, "fax", "zvk:FAXG3.2/0241", 0, "Sales"));
  view->SortList();
  EXPECT_EQ(Column(view, 6), (std::vector<std::string>{"anna", "bob", "fax"}));
  EXPECT_EQ(Column(view, 12), (std::vector<std::string>{"E-mail", "Internet Mail", "Fax.2"}));
  EXPECT_EQ(Column(view, 7), (std::vector<std::string>{" 42", "<No Agent>", "<No Agent>"}));
  EXPECT_EQ(Column(view, 11), (std::vector<std::string>{"Anna Berg", "bob@example.org", "0241"}));
  EXPECT_EQ(Column(view, 13), (std::vector<std::string>{"ZVK:MYNODE/anna", "ZVK:SMTP/bob@example.org", "zvk:FAXG3.2/0241"}));
  // Sorted by skill, descending: the sort texts "042" and "<no agent>".
  view->SortByColumn(file_list::kColSkill);
  view->SortByColumn(file_list::kColSkill);
  // In descending order "<" comes before "0", so the entries without a skill lead and anna ends up
  // last.
  EXPECT_EQ(Column(view, 7).back(), " 42");

  // Without SYS_ACDSUPER the column is neither shown nor offered.
  session.privileges.clear();
  // Passing through a folder of another kind makes the return to kind 17 a real change, so the
  // columns are worked out with the cleared privileges.
  view->SetFolder(Folder(18, "Mine", "Mine"));
  view->SetFolder(Folder(17, "Sales", "Sales"));
  EXPECT_EQ(Shown(view), (std::vector<int>{6, 12, 13}));
  EXPECT_TRUE(view->GetReportCtrl().IsColumnExcluded(7));
}

TEST_F(ListTest, TitlesPerListKind) {
  CFileListView* view = MakeView();
  ASSERT_NE(view, nullptr);
  struct Case {
    std::uint32_t kind;
    std::uint32_t flags;
    const char* shortTitle;
    const char* longTitle;
  } cases[] = {
      {3, 0, "Docs", "Docs"},
      {4, 0, "Server: Docs", "Server: Docs"},
      {7, kFileFilterUnread, "Unread messages", "Unread messages"},
      {7, kFileFilterFlagged, "Flagged messages", "Flagged messages"},
      {9, 0, "Correspondence", "Correspondence"},
      {16, 0, "KEY", "User Group: KEY"},
      {17, 0, "KEY", "Group: KEY"},
      {18, 0, "KEY", "Private Group: KEY"},
      {20, 0, "All Phone Calls", "All Phone Calls"},
      {22, 0, "The calling party did not reach you", "The calling party did not reach you"},
      {24, 0, "Outgoing call failed", "Outgoing call failed"},
      {25, 0, "Internet Favorites", "Internet Favorites"},
      {26, 0, "Explorer List: Preferred Contacts", "Explorer List: Preferred Contacts"},
      {37, 0, "Distribution list: KEY", "Distribution list: KEY"},
      {60, 0, "", ""},
  };
  for (const Case& c : cases) {
    // Name and key differ so that the expected title tells which one a kind uses: kind 3 takes the
    // name, kind 17 the key, and kind 20 neither.
    CFileObject folder = Folder(c.kind, "Docs", "KEY");
    folder.flags = c.flags;
    view->SetFolder(folder);
    CString title;
    view->GetTitle(title);
    EXPECT_EQ(Utf8(title), c.shortTitle) << c.kind;
    // The string still holds the short title here, so MakeTitle has to replace the text and not
    // append to it.
    view->MakeTitle(title, false);
    EXPECT_EQ(Utf8(title), c.longTitle) << c.kind;
  }
}

TEST_F(ListTest, LetterRangesAndTheRefreshCommand) {
  const LCID saved = ::GetThreadLocale();
  CFileListView* view = MakeView();
  ASSERT_NE(view, nullptr);
  // Kind 11 starts with the first letter of the locale's alphabet, which is U+0410 for Russian
  // (1049), while kind 17 keeps A to Z even there.
  struct Case {
    LCID locale;
    std::uint32_t kind;
    char16_t first, last;
  } cases[] = {{1033, 11, u'A', u'A'}, {1049, 11, u'\u0410', u'\u0410'}, {1033, 12, 32, 127}, {1049, 17, u'A', u'Z'}};
  for (const Case& c : cases) {
    ASSERT_TRUE(::SetThreadLocale(c.locale));
    // The first two cases both use kind 11, so without this step the second would set the kind the
    // view already has, and the test would depend on the range being worked out again for an
    // unchanged kind.
    view->SetFolder(Folder(c.kind == 17 ? 12 : 17, "Other"));  // another kind first
    view->SetFolder(Folder(c.kind, "People"));
    EXPECT_EQ(view->m_chLetterFirst, c.first) << c.kind << " " << c.locale;
    EXPECT_EQ(view->m_chLetterLast, c.last) << c.kind << " " << c.locale;
  }
  ::SetThreadLocale(saved);

  // Refresh empties the list and fills it again from the folder's source.
  int fills = 0;
  // The hook is static and outlives the view, so TearDown clears it. It adds one entry and removes
  // none: if the refresh did not empty the list first, "old" would remain and the count would be
  // 2.
  CFileListView::s_fillList = [&](CFileListView& v) {
    ++fills;
    v.AppendEntry(Make(kKindContact, "filled"));
    v.SortList();
  };
  view->AppendEntry(Make(kKindContact, "old"));
  view->SendMessage(WM_COMMAND, CFileListView::kCmdRefresh, 0);
  EXPECT_EQ(fills, 1);
  ASSERT_EQ(view->GetEntryCount(), 1);
  EXPECT_EQ(view->GetEntry(0)->name, "filled");
  EXPECT_EQ(view->GetReportCtrl().GetItemCount(), 1);
}

}  // namespace
}  // namespace listtest
