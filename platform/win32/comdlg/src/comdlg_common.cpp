/*
 * Gives the common dialogs their shared ground: dialog templates built in memory, one error code
 * per thread, and helpers for window text, paths and caller buffers. A template grows in a single
 * WORD vector: the constructor lays down the header, each Add appends an aligned item, and Get
 * stamps the item count into the header. Get therefore has to follow the last Add, and its pointer
 * goes stale if the vector grows again. The path helpers work on Windows path text and accept both
 * separators; only the folder and file checks and the subfolder listing touch the file system.
 */
#include "comdlg_common.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/path_map.h"
#include "win32/window.h"

namespace win32::comdlg {

namespace {
thread_local DWORD t_comdlgError = 0;

// An item of a DIALOG template, 2-byte packed as in resources.
#pragma pack(push, 2)
struct CommonItemTemplate {
  // The fields take 18 bytes, or 9 WORDs; default packing would round the size up to 20 and put a
  // stray WORD before the class data that Add writes next.
  DWORD style;
  DWORD dwExtendedStyle;
  short x, y, cx, cy;
  WORD id;
};
#pragma pack(pop)

bool CommonIsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The length of the root of a full Windows path: "X:\" 3, "\\server\share\" up to the share's
// separator, "\" 1.
std::size_t CommonRootLength(const std::u16string& p) {
  if (p.size() >= 2 && p[1] == u':') return p.size() >= 3 ? 3 : 2;
  if (p.size() >= 2 && CommonIsSeparator(p[0]) && CommonIsSeparator(p[1])) {
    // Skips the server and share names by counting the separators after them: in "\\srv\share\x"
    // they stand at 5 and 11, so the root is 12 characters. Without the second separator the whole
    // string is the root.
    std::size_t n = 2, parts = 0;
    while (n < p.size() && parts < 2) {
      if (CommonIsSeparator(p[n])) ++parts;
      ++n;
    }
    return n;
  }
  return p.empty() ? 0 : 1;
}
}  // namespace

DialogTemplateWriter::DialogTemplateWriter(DWORD style, short cx, short cy, std::u16string_view caption) {
  DLGTEMPLATE head{};
  head.style = style;
  head.cx = cx;
  head.cy = cy;
  words_.resize(sizeof(DLGTEMPLATE) / sizeof(WORD));
  std::memcpy(words_.data(), &head, sizeof head);
  Word(0);  // no menu
  Word(0);  // the dialog class
  Str(caption);
}

void DialogTemplateWriter::Str(std::u16string_view s) {
  for (char16_t c : s) Word(c);
  Word(0);
}

void DialogTemplateWriter::AlignDword() {
  // Each item must start on a DWORD boundary counted from the template's start, which means an
  // even number of WORDs before it.
  if (words_.size() % 2) Word(0);
}

void DialogTemplateWriter::Add(DlgClass cls, int id, std::u16string_view text, DWORD style, short x, short y,
                               short cx, short cy) {
  AlignDword();
  CommonItemTemplate item{};
  item.style = style | WS_CHILD;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  item.id = static_cast<WORD>(id);
  const std::size_t at = words_.size();
  words_.resize(at + sizeof(CommonItemTemplate) / sizeof(WORD));
  std::memcpy(words_.data() + at, &item, sizeof item);
  // 0xFFFF announces a predefined class given as a number; anything else here would be read as the
  // start of a class name.
  Word(0xFFFF);
  Word(static_cast<WORD>(cls));
  Str(text);
  Word(0);  // no creation data
  ++count_;
}

const DLGTEMPLATE* DialogTemplateWriter::Get() {
  auto* head = reinterpret_cast<DLGTEMPLATE*>(words_.data());
  head->cdit = count_;
  return head;
}

void SetExtendedError(DWORD code) { t_comdlgError = code; }
DWORD ExtendedError() { return t_comdlgError; }

BOOL CallFailed(DWORD code) {
  SetExtendedError(code);
  return FALSE;
}

std::u16string WindowText(HWND h) {
  const int n = GetWindowTextLengthW(h);
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  // Shrinks to the count really copied, which drops the terminator and leaves an empty string if
  // the call fails.
  s.resize(static_cast<std::size_t>(std::max(GetWindowTextW(h, s.data(), n + 1), 0)));
  return s;
}

std::u16string ControlText(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? WindowText(c) : std::u16string();
}

int DialogWarning(HWND dlg, const std::u16string& text, UINT buttons) {
  return MessageBoxW(dlg, text.c_str(), WindowText(dlg).c_str(), buttons | MB_ICONWARNING);
}

bool NameLessIgnoreCase(std::u16string_view a, std::u16string_view b) {
  const auto fold = [](char16_t c) { return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c))); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

bool PathIsFolder(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory test alone would take a missing
  // path for a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathIsFile(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathResolve(const std::u16string& folder, const std::u16string& name, std::u16string& full) {
  if (name.empty()) return false;
  const bool absolute = (name.size() >= 2 && name[1] == u':') || CommonIsSeparator(name[0]);
  return FullWindowsPath(absolute ? name : PathJoin(folder, name), full);
}

std::u16string PathParent(const std::u16string& path) {
  const std::size_t root = CommonRootLength(path);
  std::size_t end = path.size();
  while (end > root && CommonIsSeparator(path[end - 1])) --end;
  if (end <= root) return {};
  // Walks back over the last component: "C:\a\b" gives cut 5 and the parent "C:\a", without its
  // separator. For "C:\a" the walk stops at the root, 3, and the parent is "C:\".
  std::size_t cut = end;
  while (cut > root && !CommonIsSeparator(path[cut - 1])) --cut;
  if (cut <= root) return path.substr(0, root);
  return path.substr(0, cut - 1);
}

std::u16string PathJoin(const std::u16string& folder, std::u16string_view name) {
  std::u16string s = folder;
  if (!s.empty() && !CommonIsSeparator(s.back())) s += u'\\';
  s += name;
  return s;
}

// The result is a view into the caller's text, which must outlive it. Trailing separators are
// ignored, so "C:\a\" gives "a".
std::u16string_view PathLeaf(std::u16string_view path) {
  while (!path.empty() && CommonIsSeparator(path.back())) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

std::vector<std::u16string> ListSubfolders(const std::u16string& folder) {
  std::vector<std::u16string> out;
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(PathJoin(folder, u"*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::u16string name = fd.cFileName;
    if (name == u"." || name == u"..") continue;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
      out.push_back(name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(out.begin(), out.end(), NameLessIgnoreCase);
  return out;
}

bool CopyToBuffer(std::u16string_view text, LPWSTR buffer, std::size_t size) {
  if (!buffer || text.size() + 1 > size) return false;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return true;
}

LRESULT AnswerTextQuery(std::u16string_view text, WPARAM size, LPARAM buffer) {
  // A buffer that is null or too small stays untouched; the caller learns the size it needs from
  // the return value.
  CopyToBuffer(text, reinterpret_cast<LPWSTR>(buffer), static_cast<std::size_t>(size));
  return static_cast<LRESULT>(text.size() + 1);
}

}  // namespace win32::comdlg

DWORD CommDlgExtendedError() { return win32::comdlg::ExtendedError(); }
