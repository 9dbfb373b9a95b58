// The help hook: WinHelpW and HtmlHelpW are recorded and handed to one replaceable hook.
#include <deque>
#include <mutex>

#include "shell_internal.h"
#include "win32/dialog.h"
#include "win32/help.h"
#include "win32/file_system.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/shellapi.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32 {

namespace {

constexpr std::size_t kHelpRequestsKept = 1000;

// The mutex guards both the hook and the recorded requests.
struct HelpState {
  std::mutex mu;
  HelpHook hook;
  std::deque<HelpRequest> requests;
};

HelpState& Help() {
  // Allocated once and not destroyed at exit, so help calls made during static destruction still
  // find a live mutex.
  static HelpState* state = new HelpState;
  return *state;
}

// Records the request, dropping the oldest beyond the limit, then asks the hook for the answer.
// The hook is copied under the lock but called after its release, because a hook that itself asks
// for help or replaces the hook would otherwise deadlock. Without a hook the request counts as
// taken.
BOOL HelpRun(HelpRequest request) {
  HelpHook hook;
  {
    HelpState& s = Help();
    std::lock_guard lock(s.mu);
    s.requests.push_back(request);
    while (s.requests.size() > kHelpRequestsKept) s.requests.pop_front();
    hook = s.hook;
  }
  return hook ? hook(request) : TRUE;
}

std::u16string HelpText(ULONG_PTR data) {
  const auto* text = reinterpret_cast<const char16_t*>(data);
  return text ? std::u16string(text) : std::u16string();
}

constexpr std::size_t kHelpPairsRead = 4096;

// Reads id and value pairs up to a zero id: {10, 100, 20, 200, 0} gives (10, 100) and (20, 200).
// The limit stops the walk if no zero id turns up, and null gives no pairs.
std::vector<std::pair<DWORD, DWORD>> HelpIdPairs(ULONG_PTR data) {
  std::vector<std::pair<DWORD, DWORD>> pairs;
  const auto* ids = reinterpret_cast<const DWORD*>(data);
  for (std::size_t i = 0; ids && i < kHelpPairsRead && ids[2 * i]; ++i) pairs.emplace_back(ids[2 * i], ids[2 * i + 1]);
  return pairs;
}

}  // namespace

void SetHelpHook(HelpHook hook) {
  HelpState& s = Help();
  std::lock_guard lock(s.mu);
  s.hook = std::move(hook);
}

std::vector<HelpRequest> HelpRequests() {
  HelpState& s = Help();
  std::lock_guard lock(s.mu);
  // Returns a copy, so the caller can read it without the lock while new requests arrive.
  return {s.requests.begin(), s.requests.end()};
}

void ClearHelpRequests() {
  HelpState& s = Help();
  std::lock_guard lock(s.mu);
  s.requests.clear();
}

HelpHook HelpFolderHook(std::u16string folder) {
  // The returned hook owns its copy of the folder name. It serves HTML help only, and FALSE
  // reports a request as not taken.
  return [folder = std::move(folder)](const HelpRequest& request) -> BOOL {
    if (!request.html) return FALSE;
    std::u16string topic;
    if (request.command == HH_DISPLAY_TOC) {
      topic = u"index.htm";
    } else if (request.command == HH_DISPLAY_TOPIC) {
      topic = request.text;
      // An explicit topic text wins; otherwise the part after "::" in the file name is used.
      // "a.chm::/intro.htm#top" gives "/intro.htm#top", which the steps below cut to "intro.htm".
      const std::size_t inside = request.file.find(u"::");
      if (topic.empty() && inside != std::u16string::npos) topic = request.file.substr(inside + 2);
    }
    topic = topic.substr(0, topic.find(u'#'));
    while (!topic.empty() && (topic[0] == u'/' || topic[0] == u'\\')) topic.erase(0, 1);
    // Commands other than the two above leave the topic empty and end here. A colon would make it
    // a drive path or a URL rather than a name in the folder.
    if (topic.empty() || topic.find(u':') != std::u16string::npos) return FALSE;
    std::u16string base, path;
    if (!FullWindowsPath(folder, base) || !FullWindowsPath(base + u"\\" + topic, path)) return FALSE;
    while (!base.empty() && base.back() == u'\\') base.pop_back();
    // The resolved page must still lie below the folder. The length test comes first so that the
    // separator can be read, and the separator keeps "C:\help2\a.htm" from passing for "C:\help".
    if (path.size() <= base.size() + 1 || path[base.size()] != u'\\' ||
        !NamesEqualIgnoreCase(std::u16string_view(path).substr(0, base.size()), base))
      return FALSE;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
    // ShellExecuteW reports success with a value above 32.
    return reinterpret_cast<UINT_PTR>(ShellExecuteW(request.caller, u"open", path.c_str(), nullptr, nullptr,
                                                    SW_SHOWNORMAL)) > 32;
  };
}

namespace shell {
void ResetHelp() {
  HelpState& s = Help();
  std::lock_guard lock(s.mu);
  s.hook = nullptr;
  s.requests.clear();
}
}  // namespace shell

}  // namespace win32

BOOL WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  win32::HelpRequest request;
  request.caller = hWndMain;
  request.file = lpszHelp ? lpszHelp : u"";
  request.command = uCommand;
  request.data = dwData;
  // Only these commands pass a text pointer in dwData. For others it may be a plain number, which
  // must not be dereferenced, so it is just recorded as it came.
  if (uCommand == HELP_KEY || uCommand == HELP_PARTIALKEY) request.text = win32::HelpText(dwData);
  if (uCommand == HELP_WM_HELP || uCommand == HELP_CONTEXTMENU) request.idPairs = win32::HelpIdPairs(dwData);
  return win32::HelpRun(std::move(request));
}

// Shares the recording and the hook with WinHelpW, marked by the html flag. The result is null
// when the hook declines, and also for HH_CLOSE_ALL, although that request is still recorded and
// passed to the hook.
HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  win32::HelpRequest request;
  request.html = true;
  request.caller = hwndCaller;
  request.file = pszFile ? pszFile : u"";
  request.command = uCommand;
  request.data = dwData;
  if (uCommand == HH_DISPLAY_TOPIC) request.text = win32::HelpText(dwData);
  if (uCommand == HH_TP_HELP_WM_HELP || uCommand == HH_TP_HELP_CONTEXTMENU) request.idPairs = win32::HelpIdPairs(dwData);
  // There is no help viewer window: a request taken answers the caller (or the desktop).
  if (!win32::HelpRun(std::move(request)) || uCommand == HH_CLOSE_ALL) return nullptr;
  return hwndCaller ? hwndCaller : GetDesktopWindow();
}
