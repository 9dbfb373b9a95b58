// ShellExecute: one table turns a request into a command (program and separate arguments),
// one replaceable hook starts it, and every request is recorded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <optional>

#include "shell_internal.h"
#include "win32/codepage.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/scoped_generic.h"
#include "win32/root.h"
#include "win32/shell_model.h"
#include "win32/utf.h"

namespace win32 {

namespace {

// Turns a shell request into a ShellCommand and carries it out. ShellExecuteExW copies the
// caller's structure into a record, ResolveShellRequest fills in the command or returns an error,
// a hook or StartShellCommand acts on it, and the outcome is stored. ExecResolve handles the verb
// and then chooses between ExecResolveUrl and ExecResolveFile, which call each other for file:
// URLs and Internet shortcuts. Hooks, extra schemes and records share one mutex; hooks are copied
// out under it and called after it is released, so a hook may use these functions itself.
constexpr std::size_t kExecRecordsKept = 1000;
// Callers of ShellExecute take any value above 32 as success.
constexpr UINT_PTR kExecSuccess = 42;

// The mutex guards every other field. Schemes are stored in lower case, and records run from
// oldest to newest.
struct ExecState {
  std::mutex mu;
  ShellStartHook start;
  ShellPrintHook print;
  ShellElevationHook elevation;
  std::vector<std::u16string> schemes;
  std::deque<ShellExecuteRecord> records;
};

ExecState& Exec() {
  static ExecState* state = new ExecState;
  return *state;
}

// "scheme" of "scheme:rest", lower case; empty when the text is no URL ("C:\x" has a one-letter
// "scheme" and is a path).
std::u16string ExecUrlScheme(std::u16string_view file) {
  const std::size_t colon = file.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return {};
  auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  // The first character must be a letter; digits, plus, minus and dot may follow. "a+b:x" gives
  // "a+b", while "my file:x" gives nothing because of the space.
  if (!alpha(file[0])) return {};
  for (std::size_t i = 1; i < colon; ++i) {
    const char16_t c = file[i];
    if (!alpha(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.') return {};
  }
  return shell::AsciiLower(file.substr(0, colon));
}

bool ExecHasControlChars(std::u16string_view s) {
  for (char16_t c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// The full native path of an executable `name` in $PATH (absolute entries only), or empty.
std::u16string ExecFindOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty entry in PATH means the current directory. Skipping it and relative entries keeps
    // the result independent of where the process happens to run.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = std::string(dir) + "/" + name;
    struct stat st {};
    // The regular file test is needed because directories usually carry the execute bit too.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return Utf8ToUtf16(candidate);
  }
  return {};
}

// "file:///C:/a%20b.txt" -> "C:\a b.txt"; "file://server/share/x" -> "\\server\share\x".
std::u16string ExecFileUrlPath(std::u16string_view url) {
  // The caller has already checked that the scheme is "file", so five characters are there to
  // skip.
  std::u16string_view rest = url.substr(5);  // after "file:"
  std::string bytes;
  std::string prefix;
  // Tested before "//", which would match this form as well and make it a server path.
  if (rest.substr(0, 3) == u"///") {
    rest.remove_prefix(3);
  } else if (rest.substr(0, 2) == u"//") {
    rest.remove_prefix(2);
    prefix = "\\\\";
  }
  // Escapes stand for UTF-8 bytes, not characters, so decoding is done on bytes: "%C3%A9" becomes
  // two bytes that together convert to one letter.
  const std::string utf8 = Utf16ToUtf8(rest);
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands.
    if (utf8[i] == '%' && i + 2 < utf8.size() && hex(utf8[i + 1]) >= 0 && hex(utf8[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(utf8[i + 1]) * 16 + hex(utf8[i + 2])));
      i += 2;
    } else {
      bytes.push_back(utf8[i] == '/' ? '\\' : utf8[i]);
    }
  }
  return Utf8ToUtf16(prefix + bytes);
}

// The words of a registered command with the file (and parameters) put in. The template is
// split first, so the file is always one argument whatever it holds; a template without "%1"
// gets the file as a last argument.
std::vector<std::u16string> ExecFillTemplate(const std::u16string& command, const std::u16string& file,
                                            const std::u16string& parameters) {
  const std::vector<std::u16string> words = SplitCommandLine(command);
  std::vector<std::u16string> out;
  bool usedFile = false;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::u16string& word = words[w];
    // A word that is exactly "%*" expands to one argument per parameter, or to none when there are
    // no parameters. Inside a longer word the parameters are inserted as plain text and remain
    // part of that one argument.
    if (w > 0 && word == u"%*") {
      if (!parameters.empty()) {
        // The "x" fills the program's place in the command line and is dropped again by begin() +
        // 1, so `a "b c"` yields the two arguments a and b c.
        std::vector<std::u16string> params = SplitCommandLine(u"x " + parameters);
        out.insert(out.end(), params.begin() + 1, params.end());
      }
      continue;
    }
    std::u16string filled;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != u'%' || i + 1 >= word.size()) {
        filled += word[i];
        continue;
      }
      const char16_t k = word[++i];
      if (k == u'1' || k == u'L' || k == u'l') {
        filled += file;
        usedFile = true;
      } else if (k == u'*') {
        filled += parameters;
      } else if (k == u'%') {
        filled += u'%';
      } else if (!(k >= u'2' && k <= u'9')) {
        filled += u'%';
        filled += k;
      }
    }
    out.push_back(std::move(filled));
  }
  // An empty template stays empty, which callers must check before they use the first word.
  if (!usedFile && !out.empty()) out.push_back(file);
  return out;
}

