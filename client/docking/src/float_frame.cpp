// The node of the docking framework and the drop-proposal window.
#include "docking/float_frame.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "docking/dock_frame.h"
#include "docking/dock_messages.h"
#include "docking/dock_theme.h"
#include "docking/flat_ctrl_bar.h"
#include "docking/tool_frame.h"
#include "win32/rebar.h"
#include "win32/scoped_window_dc.h"
#include "win32/sysmetrics.h"

namespace {

// The caption heights from the system's non-client metrics, read when the first node is made.
struct FloatCaptionMetrics {
  // These defaults stay in force when the system query in FloatMetrics fails.
  int caption = 18;
  int smallCaption = 14;
};

// The function-local static runs the query once per process, so a later change of the system's
// caption sizes does not alter the heights used by the nodes.
const FloatCaptionMetrics& FloatMetrics() {
  static const FloatCaptionMetrics metrics = [] {
    FloatCaptionMetrics m;
    NONCLIENTMETRICSW ncm{};
    // The system reads cbSize to learn which layout of the structure it gets, so it must be filled
    // before the call.
    ncm.cbSize = sizeof ncm;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
      m.caption = ncm.iCaptionHeight;
      m.smallCaption = ncm.iSmCaptionHeight;
    }
    return m;
  }();
  return metrics;
}

// Raised before use in OnCreate, so the first node created gets number 1, and a number is not
// given again when its node goes.
int g_floatNodeCounter = 0;
constexpr LPCWSTR kFloatProfileSection = u"CObject";

// Gives an empty string for a null handle, since FromHandle then returns null. For a window
// without a permanent CWnd, FromHandle supplies a temporary one, which is used here and not kept.
CString FloatWindowText(HWND wnd) {
  CString text;
  if (CWnd* w = CWnd::FromHandle(wnd)) w->GetWindowText(text);
  return text;
}

}  // namespace

IMPLEMENT_DYNCREATE(CFloatFrameWnd, CNewFrameWnd)

BEGIN_MESSAGE_MAP(CFloatFrameWnd, CNewFrameWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_WM_MOVE()
  ON_WM_SIZE()
  ON_WM_GETMINMAXINFO()
  ON_WM_SETFOCUS()
  ON_WM_DESTROY()
  ON_COMMAND(CDockFrame::kCmdActivateNode, OnActivateFrame)
  ON_COMMAND(CDockFrame::kCmdDeactivateNode, OnDeActivateFrame)
  ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_MESSAGE(WM_NCLBUTTONDOWN, OnNcLButtonDown)
  ON_MESSAGE(WM_NCLBUTTONUP, OnNcLButtonUp)
  ON_MESSAGE(WM_THEMECHANGED, OnThemeChanged)
  ON_REGISTERED_MESSAGE(DockMessages::s_nSqueeze, OnSqueeze)
  ON_NOTIFY(TCN_SELCHANGE, CFloatFrameWnd::kTabStripId, OnTabSelChange)
END_MESSAGE_MAP()

CFloatFrameWnd::CFloatFrameWnd() { FloatMetrics(); }

// OnDestroy normally frees the strip and clears the pointer. This delete covers a node that goes
// away without having received WM_DESTROY; on null it does nothing.
CFloatFrameWnd::~CFloatFrameWnd() {
  delete m_pTabs;
  m_pTabs = nullptr;
}

// The message ids are ensured before the window exists, because the message map dispatches
// OnSqueeze through the id in DockMessages::s_nSqueeze.
BOOL CFloatFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  DockMessages::EnsureRegistered();
  // The class has no background brush, so the system does not fill the client area before OnPaint
  // draws the caption. A class name already given by the caller is kept.
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  return CNewFrameWnd::PreCreateWindow(cs);
}

// Without a dock frame the mode is 0, which the dragging and closing code treats as unlocked.
int CFloatFrameWnd::LockMode() const {
  const CDockFrame* dock = CDockFrame::GetInstance();
  return dock ? dock->GetLockMode() : 0;
}

// ---- Creation and places

CFloatFrameWnd* CFloatFrameWnd::CreateAt(const RECT& rect, BOOL visible, CWnd* parent) {
  // An all-zero rectangle stands for "no place given". The node then gets 360 by 260 pixels, 40 in
  // from the corner of the work area: with a work area starting at (0,0) that is
  // (40,40)-(400,300).
  RECT r = rect;
  if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    r = RECT{work.left + 40, work.top + 40, work.left + 400, work.top + 300};
  }
  auto* node = new CFloatFrameWnd;
  DWORD style = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  if (visible) style |= WS_VISIBLE;
  if (!node->CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, u"", style, r.left, r.top, r.right - r.left,
                      r.bottom - r.top, parent ? parent->m_hWnd : nullptr, nullptr, nullptr)) {
    delete node;  // never owned by a window
    return nullptr;
  }
  // Set only once creation has succeeded. From here PostNcDestroy deletes the node together with
  // its window, so the caller must not delete it and must not use the pointer after the window is
  // gone.
  node->m_bAutoDelete = TRUE;
  return node;
}

// The last call the window makes on its object. Any work on members has to come before the delete.
void CFloatFrameWnd::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

int CFloatFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CNewFrameWnd::OnCreate(cs) == -1) return -1;
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  m_nNumber = ++g_floatNodeCounter;
  return 0;
}

// Turns the node into a child of the dock frame. WS_CHILD is set and the top-level styles are
// taken off before SetParent, the order Windows asks for when a top-level window becomes a child.
// The node then draws its own caption in its client area, since the system's caption is gone.
void CFloatFrameWnd::Dock() {
  m_nPlace = kDocked;
  m_bDragging = 0;
  ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_POPUP, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
              SWP_FRAMECHANGED);
  ModifyStyleEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  if (CDockFrame* dock = CDockFrame::GetInstance(); dock && dock->m_hWnd) ::SetParent(m_hWnd, dock->m_hWnd);
}

