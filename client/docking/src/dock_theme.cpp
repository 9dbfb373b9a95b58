// The visual-styles table, theme handles, the framework's fonts and the bevel lines.
#include "docking/dock_theme.h"

#include <algorithm>
#include <memory>

#include "win32/module.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "win32/sysmetrics.h"

// ---- ThemeApi

ThemeApi& ThemeApi::Get() {
  // One table for the whole process, created on the first call. Its function pointers are filled
  // by LoadFor; where one is null, the wrappers below return a fallback value, so drawing code can
  // call them on any system.
  static ThemeApi api;
  return api;
}

void ThemeApi::Unload() {
  ThemeApi& api = Get();
  if (api.hUxTheme) ::FreeLibrary(api.hUxTheme);
  if (api.hMsImg32) ::FreeLibrary(api.hMsImg32);
  // Resetting the whole table also clears the function pointers, which would otherwise point into
  // libraries that have just been freed.
  api = ThemeApi{};
}

namespace {

template <class Fn>
Fn ThemeProc(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(::GetProcAddress(module, name));
}

void ThemeLoadGradient(ThemeApi& api) {
  api.hMsImg32 = ::LoadLibraryW(u"msimg32.dll");
  if (api.hMsImg32) api.pfnGradientFill = ThemeProc<ThemeApi::GradientFillFn>(api.hMsImg32, "GradientFill");
}

}  // namespace

// Picks the libraries by system version. NT 5.1 and later get the theme functions and the
// gradient, NT 5.0 only the gradient, earlier NT versions neither. Outside the NT family a minor
// version other than 0 gets the gradient. Unloading first keeps repeated calls from piling up
// library references.
void ThemeApi::LoadFor(bool ntFamily, DWORD major, DWORD minor) {
  Unload();
  ThemeApi& api = Get();
  if (ntFamily) {
    if (major > 5 || (major == 5 && minor != 0)) {
      api.hUxTheme = ::LoadLibraryW(u"UxTheme.dll");
      if (HMODULE ux = api.hUxTheme) {
        api.pfnOpenThemeData = ThemeProc<OpenThemeDataFn>(ux, "OpenThemeData");
        api.pfnCloseThemeData = ThemeProc<CloseThemeDataFn>(ux, "CloseThemeData");
        api.pfnDrawThemeBackground = ThemeProc<DrawThemeBackgroundFn>(ux, "DrawThemeBackground");
        api.pfnDrawThemeIcon = ThemeProc<DrawThemeIconFn>(ux, "DrawThemeIcon");
        api.pfnGetThemeColor = ThemeProc<GetThemeColorFn>(ux, "GetThemeColor");
        api.pfnDrawThemeText = ThemeProc<DrawThemeTextFn>(ux, "DrawThemeText");
        api.pfnIsThemeActive = ThemeProc<IsThemeActiveFn>(ux, "IsThemeActive");
      }
      api.bActive = api.pfnIsThemeActive && api.pfnIsThemeActive() ? 1 : 0;
      ThemeLoadGradient(api);
    } else if (major == 5) {
      ThemeLoadGradient(api);
    }
  } else if (minor != 0) {
    ThemeLoadGradient(api);
  }
}

// Passes a fixed 6.1 instead of asking the system, so both libraries are tried.
void ThemeApi::Load() { LoadFor(true, 6, 1); }

// bActive is a stored answer, so this has to be called again after the user switches themes.
BYTE ThemeApi::UpdateThemeActive() {
  ThemeApi& api = Get();
  api.bActive = api.pfnIsThemeActive && api.pfnIsThemeActive() ? 1 : 0;
  return api.bActive;
}

BOOL ThemeApi::GradientFill(HDC dc, PTRIVERTEX vertices, ULONG count, PVOID mesh, ULONG meshCount, ULONG mode) {
  const auto fn = Get().pfnGradientFill;
  return fn ? fn(dc, vertices, count, mesh, meshCount, mode) : FALSE;
}