// `words` must not be empty, since its first element becomes the program. The rest are kept as
// separate arguments and are not joined here.
void ExecSetCommand(ShellCommand& command, ShellTarget target, std::vector<std::u16string> words,
                    const ShellExecuteRequest& request) {
  command.target = target;
  command.program = std::move(words.front());
  command.arguments.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
  command.directory = request.directory;
  command.show = request.show;
}

DWORD ExecOpener(ShellCommand& command, ShellTarget target, const char* opener, std::u16string argument,
                 const ShellExecuteRequest& request) {
  std::u16string program = ExecFindOnPath(opener);
  // A desktop without this opener is reported as a missing association.
  if (program.empty()) return ERROR_NO_ASSOCIATION;
  ExecSetCommand(command, target, {std::move(program), std::move(argument)}, request);
  return ERROR_SUCCESS;
}

// Both paths are made canonical first, so ".." and symbolic links cannot hide the real location.
// Any failure counts as outside.
bool ExecUnderRoot(const std::string& native) {
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(SystemRoot(), ec);
  if (ec) return false;
  const auto path = std::filesystem::weakly_canonical(native, ec);
  if (ec) return false;
  // The added slash keeps siblings out: with the root /a/sys, the path /a/system/x does not begin
  // with /a/sys/.
  const std::string r = root.string() + "/";
  return path.string().compare(0, r.size(), r) == 0;
}

// `st` may be read only after this returns true.
bool ExecExists(const std::u16string& windowsPath, std::string& native, struct stat& st) {
  return MapPath(windowsPath, native) && ::stat(native.c_str(), &st) == 0;
}

// Declared ahead because it and ExecResolveFile call each other.
DWORD ExecResolveUrl(const ShellExecuteRequest& request, const std::u16string& verb, const std::u16string& url,
                     ShellCommand& command, bool fromShortcut);

// The URL of an Internet shortcut (a ".url" file: "URL=" in its [InternetShortcut] section),
// or empty.
std::u16string ExecShortcutUrl(const std::string& native) {
  std::ifstream in(native, std::ios::binary);
  std::string line;
  bool inSection = false;
  // Reading stops after 1000 lines, which bounds the work on a large file that merely has this
  // extension.
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The lower-case copy serves only for matching. The URL is cut from the original line, because
    // its path may depend on case.
    std::u16string text = shell::AsciiLower(MultiByteToWide(line));
    if (!text.empty() && text[0] == u'[') {
      inSection = text == u"[internetshortcut]";
    } else if (inSection && text.compare(0, 4, u"url=") == 0) {
      return MultiByteToWide(line.substr(4));
    }
  }
  return {};
}

