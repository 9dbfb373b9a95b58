// Property sheets and pages: the objects build the platform's sheet, take over its windows as
// they are made (the sheet at creation, each page through its creation callback) and answer the
// sheet's notifications through their virtual functions.
#include "afx_internal.h"
#include "afxdlgs.h"
#include "win32/resources.h"

// Shows a set of pages in the platform's property sheet and turns the sheet's notifications into
// virtual calls on the page objects. Each page prepares its record when constructed, and DoModal
// copies those records into one array and runs the sheet. The sheet object is hooked before that
// call, while each page is hooked from its own creation callback. Pages report the outcome by
// writing m_nModalResult in their sheet, and DoModal builds its return value from that. Page and
// sheet objects must outlive the run, since the records hold raw pointers to them.
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {

// The page's window is about to be made: the page object takes it over.
UINT CALLBACK PropPageCreateCallback(HWND, UINT uMsg, LPPROPSHEETPAGEW ppsp) {
  // The record's lParam carries the page object, set in CommonConstruct. Hooking at this moment
  // pairs each page window with its own object, even though the sheet creates pages only when they
  // are needed.
  if (uMsg == PSPCB_CREATE && ppsp) AfxHookWindowCreate(reinterpret_cast<CPropertyPage*>(ppsp->lParam));
  return TRUE;
}

CString PropSheetString(UINT nID) {
  LPCWSTR text = nullptr;
  // With a buffer size of 0, LoadString stores a pointer to the resource text itself and returns
  // its length. That text need not end in a null, so the copy below goes by count.
  const int n = ::LoadStringW(AfxGetResourceHandle(), nID, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? CString(text, n) : CString();
}

}  // namespace

// ---- CPropertyPage.

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) { Construct(nIDTemplate, nIDCaption); }

CPropertyPage::CPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption) { CommonConstruct(lpszTemplateName, nIDCaption); }

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) {
  m_nIDHelp = nIDTemplate;
  CommonConstruct(MAKEINTRESOURCEW(static_cast<WORD>(nIDTemplate)), nIDCaption);
}

// Both constructors end here. The record points back to this object and into m_strCaption, so the
// page must not be moved, nor its caption changed, while a sheet may still read the record.
void CPropertyPage::CommonConstruct(LPCWSTR lpszTemplateName, UINT nIDCaption) {
  m_lpszTemplateName = lpszTemplateName;
  m_psp = PROPSHEETPAGEW{};
  m_psp.dwSize = sizeof(PROPSHEETPAGEW);
  m_psp.dwFlags = PSP_USECALLBACK;
  m_psp.pszTemplate = lpszTemplateName;
  m_psp.pfnDlgProc = &AfxDlgProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  m_psp.pfnCallback = &PropPageCreateCallback;
  if (nIDCaption) {
    // The caption is stored in the member first because pszTitle keeps only a pointer to its
    // characters.
    m_strCaption = PropSheetString(nIDCaption);
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = m_strCaption;
  }
}