HTHEME ThemeApi::OpenThemeData(HWND wnd, LPCWSTR classList) {
  const auto fn = Get().pfnOpenThemeData;
  return fn ? fn(wnd, classList) : nullptr;
}

// Reports success without the function: OpenThemeData returns null in that case, so there is
// nothing to close.
HRESULT ThemeApi::CloseThemeData(HTHEME theme) {
  const auto fn = Get().pfnCloseThemeData;
  return fn ? fn(theme) : 0;
}

// E_NOTIMPL tells the caller that nothing was drawn, so that it can paint the part itself.
HRESULT ThemeApi::DrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
  const auto fn = Get().pfnDrawThemeBackground;
  return fn ? fn(theme, dc, part, state, rect, clip) : E_NOTIMPL;
}

// ---- ThemeHandle

BOOL ThemeHandle::Open(HWND wnd, LPCWSTR classList) {
  // A handle that is already open is kept, even if another window or class list is passed. Close
  // it first to switch.
  if (!m_hTheme) m_hTheme = ThemeApi::OpenThemeData(wnd, classList);
  return m_hTheme != nullptr;
}

HRESULT ThemeHandle::DrawBackground(HDC dc, int part, int state, const RECT* rect, const RECT* clip) {
  if (!m_hTheme) return E_NOTIMPL;
  return ThemeApi::DrawThemeBackground(m_hTheme, dc, part, state, rect, clip);
}

void ThemeHandle::Close() {
  if (!m_hTheme) return;
  ThemeApi::CloseThemeData(m_hTheme);
  // Clearing the handle makes a second Close do nothing and lets Open fetch a new one.
  m_hTheme = nullptr;
}

// ---- DockFonts

namespace {

std::unique_ptr<DockFonts>& DockFontsSlot() {
  static std::unique_ptr<DockFonts> fonts;
  return fonts;
}

// tmHeight + tmExternalLeading and the average width of a font on the screen.
void DockFontsMeasure(CFont& font, int& lineHeight, int& charWidth) {
  // Without a screen DC or metrics both outputs keep the values they had, so the caller's defaults
  // remain.
  const win32::ScopedGetDC screen(nullptr);
  if (!screen) return;
  const win32::ScopedSelectObject with_font(screen.get(), font.GetSafeHandle());
  TEXTMETRICW tm{};
  if (::GetTextMetricsW(screen.get(), &tm)) {
    lineHeight = tm.tmHeight + tm.tmExternalLeading;
    charWidth = tm.tmAveCharWidth;
  }
}

// A font from the logical font, or the default face at its height when that cannot be made.
void DockFontsCreate(CFont& font, const LOGFONTW& lf) {
  if (font.CreateFontIndirect(&lf)) return;
  LOGFONTW fallback{};
  fallback.lfHeight = lf.lfHeight;
  fallback.lfWeight = lf.lfWeight;
  const char16_t face[] = u"MS Shell Dlg";
  // std::end of the array includes the terminating zero, so the copied name is terminated.
  std::copy(std::begin(face), std::end(face), fallback.lfFaceName);
  font.CreateFontIndirect(&fallback);
}

}  // namespace

