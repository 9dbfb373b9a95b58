// The presence balloon: a colleague's name, state, comment, login and busy state, presence fields
// and e-mail address as an RTF tooltip, with the phone number and the address as links, and the
// logged-in user's two options for that colleague ("Notify me on idle", "Notify me on online
// state by:"). At the taskbar's notification area the same window is the notice that a colleague
// came online or that a colleague's phone became free.
//
// Every value from the directory or the presence server is escaped before it enters the RTF
// document, so that another user's comment cannot add control words, fields or links.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "afxwin.h"
#include "client_presence/presence_client.h"
#include "foundation/ref_holder.h"
#include "telephony_ui/tooltip_rtf.h"

namespace telephony {

inline constexpr UINT kBalloonIdleCheckId = 4711;
inline constexpr UINT kBalloonNotifyCheckId = 4711;
inline constexpr UINT kBalloonNotifyWayId = 4712;
inline constexpr UINT kNoticeNotifyId = 4723;
inline constexpr UINT kNoticeElapseMs = 300000;

// Text for an RTF document in code page 1252: "\", "{" and "}" escaped, bytes above 127 as \'hh,
// CR LF (and a lone CR or LF) as \par, a tab as \tab, other control characters dropped.
std::string RtfEscape(const std::string& text);

// What the balloon reads besides the presence: the directory's user records and descriptions,
// the presence texts and the number and date forms of the session. The directory form caches
// descriptions and presence texts per language, so a repeated balloon asks only for the record.
class BalloonSource {
 public:
  virtual ~BalloonSource() = default;
  // A field of a USER record; nothing when it cannot be read.
  virtual std::optional<std::string> UserField(const std::string& user, const std::string& field) = 0;
  virtual std::string FieldDescription(const std::string& field, const std::string& language) = 0;
  // The display text of a presence word (a state name); nothing when the directory has none.
  virtual std::optional<std::string> PresenceWord(const std::string& word, const std::string& language) = 0;
  virtual std::string LoginStateText(int code, const std::string& language) = 0;
  virtual std::string BusyText(const std::string& busy, const std::string& language) = 0;
  virtual std::string LocalizeNumber(const std::string& number, const std::string& user) { return number; }
  // A UTC time in the client's zone; false when it cannot be converted.
  virtual bool UtcToLocal(const PresenceDateTime& utc, PresenceDateTime& local) {
    local = utc;
    return true;
  }
  // Mode 1: a state's time range; mode 2: the "since" time.
  virtual std::string FormatRelative(const PresenceDateTime& value, int mode);
  virtual std::string LoggedInUser() = 0;
  virtual std::string LocalTimeText() { return {}; }
};

// The directory library and the presence directory as the balloon's source: each call is one
// directory request.
class DirectoryBalloonSource : public BalloonSource {
 public:
  std::optional<std::string> UserField(const std::string& user, const std::string& field) override;
  std::string FieldDescription(const std::string& field, const std::string& language) override;
  std::optional<std::string> PresenceWord(const std::string& word, const std::string& language) override;
  std::string LoginStateText(int code, const std::string& language) override;
  std::string BusyText(const std::string& busy, const std::string& language) override;
  std::string LoggedInUser() override;
};

// Keeps the descriptions and presence texts of another source per language, so that a repeated
// balloon asks only for the user records; everything else passes through.
class CachedBalloonSource : public BalloonSource {
 public:
  explicit CachedBalloonSource(BalloonSource& inner) : inner_(inner) {}
  std::optional<std::string> UserField(const std::string& user, const std::string& field) override {
    return inner_.UserField(user, field);
  }
  std::string FieldDescription(const std::string& field, const std::string& language) override;
  std::optional<std::string> PresenceWord(const std::string& word, const std::string& language) override;
  std::string LoginStateText(int code, const std::string& language) override;
  std::string BusyText(const std::string& busy, const std::string& language) override;
  std::string LocalizeNumber(const std::string& number, const std::string& user) override {
    return inner_.LocalizeNumber(number, user);
  }
  bool UtcToLocal(const PresenceDateTime& utc, PresenceDateTime& local) override { return inner_.UtcToLocal(utc, local); }
  std::string FormatRelative(const PresenceDateTime& value, int mode) override {
    return inner_.FormatRelative(value, mode);
  }
  std::string LoggedInUser() override { return inner_.LoggedInUser(); }
  std::string LocalTimeText() override { return inner_.LocalTimeText(); }

