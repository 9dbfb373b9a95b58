// The image list, list, tree, toolbar, rebar and rich edit wrappers against the real controls:
// state set through a wrapper is read back through the wrapper and through the control's own
// message, so a wrapper sending the wrong message or packing shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxcmn.h"
#include "ui_driver/driver.h"

namespace {

// Drives one wrapper class per test against a live control and compares what the wrapper reports
// with what the control's own message or macro reports. The fixture builds a fresh host window for
// each test and destroys it afterwards, and the controls are created as its children. Within a
// test the steps build on each other: indexes, counts and texts expected late depend on the
// insertions, sorts and deletions before them. The free callbacks receive their data through
// arguments, either item data or a cookie holding an address.
class NewerControls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first flag registers the list, tree and toolbar classes, the second the rebar; without
    // them the Create calls in the tests have no window class to use. Rich edit is not covered by
    // either and is loaded in its own test.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_COOL_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    ASSERT_TRUE(host_.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                               nullptr));
  }
  void TearDown() override { host_.DestroyWindow(); }

  // Declared before the host window, so it is constructed first and destroyed last.
  ui::Driver driver_;
  CWnd host_;
};

TEST_F(NewerControls, ImageListOwnsItsHandleAndMapsItBack) {
  CImageList images;
  ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4));
  // Three 16x16 images side by side, 48 pixels wide at one DWORD per pixel.
  std::vector<DWORD> pixels(48 * 16, 0x00FF00FFu);
  CBitmap strip;
  ASSERT_TRUE(strip.CreateBitmap(48, 16, 1, 32, pixels.data()));
  // Add returns the index of the first new image, 0 in an empty list, while the count grows by 48
  // / 16 = 3.
  EXPECT_EQ(images.Add(&strip, RGB(0, 0, 0)), 0);
  EXPECT_EQ(images.GetImageCount(), 3);
  EXPECT_TRUE(images.Remove(1));
  EXPECT_EQ(ImageList_GetImageCount(images), 2);
  images.SetBkColor(RGB(1, 2, 3));
  EXPECT_EQ(ImageList_GetBkColor(images.m_hImageList), RGB(1, 2, 3));

  // The attached object answers for its handle; once detached, a stand-in that does not own it.
  EXPECT_EQ(CImageList::FromHandle(images), &images);
  // Detach hands the handle over without destroying the image list, so from here until Attach
  // below no wrapper is responsible for freeing it.
  HIMAGELIST h = images.Detach();
  CImageList* standIn = CImageList::FromHandle(h);
  ASSERT_NE(standIn, &images);
  EXPECT_EQ(standIn->GetImageCount(), 2);
  CImageList owner;
  ASSERT_TRUE(owner.Attach(h));
  EXPECT_EQ(CImageList::FromHandle(h), &owner);
  EXPECT_FALSE(owner.Attach(h));  // already holds one
  // Destroys the image list and clears the member, so the handle in h is dead from here on.
  EXPECT_TRUE(owner.DeleteImageList());
  EXPECT_EQ(owner.m_hImageList, nullptr);

  // From a bitmap resource of the resource module: a 48x16 strip cut into 16-pixel images.
  CImageList fromResource;
  ASSERT_TRUE(fromResource.Create(7301, 16, 1, CLR_NONE));
  EXPECT_EQ(fromResource.GetImageCount(), 3);
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(fromResource, &cx, &cy));
  EXPECT_EQ(cx, 16);
  EXPECT_EQ(cy, 16);
  CImageList missing;
  // No bitmap has this id, so Create fails and must leave the object empty rather than half built.
  EXPECT_FALSE(missing.Create(7399, 16, 1, CLR_NONE));
  EXPECT_EQ(missing.m_hImageList, nullptr);
}

// The list passes the two items' data, not their indexes. A positive result puts b first: for data
// 10 and 30 it is 20, so 30 comes before 10.
int CALLBACK CompareByDataDescending(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }

