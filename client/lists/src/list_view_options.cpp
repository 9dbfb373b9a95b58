/*
 * Runs the dialog for a list's grid, colour, font and preview options. The caller sets the member
 * fields beforehand; OnInitDialog copies them into the controls, and OnOK copies the controls back
 * for the caller to read.
 */
#include "client_lists/list_view_options.h"

#include "../res/lists_res.h"
#include "client_framework/services.h"
#include "docking/dock_theme.h"

BEGIN_MESSAGE_MAP(CDlgListViewOptions, CDialog)
  ON_BN_CLICKED(IDC_LVO_DEFAULTS, OnDefaultSettings)
END_MESSAGE_MAP()

CDlgListViewOptions::CDlgListViewOptions(CWnd* pParent) : CDialog(IDD, pParent) {}

void CDlgListViewOptions::ShowChecks() {
  CheckDlgButton(IDC_LVO_GRID_H, m_bGridH ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_LVO_GRID_V, m_bGridV ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_LVO_ALT_COLORS, m_bAltColors ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_LVO_COLUMN_SIZING, m_bColumnSizing ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_LVO_UNREAD_PREVIEW, m_bUnreadPreview ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_LVO_READ_PREVIEW, m_bReadPreview ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_LVO_SUBJECT_LINE, m_bSubjectLine ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CDlgListViewOptions::OnInitDialog() {
  CDialog::OnInitDialog();
  // The controls exist only once the dialog window does, and they must be attached before the
  // calls below use them.
  m_wndFace.SubclassDlgItem(IDC_LVO_FONT, this);
  m_wndSize.SubclassDlgItem(IDC_LVO_FONT_SIZE, this);
  m_wndColour.SubclassDlgItem(IDC_LVO_ALT_COLOR, this);
  m_wndColour.SetColour(m_crAltColor);
  ShowChecks();
  m_wndFace.LimitText(kMaxFace);
  {
    // The block ends the life of the device context as soon as the fonts are listed, which
    // releases it.
    CClientDC dc(this);
    m_wndFace.FillFonts(&dc);
  }
  // Comes after FillFonts so that the face is looked up in a filled list.
  m_wndFace.SelectFont(m_strFace, DEFAULT_CHARSET);
  for (int size : kSizes) {
    CString text;
    text.Format(u"%d", size);
    m_wndSize.AddString(text);
  }
  CString size;
  size.Format(u"%d", m_nFontSize);
  // A size that is not in kSizes is not found; the resulting -1 clears the selection.
  m_wndSize.SetCurSel(m_wndSize.FindStringExact(-1, size));
  m_wndFace.SetFont(&DockFonts::Get().fontNormal);
  m_wndSize.SetFont(&DockFonts::Get().fontNormal);
  // The old platforms' lists have no previews.
  client::AppServices* app = client::App();
  const int platform = app != nullptr ? app->PlatformClass() : 0;
  // Without an application object platform is 0, so the previews stay available. A disabled box
  // keeps its check mark, and OnOK still reads it.
  if (platform == 1 || platform == 2) {
    GetDlgItem(IDC_LVO_UNREAD_PREVIEW)->EnableWindow(FALSE);
    GetDlgItem(IDC_LVO_READ_PREVIEW)->EnableWindow(FALSE);
  }
  return TRUE;
}

// Only the controls change: Cancel afterwards leaves the caller's fields as they were.
void CDlgListViewOptions::OnDefaultSettings() {
  for (int id : {IDC_LVO_GRID_H, IDC_LVO_GRID_V, IDC_LVO_ALT_COLORS, IDC_LVO_UNREAD_PREVIEW, IDC_LVO_READ_PREVIEW,
                 IDC_LVO_SUBJECT_LINE})
    CheckDlgButton(id, BST_UNCHECKED);
  // Column sizing is the one option that is on by default. The alternate colour itself keeps its
  // current choice; only its check box is cleared.
  CheckDlgButton(IDC_LVO_COLUMN_SIZING, BST_CHECKED);
  LOGFONTW lf{};
  DockFonts::Get().fontNormal.GetLogFont(&lf);
  m_wndFace.SelectFont(lf.lfFaceName, DEFAULT_CHARSET);
  CString size;
  size.Format(u"%d", kDefaultSize);
  m_wndSize.SetCurSel(m_wndSize.FindStringExact(-1, size));
}

void CDlgListViewOptions::OnOK() {
  m_wndFace.GetWindowText(m_strFace);
  m_strFace = m_strFace.Left(kMaxFace);
  CString size;
  m_wndSize.GetWindowText(size);
  int points = 0;
  // Reads leading digits only: "12pt" gives 12, and empty text or "abc" gives 0. Stopping once
  // points reaches 1000 prevents overflow, so "12345" ends as 1234.
  for (int i = 0; i < size.GetLength() && size[i] >= u'0' && size[i] <= u'9' && points < 1000; ++i)
    points = points * 10 + (size[i] - u'0');
  m_nFontSize = points;
  m_bGridH = IsDlgButtonChecked(IDC_LVO_GRID_H) == BST_CHECKED;
  m_bGridV = IsDlgButtonChecked(IDC_LVO_GRID_V) == BST_CHECKED;
  m_bAltColors = IsDlgButtonChecked(IDC_LVO_ALT_COLORS) == BST_CHECKED;
  m_bColumnSizing = IsDlgButtonChecked(IDC_LVO_COLUMN_SIZING) == BST_CHECKED;
  m_bUnreadPreview = IsDlgButtonChecked(IDC_LVO_UNREAD_PREVIEW) == BST_CHECKED;
  m_bReadPreview = IsDlgButtonChecked(IDC_LVO_READ_PREVIEW) == BST_CHECKED;
  m_bSubjectLine = IsDlgButtonChecked(IDC_LVO_SUBJECT_LINE) == BST_CHECKED;
  m_crAltColor = m_wndColour.GetColour();
  // The base class closes the dialog, so the controls are read before this call.
  CDialog::OnOK();
}
