// Views that are controls: list, tree, edit and rich edit. Each view's window is the control;
// its wrapper object shares the handle without owning it.
#include <string>

#include "afxarch_.h"
#include "afxcview.h"
#include "afxeditview_.h"
#include "afxrich.h"

IMPLEMENT_DYNCREATE(CListView, CCtrlView)
IMPLEMENT_DYNCREATE(CTreeView, CCtrlView)
IMPLEMENT_DYNCREATE(CEditView, CCtrlView)
IMPLEMENT_DYNCREATE(CRichEditView, CCtrlView)

namespace {

// The wrapper of a control view, pointed at the view's current window.
template <class T>
T& CtrlViewWrapper(T& wrapper, HWND hWnd) {
  wrapper.m_hWnd = hWnd;
  return wrapper;
}

}  // namespace

// The control classes are registered before the first view of their kind is made.
BOOL CListView::PreCreateWindow(CREATESTRUCT& cs) {
  ::InitCommonControls();
  return CCtrlView::PreCreateWindow(cs);
}
BOOL CTreeView::PreCreateWindow(CREATESTRUCT& cs) {
  ::InitCommonControls();
  return CCtrlView::PreCreateWindow(cs);
}
BOOL CRichEditView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!AfxInitRichEdit2()) return FALSE;
  return CCtrlView::PreCreateWindow(cs);
}

CListView::CListView() : CCtrlView(WC_LISTVIEWW, AFX_WS_DEFAULT_VIEW) {}
CListView::~CListView() { m_ctrl.m_hWnd = nullptr; }
CListCtrl& CListView::GetListCtrl() const { return CtrlViewWrapper(m_ctrl, m_hWnd); }

CTreeView::CTreeView() : CCtrlView(WC_TREEVIEWW, AFX_WS_DEFAULT_VIEW) {}
CTreeView::~CTreeView() { m_ctrl.m_hWnd = nullptr; }
CTreeCtrl& CTreeView::GetTreeCtrl() const { return CtrlViewWrapper(m_ctrl, m_hWnd); }

// ---- Edit view.

CEditView::CEditView()
    : CCtrlView(u"EDIT", AFX_WS_DEFAULT_VIEW | WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                             ES_MULTILINE | ES_NOHIDESEL) {}
CEditView::~CEditView() { m_ctrl.m_hWnd = nullptr; }
CEdit& CEditView::GetEditCtrl() const { return CtrlViewWrapper(m_ctrl, m_hWnd); }

void CEditView::SerializeRaw(CArchive& ar) {
  if (ar.IsStoring()) {
    CString text;
    GetWindowText(text);
    const CStringA bytes(text);
    ar.Write(bytes.GetString(), static_cast<UINT>(bytes.GetLength()));
    return;
  }
  std::string all;
  char buffer[512];
  for (UINT n; (n = ar.Read(buffer, sizeof buffer)) > 0;) all.append(buffer, n);
  SetWindowText(CString(CStringA(all.c_str())));
}

// ---- Rich edit view.

CRichEditView::CRichEditView()
    : CCtrlView(RICHEDIT_CLASSW, AFX_WS_DEFAULT_VIEW | WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                                     ES_MULTILINE | ES_NOHIDESEL) {}
CRichEditView::~CRichEditView() { m_ctrl.m_hWnd = nullptr; }
CRichEditCtrl& CRichEditView::GetRichEditCtrl() const { return CtrlViewWrapper(m_ctrl, m_hWnd); }

void CRichEditView::OnInitialUpdate() {
  CCtrlView::OnInitialUpdate();
  WrapChanged();
}

void CRichEditView::WrapChanged() {
  if (!m_hWnd) return;
  // Wrapping to the window is line width 0; no wrapping is a width the text never reaches.
  const LPARAM width = m_nWordWrap == WrapNone ? 1 : 0;
  SendMessage(EM_SETTARGETDEVICE, 0, width);
}

BOOL CRichEditView::FindText(LPCWSTR lpszFind, BOOL bCase, BOOL bWord, BOOL bNext) {
  if (!m_hWnd || !lpszFind || !*lpszFind) return FALSE;
  CHARRANGE sel{0, 0};
  SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  FINDTEXTEXW ft{};
  ft.lpstrText = lpszFind;
  // Forward from the end of the selection to the end; backward from its start to the beginning.
  ft.chrg = bNext ? CHARRANGE{sel.cpMax, -1} : CHARRANGE{sel.cpMin, 0};
  const WPARAM flags = (bNext ? FR_DOWN : 0) | (bCase ? FR_MATCHCASE : 0) | (bWord ? FR_WHOLEWORD : 0);
  if (SendMessage(EM_FINDTEXTEXW, flags, reinterpret_cast<LPARAM>(&ft)) < 0) return FALSE;
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&ft.chrgText));
  return TRUE;
}

void CRichEditView::OnFindNext(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord) {
  if (!FindText(lpszFind, bCase, bWord, bNext)) OnTextNotFound(lpszFind);
}

void CRichEditView::OnReplaceSel(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord, LPCWSTR lpszReplace) {
  // The selection is replaced only when it is the text sought; then the next one is found.
  CHARRANGE sel{0, 0};
  SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  CString selected;
  if (sel.cpMax > sel.cpMin) {
    std::u16string buffer(static_cast<std::size_t>(sel.cpMax - sel.cpMin) + 1, u'\0');
    const LRESULT n = SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
    selected = CString(buffer);
  }
  const CString find(lpszFind ? lpszFind : u"");
  if (!find.IsEmpty() && (bCase ? selected == find : selected.CompareNoCase(find) == 0))
    SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(lpszReplace ? lpszReplace : u""));
  OnFindNext(lpszFind, bNext, bCase, bWord);
}

void CRichEditView::OnReplaceAll(LPCWSTR lpszFind, LPCWSTR lpszReplace, BOOL bCase, BOOL bWord) {
  if (!m_hWnd) return;
  CHARRANGE start{0, 0};
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
  if (!FindText(lpszFind, bCase, bWord, TRUE)) {
    OnTextNotFound(lpszFind);
    return;
  }
  do {
    SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(lpszReplace ? lpszReplace : u""));
  } while (FindText(lpszFind, bCase, bWord, TRUE));
}
