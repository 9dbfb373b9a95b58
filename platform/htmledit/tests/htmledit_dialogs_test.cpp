// The editing commands that ask the user (find, replace, font, insert picture, paste special) open
// their dialogs as windows, answered through the UI test driver as a user would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "afxhtml.h"
#include "htmledit_dialogs.h"
#include "htmledit_ids.h"
#include "ui_driver/driver.h"
#include "win32/button.h"
#include "win32/combobox.h"
#include "win32/commdlg.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/window.h"

namespace {

// Drives the edit view's dialogs through real windows and checks what each command does with the
// answers. SetUp builds a frame around a CHtmlEditView; a test then loads a body with Open, tells
// the driver which dialog to expect, runs the command and compares the result and the HTML. The
// expectation has to come first, because ExecCommand does not return until the dialog is closed
// and the answer runs in between. One table covers find, replace, font and typed pictures, while
// read-only documents, paste special, Browse and the conversion functions have tests of their own.
class HtmlEditDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CHtmlEditView);
    ASSERT_TRUE(frame_.Create(nullptr, u"Mail", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300), nullptr, nullptr, 0, &context));
    frame_.InitialUpdateFrame(nullptr, TRUE);
    view_ = dynamic_cast<CHtmlEditView*>(frame_.GetActiveView());
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override { frame_.DestroyWindow(); }

  void Open(const std::string& body) {
    view_->GetHtmlDocument().Load("<html><body>" + body + "</body></html>");
    // The table's cases share one view, so the caret and selection of the previous body are
    // dropped.
    view_->GetEditor().Reset();
    view_->SetDesignMode(TRUE);
    view_->SetFocus();
  }
  std::string Body() { return view_->GetHtmlDocument().BodyInnerHtml(); }

 public:  // for the answers of the tables
  ui::Driver& Ui() { return ui_; }
  // Replaces a field's text by typing, as a user would.
  void TypeInto(HWND dlg, int id, std::u16string_view text) {
    ui_.Click(GetDlgItem(dlg, id));
    // The range 0 to -1 selects the whole text, so that WM_CLEAR empties the field before the
    // typing.
    SendDlgItemMessageW(dlg, id, EM_SETSEL, 0, -1);
    SendDlgItemMessageW(dlg, id, WM_CLEAR, 0, 0);
    ui_.Type(text);
  }
  static void Pick(HWND dlg, int id, LRESULT row) {
    SendDlgItemMessageW(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    // CB_SETCURSEL does not notify the dialog, so the notification that a user's choice would
    // cause is sent by hand.
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
  }


 protected:
  ui::Driver ui_;
  CFrameWnd frame_;  // made by Create: it stays with the test; the view deletes itself
  CHtmlEditView* view_ = nullptr;
};

// One command with its dialog: `body` is loaded, `answer` acts on the open dialog and must close
// it, and the remaining fields are checked after the command has returned.
struct DialogCase {
  const char* name;
  const char* body;
  // When false, the caret stays at the start of the document, where SetDesignMode puts it.
  bool selectAll;
  long command;
  const char16_t* caption;
  std::function<void(HtmlEditDialogsTest&, HWND)> answer;
  HRESULT hr;
  const char* after;
  const char* selected;  // the selection afterwards, when checked
};

