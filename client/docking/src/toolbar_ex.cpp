// Toolbar pictures: button lists, strips, disabled pictures and menu pictures.
#include "docking/toolbar_ex.h"

#include "afxcmn.h"
#include "win32/scoped_window_dc.h"
#include "win32/toolbar.h"

// Builds toolbars and menu pictures from fixed tables. LoadImages takes a toolbar's button list
// and strip bitmap, cuts the strip into cells and hands the control a normal and a disabled image
// list, which OnDestroy later frees. Menu entries take a separate path, where ImageIndex maps a
// command to a picture by range, callback or table. The button lookup returns a reference, so an
// unlisted id gets a static empty list that outlives the call.
const std::vector<ToolBarButton> &ToolBarButtons(UINT toolbarId) {
  static const std::vector<ToolBarButton> none;
  for (size_t i = 0; i < toolbar_tables::kToolBarCount; ++i)
    if (toolbar_tables::kToolBars[i].id == toolbarId)
      return toolbar_tables::kToolBars[i].buttons;
  return none;
}

// NUMCOLORS is -1 on displays deeper than 8 bits per pixel, and only that value picks the
// high-colour strip. The ids follow no fixed offset: 2810 becomes 2820, but 2822 becomes 2821.
UINT ToolBarStripId(UINT toolbarId, int screenColours) {
  const bool high = screenColours == -1;
  switch (toolbarId) {
  case 2810:
    return high ? 2820 : 2810;
  case 2811:
    return high ? 2812 : 2811;
  case 2817:
    return high ? 2818 : 2817;
  case 2822:
    return high ? 2821 : 2822;
  default:
    return high ? kCommonStripHighColour : kCommonStrip;
  }
}

namespace {
// The column of a window-menu entry's picture by the entry object's kind; -1:
// not listed.
int WindowKindColumn(int kind, const CString &key) {
  switch (kind) {
  case 6:
    return 91;
  case 7:
    return key == CString(u"0") ? 91 : 121; // the inbox
  case 8:
    return 92;
  case 16:
    return 97;
  case 17:
  case 18:
    return 44;
  case 20:
    return 94;
  case 21:
    return 101;
  case 22:
    return 100;
  case 23:
    return 103;
  case 24:
    return 102;
  case 27:
  case 40:
    return 95;
  case 28:
    return 93;
  case 46:
    return 98;
  case 63:
    return 121;
  case 64:
    return 120;
  default:
    return -1;
  }
}
} // namespace

// The result is a column times three, so column 44 gives 132; -1 means no picture is known.
// Callbacks may be unset, and each use checks for that first.
int CNewMenuIconsEx::ImageIndex(UINT command) const {
  if (command >= 38015 && command <= 38115) {
    if (!displayedGroupsEmpty || displayedGroupsEmpty())
      return 3 * 44;
    const DWORD flags = groupFlags ? groupFlags(command) : 0;
    return 3 * ((flags & 0x02) ? 99 : 44);
  }
  if (command >= 33500 && command <= 33599)
    return 3 * 7;
  if (command >= 38600 && command <= 38698)
    return 3 * (107 + (presenceState ? presenceState(command) : 0));
  if (command >= 36000 && command <= 38000 && windowEntry) {
    int kind = 0;
    CString key;
    if (!windowEntry(command, kind, key))
      return 0;
    // An unlisted kind (-1) falls through to the command table, whereas a failed windowEntry call
    // has already returned picture 0.
    if (const int column = WindowKindColumn(kind, key); column >= 0)
      return 3 * column;
  }
  for (size_t i = 0; i < toolbar_tables::kMenuIconCount; ++i)
    if (toolbar_tables::kMenuIcons[i].command == command)
      return 3 * toolbar_tables::kMenuIcons[i].column;
  return -1;
}

void CNewMenuIconsEx::Install(CNewFrameWnd &frame) {
  frame.SetMenuIcons(this);
}

// ---- CToolBarEx

IMPLEMENT_DYNAMIC(CToolBarEx, CToolBar)

BEGIN_MESSAGE_MAP(CToolBarEx, CToolBar)
  ON_WM_DESTROY()
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_MESSAGE(WM_THEMECHANGED, OnThemeChanged)
END_MESSAGE_MAP()

BOOL CToolBarEx::OnEraseBkgnd(CDC*) { return TRUE; }

// Background and buttons are composed in a memory bitmap and copied in one step, which avoids
// flicker because OnEraseBkgnd paints nothing.
void CToolBarEx::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  if (client.IsRectEmpty()) return;
  CDC mem;
  CBitmap canvas;
  if (!mem.CreateCompatibleDC(&dc) || !canvas.CreateCompatibleBitmap(&dc, client.Width(), client.Height())) return;
  CBitmap* old = mem.SelectObject(&canvas);
  if (ThemeApi::Get().bActive && m_theme.Open(m_hWnd, u"Toolbar")) {
    m_theme.DrawBackground(mem.GetSafeHdc(), 0, 0, &client, nullptr);
  } else {
    CBrush face(::GetSysColor(COLOR_BTNFACE));
    mem.FillRect(&client, &face);
  }
  // The control draws its buttons into the DC passed as wParam, over the background just filled
  // in.
  DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(mem.GetSafeHdc()), 0);
  dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
}

