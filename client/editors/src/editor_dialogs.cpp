/*
 * Runs the date and tab-stop dialogs on a common base, which passes help requests to WinHelp with
 * the table the dialog returns from GetHelpIDs. The date dialog lists one moment in the formats of
 * the user's locale and leaves the chosen text in m_strSel. The tab dialog edits its own sorted
 * array of tab stops through Set and Clear, and its OnOK copies that array to m_pf, so leaving by
 * Cancel discards the edits.
 */
#include "editors/editor_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "editor_strings.h"
#include "editors/editors_ids.h"
#include "win32/datefmt.h"
#include "win32/help.h"
#include "win32/locale.h"

// ---- CCSDialog

namespace {
constexpr DWORD kContextHelpStyle = 0x00000400;  // the caption's help button
}  // namespace

BEGIN_MESSAGE_MAP(CCSDialog, CDialog)
  ON_WM_HELPINFO()
  ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CCSDialog::CCSDialog(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd) {}

BOOL CCSDialog::OnInitDialog() {
  const BOOL result = CDialog::OnInitDialog();
  // Set at run time, so the dialog templates need not carry the style; derived dialogs get it by
  // calling this method first.
  ModifyStyleEx(0, kContextHelpStyle);
  return result;
}

BOOL CCSDialog::OnHelpInfo(HELPINFO* pHelpInfo) {
  // Help on a menu item is ignored, but TRUE is returned all the same, so the message counts as
  // handled.
  if (pHelpInfo && pHelpInfo->iContextType == HELPINFO_WINDOW)
    ::WinHelpW(static_cast<HWND>(pHelpInfo->hItemHandle), AfxGetApp() ? AfxGetApp()->m_pszHelpFilePath : nullptr,
               HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(GetHelpIDs()));
  return TRUE;
}

void CCSDialog::OnContextMenu(CWnd* pWnd, CPoint) {
  if (pWnd)
    ::WinHelpW(pWnd->m_hWnd, AfxGetApp() ? AfxGetApp()->m_pszHelpFilePath : nullptr, HELP_CONTEXTMENU,
               reinterpret_cast<ULONG_PTR>(GetHelpIDs()));
}

// ---- CDateDialog

BEGIN_MESSAGE_MAP(CDateDialog, CCSDialog)
  ON_LBN_DBLCLK(IDC_DATETIME_LIST, OnDblClkList)
END_MESSAGE_MAP()

namespace {

// The enumeration callback gets no context pointer, so the target list reaches it through this
// variable. Being thread-local, it keeps enumerations on different threads apart.
thread_local std::vector<std::u16string>* g_pictures = nullptr;
BOOL CollectPicture(LPWSTR picture) {
  if (g_pictures && picture) g_pictures->push_back(reinterpret_cast<const char16_t*>(picture));
  // TRUE keeps the enumeration going; FALSE would end it after this picture.
  return TRUE;
}

std::vector<std::u16string> Pictures(bool time, DWORD flags) {
  std::vector<std::u16string> out;
  g_pictures = &out;
  if (time)
    EnumTimeFormatsW(CollectPicture, LOCALE_USER_DEFAULT, 0);
  else
    EnumDateFormatsW(CollectPicture, LOCALE_USER_DEFAULT, flags);
  // Reset before returning, since it points to a local vector; flags matter for dates alone.
  g_pictures = nullptr;
  return out;
}

}  // namespace

CDateDialog::CDateDialog(CWnd* pParentWnd, std::function<std::time_t()> clock)
    : CCSDialog(IDD_EDITOR_DATETIME, pParentWnd), m_clock(std::move(clock)) {}

const DWORD* CDateDialog::GetHelpIDs() {
  // Pairs of control ID and help topic; the pair of zeros marks the end of the table for WinHelp.
  static const DWORD ids[] = {IDC_DATETIME_LIST, 1001, 3012, 1001, IDOK, 1001, IDCANCEL, 1001, 0, 0};
  return ids;
}

std::vector<CString> CDateDialog::Entries(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  SYSTEMTIME st{};
  // tm counts years from 1900 and months from 0, while SYSTEMTIME wants plain numbers: 124 and 0
  // become 2024 and 1.
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  std::vector<CString> out;
  auto add = [&](const CString& text) {
    // Different pictures can give the same text, for instance when two differ in a leading zero
    // the day does not need. The first is kept, so the order stays short dates, long dates, times.
    if (!text.IsEmpty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  };
  WCHAR buf[256];
  for (DWORD flags : {DATE_SHORTDATE, DATE_LONGDATE})
    for (const std::u16string& picture : Pictures(false, flags))
      if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, reinterpret_cast<LPCWSTR>(picture.c_str()), buf, 256) > 0)
        add(CString(buf));
  for (const std::u16string& picture : Pictures(true, 0))
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, reinterpret_cast<LPCWSTR>(picture.c_str()), buf, 256) > 0)
      add(CString(buf));
  return out;
}

