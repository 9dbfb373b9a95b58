// The status bar: panes by id over the status bar control, the message pane, and the idle update
// of the panes (key indicators included).
#include <algorithm>
#include <vector>

#include "afxext.h"
#include "win32/text_buffer.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

// Keeps the panes in m_panes and mirrors them into the status bar control. SetIndicators fills the
// list, UpdateParts turns widths into part edges, and UpdatePaneText sends one pane's text and
// drawing style; the setters change the list first and then send what is affected. In the idle
// pass OnUpdateCmdUI offers each pane that is not a separator to the command target, and
// StatusPaneCmdUI writes the answer back through the same setters. Once panes exist, the window
// text messages are redirected to the first separator pane, so setting the window text changes the
// message pane.
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_MESSAGE(WM_GETTEXT, OnGetText)
  ON_MESSAGE(WM_GETTEXTLENGTH, OnGetTextLength)
  ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {

// Virtual keys of the lock indicators.
constexpr int kStatusVkNumLock = 0x90;
constexpr int kStatusVkScrollLock = 0x91;

// Room around a pane's text, inside its borders.
constexpr int kStatusPanePadding = 6;

struct StatusIndicatorText {
  UINT id;
  const char16_t* text;
  int virtualKey;  // 0: not a key indicator
};

// Texts of the standard indicators when the program's resources have none.
constexpr StatusIndicatorText kStatusIndicators[] = {
    {ID_INDICATOR_EXT, u"EXT", 0},        {ID_INDICATOR_CAPS, u"CAP", VK_CAPITAL},
    {ID_INDICATOR_NUM, u"NUM", kStatusVkNumLock}, {ID_INDICATOR_SCRL, u"SCRL", kStatusVkScrollLock},
    {ID_INDICATOR_OVR, u"OVR", 0},        {ID_INDICATOR_REC, u"REC", 0},
};

// Null for an id outside the table. SetIndicators uses the entry as a fallback text, the idle
// update for its lock key.
const StatusIndicatorText* StatusIndicatorOf(UINT id) {
  for (const auto& t : kStatusIndicators)
    if (t.id == id) return &t;
  return nullptr;
}

// The update state of one status pane (m_pOther the bar, m_nIndex the pane): enabled shows the
// text, checked makes the pane stand out, text replaces it.
class StatusPaneCmdUI : public CCmdUI {
 public:
  // Disabling hides the text but does not lose it: the pane keeps its string and UpdatePaneText
  // sends an empty one until the pane is enabled again.
  void Enable(BOOL bOn) override {
    m_bEnableChanged = TRUE;
    const UINT old = Bar().GetPaneStyle(Index());
    Bar().SetPaneStyle(Index(), bOn ? old & ~SBPS_DISABLED : old | SBPS_DISABLED);
  }
  void SetCheck(int nCheck) override {
    const UINT old = Bar().GetPaneStyle(Index());
    Bar().SetPaneStyle(Index(), nCheck ? old | SBPS_POPOUT : old & ~SBPS_POPOUT);
  }
  void SetText(LPCWSTR lpszText) override { Bar().SetPaneText(Index(), lpszText); }

 private:
  // The cast is unchecked, so m_pOther must be a CStatusBar; OnUpdateCmdUI sets it before the
  // first update.
  CStatusBar& Bar() const { return *static_cast<CStatusBar*>(m_pOther); }
  int Index() const { return static_cast<int>(m_nIndex); }
};

}  // namespace

CStatusBar::CStatusBar() { SetBorders(0, 0, 0, 0); }

// The window is destroyed while m_panes and this class's message handlers still exist. Clearing
// m_bAutoDelete first keeps the end of the window from deleting an object already in its
// destructor.
CStatusBar::~CStatusBar() {
  m_bAutoDelete = FALSE;
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) { return CreateEx(pParentWnd, 0, dwStyle, nID); }

BOOL CStatusBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, UINT nID) {
  if (m_hWnd) return FALSE;
  const DWORD windowStyle = PrepareBarStyle(dwStyle) | (dwCtrlStyle & 0xFFFF);
  if (!RegisterBarClasses(ICC_BAR_CLASSES)) return FALSE;
  if (!CWnd::Create(STATUSCLASSNAMEW, nullptr, windowStyle, CRect(0, 0, 0, 0), pParentWnd, nID)) return FALSE;
  // Panes set before the window existed reach the control here.
  UpdateParts();
  return TRUE;
}

CStatusBarCtrl& CStatusBar::GetStatusBarCtrl() const {
  m_ctrl.m_hWnd = m_hWnd;
  return m_ctrl;
}

