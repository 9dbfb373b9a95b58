// Editing scripts against the serialisation of the body, command status per caret position, undo
// and redo, the selection's text range and the clipboard.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "htmlhost/editor.h"
#include "win32/clipboard.h"
#include "win32/input.h"

namespace {

using namespace htmlhost;

// A document with its editor, ready for typing. doc must stay declared before ed: members are
// built in that order and destroyed in reverse, and ed is constructed from doc.
struct Editing {
  HtmlDocument doc;
  HtmlEditor ed{doc};
  explicit Editing(const std::string& body) {
    doc.Load("<html><body>" + body + "</body></html>");
    // Editing commands are disabled outside design mode, so without this the scripts would change
    // nothing.
    ed.SetDesignMode(true);
  }
  // Presses one key several times; with shift, arrow keys extend the selection. Control
  // combinations go to KeyDown directly, whose third argument is the control key.
  void Keys(int vk, int times = 1, bool shift = false) {
    for (int i = 0; i < times; ++i) ed.KeyDown(vk, shift);
  }
  std::string Html() { return doc.BodyInnerHtml(); }
};

// Runs each script on a new document and compares the whole body, so an unwanted change elsewhere
// in the markup fails too. The caret starts at the beginning of the body, and the scripts count
// their key presses from there.
TEST(HtmlEditorTest, EditingScriptsGiveTheExpectedBody) {
  struct Case {
    const char* name;
    const char* body;
    std::function<void(Editing&)> script;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"typing into blank", "", [](Editing& e) { e.ed.Type("Hi <there> & \xC3\xA9"); }, "Hi &lt;there&gt; &amp; \xC3\xA9"},
      {"bold latches for what is typed", "<div>ab</div>",
       [](Editing& e) {
         // With nothing selected, Ctrl+B changes no text but sets the format of what is typed
         // next: "CD" comes out bold, and after the second press "e" does not.
         e.Keys(VK_END);
         e.ed.KeyDown('B', false, true);
         e.ed.Type("CD");
         e.ed.KeyDown('B', false, true);
         e.ed.Type("e");
       },
       "<div>ab<b>CD</b>e</div>"},
      {"shift arrows select and ctrl+b bolds", "<div>hello world</div>",
       [](Editing& e) {
         // "hello " has six characters, so the caret stands before the "w" and five more steps
         // with shift select "world".
         e.Keys(VK_RIGHT, 6);
         e.Keys(VK_RIGHT, 5, true);
         e.ed.KeyDown('B', false, true);
       },
       "<div>hello <b>world</b></div>"},
      {"bold off over part of a bold run", "<div><b>abcdef</b></div>",
       [](Editing& e) {
         // Selects "cd". It is bold throughout, so the command removes the bold and the run is
         // split in two around it.
         e.Keys(VK_RIGHT, 2);
         e.Keys(VK_RIGHT, 2, true);
         e.ed.ExecCommand(IDM_BOLD);
       },
       "<div><b>ab</b>cd<b>ef</b></div>"},
      {"return splits the line and keeps formatting", "<div>ab<i>cd</i></div>",
       [](Editing& e) {
         // The caret stands between "c" and "d". The new line opens its own i element, so both the
         // typed "x" and the "d" stay italic.
         e.Keys(VK_RIGHT, 3);
         e.Keys(VK_RETURN);
         e.ed.Type("x");
       },
       "<div>ab<i>c</i></div><div><i>xd</i></div>"},
      {"text in the body becomes a line on return", "one",
       [](Editing& e) {
         // The text sits directly in the body with no line element around it; the split has to
         // wrap both halves in one.
         e.Keys(VK_END);
         e.Keys(VK_RETURN);
         e.ed.Type("two");
       },
       "<div>one</div><div>two</div>"},
      {"list starts, return adds an item, an empty item ends it", "<div>a</div>",
       [](Editing& e) {
         // The first return starts the item for "b", the second leaves an empty item, and the
         // third, pressed in that empty item, removes it and leaves the list. "after" therefore
         // lands in a div.
         e.ed.ExecCommand(IDM_UNORDERLIST);
         e.Keys(VK_END);
         e.Keys(VK_RETURN);
         e.ed.Type("b");
         e.Keys(VK_RETURN);
         e.Keys(VK_RETURN);
         e.ed.Type("after");
       },
       "<ul><li>a</li><li>b</li></ul><div>after</div>"},
      {"ordered list toggles off", "<ol><li>x</li><li>y</li></ol>",
       [](Editing& e) { e.ed.ExecCommand(IDM_ORDERLIST); }, "<div>x</div><div>y</div>"},
      {"indent nests an item, outdent brings it back", "<ul><li>a</li><li>b</li></ul>",
       [](Editing& e) {
         // The nested list goes inside the item above. The caret stays at the start of "b" while
         // the item moves, which the typed "!" shows.
         e.Keys(VK_DOWN);
         e.ed.ExecCommand(IDM_INDENT);
         e.ed.Type("!");
       },
       "<ul><li>a<ul><li>!b</li></ul></li></ul>"},
      {"indent and outdent a line", "<div>q</div>",
       [](Editing& e) {
         // Two levels in and one out leave a single blockquote.
         e.ed.ExecCommand(IDM_INDENT);
         e.ed.ExecCommand(IDM_INDENT);
         e.ed.ExecCommand(IDM_OUTDENT);
       },
       "<blockquote><div>q</div></blockquote>"},
      {"justify", "<div>l</div><p>r</p>",
       [](Editing& e) {
         // The first line is centred and later set back to left, which drops the align attribute
         // instead of writing "left". On the second line the last command wins.
         e.ed.ExecCommand(IDM_JUSTIFYCENTER);
         e.Keys(VK_DOWN);
         e.ed.ExecCommand(IDM_JUSTIFYRIGHT);
         e.ed.ExecCommand(IDM_JUSTIFYFULL);
         e.Keys(VK_UP);
         e.ed.ExecCommand(IDM_JUSTIFYLEFT);
       },
       "<div>l</div><p align=\"justify\">r</p>"},
      {"font name, size and colour merge on one run", "<div>abc</div>",
       [](Editing& e) {
         // The selection has to survive each command, so that the three attributes meet on one
         // font element instead of three nested ones.
         e.Keys(VK_RIGHT);
         e.Keys(VK_RIGHT, 1, true);
         e.ed.ExecCommand(IDM_FONTNAME, "Tahoma");
         e.ed.ExecCommand(IDM_FONTSIZE, "4");
         e.ed.ExecCommand(IDM_FORECOLOR, "#0000ff");
       },
       "<div>a<font face=\"Tahoma\" size=\"4\" color=\"#0000ff\">b</font>c</div>"},
      {"pasteHTML replaces the selection", "<div>keep THIS keep</div>",
       [](Editing& e) {
         e.Keys(VK_RIGHT, 5);
         e.Keys(VK_RIGHT, 4, true);
         e.ed.PasteHtml("<i>that</i>");
       },
       "<div>keep <i>that</i> keep</div>"},
      {"selection across lines deleted joins them", "<div>abc</div><div>def</div>",
       [](Editing& e) {
         // The caret is after "ab", and shift+down keeps the column and ends after "de". Deleting
         // "c" to "de" leaves "ab" and "f" on one line.
         e.Keys(VK_RIGHT, 2);
         e.Keys(VK_DOWN, 1, true);
         e.Keys(VK_BACK);
       },
       "<div>abf</div>"},
      {"a selection from a list inside an inline element to the text after it", "<p>a</p><i><ol><li>bc</li></ol></i>ef",
       [](Editing& e) {
         // Selects from after the "b" in the item to after the "e" in the bare text. The rest,
         // "f", moves into the item although the two ends have different parents, and "x" goes in
         // at the joint.
         e.Keys(VK_DOWN);
         e.Keys(VK_RIGHT);
         e.Keys(VK_DOWN, 1, true);
         e.Keys(VK_DELETE);
         e.ed.Type("x");
       },
       "<p>a</p><i><ol><li>bxf</li></ol></i>"},
      {"return in an empty item outside any list splits it as a line", "<div>a</div><li></li>",
       [](Editing& e) {
         // An empty item in a list would end the list, but here there is none to end. The return
         // adds a line instead, and the typing goes into the new div while the item stays empty.
         e.Keys(VK_DOWN);
         e.Keys(VK_RETURN);
         e.ed.Type("x");
       },
       "<div>a</div><div>x</div><li></li>"},
      {"backspace at a line start joins it to the line above", "<div>ab</div><div>cd</div>",
       [](Editing& e) {
         // The first backspace only joins the lines, giving "abcd" with the caret after "b"; the
         // second deletes the "b".
         e.Keys(VK_DOWN);
         e.Keys(VK_HOME);
         e.Keys(VK_BACK);
         e.Keys(VK_BACK);
       },
       "<div>acd</div>"},
      {"delete at a line end joins the next line", "<div>ab</div><div>cd</div>",
       [](Editing& e) {
         // The mirror image of the case before: the first delete joins the lines and the second
         // removes the "c".
         e.Keys(VK_END);
         e.Keys(VK_DELETE);
         e.Keys(VK_DELETE);
       },
       "<div>abd</div>"},
      {"a selection from bare text in a list into the next line is deleted", "<ol> x<li>ab</li></ol><div>cd</div>",
       [](Editing& e) {
         // The first step passes the space. The five with shift take in "x", a line break, "a",
         // "b" and another line break, up to the start of "cd". Return first deletes that
         // selection and then splits what is left.
         e.Keys(VK_RIGHT);
         e.Keys(VK_RIGHT, 5, true);
         e.Keys(VK_RETURN);
       },
       "<ol> </ol><ol>cd</ol>"},
      {"synthetic up keys reach the top", "<div>one</div><div>two</div><div>three</div>",
       [](Editing& e) {
         // Ten presses are far more than the two lines above; the surplus ones must leave the
         // caret at the top.
         e.Keys(VK_DOWN, 2);
         e.Keys(VK_UP, 10);
         e.ed.Type(">");
       },
       "<div>&gt;one</div><div>two</div><div>three</div>"},
      {"tab is three non-breaking spaces", "<div>x</div>", [](Editing& e) { e.Keys(VK_TAB); },
       "<div>&nbsp;&nbsp;&nbsp;x</div>"},
      {"typed urls become links", "",
       [](Editing& e) { e.ed.Type("see www.example.org now"); },
       "see <a href=\"http://www.example.org\">www.example.org</a> now"},
      {"url detection off", "",
       [](Editing& e) {
         // The value "0" turns the detection off. The space after the address would otherwise be
         // where it turns into a link.
         e.ed.ExecCommand(IDM_AUTOURLDETECT_MODE, "0");
         e.ed.Type("http://x.y z");
       },
       "http://x.y z"},
      {"insertAdjacentHTML appends", "<div>body</div>",
       [](Editing& e) { e.doc.InsertAdjacentHtml("beforeEnd", "<div>sig</div>"); }, "<div>body</div><div>sig</div>"},
      {"insert picture through its dialog", "<div>ab</div>",
       [](Editing& e) {
         // The callback takes the place of a dialog window, so the command gets its address
         // without any user interface.
         Dialogs dialogs;
         dialogs.picture = [] { return std::optional<std::string>("pic.png"); };
         e.ed.SetDialogs(dialogs);
         e.Keys(VK_RIGHT);
         e.ed.ExecCommand(IDM_IMAGE);
       },
       "<div>a<img src=\"pic.png\">b</div>"},
      {"replace all through its dialog", "<div>a cat and a cat</div>",
       [](Editing& e) {
         // One run of the command replaces both occurrences, not just the next one.
         Dialogs dialogs;
         dialogs.find = [](bool) { return std::optional<FindRequest>(FindRequest{"cat", "dog", true}); };
         e.ed.SetDialogs(dialogs);
         e.ed.ExecCommand(IDM_REPLACE);
       },
       "<div>a dog and a dog</div>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editing e(c.body);
    c.script(e);
    EXPECT_EQ(e.Html(), c.expected);
  }
}

// Keeps the body after each action and walks through the list backwards with undo and forwards
// with redo. This also fixes the size of a step: the typed " more" is undone as one.
TEST(HtmlEditorTest, UndoAndRedoRestoreEachSerialisationExactly) {
  Editing e("<div>start</div>");
  std::vector<std::string> states = {e.Html()};
  e.Keys(VK_END);
  e.ed.Type(" more");
  states.push_back(e.Html());
  e.Keys(VK_RETURN);
  states.push_back(e.Html());
  e.ed.ExecCommand(IDM_UNORDERLIST);
  states.push_back(e.Html());
  // Moving the caret and selecting add no state to the list, so they must not become undo steps
  // either.
  e.Keys(VK_HOME);
  e.Keys(VK_UP, 1, true);
  e.ed.ExecCommand(IDM_BOLD);
  states.push_back(e.Html());
  e.Keys(VK_BACK);
  states.push_back(e.Html());
  // The decrement in the condition makes the loop start one before the last state: six states take
  // five undos, comparing with states[4] down to states[0].
  for (std::size_t i = states.size() - 1; i-- > 0;) {
    ASSERT_EQ(e.ed.ExecCommand(IDM_UNDO), S_OK);
    EXPECT_EQ(e.Html(), states[i]) << i;
  }
  EXPECT_EQ(e.ed.QueryStatus(IDM_UNDO) & OLECMDF_ENABLED, 0u);
  for (std::size_t i = 1; i < states.size(); ++i) {
    // Redo goes through Ctrl+Y here and through the command further down, so both ways are
    // covered.
    ASSERT_EQ(e.ed.KeyDown('Y', false, true), true);
    EXPECT_EQ(e.Html(), states[i]) << i;
  }
  // Typing again after an undo drops what could be redone.
  e.ed.ExecCommand(IDM_UNDO);
  e.ed.Type("z");
  EXPECT_EQ(e.ed.QueryStatus(IDM_REDO) & OLECMDF_ENABLED, 0u);
  // A link made while typing goes with the typing, and comes back with the redo.
  Editing u("<div>x</div>");
  u.Keys(VK_END);
  // The space after the address makes the link, a change of its own in the middle of the typing.
  // The loops below run until nothing is left, so they do not depend on how many steps this takes.
  u.ed.Type(" www.a.org z");
  const std::string typed = u.Html();
  while (u.ed.CanUndo()) u.ed.ExecCommand(IDM_UNDO);
  EXPECT_EQ(u.Html(), "<div>x</div>");
  while (u.ed.CanRedo()) u.ed.ExecCommand(IDM_REDO);
  EXPECT_EQ(u.Html(), typed);
}

// The rows share one editor and run in order: each one moves the caret on from where the row
// before left it, so they cannot be reordered or run singly.
TEST(HtmlEditorTest, StatusFollowsTheCaret) {
  Editing e("<div align=\"center\"><b>bold</b> <font face=\"Arial\" size=\"5\" color=\"red\">f</font></div>"
            "<ol><li><i>item</i></li></ol><blockquote><div><u>q</u></div></blockquote>");
  // latched is complete: a toggle that is not listed must be off. disabled names just the commands
  // checked for that row, and says nothing about others.
  struct Row {
    const char* where;
    std::function<void(Editing&)> go;
    std::vector<unsigned> latched;
    std::vector<unsigned> disabled;
    const char* face;
  };
  // In the first row undo is disabled because nothing has been edited, and cut and copy because
  // nothing is selected. Lines without an align attribute count as left-justified.
  const std::vector<Row> rows = {
      {"in bold", [](Editing& x) { x.Keys(VK_RIGHT); }, {IDM_BOLD, IDM_JUSTIFYCENTER, IDM_AUTOURLDETECT_MODE},
       {IDM_OUTDENT, IDM_UNDO, IDM_COPY, IDM_CUT}, ""},
      {"in the font", [](Editing& x) { x.Keys(VK_END); }, {IDM_JUSTIFYCENTER, IDM_AUTOURLDETECT_MODE}, {IDM_OUTDENT}, "Arial"},
      {"in the list item", [](Editing& x) { x.Keys(VK_DOWN); }, {IDM_ITALIC, IDM_ORDERLIST, IDM_JUSTIFYLEFT, IDM_AUTOURLDETECT_MODE},
       {}, ""},
      {"in the quote", [](Editing& x) { x.Keys(VK_DOWN); }, {IDM_UNDERLINE, IDM_JUSTIFYLEFT, IDM_AUTOURLDETECT_MODE}, {}, ""},
  };
  const std::vector<unsigned> toggles = {IDM_BOLD, IDM_ITALIC, IDM_UNDERLINE, IDM_JUSTIFYLEFT, IDM_JUSTIFYCENTER,
                                         IDM_JUSTIFYRIGHT, IDM_JUSTIFYFULL, IDM_ORDERLIST, IDM_UNORDERLIST,
                                         IDM_AUTOURLDETECT_MODE};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.where);
    r.go(e);
    for (unsigned id : toggles) {
      const bool want = std::find(r.latched.begin(), r.latched.end(), id) != r.latched.end();
      EXPECT_EQ((e.ed.QueryStatus(id) & OLECMDF_LATCHED) != 0, want) << id;
    }
    for (unsigned id : r.disabled) EXPECT_EQ(e.ed.QueryStatus(id) & OLECMDF_ENABLED, 0u) << id;
    EXPECT_EQ(e.ed.CommandValue(IDM_FONTNAME), r.face);
  }
  // An unknown command has no status bits at all, not even the supported one, and is refused with
  // a different code than a disabled command.
  EXPECT_EQ(e.ed.QueryStatus(12345), 0u);
  EXPECT_EQ(e.ed.ExecCommand(12345), OLECMDERR_E_NOTSUPPORTED);
  // HTML font sizes run from 1 to 7.
  EXPECT_EQ(e.ed.ExecCommand(IDM_FONTSIZE, "9"), E_INVALIDARG);
}

