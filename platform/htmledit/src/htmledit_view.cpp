// The HTML views and the edit document over the editing host: layout, painting, mouse, printing.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <algorithm>

#include "afxhtml.h"
#include "htmledit_dialogs.h"
#include "win32/commdlg.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_print.h"
#include "win32/gdi_region.h"
#include "win32/input.h"
#include "win32/systime.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"

// Shows an HTML document in a scrolling window, lets a derived view edit it, and ties it to the
// framework's document for opening and saving. Mouse and key handlers turn input into caret moves
// or edits on the editor, then call ContentChanged, which lays the document out, adjusts scrolling
// to the caret and repaints. Loading goes through Navigate2, whose completion callback resets the
// editor before that refresh. The edit view adds commands, their dialogs and command routing, and
// passes the HTML's dirty state on to the framework's document. Printing works from the same HTML
// document but lays it out for the printer.
IMPLEMENT_DYNCREATE(CHtmlView, CScrollView)
IMPLEMENT_DYNCREATE(CHtmlEditView, CHtmlView)
IMPLEMENT_DYNCREATE(CHtmlEditDoc, CDocument)

BEGIN_MESSAGE_MAP(CHtmlView, CScrollView)
  ON_WM_KEYDOWN()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MOUSEWHEEL()
  ON_WM_SIZE()
  ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
  ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrintDirect)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CHtmlEditView, CHtmlView)
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
END_MESSAGE_MAP()

namespace {

std::string HtmlViewUtf8(LPCWSTR s) { return s ? win32::Utf16ToUtf8(std::u16string_view(s)) : std::string(); }

// A colour given as a decimal COLORREF (0x00bbggrr) becomes "#rrggbb"; other text is kept.
std::string HtmlViewColour(const std::string& arg) {
  // Ten digits are enough for any 32-bit value. "255" has only its low byte set, which is red, so
  // it becomes "#ff0000", while "red" or "#00ff00" passes through.
  if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos || arg.size() > 10) return arg;
  return HtmlEditColourText(static_cast<COLORREF>(std::strtoul(arg.c_str(), nullptr, 10)));
}

}  // namespace

// ---- The read-only view.

CHtmlView::CHtmlView()
    : m_pHtml(std::make_unique<htmlhost::HtmlDocument>()),
      m_pEditor(std::make_unique<htmlhost::HtmlEditor>(*m_pHtml)),
      m_hMeasureDC(::CreateCompatibleDC(nullptr)),
      m_pLayout(std::make_unique<htmlhost::HtmlLayout>(*m_pHtml, m_hMeasureDC.get())) {
  // The base view starts read-only; the edit view's constructor lifts this.
  m_pEditor->SetReadOnly(true);
  m_pHtml->SetNavigateComplete([this](const std::string& url) {
    // The caret and anchor refer to nodes of the document that was just replaced, so they are
    // dropped before ContentChanged uses them.
    m_pEditor->Reset();
    // Navigation can finish before the window exists; OnInitialUpdate then does the first refresh.
    if (m_hWnd) {
      ScrollToPosition(CPoint(0, 0));
      ContentChanged();
    }
    const std::u16string wide = win32::Utf8ToUtf16(url);
    OnNavigateComplete2(wide.c_str());
  });
}

CHtmlView::~CHtmlView() = default;

BOOL CHtmlView::Navigate2(LPCWSTR lpszURL) { return m_pHtml->Navigate(HtmlViewUtf8(lpszURL)) ? TRUE : FALSE; }

void CHtmlView::OnNavigateComplete2(LPCWSTR) {}

CString CHtmlView::GetLocationURL() const {
  const std::u16string wide = win32::Utf8ToUtf16(m_pHtml->Url());
  return CString(wide.c_str());
}

// Brings the layout up to date for the present client width on each call, so callers need not ask
// whether it is stale. Without a window, or with one of no width, 600 pixels stand in.
htmlhost::HtmlLayout& CHtmlView::GetLayout() {
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  m_pLayout->Update(client.Width() > 0 ? client.Width() : 600);
  return *m_pLayout;
}