// Undoes the ties to the current place but leaves m_nPlace as it was: the caller must set the new
// place afterwards, as Float and InsertIntoReBar do.
void CFloatFrameWnd::LeavePlace() {
  CDockFrame* dock = CDockFrame::GetInstance();
  if (m_nPlace == kDocked && dock) {
    dock->RemoveNode(this);
    // Added again right after RemoveNode, so the dock frame goes on listing a node that only
    // changes its place.
    dock->m_arrNodes.Add(this);
  } else if (m_nPlace == kReBar) {
    // The parameter 0 tells the held frames that they are out of the rebar. It pairs with the 1
    // sent by InsertIntoReBar and AddFrame.
    for (INT_PTR i = 0; i < m_arrFrames.GetSize(); ++i)
      if (CWnd* frame = *m_arrFrames[i].pSlot; frame && frame->m_hWnd) frame->SendMessage(DockMessages::ReBared(), 0, 0);
  }
  // Split values belong to the place being left, so they are reset to -1 and not carried into the
  // next one.
  m_nSplitLeft = m_nSplitRight = m_nSplitTop = m_nSplitBottom = -1;
  m_bDragging = 0;
}

void CFloatFrameWnd::Float() {
  LeavePlace();
  m_nPlace = kFloating;
  ::SetParent(m_hWnd, nullptr);
  // WS_CHILD comes off after SetParent(nullptr), the reverse of the order in Dock, as Windows asks
  // when a child becomes a top-level window.
  ModifyStyle(WS_CHILD, WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, SWP_FRAMECHANGED);
  ModifyStyleEx(WS_EX_CLIENTEDGE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, SWP_FRAMECHANGED);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CFloatFrameWnd::InsertIntoReBar(const RECT& rect, int index) {
  CDockFrame* dock = CDockFrame::GetInstance();
  CWnd* rebar = dock ? dock->GetReBar() : nullptr;
  // Without a rebar window the node keeps its place, parent and styles unchanged.
  if (!rebar || !rebar->m_hWnd) return;
  // A docked node has already been made a child without a caption by Dock, so it only needs to
  // leave the layout. A floating node has to have its styles converted here.
  if (m_nPlace == kDocked) {
    LeavePlace();
  } else {
    ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, SWP_FRAMECHANGED);
    ModifyStyleEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, SWP_FRAMECHANGED);
  }
  m_nPlace = kReBar;
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  for (INT_PTR i = 0; i < m_arrFrames.GetSize(); ++i)
    if (CWnd* frame = *m_arrFrames[i].pSlot; frame && frame->m_hWnd) frame->SendMessage(DockMessages::ReBared(), 1, 0);

  ::SetParent(m_hWnd, rebar->m_hWnd);
  // The ANSI structure goes with RB_INSERTBANDA below. No text field is in the mask, so the
  // character set makes no difference, but the structure and the message must stay a pair.
  REBARBANDINFOA band{};
  band.cbSize = sizeof band;
  // The rebar takes only the fields named in this mask, so a field filled in below without its
  // flag would be ignored.
  band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
  // Variable height makes the rebar use cyChild, cyMaxChild and cyIntegral: the band starts 10
  // pixels high and can grow to 3000 in steps of 1.
  band.fStyle = RBBS_VARIABLEHEIGHT | RBBS_GRIPPERALWAYS;
  band.hwndChild = m_hWnd;
  band.cxMinChild = 10;
  band.cyMinChild = 10;
  band.cyChild = 10;
  band.cyMaxChild = 3000;
  band.cyIntegral = 1;
  const int width = rect.right - rect.left;
  // A negative index appends the band at the end, with the wanted width plus 13.
  if (index < 0) {
    index = static_cast<int>(rebar->SendMessage(RB_GETBANDCOUNT));
    band.cx = static_cast<UINT>(width + 13);
  } else {
    // At a given index the width is held between 60 pixels and a third of the screen: on a screen
    // 1920 wide, 800 becomes 640 and 20 becomes 60. The inner max keeps the upper bound from
    // falling below 60, because std::clamp is undefined when its bounds are reversed.
    band.cx = static_cast<UINT>(std::clamp(width, 60, std::max(60, ::GetSystemMetrics(SM_CXSCREEN) / 3)));
  }
  rebar->SendMessage(RB_INSERTBANDA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&band));
}

// A null insertAfter has the same value as HWND_TOP, so it puts the node on top unless the flags
// hold SWP_NOZORDER. m_rcPos records the rectangle asked for, whatever the flags or size limits
// make of it.
void CFloatFrameWnd::SetPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
  ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, width, height, flags);
  m_rcPos = RECT{x, y, x + width, y + height};
}

// The arguments serve as defaults for values the profile does not hold. A negative corner or a
// size that is not positive makes it return FALSE without moving the window.
BOOL CFloatFrameWnd::RestorePosition(int x, int y, int width, int height) {
  CWinApp* app = AfxGetApp();
  if (!HoldsFrames() || !app) return FALSE;
  const int left = static_cast<int>(app->GetProfileInt(kFloatProfileSection, u"last_position.left", x));
  const int top = static_cast<int>(app->GetProfileInt(kFloatProfileSection, u"last_position.top", y));
  const int cx = static_cast<int>(app->GetProfileInt(kFloatProfileSection, u"last_position.cx", width));
  const int cy = static_cast<int>(app->GetProfileInt(kFloatProfileSection, u"last_position.cy", height));
  if (left < 0 || top < 0 || cx <= 0 || cy <= 0) return FALSE;
  ::SetWindowPos(m_hWnd, HWND_TOP, left, top, cx, cy, SWP_NOACTIVATE);
  // Set after the move, so the OnMove and OnSize caused by a first restore do not write the same
  // values back. From here WritePosition is active for this node.
  m_bPosRestored = 1;
  return TRUE;
}

// The profile has one shared entry, so a node writes to it only after RestorePosition succeeded on
// it; others would overwrite the stored place. OnMove stores the corner and OnSize the size, each
// leaving the other half alone.
void CFloatFrameWnd::WritePosition(bool origin) {
  CWinApp* app = AfxGetApp();
  if (!m_bPosRestored || !HoldsFrames() || !app) return;
  CRect r;
  GetWindowRect(&r);
  if (origin) {
    app->WriteProfileInt(kFloatProfileSection, u"last_position.left", r.left);
    app->WriteProfileInt(kFloatProfileSection, u"last_position.top", r.top);
  } else {
    app->WriteProfileInt(kFloatProfileSection, u"last_position.cx", r.Width());
    app->WriteProfileInt(kFloatProfileSection, u"last_position.cy", r.Height());
  }
}

