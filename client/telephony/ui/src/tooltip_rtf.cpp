/*
 * Shows a popup with rich text, sized to its content, with an optional icon, extra controls and
 * clickable links. Show creates the window and its edit control and streams the text in; the
 * control's resize request then drives OnRequestResize, which does the layout and placement.
 * AddControl and MakeLink work on the existing windows, so they come after Show. The popup closes
 * on a click outside a link, on mouse movement or from the timer, and OnDestroy reports that to
 * the notify target. The OverLink flag is shared by all tooltips and carries the link state from
 * OnLink to the edit control's mouse handlers.
 */
#include "telephony_ui/tooltip_rtf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "win32/sysmetrics.h"

namespace telephony {

namespace {

constexpr char16_t kClassName[] = u"TooltipRtfClass";
constexpr LONG kLinkSearchEnd = 10000;

// The class is checked first because CB_GETDROPPEDSTATE has a meaning just for combo boxes.
// OnTimer uses this to keep the tooltip open while the user picks from a dropped list that may
// reach outside it.
bool IsOpenComboBox(HWND h) {
  if (!h) return false;
  char16_t name[32] = {};
  ::GetClassNameW(h, name, 32);
  return CString(name).CompareNoCase(u"ComboBox") == 0 && ::SendMessageW(h, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

// The mask names the attributes to change and the effects give their new values; the colour counts
// only when the mask holds CFM_COLOR. The range stays selected afterwards, so the caller has to
// reset the selection.
void SetEffects(CRichEditCtrl& edit, LONG from, LONG to, DWORD mask, DWORD effects, COLORREF color = 0) {
  if (to <= from) return;
  edit.SetSel(from, to);
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  format.dwMask = mask;
  format.dwEffects = effects;
  format.crTextColor = color;
  edit.SetSelectionCharFormat(format);
}

}  // namespace

// Touching an edge counts as outside. With a width of 200 and an area ending at 1000, a left of
// 900 becomes 800 minus the edge distance. The right and bottom corrections run last, so a window
// larger than the area sticks out at the left or top.
RECT KeepInside(RECT window, const RECT& area) {
  const LONG width = window.right - window.left, height = window.bottom - window.top;
  if (window.left <= area.left) window.left = area.left + kTooltipEdgeDistance;
  if (window.left + width >= area.right) window.left = area.right - kTooltipEdgeDistance - width;
  if (window.top <= area.top) window.top = area.top + kTooltipEdgeDistance;
  if (window.top + height >= area.bottom) window.top = area.bottom - kTooltipEdgeDistance - height;
  window.right = window.left + width;
  window.bottom = window.top + height;
  return window;
}

// --- CTipRichEditCtrl ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTipRichEditCtrl, CRichEditCtrl)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CTipRichEditCtrl::CTipRichEditCtrl() : arrow_(::LoadCursorW(nullptr, IDC_ARROW)) {}

// Windows sends the cursor update before the move, and its link notification sets the flag.
// Clearing it after each move means that the next one has to prove the link again.
void CTipRichEditCtrl::OnMouseMove(UINT flags, CPoint point) {
  if (!CTooltipRtf::OverLink() && ::GetCursor() != arrow_) ::SetCursor(arrow_);
  CRichEditCtrl::OnMouseMove(flags, point);
  CTooltipRtf::OverLink() = false;
}

// The control reports formats for the selection, so the character is selected for a moment and the
// old selection put back; that is why constness is cast away. A point past the text is no link.
bool CTipRichEditCtrl::IsLinkAt(CPoint point) const {
  const int at = CharFromPos(point);
  if (at < 0 || at >= GetTextLength()) return false;
  CHARRANGE old{};
  GetSel(old);
  auto* self = const_cast<CTipRichEditCtrl*>(this);
  self->SetSel(at, at + 1);
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  GetSelectionCharFormat(format);
  self->SetSel(old);
  return (format.dwEffects & CFE_LINK) != 0;
}

void CTipRichEditCtrl::OnLButtonDown(UINT flags, CPoint point) {
  // The flag comes from the link notification of the cursor update; the text under the point
  // decides as well when the mouse moved after that update.
  if (CTooltipRtf::OverLink() || IsLinkAt(point)) {
    CRichEditCtrl::OnLButtonDown(flags, point);
    return;
  }
  // Destroying the parent destroys this control as well, so nothing may use the window after this
  // call.
  if (CWnd* tooltip = GetParent()) tooltip->DestroyWindow();
}

// --- CTooltipRtf ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTooltipRtf, CWnd)
  ON_NOTIFY(EN_REQUESTRESIZE, kTooltipEditId, OnRequestResize)
  ON_NOTIFY(EN_LINK, kTooltipEditId, OnLink)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_TIMER()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CTooltipRtf::CTooltipRtf() = default;

// Done here because in the base destructor the object is no longer a CTooltipRtf, and OnDestroy
// would not run.
CTooltipRtf::~CTooltipRtf() {
  if (m_hWnd) DestroyWindow();
}

bool& CTooltipRtf::OverLink() {
  static bool overLink = false;
  return overLink;
}

ATOM CTooltipRtf::RegisterWindowClass() {
  static ATOM atom = 0;
  if (atom) return atom;
  WNDCLASSW wc{};
  wc.style = CS_DROPSHADOW | CS_SAVEBITS | CS_DBLCLKS;
  wc.lpfnWndProc = AfxWndProc;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = kClassName;
  atom = ::RegisterClassW(&wc);
  // The second attempt covers a system that refuses the shadow style. If both fail, atom stays 0
  // and the next call tries again.
  if (!atom) {
    wc.style &= ~CS_DROPSHADOW;
    atom = ::RegisterClassW(&wc);
  }
  return atom;
}

// The control calls this until it gets no more bytes. A text of 10000 bytes with a buffer of 4096
// goes out as 4096, 4096, 1808 and then 0. Returning 0 means no error.
DWORD CALLBACK CTooltipRtf::StreamCallback(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* done) {
  auto* self = reinterpret_cast<CTooltipRtf*>(cookie);
  const size_t left = self->rtf_.size() - std::min(self->streamPosition_, self->rtf_.size());
  const size_t n = std::min(left, static_cast<size_t>(std::max<LONG>(count, 0)));
  std::memcpy(buffer, self->rtf_.data() + self->streamPosition_, n);
  self->streamPosition_ += n;
  *done = static_cast<LONG>(n);
  return 0;
}

BOOL CTooltipRtf::Show(const std::string& rtf, POINT position, CWnd* parent, int notifyId, bool closeOnMove,
                       UINT elapseMs, UINT iconId, bool useWorkArea) {
  AfxInitRichEdit2();
  rtf_ = rtf;
  showPosition_ = position;
  streamPosition_ = 0;
  links_.clear();
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, MAKEINTATOM(RegisterWindowClass()), u"", WS_POPUP, 0, 0, 10,
                10, parent ? parent->GetSafeHwnd() : nullptr, nullptr))
    return FALSE;
  notifyId_ = notifyId;
  useWorkArea_ = useWorkArea;
  if (iconId) {
    HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(iconId));
    if (icon) SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
  // Not WS_EX_TRANSPARENT: the window core passes the mouse through such children, and the
  // control paints its own background in the tooltip's colour anyway.
  edit_.CreateEx(0, RICHEDIT_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE,
                 CRect(0, 0, 500, 1000), this, kTooltipEditId);
  edit_.SetOptions(ECOOP_OR, ECO_READONLY);
  background_ = ::GetSysColor(COLOR_INFOBK);
  edit_.SetBackgroundColor(FALSE, background_);
  // Set before the text is streamed in, so that the resize request the text causes is reported to
  // OnRequestResize.
  edit_.SetEventMask(edit_.GetEventMask() | ENM_REQUESTRESIZE | ENM_LINK);
  // A line width of 1 turns wrapping off, so the first resize request carries the natural width of
  // the text.
  edit_.SetTargetDevice(nullptr, 1);
  edit_.SendMessage(EM_AUTOURLDETECT, TRUE, 0);
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(this);
  stream.pfnCallback = StreamCallback;
  edit_.StreamIn(SF_RTF, stream);
  edit_.Invalidate();
  ShowWindow(SW_SHOWNOACTIVATE);
  if (elapseMs) timer_ = SetTimer(kTooltipTimerId, elapseMs, nullptr);
  closeOnMove_ = closeOnMove;
  ::GetCursorPos(&openingCursor_);
  return TRUE;
}

// The pointer is kept but not owned: the control has to live as long as the tooltip's window. It
// gets its place at the next resize request.
void CTooltipRtf::AddControl(CWnd* control) {
  controls_.push_back(control);
  control->SetParent(this);
}

bool CTooltipRtf::MakeLink(const CString& prefix, const CString& text) {
  if (!edit_.GetSafeHwnd()) return false;
  FINDTEXTEXW find{};
  find.chrg = {0, kLinkSearchEnd};
  if (!prefix.IsEmpty()) {
    find.lpstrText = prefix.GetString();
    if (edit_.FindText(FR_DOWN | FR_MATCHCASE, &find) < 0) return false;
    // The search for the text goes on behind the prefix: with "Tel: " and "301", an earlier "301"
    // in the text is passed over.
    find.chrg.cpMin = find.chrgText.cpMax;
  }
  find.lpstrText = text.GetString();
  if (edit_.FindText(FR_DOWN | FR_MATCHCASE, &find) < 0) return false;
  const CHARRANGE link = find.chrgText;
  SetEffects(edit_, link.cpMin, link.cpMax, CFM_LINK | CFM_UNDERLINE | CFM_PROTECTED | CFM_COLOR,
             CFE_LINK | CFE_UNDERLINE | CFE_PROTECTED, kTooltipLinkColor);
  SetEffects(edit_, 0, link.cpMin, CFM_PROTECTED, CFE_PROTECTED);
  SetEffects(edit_, link.cpMax + 1, edit_.GetTextLength(), CFM_PROTECTED, CFE_PROTECTED);
  edit_.SetSel(0, 0);
  links_.push_back({link, text});
  return true;
}

// The range has to match exactly. An address the control detected by itself is not in links_,
// gives an empty text, and is therefore not forwarded by OnLink.
CString CTooltipRtf::MadeLinkText(const ENLINK& link) const {
  for (const MadeLink& made : links_)
    if (made.range.cpMin == link.chrg.cpMin && made.range.cpMax == link.chrg.cpMax) return made.text;
  return {};
}

CWnd* CTooltipRtf::NotifyTarget() const {
  if (CWnd* owner = GetOwner()) return owner;
  return GetParent();
}

void CTooltipRtf::OnRequestResize(NMHDR* header, LRESULT* result) {
  *result = 0;
  const RECT requested = reinterpret_cast<REQRESIZE*>(header)->rc;
  LONG width = requested.right - requested.left;
  bool holdPosition = false;
  // Too wide a text gets a fixed width with wrapping on. The requested height still belongs to the
  // unwrapped text, so the window itself is left alone until the next request.
  if (width > kTooltipMaxTextWidth) {
    width = kTooltipMaxTextWidth;
    edit_.SetTargetDevice(nullptr, 0);
    holdPosition = true;  // the control asks again with the wrapped height
  }
  const bool hasIcon = SendMessage(WM_GETICON, ICON_BIG, 0) != 0;
  const int iconColumn = hasIcon ? kTooltipIconColumn : 0;
  LONG bottom = requested.bottom;
  // The controls are stacked below the text. A text 40 high with controls of 20 and 24 ends up at
  // 84 plus two spacings, and the widest part sets the width.
  for (CWnd* control : controls_) {
    control->SetWindowPos(nullptr, kTooltipMargin + iconColumn, kTooltipMargin + bottom - requested.top, 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER);
    CRect r;
    control->GetWindowRect(&r);
    bottom += r.Height() + kTooltipControlSpacing;
    width = std::max<LONG>(width, r.Width());
  }
  const LONG height = bottom - requested.top;
  // The rich edit keeps to its text: over the controls it would paint its background on them.
  edit_.MoveWindow(kTooltipMargin + iconColumn, 5, width, requested.bottom - requested.top);
  if (holdPosition) return;
  const int windowWidth = 2 * kTooltipMargin + iconColumn + width;
  const int windowHeight =
      2 * kTooltipMargin + (hasIcon ? std::max<LONG>(kTooltipIconColumn, height) : height) - 3;
  // Preset with the full screen, which also stays in force if the work area query fails.
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (useWorkArea_) ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const RECT placed = KeepInside(
      {showPosition_.x, showPosition_.y, showPosition_.x + windowWidth, showPosition_.y + windowHeight}, area);
  MoveWindow(placed.left, placed.top, windowWidth, windowHeight, TRUE);
}

// The notification comes for several mouse messages and each sets the flag, but just a press on a
// made link is passed on. It is sent, not posted, because the header is valid only during this
// call.
void CTooltipRtf::OnLink(NMHDR* header, LRESULT* result) {
  *result = 0;
  OverLink() = true;
  auto* link = reinterpret_cast<ENLINK*>(header);
  if (link->msg != WM_LBUTTONDOWN || MadeLinkText(*link).IsEmpty()) return;
  if (CWnd* target = NotifyTarget())
    target->SendMessage(WM_NOTIFY, static_cast<WPARAM>(notifyId_), reinterpret_cast<LPARAM>(header));
}

void CTooltipRtf::OnPaint() {
  CPaintDC dc(this);
  if (HICON icon = reinterpret_cast<HICON>(SendMessage(WM_GETICON, ICON_BIG, 0)))
    dc.DrawIcon(kTooltipMargin, kTooltipMargin, icon);
}

BOOL CTooltipRtf::OnEraseBkgnd(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, background_);
  CBrush frame(::GetSysColor(COLOR_WINDOWFRAME));
  dc->FrameRect(&client, &frame);
  return TRUE;
}

