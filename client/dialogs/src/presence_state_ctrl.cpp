/*
 * A small child window that paints the presence state of one user and pops up a balloon with
 * details under the mouse. SetUser looks the user up and passes the result to Hold, which attaches
 * the control as event sink; if nothing is found, a timer tries again once. Presence events merely
 * invalidate the window, and OnPaint reads the current state. Each attached presence must go
 * through Release before it is replaced or the control goes away, since the presence is handed a
 * pointer to this object.
 */
#include "client_dialogs/presence_state_ctrl.h"

#include <mutex>

#include "ansi_text.h"
#include "client_framework/services.h"
#include "client_presence/presence_choices.h"
#include "client_presence_ui/presence_images.h"
#include "foundation/zyq_client.h"

namespace {

using dialogs_text::Ansi;

CZyqClient& ControlTrace() {
  static CZyqClient trace("presence");
  return trace;
}

// The state images, shared by every control and made with the first one; kept to the end of the
// process (the image-list map of the framework may go first).
CImageList& StateImages() {
  static CImageList& images = *new CImageList;
  static std::once_flag made;
  std::call_once(made, [] { presence_ui::CreateStateImageList(images); });
  return images;
}

// One third face and two thirds window colour. The sum is formed as int, so it cannot overflow a
// byte: 240 and 255 give (240 + 510) / 3 = 250.
BYTE Blend(BYTE face, BYTE window) { return static_cast<BYTE>((face + 2 * window) / 3); }

}  // namespace

BEGIN_MESSAGE_MAP(CPresenceStateCtrl, CWnd)
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_MOUSEMOVE()
  ON_WM_DESTROY()
  ON_MESSAGE(kMonitorToggle, OnMonitorToggle)
END_MESSAGE_MAP()

CPresenceStateCtrl::CPresenceStateCtrl() { StateImages(); }

// After OnDestroy the presence is already gone and this does nothing; it matters when a presence
// is still held without that message.
CPresenceStateCtrl::~CPresenceStateCtrl() { Release("Detach eventsink for '%s' '%d' in control"); }

BOOL CPresenceStateCtrl::Create(const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

// Takes over the reference. An empty one leaves the control without a presence and attaches
// nothing. A presence held before must be released first, or its sink would stay attached.
void CPresenceStateCtrl::Hold(Vo::RefHolder<ClientUserPresence> presence, bool startMonitoring) {
  m_presence = std::move(presence);
  if (!m_presence) return;
  if (startMonitoring && !m_presence->IsMonitoring()) m_presence->BeginMonitor(nullptr, true, nullptr, nullptr);
  m_presence->AttachEventSink(this);
  ControlTrace().debug("Attach eventsink for '%s' '%d' in control", Ansi(m_strUser).c_str(), GetDlgCtrlID());
  Invalidate();
}

// Can be called repeatedly, as it returns when nothing is held. The format must take a string and
// then an integer; the id is given as 0 once the window is gone.
void CPresenceStateCtrl::Release(const char* traceFormat) {
  if (!m_presence) return;
  m_presence->DetachEventSink(this);
  ControlTrace().debug(traceFormat, m_presence->GetUserId().c_str(), m_hWnd ? GetDlgCtrlID() : 0);
  m_presence.Reset();
}

// Needs an existing window with a parent: it keeps the top left corner and forces the fixed size.
void CPresenceStateCtrl::SetUser(const CString& name) {
  CRect r;
  GetWindowRect(&r);
  GetParent()->ScreenToClient(&r);
  MoveWindow(r.left, r.top, kWidth, kHeight);
  if (m_presence) {
    // The shortcut applies while a presence is held; after a failed lookup the same name is looked
    // up again.
    if (m_strUser.CompareNoCase(name) == 0) return;  // the sink stays attached
    Release("Detach eventsink for '%s' '%d' in control 2");
  }
  m_strUser = name;
  ClientUserPresenceImpl* client = ClientUserPresenceImpl::Instance();
  Vo::RefHolder<ClientUserPresence> found = client ? client->FindUserPresence(Ansi(name)) : Vo::RefHolder<ClientUserPresence>();
  if (found)
    Hold(std::move(found), true);
  else
    SetTimer(kRetryTimer, kRetryDelay, nullptr);
}

void CPresenceStateCtrl::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kRetryTimer) return CWnd::OnTimer(nIDEvent);
  // A window timer repeats until killed, so this makes it a single retry.
  KillTimer(kRetryTimer);
  if (ClientUserPresenceImpl* client = ClientUserPresenceImpl::Instance())
    if (Vo::RefHolder<ClientUserPresence> found = client->GetUserPresence(Ansi(m_strUser), "", true)) {
      // SetUser may have found a presence while the timer was pending; its sink must be detached
      // before Hold overwrites the reference.
      Release("Detach eventsink for '%s' '%d' in control");
      Hold(std::move(found), false);  // made monitored by the client
    }
}

void CPresenceStateCtrl::OnPresenceEvent(ClientUserPresence*) {
  if (m_hWnd) Invalidate();
}

void CPresenceStateCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  // The window class is registered without a background brush, so the whole area has to be filled
  // here.
  const COLORREF face = GetSysColor(COLOR_BTNFACE), window = GetSysColor(COLOR_WINDOW);
  dc.FillSolidRect(&r, RGB(Blend(GetRValue(face), GetRValue(window)), Blend(GetGValue(face), GetGValue(window)),
                           Blend(GetBValue(face), GetBValue(window))));
  if (m_presence) StateImages().Draw(&dc, GetPresenceStateImage(m_presence.Get()), CPoint(0, 0), ILD_TRANSPARENT);
}

void CPresenceStateCtrl::OnMouseMove(UINT nFlags, CPoint point) {
  CWnd::OnMouseMove(nFlags, point);
  // A visible balloon is left alone, otherwise each mouse move would set it up and pop it up
  // again.
  if (!m_presence || (m_balloon.GetSafeHwnd() && m_balloon.IsWindowVisible())) return;
  ClientUserPresenceImpl* client = ClientUserPresenceImpl::Instance();
  const Vo::RefHolder<ClientUserPresence> self = client ? client->GetSelfPresence() : Vo::RefHolder<ClientUserPresence>();
  m_balloon.SetUser(m_presence.Get(), self.Get());
  CPoint at = point;
  ClientToScreen(&at);
  const client::SessionServices* session = client::Session();
  m_balloon.Popup(this, at, session && session->IsPhoneAvailable(), telephony::PresenceBalloon::kShowValues.notifyId, false,
                  telephony::PresenceBalloon::kShowValues.elapseMs, 0, false);
}

LRESULT CPresenceStateCtrl::OnMonitorToggle(WPARAM wParam, LPARAM) {
  // The sender's window handle arrives in wParam; messages from a balloon other than this
  // control's own are ignored.
  if (reinterpret_cast<HWND>(wParam) != m_balloon.GetSafeHwnd() || !m_presence) return 0;
  Vo::RefHolder<ClientUserPresence> presence = m_presence;  // held while the list changes
  const telephony::ListEntryRef entry{kUserEntryKind, presence->GetUserId()};
  m_phoneMonitored = !m_phoneMonitored;
  if (m_monitorToggle) m_monitorToggle(entry, m_phoneMonitored);
  return 0;
}

void CPresenceStateCtrl::OnDestroy() {
  // Done before the base class call, while the control id can still be read for the trace.
  KillTimer(kRetryTimer);
  Release("Detach eventsink for '%s' '%d' in control");
  CWnd::OnDestroy();
}