TEST_F(NewerControls, ListCtrl) {
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 400, 300), &host_, 10));
  EXPECT_EQ(list.InsertColumn(0, u"Name", LVCFMT_LEFT, 120), 0);
  // The last argument ties the column to subitem 1, the one SetItemText fills below.
  EXPECT_EQ(list.InsertColumn(1, u"Size", LVCFMT_RIGHT, 60, 1), 1);
  EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);
  EXPECT_TRUE(list.SetColumnWidth(1, 75));
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 75);
  EXPECT_EQ(list.GetColumnWidth(0), 120);

  const std::u16string longText(700, u'x');  // longer than a first read buffer
  const struct {
    const char16_t* name;
    const char16_t* size;
    DWORD_PTR data;
  } rows[] = {{u"alpha", u"1", 10}, {longText.c_str(), u"22", 30}, {u"gamma", u"333", 20}};
  for (int i = 0; i < 3; ++i) {
    // The returned index has to equal i, because the next two calls address the row by i.
    ASSERT_EQ(list.InsertItem(i, rows[i].name), i);
    EXPECT_TRUE(list.SetItemText(i, 1, rows[i].size));
    EXPECT_TRUE(list.SetItemData(i, rows[i].data));
  }
  EXPECT_EQ(list.GetItemCount(), 3);
  // Read back in a second loop, after all rows exist, so that a later insertion disturbing an
  // earlier row would show.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.GetItemText(i, 0), CString(rows[i].name)) << i;
    EXPECT_EQ(list.GetItemText(i, 1), CString(rows[i].size)) << i;
    EXPECT_EQ(list.GetItemData(i), rows[i].data) << i;
  }

  // Selection: set on items 0 and 2, walked by position, seen by the control's own messages.
  list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  // The first argument after the index holds the new state bits, the second the mask of bits to
  // change. Focus belongs to one item at a time, which is why a search for it finds 2.
  list.SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(ListView_GetSelectedCount(list), 2u);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 2);
  std::vector<int> selected;
  // GetNextSelectedItem returns the current item and moves pos on to the next selected one; pos
  // becomes null after the last, which ends the loop.
  for (POSITION pos = list.GetFirstSelectedItemPosition(); pos;) selected.push_back(list.GetNextSelectedItem(pos));
  EXPECT_EQ(selected, (std::vector<int>{0, 2}));

  // The check boxes exist only with this style, so it has to be set before SetCheck.
  list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  EXPECT_EQ(ListView_GetExtendedListViewStyle(list), LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  list.SetCheck(1);
  EXPECT_TRUE(ListView_GetCheckState(list, 1));
  EXPECT_TRUE(list.GetCheck(1));
  EXPECT_FALSE(list.GetCheck(0));

  // Data 30, 20, 10 puts the rows in the order long text, "gamma", "alpha". Their sizes are then
  // "22", "333", "1", and the search below finds "gamma" at index 1.
  ASSERT_TRUE(list.SortItems(CompareByDataDescending, 0));
  EXPECT_EQ(list.GetItemText(0, 1), CString(u"22"));
  EXPECT_EQ(list.GetItemText(2, 1), CString(u"1"));
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = u"gamma";
  EXPECT_EQ(list.FindItem(&find), 1);

  CImageList small;
  ASSERT_TRUE(small.Create(16, 16, ILC_COLOR32, 0, 1));
  // SetImageList returns the list it replaces, and there was none yet.
  EXPECT_EQ(list.SetImageList(&small, LVSIL_SMALL), nullptr);
  EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), small.m_hImageList);
  EXPECT_EQ(list.GetImageList(LVSIL_SMALL), &small);
  // Taking the image list off leaves it to the local wrapper alone. Without LVS_SHAREIMAGELISTS a
  // list view destroys the image lists it still holds when it is destroyed, and the wrapper would
  // then free the same handle again.
  list.SetImageList(nullptr, LVSIL_SMALL);

  CRect rc;
  // The rectangle is in client coordinates, the same ones HitTest takes, so its center can be
  // passed on unchanged.
  ASSERT_TRUE(list.GetItemRect(1, &rc, LVIR_BOUNDS));
  EXPECT_EQ(list.HitTest(rc.CenterPoint()), 1);
  ASSERT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(ListView_GetItemCount(list), 2);
  ASSERT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(NewerControls, TreeCtrl) {
  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_CHECKBOXES, CRect(0, 0, 300, 300), &host_, 11));
  HTREEITEM inbox = tree.InsertItem(u"Inbox");
  HTREEITEM work = tree.InsertItem(u"work", inbox);
  // TVI_FIRST places this item ahead of "work" although it is added later; the sibling checks
  // below rely on that. 2 and 3 are the normal and the selected image index, kept even with no
  // image list attached.
  HTREEITEM home = tree.InsertItem(u"home", 2, 3, inbox, TVI_FIRST);
  ASSERT_TRUE(inbox && work && home);
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_EQ(tree.GetRootItem(), inbox);
  EXPECT_EQ(tree.GetChildItem(inbox), home);
  EXPECT_EQ(tree.GetNextSiblingItem(home), work);
  EXPECT_EQ(tree.GetPrevSiblingItem(work), home);
  EXPECT_EQ(tree.GetParentItem(work), inbox);
  EXPECT_TRUE(tree.ItemHasChildren(inbox));
  EXPECT_FALSE(tree.ItemHasChildren(work));
  int image = 0, selectedImage = 0;
  ASSERT_TRUE(tree.GetItemImage(home, image, selectedImage));
  EXPECT_EQ(image, 2);
  EXPECT_EQ(selectedImage, 3);

  // Long enough to show whether GetItemText copes with a text that outgrows a small buffer.
  const std::u16string longName(600, u'n');
  ASSERT_TRUE(tree.SetItemText(work, longName.c_str()));
  EXPECT_EQ(tree.GetItemText(work), CString(longName.c_str()));
  ASSERT_TRUE(tree.SetItemData(work, 77));
  EXPECT_EQ(tree.GetItemData(work), 77u);

  ASSERT_TRUE(tree.Expand(inbox, TVE_EXPAND));
  EXPECT_TRUE(tree.GetItemState(inbox, TVIS_EXPANDED) & TVIS_EXPANDED);
  ASSERT_TRUE(tree.SelectItem(work));
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), work);
  EXPECT_EQ(tree.GetSelectedItem(), work);
  tree.SetCheck(home);
  EXPECT_TRUE(tree.GetCheck(home));
  EXPECT_FALSE(tree.GetCheck(work));

  CRect rc;
  // An item under a collapsed parent has no rectangle, so this needs the Expand above. TRUE limits
  // the rectangle to the label, whose center then hits the item itself.
  ASSERT_TRUE(tree.GetItemRect(home, &rc, TRUE));
  EXPECT_EQ(tree.HitTest(rc.CenterPoint()), home);

  // "alpha" sorts before "home", while the long name of n's would have stayed behind it; the
  // changed first child proves that the sort ran.
  ASSERT_TRUE(tree.SetItemText(work, u"alpha"));
  ASSERT_TRUE(tree.SortChildren(inbox));
  EXPECT_EQ(tree.GetChildItem(inbox), work);
  ASSERT_TRUE(tree.DeleteItem(home));
  EXPECT_EQ(tree.GetCount(), 2u);
  ASSERT_TRUE(tree.DeleteAllItems());
  EXPECT_EQ(tree.GetRootItem(), nullptr);
}