void CFloatFrameWnd::OnMove(int x, int y) {
  CNewFrameWnd::OnMove(x, y);
  WritePosition(true);
}

void CFloatFrameWnd::OnSize(UINT type, int cx, int cy) {
  CNewFrameWnd::OnSize(type, cx, cy);
  LayoutFrames();
  // The text, the gradient and the close box depend on the caption's width, so the whole caption
  // is invalidated and not just the newly uncovered part.
  CRect caption;
  GetCaptionRect(caption);
  InvalidateRect(&caption, FALSE);
  WritePosition(false);
}

void CFloatFrameWnd::OnGetMinMaxInfo(MINMAXINFO* info) {
  // The default handling fills the structure first; the lines below then only raise its minimum.
  // With a small caption of 20 pixels the node cannot be tracked below 160 by 40. In the rebar the
  // band's own limits apply.
  Default();
  if (m_nPlace == kReBar) return;
  const int small = ::GetSystemMetrics(SM_CYSMCAPTION);
  info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, static_cast<LONG>(8 * small));
  info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, static_cast<LONG>(2 * small));
}

void CFloatFrameWnd::OnSetFocus(CWnd* old) {
  // The node holds no focus of its own while it has a live current frame: it hands the focus on.
  if (CWnd* frame = GetCurrentFrame(); frame && frame->m_hWnd) {
    frame->SetFocus();
    return;
  }
  CNewFrameWnd::OnSetFocus(old);
}

// ---- Frames and tabs

CWnd* CFloatFrameWnd::GetCurrentFrame() const {
  // The index is -1 when the node holds no frames. The slot itself may also hold null, so callers
  // have to check the result even when the index is in range.
  if (m_nCurTab < 0 || m_nCurTab >= m_arrFrames.GetSize()) return nullptr;
  return *m_arrFrames[m_nCurTab].pSlot;
}

// The node stores the address of the owner's pointer, not the frame. The variable behind pSlot
// must therefore outlive the entry; DropFrame and OnDestroy write null to it when the frame goes.
// A null or windowless frame is ignored.
void CFloatFrameWnd::AddFrame(CWnd** pSlot, int nId) {
  CWnd* frame = pSlot ? *pSlot : nullptr;
  if (!frame || !frame->m_hWnd) return;
  ::SetParent(frame->m_hWnd, m_hWnd);
  if (m_nPlace == kReBar) frame->SendMessage(DockMessages::ReBared(), 1, 0);
  // The node or its tab strip shows the title, so the frame gives up its own caption and sizing
  // border.
  frame->ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0, SWP_FRAMECHANGED);
  frame->ShowWindow(SW_SHOW);
  SetWindowText(FloatWindowText(frame->m_hWnd));
  m_arrFrames.Add(_CFrameWindowItem{pSlot, nId});
  m_nCurTab = static_cast<int>(m_arrFrames.GetSize()) - 1;
  // The tabs come before the layout because the second frame makes UpdateTabs create the strip,
  // which LayoutFrames then has to place.
  UpdateTabs();
  LayoutFrames();
}

// Takes the entry out without destroying, hiding or reparenting the frame. The returned slot is
// the caller's to pass on, either to DropFrame or to another node's AddFrame.
CWnd** CFloatFrameWnd::RemoveFrame(int index, int* pId) {
  const _CFrameWindowItem item = m_arrFrames[index];  // throws for an index out of range
  m_arrFrames.RemoveAt(index);
  if (pId) *pId = item.nId;
  // Tabs and frames share one index, so the tab at the same position must go too.
  if (m_pTabs) m_pTabs->DeleteTab(index);
  if (m_arrFrames.GetSize() < 2) {
    m_nCurTab = m_arrFrames.IsEmpty() ? -1 : 0;
    if (m_pTabs && m_pTabs->m_hWnd) m_pTabs->ShowWindow(SW_HIDE);
  } else {
    if (m_pTabs) m_pTabs->SetCurSel(0);  // a change of selection makes tab 0 current
    // The strip may have kept tab 0 selected while the frames moved under it: the current index
    // follows the strip, never an entry that has moved.
    if (m_nCurTab != 0) {
      m_nCurTab = 0;
      PaintCurSel();
    }
  }
  LayoutFrames();
  // The frame that is left may have been a background tab and so be hidden; PaintCurSel shows it
  // and gives the node its title.
  if (m_arrFrames.GetSize() == 1) PaintCurSel();
  return item.pSlot;
}

// Copies the entries and reparents their windows, but does not empty the source array. The caller
// has to clear it, or two nodes would hold the same slots.
void CFloatFrameWnd::MoveFramesFrom(CArray<_CFrameWindowItem, const _CFrameWindowItem&>& frames) {
  for (INT_PTR i = 0; i < frames.GetSize(); ++i) {
    const _CFrameWindowItem item = frames[i];
    CWnd* frame = *item.pSlot;
    if (!frame || !frame->m_hWnd) continue;
    ::SetParent(frame->m_hWnd, m_hWnd);
    m_arrFrames.Add(item);
    // The visible frame becomes the current one, so the tab that was in front in the source stays
    // in front here. With several visible frames the last one wins.
    if (frame->IsWindowVisible()) m_nCurTab = static_cast<int>(m_arrFrames.GetSize()) - 1;
  }
  UpdateTabs();
  LayoutFrames();
}

void CFloatFrameWnd::DropFrame(CWnd** slot) {
  CWnd* frame = slot ? *slot : nullptr;
  if (!frame) return;
  // The dock frame is told while the frame is still alive. The slot is then cleared before
  // DestroyWindow, so code that runs during the destruction finds null through it and not a dying
  // window.
  if (CDockFrame* dock = CDockFrame::GetInstance()) dock->OnFrameRemoved(frame);
  *slot = nullptr;
  if (frame->m_hWnd) frame->DestroyWindow();
}

