// Frame windows: creation from resources, layout of bars and pane, the active view, command
// routing and the caption.
#include "afxwin.h"
#include "win32/gdi_image.h"
#include "win32/resources.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_WM_SETFOCUS()
  ON_WM_INITMENUPOPUP()
  ON_MESSAGE(WM_MENUSELECT, OnMenuSelect)
  ON_MESSAGE(WM_COMMANDHELP, OnCommandHelp)
  ON_WM_HELPINFO()
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
  ON_WM_SIZE()
  ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
  ON_COMMAND_EX(ID_VIEW_TOOLBAR, OnBarCheck)
  ON_COMMAND_EX(ID_VIEW_STATUS_BAR, OnBarCheck)
  ON_COMMAND_EX(ID_VIEW_REBAR, OnBarCheck)
  ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, OnUpdateControlBarMenu)
  ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateControlBarMenu)
  ON_UPDATE_COMMAND_UI(ID_VIEW_REBAR, OnUpdateControlBarMenu)
END_MESSAGE_MAP()

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd() = default;
CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCWSTR lpszMenuName, DWORD dwExStyle, CCreateContext* pContext) {
  HMENU menu = nullptr;
  if (lpszMenuName) {
    menu = ::LoadMenuW(AfxGetResourceHandle(), lpszMenuName);
    if (!menu) return FALSE;
  }
  // The default rectangle lets the window system place and size the frame.
  const bool placeByDefault = rect.left == CW_USEDEFAULT;
  const int width = placeByDefault ? CW_USEDEFAULT : static_cast<int>(rect.right - rect.left);
  const int height = placeByDefault ? CW_USEDEFAULT : static_cast<int>(rect.bottom - rect.top);
  if (!CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, width, height,
                pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr, menu, pContext)) {
    if (menu) ::DestroyMenu(menu);
    return FALSE;
  }
  return TRUE;
}

void CFrameWnd::RecalcLayout(BOOL) {
  if (!m_hWnd || m_bInRecalcLayout) return;
  m_bInRecalcLayout = TRUE;
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
  m_bInRecalcLayout = FALSE;
}

void CFrameWnd::OnSize(UINT nType, int, int) {
  Default();
  if (nType != SIZE_MINIMIZED) RecalcLayout();
}

LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  if (lParam)
    SetMessageText(reinterpret_cast<LPCWSTR>(lParam));
  else if (wParam)
    SetMessageText(static_cast<UINT>(wParam));
  return 0;
}

// ---- Loading and the client pane.

namespace {

// The resource of that id and type exists in the resource module.
bool FrameHasResource(UINT nID, LPCWSTR type) {
  return ::FindResourceW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nID)), type) != nullptr;
}

}  // namespace

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // A frame showing its document's name puts it first ("Doc - App").
  if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
  return CWnd::PreCreateWindow(cs);
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
  m_nIDHelp = nIDResource;
  CString full;
  full.LoadString(nIDResource);
  const int nl = full.Find(u'\n');
  m_strTitle = nl < 0 ? full : full.Left(nl);

  LPCWSTR windowClass = nullptr;
  if (HANDLE icon = ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)), IMAGE_ICON,
                                 0, 0, 0))
    windowClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW), nullptr, static_cast<HICON>(icon));
  const bool child = (dwDefaultStyle & WS_CHILD) != 0;
  LPCWSTR menu = !child && FrameHasResource(nIDResource, RT_MENU) ? MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)) : nullptr;
  if (!Create(windowClass, m_strTitle, dwDefaultStyle, rectDefault, pParentWnd, menu, 0, pContext)) return FALSE;
  m_bDeleteWithWindow = TRUE;
  if (FrameHasResource(nIDResource, RT_ACCELERATOR))
    m_hAccelTable = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)));
  // Without a context there is no document yet: the caption is the frame's own title.
  if (!pContext) OnUpdateFrameTitle(TRUE);
  return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT lpcs) {
  if (CWnd::OnCreate(lpcs) == -1) return -1;
  auto* context = static_cast<CCreateContext*>(lpcs->lpCreateParams);
  if (!OnCreateClient(lpcs, context)) return -1;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
  if (pContext && pContext->m_pNewViewClass && !CreateView(pContext, AFX_IDW_PANE_FIRST)) return FALSE;
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
  if (!pContext || !pContext->m_pNewViewClass) return nullptr;
  CObject* object = pContext->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CWnd*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  // A view that fails to come into being has deleted itself (PostNcDestroy).
  if (!view->Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, CRect(0, 0, 0, 0), this, nID, pContext)) return nullptr;
  return view;
}

// ---- The active view and document.

