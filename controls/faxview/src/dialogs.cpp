/*
 * Runs the dialogs for an object's line and fill, for a page number and for a text object's text,
 * font and colours. Values pass between members and controls through UpdateData. In the text
 * dialog, OnInitDialog fills the lists from m_lf, the change handlers write choices back to m_lf
 * and rebuild the font of the text field, and OnOK copies the result into the process's settings
 * record.
 */
#include "faxview/dialogs.h"

#include <cstring>

#include "faxview/settings.h"
#include "uicommon/message_box.h"

namespace {

constexpr DWORD kFontListStyle = 0x10210252;   // visible, scroll bar, tab stop, owner-drawn, strings, drop-down
constexpr DWORD kSizeListStyleFixed = 0x10210003;
constexpr DWORD kSizeListStyleFree = 0x10210002;
constexpr int kListExtraHeight = 200;

}  // namespace

// Accepts min and max themselves: with 1 to 12, a page number of 0 or 13 is refused. The message
// comes before Fail, which throws to leave the exchange and so does not return.
void DDV_RangeWithOwner(CDataExchange* pDX, long value, long min, long max, CWnd* owner) {
  if (!pDX->m_bSaveAndValidate || (value >= min && value <= max)) return;
  CString lo, hi, prompt;
  lo.Format(u"%ld", min);
  hi.Format(u"%ld", max);
  AfxFormatString2(prompt, kIntRangePrompt, lo, hi);
  if (owner && owner->GetSafeHwnd())
    ShowMessageBox(owner->GetSafeHwnd(), prompt, kIntRangePrompt, MB_ICONEXCLAMATION);
  else
    AfxMessageBox(prompt, MB_ICONEXCLAMATION, kIntRangePrompt);
  pDX->Fail();
}

// ---- CDlgFaxobject

void CDlgFaxobject::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_LINE_COLOR, m_btnLine);
  DDX_Control(pDX, IDC_FILL_COLOR, m_btnFill);
  DDX_Control(pDX, IDC_TRANSPARENT, m_chkTransparent);
  DDX_Control(pDX, IDC_LINE_WIDTH, m_editWidth);
  DDX_Control(pDX, IDC_LINE_WIDTH_SPIN, m_spinWidth);
  DDX_Check(pDX, IDC_TRANSPARENT, m_bTransparent);
  DDX_Text(pDX, IDC_LINE_WIDTH, m_nLineWidth);
  DDV_MinMaxInt(pDX, m_nLineWidth, 0, 200);
  DDX_ColourPicker(pDX, IDC_FILL_COLOR, m_crFill);
  DDX_ColourPicker(pDX, IDC_LINE_COLOR, m_crLine);
}

BOOL CDlgFaxobject::OnInitDialog() {
  CDialog::OnInitDialog();
  m_spinWidth.SetBuddy(&m_editWidth);
  m_spinWidth.SetRange(0, 200);
  m_spinWidth.SetPos(m_nLineWidth);  // the buddy shows the width, not the control's start position
  return TRUE;
}

void CDlgFaxobject::OnOK() {
  if (!UpdateData(TRUE)) return;
  CDialog::OnOK();
}

// ---- CDlgNewfaxpage

void CDlgNewfaxpage::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_PAGE_NUMBER, m_nPage);
  DDV_RangeWithOwner(pDX, m_nPage, 1, m_nPageCount, this);
}

BOOL CDlgNewfaxpage::OnInitDialog() {
  CDialog::OnInitDialog();
  CString format, prompt;
  format.LoadString(IDS_PAGE_RANGE_PROMPT);
  prompt.Format(format, m_nPageCount);
  SetDlgItemText(IDC_PAGE_PROMPT, prompt);
  if (CWnd* edit = GetDlgItem(IDC_PAGE_NUMBER)) edit->SetFocus();
  // FALSE tells the framework that the focus has been set here; TRUE would move it to the first
  // control.
  return FALSE;
}

// ---- CTextoptionsDlg

