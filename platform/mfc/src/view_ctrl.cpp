// Views that are controls: list, tree, edit and rich edit. Each view's window is the control;
// its wrapper object shares the handle without owning it. The edit and rich edit views find and
// replace through the modeless find dialog; the rich edit view prints page by page.
#include <algorithm>
#include <string>

#include "afxarch_.h"
#include "afxcview.h"
#include "afxdlgs.h"
#include "afxeditview_.h"
#include "afxframe_.h"
#include "afxgdi_.h"
#include "afxrich.h"
#include "win32/charcase.h"
#include "win32/gdi_dc.h"
#include "win32/input.h"
#include "win32/window.h"
#include "win32/windowpos.h"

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

bool CtrlViewWordChar(char16_t c) { return c == u'_' || ::IsCharAlphaNumericW(c); }

// Selects the first match (forward) or the last one (backward) lying within [from, to) of the
// edit view's text (to -1: its end). A whole word is taken as the rich edit control takes it: no
// word character runs on past an end of the match that is itself a word character.
BOOL CtrlViewEditFind(CEditView& view, LPCWSTR lpszFind, int from, int to, BOOL bNext, BOOL bCase, BOOL bWord) {
  CString all;
  view.GetWindowText(all);
  std::u16string text(all.GetString()), what(lpszFind);
  if (!bCase) {
    ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    ::CharLowerBuffW(what.data(), static_cast<DWORD>(what.size()));
  }
  const size_t n = what.size();
  const size_t lo = std::min(static_cast<size_t>(from), text.size());
  const size_t hi = to < 0 ? text.size() : std::min(static_cast<size_t>(to), text.size());
  auto matches = [&](size_t at) {
    if (at + n > hi || text.compare(at, n, what) != 0) return false;
    if (!bWord) return true;
    if (at > 0 && CtrlViewWordChar(text[at - 1]) && CtrlViewWordChar(what.front())) return false;
    return !(at + n < text.size() && CtrlViewWordChar(text[at + n]) && CtrlViewWordChar(what.back()));
  };
  if (n == 0 || hi < lo + n) return FALSE;
  size_t found = std::u16string::npos;
  if (bNext) {
    for (size_t at = lo; at + n <= hi && found == std::u16string::npos; ++at)
      if (matches(at)) found = at;
  } else {
    for (size_t at = hi - n + 1; at-- > lo && found == std::u16string::npos;)
      if (matches(at)) found = at;
  }
  if (found == std::u16string::npos) return FALSE;
  view.GetEditCtrl().SetSel(static_cast<int>(found), static_cast<int>(found + n));
  return TRUE;
}

// Where the selection starts, in screen coordinates, and its line's height.
POINT CtrlViewSelectionPoint(CEditView& view, int* lineHeight) {
  int a = 0, b = 0;
  view.GetEditCtrl().GetSel(a, b);
  const LRESULT r = view.SendMessage(EM_POSFROMCHAR, static_cast<WPARAM>(a));
  POINT p{static_cast<short>(LOWORD(r)), static_cast<short>(HIWORD(r))};
  ::ClientToScreen(view.GetSafeHwnd(), &p);
  *lineHeight = 20;
  return p;
}

POINT CtrlViewSelectionPoint(CRichEditView& view, int* lineHeight) {
  CHARRANGE sel{0, 0};
  view.SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  POINTL pl{0, 0};
  view.SendMessage(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pl), sel.cpMin);
  POINT p{pl.x, pl.y};
  ::ClientToScreen(view.GetSafeHwnd(), &p);
  *lineHeight = 20;
  return p;
}

