// The open and save file dialogs.
#include <algorithm>
#include <string>
#include <vector>

#include "comdlg_common.h"
#include "win32/button.h"
#include "win32/combobox.h"
#include "win32/edit.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/static.h"
#include "win32/path_map.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::comdlg {

namespace {

// Item data of the list's entries.
constexpr LPARAM kFileDlgFolderItem = 1;
constexpr LPARAM kFileDlgFileItem = 0;
// Names the window property that ties the hook's child window to its FileDlgState; using a
// property leaves the child's DWLP_USER free for the application's hook procedure.
constexpr const char16_t* kFileDlgHookProp = u"VeldraFileDialogHook";

struct FileDlgFilter {
  std::u16string description;
  std::u16string patterns;
};

// Lives on FileDlgRun's stack for as long as the modal dialog runs, and both dialog procedures
// reach it by pointer. ofn is the caller's own structure: its nFilterIndex already changes while
// the dialog is open, and the chosen name goes into it in FileDlgWriteResult.
struct FileDlgState {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  HWND dlg = nullptr;
  // The child window made for the application's hook; null without a hook, before FileDlgInit
  // creates it and after it is destroyed.
  HWND hook = nullptr;
  std::u16string folder;
  std::vector<FileDlgFilter> filters;
  int filter = 0;            // index into filters
  std::u16string typedMask;  // a pattern typed into the name field, until the type changes
  // Kept without a leading dot, because FileDlgOk puts one in front and FileDlgWriteResult
  // compares it with an extension that has none.
  std::u16string defExt;
  // Set when the result does not fit; FileDlgRun passes it on as the thread's extended error.
  DWORD error = 0;
  bool multi() const { return (ofn->Flags & OFN_ALLOWMULTISELECT) != 0; }
};

// Reads pairs of zero-terminated strings up to an empty one. For "Text\0*.txt\0\0" the pointer
// moves 5, then 6 characters, and stops at the final zero. The caller's list must end with that
// extra zero, since nothing else bounds the loop.
std::vector<FileDlgFilter> FileDlgParseFilter(LPCWSTR p) {
  std::vector<FileDlgFilter> out;
  if (!p) return out;
  while (*p) {
    FileDlgFilter f;
    f.description = p;
    p += f.description.size() + 1;
    if (!*p) break;  // a description without patterns ends the list
    f.patterns = p;
    // Must come before the move below, which may leave f.patterns empty.
    p += f.patterns.size() + 1;
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::u16string> FileDlgSplitPatterns(std::u16string_view s) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  // The test admits start == size, where substr still gives a valid empty piece. For "*.txt; *.md"
  // (11 characters) the pieces are 0 to 5 and 6 to 11; start then becomes 12 and the loop ends.
  // Empty pieces are dropped and spaces around a pattern are trimmed.
  while (start <= s.size()) {
    std::size_t end = s.find(u';', start);
    if (end == std::u16string_view::npos) end = s.size();
    std::u16string_view part = s.substr(start, end - start);
    while (!part.empty() && part.front() == u' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == u' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

std::u16string FileDlgMask(const FileDlgState& st) {
  // A typed pattern outranks the chosen file type, and it stays in force when another folder is
  // opened; choosing a type clears it.
  if (!st.typedMask.empty()) return st.typedMask;
  if (st.filter >= 0 && st.filter < static_cast<int>(st.filters.size())) return st.filters[st.filter].patterns;
  return u"*.*";
}

LRESULT FileDlgNotify(FileDlgState& st, UINT code) {
  // Without a hook the answer is 0, which FileDlgOk reads as consent to CDN_FILEOK.
  if (!st.hook) return 0;
  OFNOTIFYW n{};
  n.hdr.hwndFrom = st.dlg;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = st.ofn;
  return SendMessageW(st.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Rebuilds the list from st.folder and the current mask, so both must be set before the call. The
// list box has no LBS_SORT style, so the entries stay in the order added: folders first, then
// files, each group sorted here. The mask applies to files alone.
void FileDlgFillList(FileDlgState& st) {
  HWND list = GetDlgItem(st.dlg, lst1);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  const auto add = [&](const std::u16string& text, LPARAM data) {
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The item data, not the brackets, marks a folder, so a file that is really named "[x]" is
    // still treated as a file.
    if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), data);
  };
  for (const auto& f : ListSubfolders(st.folder)) add(u"[" + f + u"]", kFileDlgFolderItem);
  const auto patterns = FileDlgSplitPatterns(FileDlgMask(st));
  std::vector<std::u16string> files;
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileW(PathJoin(st.folder, u"*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      // In a do-while loop, continue goes on to the FindNextFileW test, so a skipped entry does
      // not stall the search.
      if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) continue;
      const std::u16string name = fd.cFileName;
      if (std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return WildcardMatch(p, name); }))
        files.push_back(name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  std::sort(files.begin(), files.end(), NameLessIgnoreCase);
  for (const auto& f : files) add(f, kFileDlgFileItem);
}

void FileDlgFillLookIn(FileDlgState& st) {
  HWND combo = GetDlgItem(st.dlg, cmb2);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  std::vector<std::u16string> chain;
  // PathParent answers an empty string at a root, which ends the loop. "C:\a\b" gives "C:\a\b",
  // "C:\a" and "C:\"; reversed, the root comes first and the current folder last, where the
  // selection below is put.
  for (std::u16string p = st.folder; !p.empty(); p = PathParent(p)) chain.push_back(p);
  std::reverse(chain.begin(), chain.end());
  for (const auto& p : chain) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p.c_str()));
  SendMessageW(combo, CB_SETCURSEL, chain.empty() ? static_cast<WPARAM>(-1) : chain.size() - 1, 0);
}

// Every folder change goes through here, so that the folder, the "Look in" chain and the list stay
// in step. CB_SETCURSEL sends no CBN_SELCHANGE, so refilling the combo does not lead back into
// this function.
void FileDlgOpenFolder(FileDlgState& st, const std::u16string& folder, bool notify = true) {
  st.folder = folder;
  FileDlgFillLookIn(st);
  FileDlgFillList(st);
  if (notify) FileDlgNotify(st, CDN_FOLDERCHANGE);
}

// The texts of the list's selected entries (files only unless `folders`).
std::vector<std::u16string> FileDlgSelected(const FileDlgState& st, bool folders) {
  HWND list = GetDlgItem(st.dlg, lst1);
  std::vector<int> rows;
  // Multiple-selection and single-selection list boxes answer different messages. This test
  // matches the LBS_EXTENDEDSEL style that FileDlgRun sets from the same flag.
  if (st.multi()) {
    const LRESULT n = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    if (n > 0) {
      rows.resize(static_cast<std::size_t>(n));
      SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(rows.data()));
    }
  } else if (const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0); at >= 0) {
    rows.push_back(static_cast<int>(at));
  }
  std::vector<std::u16string> out;
  for (int r : rows) {
    const bool isFolder = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(r), 0) == kFileDlgFolderItem;
    if (isFolder != folders) continue;
    const LRESULT len = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(r), 0);
    if (len < 0) continue;
    // LB_GETTEXT also writes a terminator, which the length leaves out; hence one character more
    // here and the resize afterwards.
    std::u16string s(static_cast<std::size_t>(len) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<std::size_t>(len));
    // Takes off the brackets that FileDlgFillList added: "[docs]" has 6 characters, and the 4 from
    // index 1 are "docs".
    if (isFolder && s.size() >= 2) s = s.substr(1, s.size() - 2);
    out.push_back(std::move(s));
  }
  return out;
}

