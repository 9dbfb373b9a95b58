// What the report list paints: row backgrounds by state and style, palette text colours, the
// empty-list text, preview areas handed to the owner, and the icon mode's grid of cells.
#include <string>
#include <vector>

#include "report_host.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/paint.h"
#include "win32/syscolor.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace rvtest {
namespace {

// Creates report windows through the fixture, sets them up by messages and reads the painted
// pixels back from the window's DC. Each check follows a Pump, so that pending painting is done
// before a colour is read. Pixel serves where the exact spot is known, and HasColour where only an
// area is, as with text. The host supplies cell colours and preview heights through the HostState
// hook, and PreviewHostProc takes its place when the owner has to draw. The last tests read item
// rectangles instead, to check the layout without a header and in icon mode.
COLORREF Pixel(HWND h, int x, int y) {
  return GetPixel(win32::ScopedGetDC(h).get(), x, y);
}

// Scans the rectangle row by row and stops at the first match, since both loops test found. The
// right and bottom edges are excluded, as usual for a RECT. One DC serves the whole scan.
bool HasColour(HWND h, RECT r, COLORREF want) {
  const win32::ScopedGetDC dc(h);
  bool found = false;
  for (int y = r.top; y < r.bottom && !found; ++y)
    for (int x = r.left; x < r.right && !found; ++x) found = GetPixel(dc.get(), x, y) == want;
  return found;
}

TEST_F(ReportTest, RowBackgroundsFollowStateAndStyle) {
  const COLORREF alt = RGB(0xF0, 0xF0, 0xF0);
  const COLORREF window = GetSysColor(COLOR_WINDOW), highlight = GetSysColor(COLOR_HIGHLIGHT),
                 face = GetSysColor(COLOR_BTNFACE);
  struct Case {
    const char* what;
    DWORD style;
    bool focus;
    UINT state;  // of row 1
    COLORREF row1, row2;
  };
  // Alternate shading falls on row 1 and not on row 2. A selection without focus looks like a
  // plain row unless a style asks for the face or the highlight colour, while RVIS_HIGHLIGHT shows
  // without focus too.
  const Case cases[] = {
      {"plain", 0, true, 0, window, window},
      {"alternate rows", RVS_SHOWALTERNATE, true, 0, alt, window},
      {"selected with focus", RVS_SHOWALTERNATE, true, RVIS_SELECTED, highlight, window},
      {"selected without focus", 0, false, RVIS_SELECTED, window, window},
      {"selected without focus, shown always", RVS_SHOWSELALWAYS, false, RVIS_SELECTED, face, window},
      {"selected without focus, focus colours always", RVS_SHOWCOLORALWAYS, false, RVIS_SELECTED, highlight, window},
      {"highlighted (a drop target)", 0, false, RVIS_HIGHLIGHT, highlight, window},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND rep = MakeReport(RVS_OWNERDATA | c.style, 5);
    RVITEM st{};
    st.nState = c.state;
    // lParam is the mask of state bits to change and nState holds their new values, so both bits
    // are named even when a case sets neither.
    st.lParam = RVIS_SELECTED | RVIS_HIGHLIGHT;
    SendMessageW(rep, RVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&st));
    // Focus decides the selection colour, so it is settled before the Pump that paints.
    SetFocus(c.focus ? rep : host_);
    driver_.Pump();
    EXPECT_EQ(Pixel(rep, 300, kHeader + kRow + 10), c.row1);
    EXPECT_EQ(Pixel(rep, 300, kHeader + 2 * kRow + 10), c.row2);
    DestroyWindow(rep);
  }
}