TEST_F(HtmlEditDialogsTest, EachCommandRunsWhatTheUserAnswered) {
  using T = HtmlEditDialogsTest;
  const DialogCase cases[] = {
      {"find next, again, then nothing more", "<div>One Budget, budget</div>", false, htmlhost::IDM_FIND, u"Find",
       [](T& t, HWND d) {
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK)));  // nothing to find yet
         // Match case is off, so the upper-case text finds both "Budget" and "budget".
         t.TypeInto(d, edt1, u"BUDGET");
         t.Ui().Click(GetDlgItem(d, IDOK));
         t.Ui().Click(GetDlgItem(d, IDOK));
         // Announced before the third click, because the message box opens and is answered inside
         // that click.
         t.Ui().ExpectMessageBox(IDOK, u"Finished searching the document.");
         t.Ui().Click(GetDlgItem(d, IDOK));
         t.Ui().Click(GetDlgItem(d, IDCANCEL));
       },
       htmlhost::OLECMDERR_E_CANCELED, "<div>One Budget, budget</div>", "budget"},
      {"find with match case", "<div>One budget, Budget</div>", false, htmlhost::IDM_FIND, u"Find",
       [](T& t, HWND d) {
         t.TypeInto(d, edt1, u"Budget");
         // chx2 is the Match Case box; with it checked, the search passes over "budget" and
         // selects "Budget".
         t.Ui().Click(GetDlgItem(d, chx2));
         t.Ui().Click(GetDlgItem(d, IDOK));
         t.Ui().Keys("Esc");
       },
       htmlhost::OLECMDERR_E_CANCELED, "<div>One budget, Budget</div>", "Budget"},
      {"find closed at once", "<div>text</div>", false, htmlhost::IDM_FIND, u"Find",
       [](T& t, HWND d) { t.Ui().Click(GetDlgItem(d, IDCANCEL)); }, htmlhost::OLECMDERR_E_CANCELED,
       "<div>text</div>", ""},
      {"replace all, any case", "<div>cat, Cat and <b>cat</b></div>", false, htmlhost::IDM_REPLACE, u"Replace",
       [](T& t, HWND d) {
         t.TypeInto(d, edt1, u"cat");
         t.TypeInto(d, edt2, u"dog");
         // psh2 is Replace All. It takes all three words, the capitalised one and the one inside
         // the bold element included, and puts in the text as typed.
         t.Ui().Click(GetDlgItem(d, psh2));
         t.Ui().Click(GetDlgItem(d, IDCANCEL));
       },
       htmlhost::OLECMDERR_E_CANCELED, "<div>dog, dog and <b>dog</b></div>", nullptr},
      {"find next, then replace it, match case", "<div>Cat and cat, cat</div>", false, htmlhost::IDM_REPLACE,
       u"Replace",
       [](T& t, HWND d) {
         t.TypeInto(d, edt1, u"cat");
         t.TypeInto(d, edt2, u"dog");
         t.Ui().Click(GetDlgItem(d, chx2));
         // Find Next selects the first lower-case "cat", passing over "Cat", and psh1, Replace,
         // then changes that one. The last "cat" stays.
         t.Ui().Click(GetDlgItem(d, IDOK));
         t.Ui().Click(GetDlgItem(d, psh1));
         t.Ui().Click(GetDlgItem(d, IDCANCEL));
       },
       htmlhost::OLECMDERR_E_CANCELED, "<div>Cat and dog, cat</div>", nullptr},
      {"font: face, size, colour and bold", "<div>Hello</div>", true, htmlhost::IDM_FONT, u"Font",
       [](T& t, HWND d) {
         SetDlgItemTextW(d, cmb1, u"Arial");
         Pick(d, cmb2, 2);  // Bold
         // 18 points is size 5 in the host's scale, as the expected HTML shows.
         SetDlgItemTextW(d, cmb3, u"18");
         Pick(d, cmb4, 9);  // Red
         t.Ui().Click(GetDlgItem(d, IDOK));
       },
       S_OK, "<div><font face=\"Arial\" size=\"5\" color=\"#ff0000\"><b>Hello</b></font></div>", nullptr},
      {"font opens on the caret's font; OK alone changes nothing",
       "<div><font face=\"Arial\" size=\"4\" color=\"#ff0000\"><i>Hi</i></font></div>", true, htmlhost::IDM_FONT,
       u"Font",
       [](T& t, HWND d) {
         EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, cmb1)), u"Arial");
         // The dialog works back from whole pixels: 14 points at 96 dpi is 19 pixels, or 14.25
         // points, so only the first two characters are compared.
         EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, cmb3)).substr(0, 2), u"14");  // 14 points, within a pixel
         EXPECT_EQ(ui::Driver::Text(GetDlgItem(d, cmb2)), u"Italic");
         // Face, size and colour equal what the dialog opened on, so the request names none of
         // them and the markup stays the same.
         t.Ui().Click(GetDlgItem(d, IDOK));
       },
       S_OK, "<div><font face=\"Arial\" size=\"4\" color=\"#ff0000\"><i>Hi</i></font></div>", nullptr},
      {"picture typed", "<div>Logo</div>", false, htmlhost::IDM_IMAGE, u"Picture",
       [](T& t, HWND d) {
         EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK)));
         // Typing enables OK through the field's change notification. The picture lands before
         // "Logo" because the caret is at the start.
         t.TypeInto(d, IDC_HTMLEDIT_PICTURE_SRC, u"cid:logo.png");
         t.Ui().Click(GetDlgItem(d, IDOK));
       },
       S_OK, "<div><img src=\"cid:logo.png\">Logo</div>", nullptr},
      {"picture cancelled", "<div>Logo</div>", false, htmlhost::IDM_IMAGE, u"Picture",
       [](T& t, HWND d) {
         // Text typed before Esc must not reach the document.
         t.TypeInto(d, IDC_HTMLEDIT_PICTURE_SRC, u"cid:logo.png");
         t.Ui().Keys("Esc");
       },
       htmlhost::OLECMDERR_E_CANCELED, "<div>Logo</div>", nullptr},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.body);
    if (c.selectAll) view_->GetEditor().SelectAll();
    // Kept for the comparison below, which looks for a change rather than for an empty undo
    // history.
    const bool undoBefore = view_->GetEditor().CanUndo();
    ui_.ExpectDialog(c.caption, [&](HWND d) {
      EXPECT_FALSE(IsWindowEnabled(frame_.m_hWnd));  // modal: the frame waits
      c.answer(*this, d);
    });
    EXPECT_EQ(view_->ExecCommand(c.command), c.hr);
    // The dialog code must have enabled the frame again by the time the command returns.
    EXPECT_TRUE(IsWindowEnabled(frame_.m_hWnd));
    EXPECT_EQ(Body(), c.after);
    // A null pointer skips this check, while an empty string demands an empty selection.
    if (c.selected) { EXPECT_EQ(view_->GetEditor().SelectionText(), c.selected); }
    // Replace also returns the cancelled code after changing text, so the unchanged body is part
    // of the condition.
    if (std::string(c.after) == c.body && c.hr != S_OK) {
      EXPECT_EQ(view_->GetEditor().CanUndo(), undoBefore);  // a cancelled command leaves no step
    }
  }
}