// Copies the selected files into the name field, where FileDlgOk reads them. Several names are
// quoted and set apart by spaces, the form FileDlgNames takes apart again. With only folders
// selected the field keeps its text, but the hook is still told.
void FileDlgSelectionChanged(FileDlgState& st) {
  const auto files = FileDlgSelected(st, false);
  if (files.size() == 1) {
    SetDlgItemTextW(st.dlg, edt1, files[0].c_str());
  } else if (files.size() > 1) {
    std::u16string text;
    for (const auto& f : files) text += (text.empty() ? u"\"" : u" \"") + f + u"\"";
    SetDlgItemTextW(st.dlg, edt1, text.c_str());
  }
  FileDlgNotify(st, CDN_SELCHANGE);
}

// Names of the name field: several in double quotes (multi-select), else the field as one name.
std::vector<std::u16string> FileDlgNames(const std::u16string& text, bool multi) {
  std::vector<std::u16string> out;
  if (multi && text.find(u'"') != std::u16string::npos) {
    std::size_t i = 0;
    // For "a.txt" "b.txt" with its quotes, the first pair stands at 0 and 6 and the search resumes
    // at 7, passing over the space. Text outside quotes is ignored, as are an empty pair and a
    // last quote without a partner.
    while ((i = text.find(u'"', i)) != std::u16string::npos) {
      const std::size_t end = text.find(u'"', i + 1);
      if (end == std::u16string::npos) break;
      if (end > i + 1) out.push_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
    }
    return out;
  }
  if (!text.empty()) out.push_back(text);
  return out;
}