TEST_F(NewerControls, ToolBarCtrl) {
  CToolBarCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &host_, 12));
  TBBUTTON buttons[3]{};
  const int ids[] = {100, 0, 101};
  for (int i = 0; i < 3; ++i) {
    // For a separator iBitmap is its width in pixels, here 8; for a button it is the image index.
    buttons[i].iBitmap = i == 1 ? 8 : i;
    buttons[i].idCommand = ids[i];
    buttons[i].fsState = TBSTATE_ENABLED;
    buttons[i].fsStyle = i == 1 ? TBSTYLE_SEP : TBSTYLE_BUTTON;
    buttons[i].iString = -1;
  }
  ASSERT_TRUE(bar.AddButtons(3, buttons));
  EXPECT_EQ(bar.GetButtonCount(), 3);
  // The separator takes up an index too, so the second button is at 2.
  EXPECT_EQ(bar.CommandToIndex(101), 2);

  // Each row pairs a setter with its getter and the state bit they stand for, so one loop checks
  // the wrapper's answer and the control's raw state together.
  const struct {
    BOOL (CToolBarCtrl::*set)(int, BOOL);
    BOOL (CToolBarCtrl::*is)(int) const;
    BYTE state;
    bool stateOn;  // the TBSTATE_ bit is set when the wrapper sets its flag
  } flags[] = {
      {&CToolBarCtrl::EnableButton, &CToolBarCtrl::IsButtonEnabled, TBSTATE_ENABLED, true},
      {&CToolBarCtrl::CheckButton, &CToolBarCtrl::IsButtonChecked, TBSTATE_CHECKED, true},
      {&CToolBarCtrl::PressButton, &CToolBarCtrl::IsButtonPressed, TBSTATE_PRESSED, true},
      {&CToolBarCtrl::HideButton, &CToolBarCtrl::IsButtonHidden, TBSTATE_HIDDEN, true},
  };
  for (const auto& f : flags) {
    // On first, then off, so each flag is cleared again before the next row is tried. The first
    // row therefore leaves button 101 disabled for the rest.
    for (BOOL on : {TRUE, FALSE}) {
      ASSERT_TRUE((bar.*f.set)(101, on));
      EXPECT_EQ(!!(bar.*f.is)(101), !!on) << int(f.state);
      const auto state = static_cast<UINT>(SendMessageW(bar, TB_GETSTATE, 101, 0));
      EXPECT_EQ((state & f.state) != 0, on == f.stateOn) << int(f.state);
    }
  }
  ASSERT_TRUE(bar.SetState(100, TBSTATE_ENABLED | TBSTATE_CHECKED));
  EXPECT_EQ(bar.GetState(100), TBSTATE_ENABLED | TBSTATE_CHECKED);
  // No button has this command, and -1 reports that.
  EXPECT_EQ(bar.GetState(999), -1);

  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_IMAGE;
  // Looks the button up by command id and returns its index. The image is 2 because the filling
  // loop set iBitmap to i.
  EXPECT_EQ(bar.GetButtonInfo(101, &info), 2);
  EXPECT_EQ(info.iImage, 2);
  info.iImage = 5;
  ASSERT_TRUE(bar.SetButtonInfo(101, &info));
  TBBUTTON got{};
  // Written by command id but read by index, so both ways of addressing have to reach the same
  // button.
  ASSERT_TRUE(bar.GetButton(2, &got));
  EXPECT_EQ(got.iBitmap, 5);

  bar.SetExtendedStyle(TBSTYLE_EX_DOUBLEBUFFER);
  EXPECT_EQ(SendMessageW(bar, TB_GETEXTENDEDSTYLE, 0, 0), static_cast<LRESULT>(TBSTYLE_EX_DOUBLEBUFFER));
  ASSERT_TRUE(bar.SetButtonSize(CSize(30, 28)));
  EXPECT_EQ(bar.GetButtonSize(), CSize(30, 28));
  CRect rc;
  ASSERT_TRUE(bar.GetItemRect(0, &rc));
  CPoint inside = rc.CenterPoint();
  EXPECT_EQ(bar.HitTest(&inside), 0);
  // With the separator gone, button 101 moves from index 2 to 1.
  ASSERT_TRUE(bar.DeleteButton(1));
  EXPECT_EQ(bar.CommandToIndex(101), 1);
}

