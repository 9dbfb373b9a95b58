/*
 * Runs a dialog page where face, style, size, effects and colour are chosen and shown on a sample
 * text. Control values travel through DoDataExchange into members, and UpdateSample builds a new
 * m_fontSample from them after a choice or when a list loses focus. The colour isn't part of the
 * font: OnCtlColor applies it when the sample is painted. GetLogFont hands out the font last
 * built.
 */
#include "faxview/font_page.h"

#include <cstring>

#include "win32/crt_text.h"
#include "win32/scoped_window_dc.h"

// Gives the first item whose data equals value, or -1 when none does or combo is null.
int FindComboItemByData(HWND combo, DWORD_PTR value) {
  if (!combo) return -1;
  const int count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (static_cast<DWORD_PTR>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == value) return i;
  return -1;
}

// Ties value to the selected item's data instead of its position. When saving without a selection,
// value keeps what it had; when loading a value no item carries, -1 clears the selection.
void DDX_CBItemData(CDataExchange* pDX, int nIDC, int& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate) {
    const LRESULT sel = ::SendMessageW(h, CB_GETCURSEL, 0, 0);
    if (sel >= 0) value = static_cast<int>(::SendMessageW(h, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
  } else {
    ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(FindComboItemByData(h, static_cast<DWORD_PTR>(value))), 0);
  }
}

BEGIN_MESSAGE_MAP(CFontPage, CDialog)
ON_CBN_SELCHANGE(IDC_FONT_FACE, UpdateSample)
ON_CBN_SELCHANGE(IDC_FONT_STYLE, UpdateSample)
ON_CBN_SELCHANGE(IDC_FONT_SIZE, UpdateSample)
ON_CBN_KILLFOCUS(IDC_FONT_FACE, UpdateSample)
ON_CBN_KILLFOCUS(IDC_FONT_STYLE, UpdateSample)
ON_CBN_KILLFOCUS(IDC_FONT_SIZE, UpdateSample)
ON_BN_CLICKED(IDC_FONT_STRIKEOUT, UpdateSample)
ON_BN_CLICKED(IDC_FONT_UNDERLINE, UpdateSample)
ON_MESSAGE(kCpnCloseUp, OnColourCloseUp)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

constexpr int kFontPageSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// The enumeration passes the extended structure, so the cast can reach the full name, which is
// preferred to the family name. Names already listed are skipped, since a face can be reported
// once for each character set.
int CALLBACK FontPageEnumProc(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  auto* faces = reinterpret_cast<CComboBox*>(param);
  const auto* elf = reinterpret_cast<const ENUMLOGFONTEXW*>(lf);
  const WCHAR* name = elf->elfFullName[0] ? elf->elfFullName : lf->lfFaceName;
  if (faces->FindStringExact(-1, name) < 0) faces->AddString(name);
  return 1;
}

}  // namespace

CFontPage::CFontPage(CWnd* parent, const LOGFONTW* lf) : CDialog(IDD_FONTPAGE, parent) {
  LOGFONTW font{};
  if (lf)
    font = *lf;
  else
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  m_fontSample.CreateFontIndirect(&font);
  m_bStrikeOut = font.lfStrikeOut;
  m_bUnderline = font.lfUnderline;
  m_strFace = font.lfFaceName;
  m_strSize.Format(u"%d", font.lfHeight);
  m_nStyle = StyleOf(font.lfWeight, font.lfItalic);
  m_nLogPixelsY = ::GetDeviceCaps(win32::ScopedGetDC(nullptr).get(), LOGPIXELSY);
}

// Style codes are 0 regular, 1 bold, 2 italic and 3 both, and UpdateSample decodes the same
// numbers. Weights below FW_BOLD count as regular, so 600 with italic gives 2.
int CFontPage::StyleOf(LONG weight, BYTE italic) {
  if (weight >= FW_BOLD) return italic ? 3 : 1;
  return italic ? 2 : 0;
}

void CFontPage::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_FONT_COLOR, m_btnColor);
  DDX_Control(pDX, IDC_FONT_FACE, m_cbFace);
  DDX_Control(pDX, IDC_FONT_STYLE, m_cbStyle);
  DDX_Control(pDX, IDC_FONT_SIZE, m_cbSize);
  DDX_Check(pDX, IDC_FONT_STRIKEOUT, m_bStrikeOut);
  DDX_Check(pDX, IDC_FONT_UNDERLINE, m_bUnderline);
  DDX_CBString(pDX, IDC_FONT_FACE, m_strFace);
  DDX_CBString(pDX, IDC_FONT_SIZE, m_strSize);
  // Has to follow the exchange of m_strSize directly, because a failed check puts the focus on the
  // control exchanged last.
  DDV_MaxChars(pDX, m_strSize, 32);
  DDX_CBItemData(pDX, IDC_FONT_STYLE, m_nStyle);
  DDX_ColourPicker(pDX, IDC_FONT_COLOR, m_crColor);
}