// Editing can be switched off in two ways, by read-only within design mode or by leaving design
// mode, and both must have the same effect.
TEST(HtmlEditorTest, ReadOnlyAndBrowseModeDisableEveryEditingCommand) {
  for (bool readOnly : {true, false}) {
    Editing e("<div>text</div>");
    if (readOnly) e.ed.SetReadOnly(true);
    else e.ed.SetDesignMode(false);
    const std::string before = e.Html();
    for (unsigned id : {IDM_CUT, IDM_PASTE, IDM_UNDO, IDM_REDO, IDM_BOLD, IDM_ITALIC, IDM_UNDERLINE, IDM_FONTNAME,
                        IDM_FONTSIZE, IDM_FORECOLOR, IDM_JUSTIFYLEFT, IDM_JUSTIFYCENTER, IDM_JUSTIFYRIGHT,
                        IDM_JUSTIFYFULL, IDM_FONT, IDM_PASTESPECIAL, IDM_REPLACE, IDM_IMAGE, IDM_ORDERLIST,
                        IDM_UNORDERLIST, IDM_INDENT, IDM_OUTDENT}) {
      // The mask looks at two bits and expects one: the command is known but cannot be used now.
      // That keeps it apart from an unknown command, whose status is 0.
      EXPECT_EQ(e.ed.QueryStatus(id) & (OLECMDF_SUPPORTED | OLECMDF_ENABLED), OLECMDF_SUPPORTED) << id;
      EXPECT_EQ(e.ed.ExecCommand(id, "x"), OLECMDERR_E_DISABLED) << id;
    }
    // Keys do not pass through ExecCommand in this test, so they need a check of their own.
    e.ed.Type("typed");
    e.Keys(VK_RETURN);
    EXPECT_EQ(e.Html(), before);
    EXPECT_NE(e.ed.QueryStatus(IDM_SELECTALL) & OLECMDF_ENABLED, 0u);
    // Selecting and copying change nothing in the document, so they stay available.
    e.ed.ExecCommand(IDM_SELECTALL);
    EXPECT_NE(e.ed.QueryStatus(IDM_COPY) & OLECMDF_ENABLED, 0u);
  }
}

