// What DrawText shares with the text output code.
#pragma once

#include <string>
#include <string_view>

#include "font_internal.h"

namespace win32::gdi {

std::u16string FromAnsi(LPCSTR s, int c);
std::shared_ptr<const SizedFont> DcFont(const DC& dc);
// Width of text in device pixels with the DC's character extra.
LONG DeviceExtent(const DC& dc, const SizedFont& f, std::u32string_view text);
LONG ToLogicalX(const DC& dc, LONG devLen);
LONG ToLogicalY(const DC& dc, LONG devLen);
// Draws text with its reference point at ref (logical), or at the current position when
// useCp; dx gives logical advances; rect/options as ExtTextOut.
void DrawGlyphRun(DC& dc, POINT ref, std::u32string_view text, const INT* dx, UINT options,
                  const RECT* rect, bool useCp);

}  // namespace win32::gdi
