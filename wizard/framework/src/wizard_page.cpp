// The wizard page: header title and subtitle, wizard buttons by the page's position, change
// detection outside data exchange, and the save and refresh queries of its sheet.
#include <string_view>

#include "win32/button.h"
#include "wizard/wizard_framework.h"

namespace Vo {

namespace {

// Connects a property page to the sheet that hosts it: the page keeps its own set of wizard
// buttons and posts it to the sheet, while titles, failures and applied changes travel as messages
// or direct calls. User edits mark the page as modified unless a data exchange is running, which a
// nesting counter tracks around the base class calls. Saving goes through SaveData, reached from
// OnApply on a plain sheet and through a query to all pages when a wizard finishes. A failure on
// any of these paths is reported to the sheet, which then leaves out its own steps after the
// commit.
CString WizardPageString(UINT id) {
  CString text;
  if (id) text.LoadString(id);
  return text;
}

// The match is exact, including case; a window whose class name can't be read counts as no match.
bool WizardPageClassIs(HWND h, std::u16string_view name) {
  WCHAR buf[64] = {};
  const int n = ::GetClassNameW(h, buf, 64);
  return n > 0 && std::u16string_view(buf, static_cast<std::size_t>(n)) == name;
}

}  // namespace

IMPLEMENT_DYNAMIC(WizardPage, CLayoutPropertyPage)

BEGIN_MESSAGE_MAP(WizardPage, CLayoutPropertyPage)
  ON_MESSAGE(PSM_QUERYSIBLINGS, OnQuerySiblings)
  ON_MESSAGE(WM_WIZARD_CHANGESAPPLIED, OnChangesAppliedMsg)
END_MESSAGE_MAP()

WizardPage::WizardPage() { Init(0, 0); }

WizardPage::WizardPage(UINT dialogId, UINT captionId, UINT titleId, UINT subtitleId)
    : CLayoutPropertyPage(dialogId, captionId) {
  Init(titleId, subtitleId);
}

WizardPage::WizardPage(LPCWSTR templateName, UINT captionId, UINT titleId, UINT subtitleId)
    : CLayoutPropertyPage(templateName, captionId) {
  Init(titleId, subtitleId);
}

// An id of 0 leaves the text empty; for the title, GetTitle then falls back to the text of the
// page window.
void WizardPage::Init(UINT titleId, UINT subtitleId) {
  m_titleFont.SetBold(true);
  m_title = WizardPageString(titleId);
  m_subtitle = WizardPageString(subtitleId);
}

CString WizardPage::GetTitle() const {
  if (!m_title.IsEmpty() || !m_hWnd) return m_title;
  CString text;
  GetWindowText(text);
  return text;
}

void WizardPage::SetItemTextFromResource(int controlId, UINT stringId) {
  if (m_hWnd) SetDlgItemText(controlId, WizardPageString(stringId));
}

bool WizardPage::InWizard() const {
  const CPropertySheet* sheet = GetParentSheet();
  return sheet && sheet->IsWizard();
}

void WizardPage::UpdateWizardButtons() {
  if (!InWizard() || !m_hWnd) return;
  // Posted rather than sent, so the sheet handles it after the activation or initialisation now
  // running has returned.
  if (HWND sheet = ::GetParent(m_hWnd)) ::PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(m_wizardButtons));
}

// The last page goes forward with Finish and the others with Next; a sheet with
// PSH_WIZARDHASFINISH offers Finish beside it. The bits stay in m_wizardButtons, so OnSetActive
// sends the same state again when the user returns to the page.
void WizardPage::EnableForward(bool forward) {
  CPropertySheet* sheet = GetParentSheet();
  if (!sheet || !sheet->IsWizard()) return;
  const bool hasFinish = (sheet->m_psh.dwFlags & PSH_WIZARDHASFINISH) != 0;
  const bool last = sheet->GetPageIndex(this) == sheet->GetPageCount() - 1;
  if (forward) {
    m_wizardButtons &= ~PSWIZB_DISABLEDFINISH;
    m_wizardButtons |= last ? PSWIZB_FINISH : PSWIZB_NEXT;
    if (hasFinish) m_wizardButtons |= PSWIZB_FINISH;
  } else {
    m_wizardButtons &= ~(PSWIZB_NEXT | PSWIZB_FINISH);
    if (hasFinish) m_wizardButtons |= PSWIZB_DISABLEDFINISH;
  }
  UpdateWizardButtons();
}

void WizardPage::EnableOK(bool enable) {
  if (m_hWnd)
    if (HWND sheet = ::GetParent(m_hWnd)) ::SendMessageW(sheet, WM_WIZARD_ENABLEOK, enable ? TRUE : FALSE, 0);
}

void WizardPage::SetTitlePrefix(LPCWSTR prefix) {
  if (m_hWnd)
    if (HWND sheet = ::GetParent(m_hWnd)) ::SendMessageW(sheet, WM_WIZARD_TITLEPREFIX, 0, reinterpret_cast<LPARAM>(prefix));
}

void WizardPage::SetTitlePrefixFromControl(UINT id) {
  CString text;
  if (m_hWnd)
    if (CWnd* control = GetDlgItem(id)) control->GetWindowText(text);
  // The local text can be passed on because the message is sent, not posted, and the sheet copies
  // it before returning. A missing control gives an empty prefix, which leaves the plain caption.
  SetTitlePrefix(text);
}

