/*
 * Gives Windows-style access to the process environment: names match without regard to case, and
 * text is converted between UTF-16 and UTF-8. Lookup serves both reading and expansion; it and
 * SetEnvironmentVariableW hold one mutex while they walk environ, which a change could move
 * underneath them.
 */
#include "win32/environment.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "win32/errors.h"
#include "win32/path_map.h"
#include "win32/utf.h"

extern char** environ;

namespace {

std::mutex& EnvLock() {
  static std::mutex m;
  return m;
}

// The value of a variable, the exact name first, then any name equal but for case.
std::optional<std::u16string> Lookup(std::u16string_view name) {
  // Held until the value has been converted, because getenv returns a pointer into the environment
  // that a later setenv or unsetenv may invalidate.
  std::lock_guard g(EnvLock());
  std::string n = win32::Utf16ToUtf8(name);
  if (const char* v = std::getenv(n.c_str())) return win32::Utf8ToUtf16(v);
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    if (win32::NamesEqualIgnoreCase(win32::Utf8ToUtf16(entry.substr(0, eq)), name))
      return win32::Utf8ToUtf16(entry.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto v = Lookup(name);
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // The size must include the terminator: for the value abc, size 3 returns 4 and copies nothing,
  // size 4 copies and returns 3.
  if (!buffer || size <= v->size()) return static_cast<DWORD>(v->size() + 1);
  v->copy(buffer, v->size());
  buffer[v->size()] = 0;
  // An empty value also returns 0, and NO_ERROR tells it from a missing variable.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(v->size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::u16string wn(name);
  if (wn.find(u'=') != std::u16string::npos) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard g(EnvLock());
  // Drop every spelling of the name, so that one variable remains.
  std::string exact = win32::Utf16ToUtf8(wn);
  // unsetenv rearranges environ, so the scan starts afresh after each removal. A null value then
  // leaves the variable deleted.
  for (;;) {
    std::string other;
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      auto eq = entry.find('=');
      if (eq != std::string_view::npos &&
          win32::NamesEqualIgnoreCase(win32::Utf8ToUtf16(entry.substr(0, eq)), wn)) {
        other = std::string(entry.substr(0, eq));
        break;
      }
    }
    if (other.empty()) break;
    unsetenv(other.c_str());
  }
  if (value && setenv(exact.c_str(), win32::Utf16ToUtf8(value).c_str(), 1) != 0)
    return win32::FailFromErrno();
  return TRUE;
}

// Values are appended to the output and not scanned again. With FOO unknown and BAR set to x,
// %FOO%BAR% becomes %FOOx, because the middle percent sign is tried again as an opening one.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD size) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view s(source);
  std::u16string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == u'%') {
      std::size_t end = s.find(u'%', i + 1);
      if (end != std::u16string_view::npos && end > i + 1) {
        if (auto v = Lookup(s.substr(i + 1, end - i - 1))) {
          out += *v;
          i = end + 1;
          continue;
        }
        out += s.substr(i, end - i);  // unknown: keep "%NAME" and retry from the closing '%'
        i = end;
        continue;
      }
    }
    out += s[i++];
  }
  // The result counts the terminator whether or not the text was copied; a buffer that is too
  // small stays untouched.
  DWORD need = static_cast<DWORD>(out.size() + 1);
  if (buffer && size >= need) {
    out.copy(buffer, out.size());
    buffer[out.size()] = 0;
  }
  return need;
}
