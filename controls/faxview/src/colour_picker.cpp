/*
 * Draws a button filled with its current colour and lets the user change it through the system
 * colour dialog. The control holds the colour; other code reads and sets it by window message,
 * which is how DDX_ColourPicker reaches it from a window handle alone. A click ends with
 * kCpnCloseUp being sent to the parent.
 */
#include "faxview/colour_picker.h"

#include "win32/commdlg.h"

IMPLEMENT_DYNAMIC(CColourPicker, CButton)

BEGIN_MESSAGE_MAP(CColourPicker, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, OnClicked)
ON_MESSAGE(kCpmGetColour, OnGetColour)
ON_MESSAGE(kCpmSetColour, OnSetColour)
END_MESSAGE_MAP()

void CColourPicker::SetColour(COLORREF colour) {
  m_crColour = colour;
  if (m_hWnd) Invalidate();
}

LRESULT CColourPicker::OnGetColour(WPARAM, LPARAM) { return static_cast<LRESULT>(m_crColour); }

LRESULT CColourPicker::OnSetColour(WPARAM colour, LPARAM) {
  SetColour(static_cast<COLORREF>(colour));
  return 0;
}

void CColourPicker::OnClicked() {
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = GetParent() ? GetParent()->GetSafeHwnd() : nullptr;
  cc.rgbResult = m_crColour;
  cc.lpCustColors = m_arrCustom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  // A cancelled dialog leaves the colour alone, yet the parent is told all the same. The colour is
  // stored first because the parent may read it back while handling the message.
  if (ChooseColorW(&cc)) SetColour(cc.rgbResult);
  if (CWnd* parent = GetParent())
    parent->SendMessage(kCpnCloseUp, static_cast<WPARAM>(m_crColour), static_cast<LPARAM>(GetDlgCtrlID()));
}

void CColourPicker::DrawItem(LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  CRect rc(dis->rcItem);
  dc->DrawEdge(rc, (dis->itemState & ODS_SELECTED) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  rc.DeflateRect(4, 4);
  CBrush brush;
  brush.CreateSolidBrush((dis->itemState & ODS_DISABLED) ? ::GetSysColor(COLOR_BTNFACE) : m_crColour);
  dc->FillRect(rc, &brush);
  if (dis->itemState & ODS_FOCUS) {
    rc.InflateRect(2, 2);
    dc->DrawFocusRect(rc);
  }
}

void DDX_ColourPicker(CDataExchange* pDX, int nIDC, COLORREF& colour) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h) return;
  if (pDX->m_bSaveAndValidate)
    colour = static_cast<COLORREF>(::SendMessageW(h, kCpmGetColour, 0, 0));
  else
    ::SendMessageW(h, kCpmSetColour, static_cast<WPARAM>(colour), 0);
}
