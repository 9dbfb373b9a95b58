// Help from windows and the application: requests name the application's help file and the
// top-level window, and the application's internal help takes the HtmlHelp path once enabled;
// F1 in a frame and in a dialog asks for the help of their current context.
#include <gtest/gtest.h>

#include "afxwin.h"
#include "ui_driver/driver.h"
#include "ui_driver/shell.h"

namespace wnd_help_test {

class CHelpApp : public CWinApp {
 public:
  CHelpApp() : CWinApp(u"Helped") { m_pszHelpFilePath = u"C:\\Program Files\\Veldra\\client.chm"; }
};

TEST(WndHelp, RequestsCarryTheHelpFileAndTheTopLevelWindow) {
  ui::Driver driver;
  ui::Shell shell(driver);
  CHelpApp app;
  CWnd main, child;
  ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
  ASSERT_TRUE(child.CreateEx(0, nullptr, u"", WS_CHILD, 0, 0, 20, 20, main.m_hWnd, reinterpret_cast<HMENU>(5)));
  app.m_pMainWnd = &main;

  child.HtmlHelp(2811);
  child.WinHelp(101);
  app.WinHelpInternal(7);
  app.EnableHtmlHelp();
  app.WinHelpInternal(7);
  app.WinHelpInternal(0, HELP_FINDER);

  const std::vector<win32::HelpRequest> requests = shell.HelpRequests();
  ASSERT_EQ(requests.size(), 5u);
  const struct {
    bool html;
    UINT command;
    DWORD_PTR data;
  } want[] = {{true, HH_HELP_CONTEXT, 2811}, {false, HELP_CONTEXT, 101}, {false, HELP_CONTEXT, 7},
              {true, HH_HELP_CONTEXT, 7}, {true, HH_HELP_FINDER, 0}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].html, want[i].html);
    EXPECT_EQ(requests[i].command, want[i].command);
    EXPECT_EQ(requests[i].data, want[i].data);
    EXPECT_EQ(requests[i].caller, main.m_hWnd);
    EXPECT_EQ(requests[i].file, u"C:\\Program Files\\Veldra\\client.chm");
  }
  app.m_pMainWnd = nullptr;
  main.DestroyWindow();
}

// The main window answers WM_COMMANDHELP once it has been told to.
LRESULT CALLBACK CommandHelpProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMANDHELP) return GetPropW(h, u"answers") != nullptr;
  return DefWindowProcW(h, m, w, l);
}

TEST(WndHelp, HelpCommandsOfTheApplication) {
  ui::Driver driver;
  ui::Shell shell(driver);
  CHelpApp app;
  WNDCLASSW wc{};
  wc.lpfnWndProc = CommandHelpProc;
  wc.lpszClassName = u"CommandHelpMain";
  RegisterClassW(&wc);
  CWnd main;
  ASSERT_TRUE(main.Attach(CreateWindowExW(0, u"CommandHelpMain", u"Main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                          nullptr, nullptr, nullptr)));
  app.m_pMainWnd = &main;
  app.OnHelp();  // unanswered: the contents
  SetPropW(main.m_hWnd, u"answers", reinterpret_cast<HANDLE>(1));
  app.OnHelp();  // answered: nothing more
  app.OnHelpIndex();
  app.OnHelpFinder();
  const std::vector<win32::HelpRequest> requests = shell.HelpRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].command, HELP_CONTENTS);
  EXPECT_EQ(requests[1].command, HELP_INDEX);
  EXPECT_EQ(requests[2].command, HELP_FINDER);
  app.m_pMainWnd = nullptr;
  ::DestroyWindow(main.Detach());
}

TEST(WndHelp, F1GivesTheContextOfTheFrameOrDialog) {
  ui::Driver driver;
  ui::Shell shell(driver);
  CHelpApp app;
  CFrameWnd frameWnd;
  CFrameWnd* frame = &frameWnd;
  ASSERT_TRUE(frame->Create(nullptr, u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  frame->m_nIDHelp = 128;
  app.m_pMainWnd = frame;
  CWnd field;
  ASSERT_TRUE(field.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, frame->m_hWnd,
                             reinterpret_cast<HMENU>(5)));

  shell.HelpKey(field.m_hWnd);  // the field passes it up to the frame
  // While a menu item is highlighted, its command's help.
  frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(32771, 0), reinterpret_cast<LPARAM>(::CreateMenu()));
  shell.HelpKey(frame->m_hWnd);
  frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
  // Shift+F1 and Ctrl+F1 are other keys.
  driver.Keys("Shift+F1");
  driver.Keys("Ctrl+F1");

  // A dialog owned by the frame answers with its own context, not the frame's.
  alignas(4) WORD raw[16] = {};
  auto* tmpl = reinterpret_cast<DLGTEMPLATE*>(raw);
  tmpl->style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  tmpl->cx = 100;
  tmpl->cy = 50;
  CDialog dialog;
  dialog.m_nIDHelp = 300;
  ASSERT_TRUE(dialog.CreateIndirect(tmpl, frame));
  shell.HelpKey(dialog.m_hWnd);
  dialog.DestroyWindow();

  const std::vector<win32::HelpRequest> requests = shell.HelpRequests();
  ASSERT_EQ(requests.size(), 3u);
  const DWORD_PTR want[] = {HID_BASE_RESOURCE + 128, HID_BASE_COMMAND + 32771, HID_BASE_RESOURCE + 300};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].command, HELP_CONTEXT);
    EXPECT_EQ(requests[i].data, want[i]);
  }
  app.m_pMainWnd = nullptr;
  frame->DestroyWindow();
}

}  // namespace wnd_help_test