BEGIN_MESSAGE_MAP(CTextoptionsDlg, CDialog)
ON_EN_CHANGE(IDC_TEXT, OnTextChange)
ON_CBN_SELCHANGE(IDC_FONT_LIST, OnFontChange)
ON_CBN_DROPDOWN(IDC_SIZE_LIST, OnSizeDropDown)
ON_CBN_SELCHANGE(IDC_SIZE_LIST, OnSizeChange)
ON_CBN_SELCHANGE(IDC_STYLE_LIST, OnStyleChange)
ON_MESSAGE(kCpnCloseUp, OnColourCloseUp)
END_MESSAGE_MAP()

int CTextoptionsDlg::StyleIndexOfWeight(LONG weight) {
  // Matches exact weights: 300 or 800 gives index 0, which WeightOfStyleIndex turns into 400.
  switch (weight) {
    case 500: return 1;
    case 600: return 2;
    case 700: return 3;
    default: return 0;
  }
}

LONG CTextoptionsDlg::WeightOfStyleIndex(int index) {
  static constexpr LONG kWeights[] = {400, 500, 600, 700};
  return index >= 0 && index < 4 ? kWeights[index] : 400;
}

int CTextoptionsDlg::AlignIndexOfAlign(int align) {
  switch (align) {
    case kFaxAlignCenter: return 1;
    case kFaxAlignRight: return 2;
    case kFaxAlignJustify: return 3;
    default: return 0;
  }
}

int CTextoptionsDlg::AlignOfAlignIndex(int index) {
  static constexpr int kAligns[] = {kFaxAlignLeft, kFaxAlignCenter, kFaxAlignRight, kFaxAlignJustify};
  return index >= 0 && index < 4 ? kAligns[index] : kFaxAlignLeft;
}

void CTextoptionsDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_TEXT_COLOR, m_btnText);
  DDX_Control(pDX, IDC_BACK_COLOR, m_btnBack);
  DDX_Control(pDX, IDC_STYLE_LIST, m_cbStyle);
  DDX_Control(pDX, IDC_ALIGN_LIST, m_cbAlign);
  DDX_Text(pDX, IDC_TEXT, m_strText);
  DDV_MaxChars(pDX, m_strText, kTextObjectLimit);
  DDX_CBIndex(pDX, IDC_STYLE_LIST, m_nStyleIndex);
  DDX_CBIndex(pDX, IDC_ALIGN_LIST, m_nAlignIndex);
  DDX_ColourPicker(pDX, IDC_TEXT_COLOR, m_crText);
  DDX_ColourPicker(pDX, IDC_BACK_COLOR, m_crBack);
}

void CTextoptionsDlg::RebuildFont() {
  // CreateFontIndirect needs an empty CFont, so the old font is deleted first. The text field uses
  // the handle without owning it, hence the font stays in a member.
  if (m_font.GetSafeHandle()) m_font.DeleteObject();
  const LOGFONTW lf = LogFontFromAnsi(m_lf);
  m_font.CreateFontIndirect(&lf);
  if (CWnd* text = GetDlgItem(IDC_TEXT)) text->SetFont(&m_font);
}

void CTextoptionsDlg::UpdateOkButton() {
  if (!m_bRequireText) return;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(!m_strText.IsEmpty());
}