// The layout knows nothing of scrolling: with the view scrolled down by 100, a click at y 20 is at
// y 120 in the document.
CPoint CHtmlView::ClientToDocument(POINT pt) const { return CPoint(pt.x + m_ptScroll.x, pt.y + m_ptScroll.y); }
CPoint CHtmlView::DocumentToClient(POINT pt) const { return CPoint(pt.x - m_ptScroll.x, pt.y - m_ptScroll.y); }

void CHtmlView::OnInitialUpdate() {
  CScrollView::OnInitialUpdate();
  ContentChanged();
}

// The common refresh after the content, the caret or the window size has changed. The layout has
// to be current before the scroll sizes are set, and those before the caret is scrolled into view.
void CHtmlView::ContentChanged() {
  // An editable document always shows a caret, at its start before anything was clicked.
  if (m_pEditor->DesignMode() && !m_pEditor->ReadOnly() && !m_pEditor->Caret().node) m_pEditor->SetCaret({});
  htmlhost::HtmlLayout& layout = GetLayout();
  if (!m_hWnd) return;
  CRect client;
  GetClientRect(&client);
  // A scroll line is a sixth of an inch, 16 pixels at 96 dpi, and at least one pixel.
  const int line = std::max(1, layout.Dpi() / 6);
  // Set only when the size differs: changing the scroll bars can resize the client area, which
  // leads back here through OnSize.
  if (GetTotalSize().cy != layout.Height() || GetTotalSize().cx != layout.Width())
    SetScrollSizes(MM_TEXT, CSize(layout.Width(), layout.Height()), CSize(0, std::max(1, static_cast<int>(client.Height()) - line)),
                   CSize(line, line));
  // The caret stays in view.
  RECT caret;
  if (m_pEditor->Caret().node && layout.CaretRect(m_pEditor->Caret(), &caret)) {
    // Scrolls no further than needed. In a window 300 high at position 0, a caret whose bottom is
    // at 500 moves the view to 200.
    CPoint pos = GetScrollPosition();
    if (caret.top < pos.y) pos.y = caret.top;
    else if (caret.bottom > pos.y + client.Height()) pos.y = caret.bottom - client.Height();
    ScrollToPosition(pos);
  }
  Invalidate(TRUE);
}

void CHtmlView::OnSize(UINT nType, int cx, int cy) {
  CScrollView::OnSize(nType, cx, cy);
  ContentChanged();
}

// Painting starts at 0,0 because CScrollView has already moved the DC's origin by the scroll
// position, so the clip box is in document coordinates as well. The caret is drawn here as a
// filled rectangle, not as a system caret, so moving it takes a repaint.
void CHtmlView::OnDraw(CDC* pDC) {
  htmlhost::HtmlLayout& layout = GetLayout();
  RECT clip{};
  ::GetClipBox(pDC->m_hDC, &clip);
  const htmlhost::Position start = m_pEditor->Anchor(), end = m_pEditor->Caret();
  const bool selection = start.node && end.node && m_pEditor->HasSelection();
  layout.Paint(pDC->m_hDC, 0, 0, clip.top, clip.bottom, selection ? &start : nullptr, selection ? &end : nullptr);
  RECT caret;
  if (m_pEditor->DesignMode() && !m_pEditor->ReadOnly() && !selection && end.node && layout.CaretRect(end, &caret))
    ::FillSolidRect(pDC->m_hDC, caret, RGB(0, 0, 0));
}

