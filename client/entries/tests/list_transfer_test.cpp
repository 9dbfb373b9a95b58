// Entries leaving and reaching list views through the test driver: rows dragged within their
// list, shell files and another list's rows dropped onto a row, and the selection copied to the
// clipboard with the file list beside it.
#include "client_entries/list_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ui_driver/driver.h"
#include "win32/gdi_text.h"
#include "win32/scoped_gdi.h"

namespace {

namespace fs = std::filesystem;

CFileObject RowEntry(std::uint32_t kind, std::string name, std::int32_t number = 0) {
  CFileObject e;
  e.kind = kind;
  e.name = std::move(name);
  e.number = number;
  return e;
}

// What an entry was asked on a drop: its row, whether performed, and the object list it saw.
struct Asked {
  int row;
  bool perform;
  object_list::ObjectList list;
};

// A list view of entries (names in column 10) that drags its selection and takes drops: the
// entry of a row of kind 7 takes anything (copy), the folder takes nothing.
class CEntriesView : public CVirtualReportView {
 public:
  std::vector<CFileObject> entries;
  int listKind = 2;
  std::vector<Asked> asked;
  DROPEFFECT dragged = 0xFFFF;  // the effect of the last drag that started here
  list_transfer::CListOleDropTarget target{*this, [this](int row, COleDataObject* data, bool perform, DWORD,
                                                           bool& changed) { return Drop(row, data, perform, changed); }};

  list_transfer::Selection Selection() {
    list_transfer::Selection s{m_hWnd, listKind, {}};
    for (int r = m_wndReport.CReportCtrl::GetNextItem(-1, RVIS_SELECTED); r >= 0;
         r = m_wndReport.CReportCtrl::GetNextItem(r, RVIS_SELECTED))
      s.rows.push_back(&entries[static_cast<std::size_t>(r)]);
    return s;
  }

 protected:
  DROPEFFECT Drop(int row, COleDataObject* data, bool perform, bool& changed) {
    bool mustFree = false;
    Asked a{row, perform, {}};
    if (HGLOBAL block = object_list::GetObjectListData(data->GetIDataObject(FALSE), mustFree)) {
      object_list::Read(block, a.list);
      if (mustFree) GlobalFree(block);
    }
    asked.push_back(std::move(a));
    if (row < 0 || entries[static_cast<std::size_t>(row)].kind != kKindMailFolder) return DROPEFFECT_NONE;
    changed = perform;
    return DROPEFFECT_COPY;
  }
  BOOL OnNotify(WPARAM w, LPARAM l, LRESULT* result) override {
    auto* n = reinterpret_cast<NMHDR*>(l);
    if (n->code == RVN_ITEMCALLBACK) {
      RVITEM& item = reinterpret_cast<NMRVITEMCALLBACK*>(l)->item;
      const std::string& t = entries.at(static_cast<std::size_t>(item.iItem)).name;
      const std::size_t k = std::min(t.size(), static_cast<std::size_t>(item.iTextMax - 1));
      std::copy_n(t.begin(), k, item.lpszText);
      item.lpszText[k] = 0;
      m_wndReport.FillItemState(item);
      *result = 0;
      return TRUE;
    }
    if (n->code == RVN_BEGINDRAG) {
      dragged = list_transfer::DragSelection(Selection());
      *result = 0;
      return TRUE;
    }
    return CVirtualReportView::OnNotify(w, l, result);
  }
};

// A file manager's window: drags the files it holds.
class CFilesSource : public CWnd {
 public:
  std::vector<std::string> files;

