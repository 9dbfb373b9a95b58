// The screen composed from the top-level windows' backing bitmaps, layered windows blended.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "user_internal.h"
#include "window_table.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_snapshot.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"

namespace {

using ScreenPixels = std::vector<std::uint32_t>;  // BGRA (alpha unused), rows from the top

// A COLORREF keeps red in its low byte while the screen pixels keep blue there, so red and blue
// change places: RGB(0x11, 0x22, 0x33) becomes 0xFF112233.
std::uint32_t ScreenPixelOf(COLORREF c) {
  return static_cast<std::uint32_t>(GetBValue(c)) | (static_cast<std::uint32_t>(GetGValue(c)) << 8) |
         (static_cast<std::uint32_t>(GetRValue(c)) << 16) | 0xFF000000u;
}

// dst = src * a/255 + dst * (1 - a/255) per channel, rounded.
std::uint32_t ScreenBlend(std::uint32_t src, std::uint32_t dst, unsigned a) {
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const unsigned s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    // Adding 127 before the division rounds to the nearest value: s = 100, d = 200 and a = 64 give
    // 44727 / 255 = 175, where plain truncation would give 174.
    out |= static_cast<std::uint32_t>((s * a + d * (255 - a) + 127) / 255) << shift;
  }
  return out;
}

// A premultiplied pixel with its own alpha, scaled by the constant alpha.
std::uint32_t ScreenBlendPremultiplied(std::uint32_t src, std::uint32_t dst, unsigned constant) {
  // The colour is already multiplied by the pixel's own alpha, so it is scaled by the constant
  // alone, while the combined alpha decides how much of dst shows through.
  const unsigned srcAlpha = ((src >> 24) & 0xFF) * constant / 255;
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const unsigned s = ((src >> shift) & 0xFF) * constant / 255, d = (dst >> shift) & 0xFF;
    // With a combined alpha of 128, s = 64 over d = 200 gives 64 + 100 = 164. The cap at 255 keeps
    // a colour brighter than its alpha allows from carrying into the neighbouring channel.
    out |= static_cast<std::uint32_t>(std::min(255u, s + (d * (255 - srcAlpha) + 127) / 255)) << shift;
  }
  return out;
}

// The bitmap's pixels as 32-bit rows from the top.
bool ScreenReadBitmap(HBITMAP bmp, int w, int h, ScreenPixels& out) {
  out.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  BITMAPINFO bi{};
  // The negative height asks GetDIBits for rows from the top, the order in which the compositing
  // loop indexes them.
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  const int lines = GetDIBits(win32::ScopedDC(CreateCompatibleDC(nullptr)).get(), bmp, 0, static_cast<UINT>(h),
                              out.data(), &bi, DIB_RGB_COLORS);
  return lines > 0;
}

}  // namespace

BOOL win32::SaveScreenPng(const RECT* part, const char* utf8Path) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  ScreenPixels screen(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh), ScreenPixelOf(GetSysColor(COLOR_DESKTOP)));
  std::vector<HWND> tops;
  win32::user::TopLevelWindows(tops);
  // Painting from the bottom up lets later windows cover or blend with what is already in screen.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {  // bottom first
    const HWND h = *it;
    if (!IsWindowVisible(h)) continue;
    RECT r{};
    HBITMAP bmp = win32::user::PaintedBacking(h, &r);
    const int w = r.right - r.left, hgt = r.bottom - r.top;
    if (!bmp || w <= 0 || hgt <= 0) continue;
    const win32::user::LayeredSnapshot layer = win32::user::LayeredOf(h);
    const auto& l = layer.state;
    // The layered picture is used when its size equals the window rectangle, since the loop below
    // indexes the pixels as w by hgt; otherwise the backing bitmap is read.
    const bool picture = layer.layered && !l.picture.empty() && l.width == w && l.height == hgt;
    ScreenPixels pixels;
    if (picture) pixels = l.picture;
    else if (!ScreenReadBitmap(bmp, w, hgt, pixels)) continue;
    const unsigned alpha = layer.layered && (l.flags & LWA_ALPHA) ? l.alpha : 255;
    const bool keyed = layer.layered && (l.flags & LWA_COLORKEY);
    // The top byte is dropped on both sides of the comparison, because it holds no colour.
    const std::uint32_t key = ScreenPixelOf(l.key) & 0xFFFFFF;
    // Both loops clip to the screen: a window with top = -20 starts at its row 20, which lands on
    // screen row 0.
    for (int y = std::max<LONG>(0, -r.top); y < hgt && r.top + y < sh; ++y)
      for (int x = std::max<LONG>(0, -r.left); x < w && r.left + x < sw; ++x) {
        const std::uint32_t src = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        if (keyed && (src & 0xFFFFFF) == key) continue;
        std::uint32_t& dst = screen[static_cast<std::size_t>(r.top + y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(r.left + x)];
        if (picture && l.perPixelAlpha) dst = ScreenBlendPremultiplied(src, dst, alpha);
        else dst = alpha == 255 ? (src | 0xFF000000u) : ScreenBlend(src, dst, alpha);
      }
  }
  const win32::ScopedGdiObject out(CreateBitmap(sw, sh, 1, 32, screen.data()));
  if (!out) return FALSE;
  const BOOL ok = SaveBitmapPng(out.get(), part, utf8Path);
  return ok;
}
