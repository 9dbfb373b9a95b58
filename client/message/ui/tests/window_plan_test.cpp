// The message window's decisions as tables: the caption bar by mode, kind and view options; the
// panes and their heights; the cascade; the command states of the idle update pass; the HTML
// body of a text switched to HTML (read back by Python's HTML parser); the links that may open.
#include "message_ui/window_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/python_tool.h"

namespace {

using message_ui::BarContext;
using message_ui::BarItem;
using message_ui::BottomPane;
using message_ui::CommandContext;
using message_ui::CommandUi;
using message_ui::PaneContext;
using message_ui::PanePlan;
using message_ui::ViewOptions;

// "id/flags" of each item, flags in hex and left out when zero.
std::string Describe(const std::vector<BarItem>& items) {
  // An item with dropDown set gets a "v" after its flags, so a plain item 49 with a drop-down
  // reads "49v" and item 2817 with flags 0x80000 reads "2817/80000". One string thus pins the ids,
  // order, flags and drop-down marks of a whole plan.
  std::string out;
  for (const BarItem& b : items) {
    if (!out.empty()) out += " ";
    out += std::to_string(b.id);
    if (b.flags) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "/%x", b.flags);
      out += hex;
    }
    if (b.dropDown) out += "v";
  }
  return out;
}

// Several rows form pairs that differ in one input, so a failure points at the rule.
// severalRecipients swaps the first bar 2817 for 2822, and noBrk takes the 20000 flag off item 19
// while the rest of the string stays the same.
TEST(MessageWindowBars, ByModeKindAndOptions) {
  ViewOptions none, all;
  // Despite its name this set leaves noBrk unset. That option is added separately in noBreak,
  // since it changes the flags of an item instead of adding one.
  all.fileAct = all.pmfSkip = all.attach = all.find = all.edit = all.txt = all.faxZoom = all.faxPageSel = true;
  all.faxEdit = all.logoZoom = all.logoFields = all.covEdit = true;
  ViewOptions noBreak = all;
  noBreak.noBrk = true;
  // With just find set, item 55 carries the 20000 flag; with the full set item 26 has it and 55
  // has none. The flag therefore goes to the first toolbar present, not to a fixed id.
  ViewOptions findOnly;
  findOnly.find = true;
  BarContext stored{.mode = 1, .kind = 1, .storedReadOnly = true, .journalRecord = true};
  BarContext storedSeveral = stored;
  storedSeveral.severalRecipients = true;
  BarContext compose{.mode = 1, .kind = 2};
  struct Case {
    const char* what;
    BarContext context;
    ViewOptions options;
    const char* bars;
  } cases[] = {
      {"no bars at all in mode 2", {.mode = 2, .kind = 1}, all, ""},
      {"stored text, no options", stored, none, "2817/80000 6789/c0000"},
      {"stored, several recipients", storedSeveral, none, "2822/80000 6789/c0000"},
      {"stored text, every option", stored, all,
       "2817/80000 6789/c0000 26/20000 24/80000 22/80000 49v 60 16 14 55 30/20000"},
      {"compose rich text, every option", compose, all,
       "2811 10450/c0000 26/20000 24/80000 22/80000 49v 60 16 14 55 19/20000 30"},
      {"no break keeps the format bar on the row", compose, noBreak,
       "2811 10450/c0000 26/20000 24/80000 22/80000 49v 60 16 14 55 19 30"},
      {"the first toolbar after an empty group starts the row", compose, findOnly, "2811 10450/c0000 55/20000"},
      {"voice: no print, no edit", {.mode = 1, .kind = 4, .storedReadOnly = true, .journalRecord = true}, all,
       "2817/80000 6789/c0000 26/20000 22/80000 49v 60 14"},
      {"fax", {.mode = 1, .kind = 3, .storedReadOnly = true, .journalRecord = true}, all,
       "2817/80000 6789/c0000 26/20000 24/80000 22/80000 49v 60 14 31 15 20/20000 30"},
      {"picture: no call, no skip", {.mode = 1, .kind = 6}, all,
       "2811 10450/c0000 26/20000 24/80000 22/80000 38 17/20200 66/200 30"},
      {"SMS counter", {.mode = 1, .kind = 7}, none, "2811 10450/c0000 6790/220000"},
      {"invitation", {.mode = 1, .kind = 1, .storedReadOnly = true, .journalRecord = true, .invitation = true,
                      .calendarItem = true}, none, "65/800000 6789/c0000"},
      {"preview of a stored message", {.mode = 0, .kind = 1, .journalRecord = true}, all, "13 62 49v 26 24"},
      {"preview, several recipients", {.mode = 0, .kind = 3, .journalRecord = true, .severalRecipients = true}, none,
       "61 13 62 49v 26 24 31 15"},
      {"preview of a new message", {.mode = 0, .kind = 1}, none, "25 26 24"},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(message_ui::PlanBars(c.context, c.options)), c.bars) << c.what;
}