 protected:
  afx_msg void OnLButtonDown(UINT, CPoint) {
    COleDataSource source;
    source.CacheGlobalData(CF_HDROP, object_list::BuildFileList(files));
    source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFilesSource, CWnd)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class ListTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AfxOleInit());
    oldFixed_ = SetFixedFontMetrics(true);
    host_.CreateEx(0, AfxRegisterWndClass(0), u"Lists", WS_POPUP | WS_VISIBLE, 0, 0, 700, 300, nullptr, nullptr);
    font_.reset(CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
  }
  void TearDown() override {
    host_.DestroyWindow();
    font_.reset();
    SetFixedFontMetrics(oldFixed_);
    file_object::SetContext({});
    driver_.Pump();
  }
  CEntriesView* MakeView(int left, std::vector<CFileObject> entries, int listKind = 2) {
    auto* view = new CEntriesView;  // deletes itself with its window
    view->entries = std::move(entries);
    view->listKind = listKind;
    EXPECT_TRUE(view->Create(nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(left, 0, left + 300, 300), &host_, 1));
    CVirtualReportCtrl& c = view->GetReportCtrl();
    c.SetFont(CFont::FromHandle(static_cast<HFONT>(font_.get())));
    c.DefineColumn(10, u"Name", 200);
    c.ActivateColumn(10);
    c.SetItemCount(static_cast<int>(view->entries.size()), true);
    EXPECT_TRUE(view->target.Register(view));
    driver_.Pump();
    return view;
  }
  // The middle of a row: rows are 20 pixels under a 26-pixel header with the fixed metrics.
  static POINT Row(CEntriesView* v, int row) { return ui::Driver::ScreenPoint(v->m_hWnd, {60, 26 + row * 20 + 10}); }

  ui::Driver driver_;
  CWnd host_;
  win32::ScopedGdiObject font_;
  bool oldFixed_ = false;
};

std::vector<CFileObject> Mixed() {
  return {RowEntry(kKindLocalFile, "/tmp/a.txt"), RowEntry(kKindMailFolder, "Archive"), RowEntry(kKindLocalFile, "/tmp/b.txt"),
          RowEntry(kKindMailFolder, "Drafts")};
}

TEST_F(ListTransferTest, RowsDraggedWithinTheirListGiveNoEffectOverAnyRow) {
  CEntriesView* v = MakeView(0, Mixed());
  driver_.Click(Row(v, 0));
  driver_.Advance(2000);
  driver_.KeyDown(VK_SHIFT);
  driver_.Click(Row(v, 2));
  driver_.KeyUp(VK_SHIFT);
  driver_.Advance(2000);
  POINT over = Row(v, 3);  // a row whose entry would take a drop from elsewhere
  driver_.Drag(Row(v, 1), {ui::Driver::DragTo({over.x, over.y - 30}), ui::Driver::DragTo(over)});
  EXPECT_EQ(v->dragged, DROPEFFECT_NONE);
  EXPECT_TRUE(v->asked.empty());
  EXPECT_EQ(v->GetReportCtrl().GetSelectedCount(), 3);  // the pressed multiple selection was dragged whole
}

TEST_F(ListTransferTest, DropsFromTheShellAndFromAnotherListReachTheRowsEntry) {
  CEntriesView* v = MakeView(0, Mixed());
  CFilesSource files;
  files.files = {"/tmp/one.txt", "/tmp/two.pdf"};
  files.CreateEx(0, AfxRegisterWndClass(0), u"Files", WS_POPUP | WS_VISIBLE, 400, 400, 100, 60, nullptr, nullptr);
  driver_.Drag(ui::Driver::ScreenPoint(files.m_hWnd, {50, 30}), {ui::Driver::DragTo(Row(v, 0)), ui::Driver::DragTo(Row(v, 1))});
  // Over row 0 (a file: no effect) the folder was asked too; the drop went to row 1's entry.
  ASSERT_FALSE(v->asked.empty());
  const Asked& drop = v->asked.back();
  EXPECT_EQ(drop.row, 1);
  EXPECT_TRUE(drop.perform);
  EXPECT_EQ(drop.list.header.sourceKind, object_list::kSourceFileDrop);
  EXPECT_EQ(drop.list.header.mode, object_list::kModeNone);
  ASSERT_EQ(drop.list.entries.size(), 2u);
  EXPECT_EQ(drop.list.entries[1].name, "/tmp/two.pdf");
  for (const CFileObject& e : drop.list.entries) EXPECT_EQ(e.kind, kKindLocalFile);
  EXPECT_EQ(v->GetReportCtrl().GetItemState(1) & RVIS_HIGHLIGHT, 0u);  // the highlight went with the drop
  EXPECT_EQ(v->target.DropRow(), -1);
  files.DestroyWindow();

  // Rows of another list: its kind, the drag mode and its window in the header.
  CEntriesView* other = MakeView(350, {RowEntry(kKindContact, "Smith"), RowEntry(kKindContact, "Jones")}, 26);
  v->asked.clear();
  driver_.Click(Row(other, 1));
  driver_.Advance(2000);
  driver_.Drag(Row(other, 1), {ui::Driver::DragTo(Row(other, 0)), ui::Driver::DragTo(Row(v, 3))});
  EXPECT_EQ(other->dragged, DROPEFFECT_COPY);
  ASSERT_FALSE(v->asked.empty());
  const object_list::ObjectList& got = v->asked.back().list;
  EXPECT_EQ(got.header.sourceKind, 26);
  EXPECT_EQ(got.header.mode, object_list::kModeDrag);
  EXPECT_EQ(got.header.sourceWindow, HandleToULong(other->m_hWnd));
  ASSERT_EQ(got.entries.size(), 1u);
  EXPECT_EQ(got.entries[0].name, "Jones");
}