TEST_F(NewerControls, ReBarCtrl) {
  CReBarCtrl rebar;
  ASSERT_TRUE(rebar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 60), &host_, 13));
  CWnd children[2];
  for (UINT i = 0; i < 2; ++i) {
    ASSERT_TRUE(children[i].Create(u"STATIC", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &rebar, 20 + i));
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    // The control reads only the fields named in the mask: cyMinChild counts because of
    // RBBIM_CHILDSIZE, cx because of RBBIM_SIZE.
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_ID | RBBIM_SIZE;
    band.hwndChild = children[i];
    band.cyMinChild = 20;
    band.wID = 500 + i;
    band.cx = 150;
    // Index -1 appends, so ids 500 and 501 land at 0 and 1.
    ASSERT_TRUE(rebar.InsertBand(static_cast<UINT>(-1), &band));
  }
  EXPECT_EQ(rebar.GetBandCount(), 2u);
  EXPECT_EQ(rebar.IDToIndex(501), 1);
  // Band 501 moves to the front, which pushes band 500 to index 1.
  ASSERT_TRUE(rebar.MoveBand(1, 0));
  EXPECT_EQ(SendMessageW(rebar, RB_IDTOINDEX, 501, 0), 0);
  REBARBANDINFOW band{};
  band.cbSize = sizeof band;
  band.fMask = RBBIM_ID;
  ASSERT_TRUE(rebar.GetBandInfo(1, &band));
  EXPECT_EQ(band.wID, 500u);
  EXPECT_GT(rebar.GetBarHeight(), 0u);
  CRect rc;
  EXPECT_TRUE(rebar.GetRect(0, &rc));
  ASSERT_TRUE(rebar.DeleteBand(0));
  EXPECT_EQ(SendMessageW(rebar, RB_GETBANDCOUNT, 0, 0), 1);
}

// Appends each chunk to the string whose address is the cookie. Reporting all cb bytes as taken
// and returning 0 keeps the stream going.
DWORD CALLBACK CollectStream(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* done) {
  reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(cb));
  *done = cb;
  return 0;
}

