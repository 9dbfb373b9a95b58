// The clipboard of the process (or of the desktop it joined, see win32/desktop.h): formats and their global-memory blocks, the opener and the
// owner, registered formats by name, the text formats made from each other through the code
// pages, and the file lists of CF_HDROP (DROPFILES, DragQueryFile).
#pragma once

#include "win32/globalmem.h"
#include "win32/winuser.h"

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_SYLK = 4;
inline constexpr UINT CF_DIF = 5;
inline constexpr UINT CF_TIFF = 6;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_PALETTE = 9;
inline constexpr UINT CF_RIFF = 11;
inline constexpr UINT CF_WAVE = 12;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_ENHMETAFILE = 14;
inline constexpr UINT CF_HDROP = 15;
inline constexpr UINT CF_LOCALE = 16;
inline constexpr UINT CF_DIBV5 = 17;

inline constexpr UINT WM_RENDERFORMAT = 0x0305;
inline constexpr UINT WM_RENDERALLFORMATS = 0x0306;
inline constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;
inline constexpr UINT WM_CLIPBOARDUPDATE = 0x031D;

// Fails (ERROR_ACCESS_DENIED) while another window or thread has the clipboard open.
BOOL OpenClipboard(HWND hWndNewOwner);
BOOL CloseClipboard();
// Frees every format and makes the opener the owner; the previous owner gets WM_DESTROYCLIPBOARD.
// An owner window that is destroyed with formats still promised first gets WM_RENDERALLFORMATS.
BOOL EmptyClipboard();
// The clipboard takes the block (a global handle; a bitmap for CF_BITMAP) and frees it when it is
// replaced or emptied. A null handle promises the format: GetClipboardData then asks the owner
// with WM_RENDERFORMAT. Returns hMem, or null with ERROR_CLIPBOARD_NOT_OPEN.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
// The clipboard's own block: the caller reads it and must not free it. CF_TEXT, CF_OEMTEXT and
// CF_UNICODETEXT are made from whichever of them was set.
HANDLE GetClipboardData(UINT uFormat);
BOOL IsClipboardFormatAvailable(UINT format);
// The formats in the order they were set, then the text formats that can be made; 0 at the end.
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
// 0xC000..0xFFFF; the same name (case-insensitive) gives the same id.
UINT RegisterClipboardFormatW(LPCWSTR lpszFormat);
UINT RegisterClipboardFormatA(LPCSTR lpszFormat);
inline UINT RegisterClipboardFormat(LPCWSTR s) { return RegisterClipboardFormatW(s); }
// The name of a registered format (0 for standard formats and unknown ids).
int GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);

// CF_HDROP: a DROPFILES header (20 bytes) followed, at pFiles, by the file names, each ended by
// a zero, the list ended by another zero; wide when fWide is set.
typedef struct _DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
} DROPFILES, *LPDROPFILES;
static_assert(sizeof(DROPFILES) == 20);
using HDROP = HANDLE;

// iFile 0xFFFFFFFF: the number of files. Null buffer: the name's length without the zero.
// Otherwise copies at most cch-1 characters and a zero and returns the characters copied.
// 0 for a block that is not a well-formed file list or an index past the end.
UINT DragQueryFileW(HDROP hDrop, UINT iFile, LPWSTR lpszFile, UINT cch);
UINT DragQueryFileA(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);
BOOL DragQueryPoint(HDROP hDrop, POINT* ppt);
void DragFinish(HDROP hDrop);

// Listeners get WM_CLIPBOARDUPDATE (posted) when a change to the clipboard is closed.
BOOL AddClipboardFormatListener(HWND hwnd);
BOOL RemoveClipboardFormatListener(HWND hwnd);
// Counts the changes to the clipboard (emptying, each format set).
DWORD GetClipboardSequenceNumber();

namespace win32 {

// Empties the clipboard and forgets opener and owner without messages (between tests).
void ResetClipboard();

}  // namespace win32
