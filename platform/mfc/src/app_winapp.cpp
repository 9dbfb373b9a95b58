// The application object: start-up and the main loop, profile settings, the command line and
// the application's message boxes.
#include <vector>

#include "afx_internal.h"
#include "afxsetapp_.h"
#include "win32/crt_printf.h"
#include "win32/crt_text.h"
#include "win32/inifile.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/scoped_hkey.h"
#include "win32/thread.h"

// Holds the single application object and carries it from WinMain through InitInstance to the
// message loop. Profile calls go to the registry once SetRegistryKey has been called, and to a
// private profile file otherwise; both ways sit behind the same functions, so SetRegistryKey
// belongs before the first profile access. The command line is split into arguments, which
// CCommandLineInfo turns one by one into a shell command, a file name and print targets. Message
// boxes pass through DoMessageBox, which picks the icon and the owner window.
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {

// Set by the constructor, so it is available before WinMain runs; with several objects the one
// constructed last counts.
CWinApp* g_appObject = nullptr;

// A registry key closed when it goes out of scope.
using AppRegKey = win32::ScopedHKey;

// Opens the key or creates it when missing, so even reading a setting can leave an empty key
// behind. The caller closes the result.
HKEY AppCreateKey(HKEY parent, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Splits a command line as the C run-time does: blanks separate arguments, double quotes group,
// a backslash escapes a quote.
std::vector<std::u16string> AppSplitCommandLine(const std::u16string& line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i == line.size()) break;
    std::u16string arg;
    bool quoted = false;
    // Blanks end an argument only outside quotes: a "b c" d yields a, then b c, then d. An empty
    // pair of quotes yields an empty argument.
    for (; i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t')); ++i) {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == u'"') {
        // Before a quote, each pair of backslashes stands for one, and an odd one left over makes
        // the quote literal. Three backslashes and a quote thus give one backslash and a quote
        // character, while two give one backslash and switch quoting.
        arg.append(slashes / 2, u'\\');
        if (slashes % 2) {
          arg += u'"';
        } else {
          quoted = !quoted;
        }
        continue;
      }
      // Backslashes not followed by a quote are kept as they are, so ordinary paths need no
      // doubling.
      arg.append(slashes, u'\\');
      if (i == line.size()) break;
      // The backslash run may have stopped on a blank, which the loop condition has not seen yet;
      // it ends the argument here and is skipped by the outer loop.
      if (!quoted && (line[i] == u' ' || line[i] == u'\t')) break;
      arg += line[i];
    }
    args.push_back(arg);
  }
  return args;
}

bool AppSameText(const char16_t* a, const char16_t* b) { return _wcsicmp(a, b) == 0; }

}  // namespace

CWinApp* AfxGetApp() { return g_appObject; }

void AfxSetApp(CWinApp* app) { g_appObject = app; }

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  CWnd* main = thread ? thread->GetMainWnd() : nullptr;
  // Threads without a window of their own (workers) post to the application's main window.
  if (!main && g_appObject) main = g_appObject->m_pMainWnd;
  return main;
}

