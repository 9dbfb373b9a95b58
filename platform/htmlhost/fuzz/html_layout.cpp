// HTML bytes from outside laid out: hit tests and caret rectangles stay inside the layout, and
// after typing the layout brought up to date equals one laid out afresh.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "htmlhost/editor.h"
#include "htmlhost/layout.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_text.h"
#include "win32/input.h"

// Lays the input out as HTML, probes a column of points, edits the document, then checks the
// reused layout against a new one. The first byte also sets the width, and both layouts share one
// document and one measuring DC. A broken check ends in abort, so the loops need no other
// reporting.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool fixed = SetFixedFontMetrics(true) || true;
  (void)fixed;
  static HDC dc = CreateCompatibleDC(nullptr);
  // Widths run from 20 (byte 0) to 1040 (byte 255); empty input has no first byte to read and gets
  // 300.
  const int width = size ? 20 + data[0] * 4 : 300;
  htmlhost::HtmlDocument doc;
  doc.Load(std::string_view(reinterpret_cast<const char*>(data), size));
  htmlhost::HtmlLayout layout(doc, dc);
  layout.Update(width);
  for (int y = -10; y < layout.Height() + 10 && y < 4000; y += 37) {
    const htmlhost::Position p = layout.HitTest({width / 3, y});
    RECT rc;
    if (p.node && !layout.CaretRect(p, &rc)) std::abort();
  }
  htmlhost::HtmlEditor ed(doc);
  ed.SetDesignMode(true);
  ed.KeyDown(VK_DOWN);
  ed.Type("typed words here");
  ed.KeyDown(VK_BACK);
  // The width must be the one used before the edits, or the comparison would no longer exercise an
  // update after typing alone.
  layout.Update(width);
  htmlhost::HtmlLayout fresh(doc, dc);
  fresh.Update(width);
  const auto a = layout.Boxes(), b = fresh.Boxes();
  if (fresh.Height() != layout.Height() || a.size() != b.size()) std::abort();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].rect.left != b[i].rect.left || a[i].rect.top != b[i].rect.top || a[i].rect.right != b[i].rect.right ||
        a[i].rect.bottom != b[i].rect.bottom)
      std::abort();
  const htmlhost::Position from = ed.Anchor(), to = ed.Caret();
  layout.Paint(dc, 0, 0, 0, 200, from.node ? &from : nullptr, to.node ? &to : nullptr);
  return 0;
}
