// The HTML edit view and document over the editing host.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "afxhtml.h"
#include "htmledit_dialogs.h"
#include "win32/input.h"
#include "win32/utf.h"

IMPLEMENT_DYNCREATE(CHtmlEditView, CView)
IMPLEMENT_DYNCREATE(CHtmlEditDoc, CDocument)

BEGIN_MESSAGE_MAP(CHtmlEditView, CView)
  ON_WM_KEYDOWN()
  ON_WM_CHAR()
END_MESSAGE_MAP()

namespace {

std::string HtmlViewUtf8(LPCWSTR s) { return s ? win32::Utf16ToUtf8(std::u16string_view(s)) : std::string(); }

// A colour given as a decimal COLORREF (0x00bbggrr) becomes "#rrggbb"; other text is kept.
std::string HtmlViewColour(const std::string& arg) {
  if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos || arg.size() > 10) return arg;
  return HtmlEditColourText(static_cast<COLORREF>(std::strtoul(arg.c_str(), nullptr, 10)));
}

}  // namespace

CHtmlEditView::CHtmlEditView()
    : m_pHtml(std::make_unique<htmlhost::HtmlDocument>()),
      m_pEditor(std::make_unique<htmlhost::HtmlEditor>(*m_pHtml)) {
  m_pHtml->SetNavigateComplete([this](const std::string& url) {
    m_pEditor->Reset();
    const std::u16string wide = win32::Utf8ToUtf16(url);
    OnNavigateComplete2(wide.c_str());
  });
  m_pEditor->SetDialogs(HtmlEditDialogs([this] { return m_hWnd; }, [this](unsigned id) { return ExecCommand(static_cast<long>(id)); }));
}

CHtmlEditView::~CHtmlEditView() = default;

BOOL CHtmlEditView::Navigate2(LPCWSTR lpszURL) { return m_pHtml->Navigate(HtmlViewUtf8(lpszURL)) ? TRUE : FALSE; }

void CHtmlEditView::OnNavigateComplete2(LPCWSTR) {}

CString CHtmlEditView::GetLocationURL() const {
  const std::u16string wide = win32::Utf8ToUtf16(m_pHtml->Url());
  return CString(wide.c_str());
}

HRESULT CHtmlEditView::ExecCommand(long cmdID, LPCWSTR arg) {
  std::string value = HtmlViewUtf8(arg);
  if (cmdID == htmlhost::IDM_FORECOLOR) value = HtmlViewColour(value);
  const HRESULT hr = m_pEditor->ExecCommand(static_cast<unsigned>(cmdID), value);
  if (SUCCEEDED(hr) && m_pHtml->Dirty() && m_pDocument) m_pDocument->CDocument::SetModifiedFlag(TRUE);
  return hr;
}

long CHtmlEditView::QueryStatus(long cmdID) { return static_cast<long>(m_pEditor->QueryStatus(static_cast<unsigned>(cmdID))); }

CString CHtmlEditView::QueryValue(long cmdID) {
  const std::u16string wide = win32::Utf8ToUtf16(m_pEditor->CommandValue(static_cast<unsigned>(cmdID)));
  return CString(wide.c_str());
}

HRESULT CHtmlEditView::SetDesignMode(BOOL bMode) {
  m_pEditor->SetDesignMode(bMode != FALSE);
  return S_OK;
}

UINT CHtmlEditView::GetDHtmlCommandMapping(UINT nCmdID) const {
  for (const DHTMLEDITINGCMDMAP* row = GetDHtmlEditingCmdMap(); row && row->nCmdID; ++row)
    if (row->nCmdID == nCmdID) return row->nHTMLID;
  return 0;
}

BOOL CHtmlEditView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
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

void CHtmlEditView::OnDraw(CDC*) {}

void CHtmlEditView::OnKeyDown(UINT nChar, UINT, UINT) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  if (m_pEditor->KeyDown(static_cast<int>(nChar), shift, ctrl) && m_pHtml->Dirty() && m_pDocument)
    m_pDocument->CDocument::SetModifiedFlag(TRUE);
}

void CHtmlEditView::OnChar(UINT nChar, UINT, UINT) {
  if (GetKeyState(VK_CONTROL) < 0) return;  // Ctrl+letter arrives as a control character
  if (m_pEditor->Char(static_cast<char32_t>(nChar)) && m_pDocument) m_pDocument->CDocument::SetModifiedFlag(TRUE);
}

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

BOOL CHtmlEditDoc::OnOpenDocument(LPCWSTR lpszPathName) {
  CHtmlEditView* view = GetView();
  if (!view || !view->Navigate2(lpszPathName)) return FALSE;
  CDocument::SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CHtmlEditDoc::OnSaveDocument(LPCWSTR lpszPathName) {
  CHtmlEditView* view = GetView();
  if (!view || !view->GetHtmlDocument().SaveToFile(HtmlViewUtf8(lpszPathName))) return FALSE;
  view->GetHtmlDocument().SaveWithoutTarget();
  CDocument::SetModifiedFlag(FALSE);
  return TRUE;
}

BOOL CHtmlEditDoc::IsModified() {
  CHtmlEditView* view = GetView();
  return (view && view->GetHtmlDocument().Dirty()) || CDocument::IsModified();
}

void CHtmlEditDoc::SetModifiedFlag(BOOL bModified) {
  CDocument::SetModifiedFlag(bModified);
  if (!bModified)
    if (CHtmlEditView* view = GetView()) view->GetHtmlDocument().SaveWithoutTarget();
}
