// The docking framework's shared drawing pieces: the visual-styles function table (loaded by name,
// never linked, so that every caller has a plain GDI fallback), a holder for one theme handle, the
// framework's font set with its metrics, the bevel lines around tool frames and the empty docking
// area, and the metric helpers of the desktop bar.
#pragma once

#include "afxwin.h"
#include "win32/gdi_draw.h"
#include "win32/sysmetrics.h"

using HTHEME = HANDLE;

// The process-wide table of the visual-styles and gradient functions. Every call goes through a
// wrapper that answers failure when its entry is missing, so a caller that forgot to test
// `bActive` or the pointer draws nothing instead of calling through an empty pointer.
struct ThemeApi {
  using GradientFillFn = BOOL (*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
  using OpenThemeDataFn = HTHEME (*)(HWND, LPCWSTR);
  using IsThemeActiveFn = BOOL (*)();
  using CloseThemeDataFn = HRESULT (*)(HTHEME);
  using DrawThemeBackgroundFn = HRESULT (*)(HTHEME, HDC, int, int, const RECT*, const RECT*);
  using DrawThemeIconFn = HRESULT (*)(HTHEME, HDC, int, int, const RECT*, HANDLE, int);
  using GetThemeColorFn = HRESULT (*)(HTHEME, int, int, int, COLORREF*);
  using DrawThemeTextFn = HRESULT (*)(HTHEME, HDC, int, int, LPCWSTR, int, DWORD, DWORD, const RECT*);

  BYTE bActive = 0;
  GradientFillFn pfnGradientFill = nullptr;
  OpenThemeDataFn pfnOpenThemeData = nullptr;
  IsThemeActiveFn pfnIsThemeActive = nullptr;
  CloseThemeDataFn pfnCloseThemeData = nullptr;
  DrawThemeBackgroundFn pfnDrawThemeBackground = nullptr;
  DrawThemeIconFn pfnDrawThemeIcon = nullptr;
  GetThemeColorFn pfnGetThemeColor = nullptr;
  DrawThemeTextFn pfnDrawThemeText = nullptr;
  HMODULE hUxTheme = nullptr;
  HMODULE hMsImg32 = nullptr;

  // The one table of the process.
  static ThemeApi& Get();

  // Fills the table for the running system (an NT-family system of this platform's version).
  static void Load();
  // Fills the table as for the given system: NT 5.1 and later load the visual-styles library
  // and the gradient library, NT 5.0 the gradient library only, older NT neither; the other
  // family loads the gradient library unless its minor version is 0. A library that cannot be
  // loaded leaves its entries empty. Frees what an earlier load took.
  static void LoadFor(bool ntFamily, DWORD major, DWORD minor);
  // Frees the libraries and empties the table.
  static void Unload();
  // bActive from IsThemeActive (0 without it); answers bActive.
  static BYTE UpdateThemeActive();

  // Checked call-throughs: FALSE, null or E_NOTIMPL when the entry is missing.
  static BOOL GradientFill(HDC dc, PTRIVERTEX vertices, ULONG count, PVOID mesh, ULONG meshCount, ULONG mode);
  static HTHEME OpenThemeData(HWND wnd, LPCWSTR classList);
  static HRESULT CloseThemeData(HTHEME theme);
  static HRESULT DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip);
};

// One theme handle, opened lazily before painting and closed on WM_THEMECHANGED and destruction.
class ThemeHandle {
 public:
  ThemeHandle() = default;
  ~ThemeHandle() { Close(); }
  ThemeHandle(const ThemeHandle&) = delete;
  ThemeHandle& operator=(const ThemeHandle&) = delete;

  // Opens the handle unless it is open; FALSE when it stays closed.
  BOOL Open(HWND wnd, LPCWSTR classList);
  BOOL IsOpen() const { return m_hTheme != nullptr; }
  HRESULT DrawBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip);
  void Close();
  HTHEME Get() const { return m_hTheme; }

 private:
  HTHEME m_hTheme = nullptr;
};

// The framework's fonts and their metrics, measured on the screen device context.
struct DockFonts {
  CFont fontNormal;  // the system message font
  CFont fontLarge;   // the menu font, height -17, quality bits 3 added
  CFont fontBold;    // the message font, weight FW_HEAVY
  CFont fontSmall;   // "Microsoft Sans Serif", height -11
  int nNormalLineHeight = 0;  // tmHeight + tmExternalLeading of fontNormal
  int nNormalLineHeight7 = 0;
  int nNormalCharWidth = 0;
  double dScale = 1.0;  // message font height / -11
  int nSmallLineHeight = 0;
  int nSmallLineHeight7 = 0;
  int nSmallCharWidth = 0;
  int nSmallCharWidth5 = 0;
  int nSpare = 17;

  // The set of the process, built on first use from the system's non-client metrics.
  static DockFonts& Get();
  // Builds the set again from these metrics (after the system's fonts changed, or in tests).
  static void Rebuild(const NONCLIENTMETRICSW& metrics);
  // Builds the set again from the system's current non-client metrics.
  static void Rebuild();
};

// Single-pixel bevel lines inside the rectangle's edges, per edge flag (left 0x0001/0x0010/0x0100,
// top 0x0002/0x0020/0x0200, right 0x0004/0x0040/0x0400, bottom 0x0008/0x0080/0x0800/0x1000; the
// first bit set decides the colour). Drawn right, left, top, bottom. `themed` is not used.
void DrawEdges(CDC* dc, const RECT& rect, DWORD flags, BOOL themed);
// Pixels of border an edge-flag word takes on each side (1 for every edge with a bit set).
CRect EdgeBorderSizes(DWORD flags);
// The per-channel average of two colours, rounded down.
COLORREF MixColors(COLORREF a, COLORREF b);

// The text metrics of the icon-title font; FALSE when they cannot be had.
BOOL GetIconFontMetrics(TEXTMETRICW* out);
// The desktop bar's height: cached; from the icon-title font (height <= 16: 19, else height + 3),
// 23 when that fails. SetBarHeight overwrites the cache (0 computes it again).
int GetBarHeight();
void SetBarHeight(int height);
// The bar height for an icon-title font of these metrics (null: they could not be had).
int BarHeightFromIconFont(const TEXTMETRICW* metrics);
// Keeps the rectangle on the full screen (SM_CXFULLSCREEN x SM_CYFULLSCREEN); TRUE when it moved.
BOOL ClampRectToScreen(RECT& rect);