void CFrameWnd::SetActiveView(CView* pViewNew, BOOL bNotify) {
  CView* old = m_pViewActive;
  if (pViewNew == old) return;
  m_pViewActive = nullptr;  // no routing to a view while the change is under way
  if (bNotify && old) old->OnActivateView(FALSE, pViewNew, old);
  m_pViewActive = pViewNew;
  if (bNotify && pViewNew) pViewNew->OnActivateView(TRUE, pViewNew, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
  CView* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
  // The frame hands the focus to its active view.
  if (m_pViewActive && m_pViewActive->m_hWnd)
    m_pViewActive->SetFocus();
  else
    CWnd::OnSetFocus(pOldWnd);
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
  if (nCmdShow == -1) nCmdShow = !IsWindowVisible() ? SW_SHOWNORMAL : IsIconic() ? SW_RESTORE : SW_SHOW;
  ShowWindow(nCmdShow);
  if (!(GetStyle() & WS_CHILD)) {
    BringWindowToTop();
    SetActiveWindow();
  }
}

void CFrameWnd::InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible) {
  CView* view = GetActiveView();
  if (!view) {
    view = dynamic_cast<CView*>(GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE));
    if (view) SetActiveView(view, FALSE);
  }
  if (bMakeVisible) {
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
    int nCmdShow = -1;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
      nCmdShow = app->m_nCmdShow;
      app->m_nCmdShow = -1;  // the show state of the command line is for the first frame only
    }
    ActivateFrame(nCmdShow);
    if (view) view->OnActivateView(TRUE, view, view);
  }
  if (pDoc) pDoc->UpdateFrameCounts();
  OnUpdateFrameTitle(TRUE);
}

// ---- The caption.

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
  // A frame without the style owns its caption (a docked node shows its frame's text).
  if (!(GetStyle() & FWS_ADDTOTITLE)) return;
  CDocument* doc = GetActiveDocument();
  if (bAddToTitle && doc)
    UpdateFrameTitleForDocument(doc->GetTitle());
  else
    UpdateFrameTitleForDocument(nullptr);
}

void CFrameWnd::UpdateFrameTitleForDocument(LPCWSTR lpszDocName) {
  if (!m_hWnd) return;
  CString title;
  if (!lpszDocName || !*lpszDocName)
    title = m_strTitle;
  else if (m_strTitle.IsEmpty())
    title = lpszDocName;
  else if (GetStyle() & FWS_PREFIXTITLE)
    title = CString(lpszDocName) + u" - " + m_strTitle;
  else
    title = m_strTitle + u" - " + lpszDocName;
  CString current;
  GetWindowText(current);
  if (current != title) SetWindowText(title);
}

// ---- Routing, menus and the idle pass.

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CView* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hAccelTable && m_hWnd)
    return ::TranslateAcceleratorW(m_hWnd, m_hAccelTable, pMsg) != 0;
  return FALSE;
}

void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL bSysMenu) {
  if (!bSysMenu) AfxUpdateMenuCmdUI(pPopupMenu, this, m_bAutoMenuEnable);
}

LRESULT CFrameWnd::OnMenuSelect(WPARAM wParam, LPARAM lParam) {
  const UINT item = LOWORD(wParam), flags = HIWORD(wParam);
  if (flags == 0xFFFF && lParam == 0) {
    // The menu closed: the status line goes back to its idle text.
    m_bMenuOpen = FALSE;
    m_nIDTracking = 0;
    SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
  } else if (!(flags & (MF_POPUP | MF_SEPARATOR | MF_SYSMENU)) && item != 0) {
    m_bMenuOpen = TRUE;
    m_nIDTracking = item;
    SendMessage(WM_SETMESSAGESTRING, item);
  }
  return 0;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  // The bars and views are descendants: the thread's idle pass reaches them itself.
  if (!m_bMenuOpen) OnUpdateFrameTitle(TRUE);
  return 0;
}

// ---- Closing.

void CFrameWnd::OnClose() {
  CDocument* doc = GetActiveDocument();
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd == this) {
    // The main window closing ends the application: every document is asked, then closed.
    if (!app->SaveAllModified()) return;
    const HWND self = m_hWnd;
    app->CloseAllDocuments(FALSE);
    if (!::IsWindow(self)) return;  // closing the documents destroyed this frame
    DestroyWindow();
    return;
  }
  if (doc && !doc->CanCloseFrame(this)) return;
  if (doc && doc->m_bAutoDelete) {
    // The document's last frame: closing it closes the document (and destroys this frame).
    bool otherFrame = false;
    for (POSITION pos = doc->GetFirstViewPosition(); pos;) {
      CView* view = doc->GetNextView(pos);
      if (view->GetParentFrame() != this) otherFrame = true;
    }
    if (!otherFrame) {
      doc->PreCloseFrame(this);
      doc->OnCloseDocument();
      return;
    }
  }
  DestroyWindow();
}

void CFrameWnd::OnDestroy() {
  m_pViewActive = nullptr;
  if (m_hAccelTable) {
    ::DestroyAcceleratorTable(m_hAccelTable);
    m_hAccelTable = nullptr;
  }
  CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy() {
  if (!m_bDeleteWithWindow) return;
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  delete this;
}