void CHtmlView::OnKeyDown(UINT nChar, UINT, UINT) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  // Up and Down go to the laid-out line above or below, Page Up and Page Down a window's height
  // up or down, at the caret's x.
  const bool page = nChar == VK_PRIOR || nChar == VK_NEXT;
  // With Ctrl held, or with no caret, these keys go to the editor at the end like the others.
  if ((nChar == VK_UP || nChar == VK_DOWN || page) && !ctrl && m_pEditor->Caret().node) {
    htmlhost::HtmlLayout& layout = GetLayout();
    RECT now{}, then{}, client{};
    GetClientRect(&client);
    if (layout.CaretRect(m_pEditor->Caret(), &now)) {
      // Up looks one pixel above the caret's rectangle and Down at its bottom, the first pixel
      // below it; the page keys start from its top.
      int y = nChar == VK_UP ? now.top - 1 : nChar == VK_DOWN ? now.bottom : now.top;
      if (page) {
        // A page is the window's height less the caret's line: 300 high with a caret of 20 moves
        // by 280, which keeps one line in sight.
        const int step = std::max(1, static_cast<int>(client.bottom) - (now.bottom - now.top));
        y = std::clamp(nChar == VK_PRIOR ? y - step : y + step, 0, std::max(0, layout.Height() - 1));
        CPoint pos = GetScrollPosition();
        pos.y += nChar == VK_PRIOR ? -step : step;
        ScrollToPosition(pos);
      }
      const htmlhost::Position p = y >= 0 && y < layout.Height() ? layout.HitTest({now.left, y}) : htmlhost::Position{};
      // The caret moves only if the hit lies on another line. Otherwise, as on the first or last
      // line, the key falls through to the editor.
      if (p.node && layout.CaretRect(p, &then) && then.top != now.top) {
        m_pEditor->SetCaret(p, shift);
        ContentChanged();
        return;
      }
    }
  }
  if (m_pEditor->KeyDown(static_cast<int>(nChar), shift, ctrl)) ContentChanged();
}

void CHtmlView::OnLButtonDown(UINT nFlags, CPoint point) {
  SetFocus();
  const htmlhost::Position p = GetLayout().HitTest(ClientToDocument(point));
  if (!p.node) return;
  m_pEditor->SetCaret(p, (nFlags & MK_SHIFT) != 0);
  // Set together with the capture, which keeps the moves and the button's release coming here when
  // the mouse leaves the window.
  m_bSelecting = true;
  SetCapture();
  ContentChanged();
}

void CHtmlView::OnMouseMove(UINT nFlags, CPoint point) {
  if (!m_bSelecting || !(nFlags & MK_LBUTTON)) return;
  // Dragged past the top or bottom edge: the view scrolls that way.
  CRect client;
  GetClientRect(&client);
  if (point.y < 0 || point.y >= client.bottom) {
    CPoint pos = GetScrollPosition();
    // The scroll distance is how far outside the mouse is: 15 pixels above the top edge scrolls up
    // by 15 for each move.
    pos.y += point.y < 0 ? point.y : point.y - client.bottom + 1;
    ScrollToPosition(pos);
  }
  // Tested after the scrolling, since the conversion to document coordinates uses the new
  // position.
  const htmlhost::Position p = GetLayout().HitTest(ClientToDocument(point));
  // A move within the same position needs no new layout or repaint.
  if (!p.node || p == m_pEditor->Caret()) return;
  m_pEditor->SetCaret(p, true);
  ContentChanged();
}

void CHtmlView::OnLButtonUp(UINT, CPoint) {
  // A release that ends no drag of this view must not release the capture.
  if (!m_bSelecting) return;
  m_bSelecting = false;
  ::ReleaseCapture();
}

void CHtmlView::OnLButtonDblClk(UINT, CPoint point) {
  const htmlhost::Position p = GetLayout().HitTest(ClientToDocument(point));
  if (!p.node) return;
  const auto [from, to] = htmlhost::HtmlLayout::WordAt(p);
  // The first call puts the anchor at the word's start, and the second extends the selection to
  // its end.
  m_pEditor->SetCaret(from);
  m_pEditor->SetCaret(to, true);
  ContentChanged();
}

BOOL CHtmlView::OnMouseWheel(UINT, short zDelta, CPoint) {
  const int lines = -zDelta / WHEEL_DELTA * 3;
  CPoint pos = GetScrollPosition();
  pos.y += lines * std::max(1, GetLayout().Dpi() / 6);
  ScrollToPosition(pos);
  return TRUE;
}