BOOL WizardPage::UpdateData(BOOL bSaveAndValidate) {
  // A counter and not a flag, because exchanges nest: OnInitDialog raises it too, and the inner
  // return must not end the outer one.
  ++m_exchanging;
  const BOOL ok = CLayoutPropertyPage::UpdateData(bSaveAndValidate);
  --m_exchanging;
  return ok;
}

BOOL WizardPage::OnInitDialog() {
  // The first data exchange runs inside the base's initialisation.
  if (CPropertySheet* sheet = GetParentSheet(); sheet && sheet->IsWizard()) {
    const int index = sheet->GetPageIndex(this), count = sheet->GetPageCount();
    if (index == 0) m_wizardButtons &= ~PSWIZB_BACK;
    // A page before the last goes on with Next; Finish there would take Next's place (or, with
    // PSH_WIZARDHASFINISH, finish before the later pages were seen).
    if (index == count - 1)
      m_wizardButtons &= ~PSWIZB_NEXT;
    else
      m_wizardButtons &= ~PSWIZB_FINISH;
    UpdateWizardButtons();
  }
  ++m_exchanging;
  const BOOL r = CLayoutPropertyPage::OnInitDialog();
  --m_exchanging;
  return r;
}

BOOL WizardPage::OnSetActive() {
  ++m_exchanging;
  const BOOL ok = CLayoutPropertyPage::OnSetActive();
  --m_exchanging;
  if (!ok) return FALSE;
  UpdateWizardButtons();
  if (CPropertySheet* sheet = GetParentSheet(); sheet && sheet->m_hWnd) {
    // The sheet paints the active page's title and subtitle in its own header, so a page change
    // needs a repaint there.
    if (auto* wizardSheet = dynamic_cast<WizardSheet*>(sheet)) wizardSheet->UpdateTitle();
    sheet->Invalidate(FALSE);
  }
  return TRUE;
}

BOOL WizardPage::OnKillActive() {
  ++m_exchanging;
  const BOOL ok = CLayoutPropertyPage::OnKillActive();
  --m_exchanging;
  if (!ok)
    if (auto* sheet = dynamic_cast<WizardSheet*>(GetParentSheet())) sheet->ReportApplyFailure();
  return ok;
}

BOOL WizardPage::OnApply() {
  // Here 0 and -1 both count as failure, and the base class must agree as well; it is called even
  // when SaveData has failed.
  const int saved = SaveData();
  const BOOL applied = CLayoutPropertyPage::OnApply();
  if (saved != 0 && saved != -1 && applied) return TRUE;
  if (auto* sheet = dynamic_cast<WizardSheet*>(GetParentSheet())) sheet->ReportApplyFailure();
  return FALSE;
}

BOOL WizardPage::OnWizardFinish() {
  // This page is validated first, and only then are the pages asked to save. A wizard's Finish
  // sends the pages no apply notification, so the query takes its place.
  bool ok = UpdateData(TRUE) != FALSE;
  if (ok) ok = QuerySiblings(kQuerySave, 0) != -1;
  if (!ok) {
    if (auto* sheet = dynamic_cast<WizardSheet*>(GetParentSheet())) sheet->ReportApplyFailure();
    return FALSE;
  }
  return CLayoutPropertyPage::OnWizardFinish();
}

LRESULT WizardPage::OnQuerySiblings(WPARAM wParam, LPARAM) {
  // The sheet stops asking at the first answer other than 0, so every result but -1 becomes 0 to
  // let the next page save too.
  if (wParam == kQuerySave) return SaveData() == -1 ? -1 : 0;
  if (wParam == kQueryRefresh) RefreshData();
  return 0;
}

// Passes the news from a sheet opened on top of this page up to the page's own sheet, which asks
// its pages to refresh.
LRESULT WizardPage::OnChangesAppliedMsg(WPARAM wParam, LPARAM lParam) {
  HWND sheet = ::GetParent(m_hWnd);
  return sheet ? ::SendMessageW(sheet, WM_WIZARD_CHANGESAPPLIED, wParam, lParam) : 0;
}

BOOL WizardPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const HWND control = reinterpret_cast<HWND>(lParam);
  // Menu and accelerator commands have no control handle, and changes made by the exchange itself
  // are not edits by the user.
  if (control && !InDataExchange()) {
    const UINT code = HIWORD(wParam);
    bool changed = false;
    // Notification codes are small numbers shared between control classes, so the class is checked
    // too. The style test lets check boxes through and keeps push buttons out.
    if (code == BN_CLICKED && WizardPageClassIs(control, u"Button")) {
      const DWORD type = static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE)) & BS_TYPEMASK;
      changed = type >= BS_CHECKBOX && type <= BS_AUTO3STATE;
    } else if (code == CBN_SELCHANGE) {
      changed = WizardPageClassIs(control, u"ComboBox") || WizardPageClassIs(control, u"ComboBoxEx32");
    } else if (code == EN_CHANGE) {
      changed = true;
    }
    if (changed) SetModified(TRUE);
  }
  return CLayoutPropertyPage::OnCommand(wParam, lParam);
}

}  // namespace Vo