bool FileDlgHasWildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

// The extension of the last component (without the dot), or npos when it has none.
std::size_t FileDlgExtensionAt(std::u16string_view path) {
  const std::size_t leaf = path.size() - PathLeaf(path).size();
  const std::size_t dot = path.rfind(u'.');
  // A dot before the last component belongs to a folder: in "C:\a.b\file" the dot is at 4 and the
  // leaf starts at 7, so there is no extension. A name ending in a dot gives the path's length, an
  // empty extension.
  return dot == std::u16string_view::npos || dot < leaf ? std::u16string_view::npos : dot + 1;
}

// Checks one chosen path as the flags ask; false after telling the user.
bool FileDlgCheck(FileDlgState& st, const std::u16string& full, const std::u16string& shown) {
  const DWORD flags = st.ofn->Flags;
  if (flags & OFN_NOVALIDATE) return true;
  // The folder is tested first, so a wrong folder is reported as such and not as a missing file.
  // OFN_FILEMUSTEXIST alone is enough to ask for both tests.
  if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !PathIsFolder(PathParent(full))) {
    DialogWarning(st.dlg, shown + u"\nPath does not exist.\nCheck the path and try again.");
    return false;
  }
  if ((flags & OFN_FILEMUSTEXIST) && !PathIsFile(full)) {
    DialogWarning(st.dlg, shown + u"\nFile not found.\nCheck the file name and try again.");
    return false;
  }
  return true;
}

