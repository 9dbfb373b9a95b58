// The text body view: signatures and their separators, the reply quoting and header, the format
// bar's protocol, pasting into plain and rich bodies, find, the telex width and the short-message
// limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor_fixture.h"
#include "ui_driver/driver.h"

namespace {

using editors_test::Command;
using editors_test::TestFrame;
using editors_test::TextBody;


// The text with paragraph breaks as "\n".
std::u16string Lines(TextBody& body) {
  // Turns each "\r" into "\n" and drops a "\n" that directly follows one already written, so
  // "a\r\nb" gives "a\nb" while "a\r\rb" keeps its empty line as "a\n\nb". Two bare "\n" in a row
  // would also shrink to one.
  std::u16string out;
  for (char16_t c : body.Text()) {
    if (c == u'\n' && !out.empty() && out.back() == u'\n') continue;
    out += c == u'\r' ? u'\n' : c;
  }
  return out;
}

// The fourth text is empty on purpose: choosing signature 4 must leave the body and its selection
// as they were.
directory::SignatureSettings Signatures() {
  directory::SignatureSettings s;
  s.texts = {"Sig One", "Sig Two", "Sig Three", ""};
  return s;
}

// A manual case names its signature by a number counted from 1, so 2 gives "Sig Two". An automatic
// one passes -1 there and a choice counted from 0, so choice 1 also gives "Sig Two". With choice
// -1 the recipients decide: "Sig Two" when all are server users, otherwise "Sig One". The default1
// setting overrides both, and a short message with its own signature gets "Sig Three" after a
// single break.
TEST(RtfView, SignatureChoiceAndPlacement) {
  struct Case {
    const char* name;
    BOOL automatic;
    int number, choice;
    BOOL atEnd;
    bool sms, sig3ForSms, default1, allUsers, addedBefore;
    CHARRANGE sel;
    std::u16string want;
  } cases[] = {
      {"manual replaces the selection", FALSE, 2, -1, FALSE, false, false, false, false, false, {0, 4}, u"Sig Two"},
      {"automatic at the end, choice 1", TRUE, -1, 1, TRUE, false, false, false, false, false, {0, 0}, u"Body\n\nSig Two\n"},
      {"automatic, external recipients", TRUE, -1, -1, TRUE, false, false, false, false, false, {0, 0}, u"Body\n\nSig One\n"},
      {"automatic, all server users", TRUE, -1, -1, TRUE, false, false, false, true, false, {0, 0}, u"Body\n\nSig Two\n"},
      {"standard signature always 1", TRUE, -1, 1, TRUE, false, false, true, true, false, {0, 0}, u"Body\n\nSig One\n"},
      {"short message, own signature", TRUE, -1, 1, TRUE, true, true, false, false, false, {0, 0}, u"Body\nSig Three"},
      {"automatic at the caret", TRUE, -1, 0, FALSE, false, false, false, false, false, {0, 0}, u"\n\nSig One\nBody"},
      {"automatic after another one", TRUE, -1, 0, TRUE, false, false, false, false, true, {0, 0}, u"Body"},
      {"an empty signature", FALSE, 4, -1, FALSE, false, false, false, false, false, {0, 4}, u"Body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Driver, host and body are built anew for each case, so a signature or flag left by one case
    // can't affect the next.
    ui::Driver driver;
    TestFrame host;
    host.signatures = Signatures();
    host.signatures.signature3ForSms = c.sig3ForSms;
    host.signatures.defaultSignature1 = c.default1;
    host.allUsers = c.allUsers;
    TextBody body(host);
    body.View().SetSms(c.sms);
    body.Ctrl().SetWindowText(u"Body");
    // The flag starts out set so that the check after the call proves SetSignature cleared it,
    // rather than finding it clear from the start.
    body.Ctrl().SetModify(TRUE);
    body.View().m_bSignatureAdded = c.addedBefore;
    body.Ctrl().SetSel(c.sel.cpMin, c.sel.cpMax);
    body.View().SetSignature(c.automatic, c.number, c.choice, c.atEnd);
    EXPECT_EQ(Lines(body), c.want);
    // With addedBefore set nothing is inserted, so that case checks the text alone. The manual
    // cases make no claim about the flag either.
    if (c.automatic && !c.addedBefore) {
      EXPECT_FALSE(body.Ctrl().GetModify());
    }
  }
}

TEST(RtfView, SignatureCommandsInsertOnceMarkedAndBlockTheAutomaticOne) {
  ui::Driver driver;
  TestFrame host;
  host.signatures = Signatures();
  TextBody body(host);
  body.Ctrl().SetWindowText(u"Hi ");
  body.Ctrl().SetSel(3, 3);
  Command(body.View(), ID_EDITOR_SIGNATURE3);
  EXPECT_EQ(Lines(body), u"Hi Sig Three");
  // Would append a second signature had the command above not recorded that one is present; the
  // unchanged text is the proof.
  body.View().InsertAutomaticSignature({"a@b"});
  EXPECT_EQ(Lines(body), u"Hi Sig Three");
}

TEST(RtfView, ReplyQuotesEveryLineAndSplitsWrappedOnes) {
  ui::Driver driver;
  TestFrame host;
  host.signatures = Signatures();
  host.signatures.signatureReply = 1;
  TextBody body(host, CRect(0, 0, 220, 300));
  body.Ctrl().SetWindowText(u"short\rone two three four five six seven eight nine ten eleven twelve");
  // Taken before the reply, because the quotes and the signature change both the text and where it
  // wraps.
  const int wrappedLines = body.Ctrl().GetLineCount();
  ASSERT_GT(wrappedLines, 2);  // the long paragraph wraps in the narrow window
  Command(body.View(), ID_EDITOR_REPLY);
  const std::u16string text = Lines(body);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test.
  EXPECT_EQ(text.rfind(u"\n\nSig One\n> short\n> one two", 0), 0u) << std::string(CStringA(text.c_str()));
  int quoted = 0;
  // The body holds no ">" of its own, so each match is an inserted quote; stepping by 2 moves past
  // the one just counted.
  for (std::size_t at = 0; (at = text.find(u"> ", at)) != std::u16string::npos; at += 2) ++quoted;
  // Quotes are counted against displayed lines, not paragraphs: the body has two paragraphs, but
  // the long one needs a quote for each line it wrapped into.
  EXPECT_EQ(quoted, wrappedLines);
  // Every line from the first quoted one on starts with the quote.
  for (std::size_t at = text.find(u"\n> short"); at != std::u16string::npos; at = text.find(u'\n', at + 1)) {
    // A break that is the last character has no line after it to check.
    if (at + 1 < text.size()) {
      EXPECT_EQ(text.compare(at + 1, 2, u"> "), 0) << at;
    }
  }
  EXPECT_TRUE(body.View().m_bSignatureAdded);
  EXPECT_FALSE(body.Ctrl().GetModify());
}

TEST(RtfView, ReplyHeaderGoesAboveTheTextWithoutMarkingIt) {
  ui::Driver driver;
  TestFrame host;
  TextBody body(host);
  body.Ctrl().SetWindowText(u"Original");
  body.Ctrl().SetModify(FALSE);
  // The second and fourth fields are empty, and the expected header has no line for them, not even
  // a bare label.
  body.View().SetSendInformation({"Ann <a@b>", "", "Bob", "", "Lunch"});
  EXPECT_EQ(Lines(body), u"\n\n\n-----Original Message-----\nFrom: Ann <a@b>\nTo: Bob\nSubject: Lunch\n\n\nOriginal");
  EXPECT_FALSE(body.Ctrl().GetModify());
}

TEST(RtfView, FormatBarStatesAndNotifications) {
  using S = std::array<int, 7>;
  // The low word says which states are known and the high word which of those are on; an unknown
  // state decodes to 2. In 0x7B bit 2 is missing, so the third entry is 2, while 0x09 turns on
  // bits 0 and 3. In 0x28 bits 3 and 5 are known but bit 4 is not, so even bit 5, which is on,
  // reads as 2.
  const struct {
    LPARAM bits;
    S want;
  } cases[] = {
      {0, {2, 2, 2, 2, 2, 2, 2}},
      // Bold on, italic off, underline unknown, left aligned, bullets off.
      {MAKELPARAM(0x7B, 0x09), {1, 0, 2, 1, 0, 0, 0}},
      // The alignment is known only as a group: one bit missing leaves all three mixed.
      {MAKELPARAM(0x28, 0x20), {2, 2, 2, 2, 2, 2, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(CRtfView::DecodeFormatBarState(c.bits), c.want) << c.bits;

  ui::Driver driver;
  TestFrame host;
  host.newFormat = CVL_MSK_RTF;
  TextBody body(host);
  // Uses the same packing as the table above: bit 0 known and on, which is bold.
  EXPECT_EQ(body.View().SendMessage(1075, ID_EDITOR_FORMATBAR_RICH, MAKELPARAM(0x01, 0x01)), 1);
  EXPECT_EQ(body.View().m_nBold, CRtfView::kOn);
  body.Ctrl().SetWindowText(u"some text");
  body.Ctrl().SetSel(0, 4);
  FormatBarCharNotify set{};
  set.hdr = {nullptr, ID_EDITOR_FORMATBAR_RICH, kFormatBarSetChar};
  set.cf.cbSize = sizeof set.cf;
  set.cf.dwMask = CFM_ITALIC;
  set.cf.dwEffects = CFE_ITALIC;
  EXPECT_EQ(body.View().SendMessage(WM_NOTIFY, ID_EDITOR_FORMATBAR_RICH, reinterpret_cast<LPARAM>(&set)), 1);
  // Starts zeroed, so an italic bit found in it after the call can only have been filled in by the
  // view.
  FormatBarCharNotify get{};
  get.hdr = {nullptr, ID_EDITOR_FORMATBAR_RICH, kFormatBarGetChar};
  EXPECT_EQ(body.View().SendMessage(WM_NOTIFY, ID_EDITOR_FORMATBAR_RICH, reinterpret_cast<LPARAM>(&get)), 1);
  EXPECT_TRUE(get.cf.dwEffects & CFE_ITALIC);
  // A mixed bold state: the command sets bold.
  body.Ctrl().SetSel(0, 1);
  // Bolds the first character alone, so that the selection of all nine characters below is partly
  // bold.
  Command(body.View(), ID_EDITOR_BOLD);
  body.Ctrl().SetSel(0, 9);
  Command(body.View(), ID_EDITOR_BOLD);
  // Clears the earlier answer so that old bits can't satisfy the check; the header stays and makes
  // this the same request again.
  get.cf = {};
  body.View().SendMessage(WM_NOTIFY, ID_EDITOR_FORMATBAR_RICH, reinterpret_cast<LPARAM>(&get));
  // The mask bit is set only when the whole selection agrees, so both bits together mean that all
  // nine characters are bold.
  EXPECT_TRUE((get.cf.dwMask & CFM_BOLD) && (get.cf.dwEffects & CFE_BOLD));
}

// An empty rtf offers the text form alone. The function has to return void because ASSERT_TRUE
// leaves by a plain return, which ends this helper but not the calling test.
void SetClipboard(const std::string& rtf, const std::string& text) {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  // The clipboard takes movable memory and owns it once SetClipboardData succeeds, so the block is
  // not freed here. The extra byte carries the terminating NUL.
  auto put = [](UINT format, const std::string& bytes) {
    HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    std::memcpy(::GlobalLock(h), bytes.c_str(), bytes.size() + 1);
    ::GlobalUnlock(h);
    ::SetClipboardData(format, h);
  };
  if (!rtf.empty()) put(::RegisterClipboardFormatW(u"Rich Text Format"), rtf);
  put(CF_TEXT, text);
  ::CloseClipboard();
}

TEST(RtfView, PasteKeepsPlainBodiesPlainUnlessFormattedTextArrives) {
  ui::Driver driver;
  TestFrame host;
  TextBody body(host);
  SetClipboard("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\b rich form\\b0}", "plain form");
  body.View().SetFocus();
  Command(body.View(), ID_EDIT_PASTE);  // a plain body takes only the text form
  driver.Pump();
  EXPECT_EQ(Lines(body), u"plain form");
  EXPECT_FALSE(body.Doc().IsRich());
  // Without a formatted form on the clipboard, the Ctrl+V that follows has to leave the body
  // plain.
  SetClipboard({}, " more");
  driver.Keys("Ctrl+V");
  driver.Pump();
  EXPECT_FALSE(body.Doc().IsRich());
  SetClipboard("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\b rich form\\b0}", "plain form");
  // Emptied so that the entry checked below must come from this paste.
  host.log.clear();
  driver.Keys("Ctrl+V");  // formatted text turns the body rich, with the rich-text menus
  driver.Pump();
  EXPECT_TRUE(body.Doc().IsRich());
  EXPECT_EQ(Lines(body), u"plain form morerich form");
  EXPECT_EQ(host.log.back(), "Menus 7276 7015");
}

TEST(RtfView, FindGoesRoundOnceAndEndsWithTheMessage) {
  ui::Driver driver;
  TestFrame host;
  TextBody body(host);
  body.Ctrl().SetWindowText(u"alpha beta alpha");
  // The second "alpha" starts at 11, so a caret at 12 is already past its start and the search
  // must wrap round to find the one at 0.
  body.Ctrl().SetSel(12, 12);
  body.View().OnFindNext(u"alpha", TRUE, FALSE, FALSE);
  CHARRANGE sel{};
  body.Ctrl().GetSel(sel);
  EXPECT_EQ(sel.cpMin, 0);  // from the caret to the end, then from the start
  EXPECT_EQ(sel.cpMax, 5);
  // Announced before the search, because the box opens inside the call and needs its answer ready.
  driver.ExpectMessageBox(IDOK, u"Finished searching the document.");
  body.View().OnFindNext(u"gamma", TRUE, FALSE, FALSE);
  EXPECT_EQ(driver.TakeBeeps().size(), 1u);
  ASSERT_EQ(driver.MessageBoxes().size(), 1u);
}

TEST(RtfView, TelexWrapsAtItsFixedWidthAndShortMessagesStopAt160) {
  std::vector<int> starts;
  for (int width : {300, 900}) {
    ui::Driver driver;
    TestFrame host;
    host.newFormat = CVL_MSK_TLX;
    TextBody body(host, CRect(0, 0, width, 300));
    body.Doc().SetFormat(CVL_MSK_TLX);
    std::u16string words;
    for (int i = 0; i < 40; ++i) words += u"word ";
    body.Ctrl().SetWindowText(words.c_str());
    body.View().SetFocus();
    // Rearranged, paper width less both margins is 8290, whatever the width of the window.
    EXPECT_EQ(body.View().m_rectMargin.right, body.View().m_sizePaper.cx - body.View().m_rectMargin.left - 8290);
    // The index of the second line's first character, which is where the first line wrapped.
    starts.push_back(body.Ctrl().LineIndex(1));
  }
  // Shows that the text did wrap; without a second line both windows would return the same failure
  // value and the comparison below would pass for nothing.
  EXPECT_GT(starts[0], 0);
  EXPECT_EQ(starts[0], starts[1]);

  ui::Driver driver;
  TestFrame host;
  TextBody body(host);
  body.View().SetSms(TRUE);
  body.View().SetFocus();
  // Ten characters more than the limit, which must be dropped.
  driver.Type(std::u16string(170, u'x'));
  EXPECT_EQ(body.Ctrl().GetTextLength(), 160);
}

}  // namespace

namespace {

using editors_test::TestFrame;
using editors_test::TextBody;

TEST(RtfView, StatusBarPanesCarryTheirOwnIndicatorsTips) {
  ui::Driver driver;
  TestFrame host;
  TextBody body(host);
  CStatusBar bar;
  ASSERT_TRUE(bar.Create(&body.Frame()));
  body.View().OnActivateView(TRUE, &body.View(), &body.View());
  // Stops the test on a wrong count, since the loop below relies on eight panes.
  ASSERT_EQ(bar.GetCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(bar.GetItemID(i), kTextStatusPanes[i].id) << i;
    WCHAR tip[128] = {};
    // The high word is the buffer's size in characters and must match the array above. The array
    // is zeroed, so a pane without a tip compares equal to the empty text.
    bar.GetStatusBarCtrl().SendMessage(SB_GETTIPTEXTW, MAKEWPARAM(i, 128), reinterpret_cast<LPARAM>(tip));
    EXPECT_EQ(std::u16string(tip), kTextStatusPanes[i].tip ? kTextStatusPanes[i].tip : u"") << i;
  }
  // The loop compares the bar with the table; these two checks pin one entry of the table itself,
  // so a reordered table is noticed too.
  EXPECT_EQ(bar.GetItemID(2), ID_INDICATOR_CAPS);
  EXPECT_EQ(std::u16string(kTextStatusPanes[2].tip), u"Enable the CAPS LOCK indicator");
}

TEST(RtfView, ShortMessageCountsCharactersOnceChangesSettle) {
  ui::Driver driver;
  TestFrame host;
  TextBody body(host);
  body.View().SetSms(TRUE);
  body.View().SetFocus();
  driver.Type(u"See you");
  driver.Advance(500);
  // Typing again after half a second restarts the wait: the count is due 1000 ms after this
  // change, not after the first one.
  driver.Type(u" at 8");
  driver.Advance(999);
  EXPECT_TRUE(host.characterCounts.empty());  // a second after the last change, not before
  driver.Advance(1);
  // One report for both bursts: "See you" has 7 characters and " at 8" has 5.
  EXPECT_EQ(host.characterCounts, std::vector<int>{12});
}

TEST(RtfView, RightClickShowsTheTextMenuOwnedByTheFrame) {
  ui::Driver driver;
  TestFrame host;
  host.newFormat = CVL_MSK_RTF;
  TextBody body(host);
  body.Ctrl().SetWindowText(u"make bold");
  body.Ctrl().SetSel(5, 9);
  std::vector<UINT> items;
  HWND owner = nullptr;
  // Stands in for the user and has to be set before the click. It writes to the locals above by
  // reference, and the id it returns acts as the item chosen.
  driver.ExpectPopupMenu([&](const win32::PopupMenuCall& call) {
    owner = call.owner;
    for (int i = 0; i < ::GetMenuItemCount(call.menu); ++i) items.push_back(::GetMenuItemID(call.menu, i));
    return static_cast<UINT>(ID_EDITOR_BULLETS);
  });
  driver.RightClick(body.View().m_hWnd);
  driver.Pump();
  EXPECT_EQ(owner, body.Frame().m_hWnd);
  // The 0 is the separator, for which GetMenuItemID returns 0.
  EXPECT_EQ(items, (std::vector<UINT>{ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0, ID_EDITOR_FONT, ID_EDITOR_BULLETS}));
  EXPECT_EQ(body.View().m_nBullets, CRtfView::kOn);  // the command chosen reached the view
}

TEST(RtfDocReport, FileErrorsGetTheEditorsTexts) {
  const struct {
    int cause;
    // Refines the cause: access denied with system error 19 must give the write-protected text.
    LONG osError;
    const char16_t* text;  // part of the message shown
  } cases[] = {
      {CFileException::tooManyOpenFiles, 0, u"Too many document windows open."},
      {CFileException::accessDenied, 19, u"Unable to write to 'letter.txt'.\nThe drive is write-protected."},
      {CFileException::directoryFull, 0, u"Unable to create 'letter.txt'. This folder is full."},
      {CFileException::sharingViolation, 0, u"Document 'letter.txt' is in use by another application"},
  };
  for (const auto& c : cases) {
    ui::Driver driver;
    TestFrame host;
    TextBody body(host);
    CFileException e(c.cause, c.osError, u"letter.txt");
    driver.ExpectMessageBox(IDOK, c.text);
    body.Doc().ReportSaveLoadException(u"letter.txt", &e, TRUE, 0);
    ASSERT_EQ(driver.MessageBoxes().size(), 1u);
    // Masks out everything but the icon bits, so the box's buttons don't affect the comparison.
    EXPECT_EQ(driver.MessageBoxes()[0].style & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION));
  }
}

}  // namespace

namespace {

// Records what an update handler decides, with no menu or control behind it. The value stays -1
// when no handler calls Enable, which tells "not handled" apart from "disabled".
struct RecordingCmdUI : CCmdUI {
  int enabled = -1;
  void Enable(BOOL on) override { enabled = on ? 1 : 0; }
  void SetCheck(int) override {}
};

int Enabled(CRtfView& view, UINT id) {
  RecordingCmdUI ui;
  ui.m_nID = id;
  // FALSE keeps DoUpdate from disabling a command that has no handler, so such a command comes
  // back as -1 rather than 0.
  ui.DoUpdate(&view, FALSE);
  return ui.enabled;
}

// Bold, tabs and signatures depend on composing alone. Bullets and font are also refused in a
// short message, while the format bar follows rich text and stays enabled even in the preview
// pane.
TEST(RtfView, CommandsFollowComposingShortMessageAndRichText) {
  struct Case {
    const char* name;
    int mode;
    bool sms, rich;
    // bold, bullets, font, tabs, format bar, signature 1
    std::array<int, 6> want;
  } cases[] = {
      {"composing rich text", editors::kModeWindow, false, true, {1, 1, 1, 1, 1, 1}},
      {"composing plain text", editors::kModeWindow, false, false, {1, 1, 1, 1, 0, 1}},
      {"short message", editors::kModeWindow, true, false, {1, 0, 0, 1, 0, 1}},
      {"preview pane", editors::kModePreview, false, true, {0, 0, 0, 0, 1, 0}},
  };
  // Must keep the order of the columns in want, since both are read with the same index.
  const UINT ids[] = {ID_EDITOR_BOLD, ID_EDITOR_BULLETS, ID_EDITOR_FONT, ID_EDITOR_TABS, ID_EDITOR_FORMATBAR_RICH,
                      ID_EDITOR_SIGNATURE1};
  for (const Case& c : cases) {
    ui::Driver driver;
    TestFrame host;
    host.mode = c.mode;
    host.newFormat = c.rich ? CVL_MSK_RTF : CVL_MSK_TXT;
    TextBody body(host);
    body.View().SetSms(c.sms);
    for (std::size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(Enabled(body.View(), ids[i]), c.want[i]) << c.name << " " << ids[i];
  }
}

}  // namespace
