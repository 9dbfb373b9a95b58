// Help from windows and the application: requests name the application's help file and the
// top-level window, and the application's internal help takes the HtmlHelp path once enabled.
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

}  // namespace wnd_help_test