// A dialog over the match just found moves out of the way: below it, or above when there is no
// room below.
template <class View>
void CtrlViewMoveFindDialog(View& view, HWND dialog) {
  int line = 0;
  const POINT p = CtrlViewSelectionPoint(view, &line);
  RECT r{};
  ::GetWindowRect(dialog, &r);
  if (p.x < r.left || p.x >= r.right || p.y + line <= r.top || p.y >= r.bottom) return;
  const int height = r.bottom - r.top;
  const int top = p.y + line + height <= kScreenHeight ? p.y + line : std::max(0, static_cast<int>(p.y) - height);
  ::SetWindowPos(dialog, nullptr, r.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Opens the view's find or replace dialog (an open one of the other kind closes first), seeded
// with the selected text when it is short and on one line, else the last text sought.
template <class View>
void CtrlViewOpenFind(View& view, BOOL bFindOnly, const CString& selected) {
  AfxFindState& st = AfxGetFindState();
  if (st.hDialog && ::IsWindow(st.hDialog)) {
    // The same dialog for the same view comes forward; any other one closes first.
    if (st.bFindOnly == bFindOnly && st.hOwner == view.GetSafeHwnd()) {
      ::SetActiveWindow(st.hDialog);
      ::SetFocus(st.hDialog);
      return;
    }
    ::SendMessageW(st.hDialog, WM_CLOSE, 0, 0);
  }
  st.hDialog = nullptr;
  if (!selected.IsEmpty() && selected.GetLength() < 128 && selected.Find(u'\r') < 0 && selected.Find(u'\n') < 0)
    st.strFind = selected;
  auto* dlg = new CFindReplaceDialog;
  const DWORD flags = (st.bNext ? FR_DOWN : 0) | (st.bCase ? FR_MATCHCASE : 0) | (st.bWord ? FR_WHOLEWORD : 0);
  if (!dlg->Create(bFindOnly, st.strFind, st.strReplace, flags, &view)) {
    delete dlg;
    return;
  }
  st.hDialog = dlg->GetSafeHwnd();
  st.hOwner = view.GetSafeHwnd();
  st.bFindOnly = bFindOnly;
}

// A report of the view's dialog: remembered, then carried out by the view's find operations.
template <class View>
LRESULT CtrlViewFindCommand(View& view, LPARAM lParam) {
  AfxFindState& st = AfxGetFindState();
  CFindReplaceDialog* dlg = CFindReplaceDialog::GetNotifier(lParam);
  if (!dlg || !st.hDialog || dlg->GetSafeHwnd() != st.hDialog) return 0;
  if (dlg->IsTerminating()) {
    st.hDialog = nullptr;
    return 0;
  }
  st.strFind = dlg->GetFindString();
  st.strReplace = dlg->GetReplaceString();
  st.bCase = dlg->MatchCase();
  st.bWord = dlg->MatchWholeWord();
  st.bNext = dlg->SearchDown();
  const HWND dialog = st.hDialog;
  if (dlg->FindNext()) {
    view.OnFindNext(st.strFind, st.bNext, st.bCase, st.bWord);
    CtrlViewMoveFindDialog(view, dialog);
  } else if (dlg->ReplaceCurrent()) {
    view.OnReplaceSel(st.strFind, st.bNext, st.bCase, st.bWord, st.strReplace);
    CtrlViewMoveFindDialog(view, dialog);
  } else if (dlg->ReplaceAll()) {
    view.OnReplaceAll(st.strFind, st.strReplace, st.bCase, st.bWord);
  }
  return 0;
}

template <class View>
void CtrlViewRepeatFind(View& view) {
  const AfxFindState& st = AfxGetFindState();
  if (!st.strFind.IsEmpty()) view.OnFindNext(st.strFind, st.bNext, st.bCase, st.bWord);
}

// The dialog outlives no view it reports to (called as a view goes, after its window): closing
// it here reports nothing.
void CtrlViewCloseFind() {
  AfxFindState& st = AfxGetFindState();
  if (!st.hOwner || ::IsWindow(st.hOwner)) return;
  if (st.hDialog && ::IsWindow(st.hDialog)) ::DestroyWindow(st.hDialog);
  st.hDialog = st.hOwner = nullptr;
}

}  // namespace

BEGIN_MESSAGE_MAP(CEditView, CCtrlView)
  ON_COMMAND(ID_EDIT_FIND, OnEditFind)
  ON_COMMAND(ID_EDIT_REPLACE, OnEditReplace)
  ON_COMMAND(ID_EDIT_REPEAT, OnEditRepeat)
  ON_REGISTERED_MESSAGE(g_afxFindMessage, OnFindReplaceCmd)
END_MESSAGE_MAP()

// The rich edit view's message map is with its objects (view_richdoc.cpp).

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
                             ES_MULTILINE | ES_NOHIDESEL) {
  AfxFindMessage();  // its number is known before the first report comes
}
CEditView::~CEditView() {
  CtrlViewCloseFind();
  m_ctrl.m_hWnd = nullptr;
}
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