// Returns FALSE when the frame is null or not held by this node.
BOOL CFloatFrameWnd::CloseFrame(CWnd* frame) {
  if (!frame) return FALSE;
  for (int i = 0; i < GetFrameCount(); ++i) {
    if (*m_arrFrames[i].pSlot != frame) continue;
    // Closing the last frame closes the whole node, and OnDestroy then clears the slot. The node
    // may be deleted inside SendMessage, so no member may be touched after it.
    if (GetFrameCount() == 1) {
      if (CDockFrame* dock = CDockFrame::GetInstance()) dock->RemoveNode(this);
      SendMessage(WM_CLOSE);
      return TRUE;
    }
    CWnd** slot = RemoveFrame(i, nullptr);
    DropFrame(slot);
    return TRUE;
  }
  return FALSE;
}

BOOL CFloatFrameWnd::HasFrame(int nId) const {
  for (INT_PTR i = 0; i < m_arrFrames.GetSize(); ++i)
    if (m_arrFrames[i].nId == nId) return TRUE;
  return FALSE;
}

void CFloatFrameWnd::SelectTabOfFrame(CWnd* frame) {
  if (GetFrameCount() < 2 || !m_pTabs) return;
  for (int i = 0; i < GetFrameCount(); ++i) {
    if (*m_arrFrames[i].pSlot != frame) continue;
    if (i == m_nCurTab) return;
    // m_nCurTab is not set here: it follows when the strip's change of selection reaches
    // OnTabSelChange.
    m_pTabs->SetCurSel(i);
    m_pTabs->RedrawWindow();
    return;
  }
}

// Rebuilds the tabs from m_arrFrames, so tab i stands for frame i again. The strip is created on
// first need, with the second frame.
void CFloatFrameWnd::UpdateTabs() {
  if (!m_pTabs && GetFrameCount() > 1) {
    auto* strip = static_cast<CFlatCtrlBar*>(RUNTIME_CLASS(CFlatCtrlBar)->CreateObject());
    // LayoutFrames uses the same formula for the strip's height; the two must change together. The
    // width of 2400 is provisional until LayoutFrames sizes the strip.
    const int height = DockFonts::Get().nNormalLineHeight + 4;
    if (!strip->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, CRect(0, 0, 2400, height), this,
                       kTabStripId)) {
      delete strip;
      return;
    }
    // Stored only once the strip has its window, so a failed creation leaves m_pTabs null and the
    // next UpdateTabs tries again.
    m_pTabs = strip;
  }
  if (!m_pTabs) return;
  m_pTabs->ShowWindow(SW_SHOW);
  for (int i = 0; i < GetFrameCount(); ++i) m_pTabs->DeleteTab(0);
  // Tabs left by frames that were taken out without RemoveFrame go as well.
  while (m_pTabs->GetTabCount() > 0) m_pTabs->DeleteTab(0);
  if (GetFrameCount() > 1) {
    for (int i = 0; i < GetFrameCount(); ++i) {
      CWnd* frame = *m_arrFrames[i].pSlot;
      m_pTabs->InsertTab(i, frame ? FloatWindowText(frame->m_hWnd).GetString() : u"");
    }
    if (m_nCurTab >= 0) m_pTabs->SetCurSel(m_nCurTab);
  }
  m_pTabs->Invalidate();
}

void CFloatFrameWnd::OnTabSelChange(NMHDR*, LRESULT* result) {
  if (result) *result = 0;
  if (!m_pTabs) return;
  m_nCurTab = m_pTabs->GetCurSel();
  // With -1 there is no current frame, and the frames keep their present visibility.
  if (m_nCurTab != -1) PaintCurSel();
}

// Brings the windows in line with m_nCurTab, which must be set beforehand: the other frames are
// hidden, the current one is shown, and its title goes to the node and the tab.
void CFloatFrameWnd::PaintCurSel() {
  m_log.debug("PaintCurSel");
  CWnd* current = GetCurrentFrame();
  for (int i = 0; i < GetFrameCount(); ++i) {
    CWnd* frame = *m_arrFrames[i].pSlot;
    if (frame && frame->m_hWnd && frame != current) frame->ShowWindow(SW_HIDE);
  }
  if (!current || !current->m_hWnd) return;
  current->ShowWindow(SW_SHOW);
  const CString text = FloatWindowText(current->m_hWnd);
  SetWindowText(text);
  if (m_pTabs && m_nCurTab < m_pTabs->GetTabCount()) m_pTabs->SetTabText(m_nCurTab, text);
  // The caption's height depends on the class of the current frame, so a change of tab can move
  // the frames' top edge. With system heights of 20 and 16, going from an ordinary frame to a
  // CListFrame takes it from 18 to 22.
  if (m_nPlace == kDocked) {
    LayoutFrames();
    RepaintCaption();
  }
  current->Invalidate();
  current->SendMessage(DockMessages::Reactivate());
  current->UpdateWindow();
}

void CFloatFrameWnd::UpdateFrameCaption(CView* view, LPCWSTR text) {
  const CString caption = text ? text : u"";
  // Yields null for a frame that is not a CFrameWnd, so such a frame does not match a real view.
  auto activeView = [](CWnd* frame) -> CView* {
    auto* f = dynamic_cast<CFrameWnd*>(frame);
    return f ? f->GetActiveView() : nullptr;
  };
  if (activeView(GetCurrentFrame()) == view) {
    SetWindowText(caption);
    CRect top;
    GetClientRect(&top);
    top.bottom = top.top + 25;
    RedrawWindow(&top);
  }
  if (!m_pTabs) return;
  bool changed = false;
  for (int i = 0; i < GetFrameCount() && i < m_pTabs->GetTabCount(); ++i) {
    if (activeView(*m_arrFrames[i].pSlot) != view || m_pTabs->GetTab(i).strText == caption) continue;
    // The text is written straight into the strip's array, so a single Layout after the loop
    // serves all the changed tabs.
    m_pTabs->m_arrTabs[i].strText = caption;
    changed = true;
  }
  if (changed) m_pTabs->Layout();
}

CView* CFloatFrameWnd::GetCurrentView() const {
  auto* frame = dynamic_cast<CFrameWnd*>(GetCurrentFrame());
  return frame ? frame->GetActiveView() : nullptr;
}