TEST_F(ReportTest, CellsUsePaletteColoursAndGridLines) {
  HostState::Get().extra = [](RVITEM& it) {
    if (it.iItem == 0 && it.iSubItem == 10) {
      // The mask bits tell the list which fields were filled in; the colours are palette indexes,
      // not RGB values.
      it.nMask |= RVIM_TEXTCOLOR | RVIM_BKCOLOR;
      it.iTextColor = 0;
      it.iBkColor = 3;
    }
  };
  HWND rep = MakeReport(RVS_OWNERDATA | RVS_SHOWHGRID | RVS_SHOWVGRID, 5);
  EXPECT_EQ(SendMessageW(rep, RVM_SETCOLOR, 0, RGB(255, 0, 0)), 0);
  EXPECT_EQ(SendMessageW(rep, RVM_SETCOLOR, 3, RGB(255, 0, 255)), 3);
  // kReportPaletteSize is one past the last index, so it is turned down with -1; a valid call
  // answers with the index it set.
  EXPECT_EQ(SendMessageW(rep, RVM_SETCOLOR, kReportPaletteSize, RGB(1, 2, 3)), -1);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(rep, RVM_GETCOLOR, 3, 0)), RGB(255, 0, 255));
  driver_.Pump();
  // Ends one pixel above the row's bottom, which leaves out the horizontal grid line.
  const RECT cell{0, kHeader, 100, kHeader + kRow - 1};
  EXPECT_TRUE(HasColour(rep, cell, RGB(255, 0, 0))) << "text in palette colour 0";
  EXPECT_EQ(Pixel(rep, 95, kHeader + 3), RGB(255, 0, 255)) << "background in palette colour 3";
  EXPECT_FALSE(HasColour(rep, {100, kHeader, 180, kHeader + kRow - 1}, RGB(255, 0, 255)));
  // Grid: a line under each row and at each column's right edge, also below the rows.
  const COLORREF grid = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(Pixel(rep, 300, kHeader + kRow - 1), grid);
  // With five rows, 8 * kRow lies below the last one. The column line at x 99 goes on down there,
  // while x 300 shows plain window colour.
  EXPECT_EQ(Pixel(rep, 99, kHeader + 8 * kRow), grid);
  EXPECT_EQ(Pixel(rep, 300, kHeader + 8 * kRow), GetSysColor(COLOR_WINDOW));
}

TEST_F(ReportTest, EmptyListShowsItsText) {
  HWND rep = MakeReport(RVS_OWNERDATA, 0);
  const RECT area{0, kHeader, 400, kHeader + 40};
  driver_.Pump();
  EXPECT_FALSE(HasColour(rep, area, GetSysColor(COLOR_GRAYTEXT)));
  SendMessageW(rep, RVM_SETEMPTYTEXT, 0, reinterpret_cast<LPARAM>(u"There are no items to show in this view."));
  driver_.Pump();
  EXPECT_TRUE(HasColour(rep, area, GetSysColor(COLOR_GRAYTEXT)));
  // With no rows, painting must not ask the host for a single cell.
  EXPECT_TRUE(HostState::Get().asked.empty());
}

// Preview areas are drawn by the owner: it gets the area below the row's text line.
std::vector<RECT> g_previewRects;
// Takes over only the preview notification: it records the rectangle and paints a blue strip from
// 20 to 40 pixels in. Everything else goes on to ReportHostProc, so the list still gets its data.
LRESULT CALLBACK PreviewHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == RVN_ITEMDRAWPREVIEW) {
    const auto* p = reinterpret_cast<const NMRVDRAWPREVIEW*>(l);
    g_previewRects.push_back(p->rect);
    RECT r{p->rect.left + 20, p->rect.top, p->rect.left + 40, p->rect.bottom};
    // The temporary brush lives until the end of the full expression, so it outlasts FillRect and
    // is then deleted.
    FillRect(p->hDC, &r, win32::ScopedGdiObject(CreateSolidBrush(RGB(0, 0, 255))).get());
    return 0;
  }
  return ReportHostProc(h, m, w, l);
}