// A read-only document opens none of the editing dialogs (the driver fails on any it did not expect).
TEST_F(HtmlEditDialogsTest, ReadOnlyOpensNoEditingDialog) {
  Open("<div>text</div>");
  // Set after Open, which loads the body and turns design mode on.
  view_->GetEditor().SetReadOnly(true);
  for (long id : {htmlhost::IDM_REPLACE, htmlhost::IDM_FONT, htmlhost::IDM_IMAGE, htmlhost::IDM_PASTESPECIAL})
    EXPECT_EQ(view_->ExecCommand(id), htmlhost::OLECMDERR_E_DISABLED) << id;
  EXPECT_EQ(Body(), "<div>text</div>");
}

// Paste special offers HTML only when the clipboard holds it, and pastes as the user chose.
TEST_F(HtmlEditDialogsTest, PasteSpecialAsHtmlOrAsText) {
  const struct {
    int choice;
    const char* after;
  } cases[] = {{IDC_HTMLEDIT_PASTE_HTML, "<div><b>bold</b> plain</div>"}, {IDC_HTMLEDIT_PASTE_TEXT, "<div>bold plain</div>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    Open("<div><b>bold</b> plain</div>");
    view_->GetEditor().SelectAll();
    // The view's own Copy fills the clipboard, so the loop also shows that it offers the HTML
    // format.
    ASSERT_EQ(view_->ExecCommand(htmlhost::IDM_COPY), S_OK);
    Open("<div>x</div>");
    // Selects the "x" so that the paste replaces it.
    view_->GetEditor().SelectAll();
    ui_.ExpectDialog(IDD_HTMLEDIT_PASTESPECIAL, [&](HWND d) {
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_HTMLEDIT_PASTE_HTML)));
      EXPECT_EQ(IsDlgButtonChecked(d, IDC_HTMLEDIT_PASTE_HTML), static_cast<UINT>(BST_CHECKED));
      ui_.Click(GetDlgItem(d, c.choice));
      ui_.Click(GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(view_->ExecCommand(htmlhost::IDM_PASTESPECIAL), S_OK);
    EXPECT_EQ(Body(), c.after);
  }
  // Only text on the clipboard: HTML cannot be chosen.
  ASSERT_TRUE(OpenClipboard(frame_.m_hWnd));
  // Removes the HTML that the loop's last copy left behind.
  EmptyClipboard();
  const std::u16string text = u"just text";
  // The size includes the terminator, which CF_UNICODETEXT requires.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<char16_t*>(GlobalLock(h)));
  GlobalUnlock(h);
  // The clipboard owns the memory once it is set, so it is not freed here.
  SetClipboardData(CF_UNICODETEXT, h);
  CloseClipboard();
  Open("<div>x</div>");
  ui_.ExpectDialog(u"Paste Special", [&](HWND d) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_HTMLEDIT_PASTE_HTML)));
    EXPECT_EQ(IsDlgButtonChecked(d, IDC_HTMLEDIT_PASTE_TEXT), static_cast<UINT>(BST_CHECKED));
    ui_.Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_EQ(view_->ExecCommand(htmlhost::IDM_PASTESPECIAL), htmlhost::OLECMDERR_E_CANCELED);
  EXPECT_EQ(Body(), "<div>x</div>");
}