// Writes the result into the caller's structure; false when the buffer is too small (the error
// is recorded and the characters needed stand in the buffer's first character).
bool FileDlgWriteResult(FileDlgState& st, const std::vector<std::u16string>& fulls) {
  OPENFILENAMEW& o = *st.ofn;
  std::u16string result;
  WORD offset = 0, extension = 0;
  if (fulls.size() == 1) {
    result = fulls[0];
    // For "C:\a\b.txt" the offset is 5 and the extension starts at 7. Without an extension
    // nFileExtension points at the terminator, and with a trailing dot it is 0.
    offset = static_cast<WORD>(result.size() - PathLeaf(result).size());
    const std::size_t ext = FileDlgExtensionAt(result);
    extension = static_cast<WORD>(ext == std::u16string::npos ? result.size() : ext == result.size() ? 0 : ext);
    if (st.multi()) result += u'\0';  // a multiple-selection result always ends with two
  } else {
    // Several names are written as the folder, then the bare names, each with its own terminator.
    // For "C:\a" with "x.txt" and "y.txt" that makes 5 + 6 + 6 characters, 18 with the closing
    // zero, and nFileOffset is 5. Bare names are enough because FileDlgOk refuses separators when
    // there are several.
    result = st.folder;
    result += u'\0';
    offset = static_cast<WORD>(result.size());
    for (const auto& f : fulls) {
      result += PathLeaf(f);
      result += u'\0';
    }
  }
  // The copy adds the last terminator.
  if (!o.lpstrFile || result.size() + 1 > o.nMaxFile || result.size() + 1 > 0xFFFF) {
    // More than 0xFFFF characters fail even in a larger buffer, as the offsets are WORDs; the
    // reported size is capped because it has to fit one character.
    const std::size_t need = result.size() + 1;
    if (o.lpstrFile && o.nMaxFile >= 1) o.lpstrFile[0] = static_cast<WCHAR>(std::min<std::size_t>(need, 0xFFFF));
    st.error = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::copy(result.begin(), result.end(), o.lpstrFile);
  o.lpstrFile[result.size()] = u'\0';
  o.nFileOffset = offset;
  o.nFileExtension = extension;
  if (o.lpstrFileTitle && o.nMaxFileTitle && fulls.size() == 1) {
    const std::u16string_view leaf = PathLeaf(fulls[0]);
    // A title that does not fit comes back empty instead of cut short, and the call still
    // succeeds.
    if (!CopyToBuffer(leaf, o.lpstrFileTitle, o.nMaxFileTitle)) o.lpstrFileTitle[0] = u'\0';
  }
  // The caller's index counts from 1; 0 stands for no filter list.
  o.nFilterIndex = st.filters.empty() ? 0 : static_cast<DWORD>(st.filter + 1);
  HWND readOnly = GetDlgItem(st.dlg, chx1);
  if (readOnly && SendMessageW(readOnly, BM_GETCHECK, 0, 0) == BST_CHECKED) o.Flags |= OFN_READONLY;
  else o.Flags &= ~OFN_READONLY;
  o.Flags &= ~OFN_EXTENSIONDIFFERENT;
  if (!st.defExt.empty() && fulls.size() == 1) {
    const std::size_t ext = FileDlgExtensionAt(fulls[0]);
    const std::u16string_view given =
        ext == std::u16string::npos ? std::u16string_view() : std::u16string_view(fulls[0]).substr(ext);
    // Both sides lack the dot. A name without any extension compares as empty text and so counts
    // as different.
    if (!NamesEqualIgnoreCase(given, st.defExt)) o.Flags |= OFN_EXTENSIONDIFFERENT;
  }
  return true;
}

// Turns the name field into a result, or into a move to another folder. Each name is resolved and
// checked before anything is written to the caller's structure, and each early return leaves the
// dialog open. Only a refused buffer or an accepted result ends it.
void FileDlgOk(FileDlgState& st) {
  const std::u16string text = ControlText(st.dlg, edt1);
  auto names = FileDlgNames(text, st.multi());
  if (names.empty()) {
    // An empty name field with a folder selected opens that folder, as a double-click would.
    if (auto folders = FileDlgSelected(st, true); !folders.empty())
      FileDlgOpenFolder(st, PathJoin(st.folder, folders[0]));
    return;
  }
  std::vector<std::u16string> fulls;
  for (const auto& name : names) {
    std::u16string full;
    if (names.size() == 1 && FileDlgHasWildcard(PathLeaf(name))) {
      // A pattern: show the matching files of its folder.
      const std::u16string folderPart = name.substr(0, name.size() - PathLeaf(name).size());
      std::u16string target = st.folder;
      if (!folderPart.empty() && (!PathResolve(st.folder, folderPart, target) || !PathIsFolder(target))) {
        DialogWarning(st.dlg, name + u"\nPath does not exist.\nCheck the path and try again.");
        return;
      }
      // The mask has to be set before the folder is opened, because the refill reads it. Typing
      // "sub\*.txt" opens sub and leaves "*.txt" in the field.
      st.typedMask = std::u16string(PathLeaf(name));
      // The comparison is made before the call replaces st.folder, so the hook hears of a folder
      // change only when there is one.
      FileDlgOpenFolder(st, target, target != st.folder);
      SetDlgItemTextW(st.dlg, edt1, st.typedMask.c_str());
      return;
    }
    const bool separated = name.find_first_of(u"\\/") != std::u16string::npos;
    if (FileDlgHasWildcard(name) || (names.size() > 1 && separated) || !PathResolve(st.folder, name, full)) {
      DialogWarning(st.dlg, name + u"\nThe file name is not valid.");
      return;
    }
    // Comes before the default extension is added; otherwise typing the name of a folder would
    // look for a file with that extension.
    if (names.size() == 1 && PathIsFolder(full)) {
      FileDlgOpenFolder(st, full);
      SetDlgItemTextW(st.dlg, edt1, u"");
      return;
    }
    if (!st.defExt.empty() && FileDlgExtensionAt(full) == std::u16string::npos) {
      const std::u16string withExt = full + u"." + st.defExt;
      // When opening, a file that exists exactly as typed wins: with "txt" as the default, "notes"
      // stays "notes" if there is such a file and else becomes "notes.txt". When saving, the
      // extension is added regardless.
      if (st.save || !PathIsFile(full)) full = withExt;
    }
    if (!FileDlgCheck(st, full, name)) return;
    fulls.push_back(std::move(full));
  }
  if (st.save && (st.ofn->Flags & OFN_OVERWRITEPROMPT) && PathIsFile(fulls[0])) {
    const std::u16string q = std::u16string(PathLeaf(fulls[0])) + u" already exists.\nDo you want to replace it?";
    if (DialogWarning(st.dlg, q, MB_YESNO) != IDYES) return;
  }
  // The result is written before CDN_FILEOK so that the hook can read the chosen name in the
  // structure. If the hook refuses, the dialog stays open and the next OK writes the result anew.
  if (!FileDlgWriteResult(st, fulls)) {
    EndDialog(st.dlg, IDABORT);
    return;
  }
  if (FileDlgNotify(st, CDN_FILEOK) != 0) return;  // the hook refused the name
  EndDialog(st.dlg, IDOK);
}

// Stands between the child window and the application's hook procedure. It swaps the creation
// parameter for the OPENFILENAMEW that the hook expects in WM_INITDIALOG and passes later messages
// through unchanged.
INT_PTR CALLBACK FileDlgHookProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* st = reinterpret_cast<FileDlgState*>(GetPropW(h, kFileDlgHookProp));
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<FileDlgState*>(lParam);
    SetPropW(h, kFileDlgHookProp, st);
    // Recorded before the application's hook runs, so notifications can already reach the child if
    // that hook changes the dialog during its WM_INITDIALOG.
    st->hook = h;
    return static_cast<INT_PTR>(st->ofn->lpfnHook(h, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(st->ofn)));
  }
  // Messages sent before WM_INITDIALOG find no property yet, so the hook does not see them.
  if (!st) return FALSE;
  const auto r = static_cast<INT_PTR>(st->ofn->lpfnHook(h, msg, wParam, lParam));
  // The last message a window gets: the hook sees it first, then the link is cut so that
  // FileDlgNotify no longer sends to a dead window.
  if (msg == WM_NCDESTROY) {
    RemovePropW(h, kFileDlgHookProp);
    st->hook = nullptr;
  }
  return r;
}