TEST_F(ReportTest, PreviewAreasAndSecondLinesAreTheOwners) {
  // Swapped in before the list exists, so that its first paint is recorded as well.
  SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PreviewHostProc));
  g_previewRects.clear();
  HostState::Get().extra = [](RVITEM& it) {
    if (it.iItem == 1) {
      it.nMask |= RVIM_PREVIEW;
      it.nPreview = 30;
    }
  };
  HWND rep = MakeReport(RVS_OWNERDATA, 4);
  driver_.Pump();
  ASSERT_EQ(g_previewRects.size(), 1u);
  // Row 1 starts at kHeader + kRow and its text line takes another kRow, so its preview begins two
  // row heights below the header.
  EXPECT_EQ(g_previewRects[0].top, kHeader + 2 * kRow);
  EXPECT_EQ(g_previewRects[0].bottom, kHeader + 2 * kRow + 30);
  EXPECT_EQ(Pixel(rep, 30, kHeader + 2 * kRow + 15), RGB(0, 0, 255));
  RECT r2{};
  ASSERT_TRUE(SendMessageW(rep, RVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r2)));
  EXPECT_EQ(r2.top, kHeader + 2 * kRow + 30);
  // A second text line gives every row an area of one more line.
  g_previewRects.clear();
  SendMessageW(rep, RVM_SETPROPERTY, RVP_SECONDLINE, 1);
  driver_.Pump();
  EXPECT_EQ(g_previewRects.size(), 4u);
  ASSERT_TRUE(SendMessageW(rep, RVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r2)));
  // Rows 0 and 1 each grow by a 16-pixel line, and row 1 keeps its 30-pixel preview on top of
  // that.
  EXPECT_EQ(r2.top, kHeader + 2 * (kRow + 16) + 30);
  DestroyWindow(rep);
  SetWindowLongPtrW(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ReportHostProc));
}

TEST_F(ReportTest, WithoutHeaderRowsStartAtTheTop) {
  HWND rep = MakeReport(RVS_OWNERDATA | RVS_NOHEADER, 5);
  HWND header = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETHEADER, 0, 0));
  EXPECT_FALSE(IsWindowVisible(header));
  RECT r{};
  ASSERT_TRUE(SendMessageW(rep, RVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, kRow);
  // Switched on later, the header pushes the rows down.
  SetWindowLongW(rep, GWL_STYLE, GetWindowLongW(rep, GWL_STYLE) & ~static_cast<LONG>(RVS_NOHEADER));
  // No Pump comes between, so the style change itself has to show the header and move the rows.
  EXPECT_TRUE(IsWindowVisible(header));
  ASSERT_TRUE(SendMessageW(rep, RVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.top, kHeader);
}

TEST_F(ReportTest, IconModeLaysRowsOutInCells) {
  HWND rep = MakeReport(RVS_OWNERDATA, 50);
  SendMessageW(rep, RVM_SETVIEWMODE, RVV_ICON, 120);
  driver_.Pump();
  RECT cr;
  GetClientRect(rep, &cr);
  const int perLine = cr.right / 120;
  // Row perLine + 1 is the second cell of the second line only with two or more cells per line. A
  // client width of 400, for example, gives 3 per line, and row 4 then starts at x 120.
  ASSERT_GE(perLine, 2);
  HWND header = reinterpret_cast<HWND>(SendMessageW(rep, RVM_GETHEADER, 0, 0));
  EXPECT_FALSE(IsWindowVisible(header));
  RECT r{};
  ASSERT_TRUE(SendMessageW(rep, RVM_GETITEMRECT, static_cast<WPARAM>(perLine + 1), reinterpret_cast<LPARAM>(&r)));
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.right, 240);
  RVHITTESTINFO h{{r.left + 5, r.top + 5}, 0, 0, 0};
  EXPECT_EQ(SendMessageW(rep, RVM_HITTEST, 0, reinterpret_cast<LPARAM>(&h)), perLine + 1);
  SetFocus(rep);
  SendMessageW(rep, RVM_SETCURSEL, 0, TRUE);
  driver_.Keys("Right");
  driver_.Keys("Down");
  // Right moves by one row and Down by a whole line, so from row 0 they end at perLine + 1.
  EXPECT_EQ(SendMessageW(rep, RVM_GETCURSEL, 0, 0), perLine + 1);
  SendMessageW(rep, RVM_SETVIEWMODE, RVV_REPORT, 0);
  EXPECT_TRUE(IsWindowVisible(header));
}

}  // namespace
}  // namespace rvtest