DWORD ExecResolveFile(const ShellExecuteRequest& request, const std::u16string& verb, const std::u16string& file,
                      ShellCommand& command, bool fromShortcut) {
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  // ExecResolve has checked the request text, but a file: URL is decoded after that, and "%0A"
  // only then becomes a real line break.
  if (ExecHasControlChars(file)) return ERROR_INVALID_NAME;
  std::u16string joined = file;
  const bool bare = file.find_first_of(u"\\/:") == std::u16string::npos;
  // "sub\x" and "x" are relative to the request's directory. Anything with a colon or a leading
  // slash is left to FullWindowsPath.
  const bool relative = bare || (file.find(u':') == std::u16string::npos && file[0] != u'\\' && file[0] != u'/');
  if (relative && !request.directory.empty()) joined = request.directory + u"\\" + file;
  std::u16string full;
  if (!FullWindowsPath(joined, full)) return GetLastError();
  std::string native;
  struct stat st {};
  if (!ExecExists(full, native, st)) {
    // Separates a path that cannot be mapped from one that maps but does not exist, and provides
    // the native path for the parent check below.
    if (!MapPath(full, native)) return GetLastError();
    bool found = false;
    if (bare) {
      // A bare program name is also looked for in the system folders of drive C:.
      const bool hasExt = file.find(u'.') != std::u16string::npos;
      for (const char16_t* dir : {u"C:\\Windows\\System32\\", u"C:\\Windows\\"}) {
        for (const std::u16string& name : {file, file + u".exe"}) {
          // A name with a dot is tried only as given. "tool" is tried as tool and then tool.exe in
          // System32, and after that in the Windows folder; the first hit wins.
          if (found || (hasExt && name != file)) continue;
          std::u16string candidate = dir + name;
          std::string n;
          // A hit also refills `st`, which the directory test below reads.
          if (ExecExists(candidate, n, st)) {
            full = std::move(candidate);
            native = std::move(n);
            found = true;
          }
        }
      }
    }
    if (!found) {
      // An existing parent folder means that only the file is missing; otherwise the path itself
      // is wrong.
      const std::string parent = std::filesystem::path(native).parent_path().string();
      struct stat pst {};
      return ::stat(parent.c_str(), &pst) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
  }

  if (S_ISDIR(st.st_mode)) {
    // Folders accept open, explore or no verb; below this block explore is refused, since what
    // remains is not a folder.
    if (verb != u"open" && verb != u"explore" && !verb.empty()) return ERROR_NO_ASSOCIATION;
    return ExecOpener(command, ShellTarget::Folder, "xdg-open", Utf8ToUtf16(native), request);
  }
  if (verb == u"explore") return ERROR_NO_ASSOCIATION;

  const std::u16string ext = shell::ExtensionOf(full);
  const bool executable = ::access(native.c_str(), X_OK) == 0;
  // Without an extension, the execute bit decides whether the file is a program.
  const bool program = ext == u".exe" || ext == u".com" || (ext.empty() && executable);
  // A request that names a class skips this branch and is treated as a document of that class.
  if (program && (request.mask & SEE_MASK_CLASSNAME) == 0) {
    if (verb == u"print") return ERROR_NO_ASSOCIATION;
    // Programs are started only from below the system root. The check uses the resolved path, so a
    // link that leads out of the root is refused.
    if (!ExecUnderRoot(native)) return ERROR_ACCESS_DENIED;
    std::vector<std::u16string> words{full};
    if (!request.parameters.empty()) {
      std::vector<std::u16string> params = SplitCommandLine(u"x " + request.parameters);
      words.insert(words.end(), params.begin() + 1, params.end());
    }
    ExecSetCommand(command, ShellTarget::Program, std::move(words), request);
    return ERROR_SUCCESS;
  }

  // Printing starts no process here: `program` carries the document's path, which ShellExecuteExW
  // passes to the print hook.
  if (verb == u"print") {
    command.target = ShellTarget::Print;
    command.program = full;
    command.directory = request.directory;
    command.show = request.show;
    return ERROR_SUCCESS;
  }

  // A document: its association, else the desktop's opener.
  const std::u16string progId =
      shell::ProgIdOf((request.mask & SEE_MASK_CLASSNAME) && !request.className.empty() ? request.className : ext);
  if (!progId.empty()) {
    std::u16string useVerb = verb;
    // With no verb given, the default value of the class's shell key names one; "open" is used if
    // that value is missing or empty.
    if (useVerb.empty() && !shell::ReadRegistryText(HKEY_CLASSES_ROOT, progId + u"\\shell", nullptr, useVerb))
      useVerb = u"open";
    if (useVerb.empty()) useVerb = u"open";
    std::u16string templ;
    // If no command is registered for the verb, control falls through to the shortcut and opener
    // cases below.
    if (shell::ReadRegistryText(HKEY_CLASSES_ROOT, progId + u"\\shell\\" + useVerb + u"\\command", nullptr, templ)) {
      std::vector<std::u16string> words = ExecFillTemplate(templ, full, request.parameters);
      if (words.empty() || words.front().empty()) return ERROR_NO_ASSOCIATION;
      ExecSetCommand(command, ShellTarget::Document, std::move(words), request);
      return ERROR_SUCCESS;
    }
  }
  // An Internet shortcut opens its URL, under the same rules as any URL (one step only).
  if (ext == u".url" && !fromShortcut) {
    const std::u16string url = ExecShortcutUrl(native);
    if (url.empty()) return ERROR_INVALID_DATA;
    // Passing true keeps a shortcut that points to itself through a file: URL from recursing
    // without end.
    return ExecResolveUrl(request, verb, url, command, true);
  }
  // Never hand the desktop opener something it might run.
  if (executable || ext == u".desktop") return ERROR_ACCESS_DENIED;
  return ExecOpener(command, ShellTarget::Document, "xdg-open", Utf8ToUtf16(native), request);
}

DWORD ExecResolve(const ShellExecuteRequest& request, ShellCommand& command) {
  const std::u16string verb = shell::AsciiLower(request.verb);
  if (!verb.empty() && verb != u"open" && verb != u"explore" && verb != u"print" && verb != u"runas")
    return ERROR_NO_ASSOCIATION;
  if (verb == u"runas") {
    // Raised only with the user's consent, and then run as "open" would run it.
    ShellElevationHook elevation;
    {
      ExecState& s = Exec();
      std::lock_guard lock(s.mu);
      elevation = s.elevation;
    }
    // The hook is called with the lock released. Without a hook the request counts as cancelled.
    if (!elevation || !elevation(request)) return ERROR_CANCELLED;
    ShellExecuteRequest opened = request;
    opened.verb = u"open";
    // Recurses once at most, because the copied request now has the verb "open".
    return ExecResolve(opened, command);
  }
  std::u16string file = request.file;
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  if (ExecHasControlChars(file)) return ERROR_INVALID_NAME;
  if (shell::AsciiLower(std::u16string_view(file).substr(0, 4)) == u"www.") file = u"http://" + file;

  if (ExecUrlScheme(file).empty()) return ExecResolveFile(request, verb, file, command, false);
  return ExecResolveUrl(request, verb, file, command, false);
}

DWORD ExecResolveUrl(const ShellExecuteRequest& request, const std::u16string& verb, const std::u16string& file,
                     ShellCommand& command, bool fromShortcut) {
  if (ExecHasControlChars(file)) return ERROR_INVALID_NAME;
  const std::u16string scheme = ExecUrlScheme(file);
  // Reached when a shortcut holds something that is not a URL, such as "C:\x".
  if (scheme.empty()) return ERROR_NO_ASSOCIATION;
  // Comes before the verb test below because files, unlike other URLs, can also be printed or
  // explored.
  if (scheme == u"file") return ExecResolveFile(request, verb, ExecFileUrlPath(file), command, fromShortcut);
  if (!verb.empty() && verb != u"open") return ERROR_NO_ASSOCIATION;
  if (scheme == u"mailto") return ExecOpener(command, ShellTarget::Mail, "xdg-email", file, request);
  bool allowed = scheme == u"http" || scheme == u"https";
  if (!allowed) {
    ExecState& s = Exec();
    std::lock_guard lock(s.mu);
    // Schemes beyond the built-in ones must have been added with AllowShellScheme; a registry
    // entry alone is not enough.
    for (const std::u16string& own : s.schemes) allowed = allowed || own == scheme;
  }
  if (!allowed) return ERROR_NO_ASSOCIATION;
  std::u16string templ;
  // A registered command is looked up only for added schemes. Web addresses go straight to the
  // desktop's opener, as do added schemes without a command.
  if (scheme != u"http" && scheme != u"https" &&
      shell::ReadRegistryText(HKEY_CLASSES_ROOT, scheme + u"\\shell\\open\\command", nullptr, templ)) {
    std::vector<std::u16string> words = ExecFillTemplate(templ, file, request.parameters);
    if (words.empty() || words.front().empty()) return ERROR_NO_ASSOCIATION;
    ExecSetCommand(command, ShellTarget::Url, std::move(words), request);
    return ERROR_SUCCESS;
  }
  return ExecOpener(command, ShellTarget::Url, "xdg-open", file, request);
}

std::u16string ExecText(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

// The command is cleared on failure too, so a half-filled one cannot reach the caller. Resolving
// "runas" calls the elevation hook, so this can do more than compute a result.
DWORD ResolveShellRequest(const ShellExecuteRequest& request, ShellCommand& command) {
  command = ShellCommand{};
  const DWORD error = ExecResolve(request, command);
  if (error != ERROR_SUCCESS) command = ShellCommand{};
  return error;
}

// Pass the name without its colon, since it is compared for equality with what ExecUrlScheme
// returns.
void AllowShellScheme(std::u16string_view scheme) {
  ExecState& s = Exec();
  std::lock_guard lock(s.mu);
  s.schemes.push_back(shell::AsciiLower(scheme));
}

// A null hook brings back the default, StartShellCommand.
void SetShellStartHook(ShellStartHook hook) {
  ExecState& s = Exec();
  std::lock_guard lock(s.mu);
  s.start = std::move(hook);
}

void SetShellElevationHook(ShellElevationHook hook) {
  ExecState& s = Exec();
  std::lock_guard lock(s.mu);
  s.elevation = std::move(hook);
}

// While no print hook is set, print requests end in ERROR_NO_ASSOCIATION.
void SetShellPrintHook(ShellPrintHook hook) {
  ExecState& s = Exec();
  std::lock_guard lock(s.mu);
  s.print = std::move(hook);
}

DWORD StartShellCommand(const ShellCommand& command, HANDLE* process) {
  std::vector<std::u16string> argv{command.program};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  // Kept in a modifiable string because CreateProcessW may write to its command line buffer.
  std::u16string line = JoinCommandLine(argv);
  if (line.empty()) return ERROR_INVALID_NAME;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Without this flag the new process would ignore wShowWindow.
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = static_cast<WORD>(command.show);
  PROCESS_INFORMATION pi{};
  // A null directory lets the new process inherit the current one.
  if (!CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      command.directory.empty() ? nullptr : command.directory.c_str(), &si, &pi))
    return GetLastError();
  // The thread handle is not needed and is closed at once. The process handle is closed on return
  // unless the caller asked for it.
  win32::ScopedHandle(pi.hThread).reset();
  win32::ScopedHandle owned(pi.hProcess);
  if (process) *process = owned.release();  // the caller's to close
  return ERROR_SUCCESS;
}

// Reduces an error code to the small SE_ERR_* values, all of which lie at or below 32. A cancelled
// elevation is reported as access denied, and codes without a case become SE_ERR_NOASSOC.
UINT_PTR ShellExecuteResult(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return kExecSuccess;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
    case ERROR_CANCELLED: return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY: return SE_ERR_OOM;
    case ERROR_SHARING_VIOLATION: return SE_ERR_SHARE;
    default: return SE_ERR_NOASSOC;
  }
}

