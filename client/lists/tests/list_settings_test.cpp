// The list settings in the registry, read back through the registry interface: defaults written
// for missing values, the font height range, stored column texts with unknown, excluded and
// unfinished columns, the Field column never saved, and the view options dialog as the user
// drives it.
#include "client_lists/list_view_options.h"
#include "list_fixture.h"
#include "../res/lists_res.h"

namespace listtest {
namespace {

// The tests seed this section with WriteValues before MakeView, because the view has already read
// its settings when MakeView returns, and then read it back with ReadDword and ReadString.
constexpr char16_t kSection[] = u"Lists\\Explorer.0";

TEST_F(ListTest, MissingSettingsAreWrittenBackWithTheirDefaults) {
  WriteValues(kSection, {{u"FontHeight", 20}, {u"GridV", 1}}, {{u"Columns11", u"6,240,99,80,13,320"}});
  CFileListView* view = MakeView(kSection);
  ASSERT_NE(view, nullptr);
  // The range check changes only the view's own value. The registry keeps the stored 20, as the
  // table below expects.
  EXPECT_EQ(view->Settings().fontHeight, 8) << "20 is outside 8-14";
  EXPECT_TRUE(view->Settings().gridV);
  // The loaded setting must also reach the list control as a style bit, so both the settings
  // record and the control are checked.
  EXPECT_TRUE(view->GetReportCtrl().GetStyle() & CFileListView::kStyleGridV);
  EXPECT_FALSE(view->GetReportCtrl().GetStyle() & CFileListView::kStyleGridH);
  struct Dword {
    const char16_t* name;
    DWORD value;
  } dwords[] = {{u"UserSortField", 0}, {u"GridH", 0},   {u"GridV", 1},         {u"bAltColor", 0},
                {u"AltColor", 0xF0F0F0}, {u"ColumnSizing", 0}, {u"FontHeight", 20}, {u"bToolbar", 1},
                {u"sortColumn20", 3}, {u"sortOrder20", 2}, {u"sortColumn11", 6}, {u"sortOrder11", 1},
                {u"sortColumn37", 11}, {u"IconView", 0}};
  for (const Dword& d : dwords) {
    // The start value is none of the expected ones, so a read that leaves it untouched cannot pass
    // for a stored 0.
    DWORD value = 12345;
    EXPECT_TRUE(ReadDword(kSection, d.name, value)) << win32::Utf16ToUtf8(d.name);
    EXPECT_EQ(value, d.value) << win32::Utf16ToUtf8(d.name);
  }
  std::string text;
  EXPECT_TRUE(ReadString(kSection, u"Columns2", text));
  // Column texts are pairs of column and width, here columns 8, 9 and 10 with width 0. The default
  // text has blanks and a trailing separator, unlike the saved layouts compared further down.
  EXPECT_EQ(text, "8, 0, 9, 0, 10, 0, ");
  EXPECT_TRUE(ReadString(kSection, u"Columns11", text));
  EXPECT_EQ(text, "6,240,99,80,13,320") << "a stored value stays";
  LOGFONTW face{};
  // The expected face name comes from the running program's normal font, so the test does not
  // depend on which fonts a machine has.
  DockFonts::Get().fontNormal.GetLogFont(&face);
  EXPECT_TRUE(ReadString(kSection, u"Font", text));
  EXPECT_EQ(text, win32::Utf16ToUtf8(face.lfFaceName));

  // Class 11 with an unknown column (99) shows Name and Full Address with their widths.
  view->SetFolder(Folder(11, "People"));
  // Column 99 goes together with its width 80. If only the 99 were skipped, 80 would be taken for
  // a column and 13 would lose its width 320.
  EXPECT_EQ(Shown(view), (std::vector<int>{6, 13}));
  RVCOLUMN column{};
  view->GetReportCtrl().GetColumn(13, &column);
  EXPECT_EQ(column.iWidth, 320);
}

TEST_F(ListTest, StoredColumnTextsLoseUnfinishedColumnsAndSaveWithoutField) {
  // Both texts hold an odd number of values: "6,200,13" ends in column 13 and "13,300,6,150,12" in
  // column 12, each without a width.
  WriteValues(kSection, {}, {{u"Columns11", u"6,200,13"}, {u"Columns17", u"13,300,6,150,12"}});
  CFileListView* view = MakeView(kSection);
  ASSERT_NE(view, nullptr);
  view->SetFolder(Folder(11, "People"));
  EXPECT_EQ(Shown(view), std::vector<int>{6}) << "a column without width is dropped";
  view->SetFolder(Folder(17, "Sales"));
  // The stored order decides the display order, so 13 comes before 6.
  EXPECT_EQ(Shown(view), (std::vector<int>{13, 6}));

  // The Field column, shown while searching a field, is never saved.
  view->GetReportCtrl().ActivateColumn(file_list::kColField, 0);
  // The new width differs from the stored 150, so the 180 in the saved text can only come from the
  // control's current state.
  view->GetReportCtrl().SetColumnWidth(6, 180);
  // True saves the settings and false loads them.
  view->LoadSaveSettings(kSection, true);
  std::string text;
  EXPECT_TRUE(ReadString(kSection, u"Columns17", text));
  EXPECT_EQ(text, "13,300,6,180");
  EXPECT_TRUE(ReadString(kSection, u"LastField", text)) << "saved for group lists";
  EXPECT_EQ(text, "NAME");

  // Leaving the kind saves its layout; coming back restores it.
  view->GetReportCtrl().DeactivateColumn(13);
  view->SetFolder(Folder(20, "Calls"));
  EXPECT_TRUE(ReadString(kSection, u"Columns17", text));
  // No explicit save runs before this read, so SetFolder itself wrote the text. The pair 13,300 is
  // gone and column 6 keeps its width 180.
  EXPECT_EQ(text, "6,180");
  view->SetFolder(Folder(17, "Sales"));
  EXPECT_EQ(Shown(view), std::vector<int>{6});
}

TEST_F(ListTest, ASectionThatCannotOpenLeavesDefaultsAndWritesNothing) {
  CFileListView* view = MakeView(nullptr);
  ASSERT_NE(view, nullptr);
  view->LoadSaveSettings(u"", false);
  EXPECT_EQ(view->Settings().fontHeight, 8);
  view->SetFolder(Folder(11, "People"));
  // Without loaded column records the folder gets no columns at all, not a built-in set.
  EXPECT_TRUE(Shown(view).empty()) << "records stay empty";
  view->LoadSaveSettings(u"", true);
  DWORD value = 0;
  EXPECT_FALSE(ReadDword(u"", u"GridH", value));
}

// The dialog's controls as the user sees them.
struct OptionsSeen {
  bool previewsEnabled = true;
  // Starts at a valid index, so the CB_ERR expected later must have been read from the dialog.
  int sizeSelection = 0;
  std::u16string sizeText;
};

TEST_F(ListTest, ViewOptionsDialogAsTheUserDrivesIt) {
  // A stored size 13 selects no entry and reads back 0 after OK.
  {
    CDlgListViewOptions dlg(&host);
    dlg.m_nFontSize = 13;
    dlg.m_strFace = u"Arial";
    OptionsSeen seen;
    // The handler is registered before DoModal, which returns only once the dialog has closed. It
    // therefore has to click a closing button itself and copy out what the checks need while the
    // controls still exist.
    driver.ExpectDialog(IDD_LIST_VIEW_OPTIONS, [&](HWND h) {
      HWND size = ::GetDlgItem(h, IDC_LVO_FONT_SIZE);
      seen.sizeSelection = static_cast<int>(::SendMessageW(size, CB_GETCURSEL, 0, 0));
      seen.sizeText = ui::Driver::Text(size);
      seen.previewsEnabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_LVO_UNREAD_PREVIEW));
      driver.Click(::GetDlgItem(h, IDC_LVO_GRID_H));
      driver.Click(::GetDlgItem(h, IDOK));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(seen.sizeSelection, CB_ERR);
    EXPECT_EQ(seen.sizeText, u"");
    EXPECT_TRUE(seen.previewsEnabled);
    // OK copies the controls back into the members. With no size entry selected the 13 is lost,
    // while the clicked grid box arrives as TRUE.
    EXPECT_EQ(dlg.m_nFontSize, 0);
    EXPECT_TRUE(dlg.m_bGridH);
    EXPECT_EQ(Utf8(dlg.m_strFace), "Arial");
  }
  // "Default Settings" then Cancel changes nothing for the caller.
  {
    CDlgListViewOptions dlg(&host);
    // Grid lines on, column sizing off and size 12 are the opposite of what the defaults button
    // shows (off, on, 8), so a value leaking through Cancel would be noticed.
    dlg.m_bGridH = dlg.m_bGridV = dlg.m_bAltColors = TRUE;
    dlg.m_bColumnSizing = FALSE;
    dlg.m_nFontSize = 12;
    dlg.m_strFace = u"Courier New";
    dlg.m_crAltColor = 0x123456;
    bool defaultsShown = false;
    driver.ExpectDialog(IDD_LIST_VIEW_OPTIONS, [&](HWND h) {
      driver.Click(::GetDlgItem(h, IDC_LVO_DEFAULTS));
      defaultsShown = ::SendMessageW(::GetDlgItem(h, IDC_LVO_GRID_H), BM_GETCHECK, 0, 0) == BST_UNCHECKED &&
                      ::SendMessageW(::GetDlgItem(h, IDC_LVO_COLUMN_SIZING), BM_GETCHECK, 0, 0) == BST_CHECKED &&
                      ui::Driver::Text(::GetDlgItem(h, IDC_LVO_FONT_SIZE)) == u"8";
      ASSERT_TRUE(driver.SavePng(h, VELDRA_BINARY_DIR "/client_lists_view_options.png"));
      driver.Click(::GetDlgItem(h, IDCANCEL));
    });
    ASSERT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(defaultsShown);
    EXPECT_TRUE(dlg.m_bGridH && dlg.m_bGridV && dlg.m_bAltColors);
    EXPECT_FALSE(dlg.m_bColumnSizing);
    EXPECT_EQ(dlg.m_nFontSize, 12);
    EXPECT_EQ(Utf8(dlg.m_strFace), "Courier New");
    EXPECT_EQ(dlg.m_crAltColor, 0x123456u);
  }
  // The old platforms (classes 1 and 2) get no previews.
  for (int platform : {1, 2, 3}) {
    // Set before the dialog is made, so that it opens under the platform being tested.
    appServices.platformClass = platform;
    CDlgListViewOptions dlg(&host);
    bool enabled = true;
    driver.ExpectDialog(IDD_LIST_VIEW_OPTIONS, [&](HWND h) {
      // With the "or", classes 1 and 2 pass only if both preview boxes are disabled, while one
      // enabled box is enough for class 3.
      enabled = ::IsWindowEnabled(::GetDlgItem(h, IDC_LVO_UNREAD_PREVIEW)) ||
                ::IsWindowEnabled(::GetDlgItem(h, IDC_LVO_READ_PREVIEW));
      driver.Click(::GetDlgItem(h, IDCANCEL));
    });
    dlg.DoModal();
    EXPECT_EQ(enabled, platform == 3) << platform;
  }
}

TEST_F(ListTest, ViewOptionsCommandAppliesTheChoice) {
  CFileListView* view = MakeView(kSection);
  ASSERT_NE(view, nullptr);
  driver.ExpectDialog(IDD_LIST_VIEW_OPTIONS, [&](HWND h) {
    driver.Click(::GetDlgItem(h, IDC_LVO_ALT_COLORS));
    // The entry is found by its exact text from the start of the list, so its position does not
    // matter. CB_SETCURSEL sends the dialog no selection notice, so the size has to be picked up
    // from the control on OK.
    HWND size = ::GetDlgItem(h, IDC_LVO_FONT_SIZE);
    ::SendMessageW(size, CB_SETCURSEL, ::SendMessageW(size, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                     reinterpret_cast<LPARAM>(u"12")), 0);
    driver.Click(::GetDlgItem(h, IDOK));
  });
  driver.Click(view->GetReportCtrl().m_hWnd);  // the command needs the list's focus
  // SendMessage returns after the command has run, including its modal dialog, so the next lines
  // already see the applied choice.
  view->SendMessage(WM_COMMAND, CFileListView::kCmdViewOptions, 0);
  EXPECT_TRUE(view->GetReportCtrl().GetStyle() & CFileListView::kStyleAltColor);
  EXPECT_EQ(view->Settings().fontHeight, 12);
  // The style and font height are checked before this save, which shows that the command applies
  // them at once; the reads after it show that they also reach the registry.
  view->LoadSaveSettings(kSection, true);
  DWORD value = 0;
  EXPECT_TRUE(ReadDword(kSection, u"FontHeight", value));
  EXPECT_EQ(value, 12u);
  EXPECT_TRUE(ReadDword(kSection, u"bAltColor", value));
  EXPECT_EQ(value, 1u);
}

}  // namespace
}  // namespace listtest
