// The font dialog of the stamp editor and the message editors: face, style, size,
// strike-through, underline and colour with a live sample; and the exchange of a combo box
// selection by item data that it uses.
#pragma once

#include "afxwin.h"
#include "faxview/colour_picker.h"
#include "faxview/faxview_ids.h"

// The index of the first entry whose item data equals value, or -1.
int FindComboItemByData(HWND combo, DWORD_PTR value);
inline int FindComboItemByData(CComboBox* combo, DWORD_PTR value) {
  return FindComboItemByData(combo ? combo->GetSafeHwnd() : nullptr, value);
}
// Saving: value = the item data of the selected entry (unchanged without a selection). Loading:
// selects the first entry with that data, or none.
void DDX_CBItemData(CDataExchange* pDX, int nIDC, int& value);

class CFontPage : public CDialog {
 public:
  // Without lf the desktop's font is taken. The height is shown as given (callers pass a
  // positive one).
  CFontPage(CWnd* parent, const LOGFONTW* lf);

  // Style of a weight and italic flag: 0 regular, 1 bold, 2 italic, 3 bold italic.
  static int StyleOf(LONG weight, BYTE italic);
  // The LOGFONT of the sample.
  void GetLogFont(LOGFONTW* lf);

  CString m_strFace;
  CString m_strSize;
  int m_nStyle = 0;
  BOOL m_bStrikeOut = FALSE;
  BOOL m_bUnderline = FALSE;
  COLORREF m_crColor = 0;
  CFont m_fontSample;
  CBrush m_brSample;
  int m_nLogPixelsY = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  afx_msg void UpdateSample();
  afx_msg LRESULT OnColourCloseUp(WPARAM, LPARAM);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  DECLARE_MESSAGE_MAP()

  CColourPicker m_btnColor;
  CComboBox m_cbFace, m_cbStyle, m_cbSize;
};
