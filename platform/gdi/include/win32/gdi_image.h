// Pictures and icons: PNG/JPEG/GIF/BMP files to bitmaps, BMP writing, icons and cursors from
// .ico/.cur/.bmp files or resource bytes, and drawing of icons.
#pragma once

#include <cstddef>

#include "win32/windef.h"

// A 32-bpp DIB section of the picture (PNG, JPEG, GIF first frame, BMP); transparent pixels
// are composed over white. Null with the last error set when the bytes are not a picture
// (ERROR_INVALID_DATA) or the file cannot be read.
HBITMAP LoadPictureFromMemory(const void* data, size_t size);
HBITMAP LoadPictureFile(const char* utf8Path);
// A BMP file at the bitmap's own depth (1/4/8 bpp with its colour table, 16 as 24, 24, 32).
BOOL SaveBitmapBmp(HBITMAP hbm, const char* utf8Path);

typedef struct _ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

HICON CreateIconIndirect(PICONINFO piconinfo);
// The caller owns the two bitmaps put into piconinfo.
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
BOOL DestroyIcon(HICON hIcon);
inline BOOL DestroyCursor(HCURSOR h) { return DestroyIcon(h); }
HICON CopyIcon(HICON hIcon);
// One icon or cursor image (a DIB with its AND mask, or PNG) as stored in resources.
HICON CreateIconFromResourceEx(const BYTE* presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer,
                               int cxDesired, int cyDesired, UINT Flags);

inline constexpr UINT DI_MASK = 0x1, DI_IMAGE = 0x2, DI_NORMAL = 0x3, DI_DEFAULTSIZE = 0x8;
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);

inline constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1, IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0, LR_MONOCHROME = 0x1, LR_LOADFROMFILE = 0x10,
                      LR_DEFAULTSIZE = 0x40, LR_CREATEDIBSECTION = 0x2000, LR_SHARED = 0x8000;
// With LR_LOADFROMFILE name is a path: .bmp as a bitmap, .ico/.cur as an icon or cursor of the
// size nearest cx x cy (0: 32 x 32). Otherwise name is a resource of the module (null: the
// program): RT_BITMAP as a bitmap, or the entry of the RT_GROUP_ICON/RT_GROUP_CURSOR group
// nearest the size, made by CreateIconFromResourceEx. With LR_SHARED the same module, name and
// size give the same handle every time, and DestroyIcon leaves it alive.
HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
// The image id of the icon (fIcon) or cursor group directory's entry nearest cx x cy (0: 32),
// then with the most colours; 0 when the bytes are no such directory.
int LookupIconIdFromDirectoryEx(BYTE* presbits, BOOL fIcon, int cxDesired, int cyDesired, UINT Flags);
inline int LookupIconIdFromDirectory(BYTE* presbits, BOOL fIcon) {
  return LookupIconIdFromDirectoryEx(presbits, fIcon, 32, 32, 0);
}
// The module's icon resource at the system icon size, 32 x 32, shared (LR_SHARED). A null module
// is the program; names are MAKEINTRESOURCE ids or texts compared without case. A null module
// with an IDI_ id gives the system's icon of that kind (shared as well).
#define IDI_APPLICATION reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32512))
#define IDI_HAND reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32513))
#define IDI_QUESTION reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32514))
#define IDI_EXCLAMATION reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32515))
#define IDI_ASTERISK reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32516))
#define IDI_WINLOGO reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32517))
#define IDI_SHIELD reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32518))
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