// Builds a complete new set and swaps it in at the end. That destroys the previous set, so a
// reference from Get must not be kept across a Rebuild.
void DockFonts::Rebuild(const NONCLIENTMETRICSW& metrics) {
  auto fonts = std::make_unique<DockFonts>();
  DockFontsCreate(fonts->fontNormal, metrics.lfMessageFont);
  LOGFONTW large = metrics.lfMenuFont;
  // A negative height asks for the character height without the internal leading, here 17 pixels.
  large.lfHeight = -17;
  large.lfQuality |= 3;
  DockFontsCreate(fonts->fontLarge, large);
  LOGFONTW bold = metrics.lfMessageFont;
  bold.lfWeight = FW_HEAVY;
  DockFontsCreate(fonts->fontBold, bold);
  LOGFONTW small{};
  small.lfHeight = -11;
  const char16_t face[] = u"Microsoft Sans Serif";
  std::copy(std::begin(face), std::end(face), small.lfFaceName);
  DockFontsCreate(fonts->fontSmall, small);

  DockFontsMeasure(fonts->fontNormal, fonts->nNormalLineHeight, fonts->nNormalCharWidth);
  fonts->nNormalLineHeight7 = fonts->nNormalLineHeight + 7;
  // The scale is relative to a message font of height -11: that gives 1.0, and -22 gives 2.0.
  fonts->dScale = metrics.lfMessageFont.lfHeight / -11.0;
  DockFontsMeasure(fonts->fontSmall, fonts->nSmallLineHeight, fonts->nSmallCharWidth);
  fonts->nSmallLineHeight7 = fonts->nSmallLineHeight + 7;
  // Integer division: a width of 5 to 9 gives 1, a smaller one 0.
  fonts->nSmallCharWidth5 = fonts->nSmallCharWidth / 5;
  DockFontsSlot() = std::move(fonts);
}

void DockFonts::Rebuild() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // If the system does not answer, zeroed fonts of height -11 are used, which makes dScale 1.0.
    metrics = NONCLIENTMETRICSW{};
    metrics.lfMessageFont.lfHeight = metrics.lfMenuFont.lfHeight = -11;
  }
  Rebuild(metrics);
}

DockFonts& DockFonts::Get() {
  if (!DockFontsSlot()) Rebuild();
  return *DockFontsSlot();
}

// ---- Bevel lines

COLORREF MixColors(COLORREF a, COLORREF b) {
  // The sums are computed as int and do not overflow a byte: 255 and 255 give 510, halved 255. Odd
  // sums are rounded down.
  return RGB((GetRValue(a) + GetRValue(b)) >> 1, (GetGValue(a) + GetGValue(b)) >> 1,
             (GetBValue(a) + GetBValue(b)) >> 1);
}

CRect EdgeBorderSizes(DWORD flags) {
  // Each edge is one pixel wide if any of its bits is set. For example, 0x1001 gives left 1 and
  // bottom 1, the others 0. Bit 0x1000 exists for the bottom only.
  return CRect((flags & 0x0111) ? 1 : 0, (flags & 0x0222) ? 1 : 0, (flags & 0x0444) ? 1 : 0,
               (flags & 0x1888) ? 1 : 0);
}

void DrawEdges(CDC* dc, const RECT& rect, DWORD flags, BOOL /*themed*/) {
  if (!dc) return;
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  enum Pen { kFrame, kFace, kShadowMix, kHighlightMix };
  CPen pens[4];
  pens[kFrame].CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_WINDOWFRAME));
  pens[kFace].CreatePen(PS_SOLID, 1, face);
  pens[kShadowMix].CreatePen(PS_SOLID, 1, MixColors(face, ::GetSysColor(COLOR_BTNSHADOW)));
  pens[kHighlightMix].CreatePen(PS_SOLID, 1, MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT)));

  // Per edge: its bits in order of precedence and the pen of each.
  struct EdgeBits {
    DWORD bits[4];
    Pen pens[4];
  };
  static const EdgeBits kLeft{{0x0001, 0x0010, 0x0100, 0}, {kShadowMix, kFrame, kHighlightMix, kFrame}};
  static const EdgeBits kTop{{0x0002, 0x0020, 0x0200, 0}, {kShadowMix, kFrame, kHighlightMix, kFrame}};
  static const EdgeBits kRight{{0x0004, 0x0040, 0x0400, 0}, {kFace, kHighlightMix, kShadowMix, kFrame}};
  static const EdgeBits kBottom{{0x0008, 0x0080, 0x0800, 0x1000}, {kFace, kHighlightMix, kShadowMix, kFrame}};
  const auto penOf = [&](const EdgeBits& edge) -> CPen* {
    // The first matching bit decides: with 0x0011 the left edge gets the shadow mix and not the
    // frame colour. An entry of 0 never matches, so the fourth place counts for the bottom edge
    // only.
    for (int i = 0; i < 4; ++i)
      if (edge.bits[i] & flags) return &pens[edge.pens[i]];
    return nullptr;
  };

  CPen* old = nullptr;
  const auto line = [&](CPen* pen, int x0, int y0, int x1, int y1) {
    if (!pen) return;
    CPen* previous = dc->SelectObject(pen);
    // Remembers only the first pen replaced, the one that belonged to the dc. It must be selected
    // again at the end, before the local pens are destroyed.
    if (!old) old = previous;
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
  };
  const RECT& r = rect;
  // LineTo leaves out its end point. The right edge therefore covers its full column, while top
  // and bottom stop just before it. Top and bottom are drawn after the left edge and so win the
  // left corners.
  line(penOf(kRight), r.right - 1, r.top, r.right - 1, r.bottom);
  line(penOf(kLeft), r.left, r.top, r.left, r.bottom);
  line(penOf(kTop), r.left, r.top, r.right - 1, r.top);
  line(penOf(kBottom), r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
  if (old) dc->SelectObject(old);
}