BOOL CDateDialog::OnInitDialog() {
  CCSDialog::OnInitDialog();
  m_list.SubclassDlgItem(IDC_DATETIME_LIST, this);
  for (const CString& entry : Entries(m_clock ? m_clock() : std::time(nullptr))) m_list.AddString(entry);
  // Preselects the first entry, so OK without a click returns that one.
  m_list.SetCurSel(0);
  return TRUE;
}

void CDateDialog::OnOK() {
  const int sel = m_list.GetCurSel();
  // Without a selection m_strSel keeps its former value, and the dialog still closes with OK.
  if (sel >= 0) m_list.GetText(sel, m_strSel);
  CCSDialog::OnOK();
}

void CDateDialog::OnDblClkList() { OnOK(); }

// ---- CFormatTabDlg

BEGIN_MESSAGE_MAP(CFormatTabDlg, CCSDialog)
  ON_BN_CLICKED(IDC_TABS_SET, OnSet)
  ON_BN_CLICKED(IDC_TABS_CLEAR, OnClear)
  ON_BN_CLICKED(IDC_TABS_CLEAR_ALL, OnClearAll)
  ON_CBN_EDITCHANGE(IDC_TABS_POSITION, OnEditChange)
  ON_CBN_SELCHANGE(IDC_TABS_POSITION, OnSelChange)
END_MESSAGE_MAP()

CFormatTabDlg::CFormatTabDlg(PARAFORMAT& pf, CWnd* pParentWnd) : CCSDialog(IDD_EDITOR_TABS, pParentWnd), m_pf(pf) {
  // The count and array of pf are valid only when the mask says so; the count is also cut to
  // kMaxTabs.
  if (pf.dwMask & PFM_TABSTOPS) {
    m_nCount = std::min<int>(pf.cTabCount, kMaxTabs);
    for (int i = 0; i < m_nCount; ++i) m_tabs[i] = pf.rgxTabs[i];
  }
}

const DWORD* CFormatTabDlg::GetHelpIDs() {
  static const DWORD ids[] = {IDC_TABS_SET, 1004, IDC_TABS_CLEAR, 1005, IDC_TABS_CLEAR_ALL, 1006,
                              IDC_TABS_POSITION, 1007, IDC_TABS_HELP, 1026, 0, 0};
  return ids;
}

bool CFormatTabDlg::AddTab(LONG twips) {
  LONG* end = m_tabs + m_nCount;
  // The binary search needs m_tabs in ascending order, and inserting at its result keeps it so:
  // 1440 put into 720, 2160 gives 720, 1440, 2160. A duplicate succeeds without using a slot, even
  // when the array is full.
  LONG* at = std::lower_bound(m_tabs, end, twips);
  if (at != end && *at == twips) return true;
  if (m_nCount >= kMaxTabs) return false;
  // Source and target overlap, so the tail is moved from its end; the count check above leaves
  // room for it.
  std::move_backward(at, end, end + 1);
  *at = twips;
  ++m_nCount;
  return true;
}

bool CFormatTabDlg::RemoveTab(LONG twips) {
  LONG* end = m_tabs + m_nCount;
  LONG* at = std::find(m_tabs, end, twips);
  if (at == end) return false;
  std::move(at + 1, end, at);
  --m_nCount;
  return true;
}

