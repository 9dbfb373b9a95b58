// The page editor's small dialogs: line and fill attributes of a drawing object, the number of a
// page to insert, and the text dialog (text, font, size, style, alignment and colours of a text
// object), with the range check that reports through an owner window.
#pragma once

#include "afxcmn.h"
#include "afxwin.h"
#include "faxview/colour_picker.h"
#include "faxview/faxview_ids.h"
#include "faxview/font_combo.h"

// The text dialog's one limit for the text: what the user may type and what the member keeps.
inline constexpr int kTextObjectLimit = 8200;
// Strings of the text dialog's style and alignment lists (4 each, in list order).
inline constexpr UINT IDS_TEXT_STYLE_FIRST = 13040, IDS_TEXT_ALIGN_FIRST = 13044;
// The framework's integer-range prompt ("%1", "%2": the bounds).
inline constexpr UINT kIntRangePrompt = 61714;

// While saving: when value is outside min ... max, shows the framework's range prompt (warning
// icon) through the shared message box owned by owner, or as an application message box when
// owner has no window, and fails the exchange (the focus returns to the field).
void DDV_RangeWithOwner(CDataExchange* pDX, long value, long min, long max, CWnd* owner);

class CDlgFaxobject : public CDialog {
 public:
  explicit CDlgFaxobject(CWnd* parent = nullptr) : CDialog(IDD_FAXOBJECT, parent) {}

  COLORREF m_crLine = 0;
  COLORREF m_crFill = 0;
  BOOL m_bTransparent = FALSE;
  int m_nLineWidth = 1;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  CColourPicker m_btnLine, m_btnFill;
  CButton m_chkTransparent;
  CEdit m_editWidth;
  CSpinButtonCtrl m_spinWidth;
};

class CDlgNewfaxpage : public CDialog {
 public:
  explicit CDlgNewfaxpage(CWnd* parent = nullptr) : CDialog(IDD_NEWFAXPAGE, parent) {}

  long m_nPage = 1;
  int m_nPageCount = 0;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
};

class CTextoptionsDlg : public CDialog {
 public:
  explicit CTextoptionsDlg(CWnd* parent = nullptr) : CDialog(IDD_TEXTOPTIONS, parent) {}

  bool m_bFixedSizes = false;
  LOGFONTA m_lf{};
  int m_nAlign = 0;
  BOOL m_bTextEditable = TRUE;
  BOOL m_bRequireText = TRUE;
  CString m_strText;
  COLORREF m_crText = 0;
  COLORREF m_crBack = 0;

  // Style index <-> weight (400, 500, 600, 700; others show as 0) and alignment index <->
  // alignment (0, 1, 2, justified; others show as 0).
  static int StyleIndexOfWeight(LONG weight);
  static LONG WeightOfStyleIndex(int index);
  static int AlignIndexOfAlign(int align);
  static int AlignOfAlignIndex(int index);

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnTextChange();
  afx_msg void OnFontChange();
  afx_msg void OnSizeDropDown();
  afx_msg void OnSizeChange();
  afx_msg void OnStyleChange();
  afx_msg LRESULT OnColourCloseUp(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void RebuildFont();
  void UpdateOkButton();
  // The size shown, checked: 11008 / 11009 and the last size for a wrong one.
  int CheckedSize();
  // Takes the font list's current text as the face of m_lf.
  void ApplyFace();

  CFont m_font;
  CFontCombo m_fontList;
  CSizeCombo m_sizeList;
  CColourPicker m_btnText, m_btnBack;
  CComboBox m_cbStyle, m_cbAlign;
  int m_nStyleIndex = -1;
  int m_nAlignIndex = -1;
  bool m_bInitialising = false;
};