void CTooltipRtf::OnTimer(UINT_PTR id) {
  if (id != kTooltipTimerId) return;
  POINT cursor;
  ::GetCursorPos(&cursor);
  if (closeOnMove_) {
    CloseIfMoved(cursor);
    return;
  }
  // Without closeOnMove_ the tooltip stays while the cursor is within its client area plus the
  // slack. The cursor is converted to client coordinates to match that rectangle.
  CRect near;
  GetClientRect(&near);
  near.InflateRect(kTooltipHoverSlack, kTooltipHoverSlack);
  ScreenToClient(&cursor);
  if (IsOpenComboBox(::GetFocus())) return;
  if (!near.PtInRect(cursor)) PostMessage(WM_CLOSE);
}

void CTooltipRtf::CloseIfMoved(POINT screen) {
  if (!closeOnMove_) return;
  if (std::abs(screen.x - openingCursor_.x) > kTooltipMoveTolerance ||
      std::abs(screen.y - openingCursor_.y) > kTooltipMoveTolerance)
    PostMessage(WM_CLOSE);
}

// Moves over the edit control go to that child and do not arrive here; there the timer does the
// same check.
void CTooltipRtf::OnMouseMove(UINT flags, CPoint point) {
  CWnd::OnMouseMove(flags, point);
  ClientToScreen(&point);
  CloseIfMoved(point);
}

void CTooltipRtf::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  DestroyWindow();
}

// The target is told while the handle is still valid, so it can recognise the tooltip by it. The
// control pointers are dropped because the child windows are destroyed next.
void CTooltipRtf::OnDestroy() {
  if (timer_) KillTimer(timer_);
  timer_ = 0;
  controls_.clear();
  const HWND self = m_hWnd;
  if (CWnd* target = NotifyTarget())
    target->SendMessage(WM_TOOLTIP_DESTROYED, reinterpret_cast<WPARAM>(self), 0);
  CWnd::OnDestroy();
}

}  // namespace telephony