BOOL CEditView::FindTextSimple(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord) {
  if (!m_hWnd || !lpszFind || !*lpszFind) return FALSE;
  int selStart = 0, selEnd = 0;
  GetEditCtrl().GetSel(selStart, selEnd);
  // Forward: matches from the end of the selection on; backward: matches that end by its start.
  return bNext ? CtrlViewEditFind(*this, lpszFind, std::max(selEnd, 0), -1, TRUE, bCase, bWord)
               : CtrlViewEditFind(*this, lpszFind, 0, std::max(selStart, 0), FALSE, bCase, bWord);
}

BOOL CEditView::FindText(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord) {
  if (FindTextSimple(lpszFind, bNext, bCase, bWord)) return TRUE;
  if (!m_hWnd || !lpszFind || !*lpszFind) return FALSE;
  // Once round: from the start up to the selection's end, or from the end back to its start.
  int selStart = 0, selEnd = 0;
  GetEditCtrl().GetSel(selStart, selEnd);
  return bNext ? CtrlViewEditFind(*this, lpszFind, 0, std::max(selEnd, 0), TRUE, bCase, bWord)
               : CtrlViewEditFind(*this, lpszFind, std::max(selStart, 0), -1, FALSE, bCase, bWord);
}

void CEditView::OnTextNotFound(LPCWSTR) { ::MessageBeep(MB_ICONHAND); }

void CEditView::OnFindNext(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord) {
  if (!FindText(lpszFind, bNext, bCase, bWord)) OnTextNotFound(lpszFind);
}

void CEditView::OnReplaceSel(LPCWSTR lpszFind, BOOL bNext, BOOL bCase, BOOL bWord, LPCWSTR lpszReplace) {
  // The selection is replaced only when it is the text sought; then the next one is found.
  int selStart = 0, selEnd = 0;
  GetEditCtrl().GetSel(selStart, selEnd);
  CString all;
  GetWindowText(all);
  const CString selected = all.Mid(selStart, selEnd - selStart);
  const CString find(lpszFind ? lpszFind : u"");
  if (!find.IsEmpty() && (bCase ? selected == find : selected.CompareNoCase(find) == 0))
    GetEditCtrl().ReplaceSel(lpszReplace ? lpszReplace : u"", TRUE);
  OnFindNext(lpszFind, bNext, bCase, bWord);
}

void CEditView::OnReplaceAll(LPCWSTR lpszFind, LPCWSTR lpszReplace, BOOL bCase, BOOL bWord) {
  if (!m_hWnd) return;
  // From the start to the end once, so a replacement holding the text sought is not searched again.
  GetEditCtrl().SetSel(0, 0);
  if (!FindTextSimple(lpszFind, TRUE, bCase, bWord)) {
    OnTextNotFound(lpszFind);
    return;
  }
  do {
    GetEditCtrl().ReplaceSel(lpszReplace ? lpszReplace : u"", TRUE);
  } while (FindTextSimple(lpszFind, TRUE, bCase, bWord));
}

void CEditView::OnEditFind() {
  int a = 0, b = 0;
  GetEditCtrl().GetSel(a, b);
  CString all;
  GetWindowText(all);
  CtrlViewOpenFind(*this, TRUE, all.Mid(a, b - a));
}

void CEditView::OnEditReplace() {
  int a = 0, b = 0;
  GetEditCtrl().GetSel(a, b);
  CString all;
  GetWindowText(all);
  CtrlViewOpenFind(*this, FALSE, all.Mid(a, b - a));
}

void CEditView::OnEditRepeat() { CtrlViewRepeatFind(*this); }
LRESULT CEditView::OnFindReplaceCmd(WPARAM, LPARAM lParam) { return CtrlViewFindCommand(*this, lParam); }

