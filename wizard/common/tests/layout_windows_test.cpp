// Layout windows driven as a user would: a resizable dialog stops at its tree's minimum and lays
// its controls out at two sizes (read back from the saved picture), its placement round-trips
// through the application's profile, and a sheet lays out its button row and keeps its wizard
// pages locked against its own positioning.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/layout_res.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/gdi_text.h"
#include "win32/prsht.h"
#include "win32/syscolor.h"
#include "wizard/layout_windows.h"

namespace {

// A dialog whose tree is a column of four rows: the list, a field with its browse button, a group
// box around a note, and the closing buttons. The list alone is elastic in height, so it takes the
// spare height when the dialog grows.
class CTestLayoutDlg : public CLayoutDialog {
 public:
  // The section is the profile section that the window placement is stored under; the tests that
  // don't concern placement leave it null.
  explicit CTestLayoutDlg(LPCWSTR section = nullptr) : CLayoutDialog(IDD_LAYOUT, nullptr, section, true) {}
  // Read by OnUpdateBrowse when command states are updated, so changing it shows in the button
  // only after the next idle message.
  bool browseEnabled = true;

 protected:
  void OnUpdateBrowse(CCmdUI* ui) { ui->Enable(browseEnabled); }
  DECLARE_MESSAGE_MAP()

  BOOL OnInitDialog() override {
    // The tree is built after the base class has done its part. The items are looked up by id,
    // which works here because a dialog's controls exist before it is initialized.
    CLayoutDialog::OnInitDialog();
    CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 0);
    root.AddItem(m_layout.NewItemById(IDC_LIST, 0, 0, 0, 80, 40));
    // The field is elastic and the button keeps its width, so the button stays at the right edge
    // and the field ends 5 before it.
    CLayoutMgr::PaneRef field = m_layout.NewPane(0, 0, 5, 0);
    field.AddItem(m_layout.NewItemById(IDC_FIELD, FixedHeight, 0, 0, 60, -1));
    field.AddItem(m_layout.NewItemById(IDC_BROWSE, FixedWidth | FixedHeight));
    root.AddPane(field, FixedHeight);
    // The group box encloses its pane: a border of 6 on each side and 12 more at the top, so the
    // row is 24 higher than the note.
    CLayoutMgr::PaneRef group = m_layout.NewCtrl(IDC_GROUP, 0, 0, 5, 6, 12);
    group.AddItem(m_layout.NewItemById(IDC_NOTE, FixedHeight, 0, 0, 40, -1));
    root.AddPane(group, FixedHeight);
    CLayoutMgr::PaneRef buttons = m_layout.NewPane(0, 0, 5, 0);
    // Takes the width the buttons leave and so pushes OK and Cancel to the right edge.
    buttons.AddItem(m_layout.NewFiller(0));
    buttons.AddItem(m_layout.NewItemById(IDOK, FixedWidth | FixedHeight));
    buttons.AddItem(m_layout.NewItemById(IDCANCEL, FixedWidth | FixedHeight));
    root.AddPane(buttons, FixedHeight);
    // Comes last, when the rows all hang under the root and the minimum covers the whole tree.
    m_layout.UpdateLayout();
    return TRUE;
  }
};

BEGIN_MESSAGE_MAP(CTestLayoutDlg, CLayoutDialog)
  ON_UPDATE_COMMAND_UI(IDC_BROWSE, OnUpdateBrowse)
END_MESSAGE_MAP()

