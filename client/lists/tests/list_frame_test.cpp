// The explorer list frame: its letter tabs under the thread locale (the Cyrillic letters checked
// against Python's cp1251 codec), the letter filter a tab sets, the search-field combo box for
// supervisors and others, and the search text box with its own id.
#include <cstdio>

#include "list_fixture.h"
#include "win32/locale.h"
#include "win32/richedit.h"

namespace listtest {
namespace {

// What Python's codec makes of bytes of a code page.
std::u16string PythonDecode(const char* codec, int first, int last) {
  const std::string command = std::string(VELDRA_PYTHON) + " -c \"import sys; sys.stdout.buffer.write(bytes(range(" +
                              std::to_string(first) + ", " + std::to_string(last + 1) + ")).decode('" + codec +
                              "').encode('utf-8'))\"";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return win32::Utf8ToUtf16(out);
}

// Restores the thread locale after a test changed it.
struct LocaleScope {
  LCID saved = ::GetThreadLocale();
  ~LocaleScope() { ::SetThreadLocale(saved); }
};

std::u16string Joined(const std::vector<CString>& tabs, size_t first, size_t count) {
  std::u16string text;
  for (size_t i = first; i < first + count && i < tabs.size(); ++i) text += tabs[i].GetString();
  return text;
}

TEST_F(ListTest, LetterTabsFollowTheThreadLocale) {
  LocaleScope scope;
  ASSERT_TRUE(::SetThreadLocale(1033));
  std::vector<CString> tabs = CListFrame::LetterTabs();
  ASSERT_EQ(tabs.size(), 26u + 10u + 1u);
  EXPECT_EQ(Joined(tabs, 0, 37), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789?");

  ASSERT_TRUE(::SetThreadLocale(1049));
  tabs = CListFrame::LetterTabs();
  const std::u16string cyrillic = PythonDecode("cp1251", 192, 223);
  ASSERT_EQ(cyrillic.size(), 32u) << "python3 cannot decode cp1251";
  ASSERT_EQ(tabs.size(), 32u + 37u);
  EXPECT_EQ(Joined(tabs, 0, 32), cyrillic);
  EXPECT_EQ(Joined(tabs, 32, 2), u"AB");

  ASSERT_TRUE(::SetThreadLocale(1055));
  tabs = CListFrame::LetterTabs();
  std::u16string turkish;
  for (int code : {199, 208, 221, 214, 222, 220}) turkish += PythonDecode("cp1254", code, code);
  ASSERT_EQ(turkish.size(), 6u);
  const std::u16string latin = Joined(tabs, 0, 32);
  std::u16string expected;
  for (char16_t c = u'A'; c <= u'Z'; ++c) {
    expected += c;
    const size_t at = std::u16string(u"CGIOSU").find(c);
    if (at != std::u16string::npos) expected += turkish[at];
  }
  EXPECT_EQ(latin, expected);
}

class ListFrameTest : public ListTest {
 protected:
  void SetUp() override {
    ListTest::SetUp();
    savedLayout_ = CListFrame::s_fieldHasLayout;
  }
  void TearDown() override {
    CListFrame::s_fieldHasLayout = savedLayout_;
    ListTest::TearDown();
  }
  CListFrame* MakeFrame() {
    auto* frame = new CListFrame;
    frame->m_nMode = 1;
    if (!frame->LoadFrame(CListFrame::kCaptionId, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr)) return nullptr;
    frame->SetWindowPos(nullptr, 0, 0, 640, 300, SWP_NOZORDER | SWP_NOMOVE);
    return frame;
  }
  static std::vector<int> ComboRows(CListFrame* frame) {
    std::vector<int> rows;
    CCJFlatComboBox* combo = frame->GetFieldCombo();
    for (int i = 0; i < combo->GetCount(); ++i) rows.push_back(frame->RowOfComboIndex(i));
    return rows;
  }

 private:
  std::function<bool(const std::string&)> savedLayout_;
};

TEST_F(ListFrameTest, SearchFieldsForSupervisorsAndOthers) {
  // Every field has a layout but PHONE.
  CListFrame::s_fieldHasLayout = [](const std::string& field) { return field != "PHONE"; };
  CListFrame* frame = MakeFrame();
  ASSERT_NE(frame, nullptr);
  CCJFlatComboBox* combo = frame->GetFieldCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetDlgCtrlID(), 3490);
  EXPECT_EQ(combo->GetStyle() & 3, static_cast<DWORD>(CBS_DROPDOWNLIST)) << "no edit field for others";
  std::vector<int> expected = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 30};
  EXPECT_EQ(ComboRows(frame), expected);
  EXPECT_EQ(combo->GetCurSel(), 0);
  EXPECT_EQ(frame->ChooseSearchField(u"city"), 16) << "by name, without case";
  EXPECT_EQ(frame->ChooseSearchField(u"REMARK"), 0) << "not offered: the first row";
  CRichEditCtrl* edit = frame->GetSearchEdit();
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(edit->GetDlgCtrlID(), combo->GetDlgCtrlID());
  EXPECT_EQ(::GetDlgItem(frame->m_hWnd, 3490), combo->m_hWnd);
  EXPECT_TRUE(edit->GetEventMask() & ENM_CHANGE);
  frame->DestroyWindow();

