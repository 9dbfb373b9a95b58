// What a message window shows, as decisions free of windows: the toolbars of its caption bar for
// a frame mode, view kind and the user's view options; its panes and their heights; its
// placement; which parts it can show as a body; the enable and check state of its commands; and
// the HTML body a text becomes when the user switches a new message to HTML. The frame applies
// these plans to its windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win32/windef.h"

class COptions;

namespace message_ui {

// Frame modes.
enum FrameMode { kModePreview = 0, kModeWindow = 1, kModeNoBars = 2, kModePrint = 4, kModeForward = 5,
                 kModePrintDialog = 6, kModeHidden = 7 };

// The user's view options (the "tb*" settings).
struct ViewOptions {
  bool fileAct = false, pmfSkip = false, attach = false, find = false, edit = false, txt = false, faxZoom = false,
       faxPageSel = false, faxEdit = false, logoZoom = false, logoFields = false, covEdit = false, wavPlay = false,
       noBrk = false;
  static ViewOptions From(const COptions& options);
};

// Caption-bar layout flags.
inline constexpr std::uint32_t kNewRow = 0x20000;
inline constexpr std::uint32_t kNoSeparator = 0x80000;
inline constexpr std::uint32_t kHeaderFlags = 0xC0000;
inline constexpr std::uint32_t kInvitationFlags = 0x800000;
inline constexpr std::uint32_t kCounterFlags = 0x220000;
inline constexpr std::uint32_t kStationeryFlags = 512;

// Items of the caption bar besides the toolbar table's toolbars.
inline constexpr unsigned kReadToolbar = 2822;     // "Reply to All", "Reply", "Forward"
inline constexpr unsigned kReadToolbarTwo = 2817;  // "Reply", "Forward"
inline constexpr unsigned kComposeToolbar = 2811;  // "Send", "Find"
inline constexpr unsigned kHeaderWindow = 6789;
inline constexpr unsigned kSendOptionsWindow = 10450;
inline constexpr unsigned kSmsCounter = 6790;      // the counter's own item (a second text bar)

struct BarItem {
  unsigned id = 0;  // toolbar table id, or one of the items above
  std::uint32_t flags = 0;
  std::vector<unsigned> texts;  // string ids of text buttons
  int dropDown = 0;             // 1-based button with a drop-down arrow
  bool operator==(const BarItem&) const = default;
};

// What the caption bar's plan depends on besides the options.
struct BarContext {
  int mode = kModeWindow;
  int kind = 1;
  bool storedReadOnly = false;  // a stored message shown read-only
  bool journalRecord = false;
  bool invitation = false;      // a stored meeting request
  bool calendarItem = false;    // an appointment or a meeting request being composed
  bool severalRecipients = false;
  bool stationery = false;
  bool telephony = true;        // the document's type allows calling
};

// The caption bar's items in order (empty for mode 2).
std::vector<BarItem> PlanBars(const BarContext& context, const ViewOptions& options);

// The bottom pane under the body.
enum class BottomPane { None, Attachments, VoicePlayer, Transcription };

struct PaneContext {
  int mode = kModeWindow;
  int kind = 1;
  int partCount = 1;
  int currentPart = 0;
  std::uint32_t currentFormat = 0;  // format of the part at the current index
  bool transcription = false;       // a voice message with a written transcription
  bool storedReadOnly = false;
  bool journalRecord = false;
};

struct PanePlan {
  BottomPane bottom = BottomPane::None;
  int bottomHeight = 0;
  bool readOnly = false;
  bool splitter = false;          // the body sits in the fixed splitter
  RECT insets{0, 0, 0, 0};        // of the body inside the frame without splitter (left, top, right, bottom)
  int textLimit = 0;              // characters of the text view (0: the control's default)
  bool operator==(const PanePlan& o) const {
    return bottom == o.bottom && bottomHeight == o.bottomHeight && readOnly == o.readOnly && splitter == o.splitter &&
           insets.left == o.insets.left && insets.top == o.insets.top && insets.right == o.insets.right &&
           insets.bottom == o.insets.bottom && textLimit == o.textLimit;
  }
};
PanePlan PlanPanes(const PaneContext& context);

// The voice formats (any of these bits).
inline constexpr std::uint32_t kVoiceFormats = 0xB2000040;
bool IsVoiceFormat(std::uint32_t format);
// Whether a part of the format can be the window's body.
bool IsDisplayableFormat(std::uint32_t format, bool htmlEditing);

// The window's placement: off-screen for modes 4 to 7, else the stored position moved 24 pixels
// right and down per message window already open.
RECT PlacementRect(int mode, const RECT& stored, int openWindows);

// The message window's commands.
enum Command : unsigned {
  kCmdPrevRepresentation = 32859, kCmdNextRepresentation = 32860, kCmdDelete = 32861, kCmdInsertAttachment = 32881,
  kCmdInformation = 32979, kCmdSendAgain = 32981, kCmdSetFlag = 32991, kCmdClearFlag = 32992,
  kCmdMarkUnread = 32993, kCmdMarkRead = 32994, kCmdPriorityHigh = 33001, kCmdPriorityNormal = 33002,
  kCmdPriorityLow = 33003, kCmdRichText = 33036, kCmdHtml = 33037, kCmdPlainText = 33038, kCmdFindContact = 33043,
  kCmdSend = 33046, kCmdToggleNoBrk = 33080, kCmdToggleFileAct = 33081, kCmdToggleEdit = 33085,
  kCmdToggleFind = 33087, kCmdToggleTxt = 33088, kCmdToggleWavPlay = 33089, kCmdToggleAttach = 35004,
  kCmdTogglePmfSkip = 33060, kCmdReply = 33075, kCmdForward = 33076, kCmdReplyAll = 33248, kCmdCall = 33114,
  kCmdSaveAttachments = 33211, kCmdTracking = 33323, kCmdAccept = 38911, kCmdTentative = 38912,
  kCmdDecline = 38913, kCmdOpen = 57601, kCmdSave = 57603, kCmdSaveAs = 57604, kCmdCut = 57635,
  kCmdPaste = 57637,
};

// What the command states depend on.
struct CommandContext {
  int mode = kModeWindow;
  int kind = 1;           // the wanted kind
  bool readOnly = false;
  bool busy = false;
  bool loggedIn = true;
  bool sendOptions = false;       // the window has its send options bar
  bool appointmentMode = false;   // the bar shows the appointment rows
  bool anyRecipient = false;      // To, or a visible CC or BCC line, holds a recipient
  bool journalRecord = false;     // with an id
  int journalKind = 0;            // 41 inbox, 42 outbox, ...
  bool fromMessageFile = false;   // the record was read from the message file itself
  std::uint32_t journalFlags = 0;
  int priority = 1;
  bool canReply = false, canForward = false, severalRecipients = false, typeAllowsReply = true;
  bool pmf = false, firstRepresentation = true, lastRepresentation = true;
  bool richText = false;          // the text document is rich text
  bool htmlEditing = false;
  bool attachments = false;       // the attachments list is not empty
  bool telephony = false;
  bool unchangedStored = false;   // a stored read-only message that is unchanged
  ViewOptions options;
};

struct CommandUi {
  bool enabled = false;
  bool checked = false;
  bool operator==(const CommandUi&) const = default;
};
// The state the idle update pass gives a command; nullopt for a command the window does not
// decide (its views do).
std::optional<CommandUi> CommandState(unsigned command, const CommandContext& context);

// The view option a toggle command inverts (null for any other command).
bool ViewOptions::* ToggledOption(unsigned command);

// The HTML body of a text switched to HTML: the font's opening DIV, then the text's lines as DIV
// elements ("<DIV>&nbsp;</DIV>" for an empty text).
std::string HtmlFromText(const std::string& text, const std::string& face, int size);

// Whether a link of a received body may be opened: only web and mail addresses (http, https,
// mailto) go to the browser; a path, a file address or a program opens nothing.
bool IsOpenableLink(const std::string& url);

}  // namespace message_ui
