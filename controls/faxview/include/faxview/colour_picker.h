// The colour button of the viewer's dialogs: an owner-drawn push button showing its colour; a
// click opens the colour dialog and, when it closes, the button tells its parent with message
// kCpnCloseUp (wParam: the colour, lParam: the button's id). DDX_ColourPicker moves a COLORREF to
// and from such a button.
#pragma once

#include "afxwin.h"

inline constexpr UINT kCpnCloseUp = 2027;
// Private messages of the button: get (result) and set (wParam) its colour.
inline constexpr UINT kCpmGetColour = WM_USER + 0x7C1, kCpmSetColour = WM_USER + 0x7C2;

class CColourPicker : public CButton {
  DECLARE_DYNAMIC(CColourPicker)

 public:
  COLORREF GetColour() const { return m_crColour; }
  void SetColour(COLORREF colour);
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

 protected:
  afx_msg void OnClicked();
  afx_msg LRESULT OnGetColour(WPARAM, LPARAM);
  afx_msg LRESULT OnSetColour(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

  COLORREF m_crColour = 0;
  COLORREF m_arrCustom[16] = {};
};

void DDX_ColourPicker(CDataExchange* pDX, int nIDC, COLORREF& colour);