// Copy and Cut: the object list and the file list on the clipboard (five rows: 20 + 352 x 6
// bytes); lists without files and journal lists with two rows give the object list only; one
// journal row gives its document file, its record written into it first.
TEST_F(ListTransferTest, TheSelectionOnTheClipboardCarriesTheFileListWhereTheListHasOne) {
  const fs::path dir = fs::temp_directory_path() / ("list_transfer_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string doc = (dir / "m17.pmf").string();
  std::ofstream(doc) << "x";
  std::vector<std::uint32_t> embedded;
  file_object::Context c;
  c.journalDocument = [&](std::uint32_t, std::uint32_t mid) { return mid == 17 ? doc : std::string(); };
  c.embedJournalRecord = [&](std::uint32_t, std::uint32_t mid, const std::string&) {
    embedded.push_back(mid);
    return true;
  };
  file_object::SetContext(c);
  std::vector<CFileObject> five;
  for (int i = 0; i < 5; ++i) five.push_back(RowEntry(kKindLocalFile, "/tmp/f" + std::to_string(i)));
  const CFileObject inbox = RowEntry(kKindInboxEntry, "", 17), other = RowEntry(kKindInboxEntry, "", 18);
  struct Case {
    const char* what;
    int listKind;
    std::vector<const CFileObject*> rows;
    std::int32_t mode;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"five files", 2, {&five[0], &five[1], &five[2], &five[3], &five[4]}, object_list::kModeCopy,
       {"/tmp/f0", "/tmp/f1", "/tmp/f2", "/tmp/f3", "/tmp/f4"}},
      {"server folder", list_transfer::kListServerFolder, {&five[0]}, object_list::kModeCut, {}},
      {"journal, two rows", 7, {&inbox, &other}, object_list::kModeCopy, {}},
      {"journal, one row", 7, {&inbox}, object_list::kModeCopy, {doc}},
      {"inbox entries in a search list stop at the one without file", 2, {&inbox, &other, &five[0]},
       object_list::kModeCopy, {doc}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(list_transfer::PutSelectionOnClipboard(nullptr, {host_.m_hWnd, k.listKind, k.rows}, k.mode));
    ASSERT_TRUE(OpenClipboard(host_.m_hWnd));
    HANDLE block = GetClipboardData(object_list::Format());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), object_list::BlockSize(k.rows.size()));
    object_list::ObjectList list;
    ASSERT_TRUE(object_list::Read(block, list));
    EXPECT_EQ(list.header.mode, k.mode);
    EXPECT_EQ(list.header.sourceKind, k.listKind);
    std::vector<std::string> names;
    if (HANDLE drop = GetClipboardData(CF_HDROP)) {
      const UINT n = DragQueryFileA(static_cast<HDROP>(drop), 0xFFFFFFFFu, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        char path[MAX_PATH] = {};
        DragQueryFileA(static_cast<HDROP>(drop), i, path, MAX_PATH);
        names.emplace_back(path);
      }
    }
    CloseClipboard();
    EXPECT_EQ(names, k.files);
  }
  EXPECT_EQ(object_list::BlockSize(5), 2132u);
  EXPECT_EQ(embedded, std::vector<std::uint32_t>{17});
  fs::remove_all(dir);
}

}  // namespace