BOOL CFontPage::OnInitDialog() {
  // Attaches the control members, so it must come before the lists are filled.
  CDialog::OnInitDialog();
  m_brSample.CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
  {
    CClientDC dc(this);
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    ::EnumFontFamiliesExW(dc.GetSafeHdc(), &all, FontPageEnumProc, reinterpret_cast<LPARAM>(&m_cbFace), 0);
  }
  if (CWnd* frame = GetDlgItem(IDC_FONT_SAMPLE_FRAME)) {
    CRect rc;
    frame->GetWindowRect(rc);
    // GetWindowRect answers in screen coordinates, while MoveWindow expects the parent's client
    // coordinates.
    ScreenToClient(rc);
    rc.InflateRect(1, 1);
    frame->MoveWindow(rc);
  }
  for (int points : kFontPageSizes) {
    CString s;
    s.Format(u"%d", points);
    m_cbSize.AddString(s);
  }
  for (int i = 0; i < 4; ++i) {
    CString s;
    // The four style names need consecutive string ids in the order of the style codes.
    s.LoadString(IDS_STYLE_REGULAR + static_cast<UINT>(i));
    const int index = m_cbStyle.InsertString(i, s);
    if (index >= 0) m_cbStyle.SetItemData(index, static_cast<DWORD_PTR>(i));
  }
  // The exchange in the base class ran while the lists were empty; only now can the style be found
  // by its item data.
  UpdateData(FALSE);
  if (CWnd* sample = GetDlgItem(IDC_FONT_SAMPLE)) sample->SetFont(&m_fontSample);
  return TRUE;
}

// Rebuilds the sample font from the controls. If the exchange fails its checks, the previous font
// stays.
void CFontPage::UpdateSample() {
  HWND focus = ::GetFocus();
  // On a selection change the edit field doesn't show the new choice yet. Copying the chosen text
  // into the focused edit field lets UpdateData read the new value instead of the old one.
  for (CComboBox* list : {&m_cbFace, &m_cbStyle, &m_cbSize}) {
    if (!list->GetSafeHwnd() || !focus || !::IsChild(list->GetSafeHwnd(), focus)) continue;
    const int sel = list->GetCurSel();
    if (sel < 0) continue;
    CString text;
    list->GetLBText(sel, text);
    ::SetWindowTextW(focus, text);
  }
  if (!UpdateData(TRUE)) return;
  LOGFONTW lf{};
  // Starting from the current font keeps the fields this page has no control for, such as the
  // character set.
  if (m_fontSample.GetSafeHandle()) m_fontSample.GetLogFont(&lf);
  lf.lfStrikeOut = static_cast<BYTE>(m_bStrikeOut ? 1 : 0);
  lf.lfUnderline = static_cast<BYTE>(m_bUnderline ? 1 : 0);
  // Cleared first so that a shorter name leaves no tail of the old one; the copy stops at 31
  // characters to keep the terminator.
  std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  for (int i = 0; i < LF_FACESIZE - 1 && i < m_strFace.GetLength(); ++i) lf.lfFaceName[i] = m_strFace[i];
  lf.lfHeight = _wtoi(m_strSize);
  lf.lfWeight = FW_NORMAL;
  lf.lfItalic = 0;
  if (m_nStyle == 2 || m_nStyle == 3) lf.lfItalic = 1;
  if (m_nStyle == 1 || m_nStyle == 3) lf.lfWeight = FW_BOLD;
  if (m_fontSample.GetSafeHandle()) m_fontSample.DeleteObject();
  m_fontSample.CreateFontIndirect(&lf);
  // The control still holds the old handle and has to be given the new one.
  if (CWnd* sample = GetDlgItem(IDC_FONT_SAMPLE)) sample->SetFont(&m_fontSample);
}

// Fetches the picked colour into m_crColor before repainting, since OnCtlColor reads it from
// there.
LRESULT CFontPage::OnColourCloseUp(WPARAM, LPARAM) {
  UpdateData(TRUE);
  Invalidate();
  return 0;
}

// The sample gets the window colour behind its text and the chosen text colour. The brush is a
// member because it must outlive this call.
HBRUSH CFontPage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  if (pWnd && pWnd->GetDlgCtrlID() == IDC_FONT_SAMPLE) {
    pDC->SetBkColor(::GetSysColor(COLOR_WINDOW));
    pDC->SetTextColor(m_crColor);
    return static_cast<HBRUSH>(m_brSample.GetSafeHandle());
  }
  return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CFontPage::GetLogFont(LOGFONTW* lf) {
  if (lf && m_fontSample.GetSafeHandle()) m_fontSample.GetLogFont(lf);
}