HRESULT CHtmlView::ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT*, VARIANT*) {
  switch (cmdID) {
    case OLECMDID_SELECTALL:
      m_pEditor->SelectAll();
      ContentChanged();
      return S_OK;
    case OLECMDID_COPY: return m_pEditor->Copy() ? S_OK : E_FAIL;
    case OLECMDID_PRINT: break;
    default: return htmlhost::OLECMDERR_E_NOTSUPPORTED;
  }
  // Owns the printer DC whichever branch provides it, so each return below deletes it.
  win32::ScopedDC printer;
  if (cmdexecopt == OLECMDEXECOPT_PROMPTUSER) {
    PRINTDLGW pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = m_hWnd;
    pd.Flags = PD_RETURNDC | PD_NOSELECTION | PD_NOPAGENUMS | PD_HIDEPRINTTOFILE;
    const BOOL chosen = ::PrintDlgW(&pd);
    // Freed before the answer is looked at, so that cancelling frees them too.
    if (pd.hDevMode) ::GlobalFree(pd.hDevMode);
    if (pd.hDevNames) ::GlobalFree(pd.hDevNames);
    printer.reset(pd.hDC);
    if (!chosen) return htmlhost::OLECMDERR_E_CANCELED;
  } else {
    WCHAR name[256] = {};
    DWORD size = 256;
    if (::GetDefaultPrinterW(name, &size)) printer.reset(::CreateDCW(nullptr, name, nullptr, nullptr));
  }
  if (!printer) return E_FAIL;
  return htmlhost::PrintHtml(*m_pHtml, printer.get(), PrintRequestNow()) > 0 ? S_OK : E_FAIL;
}

htmlhost::PrintRequest CHtmlView::PrintRequestNow() const {
  htmlhost::PrintRequest request;
  const CString title = m_pDocument ? m_pDocument->GetTitle() : CString();
  // Without a framework document, or with an untitled one, the URL serves as the title.
  request.title = title.IsEmpty() ? win32::Utf8ToUtf16(m_pHtml->Url()) : std::u16string(static_cast<LPCWSTR>(title));
  ::GetLocalTime(&request.now);
  request.setup = htmlhost::ReadPageSetup();
  return request;
}

void CHtmlView::OnFilePrint() { ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_PROMPTUSER); }
void CHtmlView::OnFilePrintDirect() { ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DONTPROMPTUSER); }

void CHtmlView::OnBeginPrinting(CDC* pDC, CPrintInfo* pInfo) {
  // Pages are laid out for the printer's DC before the first one is printed, because the framework
  // needs their count for the page range. They are kept until OnEndPrinting.
  m_pPages = std::make_unique<htmlhost::HtmlPages>(*m_pHtml, pDC->m_hDC, PrintRequestNow());
  pInfo->SetMaxPage(static_cast<UINT>(m_pPages->Count()));
}

void CHtmlView::OnPrint(CDC*, CPrintInfo* pInfo) {
  if (m_pPages) m_pPages->Paint(static_cast<int>(pInfo->m_nCurPage));
}

void CHtmlView::OnEndPrinting(CDC*, CPrintInfo*) { m_pPages.reset(); }

// ---- The edit view.

CHtmlEditView::CHtmlEditView() {
  m_pEditor->SetReadOnly(false);
  // The window does not exist yet in the constructor, so the dialogs get a function that reads
  // m_hWnd later. Find and replace requests come back through ExecCommand, so they mark the
  // document and refresh the view like any other command.
  m_pEditor->SetDialogs(HtmlEditDialogs([this] { return m_hWnd; },
                                        [this](unsigned id) { return ExecCommand(static_cast<long>(id)); }));
}

CHtmlEditView::~CHtmlEditView() = default;

void CHtmlEditView::MarkModified() {
  // Raises the flag and does not clear it; a command or key that leaves the HTML clean has no
  // effect here.
  if (m_pHtml->Dirty() && m_pDocument) m_pDocument->CDocument::SetModifiedFlag(TRUE);
}

HRESULT CHtmlEditView::ExecCommand(long cmdID, LPCWSTR arg) {
  std::string value = HtmlViewUtf8(arg);
  if (cmdID == htmlhost::IDM_FORECOLOR) value = HtmlViewColour(value);
  const HRESULT hr = m_pEditor->ExecCommand(static_cast<unsigned>(cmdID), value);
  // S_FALSE counts as success here too, so a search that found nothing more still refreshes the
  // view.
  if (SUCCEEDED(hr)) {
    MarkModified();
    ContentChanged();
  }
  return hr;
}

long CHtmlEditView::QueryStatus(long cmdID) { return static_cast<long>(m_pEditor->QueryStatus(static_cast<unsigned>(cmdID))); }

