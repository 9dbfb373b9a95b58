/*
 * Passes the focus on from a dummy edit and paints a static's text over a background of its own.
 * The edit reacts to its own EN_SETFOCUS, reflected by the parent. The static opens its theme
 * while painting and drops it when the theme changes.
 */
#include "client_controls/focus_helpers.h"

#include <utility>

namespace {
// One hook is shared by all dummies; an empty one leaves the focus where it is.
std::function<bool(CWnd*)>& FallbackFocus() {
  static std::function<bool(CWnd*)> hook;
  return hook;
}
}  // namespace

// ---- CEditDummy

IMPLEMENT_DYNAMIC(CEditDummy, CEdit)

BEGIN_MESSAGE_MAP(CEditDummy, CEdit)
  ON_CONTROL_REFLECT(EN_SETFOCUS, OnGotFocus)
END_MESSAGE_MAP()

void CEditDummy::SetFallbackFocus(std::function<bool(CWnd*)> hook) { FallbackFocus() = std::move(hook); }

void CEditDummy::OnGotFocus() {
  // First match wins: command, then focus target, then hook. The command is posted, so it runs
  // after this focus change.
  if (m_nCommand != 0 && m_pCommandTarget != nullptr) {
    m_pCommandTarget->PostMessage(WM_COMMAND, m_nCommand, 0);
  } else if (m_pFocusTarget != nullptr) {
    m_pFocusTarget->SetFocus();
  } else if (FallbackFocus()) {
    CWnd* parent = GetParent();
    FallbackFocus()(parent != nullptr ? parent->GetParent() : nullptr);
  }
}

// ---- CStaticWhite

IMPLEMENT_DYNAMIC(CStaticWhite, CStatic)

BEGIN_MESSAGE_MAP(CStaticWhite, CStatic)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_MESSAGE(WM_THEMECHANGED, OnThemeChanged)
END_MESSAGE_MAP()

void CStaticWhite::OnPaint() {
  if (!m_bOwnPaint) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(&rect);
  if (ThemeApi::Get().bActive) m_theme.Open(m_hWnd, m_bTabLook ? u"Tab" : u"Toolbar");
  if (!m_theme.IsOpen())
    dc.FillSolidRect(&rect, ::GetSysColor(COLOR_BTNFACE));
  else if (!m_bTabLook)
    m_theme.DrawBackground(dc.GetSafeHdc(), 0, 0, &rect, nullptr);
  CString text;
  GetWindowText(text);
  if (text.IsEmpty()) return;
  CFont* old = dc.SelectObject(&DockFonts::Get().fontNormal);
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(text, &rect, DT_LEFT | DT_TOP | DT_WORDBREAK);
  dc.SelectObject(old);
}

BOOL CStaticWhite::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CStaticWhite::OnThemeChanged(WPARAM, LPARAM) {
  // The repaint requested below opens the theme again if theming is active.
  m_theme.Close();
  Invalidate();
  return 0;
}