  // A supervisor gets every row with a layout and an edit field; USERID without a layout too.
  session.privileges = {client::Privilege::Supervisor};
  CListFrame::s_fieldHasLayout = [](const std::string& field) { return field != "USERID" && field != "EXCH"; };
  frame = MakeFrame();
  ASSERT_NE(frame, nullptr);
  combo = frame->GetFieldCombo();
  EXPECT_EQ(combo->GetStyle() & 3, static_cast<DWORD>(CBS_DROPDOWN));
  expected.clear();
  for (int row = 0; row < CListFrame::kSearchFieldCount; ++row)
    if (row != 19) expected.push_back(row);
  EXPECT_EQ(ComboRows(frame), expected);
  // A typed name is a free field, in upper case.
  combo->SetCurSel(-1);
  combo->SetWindowText(u"shoesize");
  CString name;
  EXPECT_EQ(frame->SelectedSearchField(name), -1);
  EXPECT_EQ(Utf8(name), "SHOESIZE");
  frame->DestroyWindow();
}

TEST_F(ListFrameTest, LetterTabsFilterTheSharedView) {
  LocaleScope scope;
  ASSERT_TRUE(::SetThreadLocale(1033));
  CListFrame::s_fieldHasLayout = [](const std::string&) { return true; };
  CListFrame* frame = MakeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Utf8(ui::Driver::Text(frame->m_hWnd).c_str()), "Explorer List");
  ASSERT_NE(frame->GetListView(), nullptr);
  ASSERT_NE(frame->GetSharedListView(), nullptr);
  EXPECT_NE(frame->GetListView(), frame->GetSharedListView());
  EXPECT_EQ(frame->m_wndTab.GetItemCount(), 37);
  EXPECT_TRUE(frame->GetListView()->IsWindowVisible()) << "the list view shows first";

  CFileListView* shared = frame->GetSharedListView();
  int refills = 0;
  CFileListView::s_fillList = [&](CFileListView& v) {
    if (&v == shared) ++refills;
  };
  frame->SelectTab(2, TRUE);  // "C"
  EXPECT_EQ(shared->m_chLetterFirst, u'C');
  EXPECT_EQ(shared->m_chLetterLast, u'C');
  EXPECT_EQ(refills, 1);
  // The shared view is the frame's shown item (inside the tab control, hidden with it).
  EXPECT_EQ(shared->GetDlgCtrlID(), static_cast<int>(CTabbedFrame::kFirstPane));
  EXPECT_TRUE(shared->GetStyle() & WS_VISIBLE);
  EXPECT_FALSE(frame->GetListView()->IsWindowVisible());
  // A longer caption gives the range from its first character to the one at position 4.
  frame->m_items[frame->m_items.GetSize() - 1].strCaption = u"A - F";
  frame->SelectTab(36, TRUE);
  EXPECT_EQ(shared->m_chLetterFirst, u'A');
  EXPECT_EQ(shared->m_chLetterLast, u'F');

  // Saved under "<key>.<index>" for the list view, never for the shared view.
  ASSERT_TRUE(frame->m_items[0].pWnd != nullptr);
  EXPECT_FALSE(frame->m_items[0].bShared);
  frame->SaveViewSettings(u"Layout\\Main\\Frame001");
  EXPECT_EQ(Utf8(frame->GetListView()->SettingsSection()), "Layout\\Main\\Frame001.0");
  DWORD value = 0;
  EXPECT_TRUE(ReadDword(u"Layout\\Main\\Frame001.0", u"GridH", value));
  EXPECT_FALSE(ReadDword(u"Layout\\Main\\Frame001.1", u"GridH", value));

  // A person list in the frame: the search field comes from the frame's combo box and a chosen
  // field other than the first shows the Field column first.
  CFileListView* view = frame->GetListView();
  view->Settings().lastField = u"CITY";
  view->SetFolder(Folder(11, "People"));
  EXPECT_EQ(view->m_nSearchField, 16);
  EXPECT_EQ(Shown(view), (std::vector<int>{5, 6, 12, 13}));
  frame->SelectView(0, TRUE);
  frame->RecalcLayout();
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(frame->m_hWnd, VELDRA_BINARY_DIR "/client_lists_frame.png"));
  frame->DestroyWindow();
}

}  // namespace
}  // namespace listtest
