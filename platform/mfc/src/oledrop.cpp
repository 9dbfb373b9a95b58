// Drag and drop for the class library: COleDataSource::DoDragDrop, COleDropSource,
// COleDropTarget and the view's drop hooks.
#include "afxole.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/systime.h"
#include "win32/windowpos.h"

// Runs both ends of an OLE drag. On the source side, DoDragDrop lets OnBeginDrag wait until the
// gesture counts as a drag, then enters the system's drag loop, which asks QueryContinueDrag
// whether to go on. On the target side, Register ties a window to the embedded XDropTarget, whose
// calls attach the dragged data to m_dataObject, turn the point into client coordinates and pass
// both to the window if it is a CView. OLE has to be initialised on the thread before either side
// is used.
BOOL AfxOleInit() { return SUCCEEDED(OleInitialize(nullptr)); }

// ---- COleDataSource::DoDragDrop

DROPEFFECT COleDataSource::DoDragDrop(DWORD dwEffects, LPCRECT lpRectStartDrag, COleDropSource* pDropSource) {
  COleDropSource defaultSource;
  COleDropSource* source = pDropSource ? pDropSource : &defaultSource;
  const DWORD pos = GetMessagePos();
  // The halves are signed, since screens left of or above the main one have negative coordinates:
  // 0xFFF6 is -10, not 65526.
  const POINT start{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
  // The rectangle is in screen coordinates. The default is a single pixel, and because PtInRect
  // excludes the right and bottom edges, a start at (100, 50) becomes a drag at (101, 50).
  if (lpRectStartDrag) source->m_rectStartDrag = *lpRectStartDrag;
  else source->m_rectStartDrag = CRect(start.x, start.y, start.x + 1, start.y + 1);
  HWND h = ::GetCapture();
  if (!h) h = WindowFromPoint(start);
  if (!source->OnBeginDrag(h ? CWnd::FromHandle(h) : nullptr)) return DROPEFFECT_NONE;
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT hr = ::DoDragDrop(&m_xDataObject, &source->m_xDropSource, dwEffects, &effect);
  // A cancelled drag also returns a success code, so SUCCEEDED would not tell it from a drop.
  return hr == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

// ---- COleDropSource

COleDropSource::COleDropSource() = default;

// Runs its own message loop until the pointer leaves m_rectStartDrag, the delay passes or the
// gesture ends. TRUE means that a drag should begin.
BOOL COleDropSource::OnBeginDrag(CWnd* pWnd) {
  m_bDragStarted = FALSE;
  // The button that started the drag drops it; the other one cancels.
  if (GetKeyState(VK_RBUTTON) < 0 && GetKeyState(VK_LBUTTON) >= 0) {
    m_dwButtonDrop = MK_RBUTTON;
    m_dwButtonCancel = MK_LBUTTON;
  } else if (GetKeyState(VK_LBUTTON) < 0) {
    m_dwButtonDrop = MK_LBUTTON;
    m_dwButtonCancel = MK_RBUTTON;
  }
  HWND captured = pWnd ? pWnd->GetSafeHwnd() : nullptr;
  // With the capture, moves outside the window still reach this loop. Losing it to another window
  // ends the wait without a drag.
  if (captured) ::SetCapture(captured);
  const DWORD began = GetTickCount();
  bool ended = false;
  while (!m_bDragStarted && !ended) {
    if (captured && ::GetCapture() != captured) break;
    MSG msg{};
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
      // 32 ms.
      const DWORD waited = GetTickCount() - began;
      if (waited >= m_nDragDelay) {
        m_bDragStarted = TRUE;
        break;
      }
      // A pointer held still starts the drag when the delay is over.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, m_nDragDelay - waited, QS_ALLINPUT);
      continue;
    }
    switch (msg.message) {
      case WM_QUIT:
        // The quit message has been removed from the queue, so it is posted again for the outer
        // message loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        ended = true;
        break;
      case WM_MOUSEMOVE:
      case WM_NCMOUSEMOVE:
        if (!m_rectStartDrag.PtInRect(msg.pt)) m_bDragStarted = TRUE;
        break;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_MBUTTONUP:
      case WM_NCLBUTTONUP:
      case WM_NCRBUTTONUP:
      case WM_NCMBUTTONUP:
        ended = true;
        DispatchMessageW(&msg);  // a press and release without a drag stays a click
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (msg.wParam == VK_ESCAPE) ended = true;
        break;
      default:
        if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
            (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST))
          break;  // other input while waiting belongs to the gesture
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        break;
    }
    // A steady flow of messages would keep the empty-queue branch from running, so the delay is
    // checked here as well.
    if (!m_bDragStarted && !ended && GetTickCount() - began >= m_nDragDelay) m_bDragStarted = TRUE;
  }
  // The capture is given back only if it is still the one taken above.
  if (captured && ::GetCapture() == captured) ::ReleaseCapture();
  return m_bDragStarted;
}