// Yields an empty string rather than null when there is no application object or no name.
LPCWSTR AfxGetAppName() { return g_appObject && g_appObject->m_pszAppName ? g_appObject->m_pszAppName : u""; }

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(lpszText, nType, nIDHelp);
  CWnd* main = AfxGetMainWnd();
  return ::MessageBoxW(main ? main->m_hWnd : ::GetActiveWindow(), lpszText, AfxGetAppName(), nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  const CString text = AfxLoadFrameworkString(nIDPrompt);
  // An id of -1 means no help topic was given, and the prompt's own id then serves as one.
  return AfxMessageBox(text, nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

// ---- CWinApp.

CWinApp::CWinApp(LPCWSTR lpszAppName) {
  if (lpszAppName) {
    m_appName = lpszAppName;
    // Points into m_appName, so changing that string means setting this pointer again. The same
    // holds for the registry key and profile name below.
    m_pszAppName = m_appName.c_str();
  }
  g_appObject = this;
  // Lets AfxGetThread find the application on this thread before AttachToCurrentThread has run.
  m_nThreadID = GetCurrentThreadId();
}

CWinApp::~CWinApp() {
  if (g_appObject == this) g_appObject = nullptr;
}

int CWinApp::WinMain(HINSTANCE hInstance, LPCWSTR lpCmdLine, int nCmdShow) {
  m_hInstance = hInstance;
  // A copy of its own, because m_lpCmdLine is set to the string's writable data and has to stay
  // valid for ParseCommandLine.
  m_cmdLine = lpCmdLine ? lpCmdLine : u"";
  m_lpCmdLine = m_cmdLine.data();
  m_nCmdShow = nCmdShow;
  if (!m_pszAppName) {
    // The program's file name without folder and extension.
    char16_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string name(path);
    const std::size_t slash = name.find_last_of(u"\\/");
    // The folder goes first, so that a dot in a folder name is not taken for the extension.
    // C:\my.dir\Edit.v2.exe becomes Edit.v2.exe and then Edit.v2.
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    if (const std::size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.erase(dot);
    m_appName = name;
    m_pszAppName = m_appName.c_str();
  }
  // Comes before InitInstance, so that code there already finds its thread object and any loop it
  // runs gets idle passes.
  AttachToCurrentThread();
  if (!InitInstance()) {
    // InitInstance may fail after creating the window, which is destroyed here because the main
    // loop will not run to close it.
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->DestroyWindow();
    return ExitInstance();
  }
  return Run();
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return m_nExitCode; }
int CWinApp::Run() { return CWinThread::Run(); }
BOOL CWinApp::OnIdle(LONG lCount) { return CWinThread::OnIdle(lCount); }

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey) {
  // Null is stored as an empty key, which still selects the registry: GetAppRegistryKey then
  // returns null, reads give their defaults and writes return FALSE.
  m_registryKey = lpszRegistryKey ? lpszRegistryKey : u"";
  m_pszRegistryKey = m_registryKey.c_str();
  m_profileName = m_pszAppName ? m_pszAppName : u"";
  m_pszProfileName = m_profileName.c_str();
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
  LPCWSTR text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself. That text
  // need not end in a zero, so the returned length decides how much is copied.
  const int n = ::LoadStringW(AfxGetResourceHandle(), nIDRegistryKey, reinterpret_cast<LPWSTR>(&text), 0);
  SetRegistryKey(std::u16string(text ? text : u"", static_cast<std::size_t>(std::max(n, 0))).c_str());
}

HKEY CWinApp::GetAppRegistryKey() {
  if (!m_pszRegistryKey || !*m_pszRegistryKey || !m_pszProfileName) return nullptr;
  return AppCreateKey(HKEY_CURRENT_USER, u"Software\\" + m_registryKey + u"\\" + m_profileName);
}

// The application key is closed on return, while the section key belongs to the caller, who wraps
// it in an AppRegKey.
HKEY CWinApp::GetSectionKey(LPCWSTR lpszSection) {
  AppRegKey app(GetAppRegistryKey());
  if (!app.get() || !lpszSection) return nullptr;
  return AppCreateKey(app.get(), lpszSection);
}

UINT CWinApp::GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault) {
  if (m_pszRegistryKey) {
    AppRegKey section(GetSectionKey(lpszSection));
    if (!section.get()) return static_cast<UINT>(nDefault);
    DWORD type = 0, value = 0, size = sizeof value;
    // Type and size must both fit: a number stored as text, for instance, gives the default and
    // not a converted value.
    if (RegQueryValueExW(section.get(), lpszEntry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
      return static_cast<UINT>(nDefault);
    return value;
  }
  return ::GetPrivateProfileIntW(lpszSection, lpszEntry, nDefault, m_pszProfileName);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue) {
  if (m_pszRegistryKey) {
    AppRegKey section(GetSectionKey(lpszSection));
    if (!section.get()) return FALSE;
    const DWORD value = static_cast<DWORD>(nValue);
    return RegSetValueExW(section.get(), lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
  }
  // Room enough for the longest value, -2147483648, which takes 11 characters and the terminator.
  char16_t text[16];
  _snwprintf(text, 16, u"%d", nValue);
  return ::WritePrivateProfileStringW(lpszSection, lpszEntry, text, m_pszProfileName);
}

CString CWinApp::GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault) {
  const CString fallback(lpszDefault ? lpszDefault : u"");
  if (m_pszRegistryKey) {
    AppRegKey section(GetSectionKey(lpszSection));
    if (!section.get()) return fallback;
    DWORD type = 0, size = 0;
    // The first query only asks for type and size; a value that is not REG_SZ counts as missing.
    if (RegQueryValueExW(section.get(), lpszEntry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
      return fallback;
    // The extra zero character covers a value stored without its terminator. "abc" stored with one
    // takes 8 bytes, so the buffer gets 5 characters, and the resize below cuts the text back to
    // 3.
    std::u16string text(size / sizeof(char16_t) + 1, u'\0');
    size = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(section.get(), lpszEntry, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
        ERROR_SUCCESS)
      return fallback;
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return CString(text);
  }
  // A value from the profile file is limited to 4095 characters, as the last place is taken by the
  // terminator.
  std::u16string buffer(4096, u'\0');
  const DWORD n = ::GetPrivateProfileStringW(lpszSection, lpszEntry, fallback, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), m_pszProfileName);
  buffer.resize(n);
  return CString(buffer);
}

BOOL CWinApp::WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue) {
  if (m_pszRegistryKey) {
    if (!lpszEntry) {
      // No entry: the whole section goes.
      AppRegKey app(GetAppRegistryKey());
      return app.get() && RegDeleteTreeW(app.get(), lpszSection) == ERROR_SUCCESS;
    }
    AppRegKey section(GetSectionKey(lpszSection));
    if (!section.get()) return FALSE;
    // A null value deletes the entry, which is how CRecentFileList clears unused slots. FALSE also
    // comes back when the entry did not exist.
    if (!lpszValue) return RegDeleteValueW(section.get(), lpszEntry) == ERROR_SUCCESS;
    // REG_SZ data includes the terminating zero, so "abc" is written as 8 bytes.
    const std::size_t bytes = (std::char_traits<char16_t>::length(lpszValue) + 1) * sizeof(char16_t);
    return RegSetValueExW(section.get(), lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszValue),
                          static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
  }
  return ::WritePrivateProfileStringW(lpszSection, lpszEntry, lpszValue, m_pszProfileName);
}

// On success the caller owns *ppData and frees it with delete[]. Both outputs are cleared first,
// so each failure leaves null and 0.
BOOL CWinApp::GetProfileBinary(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPBYTE* ppData, UINT* pBytes) {
  *ppData = nullptr;
  *pBytes = 0;
  if (!m_pszRegistryKey) {
    // The profile file holds binary data as hexadecimal digit pairs.
    const CString text = GetProfileString(lpszSection, lpszEntry);
    const std::u16string& s = text.Str();
    if (s.empty() || s.size() % 2) return FALSE;
    auto nibble = [](char16_t c) -> int {
      if (c >= u'0' && c <= u'9') return c - u'0';
      if (c >= u'A' && c <= u'F') return c - u'A' + 10;
      if (c >= u'a' && c <= u'f') return c - u'a' + 10;
      return -1;
    };
    // Collected here first, so that a bad digit halfway through leaves nothing allocated for the
    // caller.
    std::vector<BYTE> bytes;
    for (std::size_t i = 0; i < s.size(); i += 2) {
      const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
      if (hi < 0 || lo < 0) return FALSE;
      // "4F" gives 4 * 16 + 15 = 79.
      bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    *ppData = new BYTE[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), *ppData);
    *pBytes = static_cast<UINT>(bytes.size());
    return TRUE;
  }
  AppRegKey section(GetSectionKey(lpszSection));
  if (!section.get()) return FALSE;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(section.get(), lpszEntry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
    return FALSE;
  // At least one byte is allocated, so an empty registry value still succeeds with a non-null
  // pointer and a size of 0.
  auto data = std::make_unique<BYTE[]>(size ? size : 1);
  if (RegQueryValueExW(section.get(), lpszEntry, nullptr, &type, data.get(), &size) != ERROR_SUCCESS) return FALSE;
  *ppData = data.release();
  *pBytes = size;
  return TRUE;
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPBYTE pData, UINT nBytes) {
  if (!m_pszRegistryKey) {
    std::u16string hex;
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    for (UINT i = 0; i < nBytes; ++i) {
      // The high half comes first, matching the order in which GetProfileBinary reads the pairs:
      // 0x4F becomes "4F".
      hex += kDigits[pData[i] >> 4];
      hex += kDigits[pData[i] & 15];
    }
    return WriteProfileString(lpszSection, lpszEntry, hex.c_str());
  }
  AppRegKey section(GetSectionKey(lpszSection));
  if (!section.get()) return FALSE;
  return RegSetValueExW(section.get(), lpszEntry, 0, REG_BINARY, pData, nBytes) == ERROR_SUCCESS;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
  const std::vector<std::u16string> args = AppSplitCommandLine(m_lpCmdLine ? m_lpCmdLine : u"");
  // Without arguments ParseParam is not called at all, and rCmdInfo keeps the values it came with.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    // The quotes are gone by now, so a quoted argument that starts with a dash or slash counts as
    // a flag too.
    const bool flag = !a.empty() && (a[0] == u'-' || a[0] == u'/');
    rCmdInfo.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i + 1 == args.size());
  }
}

HCURSOR CWinApp::LoadCursor(UINT nIDResource) const {
  return ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(static_cast<WORD>(nIDResource)));
}
HCURSOR CWinApp::LoadCursor(LPCWSTR lpszResourceName) const { return ::LoadCursorW(AfxGetResourceHandle(), lpszResourceName); }
HCURSOR CWinApp::LoadStandardCursor(LPCWSTR lpszCursorName) const { return ::LoadCursorW(nullptr, lpszCursorName); }

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT) {
  // A box without an icon gets the one its buttons suggest.
  if ((nType & 0xF0) == 0) {
    switch (nType & MB_TYPEMASK) {
      case MB_OK: case MB_OKCANCEL: nType |= MB_ICONEXCLAMATION; break;
      case MB_YESNO: case MB_YESNOCANCEL: nType |= MB_ICONQUESTION; break;
      case MB_ABORTRETRYIGNORE: case MB_RETRYCANCEL: break;
      default: break;
    }
  }
  CWnd* main = AfxGetMainWnd();
  // A disabled main window usually means a modal dialog is up, so the active window becomes the
  // owner instead.
  HWND owner = main && main->m_hWnd && ::IsWindowEnabled(main->m_hWnd) ? main->m_hWnd : ::GetActiveWindow();
  return ::MessageBoxW(owner, lpszPrompt, AfxGetAppName(), nType);
}