RECT ClientRectOf(HWND parent, HWND child) {
  RECT r{};
  // The window rectangle is in screen coordinates; both corners are converted so that it can be
  // compared with the parent's client rectangle.
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ScreenToClient(parent, &tl);
  ScreenToClient(parent, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

// The outer size, frame and caption included, which is what a minimum tracking size also measures.
SIZE WindowSize(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Switches fixed font metrics on for each test, so that sizes derived from text don't depend on
// the fonts installed. The switch is undone before the base class tears down, in the reverse order
// of the setup.
struct LayoutWindows : testing_support::RootTest {
  void SetUp() override {
    testing_support::RootTest::SetUp();
    SetFixedFontMetrics(true);
  }
  void TearDown() override {
    SetFixedFontMetrics(false);
    testing_support::RootTest::TearDown();
  }
};

TEST_F(LayoutWindows, DialogStopsAtItsMinimumAndLaysOutItsControls) {
  ui::Driver driver;
  CTestLayoutDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_LAYOUT));
  dlg.ShowWindow(SW_SHOW);
  driver.Pump();
  EXPECT_TRUE(dlg.GetStyle() & WS_THICKFRAME);
  RECT wr{}, cr{};
  dlg.GetWindowRect(&wr);
  dlg.GetClientRect(&cr);
  // What the frame and caption add. A client rectangle starts at 0, so its right and bottom are
  // its width and height.
  const SIZE nonClient{(wr.right - wr.left) - cr.right, (wr.bottom - wr.top) - cr.bottom};
  SIZE min{};
  ASSERT_TRUE(dlg.m_layout.MinTrackSize(nonClient, &min));
  const auto root = dlg.m_layout.Root();
  // The 10 is the manager's border of 5 on both sides, the same 5 that the control positions are
  // checked against below.
  EXPECT_EQ(min.cx, root->MinWidth() + 10 + nonClient.cx);
  EXPECT_EQ(min.cy, root->MinHeight() + 10 + nonClient.cy);

  // Dragging the corner far up and left stops at the minimum.
  driver.DragBorder(dlg.m_hWnd, WMSZ_BOTTOMRIGHT, -(wr.right - wr.left), -(wr.bottom - wr.top));
  EXPECT_EQ(WindowSize(dlg.m_hWnd).cx, min.cx);
  EXPECT_EQ(WindowSize(dlg.m_hWnd).cy, min.cy);
  // Made smaller by a program, the manager enlarges it again.
  dlg.SetWindowPos(nullptr, 0, 0, 50, 40, SWP_NOMOVE | SWP_NOZORDER);
  driver.Pump();
  EXPECT_EQ(WindowSize(dlg.m_hWnd).cx, min.cx);
  EXPECT_EQ(WindowSize(dlg.m_hWnd).cy, min.cy);

  // At two sizes, every control stands where the tree puts it, and the picture shows it there.
  for (const SIZE size : {SIZE{min.cx + 40, min.cy + 30}, SIZE{min.cx + 260, min.cy + 150}}) {
    SCOPED_TRACE(size.cx);
    dlg.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
    driver.Pump();
    // Read again for each size, as the right and bottom margins are measured from the current
    // client area.
    dlg.GetClientRect(&cr);
    const RECT list = ClientRectOf(dlg, ::GetDlgItem(dlg, IDC_LIST));
    const RECT field = ClientRectOf(dlg, ::GetDlgItem(dlg, IDC_FIELD));
    const RECT browse = ClientRectOf(dlg, ::GetDlgItem(dlg, IDC_BROWSE));
    const RECT group = ClientRectOf(dlg, ::GetDlgItem(dlg, IDC_GROUP));
    const RECT ok = ClientRectOf(dlg, ::GetDlgItem(dlg, IDOK));
    const RECT cancel = ClientRectOf(dlg, ::GetDlgItem(dlg, IDCANCEL));
    // The 5 serves twice: as the margin around the tree and as the gap between neighbours in it.
    EXPECT_EQ(list.left, 5);
    EXPECT_EQ(list.top, 5);
    EXPECT_EQ(list.right, cr.right - 5);
    EXPECT_EQ(field.top, list.bottom + 5);
    EXPECT_EQ(browse.right, cr.right - 5);
    EXPECT_EQ(browse.left, field.right + 5);
    EXPECT_EQ(group.left, 5);
    EXPECT_EQ(group.right, cr.right - 5);
    EXPECT_EQ(cancel.right, cr.right - 5);
    EXPECT_EQ(cancel.bottom, cr.bottom - 5);
    EXPECT_EQ(ok.right + 5, cancel.left);

    // The width in the name keeps the pictures of the two sizes apart.
    const std::string png = testing_support::ScratchPath("layout_dialog_" + std::to_string(size.cx) + ".png");
    ASSERT_TRUE(driver.SavePng(dlg, png));
    // The picture covers the whole window while the rectangles are relative to the client area.
    // The difference between this origin and the window's corner is added to each point before it
    // is looked up.
    POINT origin{0, 0};
    dlg.ClientToScreen(&origin);
    dlg.GetWindowRect(&wr);
    // White inside the list and the field, the face colour in the margins around them, a dark
    // frame on the buttons' bottom-right corners.
    const COLORREF faceColor = GetSysColor(COLOR_BTNFACE);
    // Written as a Python tuple, so the script can compare it directly with a pixel.
    const std::string face = "(" + std::to_string(GetRValue(faceColor)) + ", " + std::to_string(GetGValue(faceColor)) +
                             ", " + std::to_string(GetBValue(faceColor)) + ")";
    std::string points;
    // Appends one probe as a Python tuple of kind, x and y; the kind selects the colour test in
    // the script.
    auto add = [&](const char* name, LONG x, LONG y) {
      points += std::string("('") + name + "'," + std::to_string(x + origin.x - wr.left) + "," +
                std::to_string(y + origin.y - wr.top) + "),";
    };
    add("in", (list.left + list.right) / 2, (list.top + list.bottom) / 2);
    add("in", (field.left + field.right) / 2, (field.top + field.bottom) / 2);
    // The probes for the face colour must fall inside the 5 pixel margins. Right and bottom edges
    // are exclusive, so right + 2 is the third pixel outside the list.
    add("out", list.left - 3, (list.top + list.bottom) / 2);
    add("out", list.right + 2, (list.top + list.bottom) / 2);
    add("out", (list.left + list.right) / 2, list.bottom + 2);
    // The last pixel that belongs to the button, for the same reason.
    add("edge", ok.right - 1, ok.bottom - 1);
    add("edge", cancel.right - 1, cancel.bottom - 1);
    // The classic grip's diagonal lines: dark and light pixels inside its square.
    const RECT grip = LayoutSizeGripRect(dlg, false);
    // Left, top, right and bottom in picture coordinates, with the last two exclusive, as Python's
    // range expects.
    std::string gripBox = std::to_string(grip.left + origin.x - wr.left) + "," + std::to_string(grip.top + origin.y - wr.top) +
                          "," + std::to_string(grip.right + origin.x - wr.left) + "," +
                          std::to_string(grip.bottom + origin.y - wr.top);
    // The script prints the probes that failed, each with the pixel it found, so an empty list
    // means success. An edge pixel passes when its three channels add up to less than 300, and the
    // grip needs at least four dark and four pure white pixels.
    const std::string out = testing_support::RunPython(
        "from PIL import Image\n"
        "im = Image.open('" + png + "').convert('RGB')\n"
        "bad = []\n"
        "face = " + face + "\n"
        "for kind, x, y in [" + points + "]:\n"
        "    p = im.getpixel((x, y))\n"
        "    ok = {'in': p == (255, 255, 255), 'out': p == face,\n"
        "          'edge': sum(p) < 300}[kind]\n"
        "    if not ok: bad.append((kind, x, y, p))\n"
        "x0, y0, x1, y1 = " + gripBox + "\n"
        "grip = [im.getpixel((x, y)) for x in range(x0, x1) for y in range(y0, y1)]\n"
        "if sum(1 for p in grip if sum(p) < 400) < 4 or sum(1 for p in grip if p == (255, 255, 255)) < 4: bad.append('grip')\n"
        "print(bad)\n");
    EXPECT_EQ(out, "[]\n");
    // The expectation above does not end the test, so the picture is removed after a mismatch too.
    // Set KEEP_PNG to look at it.
    if (!std::getenv("KEEP_PNG")) std::remove(png.c_str());
  }
  // Idle time updates the controls' command state.
  dlg.browseEnabled = false;
  // SendMessage returns after the dialog has handled the message, so the button's state can be
  // checked at once.
  dlg.SendMessage(WM_KICKIDLE);
  EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg, IDC_BROWSE)));
  // Without visual styles the loader answers "not themed" and the grip is the classic one.
  ThemeLibrary& themes = ThemeLibrary::Instance();
  EXPECT_FALSE(themes.IsAppThemed());
  EXPECT_FALSE(themes.IsThemeActive());
  EXPECT_EQ(themes.OpenThemeData(dlg, u"STATUS"), nullptr);
  EXPECT_EQ(themes.DrawThemeBackground(nullptr, nullptr, 3, 0, &cr, nullptr), E_FAIL);
  // The size grip answers the hit test at the bottom-right corner.
  dlg.GetWindowRect(&wr);
  EXPECT_EQ(dlg.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(wr.right - 2, wr.bottom - 2)), HTBOTTOMRIGHT);
  dlg.DestroyWindow();
}

