// The help hook: WinHelp and HtmlHelp requests recorded with their data, a hook that declines,
// and F1's WM_HELP passed from a child that leaves it to its parent.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/registry_text.h"

#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/help.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/window.h"

namespace help_test {

// Follows help requests along three routes: direct WinHelp and HtmlHelp calls, read back from the
// driver's shell; F1 sent as WM_HELP from the focused window up to one that answers; and a folder
// hook that turns topics into opened files. The parent window's procedure stores what it receives
// through a global pointer, so the pointer must be set before help is asked for and stay valid
// while that window can receive it.
struct HelpSeen {
  HWND window;
  HELPINFO info;
};
// Points at a vector local to the F1 test, which clears it after destroying its windows.
std::vector<HelpSeen>* g_helpSeen = nullptr;

// The parent answers WM_HELP; the child (an edit field, say) leaves it unanswered.
LRESULT CALLBACK HelpParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_HELP) {
    // The structure is copied because it belongs to the sender and need not outlive the message.
    g_helpSeen->push_back({h, *reinterpret_cast<const HELPINFO*>(l)});
    return TRUE;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST(Help, RequestsReachTheHookWithTheirData) {
  ui::Driver driver;
  ui::Shell shell(driver);
  EXPECT_TRUE(WinHelpW(nullptr, u"C:\\Program Files\\Veldra\\client.hlp", HELP_CONTEXT, 101));
  // For HELP_KEY the number carries a pointer to the keyword, which the record shows as text.
  EXPECT_TRUE(WinHelpW(nullptr, u"client.hlp", HELP_KEY, reinterpret_cast<ULONG_PTR>(u"mailbox")));
  EXPECT_NE(HtmlHelpW(nullptr, u"client.chm::/topics/inbox.htm", HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_NE(HtmlHelpW(nullptr, u"client.chm", HH_DISPLAY_TOPIC, reinterpret_cast<DWORD_PTR>(u"topics/send.htm")),
            nullptr);
  EXPECT_NE(HtmlHelpW(nullptr, u"client.chm", HH_HELP_CONTEXT, 2811), nullptr);

  // Pairs of control id and help id, ended by a pair of zeros. The 1003 pair after the end must
  // not be read. Starting at ids + 2 skips the first pair and leaves only 1002.
  const DWORD ids[] = {1001, 9001, 1002, 9002, 0, 0, 1003, 9003};
  EXPECT_TRUE(WinHelpW(nullptr, u"client.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids)));
  EXPECT_NE(HtmlHelpW(nullptr, u"client.chm", HH_TP_HELP_CONTEXTMENU, reinterpret_cast<DWORD_PTR>(ids + 2)), nullptr);

  // A hook that declines makes both calls fail, yet the two requests are still recorded, as the
  // seventh and eighth entries counted from zero.
  win32::SetHelpHook([](const win32::HelpRequest&) { return FALSE; });
  EXPECT_EQ(HtmlHelpW(nullptr, u"client.chm", HH_HELP_CONTEXT, 3), nullptr);
  EXPECT_FALSE(WinHelpW(nullptr, u"client.hlp", HELP_QUIT, 0));

  const std::vector<win32::HelpRequest> requests = shell.HelpRequests();
  // Fatal, because the checks below index into the list: five plain requests, two with id pairs
  // and two declined.
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_FALSE(requests[0].html);
  EXPECT_EQ(requests[0].file, u"C:\\Program Files\\Veldra\\client.hlp");
  EXPECT_EQ(requests[0].data, 101u);
  EXPECT_EQ(requests[1].text, u"mailbox");
  EXPECT_TRUE(requests[2].html);
  EXPECT_EQ(requests[2].file, u"client.chm::/topics/inbox.htm");
  // A topic written into the file name stays there; the text comes only from the data argument,
  // which was 0.
  EXPECT_EQ(requests[2].text, u"");
  EXPECT_EQ(requests[3].text, u"topics/send.htm");
  EXPECT_EQ(requests[4].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[4].data, 2811u);
  using Pairs = std::vector<std::pair<DWORD, DWORD>>;
  EXPECT_EQ(requests[5].idPairs, (Pairs{{1001, 9001}, {1002, 9002}}));
  EXPECT_EQ(requests[6].idPairs, (Pairs{{1002, 9002}}));
  EXPECT_EQ(requests[8].command, HELP_QUIT);
}

TEST(Help, F1HelpPassesFromChildToParent) {
  ui::Driver driver;
  std::vector<HelpSeen> seen;
  g_helpSeen = &seen;
  WNDCLASSW wc{};
  wc.lpfnWndProc = HelpParentProc;
  wc.lpszClassName = u"HelpTestParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, u"HelpTestParent", u"Options", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"STATIC", u"x", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(1042)), nullptr, nullptr);
  ASSERT_TRUE(parent && child);
  // The key press starts from the focused window, so the focus must be set first.
  SetFocus(child);
  ui::Shell shell(driver);
  shell.HelpKey();
  ASSERT_EQ(seen.size(), 1u);
  // The parent's procedure gets the message, but the record still names the child and its id 1042,
  // so the parent can tell which control help was asked for.
  EXPECT_EQ(seen[0].window, parent);
  EXPECT_EQ(seen[0].info.cbSize, sizeof(HELPINFO));
  EXPECT_EQ(seen[0].info.iContextType, HELPINFO_WINDOW);
  EXPECT_EQ(seen[0].info.iCtrlId, 1042);
  EXPECT_EQ(seen[0].info.hItemHandle, child);

  // Marked as a menu item, the request carries the command id in place of a control id. It adds
  // the second entry, which is why the next count is 3.
  EXPECT_EQ(win32::SendHelpMessage(parent, POINT{}, true, 32771), TRUE);
  EXPECT_EQ(seen.back().info.iContextType, HELPINFO_MENUITEM);
  EXPECT_EQ(seen.back().info.iCtrlId, 32771);

  // A top-level window passes it to its owner; F1 with a modifier is no help key.
  HWND owned = CreateWindowExW(0, u"STATIC", u"Owned", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, parent, nullptr, nullptr,
                               nullptr);
  SetFocus(owned);
  shell.HelpKey();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].window, parent);
  EXPECT_EQ(seen[2].info.hItemHandle, owned);
  driver.Keys("Shift+F1");
  driver.Keys("Ctrl+F1");
  EXPECT_EQ(seen.size(), 3u);
  // The windows go before the pointer is cleared, as the parent's procedure uses it.
  DestroyWindow(owned);
  DestroyWindow(parent);
  g_helpSeen = nullptr;
}

// Gives the test a root of its own, since the folder hook works on real files.
class HelpFolder : public testing_support::RootTest {};

TEST_F(HelpFolder, TopicsOpenTheirFilesAndNothingOutsideTheFolder) {
  ui::Driver driver;
  ui::Shell shell(driver);
  // Parents come first, because CreateDirectoryW makes one level at a time.
  for (const char16_t* dir : {u"C:\\help", u"C:\\help\\client", u"C:\\help\\client\\topics"})
    ASSERT_TRUE(CreateDirectoryW(dir, nullptr));
  // The file beside the client folder really exists, so refusing it shows that the folder's
  // boundary holds, not that the file is absent.
  for (const char16_t* file : {u"C:\\help\\client\\index.htm", u"C:\\help\\client\\topics\\inbox.htm",
                               u"C:\\help\\secret.htm"}) {
    std::string native;
    ASSERT_TRUE(win32::MapPath(file, native));
    std::ofstream(native) << "<html></html>";
  }
  // Opening a page goes through the registered command for .htm, so the class must be in place
  // before the first topic.
  ASSERT_EQ(win32::ImportRegistryText("[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n"
                                      "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n@=\"browser \\\"%1\\\"\"\n"),
            ERROR_SUCCESS);
  win32::SetHelpHook(win32::HelpFolderHook(u"C:\\help\\client"));
  // An anchor after '#' is dropped and backslashes work like slashes. The table of contents opens
  // index.htm. Declined are a path that climbs out, an absolute path outside the folder, a missing
  // page and a context number.
  const struct {
    const char16_t* file;
    UINT command;
    const char16_t* topic;
    bool taken;
  } cases[] = {
      {u"client.chm::/topics/inbox.htm#send", HH_DISPLAY_TOPIC, nullptr, true},
      {u"client.chm", HH_DISPLAY_TOPIC, u"topics\\inbox.htm", true},
      {u"client.chm", HH_DISPLAY_TOC, nullptr, true},
      {u"client.chm::/../secret.htm", HH_DISPLAY_TOPIC, nullptr, false},
      {u"client.chm", HH_DISPLAY_TOPIC, u"C:\\help\\secret.htm", false},
      {u"client.chm::/topics/missing.htm", HH_DISPLAY_TOPIC, nullptr, false},
      {u"client.chm", HH_HELP_CONTEXT, nullptr, false},
  };
  std::size_t opened = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + std::char_traits<char16_t>::length(c.file)));
    const HWND r = HtmlHelpW(nullptr, c.file, c.command, reinterpret_cast<DWORD_PTR>(c.topic));
    EXPECT_EQ(r != nullptr, c.taken);
    if (!c.taken) continue;
    ++opened;
    // One more execution per accepted topic, so the last entry belongs to this case.
    ASSERT_EQ(shell.Executions().size(), opened);
    EXPECT_EQ(shell.Executions().back().request.file,
              c.command == HH_DISPLAY_TOC ? u"C:\\help\\client\\index.htm" : u"C:\\help\\client\\topics\\inbox.htm");
    EXPECT_EQ(shell.Executions().back().error, 0u);
  }
  // The declined cases all come after the accepted ones, so this count is what shows that none of
  // them opened anything.
  EXPECT_EQ(shell.Executions().size(), 3u);
}

}  // namespace help_test
