// A 49 x 16 pixel window that shows the presence state image of one user (the sender of a
// message, say) and keeps it up to date as an event sink of the presence client; the pointer
// over it pops up the user's presence balloon, whose monitor command toggles phone monitoring.
#pragma once

#include <functional>

#include "afxcmn.h"
#include "afxwin.h"
#include "client_presence/presence_client.h"
#include "telephony_ui/presence_balloon.h"
#include "foundation/ref_holder.h"
#include "telephony/phone.h"

class CPresenceStateCtrl : public CWnd, public ClientUserPresenceImplEvents {
 public:
  static constexpr int kWidth = 49;
  static constexpr int kHeight = 16;
  static constexpr UINT_PTR kRetryTimer = 0;
  static constexpr UINT kRetryDelay = 3000;  // ms, one retry for a user not yet known
  static constexpr UINT kMonitorToggle = WM_USER + 911;  // from the balloon, wParam its window
  static constexpr std::int32_t kUserEntryKind = 46;

  // Adds the user to the phone monitor list (on) or takes it off.
  using PhoneMonitorToggle = std::function<void(const telephony::ListEntryRef& entry, bool on)>;

  CPresenceStateCtrl();
  ~CPresenceStateCtrl() override;

  using CWnd::Create;
  BOOL Create(const RECT& rect, CWnd* parent, UINT id);
  void SetUser(const CString& name);
  void SetPhoneMonitorToggle(PhoneMonitorToggle toggle) { m_monitorToggle = std::move(toggle); }

  ClientUserPresence* Presence() const { return m_presence.Get(); }
  telephony::PresenceBalloon& Balloon() { return m_balloon; }

  // ClientUserPresenceImplEvents: any change of the user's presence repaints.
  void OnPresenceEvent(ClientUserPresence* presence) override;

 protected:
  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnMonitorToggle(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  void Hold(Vo::RefHolder<ClientUserPresence> presence, bool startMonitoring);
  void Release(const char* traceFormat);
  CString m_strUser;
  Vo::RefHolder<ClientUserPresence> m_presence;
  telephony::DirectoryBalloonSource m_balloonSource;
  telephony::PresenceBalloon m_balloon{m_balloonSource};
  bool m_phoneMonitored = false;  // what the last toggle from the balloon asked for
  PhoneMonitorToggle m_monitorToggle;
};
