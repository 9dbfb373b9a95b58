// Help requests of windows and of the application, on the application's help file, and F1 in
// windows, frames and dialogs.
#include "afxwin.h"

namespace {

LPCWSTR HelpFileOfApp() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pszHelpFilePath : nullptr;
}

// Asks the application for help on a context; FALSE when there is none.
LRESULT HelpOnContext(DWORD_PTR context) {
  CWinApp* app = AfxGetApp();
  if (!context || !app) return FALSE;
  app->WinHelpInternal(context);
  return TRUE;
}

}  // namespace

BOOL CWnd::OnHelpInfo(HELPINFO*) {
  // A top-level window (a frame, a dialog) gives the help of its own current context first;
  // otherwise the request goes on as by default (child to parent, owned window to owner).
  if (!(GetStyle() & WS_CHILD) && SendMessage(WM_COMMANDHELP, 0, 0)) return TRUE;
  return Default() != 0;
}

LRESULT CFrameWnd::OnCommandHelp(WPARAM, LPARAM lParam) {
  if (lParam == 0 && m_bMenuOpen && m_nIDTracking) lParam = HID_BASE_COMMAND + m_nIDTracking;
  if (lParam == 0 && m_nIDHelp) lParam = HID_BASE_RESOURCE + m_nIDHelp;
  return HelpOnContext(static_cast<DWORD_PTR>(lParam));
}

LRESULT CDialog::OnCommandHelp(WPARAM, LPARAM lParam) {
  if (lParam == 0 && m_nIDHelp) lParam = HID_BASE_RESOURCE + m_nIDHelp;
  return HelpOnContext(static_cast<DWORD_PTR>(lParam));
}

void CWnd::WinHelp(DWORD_PTR dwData, UINT nCmd) {
  CWnd* top = GetTopLevelParent();
  ::WinHelpW(top ? top->m_hWnd : m_hWnd, HelpFileOfApp(), nCmd, dwData);
}

void CWnd::HtmlHelp(DWORD_PTR dwData, UINT nCmd) {
  CWnd* top = GetTopLevelParent();
  ::HtmlHelpW(top ? top->m_hWnd : m_hWnd, HelpFileOfApp(), nCmd, dwData);
}

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
  if (CWnd* main = AfxGetMainWnd()) main->WinHelp(dwData, nCmd);
  else ::WinHelpW(nullptr, m_pszHelpFilePath, nCmd, dwData);
}

void CWinApp::HtmlHelp(DWORD_PTR dwData, UINT nCmd) {
  if (CWnd* main = AfxGetMainWnd()) main->HtmlHelp(dwData, nCmd);
  else ::HtmlHelpW(nullptr, m_pszHelpFilePath, nCmd, dwData);
}

void CWinApp::WinHelpInternal(DWORD_PTR dwData, UINT nCmd) {
  if (m_eHelpType != afxHTMLHelp) {
    WinHelp(dwData, nCmd);
    return;
  }
  // The WinHelp commands that have an HtmlHelp counterpart.
  UINT command = nCmd;
  switch (nCmd) {
    case HELP_CONTEXT: command = HH_HELP_CONTEXT; break;
    case HELP_CONTENTS: command = HH_DISPLAY_TOC; break;
    case HELP_FINDER: command = HH_HELP_FINDER; break;
    case HELP_QUIT: command = HH_CLOSE_ALL; break;
    default: break;
  }
  HtmlHelp(dwData, command);
}

void CWinApp::OnHelp() {
  if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd && ::SendMessageW(main->m_hWnd, WM_COMMANDHELP, 0, 0))
    return;
  WinHelpInternal(0, HELP_CONTENTS);
}

void CWinApp::OnHelpIndex() { WinHelpInternal(0, HELP_INDEX); }

void CWinApp::OnHelpFinder() { WinHelpInternal(0, HELP_FINDER); }

void CWinApp::OnHelpUsing() { WinHelpInternal(0, HELP_HELPONHELP); }