// Browse chooses a local picture file, which becomes a file URL; the dialog is saved as a picture.
TEST_F(HtmlEditDialogsTest, PictureBrowseGivesAFileUrl) {
  // The process id keeps test runs at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("veldra-htmlpic-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The space and the "#" both need escaping in a URL.
  const auto file = dir / "my logo#1.png";
  std::ofstream(file) << "not really a picture";
  Open("<div>Logo</div>");
  ui_.ExpectDialog(IDD_HTMLEDIT_PICTURE, [&](HWND d) {
    // Expected from within the first dialog's answer, because the file dialog runs while the
    // Browse click is being handled.
    ui_.ExpectDialog(u"Open", [&](HWND open) {
      // Cleared first so that the typed path is the whole file name.
      SetDlgItemTextW(open, edt1, u"");
      SetFocus(GetDlgItem(open, edt1));
      ui_.Type(std::u16string(file.u16string()));
      ui_.Click(GetDlgItem(open, IDOK));
    });
    ui_.Click(GetDlgItem(d, IDC_HTMLEDIT_PICTURE_BROWSE));
    // Every control painted afresh, not only those that changed.
    RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    ui_.Pump();
    EXPECT_TRUE(ui_.SavePng(d, (dir / "picture.png").string()));
    ui_.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(view_->ExecCommand(htmlhost::IDM_IMAGE), S_OK);
  EXPECT_EQ(view_->GetHtmlDocument().ImageSrc(0), HtmlEditFileUrl(file.string()));
  // Spells out the escapes, since the line above compares the function's result with itself.
  EXPECT_NE(HtmlEditFileUrl(file.string()).find("my%20logo%231.png"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(HtmlEditDialogConversions, FontSizesColoursAndFileUrls) {
  // 11 and 16 lie midway between two sizes and go to the smaller one; 1 and 72 lie outside the
  // table and go to its ends.
  const struct {
    int points, size;
  } sizes[] = {{1, 1}, {8, 1}, {10, 2}, {11, 2}, {12, 3}, {14, 4}, {16, 4}, {18, 5}, {24, 6}, {36, 7}, {72, 7}};
  for (const auto& s : sizes) EXPECT_EQ(HtmlEditFontSizeOfPoints(s.points), s.size) << s.points;
  // Each size must survive the way to points and back, or an untouched font dialog would report a
  // change.
  for (int size = 1; size <= 7; ++size) EXPECT_EQ(HtmlEditFontSizeOfPoints(HtmlEditPointsOfFontSize(size)), size);
  EXPECT_EQ(HtmlEditColourText(RGB(255, 0, 16)), "#ff0010");
  // Upper-case digits are read too, although the text is written in lower case.
  EXPECT_EQ(HtmlEditColourRef("#FF0010"), RGB(255, 0, 16));
  // Covers wrong lengths, a missing "#" and characters that are not hexadecimal digits.
  for (const char* bad : {"", "red", "#ff001", "#ff00100", "#gg0000", "ff00100"})
    EXPECT_FALSE(HtmlEditColourRef(bad).has_value()) << bad;
  // The "%" is itself escaped, and "ü" is two bytes in UTF-8, hence two escapes.
  EXPECT_EQ(HtmlEditFileUrl("/tmp/a b/%ü.png"), "file:///tmp/a%20b/%25%C3%BC.png");
}

}  // namespace