// Gives all frames the same rectangle, leaving PaintCurSel to decide which one is seen. With a
// client area 200 high, a docked caption of 20 and a strip of 20, the frames get 160 pixels from
// y=20 and the strip starts at y=180.
void CFloatFrameWnd::LayoutFrames() {
  if (!m_hWnd) return;
  CRect area;
  GetClientRect(&area);
  // Only a docked node draws its caption inside the client area; otherwise the frames start at the
  // top.
  if (m_nPlace == kDocked) {
    CRect caption;
    GetCaptionRect(caption);
    area.top = caption.bottom;
  }
  const int stripHeight = DockFonts::Get().nNormalLineHeight + 4;
  if (GetFrameCount() > 1) area.bottom -= stripHeight;
  for (int i = 0; i < GetFrameCount(); ++i)
    if (CWnd* frame = *m_arrFrames[i].pSlot; frame && frame->m_hWnd)
      ::SetWindowPos(frame->m_hWnd, HWND_TOP, area.left, area.top, area.Width(), std::max(0, area.Height()),
                     SWP_NOACTIVATE);
  if (GetFrameCount() > 1 && m_pTabs && m_pTabs->m_hWnd)
    ::SetWindowPos(m_pTabs->m_hWnd, nullptr, area.left, area.bottom, area.Width(), stripHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Caption, activation, lock mode

int CFloatFrameWnd::GetCaptionKind() const {
  // The kinds are 0 for a thin line, 1 for a normal caption, 2 for a list frame's larger caption
  // and 3 for a list frame under a no-caption lock, which keeps its height but is coloured
  // differently. A node without a current frame counts as 1.
  const int mode = LockMode();
  const bool noCaption = mode == CDockFrame::kLockedNoCaption || mode == CDockFrame::kLockedFixedNoCaption;
  CWnd* frame = GetCurrentFrame();
  if (!frame) return 1;
  // Compared by the runtime class's name, so renaming that class would change its captions without
  // a compile error. A class derived from it with its own runtime class does not match.
  const bool list = std::string_view(frame->GetRuntimeClass()->m_lpszClassName) == "CListFrame";
  if (list) return noCaption ? 3 : 2;
  return noCaption ? 0 : 1;
}

// Starts from the whole client area and moves only the bottom edge. With heights of 18 and 14,
// kind 0 gives 2 pixels, kind 1 gives (14+18)/2 = 16, and kinds 2 and 3 give 22, their minimum.
void CFloatFrameWnd::GetCaptionRect(RECT& out) const {
  ::GetClientRect(m_hWnd, &out);
  const FloatCaptionMetrics& m = FloatMetrics();
  switch (GetCaptionKind()) {
    case 0:
      out.bottom = out.top + 2;
      break;
    case 1:
      out.bottom = (m.smallCaption + m.caption) / 2;
      break;
    default:
      out.bottom = std::max(m.caption, 22);
      break;
  }
}

// The box is 13 by 11 pixels, 2 from the right edge and 3 from the top: in a client area 200 wide
// it is (185,3)-(198,14). Drawing and hit testing both use it, so they agree.
void CFloatFrameWnd::GetCloseRect(RECT& out) const {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  out.right = client.right - 2;
  out.left = out.right - 13;
  out.top = client.top + 3;
  out.bottom = out.top + 11;
}

void CFloatFrameWnd::RepaintCaption() {
  if (!m_hWnd) return;
  CRect caption;
  GetCaptionRect(caption);
  RedrawWindow(&caption, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_UPDATENOW);
}

// The mode is read again through LockMode, so the argument is not needed. A new mode can change
// the caption's height, hence the new layout.
void CFloatFrameWnd::OnLockModeChanged(int) {
  RepaintCaption();
  LayoutFrames();
}

void CFloatFrameWnd::OnActivateFrame() {
  CDockFrame* dock = CDockFrame::GetInstance();
  if (dock) {
    // The dock frame records one active node. The previous one is told to give up its active look
    // before this one takes its place; the handle is tested in case its window is already gone.
    CFloatFrameWnd* previous = dock->m_pActiveNode;
    if (previous && previous != this && ::IsWindow(previous->m_hWnd))
      previous->SendMessage(WM_COMMAND, CDockFrame::kCmdDeactivateNode);
    dock->m_pActiveNode = this;
  }
  if (!m_bActive) {
    m_bActive = 1;
    if (m_nPlace == kDocked) RepaintCaption();
  }
}

void CFloatFrameWnd::OnDeActivateFrame() {
  m_log.debug("OnDeActivateFrame() 1");
  // The dock frame's m_pActiveNode stays as it is; OnActivateFrame of the next node replaces it.
  m_bActive = 0;
  if (m_nPlace == kDocked) RepaintCaption();
}

LRESULT CFloatFrameWnd::OnMouseActivate(WPARAM, LPARAM) {
  // Must come before OnActivateFrame, which sets m_bActive and would make this test fail.
  if (CWnd* frame = GetCurrentFrame(); frame && frame->m_hWnd && !m_bActive)
    frame->SendMessage(DockMessages::Reactivate());
  OnActivateFrame();
  return Default();
}

void CFloatFrameWnd::OnPaint() {
  CPaintDC dc(this);
  if (m_nPlace == kDocked) {
    CRect caption;
    GetCaptionRect(caption);
    const int kind = GetCaptionKind();
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    if (kind == 0) {
      CPen shadow, light;
      shadow.CreatePen(PS_SOLID, 1, MixColors(face, ::GetSysColor(COLOR_BTNSHADOW)));
      light.CreatePen(PS_SOLID, 1, MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT)));
      CPen* old = dc.SelectObject(&shadow);
      dc.MoveTo(caption.left, caption.top);
      dc.LineTo(caption.right, caption.top);
      dc.SelectObject(&light);
      dc.MoveTo(caption.left, caption.top + 1);
      dc.LineTo(caption.right, caption.top + 1);
      // The old pen goes back before the two local pens are destroyed, because GDI cannot delete a
      // pen that is still selected into a device context.
      dc.SelectObject(old);
      return;
    }
    BOOL gradients = FALSE;
    ::SystemParametersInfoW(SPI_GETGRADIENTCAPTIONS, 0, &gradients, 0);
    const bool activeLook = m_bActive && kind <= 2;
    bool filled = false;
    if (gradients && ThemeApi::Get().pfnGradientFill) {
      const COLORREF from = ::GetSysColor(activeLook ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
      const COLORREF to = ::GetSysColor(activeLook ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
      // TRIVERTEX takes 16-bit colour channels, so the 8-bit values are shifted up: 0xC0 becomes
      // 0xC000.
      TRIVERTEX v[2] = {
          {caption.left, caption.top, static_cast<USHORT>(GetRValue(from) << 8),
           static_cast<USHORT>(GetGValue(from) << 8), static_cast<USHORT>(GetBValue(from) << 8), 0},
          {caption.right, caption.bottom, static_cast<USHORT>(GetRValue(to) << 8),
           static_cast<USHORT>(GetGValue(to) << 8), static_cast<USHORT>(GetBValue(to) << 8), 0}};
      GRADIENT_RECT mesh{0, 1};
      filled = ThemeApi::GradientFill(dc.m_hDC, v, 2, &mesh, 1, GRADIENT_FILL_RECT_H) != FALSE;
    }
    // The solid fill covers three cases: gradients switched off in the system, no gradient
    // function available, and a gradient call that failed.
    if (!filled) {
      const int colour = kind == 3 ? COLOR_BTNSHADOW : (m_bActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
      dc.FillSolidRect(&caption, ::GetSysColor(colour));
    }
    CFont* old = dc.SelectObject(kind <= 1 ? &DockFonts::Get().fontNormal : &DockFonts::Get().fontLarge);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(::GetSysColor(m_bActive || kind == 3 ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    CString text;
    GetWindowText(text);
    CRect measure(0, 0, 0, 0);
    // DT_CALCRECT only measures. The text is then centred by height: in a caption of 22 with text
    // 16 high it runs from 3 to 19.
    dc.DrawText(text, &measure, DT_CALCRECT | DT_SINGLELINE);
    CRect place(caption.left + 2, caption.top + (caption.Height() - measure.Height()) / 2, caption.right,
                caption.top + (caption.Height() + measure.Height()) / 2);
    dc.DrawText(text, &place, DT_LEFT | DT_SINGLELINE);
    dc.SelectObject(old);
  }
  DrawCloseBox();
}

void CFloatFrameWnd::DrawCloseBox() {
  // A locked node has no close box, which matches OnLButtonUp, where a click on it is ignored. The
  // device context is its own because TrackCloseBox also draws outside WM_PAINT.
  if (LockMode() != 0 || !m_hWnd) return;
  CClientDC dc(this);
  CRect box;
  GetCloseRect(box);
  dc.DrawFrameControl(&box, DFC_CAPTION, DFCS_CAPTIONCLOSE | (m_bClosePressed ? DFCS_PUSHED : 0));
}

// ---- Closing

void CFloatFrameWnd::OnDestroy() {
  m_log.debug("CFloatFrameWnd::OnDestroy() 1");
  CDockFrame* dock = CDockFrame::GetInstance();
  // While the dock frame is itself being destroyed, it is not called back and the slots are left
  // alone.
  if (dock && !dock->IsDestroying()) {
    for (INT_PTR i = 0; i < m_arrFrames.GetSize(); ++i) {
      CWnd** slot = m_arrFrames[i].pSlot;
      // WM_DESTROY reaches the node before its children, so the frames still exist when the dock
      // frame is told about them.
      if (slot && *slot) dock->OnFrameRemoved(*slot);
      if (slot) *slot = nullptr;
    }
    m_log.debug("CFloatFrameWnd::OnDestroy() 2");
    dock->ForgetNode(this);
  }
  m_log.debug("CFloatFrameWnd::OnDestroy() 3");
  if (m_pTabs) {
    if (m_pTabs->m_hWnd) m_pTabs->DestroyWindow();
    delete m_pTabs;
    m_pTabs = nullptr;
  }
  DestroyProposal();
  KillTimer(1);
  CNewFrameWnd::OnDestroy();
}

// Makes the box follow the pointer while the button is down: pressed inside, raised outside. It is
// redrawn only when the state changes.
void CFloatFrameWnd::TrackCloseBox(CPoint point) {
  CRect box;
  GetCloseRect(box);
  if (box.PtInRect(point)) {
    if (!m_bClosePressed) {
      m_bClosePressed = 1;
      DrawCloseBox();
    }
  } else if (m_bClosePressed) {
    m_bClosePressed = 0;
    DrawCloseBox();
  }
}

void CFloatFrameWnd::OnLButtonDown(UINT flags, CPoint point) {
  if (m_nPlace == kDocked && HoldsFrames()) {
    // Comes first because it sets m_bClosePressed when the press is on the box, and that keeps the
    // press from starting a drag.
    TrackCloseBox(point);
    CRect caption;
    GetCaptionRect(caption);
    if (!m_bDragging && !m_bClosePressed && caption.PtInRect(point)) {
      CPoint screen = point;
      ClientToScreen(&screen);
      BeginCaptionDrag(HTCAPTION, screen.x, screen.y);
    }
  }
  CNewFrameWnd::OnLButtonDown(flags, point);
}

void CFloatFrameWnd::OnLButtonUp(UINT flags, CPoint point) {
  // Forgets the recorded start point, so the next press measures its movement anew.
  m_ptDragStart = CPoint(kNoDragStart, kNoDragStart);
  if (m_nPlace == kDocked && m_bClosePressed) {
    CRect box;
    GetCloseRect(box);
    m_bClosePressed = 0;
    if (box.PtInRect(point)) {
      if (LockMode() != 0) return;
      // The node leaves the layout first; WM_CLOSE can then delete it, which is why the method
      // returns without touching a member or calling the base class.
      if (CDockFrame* dock = CDockFrame::GetInstance()) dock->RemoveNode(this);
      SendMessage(WM_CLOSE);
      return;
    }
    DrawCloseBox();
  }
  CNewFrameWnd::OnLButtonUp(flags, point);
}

void CFloatFrameWnd::OnMouseMove(UINT flags, CPoint point) {
  if (!(flags & MK_LBUTTON)) {
    CNewFrameWnd::OnMouseMove(flags, point);
    return;
  }
  if (m_nPlace == kDocked) {
    TrackCloseBox(point);
  } else if (m_ptDragStart.x > -20000) {
    CNewFrameWnd::OnMouseMove(flags, point);
  }
  CRect caption;
  GetCaptionRect(caption);
  // Reached with the button held. For a docked node these calls supply the movement that
  // BeginCaptionDrag compares with the recorded start point.
  if (caption.PtInRect(point) && !m_bClosePressed) {
    CPoint screen = point;
    ClientToScreen(&screen);
    BeginCaptionDrag(HTCAPTION, screen.x, screen.y);
  }
}

LRESULT CFloatFrameWnd::OnNcLButtonDown(WPARAM wParam, LPARAM lParam) {
  BeginCaptionDrag(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  // Default would enter the system's own move loop for a press on the caption, and that would
  // compete with the proposal window's capture.
  if (m_bDragging) return 0;  // the proposal window carries the mouse now
  return Default();
}

LRESULT CFloatFrameWnd::OnNcLButtonUp(WPARAM, LPARAM) {
  const LRESULT r = Default();
  m_ptDragStart = CPoint(kNoDragStart, kNoDragStart);
  return r;
}

LRESULT CFloatFrameWnd::OnThemeChanged(WPARAM, LPARAM) {
  ThemeApi::UpdateThemeActive();
  return 0;
}

// ---- Dragging

void CFloatFrameWnd::BeginCaptionDrag(UINT hitTest, int x, int y) {
  if (hitTest != HTCAPTION) return;
  // The focus is taken even when the layout is locked; only the drag is refused.
  SetFocus();
  if (LockMode() != 0) return;
  if (m_nPlace != kDocked) {
    StartDragging(x, y, TRUE, nullptr);
    return;
  }
  m_log.debug("StartDragging");
  // kNoDragStart lies below -20000 and marks "no start recorded". The first call of a press just
  // records the point, and later calls measure from it.
  if (m_ptDragStart.x < -20000) {
    m_ptDragStart = CPoint(x, y);
    return;
  }
  m_log.debug("StartDragging 1 (%d,%d), (%d,%d)", static_cast<int>(m_ptDragStart.x), static_cast<int>(m_ptDragStart.y),
              x, y);
  // Movement up to half the system's drag size on both axes is ignored. With a size of 4, a shift
  // of (2,2) does nothing and (3,0) starts the drag.
  if (std::abs(x - m_ptDragStart.x) <= ::GetSystemMetrics(SM_CXDRAG) / 2 &&
      std::abs(y - m_ptDragStart.y) <= ::GetSystemMetrics(SM_CYDRAG) / 2)
    return;
  CRect window;
  GetWindowRect(&window);
  StartDragging(x, y, TRUE, &window);
}

// With force the drag starts at once. Without it, the first call records the point and a later one
// starts the drag when the threshold has been passed.
void CFloatFrameWnd::StartDragging(int x, int y, BOOL force, const RECT* frameRect) {
  m_log.debug("StartDragging");
  const bool started = m_ptDragStart.x > -20000;
  if (started || force) {
    if (started)
      m_log.debug("StartDragging 1 (%d,%d), (%d,%d)", static_cast<int>(m_ptDragStart.x),
                  static_cast<int>(m_ptDragStart.y), x, y);
    if (!force && std::abs(x - m_ptDragStart.x) <= ::GetSystemMetrics(SM_CXDRAG) / 2 &&
        std::abs(y - m_ptDragStart.y) <= ::GetSystemMetrics(SM_CYDRAG) / 2)
      return;
    m_bDragging = 1;
    if (!m_pProposal) {
      auto* proposal = new CFloatProposalWnd;
      // The window is never given WS_VISIBLE here: it is there to hold the mouse capture during
      // the drag. A failure clears m_bDragging, so OnNcLButtonDown falls back to the default
      // handling.
      if (!proposal->CreateEx(0, nullptr, u"", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, m_hWnd, nullptr, nullptr)) {
        delete proposal;
        m_bDragging = 0;
        return;
      }
      proposal->m_bAutoDelete = TRUE;
      m_pProposal = proposal;
    }
    // With the capture, mouse messages go to the proposal window wherever the pointer is, and its
    // handlers run the rest of the drag.
    m_pProposal->SetCapture();
    CRect rect;
    if (frameRect)
      rect = *frameRect;
    else
      GetWindowRect(&rect);
    // Makes the rectangle relative to the pointer. A window at (100,100)-(400,300) grabbed at
    // (150,110) becomes (-50,-10)-(250,190); RectAt later adds the pointer's position, so the
    // outline keeps the grab point under the mouse.
    rect.OffsetRect(-x, -y);
    m_pProposal->SetDragInfo(rect, this);
    m_ptDragStart = CPoint(kNoDragStart, kNoDragStart);
    return;
  }
  m_ptDragStart = CPoint(x, y);
}

void CFloatFrameWnd::DestroyProposal() {
  CFloatProposalWnd* proposal = m_pProposal;
  // Cleared before DestroyWindow, which ends in the proposal deleting itself, so no call made
  // meanwhile can reach it through the node.
  m_pProposal = nullptr;
  if (proposal && proposal->m_hWnd) proposal->DestroyWindow();
}

// Pulls the tab with the index in wParam out into a node of its own and goes straight on to
// dragging that node. lParam holds the pointer's position. A locked layout, a missing dock frame
// or an index out of range leaves everything unchanged.
LRESULT CFloatFrameWnd::OnSqueeze(WPARAM wParam, LPARAM lParam) {
  if (LockMode() != 0) return 0;
  CDockFrame* dock = CDockFrame::GetInstance();
  if (!dock) return 0;
  const int index = static_cast<int>(wParam);
  if (index < 0 || index >= GetFrameCount()) return 0;
  int id = 0;
  CWnd** slot = RemoveFrame(index, &id);
  CRect r;
  GetWindowRect(&r);
  ScreenToClient(&r);
  CFloatFrameWnd* node = dock->AddFloatFrame(r.left, r.top, r.right, r.bottom, FALSE);
  if (!node) {
    // No node for it: the frame goes back where it was.
    m_arrFrames.InsertAt(index, _CFrameWindowItem{slot, id});
    UpdateTabs();
    LayoutFrames();
    return 0;
  }
  node->AddFrame(slot, id);
  SetRedraw(FALSE);
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  node->StartDragging(pt.x, pt.y, TRUE, nullptr);
  // StartDragging names only the dragged node, so the drag info is set again with the same
  // rectangle to add this node as the source.
  if (node->m_pProposal) node->m_pProposal->SetDragInfo(node->m_pProposal->m_rcFrameRel, node, this);
  SetRedraw(TRUE);
  return 0;
}

// ---- CFloatProposalWnd

IMPLEMENT_DYNCREATE(CFloatProposalWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CFloatProposalWnd, CFrameWnd)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CFloatProposalWnd::SetDragInfo(const RECT& relative, CFloatFrameWnd* dragged, CFloatFrameWnd* source) {
  m_rcFrameRel = relative;
  m_pNode = dragged;
  m_pSource = source;
}

CRect CFloatProposalWnd::RectAt(POINT pt) const {
  CRect r = m_rcFrameRel;
  r.OffsetRect(pt.x, pt.y);
  return r;
}

LRESULT CFloatProposalWnd::SendFloatMove(BOOL dropped) {
  m_log.debug("SendFloatMove, Dropped %d", dropped ? 1 : 0);
  CWnd* main = AfxGetMainWnd();
  CDockFrame* dock = CDockFrame::GetInstance();
  // Falls back to the dock frame when the application has no main window; with neither, the result
  // is 0.
  if (!main || !main->m_hWnd) main = dock;
  if (!main || !main->m_hWnd) return 0;
  // The structure lives on the stack, which works because SendMessage returns after the handler is
  // done. A receiver must not keep the pointer.
  FloatMoveInfo info{};
  ::GetCursorPos(&info.pt);
  info.pProposal = this;
  // The target is worked out for the final position before the drop carries it out.
  if (dropped) main->SendMessage(DockMessages::FloatMove(), 0, reinterpret_cast<LPARAM>(&info));
  return main->SendMessage(DockMessages::FloatMove(), dropped ? 1 : 0, reinterpret_cast<LPARAM>(&info));
}

// DrawDragRect inverts pixels, so drawing the same outline twice removes it. m_rcDrawn must
// therefore match what is on the screen: it is passed as the old rectangle to erase and updated
// only after drawing. An empty rectangle just erases.
void CFloatProposalWnd::MoveOutline(const CRect& to) {
  const win32::ScopedGetDC hdc(::GetDesktopWindow(),
                               ::GetDCEx(::GetDesktopWindow(), nullptr, DCX_WINDOW | DCX_CACHE | DCX_LOCKWINDOWUPDATE));
  if (!hdc) return;
  CDC dc;
  dc.Attach(hdc.get());
  const SIZE frame{4, 4};
  if (to.IsRectEmpty())
    dc.DrawDragRect(&m_rcDrawn, frame, nullptr, frame);
  else if (m_rcDrawn.IsRectEmpty())
    dc.DrawDragRect(&to, frame, nullptr, frame);
  else
    dc.DrawDragRect(&to, frame, &m_rcDrawn, frame);
  // Detached so that CDC's destructor does not delete a device context that ScopedGetDC has to
  // release.
  dc.Detach();
  m_rcDrawn = to;
}

void CFloatProposalWnd::DrawProposal(BOOL erase) {
  const auto logRect = [&](int what, const CRect& r) {
    m_log.debug("%d, DrawDragRect %d %d %d %d", what, static_cast<int>(r.left), static_cast<int>(r.top),
                static_cast<int>(r.right), static_cast<int>(r.bottom));
  };
  if (erase) {
    logRect(1, m_rcDrawn);
    if (!m_rcDrawn.IsRectEmpty()) MoveOutline(CRect(0, 0, 0, 0));
    return;
  }
  logRect(0, m_rcDrawn);
  // Holding Ctrl sets the docking target aside, and the outline then follows the pointer as it
  // does with no target. The comparisons with m_rcDrawn avoid redrawing an outline that has not
  // moved.
  if ((::GetKeyState(VK_CONTROL) & 0x8000) || m_rcTarget.IsRectEmpty()) {
    POINT pt{};
    ::GetCursorPos(&pt);
    m_rcFloat = RectAt(pt);
    if (!m_rcFloat.EqualRect(&m_rcDrawn)) MoveOutline(m_rcFloat);
  } else if (!m_rcTarget.EqualRect(&m_rcDrawn)) {
    logRect(3, m_rcTarget);
    MoveOutline(m_rcTarget);
  }
}

void CFloatProposalWnd::OnMouseMove(UINT, CPoint) {
  m_log.debug("OnMouseMove");
  // The message's client coordinates are not used: SendFloatMove reads the pointer's position on
  // the screen itself.
  SendFloatMove(FALSE);
  Default();
}

void CFloatProposalWnd::OnLButtonUp(UINT, CPoint) {
  // The capture is released inside the argument of the log call, so removing this line would also
  // remove the release.
  m_log.debug("RELEASE Capture of FloatProposalWindow %d", ::ReleaseCapture() ? 1 : 0);
  Default();
  SendFloatMove(TRUE);
  // The drop is done: the dragged node lets its proposal window go (not while the main frame's
  // handler still runs on it).
  CFloatFrameWnd* dragged = m_pNode;
  // Both branches lead to PostNcDestroy, which deletes this object, so nothing may follow them.
  if (dragged && ::IsWindow(dragged->m_hWnd) && dragged->m_pProposal == this)
    dragged->DestroyProposal();
  else
    DestroyWindow();
}

void CFloatProposalWnd::PostNcDestroy() {
  // Gone with its owner or otherwise: the node no longer points at it.
  if (m_pNode && m_pNode->m_pProposal == this) m_pNode->m_pProposal = nullptr;
  if (m_bAutoDelete) delete this;
}