// The clipboard is shared by the whole test process, so it is reset before and after to keep tests
// independent of each other.
TEST(HtmlEditorTest, ClipboardCarriesTextAndHtmlFormat) {
  win32::ResetClipboard();
  Editing e("<div>one <b>two</b></div><div>three</div>");
  // The caret stands after "one "; shift+down keeps column 4 and ends after "thre".
  e.Keys(VK_RIGHT, 4);
  e.Keys(VK_DOWN, 1, true);
  // The fragment closes and reopens the line and bold elements that the selection cuts through, so
  // it is well-formed by itself.
  EXPECT_EQ(e.ed.SelectionHtml(), "<div><b>two</b></div><div>thre</div>");
  EXPECT_EQ(e.ed.SelectionText(), "two\r\nthre");
  ASSERT_EQ(e.ed.ExecCommand(IDM_CUT), S_OK);
  // The cut also joins what is left of the two lines.
  EXPECT_EQ(e.Html(), "<div>one e</div>");
  // Both forms on the clipboard; CF_TEXT is made from the wide text.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  HANDLE h = GetClipboardData(RegisterClipboardFormatA("HTML Format"));
  ASSERT_NE(h, nullptr);
  // Copies the text while the handle is locked; the memory belongs to the clipboard and must not
  // be used after it is closed.
  const std::string block(static_cast<const char*>(GlobalLock(h)));
  GlobalUnlock(h);
  CloseClipboard();
  EXPECT_EQ(HtmlEditor::ClipboardHtmlFragment(block), "<div><b>two</b></div><div>thre</div>");
  // Pasted back as HTML, then as text only.
  ASSERT_EQ(e.ed.ExecCommand(IDM_PASTE), S_OK);
  // The pasted lines keep their div elements and go inside the line at the caret.
  EXPECT_EQ(e.Html(), "<div>one <div><b>two</b></div><div>thre</div>e</div>");
  Dialogs dialogs;
  // The answer false selects plain text, so the bold is lost and the line break becomes a br
  // element. The caret was left behind the first paste, so the text follows directly on it.
  dialogs.pasteSpecial = [] { return std::optional<bool>(false); };
  e.ed.SetDialogs(dialogs);
  ASSERT_EQ(e.ed.ExecCommand(IDM_PASTESPECIAL), S_OK);
  EXPECT_NE(e.Html().find("thre</div>two<br>thre"), std::string::npos) << e.Html();
  // Offsets that point outside the block are not trusted.
  EXPECT_EQ(HtmlEditor::ClipboardHtmlFragment("StartFragment:0000000090\r\nEndFragment:0000000999\r\n"), std::nullopt);
  // What MakeClipboardHtml writes must be readable by the parser above, with its offsets pointing
  // exactly at the fragment.
  const std::string made = HtmlEditor::MakeClipboardHtml("<i>x</i>");
  EXPECT_EQ(HtmlEditor::ClipboardHtmlFragment(made), "<i>x</i>");
  win32::ResetClipboard();
}

}  // namespace