// Measuring needs the control's font, so the result is 0 without a window; panes get their text
// widths only when SetIndicators runs after creation.
int CStatusBar::TextWidth(const CString& text) const {
  if (!m_hWnd || text.IsEmpty()) return 0;
  const win32::ScopedGetDC dc(m_hWnd);
  if (!dc) return 0;
  const win32::ScopedSelectObject with_font(dc.get(), reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
  SIZE extent{0, 0};
  ::GetTextExtentPoint32W(dc.get(), text.GetString(), text.GetLength(), &extent);
  return extent.cx;
}

// The panes are built in a local list, so an id with neither a resource string nor a standard text
// fails the call and leaves the old panes in place. A null array makes nIDCount separators.
BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
  if (nIDCount < 0) return FALSE;
  std::vector<Pane> panes(static_cast<std::size_t>(nIDCount));
  for (int i = 0; i < nIDCount; ++i) {
    Pane& pane = panes[static_cast<std::size_t>(i)];
    pane.nID = lpIDArray ? lpIDArray[i] : ID_SEPARATOR;
    if (pane.nID == ID_SEPARATOR) continue;
    if (!pane.strText.LoadString(pane.nID)) {
      const StatusIndicatorText* standard = StatusIndicatorOf(pane.nID);
      if (!standard) return FALSE;
      pane.strText = standard->text;
    }
    pane.cxText = TextWidth(pane.strText);
  }
  // The first pane, when it is a separator, is the message pane across the free width.
  if (!panes.empty() && panes[0].nID == ID_SEPARATOR) panes[0].nStyle = SBPS_NOBORDERS | SBPS_STRETCH;
  m_panes = std::move(panes);
  UpdateParts();
  return TRUE;
}

// Gives the first stretch pane the width the others leave. For a client width of 400, borders {0,
// 2, 2}, a stretch pane and text widths 30 and 24: fixed is 36 + 30 = 66, spare is 400 - 66 - 4 =
// 330, and the right edges are 330, 368 and 400.
void CStatusBar::UpdateParts() {
  if (!m_hWnd) return;
  if (m_panes.empty()) return;  // no panes: the control's own single part shows the window text
  // Horizontal border, vertical border and gap between parts; these values stand if the control
  // does not fill them in.
  int borders[3] = {0, 2, 2};
  SendMessage(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
  CRect client;
  GetClientRect(&client);
  const int n = GetCount();
  int fixed = 0;
  int stretch = -1;
  for (int i = 0; i < n; ++i) {
    const Pane& p = m_panes[static_cast<std::size_t>(i)];
    // A second stretch pane is treated as fixed and keeps its text width.
    if ((p.nStyle & SBPS_STRETCH) && stretch < 0)
      stretch = i;
    else
      fixed += p.cxText + kStatusPanePadding;
  }
  // When the fixed panes need more than the client width, the stretch pane shrinks to 0 and the
  // last panes run past the right edge.
  const int spare = std::max(0, static_cast<int>(client.Width()) - 2 * borders[0] - fixed - borders[2] * (n - 1));
  std::vector<int> rights(static_cast<std::size_t>(n));
  int x = borders[0];
  for (int i = 0; i < n; ++i) {
    const Pane& p = m_panes[static_cast<std::size_t>(i)];
    x += i == stretch ? spare : p.cxText + kStatusPanePadding;
    rights[static_cast<std::size_t>(i)] = x;
    x += borders[2];
  }
  SendMessage(SB_SETPARTS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(rights.data()));
  for (int i = 0; i < n; ++i) UpdatePaneText(i);
}

void CStatusBar::UpdatePaneText(int nIndex) {
  if (!m_hWnd || !ValidPane(nIndex)) return;
  const Pane& p = m_panes[static_cast<std::size_t>(nIndex)];
  // Only the drawing bits go to the control; SBPS_DISABLED and SBPS_STRETCH are the bar's own and
  // are masked out.
  const UINT type = p.nStyle & (SBT_NOBORDERS | SBT_POPOUT | SBT_OWNERDRAW);
  LPCWSTR text = (p.nStyle & SBPS_DISABLED) ? u"" : p.strText.GetString();
  SendMessage(SB_SETTEXTW, static_cast<WPARAM>(nIndex) | type, reinterpret_cast<LPARAM>(text));
}

// The first match wins, so asking for ID_SEPARATOR finds the message pane when it comes first.
int CStatusBar::CommandToIndex(UINT nIDFind) const {
  for (int i = 0; i < GetCount(); ++i)
    if (m_panes[static_cast<std::size_t>(i)].nID == nIDFind) return i;
  return -1;
}

UINT CStatusBar::GetItemID(int nIndex) const {
  return ValidPane(nIndex) ? m_panes[static_cast<std::size_t>(nIndex)].nID : ID_SEPARATOR;
}

void CStatusBar::GetItemRect(int nIndex, LPRECT lpRect) const {
  if (!m_hWnd || !ValidPane(nIndex) ||
      !SendMessage(SB_GETRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)))
    *lpRect = RECT{};
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
  if (!ValidPane(nIndex)) {
    nID = ID_SEPARATOR;
    nStyle = 0;
    cxWidth = 0;
    return;
  }
  const Pane& p = m_panes[static_cast<std::size_t>(nIndex)];
  nID = p.nID;
  nStyle = p.nStyle;
  cxWidth = p.cxText;
}