CString CHtmlEditView::QueryValue(long cmdID) {
  const std::u16string wide = win32::Utf8ToUtf16(m_pEditor->CommandValue(static_cast<unsigned>(cmdID)));
  return CString(wide.c_str());
}

HRESULT CHtmlEditView::SetDesignMode(BOOL bMode) {
  m_pEditor->SetDesignMode(bMode != FALSE);
  ContentChanged();
  return S_OK;
}

// The table ends at a row whose command id is 0. A result of 0 means that the command has no HTML
// counterpart.
UINT CHtmlEditView::GetDHtmlCommandMapping(UINT nCmdID) const {
  for (const DHTMLEDITINGCMDMAP* row = GetDHtmlEditingCmdMap(); row && row->nCmdID; ++row)
    if (row->nCmdID == nCmdID) return row->nHTMLID;
  return 0;
}

BOOL CHtmlEditView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  // Handlers in the message maps, the document's included, come first; the table serves only
  // commands that none of them took.
  if (CView::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  const UINT html = GetDHtmlCommandMapping(nID);
  if (!html) return FALSE;
  if (nCode == CN_UPDATE_COMMAND_UI && pExtra) {
    auto* ui = static_cast<CCmdUI*>(pExtra);
    const long status = QueryStatus(static_cast<long>(html));
    ui->Enable((status & htmlhost::OLECMDF_ENABLED) != 0);
    ui->SetCheck((status & htmlhost::OLECMDF_LATCHED) != 0 ? 1 : 0);
    return TRUE;
  }
  if (nCode == CN_COMMAND) {
    if (pHandlerInfo) return TRUE;  // asked only whether a handler exists
    ExecCommand(static_cast<long>(html));
    return TRUE;
  }
  return FALSE;
}

void CHtmlEditView::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
  // The base class applies the key and refreshes the view. The dirty state is read afterwards,
  // since the key may have deleted text.
  CHtmlView::OnKeyDown(nChar, nRepCnt, nFlags);
  MarkModified();
}

void CHtmlEditView::OnChar(UINT nChar, UINT, UINT) {
  if (GetKeyState(VK_CONTROL) < 0) return;  // Ctrl+letter arrives as a control character
  // A character the editor does not take needs neither a mark nor a repaint.
  if (!m_pEditor->Char(static_cast<char32_t>(nChar))) return;
  MarkModified();
  ContentChanged();
}

// The HTML belongs to the view, so the document reaches it through its first edit view, and
// callers must allow for there being none.
CHtmlEditView* CHtmlEditDoc::GetView() const {
  POSITION pos = GetFirstViewPosition();
  while (pos)
    if (auto* view = dynamic_cast<CHtmlEditView*>(GetNextView(pos))) return view;
  return nullptr;
}

BOOL CHtmlEditDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  if (CHtmlEditView* view = GetView()) return view->Navigate2(u"about:blank");
  return TRUE;
}

// Fails without an edit view, as there is nowhere to load the HTML. The flag is cleared only after
// the load has succeeded.
BOOL CHtmlEditDoc::OnOpenDocument(LPCWSTR lpszPathName) {
  CHtmlEditView* view = GetView();
  if (!view || !view->Navigate2(lpszPathName)) return FALSE;
  CDocument::SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CHtmlEditDoc::OnSaveDocument(LPCWSTR lpszPathName) {
  CHtmlEditView* view = GetView();
  // A failed write returns before anything is cleared, so the document still counts as modified.
  if (!view || !view->GetHtmlDocument().SaveToFile(HtmlViewUtf8(lpszPathName))) return FALSE;
  view->GetHtmlDocument().SaveWithoutTarget();
  CDocument::SetModifiedFlag(FALSE);
  return TRUE;
}

// Either source is enough: the HTML's own dirty state or the framework's flag, which other code
// may have set.
BOOL CHtmlEditDoc::IsModified() {
  CHtmlEditView* view = GetView();
  return (view && view->GetHtmlDocument().Dirty()) || CDocument::IsModified();
}

void CHtmlEditDoc::SetModifiedFlag(BOOL bModified) {
  CDocument::SetModifiedFlag(bModified);
  if (!bModified)
    if (CHtmlEditView* view = GetView()) view->GetHtmlDocument().SaveWithoutTarget();
}