// The application object whose profile the dialogs store their placement in.
class CPlacementApp : public CWinApp {
 public:
  CPlacementApp() : CWinApp(u"Configurator") {}
};

TEST_F(LayoutWindows, PlacementRoundTripsThroughTheProfile) {
  ui::Driver driver;
  // Declared before the dialogs, so it is still there when they write their placement on closing.
  CPlacementApp app;
  app.SetRegistryKey(u"Veldra Test");
  const RECT where{40, 30, 40 + 420, 30 + 330};
  {
    CTestLayoutDlg dlg(u"Layout\\Test");
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT));
    dlg.MoveWindow(&where);
    dlg.ShowWindow(SW_SHOW);
    driver.Pump();
    // Closing stores the placement, so the window has to be destroyed before the profile is read.
    dlg.DestroyWindow();
  }
  BYTE* data = nullptr;
  UINT size = 0;
  ASSERT_TRUE(app.GetProfileBinary(u"Layout\\Test", u"WindowPlacement", &data, &size));
  // GetProfileBinary allocates the buffer with new[] and leaves it to the caller, hence the array
  // form of unique_ptr.
  std::unique_ptr<BYTE[]> owned(data);
  // The size of a WINDOWPLACEMENT: three 4-byte fields, two points of 8 bytes and a rectangle of
  // 16. It is asserted before the copy, which reads that many bytes.
  ASSERT_EQ(size, 44u);
  WINDOWPLACEMENT stored{};
  std::memcpy(&stored, data, sizeof stored);
  EXPECT_EQ(stored.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
  EXPECT_EQ(stored.rcNormalPosition.right - stored.rcNormalPosition.left, 420);

  // Opened again it comes back there, still hidden until it is shown.
  {
    CTestLayoutDlg dlg(u"Layout\\Test");
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT));
    EXPECT_FALSE(dlg.IsWindowVisible());
    WINDOWPLACEMENT wp{};
    // GetWindowPlacement requires the length to be set beforehand.
    wp.length = sizeof wp;
    dlg.GetWindowPlacement(&wp);
    EXPECT_EQ(wp.rcNormalPosition.left, stored.rcNormalPosition.left);
    EXPECT_EQ(wp.rcNormalPosition.top, stored.rcNormalPosition.top);
    EXPECT_EQ(wp.rcNormalPosition.right, stored.rcNormalPosition.right);
    EXPECT_EQ(wp.rcNormalPosition.bottom, stored.rcNormalPosition.bottom);
    // Closed maximised, it is stored maximised.
    dlg.ShowWindow(SW_SHOWMAXIMIZED);
    driver.Pump();
    dlg.DestroyWindow();
  }
  ASSERT_TRUE(app.GetProfileBinary(u"Layout\\Test", u"WindowPlacement", &data, &size));
  // Frees the buffer of the first read and takes over the new one.
  owned.reset(data);
  std::memcpy(&stored, data, sizeof stored);
  EXPECT_EQ(stored.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));

  // Closed maximised, it opens maximised when shown, not before.
  {
    CTestLayoutDlg dlg(u"Layout\\Test");
    ASSERT_TRUE(dlg.Create(IDD_LAYOUT));
    EXPECT_FALSE(dlg.IsWindowVisible());
    // Creation restores the position but holds the maximised state back; applying it there would
    // make the window visible too early. The plain SW_SHOW below then brings it up maximised.
    EXPECT_FALSE(dlg.IsZoomed());
    dlg.ShowWindow(SW_SHOW);
    driver.Pump();
    EXPECT_TRUE(dlg.IsZoomed());
    dlg.DestroyWindow();
  }

  // Another length is ignored: the template's size stays.
  const BYTE shorter[43] = {};
  // One byte short of the 44 that a stored placement has.
  ASSERT_TRUE(app.WriteProfileBinary(u"Layout\\Test", u"WindowPlacement", const_cast<BYTE*>(shorter), sizeof shorter));
  // Has no section, so it opens at the template's size and gives the measure for the dialog that
  // finds the short value.
  CTestLayoutDlg plain;
  ASSERT_TRUE(plain.Create(IDD_LAYOUT));
  CTestLayoutDlg fresh(u"Layout\\Test");
  ASSERT_TRUE(fresh.Create(IDD_LAYOUT));
  EXPECT_EQ(WindowSize(fresh).cx, WindowSize(plain).cx);
  EXPECT_EQ(WindowSize(fresh).cy, WindowSize(plain).cy);
  fresh.DestroyWindow();
  plain.DestroyWindow();
}

