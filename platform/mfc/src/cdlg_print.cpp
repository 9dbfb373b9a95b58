// The print dialog over the platform's printers.
#include "afx_internal.h"
#include "afxdlgs.h"

// Shows the platform's print or printer setup dialog and answers questions about the outcome.
// DoModal and GetDefaults both leave their results in m_pd, and the name and mode getters and
// CreatePrinterDC then read the printer from the global handles stored there. Without those
// handles they give null or empty results.
IMPLEMENT_DYNAMIC(CPrintDialog, CCommonDialog)

CPrintDialog::CPrintDialog(BOOL bPrintSetupOnly, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
  m_pd.lStructSize = sizeof m_pd;
  // Setup needs no device context. Otherwise the platform returns a full one, and PD_RETURNIC is
  // removed because it asks for an information context instead.
  m_pd.Flags = (dwFlags & ~PD_RETURNIC) | (bPrintSetupOnly ? PD_PRINTSETUP : PD_RETURNDC);
  m_pd.nMinPage = 1;
  m_pd.nMaxPage = 0xFFFF;
  m_pd.nFromPage = 1;
  m_pd.nToPage = 0xFFFF;
  m_pd.nCopies = 1;
}

INT_PTR CPrintDialog::DoModal() {
  m_pd.hwndOwner = PreModal();
  return ::PrintDlgW(&m_pd) ? IDOK : IDCANCEL;
}

BOOL CPrintDialog::GetDefaults() {
  m_pd.Flags |= PD_RETURNDEFAULT;
  const BOOL ok = ::PrintDlgW(&m_pd);
  // Left set, the flag would make a later DoModal return the default printer without showing a
  // dialog.
  m_pd.Flags &= ~PD_RETURNDEFAULT;
  return ok;
}

HDC CPrintDialog::CreatePrinterDC() {
  if (!m_pd.hDevNames) return nullptr;
  const CString driver = GetDriverName(), device = GetDeviceName(), port = GetPortName();
  m_pd.hDC = ::CreateDCW(driver, device, port, GetDevMode());
  return m_pd.hDC;
}

int CPrintDialog::GetCopies() const {
  if (m_pd.Flags & PD_USEDEVMODECOPIES) {
    if (const DEVMODEW* dm = GetDevMode()) return dm->dmCopies;
  }
  return m_pd.nCopies;
}

LPDEVMODEW CPrintDialog::GetDevMode() const {
  if (!m_pd.hDevMode) return nullptr;
  auto* dm = static_cast<LPDEVMODEW>(::GlobalLock(m_pd.hDevMode));
  ::GlobalUnlock(m_pd.hDevMode);
  return dm;
}

CString CPrintDialog::DevNamesString(int which) const {
  if (!m_pd.hDevNames) return CString();
  const SIZE_T size = ::GlobalSize(m_pd.hDevNames);
  const auto* dn = static_cast<const DEVNAMES*>(::GlobalLock(m_pd.hDevNames));
  CString s;
  if (dn && size >= sizeof(DEVNAMES)) {
    // DEVNAMES offsets count characters from the start of the block, not bytes, so they index it
    // as a WCHAR array: offset 13 is byte 26. The block's size bounds the loop.
    const WORD offset = which == 0 ? dn->wDriverOffset : which == 1 ? dn->wDeviceOffset : dn->wOutputOffset;
    const auto* chars = reinterpret_cast<const WCHAR*>(dn);
    const std::size_t count = size / sizeof(WCHAR);
    for (std::size_t i = offset; i < count && chars[i]; ++i) s += chars[i];
  }
  ::GlobalUnlock(m_pd.hDevNames);
  return s;
}

CString CPrintDialog::GetDriverName() const { return DevNamesString(0); }
CString CPrintDialog::GetDeviceName() const { return DevNamesString(1); }
CString CPrintDialog::GetPortName() const { return DevNamesString(2); }