std::vector<ShellExecuteRecord> ShellExecuteRecords() {
  ExecState& s = Exec();
  std::lock_guard lock(s.mu);
  // Returns a copy made under the lock, so the caller can walk it while new requests are recorded.
  return {s.records.begin(), s.records.end()};
}

namespace shell {
void ResetExec() {
  ExecState& s = Exec();
  std::lock_guard lock(s.mu);
  s.start = nullptr;
  s.print = nullptr;
  s.elevation = nullptr;
  s.schemes.clear();
  s.records.clear();
}
}  // namespace shell

}  // namespace win32

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  using namespace win32;
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ShellExecuteRecord record;
  // A reference into the record, so whatever is filled in here is stored with the outcome.
  ShellExecuteRequest& request = record.request;
  request.hwnd = info->hwnd;
  request.verb = ExecText(info->lpVerb);
  request.file = ExecText(info->lpFile);
  request.parameters = ExecText(info->lpParameters);
  request.directory = ExecText(info->lpDirectory);
  request.show = info->nShow;
  request.mask = info->fMask;
  if (info->fMask & SEE_MASK_CLASSNAME) request.className = ExecText(info->lpClass);
  const bool wantProcess = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
  // Cleared before resolving, so the caller does not find an old handle there after a failure.
  if (wantProcess) info->hProcess = nullptr;

  DWORD error = ResolveShellRequest(request, record.command);
  HANDLE process = nullptr;
  if (error == ERROR_SUCCESS) {
    ShellStartHook start;
    ShellPrintHook print;
    {
      ExecState& s = Exec();
      std::lock_guard lock(s.mu);
      start = s.start;
      print = s.print;
    }
    if (record.command.target == ShellTarget::Print) {
      error = print ? print(request, record.command.program) : ERROR_NO_ASSOCIATION;
    } else {
      // A null process pointer tells the starter that nobody will close the handle.
      error = start ? start(record.command, wantProcess ? &process : nullptr)
                    : StartShellCommand(record.command, wantProcess ? &process : nullptr);
    }
  }
  record.error = error;
  record.result = ShellExecuteResult(error);
  info->hInstApp = reinterpret_cast<HINSTANCE>(record.result);
  if (wantProcess) info->hProcess = error == ERROR_SUCCESS ? process : nullptr;
  {
    ExecState& s = Exec();
    std::lock_guard lock(s.mu);
    // Failed requests are recorded as well. Once 1000 records are held, the oldest one makes room.
    s.records.push_back(std::move(record));
    while (s.records.size() > kExecRecordsKept) s.records.pop_front();
  }
  // Set last, so that none of the calls above can overwrite it; success sets it to ERROR_SUCCESS.
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpVerb, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        int nShowCmd) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = hwnd;
  info.lpVerb = lpVerb;
  info.lpFile = lpFile;
  info.lpParameters = lpParameters;
  info.lpDirectory = lpDirectory;
  info.nShow = nShowCmd;
  // The BOOL can be ignored because the size is valid here, so hInstApp is set on success and
  // failure alike.
  ShellExecuteExW(&info);
  return info.hInstApp;
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpVerb, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        int nShowCmd) {
  auto wide = [](LPCSTR s) { return s ? std::optional<std::u16string>(win32::MultiByteToWide(s)) : std::nullopt; };
  // These locals own the converted text and must outlive the call below, which receives pointers
  // into them. A null argument stays null and does not become an empty string.
  const auto verb = wide(lpVerb), file = wide(lpFile), params = wide(lpParameters), dir = wide(lpDirectory);
  auto ptr = [](const std::optional<std::u16string>& s) { return s ? s->c_str() : nullptr; };
  return ShellExecuteW(hwnd, ptr(verb), ptr(file), ptr(params), ptr(dir), nShowCmd);
}