// ---- Metric helpers

BOOL GetIconFontMetrics(TEXTMETRICW* out) {
  if (!out) return FALSE;
  const win32::ScopedGetDC screen(nullptr);
  if (!screen) return FALSE;
  BOOL ok = FALSE;
  ICONMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoW(SPI_GETICONMETRICS, sizeof metrics, &metrics, 0)) {
    if (const win32::ScopedGdiObject font(::CreateFontIndirectW(&metrics.lfFont)); font) {
      // Declared after the font and destroyed before it, so the font is no longer selected when it
      // is deleted.
      const win32::ScopedSelectObject with_font(screen.get(), font.get());
      ok = ::GetTextMetricsW(screen.get(), out);
    }
  }
  return ok;
}

namespace {
int g_dockBarHeight = 0;
}  // namespace

// Adds 3 to the text height but does not go below 19: heights up to 16 give 19, and 17 gives 20.
// Without metrics it is 23.
int BarHeightFromIconFont(const TEXTMETRICW* metrics) {
  if (!metrics) return 23;
  return metrics->tmHeight <= 16 ? 19 : metrics->tmHeight + 3;
}

int GetBarHeight() {
  // 0 stands for not yet measured, so SetBarHeight(0) makes the next call measure again.
  if (g_dockBarHeight == 0) {
    TEXTMETRICW tm{};
    g_dockBarHeight = BarHeightFromIconFont(GetIconFontMetrics(&tm) ? &tm : nullptr);
  }
  return g_dockBarHeight;
}

void SetBarHeight(int height) { g_dockBarHeight = height; }

BOOL ClampRectToScreen(RECT& rect) {
  const RECT before = rect;
  // Shifts the range into 0 to size and keeps its length where it fits. With a size of 800, -10 to
  // 90 becomes 0 to 100, and 750 to 850 becomes 700 to 800. A longer range is cut to the full
  // size.
  const auto clamp = [](LONG& lo, LONG& hi, int size) {
    if (lo < 0) {
      hi = std::min<LONG>(hi - lo, size);
      lo = 0;
    } else if (hi > size) {
      lo = std::max<LONG>(0, lo - (hi - size));
      hi = size;
    }
  };
  clamp(rect.left, rect.right, ::GetSystemMetrics(SM_CXFULLSCREEN));
  clamp(rect.top, rect.bottom, ::GetSystemMetrics(SM_CYFULLSCREEN));
  return before.left != rect.left || before.top != rect.top || before.right != rect.right ||
         before.bottom != rect.bottom;
}
