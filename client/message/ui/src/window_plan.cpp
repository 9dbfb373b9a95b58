/*
 * Decides what a message window shows, as plain values worked out from a context and the user's
 * options, without touching a window. PlanBars lists the toolbars in display order, with
 * PreviewBars covering the preview and HeaderBars the leading bars of the other modes. PlanPanes
 * chooses the lower pane and the insets. CommandState gives the enabled and checked state of a
 * command, asking ToggledOption first so that a toolbar toggle and its option stay tied together.
 * The remaining functions place the window, build HTML from text and test formats and links.
 */
#include "message_ui/window_plan.h"

#include <cctype>

#include "client_options/options.h"

namespace message_ui {

namespace {

constexpr unsigned kStrSend = 1051, kStrFind = 1052, kStrReply = 1053, kStrForward = 1054, kStrCall = 1081,
                   kStrReplyAll = 1185;
constexpr int kKindInbox = 41, kKindOutbox = 42;
constexpr std::uint32_t kFlagRead = 0x1, kFlagMarked = 0x8000000;

bool TextKind(int kind) { return kind == 1 || kind == 2 || kind == 7; }

// Adds toolbars, giving the pending row flag to the first one of a group.
struct Bars {
  std::vector<BarItem> items;
  // Waits for the next bar that is really added, so the row break survives when options leave out
  // the bars that would have come first.
  std::uint32_t pending = 0;
  void Add(unsigned id, std::uint32_t flags = 0, std::vector<unsigned> texts = {}, int dropDown = 0) {
    items.push_back({id, flags | pending, std::move(texts), dropDown});
    pending = 0;
  }
};

void PreviewBars(const BarContext& c, Bars& bars) {
  if (c.journalRecord) {
    if (c.invitation) {
      bars.Add(65);
    } else {
      if (c.severalRecipients) bars.Add(61, 0, {kStrReplyAll});
      bars.Add(13, 0, {kStrReply});
      bars.Add(62, 0, {kStrForward});
      bars.Add(49, 0, {kStrCall}, 1);
    }
  } else {
    bars.Add(25, 0, {kStrSend});
  }
  bars.Add(26);
  // The two conditions name different kinds, so bar 24 is added at most once; kind 4 gets neither
  // and ends with bar 26.
  if (TextKind(c.kind) || c.kind == 5) bars.Add(24);
  if (c.kind == 3 || c.kind == 6) {
    bars.Add(24);
    bars.Add(31);
    bars.Add(15);
  }
}

// The cases are tried in order and the first match ends the plan. A stored read-only calendar item
// that is no invitation passes the first two tests and gets the ordinary read toolbar.
void HeaderBars(const BarContext& c, Bars& bars) {
  if (c.calendarItem && c.storedReadOnly && c.invitation) {
    bars.Add(65, kInvitationFlags);
    bars.Add(kHeaderWindow, kHeaderFlags);
    return;
  }
  if (c.calendarItem && !c.storedReadOnly) {
    bars.Add(kSendOptionsWindow, kHeaderFlags);
    return;
  }
  if (c.storedReadOnly) {
    if (c.severalRecipients)
      bars.Add(kReadToolbar, kNoSeparator, {kStrReplyAll, kStrReply, kStrForward});
    else
      bars.Add(kReadToolbarTwo, kNoSeparator, {kStrReply, kStrForward});
    bars.Add(kHeaderWindow, kHeaderFlags);
    return;
  }
  if (c.stationery) return;
  bars.Add(kComposeToolbar, 0, {kStrSend, kStrFind});
  bars.Add(kSendOptionsWindow, kHeaderFlags);
}

}  // namespace

ViewOptions ViewOptions::From(const COptions& o) {
  ViewOptions v;
  v.fileAct = o.m_tbFileAct, v.pmfSkip = o.m_tbPmfSkip, v.attach = o.m_tbAttach, v.find = o.m_tbFind;
  v.edit = o.m_tbEdit, v.txt = o.m_tbTxt, v.faxZoom = o.m_tbFaxZoom, v.faxPageSel = o.m_tbFaxPageSel;
  v.faxEdit = o.m_tbFaxEdit, v.logoZoom = o.m_tbLogoZoom, v.logoFields = o.m_tbLogoFields;
  v.covEdit = o.m_tbCovEdit, v.wavPlay = o.m_tbWavPlay, v.noBrk = o.m_tbNoBrk;
  return v;
}

std::vector<BarItem> PlanBars(const BarContext& c, const ViewOptions& o) {
  Bars bars;
  // Comes before everything else, so this mode gets an empty plan whatever the options say.
  if (c.mode == kModeNoBars) return {};
  if (c.mode == kModePreview) {
    PreviewBars(c, bars);
    return bars.items;
  }
  // Must run before the pending flag is set, otherwise a header bar would use up the row break
  // meant for the standard toolbars.
  HeaderBars(c, bars);
  // The standard toolbars start a row of their own.
  bars.pending = kNewRow;
  if (o.fileAct) {
    bars.Add(26);
    if (c.kind != 4) bars.Add(24, kNoSeparator);
    bars.Add(22, kNoSeparator);
    if (c.telephony && c.kind != 6) {
      bars.Add(49, 0, {kStrCall}, 1);
      bars.Add(60);
    }
  }
  if (o.attach && (c.kind == 1 || c.kind == 2 || c.kind == 5)) bars.Add(16);
  if (o.pmfSkip && c.kind != 6) bars.Add(14);
  if ((TextKind(c.kind) || c.kind == 5) && o.find) bars.Add(55);
  if (c.kind == 3) {
    if (o.faxZoom) bars.Add(31);
    if (o.faxPageSel) bars.Add(15);
  }
  if (c.kind == 6 && o.logoZoom) bars.Add(38);
  // The format group goes on a new row unless the user asked for none after the first groups.
  bars.pending = o.noBrk && (o.fileAct || o.pmfSkip) ? 0 : kNewRow;
  if (c.kind == 2 && o.txt) bars.Add(19);
  if (c.kind == 3 && o.faxEdit) bars.Add(20);
  if (c.kind == 5 && o.txt) bars.Add(21);
  if (c.kind == 6) {
    if (o.logoFields) bars.Add(17, kStationeryFlags);
    if (o.covEdit) bars.Add(66, kStationeryFlags);
  }
  if (c.kind != 4 && o.edit) bars.Add(30);
  // If no format bar was added, the flag is still pending and would otherwise end up on the
  // counter, for example for kind 7 with the edit bar switched off.
  bars.pending = 0;
  if (c.kind == 7) bars.Add(kSmsCounter, kCounterFlags);
  return bars.items;
}

// Tests for shared bits, so a format that combines a voice bit with others counts as voice.
bool IsVoiceFormat(std::uint32_t format) { return (format & kVoiceFormats) != 0; }

PanePlan PlanPanes(const PaneContext& c) {
  PanePlan p;
  p.readOnly = c.mode == kModePreview || c.storedReadOnly;
  if (c.kind == 7) p.textLimit = 160;
  const bool multiPart = c.partCount > 1;
  const bool composeBody = !c.journalRecord && (TextKind(c.kind) || c.kind == 5);
  // The order sets the priority: several parts win over a transcription, and a transcription over
  // the attachments of a message being written.
  if (multiPart) {
    // Parts count from zero. With three parts, a voice format at part 2 gets the player at height
    // 100, while the same format at part 1 gets the attachments at height 70.
    const bool voiceLast = IsVoiceFormat(c.currentFormat) && c.currentPart == c.partCount - 1;
    p.bottom = voiceLast ? BottomPane::VoicePlayer : BottomPane::Attachments;
    p.bottomHeight = voiceLast ? 100 : 70;
  } else if (c.kind == 4 && c.transcription) {
    p.bottom = BottomPane::Transcription;
    p.bottomHeight = 200;
  } else if (composeBody) {
    // A message being written takes attachments: its body goes straight into the splitter.
    p.bottom = BottomPane::Attachments;
    p.bottomHeight = 70;
  }
  p.splitter = p.bottom != BottomPane::None;
  // Insets are for a lone pane outside the preview; with a splitter they keep their defaults.
  if (!p.splitter && c.mode != kModePreview) p.insets = {18, 18, 14, 14};
  return p;
}

// Compares whole values, not bits: 3 is accepted because it is listed, while 5 is refused although
// 4 is accepted.
bool IsDisplayableFormat(std::uint32_t format, bool htmlEditing) {
  switch (format) {
    case 2: case 3: case 4: case 6: case 9: case 0x10: case 0x20: case 0x40: case 0x200: case 0x1000000:
    case 0x2000000: case 0x4000000: case 0x8000000: case 0x10000000: case 0x20000000: case 0x40000000:
    case 0x80000000:
      return true;
    case 11:
      return htmlEditing;
    default:
      return false;
  }
}

RECT PlacementRect(int mode, const RECT& stored, int openWindows) {
  // Relies on the modes from kModePrint to kModeHidden being consecutive. Their rectangle ends at
  // x = -200, left of the primary screen's origin, and ignores the stored position.
  if (mode >= kModePrint && mode <= kModeHidden) return {-400, 100, -200, 200};
  // Each open window moves the new one 24 further right and down at unchanged size: with two open,
  // a stored left of 100 becomes 148.
  const int shift = 24 * openWindows;
  return {stored.left + shift, stored.top + shift, stored.right + shift, stored.bottom + shift};
}

// Returns a pointer to member, so one table serves for reading and for changing an option. Null
// means the command is no toolbar toggle, and CommandState relies on that to go on to its switch.
bool ViewOptions::* ToggledOption(unsigned command) {
  switch (command) {
    case kCmdTogglePmfSkip: return &ViewOptions::pmfSkip;
    case kCmdToggleNoBrk: return &ViewOptions::noBrk;
    case kCmdToggleFileAct: return &ViewOptions::fileAct;
    case 33082: return &ViewOptions::faxPageSel;
    case 33083: return &ViewOptions::faxZoom;
    case 33084: return &ViewOptions::faxEdit;
    case kCmdToggleEdit: return &ViewOptions::edit;
    case kCmdToggleFind: return &ViewOptions::find;
    case kCmdToggleTxt: return &ViewOptions::txt;
    case kCmdToggleWavPlay: return &ViewOptions::wavPlay;
    case 33250: return &ViewOptions::logoFields;
    case 33251: return &ViewOptions::logoZoom;
    case 33252: return &ViewOptions::covEdit;
    case kCmdToggleAttach: return &ViewOptions::attach;
    default: return nullptr;
  }
}

// An empty result means that this function has no say in the command's state, which differs from a
// disabled one.
std::optional<CommandUi> CommandState(unsigned command, const CommandContext& c) {
  const bool editable = !c.readOnly && !c.busy;
  const bool inbox = c.journalRecord && c.journalKind == kKindInbox;
  // Toggles are answered before the other rules, so they stay enabled in a read-only or busy
  // window.
  if (bool ViewOptions::*option = ToggledOption(command)) {
    const bool on = c.options.*option;
    // The no-break toggle shows its check while breaks are kept.
    return CommandUi{true, command == kCmdToggleNoBrk ? !on : on};
  }
  switch (command) {
    case kCmdPrevRepresentation: return CommandUi{c.pmf && !c.firstRepresentation, false};
    case kCmdNextRepresentation: return CommandUi{c.pmf && !c.lastRepresentation, false};
    case kCmdDelete: return CommandUi{!c.busy, false};
    case kCmdInsertAttachment: return CommandUi{editable, false};
    case 32924: return CommandUi{true, false};
    case kCmdInformation: return CommandUi{c.journalRecord, false};
    case kCmdSendAgain: return CommandUi{c.journalRecord && c.journalKind == kKindOutbox, false};
    case kCmdSetFlag:
    case kCmdClearFlag: {
      const bool marked = (c.journalFlags & kFlagMarked) != 0;
      // The two commands show opposite checks: a marked message checks kCmdSetFlag, an unmarked
      // one kCmdClearFlag, even where both are disabled.
      return CommandUi{inbox && !c.fromMessageFile, command == kCmdSetFlag ? marked : !marked};
    }
    case kCmdMarkUnread:
    case kCmdMarkRead: return CommandUi{c.readOnly && !c.busy && inbox, false};
    case kCmdPriorityHigh:
    case kCmdPriorityNormal:
    case kCmdPriorityLow: {
      const int level = command == kCmdPriorityHigh ? 2 : command == kCmdPriorityNormal ? 1 : 0;
      // Outside the journal the priority can be chosen freely; a journal message must be an idle,
      // read-only inbox one. The check follows the level in either case.
      return CommandUi{!c.journalRecord || (c.readOnly && !c.busy && inbox), c.priority == level};
    }
    case kCmdRichText:
    case kCmdPlainText: {
      const bool rich = command == kCmdRichText;
      bool checked = false;
      // Only kinds 1 and 2 check one of the pair; for kind 5 the check belongs to kCmdHtml
      // instead.
      if (c.kind == 1 || c.kind == 2) checked = rich ? c.richText : !c.richText;
      return CommandUi{editable, checked};
    }
    case kCmdHtml: return CommandUi{c.htmlEditing && editable, c.kind == 5};
    case kCmdFindContact: return CommandUi{c.sendOptions, false};
    case kCmdSend:
      // The order matters: forwarding is enabled without a login or recipient, the preview needs
      // only the login, and the recipient test is reached only with send options and outside
      // appointment mode.
      if (c.mode == kModeForward) return CommandUi{true, false};
      if (c.mode == kModePreview) return CommandUi{c.loggedIn, false};
      if (!c.sendOptions) return CommandUi{false, false};
      if (c.appointmentMode) return std::nullopt;  // the bar's own state stays
      return CommandUi{c.loggedIn && c.anyRecipient, false};
    case kCmdReply: return CommandUi{c.canReply && c.typeAllowsReply, false};
    case kCmdForward: return CommandUi{c.canForward && c.typeAllowsReply, false};
    case kCmdReplyAll: return CommandUi{c.severalRecipients && c.typeAllowsReply, false};
    case kCmdCall: return CommandUi{c.telephony && c.readOnly, false};
    case kCmdSaveAttachments: return CommandUi{c.attachments, false};
    case kCmdTracking: return CommandUi{!c.readOnly, false};
    case kCmdAccept:
    case kCmdTentative:
    case kCmdDecline:
    case kCmdOpen:
    case kCmdSaveAs: return CommandUi{true, false};
    case kCmdSave: return CommandUi{!c.busy && !c.unchangedStored, false};
    case kCmdCut:
    case kCmdPaste:
    case 57639:
    case 57641: return CommandUi{editable, false};
    default: return std::nullopt;
  }
}

// Each line becomes a DIV of its own: "a\r\nb" gives the opening DIV and FONT, then a</DIV>, a
// line break and <DIV>b</DIV>. Empty text gets a nested DIV with a non-breaking space.
std::string HtmlFromText(const std::string& text, const std::string& face, int size) {
  std::string html = "<DIV><FONT face=\"" + face + "\" size=" + std::to_string(size) + "></FONT>";
  // The first DIV is closed at the end, so that the body is balanced.
  if (text.empty()) return html + "<DIV>&nbsp;</DIV></DIV>";
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the line feed of a pair so that it counts as one break; a lone carriage return also
      // breaks, while a lone line feed is copied as text.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines += "</DIV>\r\n<DIV>";
    } else {
      lines += text[i];
    }
  }
  return html + lines + "</DIV>";
}

bool IsOpenableLink(const std::string& url) {
  std::string lower;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which UTF-8 bytes can be where char is signed.
  for (char ch : url) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* scheme : {"http://", "https://", "mailto:"})
    if (lower.rfind(scheme, 0) == 0 && lower.size() > std::string(scheme).size()) return true;
  return false;
}

}  // namespace message_ui