// ---- Rich edit view.

CRichEditView::CRichEditView()
    : CCtrlView(RICHEDIT_CLASSW, AFX_WS_DEFAULT_VIEW | WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                                     ES_MULTILINE | ES_NOHIDESEL) {
  AfxFindMessage();
}
CRichEditView::~CRichEditView() {
  CtrlViewCloseFind();
  m_ctrl.m_hWnd = nullptr;
}
CRichEditCtrl& CRichEditView::GetRichEditCtrl() const { return CtrlViewWrapper(m_ctrl, m_hWnd); }

void CRichEditView::OnInitialUpdate() {
  CCtrlView::OnInitialUpdate();
  WrapChanged();
}

void CRichEditView::WrapChanged() {
  if (!m_hWnd) return;
  // Wrapping to the window is line width 0, no wrapping width 1; wrapping to the target device
  // is the printable width of the paper (twips).
  LPARAM width = m_nWordWrap == WrapNone ? 1 : 0;
  if (m_nWordWrap == WrapToTargetDevice)
    width = std::max<LPARAM>(2, m_sizePaper.cx - m_rectMargin.left - m_rectMargin.right);
  SendMessage(EM_SETTARGETDEVICE, 0, width);
}

BOOL CRichEditView::FindTextSimple(LPCWSTR lpszFind, BOOL bCase, BOOL bWord, BOOL bNext) {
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

BOOL CRichEditView::FindText(LPCWSTR lpszFind, BOOL bCase, BOOL bWord, BOOL bNext) {
  if (FindTextSimple(lpszFind, bCase, bWord, bNext)) return TRUE;
  if (!m_hWnd || !lpszFind || !*lpszFind) return FALSE;
  // Once round: from the start up to the selection's end, or from the end back to its start.
  CHARRANGE sel{0, 0};
  SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  FINDTEXTEXW ft{};
  ft.lpstrText = lpszFind;
  ft.chrg = bNext ? CHARRANGE{0, sel.cpMax} : CHARRANGE{static_cast<LONG>(TextLength()), sel.cpMin};
  const WPARAM flags = (bNext ? FR_DOWN : 0) | (bCase ? FR_MATCHCASE : 0) | (bWord ? FR_WHOLEWORD : 0);
  if (SendMessage(EM_FINDTEXTEXW, flags, reinterpret_cast<LPARAM>(&ft)) < 0) return FALSE;
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&ft.chrgText));
  return TRUE;
}

void CRichEditView::OnTextNotFound(LPCWSTR) { ::MessageBeep(MB_ICONHAND); }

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
  // From the start to the end once, so a replacement holding the text sought is not searched
  // again; the selection stays hidden meanwhile.
  CHARRANGE start{0, 0};
  SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
  if (!FindTextSimple(lpszFind, bCase, bWord, TRUE)) {
    OnTextNotFound(lpszFind);
    return;
  }
  SendMessage(EM_HIDESELECTION, TRUE, 0);
  do {
    SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(lpszReplace ? lpszReplace : u""));
  } while (FindTextSimple(lpszFind, bCase, bWord, TRUE));
  SendMessage(EM_HIDESELECTION, FALSE, 0);
}

namespace {

CString CtrlViewRichSelection(CRichEditCtrl& ctrl) {
  CHARRANGE sel{0, 0};
  ctrl.SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  if (sel.cpMax <= sel.cpMin) return CString();
  std::u16string buffer(static_cast<std::size_t>(sel.cpMax - sel.cpMin) + 1, u'\0');
  const LRESULT n = ctrl.SendMessage(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
  return CString(buffer);
}

}  // namespace

void CRichEditView::OnEditFind() { CtrlViewOpenFind(*this, TRUE, CtrlViewRichSelection(GetRichEditCtrl())); }
void CRichEditView::OnEditReplace() { CtrlViewOpenFind(*this, FALSE, CtrlViewRichSelection(GetRichEditCtrl())); }
void CRichEditView::OnEditRepeat() { CtrlViewRepeatFind(*this); }
LRESULT CRichEditView::OnFindReplaceCmd(WPARAM, LPARAM lParam) { return CtrlViewFindCommand(*this, lParam); }

// ---- Rich edit view printing.

long CRichEditView::TextLength() const {
  GETTEXTLENGTHEX gl{GTL_DEFAULT, 1200};
  return static_cast<long>(GetRichEditCtrl().SendMessage(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gl), 0));
}

