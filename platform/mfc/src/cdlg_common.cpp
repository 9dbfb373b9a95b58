// The common dialogs' base, its hook, and the colour and font dialogs.

#include "afx_internal.h"
#include "afxdlgs.h"
#include "afxgdi_.h"

// Ties the platform's common dialogs to dialog objects and holds the colour and font dialogs. A
// caller arms the hook just before the platform call, the hook takes the pending object at
// WM_INITDIALOG and binds the new window to it, and disarming afterwards undoes both. The colour
// and font dialogs do not arm it and only hand over a filled structure.
IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CColorDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFontDialog, CCommonDialog)

namespace {
// The dialog object the next hooked common dialog of this thread attaches to.
thread_local CCommonDialog* t_cdlgPending = nullptr;
}  // namespace

UINT_PTR CALLBACK AfxCommDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  CCommonDialog* pDlg = t_cdlgPending;
  // Cleared before the window is attached, so that a common dialog opened from inside OnInitDialog
  // cannot pick up the same object.
  t_cdlgPending = nullptr;
  if (!pDlg) return FALSE;
  AfxHookedWindowCreated(pDlg, hWnd);
  try {
    return static_cast<UINT_PTR>(pDlg->OnInitDialog());
  } catch (CException* e) {
    // An exception must not unwind through the platform's dialog code, so it ends here.
    e->Delete();
    return TRUE;
  }
}

void CCommonDialog::OnOK() { UpdateData(TRUE); }

void CCommonDialog::ArmHook() { t_cdlgPending = this; }

void CCommonDialog::DisarmHook() {
  // Still set if the dialog failed before WM_INITDIALOG; left behind, it would bind the thread's
  // next hooked dialog to this object.
  if (t_cdlgPending == this) t_cdlgPending = nullptr;
  if (m_hWnd) Detach();
}

// ---- Colours.

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
  m_cc.lStructSize = sizeof m_cc;
  m_cc.rgbResult = clrInit;
  m_cc.Flags = dwFlags | (clrInit != 0 ? CC_RGBINIT : 0);
  m_cc.lpCustColors = GetSavedCustomColors();
}

COLORREF* CColorDialog::GetSavedCustomColors() {
  static COLORREF colors[16] = {
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
      RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
  return colors;
}

INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = PreModal();
  return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}

// ---- Fonts.

CFontDialog::CFontDialog(LPLOGFONTW lplfInitial, DWORD dwFlags, CDC* pdcPrinter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd) {
  m_cf.lStructSize = sizeof m_cf;
  m_cf.lpLogFont = &m_lf;
  m_cf.Flags = dwFlags;
  if (lplfInitial) {
    m_lf = *lplfInitial;
    m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
  }
  if (pdcPrinter) {
    m_cf.hDC = pdcPrinter->GetSafeHdc();
    m_cf.Flags |= CF_PRINTERFONTS;
  }
}

INT_PTR CFontDialog::DoModal() {
  m_cf.hwndOwner = PreModal();
  // Set again so that the choice lands in m_lf even if the pointer was changed since construction.
  m_cf.lpLogFont = &m_lf;
  return ::ChooseFontW(&m_cf) ? IDOK : IDCANCEL;
}
