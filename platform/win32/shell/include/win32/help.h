// Help: WinHelpW and HtmlHelpW reach one help hook (by default it only records the request); a
// program may route requests to a browser when its help files exist. F1 and WM_HELP come with the
// window core (sysmsg.h).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win32/sysmsg.h"
#include "win32/winuser.h"

// WinHelp commands (HELP_CONTEXT and WM_COMMANDHELP come with the window core's messages).
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_INDEX = 0x0003;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_HELPONHELP = 0x0004;
inline constexpr UINT HELP_SETINDEX = 0x0005;
inline constexpr UINT HELP_SETCONTENTS = 0x0005;
inline constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
inline constexpr UINT HELP_FORCEFILE = 0x0009;
inline constexpr UINT HELP_CONTEXTMENU = 0x000A;
inline constexpr UINT HELP_FINDER = 0x000B;
inline constexpr UINT HELP_WM_HELP = 0x000C;
inline constexpr UINT HELP_KEY = 0x0101;
inline constexpr UINT HELP_PARTIALKEY = 0x0105;

// HtmlHelp commands.
inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_HELP_FINDER = 0x0000;
inline constexpr UINT HH_DISPLAY_TOC = 0x0001;
inline constexpr UINT HH_DISPLAY_INDEX = 0x0002;
inline constexpr UINT HH_DISPLAY_SEARCH = 0x0003;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;
inline constexpr UINT HH_TP_HELP_CONTEXTMENU = 0x0010;
inline constexpr UINT HH_TP_HELP_WM_HELP = 0x0011;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;


// Commands are recorded with their data: a context id as a number, a keyword (HELP_KEY,
// HELP_PARTIALKEY) or a topic (HH_DISPLAY_TOPIC) as text as well, and the help id array of a
// control's help (HELP_WM_HELP, HELP_CONTEXTMENU) as pairs.
BOOL WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
inline BOOL WinHelp(HWND h, LPCWSTR f, UINT c, ULONG_PTR d) { return WinHelpW(h, f, c, d); }
inline HWND HtmlHelp(HWND h, LPCWSTR f, UINT c, DWORD_PTR d) { return HtmlHelpW(h, f, c, d); }

namespace win32 {

struct HelpRequest {
  bool html = false;  // HtmlHelpW, else WinHelpW
  HWND caller = nullptr;
  std::u16string file;
  UINT command = 0;
  DWORD_PTR data = 0;
  std::u16string text;  // keyword or topic, when the command carries one
  // HELP_WM_HELP, HELP_CONTEXTMENU and their HtmlHelp forms: the (control id, help id) pairs
  // of the array that dwData points to (up to its ending zero pair).
  std::vector<std::pair<DWORD, DWORD>> idPairs;
};

// The hook answers what WinHelpW answers (TRUE when the request was taken). The default hook
// takes every request. Every request is recorded before the hook runs.
using HelpHook = std::function<BOOL(const HelpRequest& request)>;
void SetHelpHook(HelpHook hook);  // empty: the default
// A hook for a program whose help is a folder of HTML files: an HtmlHelp topic
// ("client.chm::/topics/a.htm", or HH_DISPLAY_TOPIC with "topics/a.htm") or the contents
// (HH_DISPLAY_TOC: "index.htm") opens that file of `folder` with ShellExecute "open". Other
// requests, and topics that are missing or would lie outside the folder, are declined (FALSE).
HelpHook HelpFolderHook(std::u16string folder);
std::vector<HelpRequest> HelpRequests();
void ClearHelpRequests();


}  // namespace win32