// ---- CCommandLineInfo.

void CCommandLineInfo::ParseParam(const WCHAR* pszParam, BOOL bFlag, BOOL bLast) {
  if (bFlag) {
    ParseParamFlag(pszParam);
  } else {
    ParseParamNotFlag(pszParam);
  }
  ParseLast(bLast);
}

void CCommandLineInfo::ParseParamFlag(const char16_t* pszParam) {
  // A later command replaces an earlier one with the print targets the earlier one collected.
  auto command = [this](decltype(m_nShellCommand) c) {
    m_nShellCommand = c;
    m_strPrinterName.Empty();
    m_strDriverName.Empty();
    m_strPortName.Empty();
  };
  // Whole words are compared without regard to case, so p and pt cannot be confused; a flag that
  // matches nothing here is ignored.
  if (AppSameText(pszParam, u"pt")) {
    command(FilePrintTo);
  } else if (AppSameText(pszParam, u"p")) {
    command(FilePrint);
  } else if (AppSameText(pszParam, u"Unregister") || AppSameText(pszParam, u"Unregserver")) {
    command(AppUnregister);
  } else if (AppSameText(pszParam, u"Register") || AppSameText(pszParam, u"Regserver")) {
    command(AppRegister);
  } else if (AppSameText(pszParam, u"dde")) {
    command(FileDDE);
  } else if (AppSameText(pszParam, u"Embedding")) {
    m_bRunEmbedded = TRUE;
    m_bShowSplash = FALSE;
  } else if (AppSameText(pszParam, u"Automation")) {
    m_bRunAutomated = TRUE;
    m_bShowSplash = FALSE;
  }
}

void CCommandLineInfo::ParseParamNotFlag(const char16_t* pszParam) {
  // Names fill the slots in order: /pt a.txt P D Q sets file a.txt, printer P, driver D and port
  // Q. The flag has to come before the printer, because without FilePrintTo every name after the
  // first is dropped.
  if (m_strFileName.IsEmpty()) {
    m_strFileName = pszParam;
  } else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty()) {
    m_strPrinterName = pszParam;
  } else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty()) {
    m_strDriverName = pszParam;
  } else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty()) {
    m_strPortName = pszParam;
  }
}

void CCommandLineInfo::ParseLast(BOOL bLast) {
  if (!bLast) return;
  // Decided only after the last argument, since a flag may follow the file name. Just the FileNew
  // command turns into FileOpen; a print command with a file name stays as it is.
  if (m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
  m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}