void FileDlgInit(FileDlgState& st) {
  OPENFILENAMEW& o = *st.ofn;
  HWND types = GetDlgItem(st.dlg, cmb1);
  for (const auto& f : st.filters)
    SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
  if (!st.filters.empty()) SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(st.filter), 0);
  if (o.Flags & OFN_HIDEREADONLY) ShowWindow(GetDlgItem(st.dlg, chx1), SW_HIDE);
  else if (o.Flags & OFN_READONLY) CheckDlgButton(st.dlg, chx1, BST_CHECKED);
  // The proposed name: its folder (when it has one) is where the dialog opens.
  std::u16string name = o.lpstrFile ? std::u16string(o.lpstrFile) : std::u16string();
  std::u16string folder;
  if (o.lpstrInitialDir && *o.lpstrInitialDir) FullWindowsPath(o.lpstrInitialDir, folder);
  if (!name.empty() && name.find_first_of(u"\\/") != std::u16string::npos) {
    std::u16string full;
    // The folder in the proposed name overrides the initial directory. "sub\a.txt" with "C:\w" as
    // the initial directory opens "C:\w\sub" and shows "a.txt". If that folder does not exist, the
    // name stays in the field as given.
    if (PathResolve(folder.empty() ? std::u16string(u".") : folder, name, full) && PathIsFolder(PathParent(full))) {
      folder = PathParent(full);
      name = std::u16string(PathLeaf(full));
    }
  }
  // Falls back to the current directory when no usable folder was given.
  if (folder.empty() || !PathIsFolder(folder)) FullWindowsPath(u".", folder);
  SetDlgItemTextW(st.dlg, edt1, name.c_str());
  // Zero raises the typing limit to the control's maximum, which leaves room for long lists of
  // quoted names.
  SendDlgItemMessageW(st.dlg, edt1, EM_LIMITTEXT, 0, 0);
  // The hook's child does not exist yet, so no notification is asked for here; CDN_FOLDERCHANGE
  // follows below, after CDN_INITDONE. Creating the child last lets its WM_INITDIALOG find the
  // controls already filled.
  FileDlgOpenFolder(st, folder, false);
  if ((o.Flags & OFN_ENABLEHOOK) && o.lpfnHook) {
    DialogTemplateWriter child(WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_3DLOOK, 0, 0, u"");
    CreateDialogIndirectParamW(o.hInstance, child.Get(), st.dlg, &FileDlgHookProc, reinterpret_cast<LPARAM>(&st));
    FileDlgNotify(st, CDN_INITDONE);
    FileDlgNotify(st, CDN_FOLDERCHANGE);
    FileDlgNotify(st, CDN_SELCHANGE);
  }
  SetFocus(GetDlgItem(st.dlg, edt1));
}

