// Help requests of windows and of the application, on the application's help file.
#include "afxwin.h"

namespace {

LPCWSTR HelpFileOfApp() {
  CWinApp* app = AfxGetApp();
  return app ? app->m_pszHelpFilePath : nullptr;
}

}  // namespace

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