// cxWidth is the text width alone; UpdateParts adds the padding. The pane's text stays as it was.
void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
  if (!ValidPane(nIndex)) return;
  Pane& p = m_panes[static_cast<std::size_t>(nIndex)];
  p.nID = nID;
  p.nStyle = nStyle;
  p.cxText = std::max(cxWidth, 0);
  UpdateParts();
}

UINT CStatusBar::GetPaneStyle(int nIndex) const {
  return ValidPane(nIndex) ? m_panes[static_cast<std::size_t>(nIndex)].nStyle : 0;
}

// An unchanged style sends nothing, which keeps the repeated idle updates from repainting. Only a
// change of the stretch bit moves part edges; other changes need just this pane sent again.
void CStatusBar::SetPaneStyle(int nIndex, UINT nStyle) {
  if (!ValidPane(nIndex) || m_panes[static_cast<std::size_t>(nIndex)].nStyle == nStyle) return;
  const bool widthChange = ((m_panes[static_cast<std::size_t>(nIndex)].nStyle ^ nStyle) & SBPS_STRETCH) != 0;
  m_panes[static_cast<std::size_t>(nIndex)].nStyle = nStyle;
  if (widthChange)
    UpdateParts();
  else
    UpdatePaneText(nIndex);
}

CString CStatusBar::GetPaneText(int nIndex) const {
  return ValidPane(nIndex) ? m_panes[static_cast<std::size_t>(nIndex)].strText : CString();
}

// A null text counts as empty, and an equal text succeeds without a repaint. The pane's width does
// not follow the new text; SetPaneInfo changes it.
BOOL CStatusBar::SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate) {
  if (!ValidPane(nIndex)) return FALSE;
  Pane& p = m_panes[static_cast<std::size_t>(nIndex)];
  const CString text(lpszNewText ? lpszNewText : u"");
  if (p.strText == text) return TRUE;
  p.strText = text;
  UpdatePaneText(nIndex);
  if (bUpdate && m_hWnd) UpdateWindow();
  return TRUE;
}

CSize CStatusBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  // As high as the control draws itself: the font's height, a margin and its borders.
  TEXTMETRICW tm{};
  // Height assumed when there is no device context. With borders {0, 2, 2} it adds 13 + 6 + 4 = 23
  // to the base size.
  tm.tmHeight = 13;
  // Without a window no context is taken, because GetDC on a null handle would give the screen's.
  if (const win32::ScopedGetDC dc(m_hWnd, m_hWnd ? ::GetDC(m_hWnd) : nullptr); dc) {
    const win32::ScopedSelectObject with_font(dc.get(), reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
    ::GetTextMetricsW(dc.get(), &tm);
  }
  int borders[3] = {0, 2, 2};
  if (m_hWnd) SendMessage(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
  CSize size = CControlBar::CalcFixedLayout(bStretch, bHorz);
  size.cy += tm.tmHeight + 6 + 2 * borders[1];
  return size;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL) {
  StatusPaneCmdUI state;
  state.m_pOther = this;
  state.m_nIndexMax = static_cast<UINT>(GetCount());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = m_panes[state.m_nIndex].nID;
    if (state.m_nID == ID_SEPARATOR) continue;
    // Panes are not commands: one without a handler keeps its state.
    if (state.DoUpdate(pTarget, FALSE)) continue;
    // The low bit of GetKeyState is the toggle state. It is used only when the target did not
    // handle the pane, so a program's own handler overrides the lock key.
    if (const StatusIndicatorText* key = StatusIndicatorOf(state.m_nID); key && key->virtualKey)
      state.Enable((::GetKeyState(key->virtualKey) & 1) != 0);
  }
}

// Without panes the control keeps the text itself. With panes but no separator there is nowhere to
// put it, and the call answers FALSE.
LRESULT CStatusBar::OnSetText(WPARAM, LPARAM lParam) {
  if (m_panes.empty()) return Default();
  const int i = CommandToIndex(ID_SEPARATOR);
  if (i < 0) return FALSE;
  return SetPaneText(i, reinterpret_cast<LPCWSTR>(lParam));
}

LRESULT CStatusBar::OnGetText(WPARAM wParam, LPARAM lParam) {
  if (m_panes.empty()) return Default();
  auto* buffer = reinterpret_cast<LPWSTR>(lParam);
  const int size = static_cast<int>(wParam);
  if (!buffer || size <= 0) return 0;
  // With no separator the index is -1, for which GetPaneText gives an empty string.
  const CString text = GetPaneText(CommandToIndex(ID_SEPARATOR));
  const int n = static_cast<int>(win32::CopyToBuffer(buffer, static_cast<std::size_t>(size), text.Str()));
  return n;
}

LRESULT CStatusBar::OnGetTextLength(WPARAM, LPARAM) {
  if (m_panes.empty()) return Default();
  return GetPaneText(CommandToIndex(ID_SEPARATOR)).GetLength();
}

void CStatusBar::OnSize(UINT, int, int) {
  // The control must take its new size first, since UpdateParts reads the client width to size the
  // stretch pane.
  Default();
  UpdateParts();
}
