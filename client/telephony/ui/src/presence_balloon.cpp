/*
 * Builds the balloon that describes a colleague's presence and lets the user dial, mail or ask to
 * be notified. BuildPresenceDocument turns the presence data into RTF and also returns the phone
 * number and address, which Popup makes into links and LinkOf recognises again by their text.
 * Popup adds the option controls after the window exists, and OnDestroy reads them back and stores
 * what changed. Lookups go through a BalloonSource, read from the directory or through a cache.
 * Notices near the tray use the same balloon, with at most one closed per user before a new one
 * opens.
 */
#include "telephony_ui/presence_balloon.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "../res/telephony_ui_res.h"
#include "ansi.h"
#include "telephony_ui/dial_window.h"
#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "client_presence/presence_directory.h"
#include "client_shell/shell_session.h"
#include "dba/entries.h"
#include "uicommon/locale_charset.h"
#include "uicommon/window_utils.h"
#include "win32/datefmt.h"
#include "win32/locale.h"
#include "win32/sysmetrics.h"

namespace telephony {

namespace {

constexpr const char* kNoAccess = "<NO-ACCESS>";
constexpr const char* kPar = " \\par\r\n";

std::string LoadString(UINT id) {
  CString text;
  text.LoadString(id);
  return Ansi(text);
}

// The format with "%%" as "%" and its first "%s" replaced by the value.
std::string PutIn(const std::string& format, const std::string& value) {
  std::string out;
  bool used = false;
  // One pass over the format, so a percent sign inside the value is never interpreted. "%%s at %s"
  // with "10:15" gives "%s at 10:15", ready for a second call that fills in the name.
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (!used && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += value;
      used = true;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string Group(const std::string& escaped) { return "{" + escaped + "}"; }

// The name of a user: the NAME of the USER record, else the user id.
std::string UserName(BalloonSource& source, const std::string& user) {
  const auto name = source.UserField(user, "NAME");
  return name && !name->empty() ? *name : user;
}

// The state line of kind 1 (calendar) or 2 (the presence state), with its time range.
std::string StateText(const ClientUserPresence& presence, const std::string& key, BalloonSource& source,
                      const std::string& language) {
  const int kind = key == "STATE_CAL" ? 1 : 2;
  PresenceProperties::StateValue state;
  if (!presence.GetProperties().GetState(kind, true, state)) return {};
  std::string text;
  // A translated word wins; without one, the stored display name of the same state is used.
  if (const auto word = source.PresenceWord(state.name, language))
    text = *word;
  else
    text = presence.GetProperties().GetProperty(kind == 1 ? "NAME_STATE_CAL" : "NAME_PR_STATE");
  // This blank separates the text from the time range; TrimBlanks removes it again when the state
  // has no time limit.
  if (!text.empty()) text += ' ';
  if (!state.no_time_limit)
    text += LoadString(IDS_STATE_FROM) + source.FormatRelative(state.from, 1) + LoadString(IDS_STATE_UNTIL) +
            source.FormatRelative(state.until, 1);
  return TrimBlanks(text);
}

bool ReadSince(const std::string& value, PresenceDateTime& out) {
  int y, mo, d, h, mi, s;
  char tail;
  // The extra character after the seconds detects trailing text: a clean value fills six fields,
  // one with a tail seven, a cut-off one fewer, and only six is accepted. The ranges of the
  // numbers are not checked here.
  if (std::sscanf(value.c_str(), "%4d.%2d.%2d-%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  out = MakePresenceDateTime(y, mo, d, h, mi, s);
  return true;
}

}  // namespace

// Makes plain text fit to stand inside an RTF group, byte by byte. "a{b" becomes "a\{b", a tab
// becomes \tab, and CR LF, a lone CR or a lone LF each give one \par. Apply it once to raw text
// only, since a second pass would escape the backslashes of the first.
std::string RtfEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned cast, bytes above 127 would be negative where char is signed and be
    // dropped by the test for control characters.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\par\r\n";
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c < 32) {
      // other control characters have no place in the balloon
    } else if (c > 127) {
      char hex[8];
      // Two hex digits are the form RTF expects, so byte 0xE4 becomes \'e4.
      std::snprintf(hex, sizeof hex, "\\'%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// This form ignores the mode and writes an absolute date and time to the minute.
std::string BalloonSource::FormatRelative(const PresenceDateTime& v, int /*mode*/) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", v.year, v.month, v.day, v.hour, v.minute);
  return text;
}

// --- The directory as the source -----------------------------------------------------------------

std::optional<std::string> DirectoryBalloonSource::UserField(const std::string& user, const std::string& field) {
  char value[256] = {};
  // An empty user id or a failed read gives nullopt, while a field that is present but blank gives
  // an empty string. Callers therefore test for both.
  if (user.empty() || !DBA_CorrelReadEntry("USER", user.c_str(), field.c_str(), value, nullptr, 1)) return std::nullopt;
  return std::string(value);
}

std::string DirectoryBalloonSource::FieldDescription(const std::string& field, const std::string& language) {
  char value[64] = {};
  if (DBA_DCorrelReadEntryA(SystemDomain().c_str(), "FIELDDESC", field.c_str(), language.c_str(), value, nullptr, 1))
    return value;
  // Without a description the field name itself serves as the label.
  return field;
}

std::optional<std::string> DirectoryBalloonSource::PresenceWord(const std::string& word, const std::string& language) {
  std::string text;
  if (PresenceText(word, text, 128, language.c_str())) return text;
  return std::nullopt;
}

std::string DirectoryBalloonSource::LoginStateText(int code, const std::string& language) {
  return LoginStateDisplayText(code, language.c_str());
}

std::string DirectoryBalloonSource::BusyText(const std::string& busy, const std::string& language) {
  return BusyDisplayText(busy, language.c_str());
}

namespace {

// Returns the stored answer for a key or reads and stores it once. Nothing here expires, and a
// nullopt from PresenceWord is stored like any other answer, so a missing word is not looked up
// again. The callers put the language in front of the key to keep translations apart.
template <class Map, class Read>
typename Map::mapped_type Cached(Map& cache, const std::string& key, Read read) {
  if (const auto it = cache.find(key); it != cache.end()) return it->second;
  // The right side is evaluated first, so a read that throws leaves no empty entry behind.
  return cache[key] = read();
}

}  // namespace

std::string CachedBalloonSource::FieldDescription(const std::string& field, const std::string& language) {
  return Cached(descriptions_, language + "/" + field, [&] { return inner_.FieldDescription(field, language); });
}

std::optional<std::string> CachedBalloonSource::PresenceWord(const std::string& word, const std::string& language) {
  return Cached(words_, language + "/" + word, [&] { return inner_.PresenceWord(word, language); });
}

std::string CachedBalloonSource::LoginStateText(int code, const std::string& language) {
  return Cached(logins_, language + "/" + std::to_string(code), [&] { return inner_.LoginStateText(code, language); });
}

std::string CachedBalloonSource::BusyText(const std::string& busy, const std::string& language) {
  return Cached(busies_, language + "/" + busy, [&] { return inner_.BusyText(busy, language); });
}

std::string DirectoryBalloonSource::LoggedInUser() {
  const ShellSession* session = ShellSession::Get();
  // Without a session the id is empty, and Popup then takes no colleague with a real id for the
  // user.
  return session ? session->GetUserId() : std::string();
}

// --- The document --------------------------------------------------------------------------------

BalloonDocument BuildPresenceDocument(const ClientUserPresence& presence, const std::string& titleFormat,
                                      bool phoneAvailable, BalloonSource& source, const std::string& language) {
  // Writes the header, the title, the fixed lines and then the remaining display fields, each in
  // its own paragraph. Every piece of outside text goes through RtfEscape before it is joined to
  // control words. Both ways out must append the closing brace of the document.
  const PresenceProperties& p = presence.GetProperties();
  const std::string user = presence.GetUserId();
  BalloonDocument doc;
  CString charset;
  GetLocaleCharsetText(charset);
  // A reference into doc, so all appends land in the returned document.
  std::string& r = doc.rtf;
  // The charset text follows \fcharset directly, and the blank before Arial ends that control
  // word. Colour 1 is the red used for the busy line, and \fs16 counts half points, so the text is
  // 8 point.
  r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset";
  r += Ansi(charset);
  r += " Arial;}}{\\colortbl ;\\red196\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf0\\f0\\fs16";

  const std::string stateLine = StateText(presence, "PR_STATE", source, language);
  const std::string name = UserName(source, user);
  if (titleFormat.empty()) {
    r += Group(RtfEscape(name));
  } else {
    // The raw name is inserted first and the whole title escaped afterwards, so braces in the name
    // are escaped exactly once.
    r += "\\pard\\qc\\b " + Group(RtfEscape(PutIn(titleFormat, name))) + "\\b0";
  }

  // A dead or unmonitored presence shows only the title and, unless the last status is 5, a
  // reason. The phone number and address stay empty, so Popup makes no links for it.
  if (p.IsDead() || !presence.IsMonitoring()) {
    if (presence.GetLastStatus() != 5) {
      std::string reason;
      if (p.IsDead())
        reason = LoadString(IDS_PRESENCE_UNAVAILABLE);
      else
        reason = std::to_string(presence.GetLastStatus()) + ". " + LoadString(IDS_NO_PRESENCE_MONITORING);
      r += kPar + Group(RtfEscape(reason));
    }
    r += "}";
    return doc;
  }

  if (!stateLine.empty()) r += kPar + Group(RtfEscape(stateLine));
  const std::string comment = p.GetComment();
  if (!comment.empty() && comment != kNoAccess)
    r += std::string(kPar) + "\\par\r\n" + Group(RtfEscape(comment)) + kPar;
  r += kPar + Group(RtfEscape(source.LoginStateText(p.GetLoginState(), language)));
  const std::string busy = p.GetBusy();
  // The colour switches stay outside RtfEscape, which would turn them into visible text.
  if (!busy.empty() && p.IsBusy1()) r += kPar + Group("\\cf1 " + RtfEscape(source.BusyText(busy, language)) + "\\cf0");

  int position = 0;
  std::string key, label, value;
  // NextDisplayField moves position on itself, so every continue below goes to the next field.
  while (p.NextDisplayField(position, key, label, value, language.c_str())) {
    if (value == kNoAccess) continue;
    std::string shown;
    if (key == "SINCE") {
      PresenceDateTime utc, local;
      // The stored time is UTC. A value that cannot be parsed or converted drops its row rather
      // than showing a wrong time.
      if (!ReadSince(value, utc) || !source.UtcToLocal(utc, local)) continue;
      shown = source.FormatRelative(local, 2);
    } else if (key == "STATE_SEL" || key == "PR_STATE" || key == "BUSY" || key == "LOGINSTATE" || key == "COMMENT") {
      // Presence state, busy, login state and comment were dealt with above the loop; STATE_SEL
      // gets no row.
      continue;
    } else if (key == "DIVERSION") {
      if (p.HasDiversionError()) continue;
      shown = value;
    } else if (key == "PHONENR") {
      std::string number = value;
      // A value starting with "ZVK:" names a field of the user record instead of a number:
      // "ZVK:PHONE" loses four characters and the field PHONE is read. A missing field leaves the
      // number empty, and the row is then dropped.
      if (value.rfind("ZVK:", 0) == 0) number = source.UserField(user, value.substr(4)).value_or("");
      shown = number.empty() ? std::string() : source.LocalizeNumber(number, user);
      if (phoneAvailable && !shown.empty()) {
        // Keeps the localized text as displayed, because the link is made from it and LinkOf
        // compares against it. If several rows qualify, the last one wins.
        doc.phoneNumber = shown;
        doc.phoneLabel = label;
      }
    } else if (key == "STATE_CAL") {
      // The calendar row is left out when it would repeat the presence state.
      if (p.GetStateProperty(1) == p.GetStateProperty(2)) continue;
      shown = StateText(presence, "STATE_CAL", source, language);
    } else {
      shown = value;
    }
    if (!shown.empty()) r += kPar + Group(RtfEscape(label) + ": ") + Group(RtfEscape(shown));
  }
  if (const auto address = source.UserField(user, "SMTP"); address && !address->empty()) {
    r += kPar + Group(RtfEscape(*address));
    doc.address = *address;
  }
  r += "}";
  return doc;
}

// --- CTransparentButton --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTransparentButton, CButton)
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

void CTransparentButton::DrawItem(LPDRAWITEMSTRUCT item) {
  CDC* dc = CDC::FromHandle(item->hDC);
  // Remembers the state of the last painting; OnLButtonUp uses it to decide whether the button was
  // held down.
  pressed = (item->itemState & ODS_SELECTED) != 0;
  RECT box{item->rcItem.left, item->rcItem.top, item->rcItem.left + 13, item->rcItem.top + 13};
  dc->DrawFrameControl(&box, DFC_BUTTON,
                       DFCS_BUTTONCHECK | (pressed ? DFCS_PUSHED : 0) | (ticked ? DFCS_CHECKED : 0));
  CString text;
  GetWindowText(text);
  RECT textRect = item->rcItem;
  // The box is 13 pixels wide, so starting the text at 18 leaves a gap of 5.
  textRect.left += 18;
  // The device context belongs to the caller, so the background mode and font are put back before
  // returning.
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = GetFont() ? dc->SelectObject(GetFont()) : nullptr;
  dc->DrawText(text, &textRect, DT_SINGLELINE | DT_LEFT | DT_TOP);
  if (oldFont) dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);
}

// Returning TRUE reports the background as erased, which leaves what the balloon painted
// underneath in place.
BOOL CTransparentButton::OnEraseBkgnd(CDC*) { return TRUE; }

void CTransparentButton::OnLButtonUp(UINT flags, CPoint point) {
  // Must be read before the base handler, which releases the button and clears the pushed state.
  // The base handler also sends the click to the parent, so a click handler there still sees the
  // old value of ticked.
  const bool wasPressed = pressed || (GetState() & BST_PUSHED);
  CButton::OnLButtonUp(flags, point);
  if (wasPressed) {
    ticked = !ticked;
    Invalidate();
  }
  if (CWnd* parent = GetParent()) parent->SetFocus();
}

// --- PresenceBalloon -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(PresenceBalloon, CTooltipRtf)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

PresenceBalloon::PresenceBalloon(BalloonSource& source) : source_(source) {}

PresenceBalloon::~PresenceBalloon() {
  // Destroying the window here, while the object is still a PresenceBalloon, lets its own
  // OnDestroy run; in the base destructor the message would no longer reach it.
  if (m_hWnd) DestroyWindow();
}

// Must be called before Popup, which does nothing without a presence. The holders keep both
// objects referenced until OnDestroy lets go of them.
void PresenceBalloon::SetUser(ClientUserPresence* presence, ClientUserPresence* ownPresence) {
  if (presence_.Get() != presence) presence_ = Vo::RefHolder<ClientUserPresence>(presence);
  if (ownPresence_.Get() != ownPresence) ownPresence_ = Vo::RefHolder<ClientUserPresence>(ownPresence);
}

std::string PresenceBalloon::NumberLabel(const std::string& field) {
  const std::string own = ownPresence_ ? ownPresence_->GetUserId() : std::string();
  auto number = source_.UserField(own, field);
  // A user without a GSM number is shown the SMS number in its place.
  if (field == "GSM" && (!number || number->empty())) number = source_.UserField(own, "SMS");
  if (!number || number->empty()) return " ( ? )";
  // The number is the user's own, but it is localized with the colleague's id.
  return " ( " + source_.LocalizeNumber(*number, presence_ ? presence_->GetUserId() : std::string()) + " )";
}

void PresenceBalloon::CreateCheck(CTransparentButton& check, UINT textId, UINT id, bool ticked) {
  const CString text = Wide(LoadString(textId));
  // The rectangle starts at the origin and gets its size from the text in font_, so the font must
  // exist before this is called. The 17 extra pixels make room for the box.
  RECT r{0, 0, 0, 0};
  CalcTextRect(&r, text, &font_);
  r.right += 17;
  check.ticked = ticked;
  check.Create(text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, r, this, id);
  check.SetFont(&font_);
  AddControl(&check);
}

void PresenceBalloon::Popup(CWnd* parent, POINT position, bool phoneAvailable, int notifyId, bool closeOnMove,
                            UINT elapseMs, UINT iconId, bool atTray) {
  if (!presence_) return;
  language_ = LoadString(IDS_PRESENCE_LANGUAGE);
  if (language_.empty()) language_ = kPresenceDefaultLanguage;
  // The document is built before Show because Show takes its text, and it is kept because the
  // links are later matched against it.
  document_ = BuildPresenceDocument(*presence_, titleFormat_, phoneAvailable, source_, language_);
  idleOptionChanged_ = false;
  if (atTray) {
    RECT tray;
    GetTrayNotifyRect(&tray);
    // At the tray the given position is replaced by the centre of the notification area: edges at
    // 1700 and 1900 give x = 1800.
    position = {(tray.left + tray.right) / 2, (tray.top + tray.bottom) / 2};
  }
  // The controls below are children of the balloon window, so they can be created only after Show
  // has succeeded.
  if (!Show(document_.rtf, position, parent, notifyId, closeOnMove, elapseMs, iconId, atTray)) return;

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfStatusFont.lfHeight = -11;
  // A font left from an earlier Popup has to be released before the object can hold a new one.
  font_.DeleteObject();
  font_.CreateFontIndirect(&metrics.lfStatusFont);

  const ClientUserPresence& colleague = *presence_;
  const PresenceProperties& p = colleague.GetProperties();
  if (showOptions_ && phoneAvailable && colleague.GetUserId() != source_.LoggedInUser())
    CreateCheck(idleCheck_, IDS_NOTIFY_ON_IDLE, kBalloonIdleCheckId, !atTray && colleague.GetOptionFlag());

  // A request is offered when there is something to wait for, or in a tray notice. A colleague who
  // is logged on and not busy gets no such controls in an ordinary balloon, and OnDestroy then
  // leaves requests alone.
  if (colleague.GetLastStatus() == 1 && ownPresence_ &&
      (p.GetLoginState() != kLoginOn || atTray || p.IsBusy1())) {
    UserPresenceInfo request;
    const bool found = ownPresence_->GetProperties().FindNotificationRequest(colleague.GetUserId(), request);
    CreateCheck(notifyCheck_, IDS_NOTIFY_ON_ONLINE, kBalloonNotifyCheckId, !atTray && found);
    CRect way;
    notifyCheck_.GetWindowRect(&way);
    ScreenToClient(&way);
    // For a drop-down combo box the height includes the opened list, hence 200 rather than one
    // row.
    way.bottom = way.top + 200;
    notifyWay_.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, way, this, kBalloonNotifyWayId);
    notifyWay_.SetFont(&font_);
    const std::string phone = source_.FieldDescription("PHONE#", language_) + NumberLabel("PHONE");
    const std::string mobile = source_.FieldDescription("GSM#", language_) + NumberLabel("GSM");
    const std::string sms = "SMS" + NumberLabel("SMS");
    // The order is a contract with the selection below and with OnDestroy: 0 is GUI alone, 1 to 3
    // are GUI with phone, mobile or SMS, and 4 to 6 are the same three without GUI. The combo box
    // has no sort style, so the order holds.
    for (const std::string& item : {std::string("GUI"), "GUI, " + phone, "GUI, " + mobile, "GUI, " + sms, phone,
                                    mobile, sms})
      notifyWay_.AddString(Wide(item));
    int selection = 0;
    if (found) {
      // A request without GUI for "ZVK:GSM" gives 4 + 1 = 5, the mobile entry on its own. An
      // unknown phone1 leaves entry 0 selected.
      const int base = request.gui ? 1 : 4;
      if (request.phone1 == "ZVK:PHONE") selection = base;
      if (request.phone1 == "ZVK:GSM") selection = base + 1;
      if (request.phone1 == "ZVK:SMS") selection = base + 2;
    }
    notifyWay_.SetCurSel(selection);
    AddControl(&notifyWay_);
  }

  if (!document_.phoneNumber.empty())
    MakeLink(Wide(document_.phoneLabel), Wide(document_.phoneNumber));
  if (!document_.address.empty()) MakeLink(CString(), Wide(document_.address));
  // Asks the edit control to report the size it needs, now that links and controls are in place.
  Edit().SendMessage(EM_REQUESTRESIZE);
  if (atTray) SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

BalloonLink PresenceBalloon::LinkOf(const ENLINK& link) const {
  const std::string text = Ansi(MadeLinkText(link));
  // Tested first, because an empty link text would otherwise equal an empty phone number or
  // address.
  if (text.empty()) return {};
  if (text == document_.phoneNumber) return {BalloonLink::kPhone, text};
  if (text == document_.address) return {BalloonLink::kMail, text};
  return {};
}

// Returns true when the link was one of the balloon's own, even if no phone or main window was
// there to act on it; the balloon then closes. For other links it returns false and stays open.
bool PresenceBalloon::ActOnLink(const ENLINK& link) {
  const BalloonLink target = LinkOf(link);
  switch (target.kind) {
    case BalloonLink::kPhone: {
      const DialServices& services = GetDialServices();
      if (services.host && services.telephone) CallNumber(*services.host, *services.telephone, m_hWnd, target.text);
      break;
    }
    case BalloonLink::kMail:
      if (client::MainFrameServices* frame = client::MainFrame())
        veldra::PostVeldra<veldra::Ev::MailTo>(frame->Window(), std::make_unique<CStringA>(target.text.c_str()));
      break;
    case BalloonLink::kNone:
      return false;
  }
  // Closed once the click that chose the link has been handled.
  PostMessage(WM_CLOSE);
  return true;
}

// Stores the options while the child controls still exist, since a parent receives this message
// before its children are destroyed. The presence references are needed for that and are dropped
// last.
void PresenceBalloon::OnDestroy() {
  if (notifyWay_.GetSafeHwnd() && presence_ && ownPresence_) {
    // With no selection GetCurSel returns -1, which is treated as entry 0.
    const int selection = std::max(notifyWay_.GetCurSel(), 0);
    UserPresenceInfo wanted;
    wanted.gui = selection <= 3;
    static const char* const kPhones[] = {"", "ZVK:PHONE", "ZVK:GSM", "ZVK:SMS"};
    // Undoes the numbering of Popup: selection 5 is above 3, so there is no GUI, and (5 - 1) % 3 +
    // 1 = 2 picks "ZVK:GSM".
    wanted.phone1 = kPhones[selection == 0 ? 0 : (selection - 1) % 3 + 1];
    UserPresenceInfo existing;
    const bool exists = ownPresence_->GetProperties().FindNotificationRequest(presence_->GetUserId(), existing);
    // Nothing is sent if no request exists and the box is unticked, whatever the list shows, or if
    // the existing request matches the choice. An existing request with the box unticked counts as
    // a change, so a tray notice closed untouched withdraws the request it started from.
    const bool unchanged = exists == notifyCheck_.ticked &&
                           (!exists || (existing.phone1 == wanted.phone1 && existing.phone2 == wanted.phone2 &&
                                        existing.gui == wanted.gui));
    if (!unchanged)
      ownPresence_->BeginNotify(nullptr, presence_->GetUserId(), kLoginOn, wanted.gui, wanted.phone1, "", 0,
                                !notifyCheck_.ticked, nullptr, nullptr);
  }
  if (idleCheck_.GetSafeHwnd() && presence_ && idleCheck_.ticked != presence_->GetOptionFlag()) {
    presence_->SetOptionFlag(idleCheck_.ticked);
    idleOptionChanged_ = true;
  }
  font_.DeleteObject();
  CTooltipRtf::OnDestroy();
  ownPresence_ = {};
  presence_ = {};
}

// --- Notices -------------------------------------------------------------------------------------

void ShowNoticeBalloon(int kind, bool phoneAvailable, ClientUserPresence* presence, ClientUserPresence* ownPresence,
                       std::vector<PresenceBalloon*>& balloons, CWnd* frame, BalloonSource& source) {
  // An open notice for the same user is closed first, so its OnDestroy settles its options before
  // the new balloon reads them.
  CloseNoticeBalloon(presence, balloons);
  auto* balloon = new PresenceBalloon(source);
  balloons.push_back(balloon);
  balloon->SetUser(presence, ownPresence);
  std::string time = source.LocalTimeText();
  // The system time in the user's format stands in when the source has no time text.
  if (time.empty()) {
    char16_t text[64] = {};
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, text, 64);
    time = Ansi(CString(text));
  }
  // The resource's "%%s" stays one %s for the name; the time goes in now.
  balloon->SetTitleFormat(PutIn(LoadString(kind == 1 ? IDS_NOTICE_PHONE_FREE : IDS_NOTICE_ONLINE), time));
  balloon->Popup(frame, {0, 0}, phoneAvailable, kNoticeNotifyId, false, kNoticeElapseMs,
                 kind == 1 ? IDI_NOTICE_PHONE_FREE : IDI_NOTICE_ONLINE, true);
}

void CloseNoticeBalloon(ClientUserPresence* presence, std::vector<PresenceBalloon*>& balloons) {
  if (!presence) return;
  for (PresenceBalloon* balloon : balloons) {
    // Matches by user id rather than by pointer, and skips balloons whose window is already gone.
    // The loop ends right after DestroyWindow, so the list is not walked further once a balloon
    // has closed.
    if (balloon->GetSafeHwnd() && balloon->Presence() && balloon->Presence()->GetUserId() == presence->GetUserId()) {
      balloon->DestroyWindow();
      return;
    }
  }
}

}  // namespace telephony