// Cancelling is tested first, so it wins when the drop button is released in the same call. S_OK
// keeps the drag going.
SCODE COleDropSource::QueryContinueDrag(BOOL bEscapePressed, DWORD dwKeyState) {
  if (bEscapePressed || (dwKeyState & m_dwButtonCancel)) return DRAGDROP_S_CANCEL;
  if (!(dwKeyState & m_dwButtonDrop)) return DRAGDROP_S_DROP;
  return S_OK;
}

SCODE COleDropSource::GiveFeedback(DROPEFFECT) { return DRAGDROP_S_USEDEFAULTCURSORS; }

HRESULT COleDropSource::XDropSource::QueryInterface(REFIID riid, void** ppv) {
  return com::AnswerOneInterface<IDropSource>(this, riid, ppv);
}

// ---- COleDropTarget

COleDropTarget::COleDropTarget() = default;

COleDropTarget::~COleDropTarget() { Revoke(); }

BOOL COleDropTarget::Register(CWnd* pWnd) {
  // One target serves one window at a time; a second Register fails until Revoke.
  if (!pWnd || !pWnd->GetSafeHwnd() || m_hWnd) return FALSE;
  if (FAILED(RegisterDragDrop(pWnd->GetSafeHwnd(), &m_xDropTarget))) return FALSE;
  m_hWnd = pWnd->GetSafeHwnd();
  return TRUE;
}

void COleDropTarget::Revoke() {
  // m_hWnd is set only after a successful registration, so calling this twice, or from the
  // destructor without a Register, does nothing.
  if (!m_hWnd) return;
  RevokeDragDrop(m_hWnd);
  m_hWnd = nullptr;
  m_dataObject.Release();
}

namespace {

CView* OleDropView(CWnd* pWnd) { return pWnd ? DYNAMIC_DOWNCAST(CView, pWnd) : nullptr; }

}  // namespace

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) {
  CView* view = OleDropView(pWnd);
  return view ? view->OnDragEnter(pDataObject, dwKeyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) {
  CView* view = OleDropView(pWnd);
  return view ? view->OnDragOver(pDataObject, dwKeyState, point) : DROPEFFECT_NONE;
}

BOOL COleDropTarget::OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point) {
  CView* view = OleDropView(pWnd);
  return view ? view->OnDrop(pDataObject, dropEffect, point) : FALSE;
}

DROPEFFECT COleDropTarget::OnDropEx(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropDefault,
                                   DROPEFFECT dropList, CPoint point) {
  CView* view = OleDropView(pWnd);
  // -1 means not handled, and makes XDropTarget::Drop fall back to OnDrop.
  return view ? view->OnDropEx(pDataObject, dropDefault, dropList, point) : static_cast<DROPEFFECT>(-1);
}

void COleDropTarget::OnDragLeave(CWnd* pWnd) {
  if (CView* view = OleDropView(pWnd)) view->OnDragLeave();
}

DROPEFFECT COleDropTarget::OnDragScroll(CWnd* pWnd, DWORD dwKeyState, CPoint point) {
  CView* view = OleDropView(pWnd);
  return view ? view->OnDragScroll(dwKeyState, point) : DROPEFFECT_NONE;
}

CPoint COleDropTarget::ClientPoint(POINTL pt) const {
  POINT p{pt.x, pt.y};
  if (m_hWnd) ::ScreenToClient(m_hWnd, &p);
  return CPoint(p.x, p.y);
}