void CPropertyPage::SetModified(BOOL bChanged) {
  // Before the page has a window there is no parent to find, and the call does nothing.
  HWND sheet = ::GetParent(m_hWnd);
  if (sheet) ::SendMessageW(sheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

// The sheet passes the message to its pages in turn until one answers with a nonzero value, which
// becomes the result here.
LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
  HWND sheet = ::GetParent(m_hWnd);
  return sheet ? ::SendMessageW(sheet, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

void CPropertyPage::CancelToClose() {
  if (HWND sheet = ::GetParent(m_hWnd)) ::SendMessageW(sheet, PSM_CANCELTOCLOSE, 0, 0);
}

BOOL CPropertyPage::OnSetActive() {
  if (m_bFirstSetActive) {
    // Loading again at the first activation would only repeat that work. Later activations do
    // reload, so a page shows changes that other pages made to its data.
    m_bFirstSetActive = FALSE;  // OnInitDialog has just loaded the controls
  } else {
    UpdateData(FALSE);
  }
  return TRUE;
}

// Leaving the page saves and validates its controls; a failure keeps the user on it.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* n = reinterpret_cast<const PSHNOTIFY*>(lParam);
  // Notifications from the page's own controls come this way too. Only those sent by the sheet,
  // the page's parent, are handled below.
  if (!n || n->hdr.hwndFrom != ::GetParent(m_hWnd)) return CDialog::OnNotify(wParam, lParam, pResult);
  // The sheet reads its answer from DWLP_MSGRESULT rather than from the return value, so each case
  // puts the code the sheet expects into r. For several codes, such as PSN_KILLACTIVE and
  // PSN_QUERYCANCEL, TRUE means refuse, hence the inverted results.
  LRESULT r = 0;
  switch (n->hdr.code) {
    case PSN_SETACTIVE:
      // 0 accepts the activation, while -1 makes the sheet move on to another page.
      r = OnSetActive() ? 0 : -1;
      break;
    case PSN_KILLACTIVE:
      r = OnKillActive() ? FALSE : TRUE;
      break;
    case PSN_APPLY:
      r = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      // lParam is nonzero when the sheet is closing through OK and zero for the Apply button, so
      // Apply alone does not turn the result into IDOK.
      if (r == PSNRET_NOERROR && n->lParam && m_pSheet) m_pSheet->m_nModalResult = IDOK;
      break;
    case PSN_RESET:
      OnCancel();
      if (m_pSheet) m_pSheet->m_nModalResult = IDCANCEL;
      break;
    case PSN_QUERYCANCEL:
      r = OnQueryCancel() ? FALSE : TRUE;
      break;
    case PSN_WIZNEXT:
      // Passed on unchanged: 0 moves on, -1 stays, and another value names the page to go to.
      r = OnWizardNext();
      break;
    case PSN_WIZBACK:
      r = OnWizardBack();
      break;
    case PSN_WIZFINISH:
      r = OnWizardFinish() ? FALSE : TRUE;
      if (!r && m_pSheet) m_pSheet->m_nModalResult = ID_WIZFINISH;
      break;
    default:
      return CDialog::OnNotify(wParam, lParam, pResult);
  }
  ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, r);
  *pResult = r;
  return TRUE;
}

// ---- CPropertySheet.

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
  Construct(nIDCaption, pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
  Construct(pszCaption, pParentWnd, iSelectPage);
}

void CPropertySheet::Construct(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
  Construct(PropSheetString(nIDCaption), pParentWnd, iSelectPage);
}

void CPropertySheet::Construct(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
  m_strCaption = pszCaption ? pszCaption : u"";
  m_pParentWnd = pParentWnd;
  m_psh = PROPSHEETHEADERW{};
  m_psh.dwSize = sizeof(PROPSHEETHEADERW);
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  m_psh.nStartPage = iSelectPage;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
  if (!pPage) return;
  pPage->m_pSheet = this;
  m_pages.push_back(pPage);
  // An open sheet must be told at once; otherwise DoModal picks the page up from the list.
  if (m_hWnd) {
    HPROPSHEETPAGE h = ::CreatePropertySheetPageW(&pPage->m_psp);
    // A page handle belongs to the sheet only once it has been accepted. A refused one is
    // destroyed here so that it does not leak.
    if (h && !::SendMessageW(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(h))) ::DestroyPropertySheetPage(h);
  }
}

void CPropertySheet::RemovePage(CPropertyPage* pPage) { RemovePage(GetPageIndex(pPage)); }

void CPropertySheet::RemovePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return;
  // The window drops the page before the list does, with the same index, so positions in m_pages
  // keep matching the sheet's. The page object itself is not deleted.
  if (m_hWnd) ::SendMessageW(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(nPage), 0);
  m_pages[static_cast<std::size_t>(nPage)]->m_pSheet = nullptr;
  m_pages.erase(m_pages.begin() + nPage);
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
  return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<std::size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
  for (std::size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i] == pPage) return static_cast<int>(i);
  return -1;
}