// A page with one edit control at the top of a column, used to check how the sheet places its
// pages and passes idle time on.
class CTestPage : public CLayoutPropertyPage {
 public:
  CTestPage() : CLayoutPropertyPage(IDD_PAGE) {}
  // Read by OnUpdateEdit during the idle update, as browseEnabled is in the dialog above.
  bool editEnabled = true;

 protected:
  void OnUpdateEdit(CCmdUI* ui) { ui->Enable(editEnabled); }
  DECLARE_MESSAGE_MAP()

  BOOL OnInitDialog() override {
    CLayoutPropertyPage::OnInitDialog();
    CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 0);
    root.AddItem(m_layout.NewItemById(IDC_PAGE_EDIT, FixedHeight));
    // Takes the height the edit control leaves, so the control stays at the top at its own height.
    root.AddItem(m_layout.NewFiller(1));
    m_layout.UpdateLayout();
    return TRUE;
  }
};

BEGIN_MESSAGE_MAP(CTestPage, CLayoutPropertyPage)
  ON_UPDATE_COMMAND_UI(IDC_PAGE_EDIT, OnUpdateEdit)
END_MESSAGE_MAP()

struct ButtonRowCase {
  const char* name;
  DWORD flags;
  std::vector<int> ids;   // the row from left to right
  // One entry fewer than ids.
  std::vector<int> gaps;  // between neighbours
};