// The expected plan lists the pane, its height, read-only, a flag that is true just in the rows
// with a bottom pane, the four insets, and the character limit, which is 0 in the rows without
// one.
TEST(MessageWindowPanes, PanesHeightsAndReadOnly) {
  constexpr std::uint32_t kText = 2, kWave = 0x40, kRtf = 0x40000000;
  // currentPart counts from zero. With partCount 2, part 1 is the last one and a wave part gets
  // the player, 100 high; with partCount 3 another part follows it, and the attachment pane, 70
  // high, is planned instead.
  struct Case {
    const char* what;
    PaneContext context;
    PanePlan want;
  } cases[] = {
      {"single-part stored text: 18/14 inside, no pane",
       {.mode = 1, .kind = 1, .partCount = 1, .currentFormat = kText, .storedReadOnly = true, .journalRecord = true},
       {BottomPane::None, 0, true, false, {18, 18, 14, 14}, 0}},
      {"rich text and two attachments",
       {.mode = 1, .kind = 2, .partCount = 3, .currentPart = 1, .currentFormat = kRtf, .storedReadOnly = true,
        .journalRecord = true},
       {BottomPane::Attachments, 70, true, true, {}, 0}},
      {"a voice file as the last part",
       {.mode = 1, .kind = 1, .partCount = 2, .currentPart = 1, .currentFormat = kWave, .journalRecord = true},
       {BottomPane::VoicePlayer, 100, false, true, {}, 0}},
      {"a voice file before further parts",
       {.mode = 1, .kind = 1, .partCount = 3, .currentPart = 1, .currentFormat = kWave, .journalRecord = true},
       {BottomPane::Attachments, 70, false, true, {}, 0}},
      {"voice with a transcription",
       {.mode = 1, .kind = 4, .partCount = 1, .currentFormat = kWave, .transcription = true, .journalRecord = true},
       {BottomPane::Transcription, 200, false, true, {}, 0}},
      {"a new message takes attachments", {.mode = 1, .kind = 1}, {BottomPane::Attachments, 70, false, true, {}, 0}},
      {"SMS: 160 characters", {.mode = 1, .kind = 7}, {BottomPane::Attachments, 70, false, true, {}, 160}},
      {"preview: read-only, no insets", {.mode = 0, .kind = 1, .journalRecord = true},
       {BottomPane::None, 0, true, false, {}, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(message_ui::PlanPanes(c.context), c.want) << c.what;
}

TEST(MessageWindowPlacement, CascadeAndOffScreenFrames) {
  const RECT stored{100, 80, 740, 560};
  EXPECT_EQ(message_ui::PlacementRect(1, stored, 0).left, 100);
  // Index 2 shifts the stored corner by 48 both ways, 24 per step: 100 + 2 * 24 = 148 and 80 + 2 *
  // 24 = 128. The width stays 740 - 100 = 640, so the frame is moved, not widened.
  const RECT third = message_ui::PlacementRect(1, stored, 2);
  EXPECT_EQ(third.left, 148);
  EXPECT_EQ(third.top, 128);
  EXPECT_EQ(third.right - third.left, 640);
  // These modes use neither the stored rectangle nor the cascade: index 3 would otherwise give a
  // left edge of 100 + 3 * 24 = 172, but -400 is expected for each of them.
  for (int mode : {4, 5, 6, 7}) {
    const RECT r = message_ui::PlacementRect(mode, stored, 3);
    EXPECT_EQ(r.left, -400) << mode;
    EXPECT_EQ(r.bottom, 200) << mode;
  }
  // Format 11 depends on the second argument, 0x40 passes without it, and 1 is refused even with
  // it.
  EXPECT_TRUE(message_ui::IsDisplayableFormat(0x40, false));
  EXPECT_FALSE(message_ui::IsDisplayableFormat(11, false));
  EXPECT_TRUE(message_ui::IsDisplayableFormat(11, true));
  EXPECT_FALSE(message_ui::IsDisplayableFormat(1, true));
}

TEST(MessageWindowCommands, EnableAndCheckStates) {
  // The contexts are copied and then changed in a field or two, so the order counts: a copy takes
  // what its source holds at that line. previewSeveral, for example, must come after preview has
  // its reply flags. typed does not set loggedIn and relies on a default of true.
  CommandContext window;
  window.mode = 1;
  window.sendOptions = true;
  CommandContext typed = window;
  typed.anyRecipient = true;
  CommandContext forwardFrame;
  forwardFrame.mode = 5;
  CommandContext preview;
  preview.mode = 0;
  preview.readOnly = preview.journalRecord = preview.canReply = preview.canForward = true;
  preview.journalKind = 41;
  CommandContext previewSeveral = preview;
  previewSeveral.severalRecipients = true;
  CommandContext loggedOut = typed;
  loggedOut.loggedIn = false;
  // The check mark of this toggle runs opposite to the option: noBrk false shows it checked, noBrk
  // true unchecked, and the command stays enabled both ways.
  CommandContext breaks = window;
  CommandContext noBreaks = window;
  noBreaks.options.noBrk = true;
  CommandContext flagged = preview;
  flagged.journalFlags = 0x8000000;
  CommandContext html = window;
  html.htmlEditing = true;
  html.kind = 5;
  CommandContext rich = window;
  rich.kind = 2;
  rich.richText = true;
  using message_ui::Command;
  // want holds enabled first, then checked.
  struct Case {
    const char* what;
    unsigned command;
    CommandContext context;
    CommandUi want;
  } cases[] = {
      {"send: no recipient yet", message_ui::kCmdSend, window, {false, false}},
      {"send: a recipient typed", message_ui::kCmdSend, typed, {true, false}},
      {"send: not logged in", message_ui::kCmdSend, loggedOut, {false, false}},
      {"send: always in a forward frame", message_ui::kCmdSend, forwardFrame, {true, false}},
      {"reply to all: one recipient", message_ui::kCmdReplyAll, preview, {false, false}},
      {"reply to all: several", message_ui::kCmdReplyAll, previewSeveral, {true, false}},
      {"reply", message_ui::kCmdReply, preview, {true, false}},
      {"no-break toggle checked while breaks are kept", message_ui::kCmdToggleNoBrk, breaks, {true, true}},
      {"no-break toggle unchecked when set", message_ui::kCmdToggleNoBrk, noBreaks, {true, false}},
      {"set flag, not flagged", message_ui::kCmdSetFlag, preview, {true, false}},
      {"set flag, flagged", message_ui::kCmdSetFlag, flagged, {true, true}},
      {"clear flag, flagged", message_ui::kCmdClearFlag, flagged, {true, false}},
      {"mark read in the read-only preview", message_ui::kCmdMarkRead, preview, {true, false}},
      {"insert attachment in a read-only message", message_ui::kCmdInsertAttachment, preview, {false, false}},
      {"insert attachment while composing", message_ui::kCmdInsertAttachment, window, {true, false}},
      {"HTML checked in kind 5", message_ui::kCmdHtml, html, {true, true}},
      {"HTML without HTML editing", message_ui::kCmdHtml, window, {false, false}},
      {"rich text checked for a rich document", message_ui::kCmdRichText, rich, {true, true}},
      {"plain text unchecked for a rich document", message_ui::kCmdPlainText, rich, {true, false}},
      {"information with a record", message_ui::kCmdInformation, preview, {true, false}},
      {"send again only for the outbox", message_ui::kCmdSendAgain, preview, {false, false}},
      {"find contact with the send options", message_ui::kCmdFindContact, window, {true, false}},
      {"priority normal checked for a new message", message_ui::kCmdPriorityNormal, window, {true, true}},
  };
  for (const Case& c : cases) {
    const std::optional<CommandUi> got = message_ui::CommandState(c.command, c.context);
    // An unknown command gives nullopt, which differs from {false, false}, a known but disabled
    // command. The ASSERT keeps the line below from reading an empty optional; it also ends the
    // test, so later rows do not run after a failure.
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(*got, c.want) << c.what;
  }
  EXPECT_FALSE(message_ui::CommandState(12345, window));
}

// The HTML body keeps the lines of the text as DIV elements; an empty text becomes one DIV with a
// non-breaking space. Python's parser lists the DIV texts.
TEST(MessageWindowFormats, TextSwitchedToHtmlKeepsItsLinesAsDivs) {
  // The script starts an entry at each DIV and adds text to the newest one. inside rises at an
  // opening tag and falls at a closing one, so a final 0 shows that the DIVs balance. strip names
  // just CR and LF, because a bare strip() would also remove the non-breaking space that the
  // second check looks for.
  const std::string script =
      "import sys\nfrom html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "    def __init__(self):\n        super().__init__(); self.divs = []; self.inside = 0\n"
      "    def handle_starttag(self, tag, a):\n"
      "        if tag == 'div': self.divs.append(''); self.inside += 1\n"
      "        if tag == 'font': print('font', dict(a)['face'], dict(a)['size'])\n"
      "    def handle_endtag(self, tag):\n        self.inside -= tag == 'div'\n"
      "    def handle_data(self, d):\n        self.divs[-1] += d.strip('\\r\\n')\n"
      "p = P(); p.feed(sys.stdin.read()); print('|'.join(p.divs), p.inside)\n";
  // CR LF counts as one line end and so does a lone CR, which makes four lines: "Dear Bob,", an
  // empty one, "see you" and "Alice". The empty line appears as nothing between two bars.
  EXPECT_EQ(testing_support::RunPython(script, message_ui::HtmlFromText("Dear Bob,\r\n\r\nsee you\rAlice", "Arial", 3)),
            "font Arial 3\nDear Bob,||see you|Alice 0\n");
  // Two entries are expected here: an empty one before the bar, then one holding U+00A0, written
  // as its UTF-8 bytes C2 A0.
  EXPECT_EQ(testing_support::RunPython(script, message_ui::HtmlFromText("", "Tahoma", 2)),
            "font Tahoma 2\n|\xC2\xA0 0\n");
}

TEST(MessageWindowLinks, OnlyWebAndMailAddressesOpen) {
  // The upper-case entry checks that the scheme is matched in any letter case.
  for (const char* url : {"http://example.org/a", "HTTPS://example.org", "mailto:bob@example.org"})
    EXPECT_TRUE(message_ui::IsOpenableLink(url)) << url;
  for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "C:\\Windows\\calc.exe", "javascript:alert(1)",
                          "ftp://example.org", "http://", ""})
    EXPECT_FALSE(message_ui::IsOpenableLink(url)) << url;
}

}  // namespace