BOOL CTextoptionsDlg::OnInitDialog() {
  // While this is set OnTextChange does nothing; otherwise a change notification during set-up
  // could copy half-filled controls back over the members.
  m_bInitialising = true;
  const LOGFONTW lfw = LogFontFromAnsi(m_lf);
  m_font.CreateFontIndirect(&lfw);
  CDialog::OnInitDialog();

  // The two lists replace their placeholders, 200 pixels taller to make room for the list.
  const struct {
    int id;
    CLocalComboBox* combo;
    DWORD style;
  } lists[] = {{IDC_FONT_LIST, &m_fontList, kFontListStyle},
               {IDC_SIZE_LIST, &m_sizeList, m_bFixedSizes ? kSizeListStyleFixed : kSizeListStyleFree}};
  for (const auto& l : lists) {
    CRect rc;
    if (CWnd* placeholder = GetDlgItem(l.id)) {
      placeholder->GetWindowRect(rc);
      ScreenToClient(rc);
      // The new combo box takes over this identifier, so the placeholder goes first and GetDlgItem
      // finds one window.
      placeholder->DestroyWindow();
    }
    rc.bottom += kListExtraHeight;
    l.combo->Create(l.style, rc, this, static_cast<UINT>(l.id));
  }
  m_sizeList.m_bFixedSizes = m_bFixedSizes;

  // Entries must be added in index order, as the conversion functions above map positions 0 to 3
  // to weights and alignments.
  for (UINT i = 0; i < 4; ++i) {
    CString s;
    s.LoadString(IDS_TEXT_STYLE_FIRST + i);
    m_cbStyle.AddString(s);
    s.LoadString(IDS_TEXT_ALIGN_FIRST + i);
    m_cbAlign.AddString(s);
  }
  m_nAlignIndex = AlignIndexOfAlign(m_nAlign);
  m_nStyleIndex = StyleIndexOfWeight(m_lf.lfWeight);

  if (m_strText.IsEmpty()) m_strText.LoadString(IDS_TEXT_INITIAL);
  if (HWND text = ::GetDlgItem(m_hWnd, IDC_TEXT)) {
    ::SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    ::SendMessageW(text, EM_SETLIMITTEXT, kTextObjectLimit, 0);
    ::SetWindowTextW(text, m_strText);
    if (!m_bTextEditable) ::SendMessageW(text, EM_SETREADONLY, TRUE, 0);
  }

  m_fontList.LimitText(LF_FACESIZE);
  {
    CClientDC dc(this);
    m_fontList.FillFonts(&dc);
  }
  const LOGFONTW face = LogFontFromAnsi(m_lf);
  m_fontList.SelectFont(face.lfFaceName, 0);

  if (m_bFixedSizes) {
    for (int points : kFixedSizes) {
      CString s;
      s.Format(u"%d", points);
      m_sizeList.AddString(s);
    }
    // The fixed sizes run from 8 to 14 without gaps, so the position is the size minus 8: lfHeight
    // -12 selects entry 4, "12", and makes 240 twips. This dialog treats lfHeight as the negated
    // point size.
    m_sizeList.SetCurSel(-m_lf.lfHeight - 8);
    m_sizeList.m_nTwips = -20 * m_lf.lfHeight;
  } else {
    m_sizeList.LimitText(4);
    m_sizeList.SetTwipsSize(-20 * m_lf.lfHeight);
  }

  CFont& listFont = GetViewerSettings().fontDialog;
  if (listFont.GetSafeHandle()) {
    m_fontList.SetFont(&listFont);
    m_sizeList.SetFont(&listFont);
  }

  if (m_bFixedSizes) {
    // Justify, entry 3, is about to be removed; the index changes first so that UpdateData does
    // not select a missing entry.
    if (m_nAlignIndex == 3) m_nAlignIndex = 0;
    m_cbAlign.DeleteString(3);
    if (CWnd* w = GetDlgItem(IDC_TEXT_COLOR)) w->ShowWindow(SW_HIDE);
    if (CWnd* w = GetDlgItem(IDC_TEXT_COLOR_LABEL)) w->ShowWindow(SW_HIDE);
  }

  // The exchange in CDialog::OnInitDialog ran before the style and alignment lists were filled, so
  // their selections are set here.
  UpdateData(FALSE);
  m_bInitialising = false;
  UpdateOkButton();
  m_fontList.SetFocus();
  return FALSE;
}

void CTextoptionsDlg::OnTextChange() {
  if (m_bInitialising) return;
  UpdateData(TRUE);
  UpdateOkButton();
}