// Reads a number with an optional unit into twips, taking inches when the unit is missing and a
// comma as the decimal point. "2,5 cm" is 2.5 * 566.93, so 1417. On failure twips is left
// untouched; the range is checked by ReadField, not here.
bool CFormatTabDlg::ParseMeasurement(const CString& text, LONG& twips) {
  std::u16string s(static_cast<LPCWSTR>(text));
  while (!s.empty() && s.front() == u' ') s.erase(s.begin());
  while (!s.empty() && s.back() == u' ') s.pop_back();
  std::string ascii;
  for (char16_t c : s) {
    if (c > 0x7F) return false;
    ascii += static_cast<char>(c == u',' ? '.' : c);
  }
  if (ascii.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(ascii.c_str(), &end);
  if (end == ascii.c_str()) return false;
  std::string unit(end);
  while (!unit.empty() && unit.front() == ' ') unit.erase(unit.begin());
  double perUnit = 1440;  // inches
  if (unit == "cm")
    perUnit = 1440 / 2.54;
  else if (unit == "mm")
    perUnit = 144 / 2.54;
  else if (unit == "pt")
    perUnit = 20;
  else if (unit == "pi")
    perUnit = 240;
  else if (!unit.empty() && unit != "\"" && unit != "in")
    return false;
  twips = static_cast<LONG>(std::lround(value * perUnit));
  return true;
}

CString CFormatTabDlg::FormatMeasurement(LONG twips) {
  CString text;
  text.Format(u"%.2f\"", twips / 1440.0);
  return text;
}

BOOL CFormatTabDlg::OnInitDialog() {
  CCSDialog::OnInitDialog();
  m_combo.SubclassDlgItem(IDC_TABS_POSITION, this);
  Refill();
  UpdateButtons();
  return TRUE;
}

void CFormatTabDlg::Refill() {
  m_combo.ResetContent();
  // Entries go in by array order, because OnClear uses the list index as an index into m_tabs.
  for (int i = 0; i < m_nCount; ++i) m_combo.AddString(FormatMeasurement(m_tabs[i]));
}

void CFormatTabDlg::UpdateButtons() {
  CString field;
  m_combo.GetWindowText(field);
  const bool text = !field.IsEmpty();
  GetDlgItem(IDC_TABS_SET)->EnableWindow(text);
  GetDlgItem(IDC_TABS_CLEAR)->EnableWindow(text);
  GetDlgItem(IDC_TABS_CLEAR_ALL)->EnableWindow(m_nCount > 0);
  // Enter sets a tab while the field holds text and closes the dialog when it is empty.
  SetDefID(text ? IDC_TABS_SET : IDOK);
}

void CFormatTabDlg::FocusField() {
  m_combo.SetFocus();
  m_combo.SetEditSel(0, -1);
  UpdateButtons();
}

// False means the user has been told and the field has the focus again. True with present false
// means an empty field, and twips must then not be used.
bool CFormatTabDlg::ReadField(LONG& twips, bool& present) {
  CString field;
  m_combo.GetWindowText(field);
  present = !field.IsEmpty();
  if (!present) return true;
  if (!ParseMeasurement(field, twips)) {
    AfxMessageBox(editors::EditorString(IDS_EDITOR_NOT_MEASUREMENT), MB_ICONEXCLAMATION | MB_OK);
    FocusField();
    return false;
  }
  if (twips < 0 || twips > kMaxTwips) {
    CString text;
    AfxFormatString2(text, IDS_EDITOR_MEASUREMENT_RANGE, FormatMeasurement(0), FormatMeasurement(kMaxTwips));
    AfxMessageBox(text, MB_ICONEXCLAMATION | MB_OK);
    FocusField();
    return false;
  }
  return true;
}

bool CFormatTabDlg::SetPending() {
  LONG twips = 0;
  bool present = false;
  if (!ReadField(twips, present)) return false;
  if (!present) return true;
  if (!AddTab(twips)) {
    AfxMessageBox(editors::EditorString(IDS_EDITOR_TOO_MANY_TABS), MB_ICONEXCLAMATION | MB_OK);
    // Emptying the field makes FocusField disable Set, so a later OK is not stopped by the same
    // pending value.
    m_combo.SetWindowText(u"");
    FocusField();
    return false;
  }
  Refill();
  // Refill resets the combo box, so the text is put back, now in its normal form.
  m_combo.SetWindowText(FormatMeasurement(twips));
  FocusField();
  return true;
}

void CFormatTabDlg::OnSet() { SetPending(); }

void CFormatTabDlg::OnClear() {
  const int sel = m_combo.GetCurSel();
  if (sel >= 0 && sel < m_nCount) {
    // A listed entry is removed by index, since its text is rounded: 1000 twips shows as 0.69",
    // which reads back as 994.
    RemoveTab(m_tabs[sel]);
  } else {
    LONG twips = 0;
    bool present = false;
    if (!ReadField(twips, present)) return;
    if (present) RemoveTab(twips);
  }
  Refill();
  m_combo.SetWindowText(u"");
  FocusField();
}

void CFormatTabDlg::OnClearAll() {
  m_nCount = 0;
  Refill();
  m_combo.SetWindowText(u"");
  FocusField();
}

void CFormatTabDlg::OnEditChange() { UpdateButtons(); }

void CFormatTabDlg::OnSelChange() {
  // At this notification the edit field still holds the old text, so the buttons are set directly
  // instead of through UpdateButtons, which would read it.
  GetDlgItem(IDC_TABS_SET)->EnableWindow(TRUE);
  GetDlgItem(IDC_TABS_CLEAR)->EnableWindow(TRUE);
  SetDefID(IDC_TABS_SET);
}

void CFormatTabDlg::OnOK() {
  // A value still in the field is added first; if that fails, the dialog stays open and m_pf is
  // unchanged.
  if (GetDlgItem(IDC_TABS_SET)->IsWindowEnabled() && !SetPending()) return;
  m_pf.cTabCount = static_cast<SHORT>(m_nCount);
  for (int i = 0; i < m_nCount; ++i) m_pf.rgxTabs[i] = m_tabs[i];
  // The mask is replaced, not extended, so that applying m_pf touches nothing but tab stops.
  m_pf.dwMask = PFM_TABSTOPS;
  CCSDialog::OnOK();
}