// A dialog procedure's own return value only says that a message was handled; the sender of a CDM_
// message gets its number through DWLP_MSGRESULT.
INT_PTR FileDlgAnswer(HWND dlg, LRESULT value) {
  SetWindowLongPtrW(dlg, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK FileDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* st = reinterpret_cast<FileDlgState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      st = reinterpret_cast<FileDlgState*>(lParam);
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      st->dlg = dlg;
      FileDlgInit(*st);
      // FileDlgInit has already set the focus to the name field; TRUE would let the dialog manager
      // move it to the first tab stop.
      return FALSE;
    case WM_COMMAND: {
      if (!st) return FALSE;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK && code == BN_CLICKED) FileDlgOk(*st);
      else if (id == IDCANCEL && code == BN_CLICKED) EndDialog(dlg, IDCANCEL);
      else if (id == lst1 && code == LBN_SELCHANGE) FileDlgSelectionChanged(*st);
      else if (id == lst1 && code == LBN_DBLCLK) {
        // A folder is opened at once. For a file the name field is refreshed first, since
        // FileDlgOk reads the field and not the list.
        if (auto folders = FileDlgSelected(*st, true); !folders.empty()) {
          FileDlgOpenFolder(*st, PathJoin(st->folder, folders[0]));
        } else if (!FileDlgSelected(*st, false).empty()) {
          FileDlgSelectionChanged(*st);
          FileDlgOk(*st);
        }
      } else if (id == cmb1 && code == CBN_SELCHANGE) {
        const LRESULT at = SendDlgItemMessageW(dlg, cmb1, CB_GETCURSEL, 0, 0);
        if (at >= 0) st->filter = static_cast<int>(at);
        st->ofn->nFilterIndex = static_cast<DWORD>(st->filter + 1);  // the hook reads it
        // Cleared before the refill, or the typed pattern would go on hiding the newly chosen
        // type.
        st->typedMask.clear();
        FileDlgFillList(*st);
        FileDlgNotify(*st, CDN_TYPECHANGE);
      } else if (id == cmb2 && code == CBN_SELCHANGE) {
        HWND combo = GetDlgItem(dlg, cmb2);
        const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        const LRESULT len = at < 0 ? -1 : SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0);
        if (len > 0) {
          std::u16string s(static_cast<std::size_t>(len) + 1, u'\0');
          SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(s.data()));
          s.resize(static_cast<std::size_t>(len));
          // Choosing the folder already shown does nothing, which spares a refill and a needless
          // CDN_FOLDERCHANGE.
          if (s != st->folder) FileDlgOpenFolder(*st, s);
        }
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case CDM_GETSPEC:
      return st ? FileDlgAnswer(dlg, AnswerTextQuery(ControlText(dlg, edt1), wParam, lParam)) : FALSE;
    case CDM_GETFILEPATH: {
      if (!st) return FALSE;
      std::u16string full;
      const auto names = FileDlgNames(ControlText(dlg, edt1), st->multi());
      // With no name, several names or one that cannot be resolved, the answer is the current
      // folder alone.
      if (names.size() != 1 || !PathResolve(st->folder, names[0], full)) full = st->folder;
      return FileDlgAnswer(dlg, AnswerTextQuery(full, wParam, lParam));
    }
    case CDM_GETFOLDERPATH:
      return st ? FileDlgAnswer(dlg, AnswerTextQuery(st->folder, wParam, lParam)) : FALSE;
    case CDM_SETCONTROLTEXT:
      SetDlgItemTextW(dlg, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam));
      return FileDlgAnswer(dlg, 0);
    case CDM_HIDECONTROL:
      ShowWindow(GetDlgItem(dlg, static_cast<int>(wParam)), SW_HIDE);
      return FileDlgAnswer(dlg, 0);
    case CDM_SETDEFEXT:
      // A null pointer clears the extension, which stops both the completion in FileDlgOk and the
      // OFN_EXTENSIONDIFFERENT test.
      if (st) st->defExt = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
      return FileDlgAnswer(dlg, 0);
    default:
      return FALSE;
  }
}