// Takes name, character set and pitch from the list record when the text matches an entry. A typed
// name without a record is used with the default character set and pitch; an empty text leaves
// m_lf alone.
void CTextoptionsDlg::ApplyFace() {
  CString text;
  m_fontList.GetCurrentText(text);
  if (text.IsEmpty()) return;
  const int exact = m_fontList.FindStringExact(-1, text);
  const FontComboItem* item = m_fontList.ItemFont(exact);
  const LOGFONTA named = MakeLogFontA(item ? item->strFaceName.GetString() : text.GetString(), 0, 0);
  std::memcpy(m_lf.lfFaceName, named.lfFaceName, LF_FACESIZE);
  m_lf.lfCharSet = item ? item->nCharSet : DEFAULT_CHARSET;
  m_lf.lfPitchAndFamily = item ? item->nPitchAndFamily : DEFAULT_PITCH;
}

void CTextoptionsDlg::OnFontChange() {
  CString text;
  m_fontList.GetCurrentText(text);
  m_fontList.SelectString(text, FALSE);
  ApplyFace();
  RebuildFont();
}

// Gives the size shown in twips, or the remembered one after a message. Refused are text that is
// no number (-2), 0 to 19 twips (less than one point) and more than 32760: "1638" gives 32760 and
// passes, "1639" gives 32780 and does not. An empty text (-1) passes silently, so callers must
// expect a negative result.
int CTextoptionsDlg::CheckedSize() {
  const int twips = m_sizeList.GetTwipsSize();
  if (twips == -2 || (twips >= 0 && twips <= 19) || twips > 32760) {
    ShowMessageBoxId(m_hWnd, twips == -2 ? IDS_SIZE_NOT_NUMBER : IDS_SIZE_OUT_OF_RANGE, IDS_CAPTION_INFORMATION,
                     MB_ICONINFORMATION | MB_OK);
    return m_sizeList.m_nTwips;
  }
  return twips;
}

void CTextoptionsDlg::OnSizeDropDown() {
  // Read before FillSizes empties the list, then shown again once it is refilled.
  const int twips = CheckedSize();
  if (!m_bFixedSizes) {
    CString face;
    m_fontList.GetCurrentText(face);
    CClientDC dc(nullptr);
    m_sizeList.FillSizes(&dc, face);
  }
  m_sizeList.SetTwipsSize(twips);
}

void CTextoptionsDlg::OnSizeChange() {
  const int twips = CheckedSize();
  if (twips <= 0) return;
  m_sizeList.m_nTwips = twips;
  // Integer division drops the fraction: 240 twips gives -12, 210 ("10.5") gives -10.
  m_lf.lfHeight = -twips / 20;
  RebuildFont();
}

void CTextoptionsDlg::OnStyleChange() {
  UpdateData(TRUE);
  m_lf.lfWeight = WeightOfStyleIndex(m_nStyleIndex);
  RebuildFont();
}

LRESULT CTextoptionsDlg::OnColourCloseUp(WPARAM, LPARAM) {
  UpdateData(TRUE);
  return 0;
}

void CTextoptionsDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // A face typed into the list without choosing an item counts as well.
  ApplyFace();
  CString size;
  m_sizeList.GetCurrentText(size);
  // _wtoi stops at the first character that is no digit, so "10.5" gives -10 here too. A text that
  // reads as 0 falls back on the remembered twips, 240 giving -12, and on -12 when these are 0.
  const int n = _wtoi(size);
  if (n != 0)
    m_lf.lfHeight = -n;
  else
    m_lf.lfHeight = m_sizeList.m_nTwips ? -m_sizeList.m_nTwips / 20 : -12;
  m_nAlign = AlignOfAlignIndex(m_nAlignIndex);
  m_lf.lfWeight = WeightOfStyleIndex(m_nStyleIndex);

  FaxViewerSettings& settings = GetViewerSettings();
  // New text objects start from these values. This changes the record in memory; nothing here
  // writes it to the registry.
  settings.lfText = m_lf;
  settings.nTextAlign = m_nAlign;
  settings.crText = m_crText;
  settings.crFill = m_crBack;
  settings.strText = m_strText;
  CDialog::OnOK();
}
