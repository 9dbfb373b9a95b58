// The text bar and its transparent rich-edit controls.
#include "docking/text_wnd.h"

#include <algorithm>

// ---- CTransparentRichEditCtrl

BEGIN_MESSAGE_MAP(CTransparentRichEditCtrl, CRichEditCtrl)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

void CTransparentRichEditCtrl::RepaintParentUnder() {
  // The control has WS_EX_TRANSPARENT, so what lies behind its text is the parent's to draw. When
  // the text moves, the parent repaints that area at once, or old glyphs could stay on screen.
  CWnd* parent = GetParent();
  if (!parent) return;
  CRect r;
  GetWindowRect(&r);
  parent->ScreenToClient(&r);
  parent->InvalidateRect(&r, TRUE);
  parent->UpdateWindow();
}

BOOL CTransparentRichEditCtrl::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_BACK:
      case VK_PRIOR:
      case VK_NEXT:
      case VK_HOME:
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN:
        RepaintParentUnder();
        break;
      case 'C':
        if (::GetKeyState(VK_CONTROL) < 0) {
          // The copy is done here and the key goes no further, so an accelerator of the frame for
          // Ctrl+C does not see it.
          SendMessage(WM_COPY);
          return TRUE;
        }
        break;
      default:
        break;
    }
  }
  return CRichEditCtrl::PreTranslateMessage(msg);
}

void CTransparentRichEditCtrl::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
  CRichEditCtrl::OnHScroll(code, pos, bar);
  RepaintParentUnder();
}

void CTransparentRichEditCtrl::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  CRichEditCtrl::OnVScroll(code, pos, bar);
  RepaintParentUnder();
}

// ---- CTextWnd

IMPLEMENT_DYNAMIC(CTextWnd, CControlBar)

BEGIN_MESSAGE_MAP(CTextWnd, CControlBar)
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_CLOSE()
  ON_WM_DESTROY()
  ON_MESSAGE(WM_THEMECHANGED, OnThemeChanged)
END_MESSAGE_MAP()

CTextWnd::~CTextWnd() {
  // The window must go while the object is still a CTextWnd. In a base class destructor the
  // message map of this class is out of reach, and OnDestroy would not run.
  if (m_hWnd) DestroyWindow();
}

std::unique_ptr<CTransparentRichEditCtrl> CTextWnd::MakeControl(BOOL vscroll) {
  AfxInitRichEdit2();
  auto ctrl = std::make_unique<CTransparentRichEditCtrl>();
  DWORD style = WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  if (vscroll) style |= WS_VSCROLL;
  // The controls share kControlId, so they are told apart by line index and not by id. On failure
  // the caller gets null, and SetLine goes on without that control.
  if (!ctrl->Create(style, CRect(0, 0, 0, 0), this, kControlId)) return nullptr;
  ctrl->ModifyStyleEx(0, WS_EX_TRANSPARENT);
  ctrl->SendMessage(EM_SETTARGETDEVICE, 0, 0);  // wrap at the control's width
  return ctrl;
}

void CTextWnd::SetLine(BOOL heading, int index, LPCWSTR label, BOOL labelBold, LPCWSTR value, BOOL valueBold,
                       LPCWSTR third, BOOL thirdBold) {
  if (index < 0) AfxThrowInvalidArgException();
  if (index >= GetLineCount()) m_lines.resize(index + 1);
  m_nLastLine = std::max(m_nLastLine, index);
  TEXTINFO& line = m_lines[index];
  line.heading = heading ? 1 : 0;
  line.labelBold = labelBold ? 1 : 0;
  line.valueBold = valueBold ? 1 : 0;
  line.thirdBold = thirdBold ? 1 : 0;
  line.label = label ? label : u"";
  line.value = value ? value : u"";
  line.third = third ? third : u"";
  // Without a window only the texts and flags are kept. The controls are made by a SetLine call
  // for this line once the window exists.
  if (!m_hWnd) return;
  if (!line.valueCtrl) line.valueCtrl = MakeControl(TRUE);
  if (!line.labelCtrl) line.labelCtrl = MakeControl(FALSE);
  DockFonts& fonts = DockFonts::Get();
  if (line.valueCtrl) {
    line.valueCtrl->SetWindowText(line.value);
    line.valueCtrl->SetFont(line.valueBold ? &fonts.fontBold : &fonts.fontNormal, FALSE);
    // An empty value is hidden because Layout then lets the label run across the whole width.
    line.valueCtrl->ShowWindow(line.value.IsEmpty() ? SW_HIDE : SW_SHOW);
  }
  if (line.labelCtrl) {
    line.labelCtrl->SetWindowText(line.label);
    line.labelCtrl->SetFont(line.labelBold ? &fonts.fontBold : &fonts.fontNormal, FALSE);
  }
}

void CTextWnd::SetLineWindow(int line, CWnd* window) {
  // The bar does not own this window; Layout only moves it, and Clear forgets it.
  m_pLineWnd = window;
  m_nLineWnd = line;
}

BOOL CTextWnd::HasLineControls(int index) const {
  if (index < 0 || index >= GetLineCount()) AfxThrowInvalidArgException();
  const TEXTINFO& line = m_lines[index];
  return line.valueCtrl && ::IsWindow(line.valueCtrl->m_hWnd) && line.labelCtrl &&
         ::IsWindow(line.labelCtrl->m_hWnd);
}

CTransparentRichEditCtrl* CTextWnd::GetLabelCtrl(int index) const {
  if (index < 0 || index >= GetLineCount()) AfxThrowInvalidArgException();
  return m_lines[index].labelCtrl.get();
}

