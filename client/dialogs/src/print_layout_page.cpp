/*
 * A property page for the print layout: fit mode, overlap, place of the information, left margin
 * and three fax header lines. The constructor takes the first four from the settings and the lines
 * from the registry. On apply the lines go straight back to the registry, while the other values
 * stay in the members until the owner calls StoreSettings.
 */
#include "client_dialogs/print_layout_page.h"

#include "../res/dialogs_res.h"
#include "uicommon/registry_keys.h"

namespace {

// The three arrays run in parallel: index i gives a line's registry name, default text and edit
// control.
constexpr LPCWSTR kLineNames[3] = {u"FaxLine1", u"FaxLine2", u"FaxLine3"};
constexpr UINT kLineDefaults[3] = {IDS_FAX_LINE1_DEFAULT, IDS_FAX_LINE2_DEFAULT, IDS_FAX_LINE3_DEFAULT};
constexpr UINT kLineEdits[3] = {IDC_FAX_LINE1, IDC_FAX_LINE2, IDC_FAX_LINE3};
constexpr LPCWSTR kGuiKey = u"GUI";

}  // namespace

BEGIN_MESSAGE_MAP(CPrinterOptions, CPropertyPage)
  ON_BN_CLICKED(IDC_FIT_PAGE, OnFitMode)
  ON_BN_CLICKED(IDC_FIT_OPTIMAL, OnFitMode)
  ON_BN_CLICKED(IDC_INFO_OVERLAP, OnChanged)
  ON_CBN_SELCHANGE(IDC_INFO_POSITION, OnChanged)
  ON_EN_CHANGE(IDC_FAX_LINE1, OnChanged)
  ON_EN_CHANGE(IDC_FAX_LINE2, OnChanged)
  ON_EN_CHANGE(IDC_FAX_LINE3, OnChanged)
  ON_EN_CHANGE(IDC_LEFT_MARGIN, OnChanged)
END_MESSAGE_MAP()

CPrinterOptions::CPrinterOptions(const client::AppSettings& settings)
    : CPropertyPage(IDD_PRINT_LAYOUT),
      m_nFitMode(settings.printFitMode),
      m_bOverlap(settings.printOverlap),
      m_nInfoPosition(settings.printInfoPosition),
      m_nLeftMargin(settings.printLeftMargin) {
  CAppKey key;
  const bool open = key.Open(HKEY_CURRENT_USER, kGuiKey, KEY_READ) != FALSE;
  // The fallback works line by line, so one stored line can stand beside two defaults.
  for (int i = 0; i < 3; ++i)
    if (!open || !key.GetString(m_strLines[i], kLineNames[i])) m_strLines[i].LoadString(kLineDefaults[i]);
}

void CPrinterOptions::StoreSettings(client::AppSettings& settings) const {
  settings.printFitMode = m_nFitMode;
  settings.printOverlap = m_bOverlap;
  settings.printInfoPosition = m_nInfoPosition;
  settings.printLeftMargin = m_nLeftMargin;
}

BOOL CPrinterOptions::OnInitDialog() {
  // The places of the document information, in the order of the stored index.
  for (UINT id : {IDS_INFO_AT_TOP, IDS_INFO_AT_BOTTOM}) {
    // The strings must be in the combo box before the base OnInitDialog, whose data exchange
    // selects one by index.
    CString text;
    text.LoadString(id);
    SendDlgItemMessage(IDC_INFO_POSITION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
  }
  CPropertyPage::OnInitDialog();
  // The radio buttons are not part of DoDataExchange: they are set here and read back in
  // OnFitMode. Any stored mode but 1 shows as IDC_FIT_PAGE.
  CheckRadioButton(IDC_FIT_PAGE, IDC_FIT_OPTIMAL, m_nFitMode == 1 ? IDC_FIT_OPTIMAL : IDC_FIT_PAGE);
  return TRUE;
}

void CPrinterOptions::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
  DDX_Check(pDX, IDC_INFO_OVERLAP, m_bOverlap);
  DDX_CBIndex(pDX, IDC_INFO_POSITION, m_nInfoPosition);
  for (int i = 0; i < 3; ++i) {
    DDX_Text(pDX, kLineEdits[i], m_strLines[i]);
    if (i < 2) DDV_MaxChars(pDX, m_strLines[i], kMaxLine);
  }
  DDX_Text(pDX, IDC_LEFT_MARGIN, m_nLeftMargin);
  DDV_MinMaxInt(pDX, m_nLeftMargin, 0, kMaxMargin);
}

void CPrinterOptions::OnFitMode() {
  m_nFitMode = IsDlgButtonChecked(IDC_FIT_OPTIMAL) ? 1 : 0;
  SetModified(TRUE);
}

void CPrinterOptions::OnChanged() { SetModified(TRUE); }

// The framework has read and validated the active page's controls before this call, so the members
// are current.
BOOL CPrinterOptions::OnApply() {
  WriteLines();
  return CPropertyPage::OnApply();
}

void CPrinterOptions::WriteLines() const {
  CAppKey key;
  // Without the key the lines are silently not stored, and applying goes on.
  if (!key.Create(HKEY_CURRENT_USER, kGuiKey)) return;
  for (int i = 0; i < 3; ++i) key.SetString(m_strLines[i], kLineNames[i]);
}