// The window's answer for the pointer at pt, one effect out of what the source allows.
DROPEFFECT COleDropTarget::AskOver(DWORD keys, POINTL pt, DWORD allowed, bool entering) {
  CWnd* wnd = Window();
  const CPoint at = ClientPoint(pt);
  // Scrolling is asked about first. While the view scrolls, it gets no OnDragEnter or OnDragOver
  // for that call.
  const DROPEFFECT scroll = OnDragScroll(wnd, keys, at);
  if (scroll & DROPEFFECT_SCROLL) return com::FilterDropEffect(scroll, allowed, keys);
  const DROPEFFECT e = entering ? OnDragEnter(wnd, &m_dataObject, keys, at) : OnDragOver(wnd, &m_dataObject, keys, at);
  return com::FilterDropEffect(e, allowed, keys);
}

HRESULT COleDropTarget::XDropTarget::QueryInterface(REFIID riid, void** ppv) {
  return com::AnswerOneInterface<IDropTarget>(this, riid, ppv);
}

HRESULT COleDropTarget::XDropTarget::DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) {
  if (!pDataObj || !pdwEffect) return E_INVALIDARG;
  // The data object stays the drag's; this reader borrows it until the pointer leaves.
  m_pOwner->m_dataObject.Attach(pDataObj, FALSE);
  *pdwEffect = m_pOwner->AskOver(grfKeyState, pt, *pdwEffect, true);
  return S_OK;
}

HRESULT COleDropTarget::XDropTarget::DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) {
  if (!pdwEffect) return E_INVALIDARG;
  // No data object is attached unless a DragEnter came first and the pointer has not left since.
  if (!m_pOwner->m_dataObject.GetIDataObject(FALSE)) {
    *pdwEffect = DROPEFFECT_NONE;
    return E_UNEXPECTED;
  }
  *pdwEffect = m_pOwner->AskOver(grfKeyState, pt, *pdwEffect, false);
  return S_OK;
}

HRESULT COleDropTarget::XDropTarget::DragLeave() {
  // The view is told while the data object is still attached; it is released only afterwards.
  m_pOwner->OnDragLeave(m_pOwner->Window());
  m_pOwner->m_dataObject.Release();
  return S_OK;
}

// Asks OnDragOver once more for the effect at the drop point, then tries OnDropEx and, if that is
// not handled, OnDrop. The effect reported to the source is what was actually done.
HRESULT COleDropTarget::XDropTarget::Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) {
  if (!pDataObj || !pdwEffect) return E_INVALIDARG;
  COleDropTarget* t = m_pOwner;
  t->m_dataObject.Attach(pDataObj, FALSE);
  CWnd* wnd = t->Window();
  const CPoint at = t->ClientPoint(pt);
  // *pdwEffect comes in as the effects the source allows and goes out as the result, so the input
  // is saved here.
  const DWORD allowed = *pdwEffect;
  // The effect the window would give here with the keys of the drop.
  const DROPEFFECT dropDefault =
      com::FilterDropEffect(t->OnDragOver(wnd, &t->m_dataObject, grfKeyState, at), allowed, grfKeyState) &
      ~DROPEFFECT_SCROLL;
  DROPEFFECT done = DROPEFFECT_NONE;
  if (dropDefault == DROPEFFECT_NONE) {
    // A refused drop ends like a leave, so the view can remove any feedback it has drawn.
    t->OnDragLeave(wnd);
  } else {
    done = t->OnDropEx(wnd, &t->m_dataObject, dropDefault, allowed, at);
    // The test for -1 must come before the mask below. All its bits are set, so -1 & 3 would be 3
    // and look like a copy and a move.
    if (done == static_cast<DROPEFFECT>(-1)) done = t->OnDrop(wnd, &t->m_dataObject, dropDefault, at) ? dropDefault : DROPEFFECT_NONE;
    // An effect that the source did not offer is removed: a move reported when only copy is
    // allowed becomes DROPEFFECT_NONE.
    done &= allowed;
  }
  t->m_dataObject.Release();
  *pdwEffect = done;
  return S_OK;
}

// ---- The view's drop hooks: nothing is taken unless a view says so.

DWORD CView::OnDragEnter(COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
DWORD CView::OnDragOver(COleDataObject*, DWORD, CPoint) { return DROPEFFECT_NONE; }
void CView::OnDragLeave() {}
BOOL CView::OnDrop(COleDataObject*, DWORD, CPoint) { return FALSE; }
// Returning -1 here means that a view overriding only OnDrop still receives its drops.
DWORD CView::OnDropEx(COleDataObject*, DWORD, DWORD, CPoint) { return static_cast<DWORD>(-1); }
DWORD CView::OnDragScroll(DWORD, CPoint) { return DROPEFFECT_NONE; }