CTransparentRichEditCtrl* CTextWnd::GetValueCtrl(int index) const {
  if (index < 0 || index >= GetLineCount()) AfxThrowInvalidArgException();
  return m_lines[index].valueCtrl.get();
}

void CTextWnd::Clear() {
  for (int i = 0; i < GetLineCount(); ++i) SetLine(FALSE, i, u"", FALSE, u"", FALSE, u"", FALSE);
  m_crBack = ::GetSysColor(COLOR_BTNFACE);
  m_pLineWnd = nullptr;
  m_nLineWnd = 0;
  // Reset after the loop, because SetLine raises it again with each index.
  m_nLastLine = 0;
  if (m_hWnd) RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// Stacks the lines, moves their controls and returns the height used; a negative length means the
// present client width. Text is measured on a memory DC, so the height can be had before the
// window exists.
int CTextWnd::Layout(int length) {
  CRect client(0, 0, 0, 0);
  if (m_hWnd) GetClientRect(&client);
  const int baseRight = (length >= 0 ? client.left + length : client.right) - 5;
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  DockFonts& fonts = DockFonts::Get();
  CFont* oldFont = dc.SelectObject(&fonts.fontNormal);
  const int valueColumn = static_cast<int>(70 * fonts.dScale);
  constexpr UINT kMeasure = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
  constexpr UINT kPlace = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW;
  // Measures a text (a blank when empty) between left and right, at most kMaxTextHeight high.
  auto measure = [&](const CString& text, BOOL bold, int left, int right) {
    dc.SelectObject(bold ? &fonts.fontBold : &fonts.fontNormal);
    CRect r(left, 0, right, 0);
    const CString shown = text.IsEmpty() ? CString(u" ") : text;
    dc.DrawText(shown, &r, kMeasure);
    return std::min<int>(r.Height(), kMaxTextHeight);
  };
  // The attached window, when it belongs to this line, goes in front of the text.
  auto placeWindow = [&](int line, int& left, int& right, int y) {
    if (!m_pLineWnd || m_nLineWnd != line || !m_pLineWnd->m_hWnd) return;
    CRect w;
    m_pLineWnd->GetWindowRect(&w);
    m_pLineWnd->SetWindowPos(nullptr, left, y - 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    left += w.Width() + 3;
    right += w.Width() + 3;
  };

  int y = 2;
  for (int i = 0; i <= m_nLastLine && i < GetLineCount(); ++i) {
    TEXTINFO& line = m_lines[i];
    const bool hasValue = !line.value.IsEmpty();
    int left = 3, right = baseRight;
    if (!hasValue) placeWindow(i, left, right, y);
    const int labelHeight = measure(line.label, line.labelBold, left, right);
    // With dScale 1, length 300 and no attached window, the label spans 3 to 70 and the value 70
    // to 295.
    const int labelRight = hasValue ? static_cast<int>(70 * fonts.dScale + left - 3) : right;
    if (line.labelCtrl && line.labelCtrl->m_hWnd)
      line.labelCtrl->SetWindowPos(nullptr, left, y, labelRight - left, labelHeight, kPlace);

    left = valueColumn;
    right = baseRight;
    // Keeps the width positive in a very narrow bar: length 60 puts right at 55, which becomes 71.
    if (left >= right) right = left + 1;
    if (hasValue) placeWindow(i, left, right, y);
    const int valueHeight = measure(line.value, line.valueBold, left, right);
    if (line.valueCtrl && line.valueCtrl->m_hWnd)
      line.valueCtrl->SetWindowPos(nullptr, left, y, right - left, valueHeight, kPlace);
    // The taller text decides: heights 16 and 32 at y = 2 put the next line at 36.
    y += std::max(labelHeight, valueHeight) + 2;
  }
  dc.SelectObject(oldFont);
  return y;
}

// More than a measurement: the controls are moved for this width as well. CToolCap calls it
// through CControlBar to learn the height of an item that wraps.
CSize CTextWnd::CalcDynamicLayout(int length, DWORD) { return CSize(length, Layout(length)); }

BOOL CTextWnd::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  // The bar's own surface is drawn here, since OnPaint only validates. The theme is opened on
  // demand, which brings it back after OnThemeChanged has closed it.
  if (ThemeApi::Get().bActive && m_theme.Open(m_hWnd, u"Toolbar")) {
    m_theme.DrawBackground(dc->GetSafeHdc(), 0, 0, &client, nullptr);
  } else {
    CBrush back(m_crBack);
    dc->FillRect(&client, &back);
  }
  return TRUE;
}

void CTextWnd::OnPaint() { ValidateRect(nullptr); }

void CTextWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout(cx);
}

// Swallows WM_CLOSE, whose default handling would destroy the window.
void CTextWnd::OnClose() {}

void CTextWnd::DestroyControls() {
  for (TEXTINFO& line : m_lines) {
    // WM_DESTROY reaches the bar before its children are destroyed, so the control windows end
    // here first and their objects after them. The line texts are kept.
    if (line.labelCtrl && line.labelCtrl->m_hWnd) line.labelCtrl->DestroyWindow();
    if (line.valueCtrl && line.valueCtrl->m_hWnd) line.valueCtrl->DestroyWindow();
    line.labelCtrl.reset();
    line.valueCtrl.reset();
  }
}

void CTextWnd::OnDestroy() {
  DestroyControls();
  CControlBar::OnDestroy();
}

LRESULT CTextWnd::OnThemeChanged(WPARAM, LPARAM) {
  m_theme.Close();
  ThemeApi::UpdateThemeActive();
  return 0;
}
