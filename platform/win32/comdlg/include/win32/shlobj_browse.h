// The folder browser (SHBrowseForFolderW), a modal dialog of the window system:
//   caption "Browse For Folder"; BROWSE_TITLE the title text, BROWSE_LIST the subfolders of the
//   shown folder ("[..]" first, except at a drive or share root; a double-click opens one, a
//   selection makes it the choice), BROWSE_EDIT the chosen folder's path (a path typed there and
//   confirmed with OK is the answer when it is an existing folder; otherwise a message box
//   "<path>\nThe folder does not exist." and the dialog stays), IDOK, IDCANCEL.
// The callback gets BFFM_INITIALIZED once the dialog is up and BFFM_SELCHANGED on each new
// choice; it may send BFFM_SETSELECTIONW (wParam TRUE: lParam is a path), BFFM_ENABLEOK,
// BFFM_SETOKTEXT and BFFM_SETSTATUSTEXTW to the dialog.
#pragma once

#include "win32/winuser.h"

inline constexpr int BROWSE_LIST = 0x3741, BROWSE_TITLE = 0x3742, BROWSE_STATUS = 0x3743,
                     BROWSE_EDIT = 0x3744;

#pragma pack(push, 1)
typedef struct _SHITEMID {
  USHORT cb;  // size with cb itself
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST, *LPITEMIDLIST;
#pragma pack(pop)
typedef const ITEMIDLIST* LPCITEMIDLIST;
using PIDLIST_ABSOLUTE = LPITEMIDLIST;
using PCIDLIST_ABSOLUTE = LPCITEMIDLIST;

typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

typedef struct _browseinfoW {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPWSTR pszDisplayName;  // MAX_PATH characters: the chosen folder's name
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;
using BROWSEINFO = BROWSEINFOW;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x1, BIF_DONTGOBELOWDOMAIN = 0x2,
                      BIF_STATUSTEXT = 0x4, BIF_RETURNFSANCESTORS = 0x8, BIF_EDITBOX = 0x10,
                      BIF_VALIDATE = 0x20, BIF_NEWDIALOGSTYLE = 0x40,
                      BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX, BIF_NONEWFOLDERBUTTON = 0x200;

inline constexpr UINT BFFM_INITIALIZED = 1, BFFM_SELCHANGED = 2, BFFM_VALIDATEFAILEDW = 4;
inline constexpr UINT BFFM_SETSTATUSTEXTW = WM_USER + 104, BFFM_ENABLEOK = WM_USER + 101,
                      BFFM_SETSELECTIONW = WM_USER + 103, BFFM_SETOKTEXT = WM_USER + 105;
inline constexpr UINT BFFM_SETSELECTION = BFFM_SETSELECTIONW, BFFM_SETSTATUSTEXT = BFFM_SETSTATUSTEXTW;

// The chosen folder as an item list (free it with CoTaskMemFree), or null on Cancel.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi);
inline PIDLIST_ABSOLUTE SHBrowseForFolder(LPBROWSEINFOW b) { return SHBrowseForFolderW(b); }
// The path of a folder item list into pszPath (MAX_PATH characters); FALSE for a bad list or a
// path that does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
inline BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE p, LPWSTR s) { return SHGetPathFromIDListW(p, s); }
// An item list for an existing folder path (CoTaskMemFree), or null.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR pszPath);
