// The painter of a print header or footer: up to four text lines with page numbers, one of which
// may wrap, and a 3-pixel rule between the block and the page body.
#pragma once

#include "win32/windef.h"

struct HeaderFooterInfo {
  int kind = 0;       // 0 footer (rule above the lines), otherwise header (rule below)
  int lineCount = 0;  // at most 4
  // Character 1 stands for the page number, character 2 for the page count.
  WCHAR lines[4][512] = {};
  int wrapLine = -1;  // the index of the one line that may wrap; -1 none
};

// Draws the block from rect's top between its left and right edges (or only measures it) and
// returns the height used in device units. Font: Arial, 10 points at the device's vertical
// resolution; line height = font height + external leading; text indent a quarter inch. The
// wrapping line takes one line height more than its text needs, at most 3.
int PaintHeaderFooter(const HeaderFooterInfo& info, HDC dc, const RECT& rect, int page, int pageCount,
                      BOOL measureOnly);
// The height the block needs at the given width.
int MeasureHeaderFooter(const HeaderFooterInfo& info, HDC dc, int width);
// The line with the placeholders replaced by the decimal page number and count.
void ExpandPagePlaceholders(const WCHAR* line, int page, int pageCount, WCHAR* out, int outSize);