 private:
  BalloonSource& inner_;
  std::map<std::string, std::string> descriptions_;  // language + "/" + field, and so on
  std::map<std::string, std::optional<std::string>> words_;
  std::map<std::string, std::string> logins_, busies_;
};

// The text of one balloon and what its links are made from.
struct BalloonDocument {
  std::string rtf;
  std::string phoneLabel, phoneNumber;  // the phone link (empty: none)
  std::string address;                  // the mail link (empty: none)
};

// The RTF document for the colleague's presence. `titleFormat` has one %s for the name (empty:
// the name alone).
BalloonDocument BuildPresenceDocument(const ClientUserPresence& presence, const std::string& titleFormat,
                                      bool phoneAvailable, BalloonSource& source, const std::string& language);

// An owner-drawn check box with a transparent background.
class CTransparentButton : public CButton {
 public:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  bool ticked = false;
  bool pressed = false;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// What the owner does with a clicked link of the balloon.
struct BalloonLink {
  enum Kind { kNone, kPhone, kMail } kind = kNone;
  std::string text;
};

class PresenceBalloon : public CTooltipRtf {
 public:
  // The show values every window of the client pops a user's balloon with (a contact row, the
  // presence state control): the notification id and the time it stays after the pointer left.
  struct ShowValues {
    int notifyId;
    UINT elapseMs;
  };
  static constexpr ShowValues kShowValues{777, 500};

  explicit PresenceBalloon(BalloonSource& source);
  ~PresenceBalloon() override;

  void SetUser(ClientUserPresence* presence, ClientUserPresence* ownPresence);
  void SetTitleFormat(const std::string& format) { titleFormat_ = format; }
  void SetShowOptions(bool show) { showOptions_ = show; }
  // Builds the text and shows the balloon; nothing without a presence.
  void Popup(CWnd* parent, POINT position, bool phoneAvailable, int notifyId, bool closeOnMove, UINT elapseMs,
             UINT iconId, bool atTray);
  // The link a WM_NOTIFY from this balloon is about: the phone number or the mail address the
  // balloon made; kNone for any other text.
  BalloonLink LinkOf(const ENLINK& link) const;
  // What the balloon's owner does with a clicked link: the number is called on the own telephone
  // (the dial window's services), the address becomes a new message through the main window's
  // mail-to event; the balloon then closes. False, and nothing done, for any other link.
  bool ActOnLink(const ENLINK& link);

  bool IdleOptionChanged() const { return idleOptionChanged_; }
  ClientUserPresence* Presence() const { return presence_.Get(); }
  CTransparentButton* IdleCheck() { return idleCheck_.GetSafeHwnd() ? &idleCheck_ : nullptr; }
  CTransparentButton* NotifyCheck() { return notifyCheck_.GetSafeHwnd() ? &notifyCheck_ : nullptr; }
  CComboBox* NotifyWay() { return notifyWay_.GetSafeHwnd() ? &notifyWay_ : nullptr; }
  const BalloonDocument& Document() const { return document_; }

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void CreateCheck(CTransparentButton& check, UINT textId, UINT id, bool ticked);
  std::string NumberLabel(const std::string& field);

  BalloonSource& source_;
  CTransparentButton idleCheck_;
  CTransparentButton notifyCheck_;
  CComboBox notifyWay_;
  CFont font_;
  Vo::RefHolder<ClientUserPresence> presence_;
  Vo::RefHolder<ClientUserPresence> ownPresence_;
  std::string titleFormat_;
  bool idleOptionChanged_ = false;
  bool showOptions_ = true;
  BalloonDocument document_;
  std::string language_;
};

// The notices of events 66/67 (kind 0 online, 1 phone free) and their closing on 68/69.
void ShowNoticeBalloon(int kind, bool phoneAvailable, ClientUserPresence* presence, ClientUserPresence* ownPresence,
                       std::vector<PresenceBalloon*>& balloons, CWnd* frame, BalloonSource& source);
void CloseNoticeBalloon(ClientUserPresence* presence, std::vector<PresenceBalloon*>& balloons);

}  // namespace telephony
