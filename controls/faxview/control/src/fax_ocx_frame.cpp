/*
 * Surrounds the fax page view with a toolbar, a status bar and thin separator lines, and turns a
 * choice in the stamp menu into a stamp on the page. The status bar is made with the window, but
 * the toolbar waits for SetEditingActive, because the mode decides its buttons. RecalcLayout keeps
 * rows free for the lines that OnPaint draws, so the two must agree on their place. The drop-down
 * handler fills m_stamps, and OnStamp later picks from that same list by command id.
 */
#include "faxview_control/fax_ocx_frame.h"

#include <cstdio>

#include "faxview_control/control_ids.h"
#include "faxview_control/fax_ocx_view.h"
#include "uicommon/window_utils.h"
#include "win32/debug_output.h"
#include "win32/scoped_gdi.h"
#include "win32/syscolor.h"
#include "win32/toolbar.h"

// ---- The toolbar.

IMPLEMENT_DYNAMIC(CFaxBar, CToolBar)

BEGIN_MESSAGE_MAP(CFaxBar, CToolBar)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CFaxBar::OnEraseBkgnd(CDC* pDC) { return CToolBar::OnEraseBkgnd(pDC); }

// ---- The frame.

IMPLEMENT_DYNCREATE(CFaxOcxFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CFaxOcxFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_DESTROY()
  ON_UPDATE_COMMAND_UI_RANGE(ID_FAX_STAMP_FIRST, ID_FAX_STAMP_LAST, OnUpdateStamp)
  ON_COMMAND_RANGE(ID_FAX_STAMP_FIRST, ID_FAX_STAMP_LAST, OnStamp)
  ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnToolbarDropDown)
END_MESSAGE_MAP()

const UINT CFaxOcxFrame::kButtons[] = {
    ID_FAX_ZOOM_OUT,   ID_FAX_ZOOM_IN,    ID_FAX_FIT_WIDTH,  ID_FAX_FIT_WINDOW, 0,
    ID_FAX_ROTATE_90,  ID_FAX_ROTATE_180, ID_FAX_ROTATE_270, 0,                 ID_FAX_FIRST_PAGE,
    ID_FAX_PREVIOUS_PAGE, ID_FAX_NEXT_PAGE, ID_FAX_LAST_PAGE, 0,                ID_FAX_PRINT,
    0,                 ID_FAX_SAVE,       ID_FAX_SAVE_COPY,  0,                 ID_FAX_SELECT,
    0,                 ID_FAX_LINE,       ID_FAX_RECT,       ID_FAX_ROUNDRECT,  ID_FAX_ELLIPSE,
    ID_FAX_ARROW,      ID_FAX_TEXT,       ID_FAX_STAMP,      0,                 ID_FAX_TO_FRONT,
    ID_FAX_TO_BACK,    ID_FAX_FORWARD,    ID_FAX_BACKWARD,
};
// SetButtons gets a count with this array, so kEditingButtons must match its length. The viewing
// toolbar is its first 15 entries, ending with ID_FAX_PRINT, so a button added before that one
// needs kViewingButtons raised too.
static_assert(sizeof CFaxOcxFrame::kButtons / sizeof CFaxOcxFrame::kButtons[0] == CFaxOcxFrame::kEditingButtons);

int CFaxOcxFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;
  m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR);
  m_rectBorder.SetRectEmpty();
  return 0;
}

// The window is made on the first call only; later calls swap the buttons and images in place.
BOOL CFaxOcxFrame::BuildToolBar() {
  if (!m_wndToolBar.GetSafeHwnd()) {
    if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS,
                               WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS, CRect(1, 1, 1, 1),
                               AFX_IDW_TOOLBAR))
      return FALSE;
    m_wndToolBar.SetSizes(CSize(23, 23), CSize(16, 16));
  }
  m_wndToolBar.SetButtons(kButtons, m_bEditing ? kEditingButtons : kViewingButtons);
  // The old list must go first, because a CImageList that already holds a handle cannot take a new
  // one. Pixels of the grey given to Create become transparent.
  m_wndToolBar.m_imageList.DeleteImageList();
  m_wndToolBar.m_imageList.Create(IDB_FAXVIEW_TOOLBAR, 16, 0, RGB(0xC0, 0xC0, 0xC0));
  m_wndToolBar.GetToolBarCtrl().SetImageList(&m_wndToolBar.m_imageList);
  // The stamp button lies beyond the first 15 entries, so it exists only in the editing set.
  if (m_bEditing) SetToolbarDropDown(m_wndToolBar.GetToolBarCtrl(), ID_FAX_STAMP);
  return TRUE;
}

BOOL CFaxOcxFrame::SetEditingActive(int bActive) {
  if (!GetSafeHwnd()) return FALSE;
  m_bEditing = bActive;
  if (!BuildToolBar()) return FALSE;
  // A new toolbar takes height from the view, so the frame is laid out again at once.
  RecalcLayout(TRUE);
  return TRUE;
}