int CPropertySheet::GetActiveIndex() const {
  // Before the sheet is shown, the start page counts as the active one, which matches what
  // SetActivePage stores in that state.
  if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
  HWND page = reinterpret_cast<HWND>(::SendMessageW(m_hWnd, PSM_GETCURRENTPAGEHWND, 0, 0));
  // Without a current page the index is -1, which GetPage turns into a null pointer.
  const LRESULT i = page ? ::SendMessageW(m_hWnd, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0) : -1;
  return static_cast<int>(i);
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    m_psh.nStartPage = static_cast<UINT>(nPage);
    return TRUE;
  }
  return static_cast<BOOL>(::SendMessageW(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

void CPropertySheet::SetTitle(LPCWSTR lpszText, UINT nStyle) {
  m_strCaption = lpszText ? lpszText : u"";
  if (nStyle & PSH_PROPTITLE) m_psh.dwFlags |= PSH_PROPTITLE;
  if (m_hWnd) ::SendMessageW(m_hWnd, PSM_SETTITLEW, nStyle, reinterpret_cast<LPARAM>(m_strCaption.GetString()));
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
  if (m_hWnd) ::SendMessageW(m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags));
}

void CPropertySheet::SetFinishText(LPCWSTR lpszText) {
  if (m_hWnd) ::SendMessageW(m_hWnd, PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(lpszText));
}

BOOL CPropertySheet::PressButton(int nButton) {
  // Posted, not sent: the call returns before the button acts, and TRUE means only that the
  // message was queued.
  return m_hWnd && ::PostMessageW(m_hWnd, PSM_PRESSBUTTON, static_cast<WPARAM>(nButton), 0);
}

void CPropertySheet::EndDialog(int nEndID) {
  m_nModalResult = nEndID;
  if (m_hWnd) ::EndDialog(m_hWnd, nEndID);
}

INT_PTR CPropertySheet::DoModal() {
  if (m_pages.empty()) return -1;
  // The page records go to the platform side by side, as one array of PROPSHEETPAGE.
  std::vector<PROPSHEETPAGEW> records;
  records.reserve(m_pages.size());
  for (CPropertyPage* page : m_pages) {
    // Set again for each run, because the windows are new and OnInitDialog will load them once
    // more.
    page->m_bFirstSetActive = TRUE;
    page->m_psp.hInstance = AfxGetResourceHandle();
    records.push_back(page->m_psp);
  }
  m_psh.dwFlags |= PSH_PROPSHEETPAGE;
  m_psh.dwFlags &= ~PSH_MODELESS;
  m_psh.hInstance = AfxGetResourceHandle();
  CWnd* main = AfxGetMainWnd();
  m_psh.hwndParent = m_pParentWnd ? m_pParentWnd->m_hWnd : (main && ::IsWindow(main->m_hWnd) ? main->m_hWnd : ::GetActiveWindow());
  m_psh.pszCaption = m_strCaption;
  m_psh.nPages = static_cast<UINT>(records.size());
  // The array's address is taken only after the last push_back, when it can no longer move. The
  // vector lives until PropertySheet returns.
  m_psh.ppsp = records.data();
  // Cancel is the starting assumption; a page must report success to change it.
  m_nModalResult = IDCANCEL;
  AfxInstallMessageFilter();
  AfxHookWindowCreate(this);
  const INT_PTR r = ::PropertySheetW(&m_psh);
  AfxUnhookWindowCreate();
  if (m_hWnd) Detach();
  if (r < 0) return -1;
  // The platform's own return value serves only to detect failure. In a wizard anything but
  // ID_WIZFINISH comes back as IDCANCEL, and in a plain sheet anything but IDOK does.
  if (IsWizard()) return m_nModalResult == ID_WIZFINISH ? ID_WIZFINISH : IDCANCEL;
  return m_nModalResult == IDOK ? IDOK : IDCANCEL;
}
