// Views: joining the document at creation, painting through OnDraw, updates, activation, the
// print hooks, and views that are controls.
#include "afxwin.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_print.h"
#include "win32/scoped_gdi.h"

// Ties a window to a document and runs its drawing for both screen and printer. OnCreate adds the
// view to the document named in the creation context, and the destructor takes it out again.
// OnPaint and OnPrint both lead to OnDraw, after OnPrepareDC has set up the DC. Commands the
// view's own maps do not take go on to the document. Gaining the focus makes the view its frame's
// active one, and activation in turn sets the focus.
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CCtrlView, CView)

BEGIN_MESSAGE_MAP(CView, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_WM_SETFOCUS()
  ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CCtrlView, CView)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CView::CView() = default;

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), ::GetSysColorBrush(COLOR_WINDOW));
  return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CWnd::OnCreate(lpcs) == -1) return -1;
  // A non-null creation parameter is taken to be a CCreateContext, so callers must not pass
  // another type.
  if (auto* context = static_cast<CCreateContext*>(lpcs->lpCreateParams); context && context->m_pCurrentDoc)
    context->m_pCurrentDoc->AddView(this);
  return 0;
}

void CView::OnDestroy() {
  // Done while the view still exists, so the frame is not left pointing at an object that
  // PostNcDestroy deletes.
  if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() == this) frame->SetActiveView(nullptr, FALSE);
  CWnd::OnDestroy();
}

// Views must be allocated with new. A failed creation ends here too, so the caller must not touch
// the view afterwards.
void CView::PostNcDestroy() { delete this; }

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

void CView::OnPrepareDC(CDC*, CPrintInfo* pInfo) {
  // Printing stops after one page unless the view knows how many there are.
  if (pInfo && pInfo->GetMaxPage() == 0xFFFF) pInfo->m_bContinuePrinting = pInfo->m_nCurPage == 1;
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView* pSender, LPARAM, CObject*) {
  if (pSender != this && m_hWnd) Invalidate(TRUE);
}

void CView::OnActivateView(BOOL bActivate, CView* pActivateView, CView*) {
  if (!bActivate || pActivateView != this || !m_hWnd) return;
  // The view of the active frame takes the focus.
  const HWND top = ::GetAncestor(m_hWnd, GA_ROOT);
  if (top && top == ::GetActiveWindow()) SetFocus();
}

void CView::OnSetFocus(CWnd* pOldWnd) {
  CWnd::OnSetFocus(pOldWnd);
  // A click or tab into the view makes it the frame's active view.
  if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetActiveView() != this) frame->SetActiveView(this);
}

BOOL CView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }

BOOL CView::DoPreparePrinting(CPrintInfo* pInfo) {
  WCHAR printer[256] = {};
  DWORD size = 256;
  if (::GetDefaultPrinterW(printer, &size)) pInfo->m_hPrinterDC = ::CreateDCW(nullptr, printer, nullptr, nullptr);
  if (!pInfo->m_hPrinterDC) {
    AfxMessageBox(AFX_IDP_FAILED_TO_START_PRINT);
    return FALSE;
  }
  return TRUE;
}

void CView::OnFilePrint() {
  CPrintInfo info;
  const MSG* current = GetCurrentMessage();
  info.m_bDirect = current->message == WM_COMMAND && LOWORD(current->wParam) == ID_FILE_PRINT_DIRECT;
  if (!OnPreparePrinting(&info) || !info.m_hPrinterDC) {
    const win32::ScopedDC unused(info.m_hPrinterDC);  // a DC the preparation made goes
    return;
  }
  CDC dc;
  dc.Attach(info.m_hPrinterDC);
  // docInfo holds just a pointer to this text, so the string has to outlive the StartDocW call.
  const CString title = m_pDocument ? m_pDocument->GetTitle() : CString();
  DOCINFOW docInfo{sizeof docInfo, title, nullptr, nullptr, 0};
  OnBeginPrinting(&dc, &info);
  bool failed = ::StartDocW(dc.m_hDC, &docInfo) <= 0;
  // With a maximum page of 0xFFFF, the default OnPrepareDC lets page 1 through and clears
  // m_bContinuePrinting on page 2. The loop then breaks before StartPage, so no blank page comes
  // out.
  for (info.m_nCurPage = info.GetFromPage(); !failed && info.m_nCurPage <= info.GetToPage(); ++info.m_nCurPage) {
    OnPrepareDC(&dc, &info);
    if (!info.m_bContinuePrinting) break;
    if (::StartPage(dc.m_hDC) <= 0) {
      failed = true;
      break;
    }
    info.m_rectDraw.SetRect(0, 0, ::GetDeviceCaps(dc.m_hDC, HORZRES), ::GetDeviceCaps(dc.m_hDC, VERTRES));
    OnPrint(&dc, &info);
    failed = ::EndPage(dc.m_hDC) <= 0;
  }
  if (failed) {
    ::AbortDoc(dc.m_hDC);
  } else {
    ::EndDoc(dc.m_hDC);
  }
  // Runs after a failure as well, to pair with OnBeginPrinting, and before DeleteDC because it is
  // handed the DC.
  OnEndPrinting(&dc, &info);
  dc.DeleteDC();
  if (failed) AfxMessageBox(AFX_IDP_FAILED_TO_START_PRINT);
}

void CView::OnPrint(CDC* pDC, CPrintInfo*) { OnDraw(pDC); }

// ---- Views that are controls.

CCtrlView::CCtrlView(LPCWSTR lpszClass, DWORD dwStyle) : m_strClass(lpszClass), m_dwDefaultStyle(dwStyle) {}

BOOL CCtrlView::PreCreateWindow(CREATESTRUCT& cs) {
  // The control's class replaces whatever the caller named, while the default styles are added to
  // the caller's.
  cs.lpszClass = m_strClass;
  cs.style |= static_cast<LONG>(m_dwDefaultStyle);
  return TRUE;
}