// Stores the flag only; the border follows at the next RecalcLayout and the lines at the next
// OnPaint.
BOOL CFaxOcxFrame::SetOutlook2003Mode(BOOL bOutlook) {
  if (!GetSafeHwnd()) return FALSE;
  m_bOutlook2003 = bOutlook != FALSE;
  return TRUE;
}

void CFaxOcxFrame::RecalcLayout(BOOL) {
  // Moving the bars can lead back here through size messages, and the flag stops that recursion.
  if (!m_hWnd || m_bInRecalcLayout) return;
  if (m_bOutlook2003) m_rectBorder.SetRectEmpty();
  else m_rectBorder.SetRect(0, 2, 0, 2);
  m_bInRecalcLayout = TRUE;
  CRect border = m_rectBorder;
  // With reposExtra the border is taken off the pane left for the view, so its top 2 keeps two
  // rows free just below the toolbar.
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST, reposExtra, &border);
  m_bInRecalcLayout = FALSE;
}

void CFaxOcxFrame::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // A height of -1 means there is no toolbar, and its lines are skipped. A toolbar 29 pixels high
  // gets its shadow on row 29 and its highlight on row 30.
  const int tb = m_wndToolBar.GetSafeHwnd() ? [&] {
    CRect r;
    m_wndToolBar.GetWindowRect(&r);
    return r.Height();
  }() : -1;
  auto line = [&](COLORREF colour, int y) {
    const win32::ScopedGdiObject pen(CreatePen(PS_SOLID, 1, colour));
    const HGDIOBJ old = SelectObject(dc.GetSafeHdc(), pen.get());
    MoveToEx(dc.GetSafeHdc(), 0, y, nullptr);
    LineTo(dc.GetSafeHdc(), client.Width(), y);
    // The old pen goes back before the scoped one is deleted, since GDI must not delete a selected
    // pen.
    SelectObject(dc.GetSafeHdc(), old);
  };
  if (m_bOutlook2003) {
    if (tb >= 0) line(RGB(0xFF, 0xFF, 0xFF), tb - 1);
    return;
  }
  if (tb >= 0) {
    line(GetSysColor(COLOR_BTNSHADOW), tb);
    line(GetSysColor(COLOR_BTNHIGHLIGHT), tb + 1);
  }
  line(GetSysColor(COLOR_BTNSHADOW), client.Height() - 2);
  line(GetSysColor(COLOR_BTNHIGHLIGHT), client.Height() - 1);
}

void CFaxOcxFrame::OnSize(UINT nType, int cx, int cy) {
  char text[80];
  std::snprintf(text, sizeof text, "CFaxOcxFrame::OnSize %u (%d, %d)\r\n", nType, cx, cy);
  OutputDebugStringA(text);
  CFrameWnd::OnSize(nType, cx, cy);
}

void CFaxOcxFrame::OnDestroy() {
  OutputDebugStringA("CFaxOcxFrame::OnDestroy() 1\n");
  CFrameWnd::OnDestroy();
  OutputDebugStringA("CFaxOcxFrame::OnDestroy() 2\n");
}

void CFaxOcxFrame::OnUpdateStamp(CCmdUI* pCmdUI) { pCmdUI->Enable(TRUE); }

void CFaxOcxFrame::OnStamp(UINT nID) {
  auto* view = DYNAMIC_DOWNCAST(CFaxOcxView, GetActiveView());
  if (!view) return;
  // The id carries the position in m_stamps: 13121 gives index 1. An index outside the list throws
  // instead of reading past its end.
  const int index = static_cast<int>(nID) - ID_FAX_STAMP_FIRST;
  if (index < 0 || index >= m_stamps.GetSize()) AfxThrowInvalidArgException();
  view->InsertStamp(m_stamps[index]);
}

void CFaxOcxFrame::OnToolbarDropDown(NMHDR* pNotifyStruct, LRESULT* pResult) {
  *pResult = 0;
  const auto* info = reinterpret_cast<const NMTOOLBARW*>(pNotifyStruct);
  if (info->iItem != static_cast<int>(ID_FAX_STAMP)) return;
  CRect button;
  m_wndToolBar.GetToolBarCtrl().GetItemRect(m_wndToolBar.CommandToIndex(ID_FAX_STAMP), &button);
  POINT at{button.left, button.bottom};
  m_wndToolBar.ClientToScreen(&at);
  // The list is read anew for each drop-down and stays filled after the menu closes, because
  // OnStamp needs it then.
  m_stamps.RemoveAll();
  LoadStamps(m_stamps);
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  for (int i = 0; i < m_stamps.GetSize(); ++i)
    menu.AppendMenu(MF_STRING, ID_FAX_STAMP_FIRST + static_cast<UINT>(i), m_stamps[i].strName.GetString());
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x, at.y, this);
}