LRESULT CToolBarEx::OnThemeChanged(WPARAM, LPARAM) {
  // The theme data belongs to the old theme; the next themed OnPaint opens it again.
  m_theme.Close();
  return Default();
}

BOOL CToolBarEx::LoadImages(UINT toolbarId, CWnd* parent, int left, int top, int right, int bottom, int cellWidth,
                            int /*cellHeight: the strip's height*/, BOOL withText, BOOL bottomBorder) {
  const DWORD ctrlStyle = withText ? 0x1810 : 0x0810;
  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;
  if (bottomBorder) style |= CBRS_BORDER_BOTTOM;
  if (cellWidth <= 0 || !CreateEx(parent, ctrlStyle, style, CRect(left, top, right, bottom), toolbarId)) return FALSE;

  const std::vector<ToolBarButton>& buttons = ToolBarButtons(toolbarId);
  std::vector<UINT> ids;
  // Command 0 marks a separator. SetButtons numbers pictures over the other buttons only, so the
  // loop below must skip separators too: commands {A, 0, B} use pictures 0 and 1.
  for (const ToolBarButton& b : buttons) ids.push_back(b.command ? b.command : ID_SEPARATOR);
  SetButtons(ids.empty() ? nullptr : ids.data(), static_cast<int>(ids.size()));

  const win32::ScopedGetDC screen(nullptr);
  const int colours = ::GetDeviceCaps(screen.get(), NUMCOLORS);
  CBitmap strip;
  BITMAP info{};
  if (!strip.LoadBitmap(ToolBarStripId(toolbarId, colours)) || !strip.GetBitmap(&info)) {
    DestroyWindow();
    return FALSE;
  }
  // The width check before CreateEx keeps this division from dividing by zero. A strip 160 wide
  // with 16-pixel cells allows columns 0 to 9.
  const int cellHeight = info.bmHeight, cells = info.bmWidth / cellWidth;
  const UINT depth = colours == -1 || colours > 256 ? ILC_COLOR16 : ILC_COLOR4;
  CImageList normal, disabled;
  normal.Create(cellWidth, cellHeight, ILC_MASK | depth, 0, 4);
  disabled.Create(cellWidth, cellHeight, ILC_MASK | depth, 0, 4);
  CDC source, cell;
  source.CreateCompatibleDC(nullptr);
  cell.CreateCompatibleDC(nullptr);
  CBitmap* oldSource = source.SelectObject(&strip);
  bool bad = false;
  for (const ToolBarButton& b : buttons) {
    if (!b.command) continue;
    if (b.column < 0 || b.column >= cells) {
      bad = true;
      // Leaves the loop instead of throwing here, so that the strip is deselected and the window
      // destroyed first.
      break;
    }
    CBitmap picture, grey;
    picture.Attach(::CreateCompatibleBitmap(screen.get(), cellWidth, cellHeight));
    grey.Attach(::CreateCompatibleBitmap(screen.get(), cellWidth, cellHeight));
    CBitmap* oldCell = cell.SelectObject(&picture);
    cell.BitBlt(0, 0, cellWidth, cellHeight, &source, b.column * cellWidth, 0, SRCCOPY);
    cell.SelectObject(&grey);
    cell.BitBlt(0, 0, cellWidth, cellHeight, &source, b.column * cellWidth, 0, SRCCOPY);
    MakeDisabledPicture(cell, cellWidth, cellHeight);
    // Frees both bitmaps from the DC before Add, since a bitmap can be selected into only one DC
    // at a time.
    cell.SelectObject(oldCell);
    normal.Add(&picture, kPictureMaskColour);
    disabled.Add(&grey, kPictureMaskColour);
  }
  source.SelectObject(oldSource);
  if (bad) {
    DestroyWindow();
    AfxThrowInvalidArgException();
  }
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(cellWidth, cellHeight));
  // Detach keeps the CImageList destructors from destroying lists the control still uses;
  // OnDestroy frees them.
  SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal.Detach()));
  SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled.Detach()));
  return TRUE;
}

void CToolBarEx::OnDestroy() {
  // The control does not own the lists handed to it.
  for (const UINT get : {TB_GETIMAGELIST, TB_GETHOTIMAGELIST, TB_GETDISABLEDIMAGELIST}) {
    if (auto list = reinterpret_cast<HIMAGELIST>(SendMessage(get))) ::ImageList_Destroy(list);
  }
  // Clears the slots so the control holds no freed handles while the base class finishes.
  SendMessage(TB_SETIMAGELIST, 0, 0);
  SendMessage(TB_SETHOTIMAGELIST, 0, 0);
  SendMessage(TB_SETDISABLEDIMAGELIST, 0, 0);
  CToolBar::OnDestroy();
}
