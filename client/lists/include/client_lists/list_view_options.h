// The "View Options" dialog of a message or contact list: grid lines, alternating row colour,
// automatic column sizing, the three journal preview options, font face and size. The caller
// sets the fields, runs the dialog and reads them back after OK; the dialog stores nothing.
#pragma once

#include "afxwin.h"
#include "faxview/colour_picker.h"
#include "faxview/font_combo.h"

class CDlgListViewOptions : public CDialog {
 public:
  static constexpr UINT IDD = 675;
  static constexpr int kMaxFace = 32;
  static constexpr int kSizes[] = {7, 8, 9, 10, 11, 12, 14};
  static constexpr int kDefaultSize = 8;

  explicit CDlgListViewOptions(CWnd* pParent = nullptr);

  BOOL m_bGridH = FALSE;
  BOOL m_bGridV = FALSE;
  BOOL m_bAltColors = FALSE;
  COLORREF m_crAltColor = 0;
  BOOL m_bColumnSizing = TRUE;
  BOOL m_bUnreadPreview = FALSE;
  BOOL m_bReadPreview = FALSE;
  BOOL m_bSubjectLine = FALSE;
  CString m_strFace;
  int m_nFontSize = 0;  // points

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnDefaultSettings();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowChecks();
  CFontCombo m_wndFace;
  CComboBox m_wndSize;
  CColourPicker m_wndColour;
};