// Opens a sheet for each set of flags and checks it from inside its modal loop. Tabbed sheets have
// gaps of 5; in a wizard Back and Next touch and the other buttons stand 12 apart.
TEST_F(LayoutWindows, SheetButtonRowFollowsTheRules) {
  const ButtonRowCase cases[] = {
      {"tabbed", 0, {IDOK, IDCANCEL, IDC_PROPSHEET_APPLYNOW}, {5, 5}},
      {"tabbed without Apply, with Help", PSH_NOAPPLYNOW | PSH_HASHELP, {IDOK, IDCANCEL, IDHELP}, {5, 5}},
      {"wizard with Finish and Help", PSH_WIZARD | PSH_WIZARDHASFINISH | PSH_HASHELP,
       {IDC_PROPSHEET_BACK, IDC_PROPSHEET_NEXT, IDC_PROPSHEET_FINISH, IDCANCEL, IDHELP}, {0, 12, 12, 12}},
      {"wizard", PSH_WIZARD, {IDC_PROPSHEET_BACK, IDC_PROPSHEET_NEXT, IDCANCEL}, {0, 12}},
  };
  for (const ButtonRowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Driver driver;
    CTestPage page;
    CLayoutPropertySheet sheet(u"Options", nullptr, 0, nullptr, true);
    // The flags must be in place before DoModal, which creates the sheet from this structure.
    sheet.m_psh.dwFlags |= c.flags;
    sheet.AddPage(&page);
    bool ran = false;
    // Registered before DoModal, because that call does not return until the sheet is closed.
    driver.ExpectDialog(u"Options", [&](HWND h) {
      ran = true;
      RECT cr{};
      GetClientRect(h, &cr);
      std::vector<RECT> rects;
      for (int id : c.ids) {
        HWND b = GetDlgItem(h, id);
        ASSERT_TRUE(b) << id;
        EXPECT_TRUE(IsWindowVisible(b)) << id;
        rects.push_back(ClientRectOf(h, b));
      }
      for (std::size_t i = 0; i + 1 < rects.size(); ++i) {
        EXPECT_EQ(rects[i + 1].left - rects[i].right, c.gaps[i]) << i;
        EXPECT_EQ(rects[i + 1].top, rects[i].top) << i;
      }
      EXPECT_EQ(rects.back().right, cr.right - 5);
      // The size grip keeps its row below the buttons.
      EXPECT_EQ(rects.back().bottom, cr.bottom - 5 - 2 - 5);
      // Without its flag the Finish button still exists and lies exactly over Next, so a wizard
      // can swap the two without a new layout.
      if ((c.flags & PSH_WIZARD) && !(c.flags & PSH_WIZARDHASFINISH)) {
        const RECT finish = ClientRectOf(h, GetDlgItem(h, IDC_PROPSHEET_FINISH));
        EXPECT_EQ(finish.left, rects[1].left);
        EXPECT_EQ(finish.top, rects[1].top);
      }
      if (!(c.flags & PSH_WIZARD)) {
        EXPECT_FALSE(GetDlgItem(h, IDC_PROPSHEET_BACK));
      }
      // The page fills the page area; a wizard page ignores moves and sizes by others.
      const RECT pageRect = ClientRectOf(h, page.m_hWnd);
      EXPECT_EQ(pageRect.left, sheet.PageRect().left);
      EXPECT_EQ(pageRect.right, sheet.PageRect().right);
      if (c.flags & PSH_WIZARD) {
        EXPECT_TRUE(page.m_locked);
        // An outside attempt to move and shrink the page. The page must keep its rectangle, as
        // only its own sheet may place it.
        SetWindowPos(page.m_hWnd, nullptr, 1, 1, 20, 20, SWP_NOZORDER);
        const RECT after = ClientRectOf(h, page.m_hWnd);
        EXPECT_EQ(after.left, pageRect.left);
        EXPECT_EQ(after.right, pageRect.right);
        EXPECT_EQ(after.bottom, pageRect.bottom);
        // Its own sheet moves it when it grows.
        RECT wr{};
        GetWindowRect(h, &wr);
        SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left + 60, wr.bottom - wr.top + 40, SWP_NOMOVE | SWP_NOZORDER);
        const RECT grown = ClientRectOf(h, page.m_hWnd);
        // The button row keeps its height, so the page gains the whole 60 and 40 that the window
        // grew by.
        EXPECT_EQ(grown.right - grown.left, pageRect.right - pageRect.left + 60);
        EXPECT_EQ(grown.bottom - grown.top, pageRect.bottom - pageRect.top + 40);
      }
      // The sheet passes idle time on to its pages.
      page.editEnabled = false;
      SendMessageW(h, WM_KICKIDLE, 0, 0);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page.m_hWnd, IDC_PAGE_EDIT)));
      // A sheet cannot be made smaller than it opened.
      MINMAXINFO mmi{};
      SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      // The structure was zeroed, so a width of at least 100 shows that the sheet filled in a
      // minimum itself.
      EXPECT_GE(mmi.ptMinTrackSize.x, 100);
      // Posted and not sent, so the sheet closes from its own loop after this function has
      // returned.
      PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    sheet.DoModal();
    // Without this check a sheet that never reached the callback would pass with nothing verified.
    EXPECT_TRUE(ran);
  }
}

}  // namespace