BOOL FileDlgRun(LPOPENFILENAMEW o, bool save) {
  // The checks run before any window is made, and each failure leaves its own extended error.
  // CallStart comes first because it clears the old error and makes sure the structure can be
  // read.
  if (!CallStart(o)) return FALSE;
  if (!o->lpstrFile || o->nMaxFile == 0) return CallFailed(FNERR_INVALIDFILENAME);
  if ((o->Flags & OFN_ENABLEHOOK) && !o->lpfnHook) return CallFailed(CDERR_NOHOOK);
  // Custom templates are not offered.
  if (o->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) return CallFailed(CDERR_NOTEMPLATE);
  FileDlgState st;
  st.ofn = o;
  st.save = save;
  st.filters = FileDlgParseFilter(o->lpstrFilter);
  if (!st.filters.empty()) {
    const DWORD idx = o->nFilterIndex;
    // nFilterIndex counts from 1: with three filters, 2 selects entry 1, while 0 or 4 falls back
    // to the first entry.
    st.filter = idx >= 1 && idx <= st.filters.size() ? static_cast<int>(idx - 1) : 0;
  }
  if (o->lpstrDefExt) st.defExt = o->lpstrDefExt;
  if (!st.defExt.empty() && st.defExt.front() == u'.') st.defExt.erase(0, 1);

  const std::u16string caption = o->lpstrTitle ? o->lpstrTitle : (save ? u"Save As" : u"Open");
  DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | WS_VISIBLE, 290, 190, caption);
  t.Add(DlgClass::Static, stc4, u"Look &in:", SS_LEFT | WS_VISIBLE, 7, 9, 40, 8);
  t.Add(DlgClass::ComboBox, cmb2, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 50, 7, 233, 120);
  const DWORD listStyle = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE |
                          ((o->Flags & OFN_ALLOWMULTISELECT) ? LBS_EXTENDEDSEL : 0);
  t.Add(DlgClass::ListBox, lst1, u"", listStyle, 7, 25, 276, 100);
  t.Add(DlgClass::Static, stc3, u"File &name:", SS_LEFT | WS_VISIBLE, 7, 134, 50, 8);
  t.Add(DlgClass::Edit, edt1, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 60, 132, 160, 12);
  t.Add(DlgClass::Button, IDOK, save ? u"&Save" : u"&Open", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 228, 131, 55, 14);
  t.Add(DlgClass::Static, stc2, u"Files of &type:", SS_LEFT | WS_VISIBLE, 7, 152, 50, 8);
  t.Add(DlgClass::ComboBox, cmb1, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 60, 150, 160, 100);
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 228, 149, 55, 14);
  t.Add(DlgClass::Button, chx1, u"Open as &read-only", BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 60, 168, 100, 10);

  // The call returns only after EndDialog, so the state and the template on this stack frame
  // outlive the dialog.
  const INT_PTR r = DialogBoxIndirectParamW(o->hInstance, t.Get(), o->hwndOwner, &FileDlgProc,
                                            reinterpret_cast<LPARAM>(&st));
  if (r == -1) return CallFailed(CDERR_DIALOGFAILURE);
  // Cancel leaves 0 here, so CommDlgExtendedError lets the caller tell a cancelled dialog from a
  // buffer that was too small; both return FALSE.
  SetExtendedError(st.error);
  return r == IDOK && st.error == 0;
}

}  // namespace

}  // namespace win32::comdlg

BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return win32::comdlg::FileDlgRun(lpofn, false); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW lpofn) { return win32::comdlg::FileDlgRun(lpofn, true); }