CRect CRichEditView::GetPrintRect() const {
  return CRect(m_rectMargin.left, m_rectMargin.top, m_sizePaper.cx - m_rectMargin.right,
               m_sizePaper.cy - m_rectMargin.bottom);
}

BOOL CRichEditView::OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }

void CRichEditView::OnBeginPrinting(CDC* pDC, CPrintInfo*) {
  // The page is the printer's paper, in twips.
  if (pDC && pDC->m_hDC) {
    const int dpiX = ::GetDeviceCaps(pDC->m_hDC, LOGPIXELSX), dpiY = ::GetDeviceCaps(pDC->m_hDC, LOGPIXELSY);
    const int w = ::GetDeviceCaps(pDC->m_hDC, PHYSICALWIDTH), h = ::GetDeviceCaps(pDC->m_hDC, PHYSICALHEIGHT);
    if (dpiX > 0 && dpiY > 0 && w > 0 && h > 0)
      m_sizePaper = CSize(static_cast<int>(w * 1440LL / dpiX), static_cast<int>(h * 1440LL / dpiY));
  }
  m_aPageStart.assign(1, 0);
}

void CRichEditView::OnPrepareDC(CDC* pDC, CPrintInfo* pInfo) {
  CCtrlView::OnPrepareDC(pDC, pInfo);
  if (!pInfo || !pDC) return;
  if (m_aPageStart.empty()) m_aPageStart.assign(1, 0);
  // Pages before the first one asked for are measured, not drawn; the job ends after the text.
  const long length = TextLength();
  while (m_aPageStart.size() < pInfo->m_nCurPage && m_aPageStart.back() < length) {
    const long next = PrintPage(pDC, m_aPageStart.back(), -1, FALSE);
    if (next <= m_aPageStart.back()) break;
    m_aPageStart.push_back(next);
  }
  // The text decides where the job ends, not a page count.
  pInfo->m_bContinuePrinting =
      pInfo->m_nCurPage <= m_aPageStart.size() && m_aPageStart[pInfo->m_nCurPage - 1] < length;
}

void CRichEditView::OnPrint(CDC* pDC, CPrintInfo* pInfo) {
  const long next = PrintPage(pDC, m_aPageStart[pInfo->m_nCurPage - 1], -1);
  if (m_aPageStart.size() == pInfo->m_nCurPage) m_aPageStart.push_back(next);
}

void CRichEditView::OnEndPrinting(CDC*, CPrintInfo*) {
  GetRichEditCtrl().SendMessage(EM_FORMATRANGE, FALSE, 0);
  m_aPageStart.clear();
}

long CRichEditView::PrintInsideRect(CDC* pDC, RECT& rectLayout, long nIndexStart, long nIndexStop, BOOL bOutput) {
  FORMATRANGE fr{};
  fr.hdc = fr.hdcTarget = pDC->m_hDC;
  fr.rc = rectLayout;
  fr.rcPage = GetPageRect();
  fr.chrg = CHARRANGE{static_cast<LONG>(nIndexStart), static_cast<LONG>(nIndexStop)};
  const long next = static_cast<long>(GetRichEditCtrl().SendMessage(EM_FORMATRANGE, bOutput, reinterpret_cast<LPARAM>(&fr)));
  rectLayout = fr.rc;  // its bottom now that of the text laid out
  return next;
}

long CRichEditView::PrintPage(CDC* pDC, long nIndexStart, long nIndexStop) {
  return PrintPage(pDC, nIndexStart, nIndexStop, TRUE);
}

long CRichEditView::PrintPage(CDC* pDC, long nIndexStart, long nIndexStop, BOOL bOutput) {
  CRect rect = GetPrintRect();
  return PrintInsideRect(pDC, rect, nIndexStart, nIndexStop, bOutput);
}
