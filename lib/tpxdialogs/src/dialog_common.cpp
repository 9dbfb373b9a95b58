// What every dialog and page of the client library shares: the dialog font, tool tips, texts of
// the current resource module, and the wiping of password buffers.
#include <cstring>
#include <mutex>
#include <string>

#include "system_text.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "win32/gdi_text.h"
#include "win32/sysmetrics.h"

namespace tpxdlg {

// The font is made once, on the first call, and shared from then on. A failure is kept too, so the
// handle then stays null. Callers must not delete it: WM_SETFONT hands over no ownership, and the
// windows go on using it.
HFONT DialogFont() {
  static HFONT font = [] {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return HFONT{};
    return CreateFontIndirectW(&metrics.lfMessageFont);
  }();
  return font;
}

// Reaches the window and its direct children, not windows nested deeper. FALSE asks for no redraw,
// which suits calls from OnInitDialog.
void ApplyDialogFont(HWND window) {
  HFONT font = DialogFont();
  if (!font || !window) return;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// The tip window is created on the first call only, and entries whose control is not in the dialog
// are passed over. The owner has to relay its messages to the tips from PreTranslateMessage.
void AddToolTips(CWnd& owner, CToolTipCtrl& tips, const std::vector<TipText>& table) {
  if (!tips.GetSafeHwnd() && !tips.Create(&owner)) return;
  static const int width = GetSystemMetrics(SM_CXSCREEN) - GetSystemMetrics(SM_CXSIZEFRAME);
  tips.SetMaxTipWidth(width);
  for (const TipText& t : table)
    if (CWnd* control = owner.GetDlgItem(t.control)) tips.AddTool(control, t.text);
  tips.Activate(TRUE);
}

CString Text(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

CString Wide(const std::string& text) { return CString(text.c_str()); }

std::string Narrow(const CString& text) { return std::string(CStringA(text).GetString()); }

void Wipe(std::string& secret) {
  // Writes through a volatile pointer are not optimized away, although nothing reads the buffer
  // again. The loop must run before clear(), which sets the size to 0.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

void Wipe(CString& secret) {
  const int n = secret.GetLength();
  volatile WCHAR* p = secret.GetBuffer(n);
  for (int i = 0; i < n; ++i) p[i] = 0;
  secret.ReleaseBuffer(0);
}

// Text of 8 characters is replaced by 8 blanks and then by nothing. Setting the text of a
// single-line edit raises EN_CHANGE, so a dialog that tracks typing sets m_filling first, unless
// the wipe shall count as an edit.
void WipeEdit(HWND edit) {
  if (!edit || !IsWindow(edit)) return;
  const int n = GetWindowTextLengthW(edit);
  if (n > 0) {
    std::u16string filler(static_cast<std::size_t>(n), u' ');
    SetWindowTextW(edit, filler.c_str());
  }
  SetWindowTextW(edit, u"");
}

}  // namespace tpxdlg

// ---- The error box.

BEGIN_MESSAGE_MAP(CDlgErrorBox, CDialog)
  ON_BN_CLICKED(IDC_TPX_DETAILS, OnDetails)
END_MESSAGE_MAP()

CDlgErrorBox::CDlgErrorBox(const CString& shortText, const CString& details, DWORD code, CWnd* parent)
    : CDialog(IDD_TPX_ERRORBOX, parent), m_short(shortText), m_details(details), m_code(code) {}

BOOL CDlgErrorBox::OnInitDialog() {
  CDialog::OnInitDialog();
  tpxdlg::ApplyDialogFont(m_hWnd);
  SetWindowText(tpxdlg::Text(1202));
  // Code 0 means that there is no system error, and the details stay as the caller gave them.
  // Otherwise the system's text, if there is one, and the code line follow them.
  if (m_code != 0) {
    const std::u16string system = tpxdlg::SystemMessageText(m_code);
    if (!system.empty()) {
      if (!m_details.IsEmpty()) m_details += u"\r\n\r\n";
      m_details += tpxdlg::Text(1204);
      m_details += u"\r\n";
      m_details += system.c_str();
    }
    if (!m_details.IsEmpty()) m_details += u"\r\n";
    CString line;
    line.Format(tpxdlg::Text(1203).GetString(), static_cast<unsigned>(m_code));
    m_details += line;
    m_details += u"\r\n";
  }
  SetDlgItemText(IDC_TPX_SHORT_TEXT, m_short);
  SetDlgItemText(IDC_TPX_DETAILS_TEXT, m_details);
  RECT window{}, edit{};
  GetWindowRect(&window);
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_TPX_DETAILS_TEXT), &edit);
  // Both heights are differences of screen coordinates. With the window from 100 to 500 and the
  // details field starting at 300, the full height is 400 and the collapsed one 200, which cuts
  // the box off just above the details.
  m_fullHeight = window.bottom - window.top;
  m_collapsedHeight = edit.top - window.top;
  SetWindowPos(nullptr, 0, 0, window.right - window.left, m_collapsedHeight, SWP_NOMOVE | SWP_NOZORDER);
  m_collapsed = true;
  SetDlgItemText(IDC_TPX_DETAILS, tpxdlg::Text(1200));
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TPX_DETAILS), !m_details.IsEmpty());
  return TRUE;
}

void CDlgErrorBox::OnDetails() {
  RECT window{};
  GetWindowRect(&window);
  m_collapsed = !m_collapsed;
  SetWindowPos(nullptr, 0, 0, window.right - window.left, m_collapsed ? m_collapsedHeight : m_fullHeight,
               SWP_NOMOVE | SWP_NOZORDER);
  SetDlgItemText(IDC_TPX_DETAILS, tpxdlg::Text(m_collapsed ? 1200 : 1201));
}

void ShowErrorBox(const CString& shortText, const CString& details, DWORD code, CWnd* parent) {
  if (shortText.IsEmpty()) return;
  CDlgErrorBox box(shortText, details, code, parent);
  box.DoModal();
}

void ShowErrorBoxById(LPCWSTR shortText, LPCWSTR details, DWORD code, CWnd* parent) {
  // Each argument is a string pointer or a resource id packed into a pointer. Null has to be
  // tested first, because IS_INTRESOURCE also accepts it and would load id 0.
  const auto text = [](LPCWSTR t) {
    if (!t) return CString();
    if (IS_INTRESOURCE(t)) return tpxdlg::Text(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(t)));
    return CString(t);
  };
  ShowErrorBox(text(shortText), text(details), code, parent);
}