// Text still to be fed and the position reached; at must not pass text.size(), or the remaining
// length would wrap around.
struct StreamSource {
  std::string text;
  size_t at = 0;
};
// Hands over the smaller of the buffer size and what remains. When nothing remains it reports 0
// bytes, which tells the control that the stream has ended; at grows by exactly that amount, so it
// stops at the end of the text.
DWORD CALLBACK FeedStream(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* done) {
  auto* src = reinterpret_cast<StreamSource*>(cookie);
  const size_t n = std::min(static_cast<size_t>(cb), src->text.size() - src->at);
  std::copy_n(src->text.data() + src->at, n, buffer);
  src->at += n;
  *done = static_cast<LONG>(n);
  return 0;
}

TEST_F(NewerControls, RichEditCtrl) {
  // Loads the library that registers the rich edit window class, so it has to come before Create.
  ASSERT_TRUE(AfxInitRichEdit2());
  CRichEditCtrl edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 300, 200), &host_, 14));
  // The break counts as one character: "first line" takes 0 to 9, the break is 10, and "second"
  // starts at 11.
  edit.SetWindowText(u"first line\rsecond");
  EXPECT_EQ(edit.GetLineCount(), 2);
  EXPECT_EQ(edit.LineIndex(1), 11);
  EXPECT_EQ(edit.LineFromChar(13), 1);
  WCHAR line[32]{};
  EXPECT_EQ(edit.GetLine(1, line, 32), 6);
  // Built from the returned length, since the copied line need not end in a null.
  EXPECT_EQ(std::u16string(line, 6), u"second");

  edit.SetSel(0, 5);
  long start = 0, end = 0;
  edit.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
  EXPECT_EQ(edit.GetSelText(), CString(u"first"));
  // The rich edit forms of the position messages pass points by address.
  const CPoint atSecond = edit.PosFromChar(11);
  EXPECT_GT(atSecond.y, edit.PosFromChar(0).y);
  // One pixel right and down lands inside the character instead of on its corner.
  EXPECT_EQ(edit.CharFromPos(atSecond + CPoint(1, 1)), 11);

  CHARFORMAT2W cf{};
  cf.dwMask = CFM_BOLD;
  cf.dwEffects = CFE_BOLD;
  ASSERT_TRUE(edit.SetSelectionCharFormat(cf));
  CHARFORMATW read{};
  edit.GetSelectionCharFormat(read);
  // A bit in dwMask means the attribute is the same across the whole selection; only then does the
  // matching dwEffects bit say anything.
  EXPECT_TRUE(read.dwMask & CFM_BOLD);
  EXPECT_TRUE(read.dwEffects & CFE_BOLD);

  // Replaces the selected "first" by three characters, so "second" moves from 11 to 9 and ends at
  // 15. TRUE makes the change undoable.
  edit.ReplaceSel(u"1st", TRUE);
  EXPECT_TRUE(edit.CanUndo());
  FINDTEXTEXW find{};
  find.chrg = {0, -1};
  find.lpstrText = u"second";
  EXPECT_EQ(edit.FindText(FR_DOWN, &find), 9);
  EXPECT_EQ(find.chrgText.cpMax, 15);

  std::string out;
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&out), 0, CollectStream};
  const long streamed = edit.StreamOut(SF_TEXT, es);  // before out.size() is read
  EXPECT_EQ(streamed, static_cast<long>(out.size()));
  // Plain text output writes the single break character as two, which gives 8 + 2 + 6 = 16 bytes.
  EXPECT_EQ(out, "1st line\r\nsecond");

  StreamSource rtf{"{\\rtf1 plain {\\b bold}}"};
  EDITSTREAM in{reinterpret_cast<DWORD_PTR>(&rtf), 0, FeedStream};
  edit.StreamIn(SF_RTF, in);
  // The streamed text replaces the old content, and only "plain bold" counts, not the RTF control
  // words.
  EXPECT_EQ(edit.GetTextLength(), 10);

  edit.SetEventMask(ENM_CHANGE | ENM_SELCHANGE);
  EXPECT_EQ(SendMessageW(edit, EM_GETEVENTMASK, 0, 0), static_cast<LRESULT>(ENM_CHANGE | ENM_SELCHANGE));
  edit.SetModify(TRUE);
  EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
  edit.SetModify(FALSE);
  EXPECT_FALSE(edit.GetModify());
  edit.SetReadOnly(TRUE);
  // Read-only shows both as an edit option and as a window style.
  EXPECT_TRUE(edit.GetOptions() & ECO_READONLY);
  EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
}

}  // namespace
