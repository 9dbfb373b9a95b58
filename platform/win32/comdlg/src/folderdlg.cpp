// The folder browser and the item lists that name its answer.
#include <cstring>
#include <string>

#include "com/taskmem.h"
#include "comdlg_common.h"
#include "win32/button.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/path_map.h"
#include "win32/shlobj_browse.h"
#include "win32/static.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::comdlg {

namespace {

// An item list here is one item holding the folder's full Windows path (UTF-16, no terminator),
// followed by the empty item that ends every list.
PIDLIST_ABSOLUTE FolderItemList(const std::u16string& path) {
  const std::size_t bytes = path.size() * sizeof(char16_t);
  // The item's size field is 16 bits and counts its own two bytes, so the longest path that fits
  // is 32766 units (65532 bytes, size 65534).
  if (bytes + 2 > 0xFFFF) return nullptr;
  // Size field, path, then the two zero bytes of the end marker. "C:\" is 6 bytes: the size field
  // says 8, the marker sits at offset 8 and 10 bytes are allocated.
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(2 + bytes + 2));
  if (!p) return nullptr;
  const auto cb = static_cast<USHORT>(2 + bytes);
  std::memcpy(p, &cb, 2);
  std::memcpy(p + 2, path.data(), bytes);
  std::memset(p + 2 + bytes, 0, 2);
  // The caller owns the block and releases it with CoTaskMemFree.
  return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

// Reads back only the form FolderItemList writes: one item with a non-empty path, then the end
// marker. On failure path may already have been changed, so callers must not use it.
bool FolderItemPath(PCIDLIST_ABSOLUTE pidl, std::u16string& path) {
  if (!pidl) return false;
  USHORT cb = 0;
  // Copied with memcpy because an item list need not be aligned for a USHORT.
  std::memcpy(&cb, pidl, 2);
  // A size of 0 is the empty list, and an odd byte count can't be UTF-16. A size of 8 gives 6
  // bytes, so 3 units.
  if (cb < 2 || (cb - 2) % 2) return false;
  path.resize((cb - 2) / 2);
  std::memcpy(path.data(), reinterpret_cast<const BYTE*>(pidl) + 2, cb - 2u);
  USHORT end = 1;
  std::memcpy(&end, reinterpret_cast<const BYTE*>(pidl) + cb, 2);
  // A non-zero size after the first item means a longer list, which this format doesn't use, so it
  // is refused.
  return end == 0 && !path.empty();
}

// Lives on the stack of SHBrowseForFolderW, which is enough because the dialog is modal and ends
// before that function returns.
struct FolderDlgState {
  BROWSEINFOW* bi = nullptr;
  HWND dlg = nullptr;
  std::u16string shown;   // the folder whose subfolders the list shows
  std::u16string choice;  // the folder OK would give
  // Set by FolderDlgOk alone, so it is meaningful only when the dialog ended with IDOK.
  std::u16string result;
};

void FolderDlgCallback(FolderDlgState& st, UINT msg, LPARAM lParam) {
  if (st.bi->lpfn) st.bi->lpfn(st.dlg, msg, lParam, st.bi->lParam);
}

// Puts the folder in the edit field, where FolderDlgOk reads it, and tells the caller's callback.
// The item list is lent for the length of the call and freed right after; it is null if the path
// is too long for one.
void FolderDlgChoose(FolderDlgState& st, const std::u16string& folder) {
  st.choice = folder;
  SetDlgItemTextW(st.dlg, BROWSE_EDIT, folder.c_str());
  if (st.bi->lpfn) {
    PIDLIST_ABSOLUTE pidl = FolderItemList(folder);
    FolderDlgCallback(st, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
    CoTaskMemFree(pidl);
  }
}

void FolderDlgShow(FolderDlgState& st, const std::u16string& folder) {
  st.shown = folder;
  HWND list = GetDlgItem(st.dlg, BROWSE_LIST);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // A folder without a parent gets no way up. Real subfolders use the same brackets, which
  // FolderDlgRow strips again.
  if (!PathParent(folder).empty()) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"[..]"));
  for (const auto& f : ListSubfolders(folder)) {
    const std::u16string text = u"[" + f + u"]";
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // Comes last because the callback may answer with BFFM_SETSELECTIONW, which re-enters this
  // function; by now the list is complete and can be rebuilt.
  FolderDlgChoose(st, folder);
}

// The folder a list row stands for.
std::u16string FolderDlgRow(const FolderDlgState& st, LRESULT row) {
  HWND list = GetDlgItem(st.dlg, BROWSE_LIST);
  // LB_GETCURSEL gives a negative row when nothing is selected; that, like a text too short for
  // its brackets, yields an empty folder.
  const LRESULT len = row < 0 ? -1 : SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (len < 2) return {};
  // LB_GETTEXT also writes a terminator that the length leaves out. For "[Docs]" the length is 6,
  // the buffer 7, and the substr below takes 4 units from index 1: "Docs".
  std::u16string s(static_cast<std::size_t>(len) + 1, u'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(s.data()));
  s = s.substr(1, static_cast<std::size_t>(len) - 2);
  return s == u".." ? PathParent(st.shown) : PathJoin(st.shown, s);
}

// What counts is the edit text, not the list selection, and it is resolved against the folder
// shown. A bad path only brings a warning: the dialog stays open and result is left alone.
void FolderDlgOk(FolderDlgState& st) {
  const std::u16string typed = ControlText(st.dlg, BROWSE_EDIT);
  std::u16string full;
  if (!PathResolve(st.shown, typed, full) || !PathIsFolder(full)) {
    DialogWarning(st.dlg, typed + u"\nThe folder does not exist.");
    return;
  }
  st.result = full;
  EndDialog(st.dlg, IDOK);
}

INT_PTR CALLBACK FolderDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* st = reinterpret_cast<FolderDlgState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<FolderDlgState*>(lParam);
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      // Must be set before FolderDlgShow, which finds its controls and calls the callback through
      // st->dlg.
      st->dlg = dlg;
      std::u16string start;
      FullWindowsPath(u".", start);
      FolderDlgShow(*st, start);
      // Sent once the list and edit are filled, so a callback that picks its own start folder now
      // overrides the default one. It has already heard BFFM_SELCHANGED for that default.
      FolderDlgCallback(*st, BFFM_INITIALIZED, 0);
      SetFocus(GetDlgItem(dlg, BROWSE_LIST));
      return FALSE;
    }
    case WM_COMMAND: {
      if (!st) return FALSE;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK && code == BN_CLICKED) {
        FolderDlgOk(*st);
      } else if (id == IDCANCEL && code == BN_CLICKED) {
        EndDialog(dlg, IDCANCEL);
      } else if (id == BROWSE_LIST && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        const std::u16string f = FolderDlgRow(*st, SendDlgItemMessageW(dlg, BROWSE_LIST, LB_GETCURSEL, 0, 0));
        if (f.empty()) return TRUE;
        // A single click only makes the row the choice and leaves the list as it is, even for
        // "[..]"; a double click opens the folder.
        if (code == LBN_DBLCLK) FolderDlgShow(*st, f);
        else FolderDlgChoose(*st, f);
      } else {
        return FALSE;
      }
      return TRUE;
    }
    case BFFM_SETSELECTIONW: {
      if (!st || !lParam) return TRUE;
      std::u16string path, full;
      // A non-zero wParam means lParam is a path string, otherwise an item list. Anything that
      // doesn't lead to an existing folder leaves the dialog unchanged.
      if (wParam) path = reinterpret_cast<LPCWSTR>(lParam);
      else if (!FolderItemPath(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) return TRUE;
      if (FullWindowsPath(path, full) && PathIsFolder(full)) FolderDlgShow(*st, full);
      return TRUE;
    }
    case BFFM_ENABLEOK:
      // Nothing else here changes the button's enabled state, so it holds until the callback sends
      // this message again.
      EnableWindow(GetDlgItem(dlg, IDOK), lParam != 0);
      return TRUE;
    case BFFM_SETOKTEXT:
      SetDlgItemTextW(dlg, IDOK, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case BFFM_SETSTATUSTEXTW:
      SetDlgItemTextW(dlg, BROWSE_STATUS, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

}  // namespace win32::comdlg

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi) {
  using namespace win32::comdlg;
  if (!lpbi) return nullptr;
  FolderDlgState st;
  st.bi = lpbi;
  DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 220, 200, u"Browse For Folder");
  t.Add(DlgClass::Static, BROWSE_TITLE, lpbi->lpszTitle ? lpbi->lpszTitle : u"", SS_LEFT | WS_VISIBLE, 7, 7, 206, 20);
  // Created even without BIF_STATUSTEXT, just not visible, so BFFM_SETSTATUSTEXTW still has a
  // control to write to.
  t.Add(DlgClass::Static, BROWSE_STATUS, u"", SS_LEFT | ((lpbi->ulFlags & BIF_STATUSTEXT) ? WS_VISIBLE : 0), 7, 28, 206, 8);
  t.Add(DlgClass::ListBox, BROWSE_LIST, u"",
        LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 7, 38, 206, 110);
  t.Add(DlgClass::Edit, BROWSE_EDIT, u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 7, 154, 206, 12);
  t.Add(DlgClass::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 103, 176, 50, 14);
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 163, 176, 50, 14);
  // Cancel and a dialog that couldn't be created both end here with null.
  if (DialogBoxIndirectParamW(nullptr, t.Get(), lpbi->hwndOwner, &FolderDlgProc, reinterpret_cast<LPARAM>(&st)) != IDOK)
    return nullptr;
  if (lpbi->pszDisplayName) {
    std::u16string_view leaf = PathLeaf(st.result);
    // A path with no last component, as a root may be, is shown whole.
    if (leaf.empty()) leaf = st.result;
    // A name that can't be copied gives an empty string, but the browse itself still succeeds.
    if (!CopyToBuffer(leaf, lpbi->pszDisplayName, MAX_PATH)) lpbi->pszDisplayName[0] = u'\0';
  }
  return FolderItemList(st.result);
}

// Works for lists in the one-item form of FolderItemList; other shapes give FALSE, as does a path
// that CopyToBuffer can't fit into MAX_PATH units.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
  std::u16string path;
  if (!pszPath || !win32::comdlg::FolderItemPath(pidl, path)) return FALSE;
  return win32::comdlg::CopyToBuffer(path, pszPath, MAX_PATH);
}

// Makes a list only for a folder that exists, so a path to a file gives null. The caller frees the
// result.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR pszPath) {
  std::u16string full;
  if (!pszPath || !win32::FullWindowsPath(pszPath, full) || !win32::comdlg::PathIsFolder(full)) return nullptr;
  return win32::comdlg::FolderItemList(full);
}
