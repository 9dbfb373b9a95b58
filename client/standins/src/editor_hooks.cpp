/*
 * Supplies two views for editing: one finds its innermost editing window, the other unpacks a
 * format bar message into button states. The rich-text view keeps the latest states in
 * m_buttonStates and logs the raw message.
 */
#include "client_standins/editor_hooks.h"

IMPLEMENT_DYNCREATE(CHTMLEditView, CView)
IMPLEMENT_DYNCREATE(CRtfView, CView)

CHTMLEditView::PrintHost& CHTMLEditView::ThePrintHost() {
  static PrintHost host;
  return host;
}

HWND CHTMLEditView::EditingSurface() const {
  HWND h = m_hWnd;
  // Takes the first child at each of three levels; a missing level stops the walk and gives null.
  for (int depth = 0; depth < 3 && h; ++depth) h = ::GetWindow(h, GW_CHILD);
  return h;
}

BEGIN_MESSAGE_MAP(CRtfView, CView)
  ON_MESSAGE(CRtfView::kFormatBarState, OnFormatBarState)
END_MESSAGE_MAP()

std::array<CRtfView::ButtonState, 7> CRtfView::DecodeFormatBarState(LPARAM bits) {
  const unsigned valid = LOWORD(bits), values = HIWORD(bits);
  std::array<ButtonState, 7> states{};
  for (unsigned i = 0; i < states.size(); ++i) {
    const unsigned bit = 1u << i;
    // Validity is tested first, so bits 65537 (0x00010001) give On for button 0 and Indeterminate
    // for the other six.
    states[i] = !(valid & bit) ? ButtonState::Indeterminate : (values & bit) ? ButtonState::On : ButtonState::Off;
  }
  return states;
}

standins::CallLog& CRtfView::Log() {
  static standins::CallLog log;
  return log;
}

LRESULT CRtfView::OnFormatBarState(WPARAM barId, LPARAM bits) {
  m_buttonStates = DecodeFormatBarState(bits);
  Log().Add("FormatBarState", static_cast<unsigned long long>(barId), static_cast<unsigned long long>(bits));
  return 1;
}
