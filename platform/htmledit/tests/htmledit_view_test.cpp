// The HTML edit view: the program's command map runs host commands and takes their state, keys
// edit, navigation is heard, and the document saves and tracks changes through the view.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "afxhtml.h"
#include "win32/input.h"

namespace {

// Drives one edit view and its document directly, without creating a window, in a single run where
// later steps build on the text left by earlier ones. Program command numbers go through OnCmdMsg
// to the view's map, which either runs the mapped editing command or reports its state into a
// recording CCmdUI. The body's HTML, the modified flag and the list of reached addresses show the
// outcome.
constexpr UINT kCmdBold = 34821, kCmdUndo = 57643, kCmdCopy = 57634, kCmdOther = 40000;

class MailView : public CHtmlEditView {
 public:
  std::vector<std::u16string> reached;
  void OnNavigateComplete2(LPCWSTR url) override { reached.emplace_back(url); }
  DECLARE_DHTMLEDITING_CMDMAP(MailView)
};

BEGIN_DHTMLEDITING_CMDMAP(MailView)
DHTMLEDITING_CMD_ENTRY(kCmdBold, htmlhost::IDM_BOLD)
DHTMLEDITING_CMD_ENTRY(kCmdUndo, htmlhost::IDM_UNDO)
DHTMLEDITING_CMD_ENTRY(kCmdCopy, htmlhost::IDM_COPY)
END_DHTMLEDITING_CMDMAP()

class RecordingCmdUI : public CCmdUI {
 public:
  // Starts at -1, neither TRUE nor FALSE, so a handler that never calls Enable cannot pass for one
  // that did.
  BOOL enabled = -1;
  int checked = -1;
  void Enable(BOOL on) override { enabled = on; }
  void SetCheck(int c) override { checked = c; }
};

TEST(HtmlEditViewTest, CommandMapKeysNavigationAndSaving) {
  CHtmlEditDoc doc;
  // The document lives on the stack, so it must not delete itself when its last view goes.
  doc.m_bAutoDelete = FALSE;
  MailView view;
  doc.AddView(&view);
  ASSERT_TRUE(doc.OnNewDocument());
  EXPECT_EQ(view.reached, std::vector<std::u16string>{u"about:blank"});
  view.SetDesignMode(TRUE);
  for (char c : std::string("Hi")) view.OnChar(static_cast<UINT>(c), 1, 0);
  EXPECT_TRUE(doc.IsModified());

  // Update and command through the map: bold is enabled and not checked, then checked.
  RecordingCmdUI ui;
  ui.m_nID = kCmdBold;
  EXPECT_TRUE(view.OnCmdMsg(kCmdBold, CN_UPDATE_COMMAND_UI, &ui, nullptr));
  EXPECT_EQ(ui.enabled, TRUE);
  EXPECT_EQ(ui.checked, 0);
  EXPECT_TRUE(view.OnCmdMsg(kCmdBold, CN_COMMAND, nullptr, nullptr));
  // With no selection, bold applies to what is typed next, so only the "!" ends up inside the b
  // element.
  view.OnChar('!', 1, 0);
  EXPECT_TRUE(view.OnCmdMsg(kCmdBold, CN_UPDATE_COMMAND_UI, &ui, nullptr));
  EXPECT_EQ(ui.checked, 1);
  EXPECT_EQ(view.GetHtmlDocument().BodyInnerHtml(), "Hi<b>!</b>");
  RecordingCmdUI copy;
  EXPECT_TRUE(view.OnCmdMsg(kCmdCopy, CN_UPDATE_COMMAND_UI, &copy, nullptr));
  EXPECT_EQ(copy.enabled, FALSE);  // nothing selected
  // This number has no map entry, so the command is reported as unhandled.
  EXPECT_FALSE(view.OnCmdMsg(kCmdOther, CN_COMMAND, nullptr, nullptr));
  view.OnKeyDown(VK_RETURN, 1, 0);
  EXPECT_TRUE(view.OnCmdMsg(kCmdUndo, CN_COMMAND, nullptr, nullptr));
  // Undo takes back just the Return, leaving the earlier typing and bold in place.
  EXPECT_EQ(view.GetHtmlDocument().BodyInnerHtml(), "Hi<b>!</b>");
  // The colour as a COLORREF.
  view.GetEditor().SelectAll();
  // A COLORREF keeps red in its low byte: 255 is 0x0000FF, which becomes #ff0000 in HTML.
  EXPECT_EQ(view.ExecCommand(htmlhost::IDM_FORECOLOR, u"255"), S_OK);
  EXPECT_NE(view.GetHtmlDocument().BodyInnerHtml().find("color=\"#ff0000\""), std::string::npos);
  EXPECT_EQ(view.ExecCommand(htmlhost::IDM_FONTSIZE, u"3"), S_OK);
  EXPECT_TRUE(view.QueryValue(htmlhost::IDM_FONTSIZE) == CString(u"3"));
  EXPECT_TRUE(view.QueryValue(htmlhost::IDM_FONTNAME).IsEmpty());

  // Saved and opened again.
  const auto path = std::filesystem::temp_directory_path() / ("htmledit_" + std::to_string(::getpid()) + ".htm");
  const std::u16string wide = path.u16string();
  ASSERT_TRUE(doc.OnSaveDocument(wide.c_str()));
  EXPECT_FALSE(doc.IsModified());
  ASSERT_TRUE(doc.OnOpenDocument(wide.c_str()));
  // Opening a file also goes through navigation, so its path is the last address heard.
  EXPECT_EQ(view.reached.back(), wide);
  EXPECT_EQ(view.GetHtmlDocument().BodyInnerText(), "Hi!");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.OnOpenDocument(u"http://127.0.0.1/mail.htm"));
  std::filesystem::remove(path);
}

}  // namespace
