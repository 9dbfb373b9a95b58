// The rich edit window: selection and caret over the text model, line layout with the fonts of
// the character formats (so that position queries and painting agree), the EM_* messages,
// keyboard and mouse editing, the clipboard, and the notifications to the parent.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "richedit_model.h"
#include "richedit_window.h"
#include "com/oleobj.h"
#include "win32/charcase.h"
#include "win32/clipboard.h"
#include "win32/codepage.h"
#include "win32/controls.h"
#include "win32/ctlmsg.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/global_copy.h"
#include "win32/globalmem.h"
#include "win32/input.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/richole.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"
#include "win32/text_buffer.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::richedit {
namespace {

constexpr int kEditMargin = 1;  // pixels between the client edge and the text
// Holds until EM_EXLIMITTEXT or EM_LIMITTEXT sets another limit; a zero in either of those
// messages gives 65536, not this value.
constexpr LONG kDefaultLimit = 32767;

// Half the divisor is added away from zero, so positive and negative indents round alike: 200
// twips give (19200 + 720) / 1440 = 13 and -200 give -13. The product is 64-bit so large twip
// values do not overflow. This uses a fixed 96 dpi and ignores the zoom, unlike FontCache::X and
// Y.
int TwipsToPixels(LONG twips) { return static_cast<int>((static_cast<long long>(twips) * 96 + (twips >= 0 ? 720 : -720)) / 1440); }
// One pixel is exactly 15 twips here, so nothing is lost: 13 pixels become 195 twips, and
// TwipsToPixels turns 195 back into 13.
LONG PixelsToTwips(int px) { return static_cast<LONG>(static_cast<long long>(px) * 1440 / 96); }

// The one notion of a word for whole-word search, double clicks, SCF_WORD and the Ctrl key moves,
// so that they agree on where words end.
bool EditWordChar(char16_t c) { return c == u'_' || IsCharAlphaNumericW(c); }

}  // namespace

// Rounds like TwipsToPixels but at the cache's own resolution, which is the zoomed one for the
// screen and the printer's for FormatRange. At 600 dpi, 720 twips give (432000 + 720) / 1440 = 300
// pixels.
int FontCache::X(LONG twips) const {
  return static_cast<int>((static_cast<long long>(twips) * dpiX + (twips >= 0 ? 720 : -720)) / 1440);
}

// Kept apart from X because a printer can have different resolutions across and down.
int FontCache::Y(LONG twips) const {
  return static_cast<int>((static_cast<long long>(twips) * dpiY + (twips >= 0 ? 720 : -720)) / 1440);
}

// The entries are keyed by format id alone, so a change of dpiX or dpiY needs a call here, or
// fonts of the old size would be found. The pointer to the last entry goes with the map, since it
// points into it.
void FontCache::Clear() {
  fonts.clear();
  last = nullptr;
}

RichEditWindow::RichEditWindow(HWND h) : hwnd_(h), limit_(kDefaultLimit) {}

RichEditWindow::~RichEditWindow() {
  if (dropRegistered_) RevokeDragDrop(hwnd_);
  DetachOle();
  // The window holds a reference of its own on the client's callback, given up here.
  if (callback_) callback_->Release();
}

DWORD RichEditWindow::Style() const { return static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE)); }
bool RichEditWindow::ReadOnly() const { return (Style() & ES_READONLY) != 0; }

// --- fonts and layout -------------------------------------------------------------------------

FontEntry& RichEditWindow::FontFor(FontCache& cache, std::uint32_t id, HDC dc) {
  // Layout and painting ask for a font per character or run, and neighbours mostly share a format,
  // so the last answer is tried before the map. lastId means something only while last is not
  // null.
  if (cache.last && cache.lastId == id) return *cache.last;
  auto it = cache.fonts.find(id);
  if (it != cache.fonts.end()) {
    cache.lastId = id;
    cache.last = &it->second;
    return it->second;
  }
  const CharFormat& f = model_.FormatById(id);
  // At least one pixel, because CreateFontW takes a height of 0 as a request for its default size.
  int px = std::max(1, cache.Y(f.height));
  // Raised and lowered characters are drawn at two thirds of the size: 12 pixels become 8.
  // DrawLine moves them off the baseline.
  if (f.effects & (CFE_SUBSCRIPT | CFE_SUPERSCRIPT)) px = std::max(1, px * 2 / 3);
  // An explicit weight wins over the bold effect, which counts only when the weight is 0.
  const int weight = f.weight ? f.weight : (f.effects & CFE_BOLD ? FW_BOLD : FW_NORMAL);
  FontEntry e;
  // The negative height asks for the character height instead of the cell height, which includes
  // internal leading. Links get an underlined font here, so turning text into a link changes its
  // format id and its font.
  e.font.reset(CreateFontW(-px, 0, 0, 0, weight, (f.effects & CFE_ITALIC) ? 1 : 0,
                           (f.effects & (CFE_UNDERLINE | CFE_LINK)) ? 1 : 0, (f.effects & CFE_STRIKEOUT) ? 1 : 0,
                           f.charset, 0, 0, 0, f.pitchAndFamily, f.face.c_str()));
  HGDIOBJ old = SelectObject(dc, e.font.get());
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The DC gets its former font back, since the cached one can be deleted by Clear while another
  // DC user goes on.
  SelectObject(dc, old);
  e.height = tm.tmHeight;
  e.ascent = tm.tmAscent;
  cache.lastId = id;
  cache.last = &cache.fonts.emplace(id, std::move(e)).first->second;
  return *cache.last;
}

// Measures a character once per font and keeps the width: the first 256 in an array where a
// negative value means not measured yet, the others in a map. Widths are taken one character at a
// time, without kerning; DrawLine hands the same widths to ExtTextOutW, so text is drawn where the
// layout puts it.
int RichEditWindow::CharWidth(FontEntry& f, HDC dc, char16_t c) {
  if (c < 256 && f.latin[c] >= 0) return f.latin[c];
  if (c >= 256) {
    auto it = f.widths.find(c);
    if (it != f.widths.end()) return it->second;
  }
  HGDIOBJ old = SelectObject(dc, f.font.get());
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc, &c, 1, &sz);
  SelectObject(dc, old);
  if (c < 256)
    f.latin[c] = sz.cx;
  else
    f.widths.emplace(c, sz.cx);
  return sz.cx;
}

int RichEditWindow::WrapWidth() const {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  switch (wrap_) {
    // Far wider than a real line, yet not INT_MAX itself: LayoutParagraph computes width - right,
    // and a negative right indent would overflow from there.
    case Wrap::None: return INT_MAX / 4;
    case Wrap::Width: return std::max(1, wrapPixels_);
    // At least one pixel, so a window with no client area still gets a valid width.
    default: return std::max(1, static_cast<int>(cr.right - cr.left) - 2 * kEditMargin);
  }
}

// Numbers are not stored but counted on demand: back from this paragraph over the neighbours with
// the same kind of numbering. With no start given, the third of three such paragraphs gets 1 + 2 =
// 3, shown as "3." or "c.". An edit in a list therefore changes the labels after it, which Reflow
// takes into account.
std::u16string RichEditWindow::NumberLabel(int para) const {
  const ParaFormat& pf = model_.Para(para);
  if (!pf.numbering) return {};
  if (pf.numbering == PFN_BULLET) return u"\u2022";
  int n = pf.numberingStart ? pf.numberingStart : 1;
  for (int p = para - 1; p >= 0 && model_.Para(p).numbering == pf.numbering; --p) ++n;
  std::string s;
  switch (pf.numbering) {
    case PFN_LCLETTER: s = std::string(1, static_cast<char>('a' + (n - 1) % 26)); break;
    case PFN_UCLETTER: s = std::string(1, static_cast<char>('A' + (n - 1) % 26)); break;
    default: s = std::to_string(n); break;
  }
  return std::u16string(s.begin(), s.end()) + u".";
}

// Rebuilds the lines only when something has marked them dirty, so readers of lines_ can call it
// freely and must do so before they index. LayoutParagraph adds at least one line per paragraph,
// even for an empty one.
void RichEditWindow::Layout() {
  if (!layoutDirty_) return;
  // Cleared before the work, because the parent can answer EN_REQUESTRESIZE below with messages
  // that lead back here, and a flag still set would lay out and notify again.
  layoutDirty_ = false;
  lines_.clear();
  {
    const win32::ScopedGetDC dc(hwnd_);
    const int width = WrapWidth();
    int y = 0;
    for (int para = 0; para < model_.ParaCount(); ++para)
      y = LayoutParagraph(para, screenFonts_, dc.get(), width, wrap_ != Wrap::None, y, lines_);
    contentHeight_ = y;
  }
  UpdateScrollBar();
  // The parent hears only of a size that differs from the last one sent. A parent that resizes the
  // window in answer would otherwise set off an endless exchange.
  if ((eventMask_ & ENM_REQUESTRESIZE) &&
      (contentHeight_ != lastRequestedHeight_ || (wrap_ == Wrap::None && ContentWidth() != lastRequestedWidth_)))
    RequestResize();
}

int RichEditWindow::ContentWidth() const {
  int widest = 0;
  // The last entry of x is the right edge of a line's text, so the widest such entry, with a
  // margin on both sides, is the width needed.
  for (const LayoutLine& l : lines_)
    if (!l.x.empty()) widest = std::max(widest, l.x.back());
  return widest + 2 * kEditMargin;
}

// Breaks one paragraph into lines starting at height y, appends them to out and returns the height
// below the paragraph with its spacing. The font cache and DC decide the device, so screen and
// printer share this code. In each line x has one entry more than there are characters: x[k] is
// the left edge of character k and the last entry is the right edge of the text.
int RichEditWindow::LayoutParagraph(int para, FontCache& fc, HDC dc, int width, bool wrapping, int y,
                                    std::vector<LayoutLine>& out) {
  const std::u16string& text = model_.Text();
  const LONG ps = model_.ParaStart(para);
  const LONG pe = model_.ParaEnd(para);
  const ParaFormat& pf = model_.Para(para);
  const int first = fc.X(pf.startIndent);
  // The offset moves the lines after the first relative to it. With startIndent 720 and offset 360
  // at 96 dpi the first line starts at 48 and the others at 72.
  const int rest = fc.X(pf.startIndent + pf.offset);
  const int right = fc.X(pf.rightIndent);
  int labelIndent = 0;
  if (pf.numbering) {
    const std::u16string label = NumberLabel(para);
    // An empty paragraph has no character to take the label's font from, so the default format
    // serves. DrawLine makes the same choice, or the label would not fit the room measured here.
    FontEntry& f = FontFor(fc, pe > ps ? model_.FormatIdAt(ps) : model_.Intern(default_), dc);
    int w = 0;
    for (char16_t c : label) w += CharWidth(f, dc, c);
    // The label gets the wider of the paragraph's own indent and its measured width plus a gap of
    // 4 pixels, so a long number never runs into the text. The room is kept on every line of the
    // paragraph.
    labelIndent = std::max(fc.X(std::max<LONG>(pf.offset, pf.numberingTab)), w + 4);
  }
  y += fc.Y(pf.spaceBefore);
  LONG pos = ps;
  bool firstLine = true;
  // Gives the width of character i when it starts at x; x matters for tabs alone. The breaking
  // pass and the placing pass both use it, so a line holds what was measured to fit.
  auto advance = [&](LONG i, int x) -> int {
    const char16_t c = text[static_cast<size_t>(i)];
    if (c == u'\t') {
      for (LONG t : pf.tabs) {
        const int tx = fc.X(t);
        // Only a stop strictly to the right counts, so a tab that starts exactly on a stop moves
        // on to a later one and never has zero width.
        if (tx > x) return tx - x;
      }
      // Past the paragraph's own stops there is one every half inch. At 96 dpi that is 48 pixels:
      // a tab at x = 50 is 48 - 2 = 46 wide and ends at 96.
      const int step = std::max(1, fc.X(720));
      return step - (x % step);
    }
    if (c == kLineBreak) return 0;
    if (c == kObjectChar)
      if (const auto& pic = model_.FormatAt(i).picture) return fc.X(pic->WidthTwips());
    return CharWidth(FontFor(fc, model_.FormatIdAt(i), dc), dc, c);
  };
  for (;;) {
    const int x0 = (firstLine ? first : rest) + labelIndent;
    // The limit stays at least one pixel right of the start, even when the indents use up the
    // whole width.
    const int limit = std::max(x0 + 1, width - right);
    int x = x0;
    // lastBreak is the position just after the last space or tab seen on this line, or -1 while
    // there is none.
    LONG i = pos, lastBreak = -1;
    bool hard = false;
    while (i < pe) {
      const char16_t c = text[static_cast<size_t>(i)];
      if (c == kLineBreak) {
        ++i;
        hard = true;
        break;
      }
      const int w = advance(i, x);
      // Three guards: without wrapping nothing is broken, i > pos keeps at least one character on
      // a line so the loop always advances, and spaces may hang over the edge instead of opening
      // the next line.
      if (wrapping && x + w > limit && i > pos && c != u' ') {
        // With 10-pixel characters and a limit of 100, "hello world" overflows at its last letter,
        // index 10; lastBreak is 6, so the line takes "hello " and the next starts at "world". A
        // word with no break before it is cut where it overflows.
        if (lastBreak > pos) i = lastBreak;
        break;
      }
      x += w;
      ++i;
      if (c == u' ' || c == u'\t') lastBreak = i;
    }
    LayoutLine line;
    line.start = pos;
    line.end = i;
    // The paragraph's last line steps over the paragraph break, so next is end + 1. On wrapped
    // lines, on lines ended by a line break and on the very last line of the text, next equals
    // end.
    line.next = (i >= pe && !hard && pe < model_.Length()) ? pe + 1 : i;
    line.para = para;
    line.firstOfPara = firstLine;
    line.top = y;
    int px = x0, descent = 0, pictureHeight = 0;
    line.x.reserve(static_cast<size_t>(i - pos) + 1);
    // A second pass over the characters that stayed on the line, since breaking may have gone back
    // behind some already measured. It records their edges and finds the tallest font and the
    // deepest descent.
    for (LONG k = pos; k < i; ++k) {
      line.x.push_back(px);
      px += advance(k, px);
      const FontEntry& f = FontFor(fc, model_.FormatIdAt(k), dc);
      line.height = std::max(line.height, f.height);
      line.ascent = std::max(line.ascent, f.ascent);
      descent = std::max(descent, f.height - f.ascent);
      if (text[static_cast<size_t>(k)] == kObjectChar)
        if (const auto& pic = model_.FormatAt(k).picture) pictureHeight = std::max(pictureHeight, fc.Y(pic->HeightTwips()));
    }
    line.x.push_back(px);
    // A picture stands on the baseline.
    if (pictureHeight > line.ascent) {
      // The line's ascent becomes the picture's height, and the descent of the text beside it is
      // added below: a picture of 100 pixels next to a font of height 15 and ascent 12 makes a
      // line of 103.
      line.ascent = pictureHeight;
      line.height = std::max(line.height, pictureHeight + descent);
    }
    // Only a line without characters arrives here with no height. It takes the font of the break
    // that ends the paragraph, or at the end of the text that of the character before, or the
    // default in an empty document, so the caret has a height there.
    if (line.height == 0) {
      const FontEntry& f = FontFor(fc, pe < model_.Length() ? model_.FormatIdAt(pe)
                                   : (ps > 0 ? model_.FormatIdAt(ps - 1) : model_.Intern(default_)), dc);
      line.height = f.height;
      line.ascent = f.ascent;
    }
    // Alignment shifts the line by the room left after its text (trailing spaces not counted).
    if (pf.alignment == PFA_RIGHT || pf.alignment == PFA_CENTER) {
      LONG last = i;
      while (last > pos && (text[static_cast<size_t>(last - 1)] == u' ' || text[static_cast<size_t>(last - 1)] == kLineBreak)) --last;
      // x is indexed from the line's start, so this is the right edge of the last character that
      // counts. With a limit of 200 and text ending at 120, right alignment shifts by 80 and
      // centring by 40.
      const int used = line.x[static_cast<size_t>(last - pos)];
      int shift = std::max(0, limit - used);
      if (pf.alignment == PFA_CENTER) shift /= 2;
      if (!wrapping) shift = 0;
      for (int& v : line.x) v += shift;
    }
    y += line.height;
    out.push_back(std::move(line));
    if (i >= pe && !hard) break;
    // A soft break at the paragraph's end still opens an empty line.
    pos = i;
    firstLine = false;
  }
  // Returns the height where the next paragraph begins, before that paragraph's own space is
  // added. Reflow relies on this when it compares old and new heights.
  return y + fc.Y(pf.spaceAfter);
}

// A binary search by start. A position where a line wraps belongs to the lower line, and a
// paragraph's end belongs to its own last line, because the next line starts one character later.
// Out-of-range positions are clamped to the text.
int RichEditWindow::LineOf(LONG cp) {
  Layout();
  cp = std::clamp<LONG>(cp, 0, model_.Length());
  int lo = 0, hi = static_cast<int>(lines_.size()) - 1;
  while (lo < hi) {  // the last line starting at or before cp
    // Rounded up: with lo = mid as one of the steps, rounding down would loop forever once two
    // lines are left.
    const int mid = (lo + hi + 1) / 2;
    if (lines_[static_cast<size_t>(mid)].start <= cp)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// The answer is in client coordinates after scrolling, so it can lie outside the window. A
// position at or past the end gives the right edge of the last line, where the caret stands.
POINT RichEditWindow::PosFromChar(LONG cp) {
  Layout();
  const LayoutLine& l = lines_[static_cast<size_t>(LineOf(cp))];
  const LONG k = std::clamp<LONG>(cp - l.start, 0, l.end - l.start);
  return POINT{kEditMargin + l.x[static_cast<size_t>(k)] - scrollX_, l.top - scrollY_};
}

// Answers two questions. With inside null it finds the caret position nearest the point, deciding
// at the middle of each character; with inside it finds the character that covers the point and
// reports whether there is one. Points above the text use the first line, points below it the
// last.
LONG RichEditWindow::CharFromPos(POINT p, bool* inside) {
  Layout();
  if (inside) *inside = false;
  const int y = p.y + scrollY_;
  size_t li = 0;
  while (li + 1 < lines_.size() && y >= lines_[li].top + lines_[li].height) ++li;
  const LayoutLine& l = lines_[li];
  const int x = p.x - kEditMargin + scrollX_;
  for (LONG k = l.start; k < l.end; ++k) {
    const int a = l.x[static_cast<size_t>(k - l.start)], b = l.x[static_cast<size_t>(k - l.start + 1)];
    if (x < (a + b) / 2 || x < a) {
      if (inside && x >= a && y >= l.top && y < l.top + l.height) *inside = true;
      return k;
    }
    if (x < b) {
      if (inside && y >= l.top && y < l.top + l.height) *inside = true;
      // The right half of a character belongs to the caret position after it, but to the character
      // itself in a hit test. For a character from 10 to 20 and x = 17 a caret query gives k + 1
      // and a hit test k.
      return inside ? k : k + 1;
    }
  }
  return l.end;
}

// The character under a client point, or -1 when the point is not over text.
LONG RichEditWindow::CharUnder(POINT p) {
  bool inside = false;
  const LONG k = CharFromPos(p, &inside);
  return inside ? k : -1;
}

void RichEditWindow::UpdateScrollBar() {
  if (!(Style() & WS_VSCROLL)) return;
  RECT cr;
  GetClientRect(hwnd_, &cr);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The range is inclusive and the page is taken off by the scroll bar. Content of 300 pixels in a
  // window of 100 gives 0 to 299, and the thumb stops at 299 - 100 + 1 = 200, the same maximum
  // that ScrollTo allows.
  si.nMax = std::max(0, contentHeight_ - 1);
  si.nPage = static_cast<UINT>(std::max<LONG>(0, cr.bottom - cr.top));
  si.nPos = scrollY_;
  SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
}

// Takes any height and clamps it to what can be scrolled, so callers may pass values far past
// either end. Nothing is repainted when the position stays the same.
void RichEditWindow::ScrollTo(int y) {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const int maxY = std::max(0, contentHeight_ - static_cast<int>(cr.bottom - cr.top));
  y = std::clamp(y, 0, maxY);
  if (y == scrollY_) return;
  scrollY_ = y;
  UpdateScrollBar();
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// Scrolls by the least that brings the caret's whole line into view, up or down; a line already
// visible leaves the window as it is.
void RichEditWindow::ScrollCaret() {
  Layout();
  const LayoutLine& l = lines_[static_cast<size_t>(LineOf(caret_))];
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const int h = static_cast<int>(cr.bottom - cr.top);
  if (l.top < scrollY_)
    ScrollTo(l.top);
  else if (l.top + l.height > scrollY_ + h)
    ScrollTo(l.top + l.height - h);
}

void RichEditWindow::RequestResize() {
  REQRESIZE r{};
  GetClientRect(hwnd_, &r.rc);
  r.rc.bottom = r.rc.top + contentHeight_;
  // Without line wrapping the text's own width is what it needs.
  if (wrap_ == Wrap::None) r.rc.right = r.rc.left + ContentWidth();
  // Remembered before the parent is told: it may resize the window while handling the
  // notification, and the checks in Layout and Reflow then find these values already in place.
  lastRequestedHeight_ = contentHeight_;
  lastRequestedWidth_ = r.rc.right - r.rc.left;
  SendNotifyToParent(hwnd_, &r.nmhdr, EN_REQUESTRESIZE);
}

// For changes that can touch every line, such as fonts, width or zoom. The work waits for the next
// Layout, so several changes in a row cost one layout; edits use Reflow instead.
void RichEditWindow::Invalidate() {
  layoutDirty_ = true;
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// Brings lines_ up to date after the model has already changed. Lines before paragraph first stay,
// those of first to oldLast are replaced by fresh ones for first to newLast, and the rest are
// shifted. Enter in paragraph 3 calls it with first 3, oldLast 3, newLast 4 and charDelta 1, so
// later lines move on by one paragraph and one character.
void RichEditWindow::Reflow(int first, int oldLast, int newLast, LONG charDelta, bool paraFormats) {
  InvalidateRect(hwnd_, nullptr, TRUE);
  if (layoutDirty_ || lines_.empty()) return;  // everything is laid out anyway
  const int count = model_.ParaCount();
  // Numbered paragraphs after a change of paragraphs count again; an empty last paragraph takes
  // its height from the break before it.
  if (newLast != oldLast || paraFormats)
    while (newLast + 1 < count && model_.Para(newLast + 1).numbering) ++newLast, ++oldLast;
  if (newLast + 2 == count && model_.ParaStart(count - 1) == model_.Length()) ++newLast, ++oldLast;
  const int paraDelta = newLast - oldLast;
  // The lines are in paragraph order, so the range to replace is found by binary search. They
  // still carry the old paragraph numbers, which is why the end is looked up with oldLast.
  auto before = [](const LayoutLine& l, int p) { return l.para < p; };
  const auto begin = std::lower_bound(lines_.begin(), lines_.end(), first, before);
  const auto end = std::lower_bound(begin, lines_.end(), oldLast + 1, before);
  int y = 0;
  if (begin != lines_.begin()) {
    const LayoutLine& prev = *(begin - 1);
    // Starts where LayoutParagraph would have left off after the previous paragraph: below its
    // last line and its space after.
    y = prev.top + prev.height + screenFonts_.Y(model_.Para(first - 1).spaceAfter);
  }
  // The old height at the end of the replaced range, measured as LayoutParagraph returns it:
  // before the space of the following paragraph. That paragraph is looked up under its new number,
  // because the model already counts the edit while the line does not.
  const int oldBottom = end == lines_.end() ? contentHeight_
                                            : end->top - screenFonts_.Y(model_.Para(end->para + paraDelta).spaceBefore);
  std::vector<LayoutLine> fresh;
  {
    const win32::ScopedGetDC dc(hwnd_);
    const int width = WrapWidth();
    for (int para = first; para <= newLast; ++para)
      y = LayoutParagraph(para, screenFonts_, dc.get(), width, wrap_ != Wrap::None, y, fresh);
  }
  const int dy = y - oldBottom;
  // When neither characters, paragraphs nor heights moved, as after most colour changes, the lines
  // below are right as they stand and the loop is skipped.
  for (auto it = end; (charDelta || paraDelta || dy) && it != lines_.end(); ++it) {
    it->start += charDelta;
    it->end += charDelta;
    it->next += charDelta;
    it->para += paraDelta;
    it->top += dy;
  }
  const auto at = begin - lines_.begin();
  const auto replaced = end - begin;
  // Typing inside a line mostly keeps the number of lines, and then they are overwritten in place
  // without moving the rest of the vector.
  if (static_cast<size_t>(replaced) == fresh.size()) {
    std::move(fresh.begin(), fresh.end(), lines_.begin() + at);
  } else {
    lines_.erase(lines_.begin() + at, lines_.begin() + at + replaced);
    lines_.insert(lines_.begin() + at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  }
  contentHeight_ += dy;
  UpdateScrollBar();
  // Without wrapping a changed line may change the text's width too; the widest line is looked
  // for only then, and only when the parent asked to hear of resizes.
  if ((eventMask_ & ENM_REQUESTRESIZE) &&
      (contentHeight_ != lastRequestedHeight_ || (wrap_ == Wrap::None && ContentWidth() != lastRequestedWidth_)))
    RequestResize();
}

// --- selection and notifications --------------------------------------------------------------

void RichEditWindow::SetSelection(LONG anchor, LONG caret, bool scroll) {
  const LONG n = model_.Length();
  // Each new selection drops the mark, so EM_EXSETSEL has to set it after this call.
  finalMark_ = false;
  anchor = std::clamp<LONG>(anchor, 0, n);
  caret = std::clamp<LONG>(caret, 0, n);
  // A format chosen for an empty selection belongs to that caret position and is forgotten when
  // the caret goes elsewhere.
  if (anchor != anchor_ || caret != caret_) insertFormat_.reset();
  // The column aimed at by Up and Down survives only while KeyDown has verticalMove_ set; other
  // moves start a new one.
  if (!verticalMove_) goalX_ = -1;
  anchor_ = anchor;
  caret_ = caret;
  InvalidateRect(hwnd_, nullptr, TRUE);
  if (scroll) ScrollCaret();
  // Comes last, when the selection and the scroll position are final, because the parent may query
  // the window from its handler.
  NotifySelection();
}

void RichEditWindow::NotifySelection() {
  const LONG a = SelMin(), b = SelMax();
  if (a == notifiedMin_ && b == notifiedMax_) return;
  // Recorded before sending and even when the parent has not asked for the notification. A handler
  // that leads back here then finds nothing new, and switching ENM_SELCHANGE on later does not
  // report an old change.
  notifiedMin_ = a;
  notifiedMax_ = b;
  if (!(eventMask_ & ENM_SELCHANGE)) return;
  SELCHANGE sc{};
  sc.chrg = {a, b};
  sc.seltyp = a == b ? SEL_EMPTY : static_cast<WORD>(SEL_TEXT | (b - a > 1 ? SEL_MULTICHAR : 0));
  SendNotifyToParent(hwnd_, &sc.nmhdr, EN_SELCHANGE);
}

void RichEditWindow::NotifyChange() {
  if (eventMask_ & ENM_UPDATE) SendCommandToParent(hwnd_, EN_UPDATE);
  if (eventMask_ & ENM_CHANGE) SendCommandToParent(hwnd_, EN_CHANGE);
}

// Returns true when the change is refused. Protection is a question to the parent: without
// ENM_PROTECTED nobody is asked and the change goes ahead, and with it a non-zero answer refuses.
bool RichEditWindow::ProtectedVeto(LONG a, LONG b, UINT msg, WPARAM wp, LPARAM lp) {
  if (!(eventMask_ & ENM_PROTECTED)) return false;
  bool hit = false;
  if (a < b) {
    for (LONG i = a; i < b && !hit; ++i) hit = (model_.FormatAt(i).effects & CFE_PROTECTED) != 0;
  } else if (a > 0 && a < model_.Length()) {
    // An insertion counts as touching protected text only between two protected characters. Typing
    // right before or right after a protected run is allowed.
    hit = (model_.FormatAt(a - 1).effects & CFE_PROTECTED) && (model_.FormatAt(a).effects & CFE_PROTECTED);
  }
  return hit && NotifyRange(EN_PROTECTED, msg, wp, lp, {a, b});
}

// EN_LINK and EN_PROTECTED: the message concerned and a range; a non-zero answer refuses it.
bool RichEditWindow::NotifyRange(UINT code, UINT msg, WPARAM wp, LPARAM lp, CHARRANGE range) {
  // One structure serves both notifications because their fields have the same layout; the check
  // stops the build if their sizes should differ.
  static_assert(sizeof(ENLINK) == sizeof(ENPROTECTED));
  ENLINK n{};
  n.msg = msg;
  n.wParam = wp;
  n.lParam = lp;
  n.chrg = range;
  return SendNotifyToParent(hwnd_, &n.nmhdr, code) != 0;
}

CharFormat RichEditWindow::InsertionFormat() const {
  // The order of choice is: the first selected character, a format set for this caret, the
  // character before, the character after, the default. A paragraph break before the caret belongs
  // to the previous paragraph, so the character after comes first there, and the break is used
  // only at the end of the text.
  CharFormat f;
  if (SelMin() < SelMax())
    f = model_.FormatAt(SelMin());
  else if (insertFormat_)
    return *insertFormat_;
  else if (SelMin() > 0 && model_.Text()[static_cast<size_t>(SelMin() - 1)] != kParaBreak)
    f = model_.FormatAt(SelMin() - 1);
  else if (SelMin() < model_.Length())
    f = model_.FormatAt(SelMin());
  else if (SelMin() > 0)
    f = model_.FormatAt(SelMin() - 1);
  else
    f = default_;
  // Typing after a link does not lengthen it.
  if (f.effects & CFE_LINK) {
    // Only formats copied from neighbouring characters come here. A pending format set by the
    // program has returned above and may still make a link.
    f.effects &= ~CFE_LINK;
    f.linkTarget.clear();
  }
  return f;
}

// The one path of every text change: read-only and protection checks, the length limit, the
// model edit, link detection and the notifications.
static const ParaFormat kPlainPara{};

bool RichEditWindow::Edit(LONG a, LONG b, const Fragment* frag, std::u16string_view text, EditSource src,
                          UINT msg, WPARAM wp, LPARAM lp, bool defaultFormats) {
  a = std::clamp<LONG>(a, 0, model_.Length());
  b = std::clamp<LONG>(b, a, model_.Length());
  // Read-only stops the user alone. The program can still change the text through messages such as
  // EM_REPLACESEL.
  if (src == EditSource::User && ReadOnly()) {
    MessageBeep(MB_OK);
    return false;
  }
  // Replacing the whole text is never put to the parent, and a refusal beeps only when the user
  // caused the edit.
  if (src != EditSource::Whole && ProtectedVeto(a, b, msg, wp, lp)) {
    if (src == EditSource::User) MessageBeep(MB_OK);
    return false;
  }
  std::u16string plain;
  Fragment cut;
  // Normalised before it is counted, because the limit applies to the text in the form the model
  // stores.
  if (!frag) plain = NormaliseBreaks(text);
  const LONG inserted = frag ? static_cast<LONG>(frag->text.size()) : static_cast<LONG>(plain.size());
  // The text about to be replaced counts as free room. With a limit of 100, a length of 98 and 5
  // characters selected, there is room for 100 - 93 = 7.
  const LONG room = std::max<LONG>(0, limit_ - (model_.Length() - (b - a)));
  if (src != EditSource::Whole && inserted > room) {
    // With no room at all the parent gets EN_MAXTEXT. An insertion at a caret ends here, while a
    // selected range is still deleted with nothing put in its place. Text that fits in part is cut
    // to the room further down.
    if (room == 0 && inserted > 0) {
      SendCommandToParent(hwnd_, EN_MAXTEXT);
      if (src == EditSource::User) MessageBeep(MB_OK);
      if (a == b) return false;
    }
    if (frag) {
      // The caller's fragment is const, so a copy is shortened. Text and formats run in parallel,
      // one format per character, and must keep the same length.
      cut = *frag;
      cut.text.resize(static_cast<size_t>(room));
      cut.formats.resize(static_cast<size_t>(room));
      frag = &cut;
    } else {
      plain.resize(static_cast<size_t>(room));
    }
  }
  const bool undoable = src != EditSource::Whole && src != EditSource::ProgramNoUndo;
  // Taken before the model changes, since Reflow needs the paragraph numbers that the existing
  // lines were made with.
  const int firstPara = model_.ParaIndex(a), oldLastPara = model_.ParaIndex(b);
  // The result is the number of characters inserted, from which the caret, the last paragraph and
  // the shift of later lines follow. The insertion format is worked out as an argument, so it
  // still sees the text as it was before the replacement.
  const LONG n = frag ? model_.ReplaceWithFragment(a, b, *frag, undoable)
                      : defaultFormats ? model_.Replace(a, b, plain, default_, undoable, &kPlainPara)
                                       : model_.Replace(a, b, plain, InsertionFormatFor(a, b), undoable);
  // An edit by the program ends the user's typing group, so characters typed later form their own
  // undo step.
  if (src != EditSource::User) model_.StopTyping();
  modified_ = true;
  // Only the paragraphs the edit touched change: their links and their lines.
  const int lastPara = model_.ParaIndex(a + n);
  // Done before Reflow, because a link has an underlined font and the lines must be measured with
  // the final formats. Whole paragraphs are searched, since one typed character can complete or
  // break a URL that began earlier in the same paragraph.
  if (autoUrl_) DetectUrls(model_.ParaStart(firstPara), model_.ParaEnd(lastPara));
  if (src == EditSource::Whole)
    Invalidate();
  else
    Reflow(firstPara, oldLastPara, lastPara, n - (b - a), false);
  // Set directly and not through SetSelection, so that the parent hears of the change first and of
  // the moved selection after it.
  anchor_ = caret_ = a + n;
  insertFormat_.reset();
  ScrollCaret();
  NotifyChange();
  NotifySelection();
  return true;
}

// InsertionFormat looks at the selection, so for a range that is not selected, as with Backspace,
// the two ends are swapped in for the call and put back. Nothing is notified or repainted in
// between.
CharFormat RichEditWindow::InsertionFormatFor(LONG a, LONG b) {
  if (a == SelMin() && b == SelMax()) return InsertionFormat();
  const LONG keepMin = anchor_, keepMax = caret_;
  anchor_ = a;
  caret_ = b;
  CharFormat f = InsertionFormat();
  anchor_ = keepMin;
  caret_ = keepMax;
  return f;
}

// Marks the URLs of the text as links and unmarks detected links that no longer are URLs (all of
// them when detection is off).
void RichEditWindow::DetectUrls(LONG from, LONG to) {
  to = std::min(to, model_.Length());
  if (to <= from) return;
  // URLs end at paragraph breaks, so a range of whole paragraphs is searched on its own.
  const std::u16string_view t = std::u16string_view(model_.Text()).substr(static_cast<size_t>(from),
                                                                          static_cast<size_t>(to - from));
  // One flag per character saying whether it should be a link. With detection off all stay false,
  // which is how the links detected earlier get removed.
  std::vector<bool> url(t.size(), false);
  if (autoUrl_)
    for (const CHARRANGE& r : FindUrls(t))
      for (LONG i = r.cpMin; i < r.cpMax; ++i) url[static_cast<size_t>(i)] = true;
  // Links set by the program or read from RTF stay; detection manages only its own. The new
  // formats are made once for each format met and set in one pass.
  std::vector<std::uint32_t> ids = model_.FormatIds(from, to);
  // Maps an old format and the wanted state to the new format id, so a format that occurs a
  // thousand times is copied and interned once.
  std::map<std::pair<std::uint32_t, bool>, std::uint32_t> made;
  bool changed = false;
  std::pair<std::uint32_t, bool> lastKey{0, false};
  std::uint32_t lastId = 0;
  for (size_t k = 0; k < ids.size(); ++k) {
    const bool want = url[k];
    // lastKey keeps the id as it was before, since ids[k - 1] has already been overwritten with
    // its new value and could not be compared.
    if (k > 0 && lastKey == std::pair{ids[k], want}) {  // the common case: as the character before
      // Compared before the next line overwrites ids[k], or a change would go unseen.
      changed = changed || lastId != ids[k];
      ids[k] = lastId;
      continue;
    }
    lastKey = {ids[k], want};
    auto it = made.find({ids[k], want});
    if (it == made.end()) {
      CharFormat g = model_.FormatById(ids[k]);
      // A detected link is told from others by the mark in its target. Links with a target of
      // their own are changed neither way.
      const bool detected = (g.effects & CFE_LINK) && g.linkTarget == kAutoLinkMark;
      if (want && !(g.effects & CFE_LINK)) {
        g.effects |= CFE_LINK;
        g.linkTarget = kAutoLinkMark;
      } else if (!want && detected) {
        g.effects &= ~CFE_LINK;
        g.linkTarget.clear();
      }
      it = made.emplace(std::pair{ids[k], want}, model_.Intern(g)).first;
    }
    lastId = it->second;
    changed = changed || lastId != ids[k];
    ids[k] = lastId;
  }
  // When nothing changed the model is left alone, which is the usual outcome while ordinary text
  // is typed.
  if (changed) model_.SetFormatIds(from, ids);
}

// --- text access ------------------------------------------------------------------------------

std::u16string RichEditWindow::Range(LONG a, LONG b) const {
  // A negative or too large end means the end of the text, so 0 and -1 ask for everything. The
  // start is then clamped to the end, so a reversed range comes back empty.
  if (b < 0 || b > model_.Length()) b = model_.Length();
  a = std::clamp<LONG>(a, 0, b);
  return model_.Text().substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
}

// Tries each position in turn. Downwards a match must lie wholly between cpMin and cpMax; upwards
// it must end at or before cpMin, and the search goes back to cpMax. Returns the start or -1, and
// fills found only on a match.
LONG RichEditWindow::Find(CHARRANGE range, std::u16string_view what, WPARAM flags, CHARRANGE* found) {
  // The pattern gets the same form of breaks as the stored text, or one with a line end could
  // never match.
  const std::u16string pattern = NormaliseBreaks(what);
  const std::u16string& t = model_.Text();
  const LONG n = model_.Length(), m = static_cast<LONG>(pattern.size());
  if (m == 0) return -1;
  // Folds one character at a time by way of a string of length one, so a match always has the
  // pattern's length.
  auto lower = [](char16_t c) {
    WCHAR s[2] = {c, 0};
    CharLowerW(s);
    return s[0];
  };
  auto matchAt = [&](LONG at) {
    if (at < 0 || at + m > n) return false;
    for (LONG k = 0; k < m; ++k) {
      const char16_t x = t[static_cast<size_t>(at + k)], y = pattern[static_cast<size_t>(k)];
      if (flags & FR_MATCHCASE ? x != y : lower(x) != lower(y)) return false;
    }
    if (flags & FR_WHOLEWORD) {
      // A neighbour spoils the match only if the pattern's own edge is a word character. "cat" is
      // not found in "cats", but "cat," is found in "cat,s", because a word already ends before
      // the comma.
      if (at > 0 && EditWordChar(t[static_cast<size_t>(at - 1)]) && EditWordChar(pattern.front())) return false;
      if (at + m < n && EditWordChar(t[static_cast<size_t>(at + m)]) && EditWordChar(pattern.back())) return false;
    }
    return true;
  };
  LONG from = std::clamp<LONG>(range.cpMin, 0, n);
  if (flags & FR_DOWN) {
    const LONG to = range.cpMax < 0 || range.cpMax > n ? n : range.cpMax;
    for (LONG at = from; at + m <= to; ++at)
      if (matchAt(at)) {
        if (found) *found = {at, at + m};
        return at;
      }
  } else {
    const LONG to = range.cpMax < 0 ? 0 : std::min(range.cpMax, n);
    // The first candidate ends exactly at the starting point: from 10 with a pattern of 3
    // characters the search begins at 7. A pattern longer than the text before that point gives a
    // negative start and no match.
    for (LONG at = from - m; at >= to; --at)
      if (matchAt(at)) {
        if (found) *found = {at, at + m};
        return at;
      }
  }
  return -1;
}

// Finds the word around cp, or the one ending right at cp. With no word on either side the result
// is the empty range at cp, which SetCharFormat takes as nothing to format.
std::pair<LONG, LONG> RichEditWindow::WordAt(LONG cp) const {
  const std::u16string& t = model_.Text();
  const LONG n = model_.Length();
  LONG a = cp, b = cp;
  if (cp < n && EditWordChar(t[static_cast<size_t>(cp)])) {
    while (a > 0 && EditWordChar(t[static_cast<size_t>(a - 1)])) --a;
    while (b < n && EditWordChar(t[static_cast<size_t>(b)])) ++b;
  } else if (cp > 0 && EditWordChar(t[static_cast<size_t>(cp - 1)])) {
    while (a > 0 && EditWordChar(t[static_cast<size_t>(a - 1)])) --a;
  }
  return {a, b};
}

// Skips what lies between words, paragraph breaks included, and then the word itself: from the end
// of "foo bar" it goes to 4, and from there to 0.
LONG RichEditWindow::WordLeft(LONG cp) const {
  const std::u16string& t = model_.Text();
  while (cp > 0 && !EditWordChar(t[static_cast<size_t>(cp - 1)])) --cp;
  while (cp > 0 && EditWordChar(t[static_cast<size_t>(cp - 1)])) --cp;
  return cp;
}

// Stops at the start of the next word or at the paragraph's end, whichever comes first: in "foo
// bar" it goes from 0 to 5. When already on a paragraph break it steps over just that, so each
// paragraph end is a stop of its own.
LONG RichEditWindow::WordRight(LONG cp) const {
  const std::u16string& t = model_.Text();
  const LONG n = model_.Length();
  if (cp < n && t[static_cast<size_t>(cp)] == kParaBreak) return cp + 1;
  while (cp < n && EditWordChar(t[static_cast<size_t>(cp)])) ++cp;
  while (cp < n && !EditWordChar(t[static_cast<size_t>(cp)]) && t[static_cast<size_t>(cp)] != kParaBreak) ++cp;
  return cp;
}

// --- formats ----------------------------------------------------------------------------------

DWORD RichEditWindow::ConsistentMask(LONG a, LONG b, bool second) const {
  // Starts with every attribute marked as uniform and removes those in which a later character
  // differs from the first. An empty range removes none, which GetCharFormat uses for the default
  // and insertion formats.
  DWORD mask = CFM_ALL | CFM_HIDDEN | CFM_SUBSCRIPT;
  if (second) mask |= CFM_BACKCOLOR | CFM_WEIGHT;
  if (a >= b) return mask;
  const std::uint32_t id0 = model_.FormatIdAt(a);
  const CharFormat& f0 = model_.FormatById(id0);
  // Remembers by id which formats have been compared, so a long selection costs a lookup per
  // character and one full comparison per distinct format.
  std::vector<bool> seen;
  for (LONG i = a + 1; i < b; ++i) {
    const std::uint32_t id = model_.FormatIdAt(i);
    if (id == id0) continue;
    if (seen.size() <= id) seen.resize(id + 1, false);
    if (seen[id]) continue;
    seen[id] = true;
    const CharFormat& f = model_.FormatById(id);
    const DWORD diff = f.effects ^ f0.effects;
    // For these effects the CFE_ and CFM_ bits have the same values, so a difference in effects
    // can be taken off the mask directly. Colour, size and the rest have no such pairing and are
    // compared one by one.
    mask &= ~(diff & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_PROTECTED | CFE_LINK | CFE_HIDDEN));
    // CFM_SUBSCRIPT covers both effects with one mask, so a difference in either removes the pair.
    if (diff & (CFE_SUBSCRIPT | CFE_SUPERSCRIPT)) mask &= ~CFM_SUBSCRIPT;
    if ((diff & CFE_AUTOCOLOR) || f.color != f0.color) mask &= ~CFM_COLOR;
    if ((diff & CFE_AUTOBACKCOLOR) || f.backColor != f0.backColor) mask &= ~CFM_BACKCOLOR;
    if (f.height != f0.height) mask &= ~CFM_SIZE;
    if (f.face != f0.face) mask &= ~CFM_FACE;
    if (f.offset != f0.offset) mask &= ~CFM_OFFSET;
    if (f.charset != f0.charset) mask &= ~CFM_CHARSET;
    if (f.weight != f0.weight) mask &= ~CFM_WEIGHT;
  }
  return mask;
}

LRESULT RichEditWindow::GetCharFormat(WPARAM which, void* record) {
  // The first field, the structure's size, tells which of the CHARFORMAT versions the caller
  // passed. It has to be right before anything is written, since the versions differ in length.
  if (!record || !ValidCharFormatSize(*static_cast<UINT*>(record))) return 0;
  const UINT cb = *static_cast<UINT*>(record);
  const bool second = cb == sizeof(CHARFORMAT2W) || cb == sizeof(CHARFORMAT2A);
  DWORD mask;
  if (which == SCF_DEFAULT) {
    FillCharFormat(record, default_);
    mask = ConsistentMask(0, 0, second);
  } else if (SelMin() == SelMax()) {
    FillCharFormat(record, InsertionFormat());
    mask = ConsistentMask(0, 0, second);
  } else {
    FillCharFormat(record, model_.FormatAt(SelMin()));
    mask = ConsistentMask(SelMin(), SelMax(), second);
  }
  // Size and mask are the first two fields in all versions, so the cast is good for each of them.
  // The mask tells the caller which of the values filled in hold for the whole selection.
  static_cast<CHARFORMATW*>(record)->dwMask = mask;
  return static_cast<LRESULT>(mask);
}

LRESULT RichEditWindow::SetCharFormat(WPARAM which, const void* record) {
  if (!record || !ValidCharFormatSize(*static_cast<const UINT*>(record))) return 0;
  const DWORD mask = CharFormatMask(record);
  auto apply = [&](LONG a, LONG b) {
    if (a >= b) return true;
    // A change of nothing but the protection is not put to the parent, so a program can always set
    // or lift it.
    if (mask != CFM_PROTECTED && ProtectedVeto(a, b, EM_SETCHARFORMAT, which, reinterpret_cast<LPARAM>(record)))
      return false;
    model_.ApplyCharFormat(a, b, record, mask);
    const int first = model_.ParaIndex(a), last = model_.ParaIndex(b);
    // When the link attribute was set or cleared, the paragraphs are searched again, so a URL
    // whose link mark was removed gets it back while detection is on.
    if (autoUrl_ && (mask & CFM_LINK)) DetectUrls(model_.ParaStart(first), model_.ParaEnd(last));
    modified_ = true;
    Reflow(first, last, last, 0, false);
    return true;
  };
  // SCF_ALL also changes the default format, so text inserted later with default formats matches
  // the text there now.
  if (which & SCF_ALL) {
    MergeCharFormat(default_, record, mask);
    insertFormat_.reset();
    return apply(0, model_.Length()) ? 1 : 0;
  }
  if (which & SCF_SELECTION) {
    LONG a = SelMin(), b = SelMax();
    // With SCF_WORD and no selection the word at the caret is formatted. If there is no word, the
    // range stays empty and the next step handles it.
    if (a == b && (which & SCF_WORD)) std::tie(a, b) = WordAt(a);
    if (a == b) {
      // With nothing selected no text changes. The merged format is kept for the next insertion,
      // and SetSelection drops it once the caret moves.
      CharFormat f = InsertionFormat();
      MergeCharFormat(f, record, mask);
      insertFormat_ = f;
      return 1;
    }
    return apply(a, b) ? 1 : 0;
  }
  // Neither bit set means the default format. Empty lines at the end of the text and labels can
  // take their height from it, so the layout is renewed even though no character changed.
  MergeCharFormat(default_, record, mask);
  Invalidate();
  return 1;
}

LRESULT RichEditWindow::GetParaFormat(void* record) {
  auto* pf = static_cast<PARAFORMAT2*>(record);
  if (!pf || (pf->cbSize != sizeof(PARAFORMAT) && pf->cbSize != sizeof(PARAFORMAT2))) return 0;
  const bool second = pf->cbSize == sizeof(PARAFORMAT2);
  const int p0 = model_.ParaIndex(SelMin()), p1 = model_.ParaIndex(SelMax());
  const ParaFormat& f = model_.Para(p0);
  if (second) {
    FillParaFormat(*pf, f, true);
  } else {
    // The older structure is shorter, so the values go into a full one first and only the older
    // part is copied out. The first 8 bytes, size and mask, are left to the caller's record, where
    // the mask is written at the end.
    PARAFORMAT2 full{};
    FillParaFormat(full, f, false);
    std::memcpy(static_cast<char*>(record) + 8, reinterpret_cast<const char*>(&full) + 8, sizeof(PARAFORMAT) - 8);
  }
  // PFM_OFFSETINDENT only has a meaning when setting, as a relative indent, so it is never
  // reported. As with characters, the loop then removes each property in which a later paragraph
  // differs from the first.
  DWORD mask = PFM_ALL & ~PFM_OFFSETINDENT;
  if (second) mask |= PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_NUMBERINGSTART | PFM_NUMBERINGSTYLE | PFM_NUMBERINGTAB;
  for (int p = p0 + 1; p <= p1; ++p) {
    const ParaFormat& g = model_.Para(p);
    if (g.startIndent != f.startIndent) mask &= ~PFM_STARTINDENT;
    if (g.rightIndent != f.rightIndent) mask &= ~PFM_RIGHTINDENT;
    if (g.offset != f.offset) mask &= ~PFM_OFFSET;
    if (g.alignment != f.alignment) mask &= ~PFM_ALIGNMENT;
    if (g.tabs != f.tabs) mask &= ~PFM_TABSTOPS;
    if (g.numbering != f.numbering) mask &= ~PFM_NUMBERING;
    if (g.spaceBefore != f.spaceBefore) mask &= ~PFM_SPACEBEFORE;
    if (g.spaceAfter != f.spaceAfter) mask &= ~PFM_SPACEAFTER;
  }
  pf->dwMask = mask;
  return static_cast<LRESULT>(mask);
}

LRESULT RichEditWindow::SetParaFormat(const void* record) {
  const auto* in = static_cast<const PARAFORMAT2*>(record);
  if (!in || (in->cbSize != sizeof(PARAFORMAT) && in->cbSize != sizeof(PARAFORMAT2))) return 0;
  // Only as many bytes as the caller's version has are copied; the rest stay zero, and second
  // tells the model whether the extended fields were given.
  PARAFORMAT2 pf{};
  std::memcpy(&pf, record, in->cbSize);
  const bool second = in->cbSize == sizeof(PARAFORMAT2);
  const int first = model_.ParaIndex(SelMin()), last = model_.ParaIndex(SelMax());
  model_.ApplyParaFormat(first, last, pf, second);
  modified_ = true;
  // The last argument makes Reflow continue over the numbered paragraphs that follow, whose labels
  // may count differently now.
  Reflow(first, last, last, 0, true);
  return 1;
}

void RichEditWindow::ApplyFont(HFONT font) {
  LOGFONTW lf{};
  if (!font || !GetObjectW(font, sizeof lf, &lf)) return;
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_CHARSET;
  std::copy(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), cf.szFaceName);
  // A negative height is a character height and a positive one is used as it stands, while 0
  // becomes 13 pixels. A height of -13 gives 195 twips.
  cf.yHeight = PixelsToTwips(lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight ? lf.lfHeight : 13));
  cf.dwEffects = (lf.lfWeight >= FW_BOLD ? CFE_BOLD : 0) | (lf.lfItalic ? CFE_ITALIC : 0) |
                 (lf.lfUnderline ? CFE_UNDERLINE : 0) | (lf.lfStrikeOut ? CFE_STRIKEOUT : 0);
  cf.bCharSet = lf.lfCharSet;
  MergeCharFormat(default_, &cf, cf.dwMask);
  // The window font governs the existing text as well as the default, but only in the attributes
  // named by the mask, so colours and links stay.
  model_.ApplyCharFormat(0, model_.Length(), &cf, cf.dwMask, false);
  insertFormat_.reset();
  screenFonts_.Clear();
  Invalidate();
}

// --- streams and the clipboard ----------------------------------------------------------------

LRESULT RichEditWindow::StreamIn(WPARAM format, EDITSTREAM* es) {
  if (!es || !es->pfnCallback) return 0;
  std::string bytes;
  es->dwError = 0;
  // The whole stream is collected before anything is parsed, so an error part-way leaves the
  // current text as it was. Reading ends when the callback delivers no more bytes.
  for (;;) {
    BYTE buf[4096];
    LONG got = 0;
    const DWORD err = es->pfnCallback(es->dwCookie, buf, sizeof buf, &got);
    if (err) {
      es->dwError = err;
      break;
    }
    if (got <= 0) break;
    // The count comes from the client's callback, so it is capped at the size of the buffer before
    // it is used.
    bytes.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(std::min<LONG>(got, sizeof buf)));
    if (bytes.size() > (std::size_t{1} << 30)) {
      es->dwError = static_cast<DWORD>(-16);  // too large
      break;
    }
  }
  if (es->dwError) return 0;  // nothing half-read replaces the text
  const bool selection = (format & SFF_SELECTION) != 0;
  Fragment frag;
  const WORD kind = static_cast<WORD>(format & 0xFF);
  if ((kind & 0x0F) == SF_RTF || (kind & 0x0F) == SF_RTFNOOBJS) {
    // RTF read into a selection starts from the paragraph format at the caret, while a whole
    // document starts from a plain one.
    ParaFormat base = selection ? model_.Para(model_.ParaIndex(SelMin())) : ParaFormat{};
    if (!ReadRtf(bytes, default_, base, frag)) {
      es->dwError = static_cast<DWORD>(-1);
      return 0;
    }
    // SF_RTFNOOBJS asks for the text without its objects, so they are loaded for SF_RTF alone.
    if ((kind & 0x0F) == SF_RTF) LoadObjects(frag);
    // The last \par of a whole document is the document's own end.
    if (!selection && !frag.text.empty() && frag.text.back() == kParaBreak) {
      frag.text.pop_back();
      frag.formats.pop_back();
      frag.paras.pop_back();
    }
  } else {
    std::u16string text;
    if (format & SF_UNICODE)
      text.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    else
      text = MultiByteToWide(bytes, (format & SF_USECODEPAGE) ? HIWORD(format) : CP_ACP);
    text = NormaliseBreaks(text);
    const CharFormat f = selection ? InsertionFormat() : default_;
    frag.Append(text, f);
    // Plain text carries no paragraph formats, so all its paragraphs get that of the paragraph it
    // goes into, or a plain one for a new document.
    frag.paras.assign(frag.paras.size(), selection ? model_.Para(model_.ParaIndex(SelMin())) : ParaFormat{});
  }
  const LONG n = static_cast<LONG>(frag.text.size());
  if (selection) {
    // Goes in as an ordinary program edit: it can be undone, and the parent may refuse it if it
    // touches protected text.
    Edit(SelMin(), SelMax(), &frag, {}, EditSource::Program, EM_STREAMIN, format, 0);
  } else {
    Edit(0, model_.Length(), &frag, {}, EditSource::Whole, EM_STREAMIN, format, 0);
    // A newly loaded document starts with no history, the caret at the top and no modification.
    // The flag is reset after Edit, which sets it on every change.
    model_.ClearUndo();
    SetSelection(0, 0, true);
    modified_ = false;
  }
  return n;
}

LRESULT RichEditWindow::StreamOut(WPARAM format, EDITSTREAM* es) {
  if (!es || !es->pfnCallback) return 0;
  const bool selection = (format & SFF_SELECTION) != 0;
  const LONG a = selection ? SelMin() : 0, b = selection ? SelMax() : model_.Length();
  std::string bytes;
  const WORD kind = static_cast<WORD>(format & 0x0F);
  if (kind == SF_RTF || kind == SF_RTFNOOBJS) {
    bytes = WriteRtf(model_, a, b, !selection);
  } else {
    const std::u16string text = WithCrLf(Range(a, b));
    if (format & SF_UNICODE)
      bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    else
      bytes = WideToMultiByte(text, (format & SF_USECODEPAGE) ? HIWORD(format) : CP_ACP);
  }
  es->dwError = 0;
  size_t done = 0;
  // Hands out at most 4096 bytes per call. The callback may take fewer, and the next call goes on
  // from there; an error or a count of zero ends the loop, and the result is the number of bytes
  // delivered.
  while (done < bytes.size()) {
    const LONG chunk = static_cast<LONG>(std::min<size_t>(4096, bytes.size() - done));
    LONG wrote = 0;
    const DWORD err = es->pfnCallback(es->dwCookie, reinterpret_cast<LPBYTE>(bytes.data() + done), chunk, &wrote);
    if (err) {
      es->dwError = err;
      break;
    }
    if (wrote <= 0) break;
    // The count reported is capped at what was offered, so a wrong answer cannot move the position
    // past the end.
    done += static_cast<size_t>(std::min(wrote, chunk));
  }
  return static_cast<LRESULT>(done);
}

// Registering the same name again returns the same id, so this can be called whenever the format
// is needed.
UINT RichEditWindow::RtfClipboardFormat() { return RegisterClipboardFormatW(u"Rich Text Format"); }

bool RichEditWindow::Copy() {
  if (SelMin() == SelMax()) return false;
  // Both forms are built before the clipboard is opened, so other programs are kept from it only
  // briefly.
  const std::u16string text = WithCrLf(Range(SelMin(), SelMax()));
  const std::string rtf = WriteRtf(model_, SelMin(), SelMax(), false);
  if (!OpenClipboard(hwnd_)) return false;
  EmptyClipboard();
  // The size includes the terminating null. Once SetClipboardData succeeds the memory belongs to
  // the system; only after a failure is it still ours to free.
  if (HGLOBAL g = win32::GlobalCopyOf(text.c_str(), (text.size() + 1) * sizeof(char16_t)))
    if (!SetClipboardData(CF_UNICODETEXT, g)) GlobalFree(g);
  if (HGLOBAL g = win32::GlobalCopyOf(rtf.c_str(), rtf.size() + 1))
    if (!SetClipboardData(RtfClipboardFormat(), g)) GlobalFree(g);
  CloseClipboard();
  return true;
}

bool RichEditWindow::Paste(UINT wanted) {
  CLIPFORMAT cf = static_cast<CLIPFORMAT>(wanted);
  // With OLE running, the clipboard is a data object: objects and pictures paste too.
  IDataObject* data = nullptr;
  // Where a data object can be had, it decides the paste alone, and its result is returned even
  // when it fails. What follows serves the case without one.
  if (SUCCEEDED(OleGetClipboard(&data)) && data) {
    const bool ok = PasteData(data, cf, RECO_PASTE);
    data->Release();
    return ok;
  }
  if (callback_) {
    // No data object stands for the clipboard here: the callback reads it through the clipboard
    // functions and may name the format it wants.
    if (FAILED(callback_->QueryAcceptData(nullptr, &cf, RECO_PASTE, TRUE, nullptr))) return false;
  }
  const UINT rtfFormat = RtfClipboardFormat();
  if (!OpenClipboard(hwnd_)) return false;
  Fragment frag;
  bool have = false;
  if ((cf == 0 || cf == rtfFormat) && IsClipboardFormatAvailable(rtfFormat)) {
    if (HGLOBAL g = GetClipboardData(rtfFormat)) {
      const auto* p = static_cast<const char*>(GlobalLock(g));
      // The global block can be larger than the text and need not end in a null, so the length is
      // looked for only within the block.
      const std::string rtf(p, strnlen(p, GlobalSize(g)));
      GlobalUnlock(g);
      have = ReadRtf(rtf, default_, model_.Para(model_.ParaIndex(SelMin())), frag);
      if (have) LoadObjects(frag);
    }
  }
  // Plain text is the fallback when there is no RTF or it could not be read. CF_TEXT and
  // CF_OEMTEXT are served from the Unicode form, which Windows supplies from them on request.
  if (!have && (cf == 0 || cf == CF_UNICODETEXT || cf == CF_TEXT || cf == CF_OEMTEXT || cf == rtfFormat)) {
    if (HGLOBAL g = GetClipboardData(CF_UNICODETEXT)) {
      const auto* p = static_cast<const char16_t*>(GlobalLock(g));
      const size_t cap = GlobalSize(g) / sizeof(char16_t);
      size_t n = 0;
      while (n < cap && p[n]) ++n;
      const std::u16string text = NormaliseBreaks(std::u16string_view(p, n));
      GlobalUnlock(g);
      frag.Append(text, InsertionFormat());
      frag.paras.assign(frag.paras.size(), model_.Para(model_.ParaIndex(SelMin())));
      have = true;
    }
  }
  // Closed before the edit, since Edit notifies the parent, which may want to open the clipboard
  // itself.
  CloseClipboard();
  if (!have) return false;
  // A paste is an undo step of its own and does not join the characters typed before it.
  model_.StopTyping();
  return Edit(SelMin(), SelMax(), &frag, {}, EditSource::User, WM_PASTE, 0, 0);
}

// --- input ------------------------------------------------------------------------------------

bool RichEditWindow::Filter(UINT msg, WPARAM wp, LPARAM lp) {
  const bool key = msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR;
  const bool mouse = msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;
  // Keys and mouse have separate bits in the event mask. If the parent did not ask for this kind,
  // the message goes on to the window; otherwise a non-zero answer means the parent has taken it.
  if (!((key && (eventMask_ & ENM_KEYEVENTS)) || (mouse && (eventMask_ & ENM_MOUSEEVENTS)))) return false;
  MSGFILTER mf{};
  mf.msg = msg;
  mf.wParam = wp;
  mf.lParam = lp;
  return SendNotifyToParent(hwnd_, &mf.nmhdr, EN_MSGFILTER) != 0;
}

bool RichEditWindow::LinkNotify(UINT msg, WPARAM wp, LPARAM lp) {
  if (!(eventMask_ & ENM_LINK)) return false;
  // The coordinates are signed 16-bit values: with the mouse captured the point can lie left of or
  // above the window.
  POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
  // The lParam of WM_SETCURSOR holds the hit-test code and the mouse message, not a point, so the
  // cursor is asked for its position.
  if (msg == WM_SETCURSOR) {
    GetCursorPos(&p);
    ScreenToClient(hwnd_, &p);
  }
  const LONG k = CharUnder(p);
  if (k < 0 || !(model_.FormatAt(k).effects & CFE_LINK)) return false;
  const std::u16string target = model_.FormatAt(k).linkTarget;
  LONG a = k, b = k + 1;
  // The range reported spans the neighbours with the same target, not those with the same format,
  // so a link that is partly bold is still reported as one.
  auto same = [&](LONG i) { return (model_.FormatAt(i).effects & CFE_LINK) && model_.FormatAt(i).linkTarget == target; };
  while (a > 0 && same(a - 1)) --a;
  while (b < model_.Length() && same(b)) ++b;
  return NotifyRange(EN_LINK, msg, wp, lp, {a, b});
}

void RichEditWindow::MoveCaret(LONG to, bool extend) {
  // Moving the caret closes the typing group, so text typed at the new place is undone separately.
  model_.StopTyping();
  SetSelection(extend ? anchor_ : to, to, true);
}

LONG RichEditWindow::VerticalMove(int lines) {
  Layout();
  const int li = LineOf(caret_);
  const int target = std::clamp(li + lines, 0, static_cast<int>(lines_.size()) - 1);
  // The column is taken at the first step and kept for the following ones, so passing through a
  // short line does not pull the caret left for good. A negative value means none is set.
  if (goalX_ < 0) goalX_ = PosFromChar(caret_).x;
  const LayoutLine& l = lines_[static_cast<size_t>(target)];
  const LONG k = CharFromPos(POINT{goalX_, l.top - scrollY_}, nullptr);
  // Keeps the result on the target line, whatever the point between two lines resolves to.
  return std::clamp<LONG>(k, l.start, l.end);
}

void RichEditWindow::KeyDown(int vk) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  const LONG n = model_.Length();
  const bool keepGoal = vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT;
  if (!keepGoal) goalX_ = -1;
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // An estimate from the default format with 2 pixels for leading: at 200 twips a line counts as
  // 13 + 2 = 15 pixels, so a window of 300 moves 20 lines per page.
  const int pageLines = std::max(1, static_cast<int>(cr.bottom - cr.top) / std::max(1, TwipsToPixels(default_.height) + 2));
  switch (vk) {
    case VK_LEFT: {
      LONG to = ctrl ? WordLeft(caret_) : caret_ - 1;
      // Without Shift, a plain arrow key first collapses a selection to the edge it points at and
      // does not move beyond it.
      if (!shift && !ctrl && SelMin() != SelMax()) to = SelMin();
      MoveCaret(std::max<LONG>(0, to), shift);
      break;
    }
    case VK_RIGHT: {
      LONG to = ctrl ? WordRight(caret_) : caret_ + 1;
      if (!shift && !ctrl && SelMin() != SelMax()) to = SelMax();
      MoveCaret(std::min(n, to), shift);
      break;
    }
    case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: {
      const int by = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -pageLines : pageLines;
      // Tells SetSelection to keep goalX_, which VerticalMove needs again on the next key. It is
      // reset at once so that other moves clear the column.
      verticalMove_ = true;
      MoveCaret(VerticalMove(by), shift);
      verticalMove_ = false;
      break;
    }
    case VK_HOME:
      MoveCaret(ctrl ? 0 : lines_[static_cast<size_t>(LineOf(caret_))].start, shift);
      break;
    case VK_END: {
      Layout();
      const LayoutLine& l = lines_[static_cast<size_t>(LineOf(caret_))];
      LONG to = l.end;
      // A wrapped line's end is the next line's start: stay before its trailing space.
      if (l.next == l.end && l.end < n && to > l.start && model_.Text()[static_cast<size_t>(to - 1)] == u' ') --to;
      MoveCaret(ctrl ? n : to, shift);
      break;
    }
    case VK_DELETE:
      // Shift+Delete is the older key for cutting: the text is removed only after it has been
      // copied. Without Shift the selection goes, or else the character after the caret, or with
      // Ctrl everything up to the next word.
      if (shift) {
        if (Copy()) Edit(SelMin(), SelMax(), nullptr, {}, EditSource::User, WM_CUT, 0, 0);
      } else if (SelMin() != SelMax()) {
        model_.StopTyping();
        Edit(SelMin(), SelMax(), nullptr, {}, EditSource::User, WM_KEYDOWN, VK_DELETE, 0);
      } else if (caret_ < n) {
        model_.StopTyping();
        Edit(caret_, ctrl ? WordRight(caret_) : caret_ + 1, nullptr, {}, EditSource::User, WM_KEYDOWN, VK_DELETE, 0);
      }
      break;
    case VK_INSERT:
      if (ctrl) Copy();
      else if (shift) Paste(0);
      break;
    default:
      if (!ctrl) break;
      switch (vk) {
        case 'A': SetSelection(0, n, false); break;
        case 'C': Copy(); break;
        case 'X':
          if (!ReadOnly() && Copy()) Edit(SelMin(), SelMax(), nullptr, {}, EditSource::User, WM_CUT, 0, 0);
          break;
        case 'V': Paste(0); break;
        case VK_BACK:  // no character comes with Ctrl: the word before the caret goes here
          model_.StopTyping();
          if (SelMin() != SelMax())
            Edit(SelMin(), SelMax(), nullptr, {}, EditSource::User, WM_KEYDOWN, VK_BACK, 0);
          else if (caret_ > 0)
            Edit(WordLeft(caret_), caret_, nullptr, {}, EditSource::User, WM_KEYDOWN, VK_BACK, 0);
          break;
        case 'Z': Undo(); break;
        case 'Y': Redo(); break;
        case 'B': case 'I': case 'U': {
          if (ReadOnly()) break;
          const DWORD bit = vk == 'B' ? CFE_BOLD : vk == 'I' ? CFE_ITALIC : CFE_UNDERLINE;
          CHARFORMAT2W cf{};
          cf.cbSize = sizeof cf;
          GetCharFormat(SCF_SELECTION, &cf);
          // Counts as on only if the whole selection has the attribute. A partly bold selection
          // therefore becomes bold throughout, and pressing the key again clears it.
          const bool on = (cf.dwMask & bit) && (cf.dwEffects & bit);
          // The record just read is used again with the mask narrowed to the one attribute, so
          // face, size and colour of a mixed selection are not levelled.
          cf.dwMask = bit;
          cf.dwEffects = on ? 0 : bit;
          SetCharFormat(SCF_SELECTION, &cf);
          break;
        }
        default: break;
      }
      break;
  }
}

void RichEditWindow::Char(char16_t c) {
  // Ctrl chords also arrive as control characters, but KeyDown has dealt with them already. With
  // Alt held too the character is let through to the checks below, because AltGr shows up as Ctrl
  // and Alt together.
  if (GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 && c < 0x20 && c != u'\r' && c != u'\t') return;
  if (c == 0x08) {  // Backspace
    goalX_ = -1;
    model_.StopTyping();
    if (SelMin() != SelMax())
      Edit(SelMin(), SelMax(), nullptr, {}, EditSource::User, WM_CHAR, c, 0);
    else if (caret_ > 0)
      Edit(caret_ - 1, caret_, nullptr, {}, EditSource::User, WM_CHAR, c, 0);
    return;
  }
  if (c == u'\r' || c == u'\n') {
    // A single-line control ignores Enter, so a break cannot be typed into it.
    if (!(Style() & ES_MULTILINE)) return;
    c = kParaBreak;
  } else if ((c < 0x20 && c != u'\t') || c == 0x7F) {
    return;
  }
  goalX_ = -1;
  // Typed characters are gathered into one undo step. A paragraph break ends the step before it
  // and, after the edit, its own, so undo goes back paragraph by paragraph.
  if (c == kParaBreak) model_.StopTyping(); else model_.SetTyping();
  const char16_t s[1] = {c};
  Edit(SelMin(), SelMax(), nullptr, std::u16string_view(s, 1), EditSource::User, WM_CHAR, c, 0);
  if (c == kParaBreak) model_.StopTyping();
}

bool RichEditWindow::Undo() {
  TextModel::Selection sel;
  if (!model_.Undo(sel)) return false;
  AfterHistory(sel);
  return true;
}

bool RichEditWindow::Redo() {
  TextModel::Selection sel;
  if (!model_.Redo(sel)) return false;
  AfterHistory(sel);
  return true;
}

// Does for undo and redo what the end of Edit does for a change: links, lines, caret and
// notifications, in that order. Read-only, protection and the limit are not checked here, and the
// selection comes from the history record.
void RichEditWindow::AfterHistory(const TextModel::Selection& sel) {
  modified_ = true;
  if (autoUrl_) DetectUrls(model_.ParaStart(sel.firstPara), model_.ParaEnd(sel.newLastPara));
  // History can bring back paragraph formats as well as text, so the numbered paragraphs after the
  // range are always laid out again.
  Reflow(sel.firstPara, sel.oldLastPara, sel.newLastPara, sel.delta, true);
  anchor_ = sel.min;
  caret_ = sel.max;
  insertFormat_.reset();
  ScrollCaret();
  NotifyChange();
  NotifySelection();
}

// --- painting ---------------------------------------------------------------------------------

void RichEditWindow::Paint(HDC dc) {
  Layout();
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const COLORREF bg = useSysBackground_ ? GetSysColor(COLOR_WINDOW) : background_;
  // The background is filled here because WM_ERASEBKGND reports it as done. A transparent window
  // leaves out the fill, so what lies beneath stays visible.
  if (!(GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TRANSPARENT)) {
    FillRect(dc, &cr, win32::ScopedGdiObject(CreateSolidBrush(bg)).get());
  }
  // EM_HIDESELECTION overrides; otherwise the selection shows with the focus or ES_NOHIDESEL.
  const bool visible = selectionShown_ ? *selectionShown_
                                       : GetFocus() == hwnd_ || (options_ & ECO_NOHIDESEL) || (Style() & ES_NOHIDESEL);
  const bool showSel = SelMin() != SelMax() && visible;
  for (const LayoutLine& l : lines_) {
    const int top = l.top - scrollY_;
    // The lines are in order from top to bottom, so the first one below the window ends the loop;
    // those above it are skipped.
    if (top >= cr.bottom) break;
    if (top + l.height <= cr.top) continue;
    // A hidden selection is passed as the empty range 0 to 0, which matches no character.
    DrawLine(dc, screenFonts_, l, kEditMargin - scrollX_, top, showSel ? SelMin() : 0, showSel ? SelMax() : 0,
             GetSysColor(COLOR_WINDOWTEXT));
  }
  // The caret is painted as a bar one pixel wide and is not a system caret. Focus and selection
  // changes must therefore invalidate the window, or an old bar would stay on screen.
  if (GetFocus() == hwnd_ && SelMin() == SelMax()) {
    const POINT p = PosFromChar(caret_);
    const LayoutLine& l = lines_[static_cast<size_t>(LineOf(caret_))];
    RECT caret{p.x, p.y, p.x + 1, p.y + l.height};
    FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
}

// Draws one line for the screen and for the printer alike. left is where the layout's x of 0 falls
// and top is the line's upper edge; equal selMin and selMax mean that nothing is selected.
void RichEditWindow::DrawLine(HDC dc, FontCache& fc, const LayoutLine& l, int left, int top, LONG selMin,
                              LONG selMax, COLORREF autoText) {
  const std::u16string& text = model_.Text();
  SetBkMode(dc, TRANSPARENT);
  // With baseline alignment all runs share one y, whatever their font size. The former setting is
  // restored at the end, as the DC can belong to the caller.
  const UINT oldAlign = SetTextAlign(dc, TA_BASELINE);
  const int base = top + l.ascent;
  if (l.firstOfPara && model_.Para(l.para).numbering) {
    const std::u16string label = NumberLabel(l.para);
    FontEntry& f = FontFor(fc, l.end > l.start ? model_.FormatIdAt(l.start) : model_.Intern(default_), dc);
    HGDIOBJ old = SelectObject(dc, f.font.get());
    SetTextColor(dc, autoText);
    TextOutW(dc, left + fc.X(model_.Para(l.para).startIndent), base, label.c_str(), static_cast<int>(label.size()));
    SelectObject(dc, old);
  }
  LONG i = l.start;
  // Splits the line into runs with the same format id and the same state of selection, so each run
  // needs one font, one colour and one background.
  while (i < l.end) {
    const std::uint32_t id = model_.FormatIdAt(i);
    const bool selected = i >= selMin && i < selMax;
    LONG j = i;
    while (j < l.end && model_.FormatIdAt(j) == id && (j >= selMin && j < selMax) == selected) ++j;
    const CharFormat& f = model_.FormatById(id);
    FontEntry& fe = FontFor(fc, id, dc);
    const int x0 = left + l.x[static_cast<size_t>(i - l.start)];
    const int x1 = left + l.x[static_cast<size_t>(j - l.start)];
    RECT box{x0, top, x1, top + l.height};
    if (selected || !(f.effects & CFE_AUTOBACKCOLOR)) {
      // Only a brush created here is owned and deleted. The highlight brush belongs to the system
      // and must not be, so in that case the holder stays empty.
      const win32::ScopedGdiObject made(selected ? nullptr : CreateSolidBrush(f.backColor));
      FillRect(dc, &box, selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : made.get());
    }
    if (f.picture) {
      // Each character of this format is the picture; PNG and JPEG are drawn, metafiles framed.
      const int h = fc.Y(f.picture->HeightTwips());
      for (LONG k = i; k < j; ++k) {
        const int px = left + l.x[static_cast<size_t>(k - l.start)];
        const int w = l.x[static_cast<size_t>(k - l.start + 1)] - l.x[static_cast<size_t>(k - l.start)];
        const win32::ScopedGdiObject bmp(
            (f.picture->kind == Picture::Kind::Png || f.picture->kind == Picture::Kind::Jpeg)
                ? LoadPictureFromMemory(f.picture->data.data(), f.picture->data.size())
                : nullptr);
        BITMAP bm{};
        if (bmp && GetObjectW(bmp.get(), sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
          const win32::ScopedDC mem(CreateCompatibleDC(dc));
          // Declared after the DC and the bitmap, so it is destroyed first and takes the bitmap
          // out of the DC before either is deleted.
          const win32::ScopedSelectObject with_bmp(mem.get(), bmp.get());
          // Scaled to the width given by the layout and standing on the baseline, the same room
          // LayoutParagraph reserved for it.
          StretchBlt(dc, px, base - h, w, h, mem.get(), 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        } else {
          RECT frame{px, base - h, px + w, base};
          FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        }
      }
      i = j;
      continue;
    }
    std::u16string run;
    // The advances come from the layout instead of the font's own spacing, so the text drawn
    // agrees with PosFromChar, CharFromPos and the selection boxes.
    std::vector<INT> dx;
    for (LONG k = i; k < j; ++k) {
      const char16_t c = text[static_cast<size_t>(k)];
      // Tabs and line breaks would show as symbols in some fonts; a blank is drawn in their place,
      // with the width the layout gave them.
      run.push_back(c == u'\t' || c == kLineBreak ? u' ' : c);
      dx.push_back(l.x[static_cast<size_t>(k - l.start + 1)] - l.x[static_cast<size_t>(k - l.start)]);
    }
    if (!(f.effects & CFE_HIDDEN)) {
      HGDIOBJ old = SelectObject(dc, fe.font.get());
      SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : (f.effects & CFE_AUTOCOLOR ? autoText : f.color));
      // A positive lift moves the text up from the baseline: the format's own offset, plus half
      // the ascent for superscript, less a quarter for subscript. With an ascent of 8 that is 4 up
      // or 2 down.
      const int lift = fc.Y(f.offset) + ((f.effects & CFE_SUPERSCRIPT) ? fe.ascent / 2 : 0) -
                       ((f.effects & CFE_SUBSCRIPT) ? fe.ascent / 4 : 0);
      ExtTextOutW(dc, x0, base - lift, 0, nullptr, run.c_str(), static_cast<UINT>(run.size()), dx.data());
      SelectObject(dc, old);
    }
    i = j;
  }
  SetTextAlign(dc, oldAlign);
}

// --- printing ---------------------------------------------------------------------------------

// Lays out the range page-wise for the device of fr->hdc: paragraph by paragraph from the one
// holding chrg.cpMin, line after line while they fit in rc, so a long text costs a page's work
// per call. A page takes at least one line, so that a caller paging to the end always advances.
// rc.bottom is set to the bottom of the lines laid out.
LRESULT RichEditWindow::FormatRange(bool render, FORMATRANGE* fr) {
  if (!fr) {
    // A null range is the caller's sign that printing is over, and the fonts and lines kept for
    // the device are released.
    print_.reset();
    return 0;
  }
  HDC dc = fr->hdc ? fr->hdc : fr->hdcTarget;
  if (!dc) return 0;
  // The fonts kept are for one device at one resolution (a handle may be reused by another DC).
  const int capsX = GetDeviceCaps(dc, LOGPIXELSX), capsY = GetDeviceCaps(dc, LOGPIXELSY);
  const int dpiX = capsX > 0 ? capsX : kScreenDpi, dpiY = capsY > 0 ? capsY : kScreenDpi;
  if (!print_ || print_->dc != dc || print_->fonts.dpiX != dpiX || print_->fonts.dpiY != dpiY) {
    print_ = std::make_unique<PrintLayout>();
    print_->dc = dc;
    print_->fonts.dpiX = dpiX;
    print_->fonts.dpiY = dpiY;
  }
  FontCache& fc = print_->fonts;
  // The caller's rectangle is in twips and is turned into device pixels once; the lines of the
  // page are kept in these units.
  const RECT area{fc.X(fr->rc.left), fc.Y(fr->rc.top), fc.X(fr->rc.right), fc.Y(fr->rc.bottom)};
  const LONG len = model_.Length();
  const LONG from = std::clamp<LONG>(fr->chrg.cpMin, 0, len);
  const LONG to = fr->chrg.cpMax < 0 ? len : std::clamp<LONG>(fr->chrg.cpMax, from, len);
  print_->area = area;
  std::vector<LayoutLine>& page = print_->page;
  page.clear();
  // The answer when everything fits. It is replaced by the start of the first line that does not.
  LONG next = to;
  int y = area.top;
  bool full = false;
  for (int para = model_.ParaIndex(from); para < model_.ParaCount() && !full && from < to; ++para) {
    if (model_.ParaStart(para) >= to) break;
    std::vector<LayoutLine> lines;
    // The paragraph is laid out in full from height 0 even when the page starts in its middle, so
    // its lines break in the same places on each page. The lines wanted are then moved into
    // position by shift.
    const int end = LayoutParagraph(para, fc, dc, std::max(1, static_cast<int>(area.right - area.left)), true, 0, lines);
    // The range's first line sits at the top of the area; later paragraphs keep their spacing.
    int shift = y;
    bool placed = false;
    for (LayoutLine& l : lines) {
      // Leaves out lines that end at or before the start. A line that contains the start is kept
      // and cut when it is drawn.
      if (l.start < from && (l.next <= from || l.end <= from)) continue;  // before the range
      if (l.start >= to) {
        full = true;
        break;
      }
      // For the first line of a page the shift cancels its height within the paragraph, including
      // the space before it, so it lands exactly on the top of the area.
      if (!placed && page.empty()) shift = y - l.top;
      placed = true;
      const int top = shift + l.top;
      // A line that does not fit ends the page and becomes the start of the next. The check is
      // waived while the page is empty, or a line taller than the area would never be printed.
      if (top + l.height > area.bottom && !page.empty()) {
        next = std::max(l.start, from);
        full = true;
        break;
      }
      // The last line is cut at the range's end, and x keeps its one entry more than there are
      // characters, which DrawLine reads as the right edge.
      if (l.end > to) {
        l.end = to;
        l.x.resize(static_cast<size_t>(to - l.start) + 1);
      }
      l.top = top;
      page.push_back(std::move(l));
    }
    y = shift + end;
  }
  // The area's bottom comes back as the bottom of what was laid out (a measure of its height).
  const int used = page.empty() ? static_cast<int>(area.top) : page.back().top + page.back().height;
  // Back from pixels to twips, rounded to the nearest: a bottom of 300 pixels at 300 dpi gives
  // 1440.
  fr->rc.bottom = static_cast<LONG>((static_cast<long long>(used) * 1440 + fc.dpiY / 2) / fc.dpiY);
  if (render) {
    for (const LayoutLine& l : page) {
      // A copy is cut, so the line kept in the page stays as it was laid out.
      LayoutLine shown = l;
      if (shown.start < from) {  // a range starting inside a line shows from its start on
        shown.x.erase(shown.x.begin(), shown.x.begin() + (from - shown.start));
        shown.start = from;
        shown.firstOfPara = false;
      }
      DrawLine(dc, fc, shown, area.left, shown.top, 0, 0, RGB(0, 0, 0));
    }
  }
  return next;
}

// Draws the page last formatted again, its area moved to the band's top left.
LRESULT RichEditWindow::DisplayBand(const RECT* band) {
  // There is something to draw only after FormatRange has laid out a page. The DC and fonts of
  // that call are used again, so the DC must still exist.
  if (!band || !print_ || print_->page.empty()) return FALSE;
  const int dx = band->left - print_->area.left, dy = band->top - print_->area.top;
  for (const LayoutLine& l : print_->page) DrawLine(print_->dc, print_->fonts, l, print_->area.left + dx, l.top + dy, 0, 0, RGB(0, 0, 0));
  return TRUE;
}

// --- messages ---------------------------------------------------------------------------------

LRESULT RichEditWindow::LineMessage(UINT msg, WPARAM wp, LPARAM lp) {
  Layout();
  const int count = static_cast<int>(lines_.size());
  switch (msg) {
    case EM_GETLINECOUNT: return count;
    case EM_LINEINDEX: {
      // -1 stands for the line of the caret, and a line past the last gives -1 in return.
      const int li = static_cast<int>(static_cast<INT_PTR>(wp)) < 0 ? LineOf(caret_) : static_cast<int>(wp);
      return li < count ? lines_[static_cast<size_t>(li)].start : -1;
    }
    case EM_LINEFROMCHAR: {
      const LONG cp = static_cast<LONG>(static_cast<INT_PTR>(wp));
      return LineOf(cp < 0 ? caret_ : cp);
    }
    case EM_EXLINEFROMCHAR: return LineOf(static_cast<LONG>(lp));
    case EM_LINELENGTH: {
      const LONG cp = static_cast<LONG>(static_cast<INT_PTR>(wp));
      if (cp > model_.Length()) return 0;
      const LayoutLine& l = lines_[static_cast<size_t>(LineOf(cp < 0 ? caret_ : cp))];
      return l.end - l.start;
    }
    case EM_GETLINE: {
      if (static_cast<int>(wp) >= count || !lp) return 0;
      const LayoutLine& l = lines_[static_cast<size_t>(wp)];
      auto* buf = reinterpret_cast<WCHAR*>(lp);
      // The caller puts the buffer's capacity into its first word, which has to be read before the
      // copy overwrites it.
      const WORD cap = *reinterpret_cast<const WORD*>(lp);
      // Measured to next and not to end, so a paragraph's break is part of the line's text, while
      // EM_LINELENGTH leaves it out.
      const LONG n = std::min<LONG>(cap, l.next - l.start);
      std::copy_n(model_.Text().data() + l.start, n, buf);
      // A terminating null is written only if there is room left; the caller has to go by the
      // count returned.
      if (n < cap) buf[n] = 0;
      return n;
    }
    case EM_GETFIRSTVISIBLELINE: {
      int li = 0;
      while (li + 1 < count && lines_[static_cast<size_t>(li)].top + lines_[static_cast<size_t>(li)].height <= scrollY_) ++li;
      return li;
    }
    default: return 0;
  }
}

template <class Ch>
static LRESULT RichEditCopyOut(const std::u16string& s, Ch* buf, LONG cap) {
  if (!buf) return 0;
  if constexpr (sizeof(Ch) == 1) {
    const std::string a = WideToMultiByte(s);
    const size_t n = std::min<size_t>(a.size(), cap > 0 ? static_cast<size_t>(cap) : a.size());
    std::memcpy(buf, a.data(), n);
    buf[n] = 0;
    return static_cast<LRESULT>(n);
  } else {
    // Writes the whole string and a null, so the buffer must be big enough beforehand.
    // EM_GETTEXTEX, which knows its buffer's size, shortens the string before calling.
    std::copy(s.begin(), s.end(), buf);
    buf[s.size()] = 0;
    return static_cast<LRESULT>(s.size());
  }
}

LRESULT RichEditWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      if (cs && cs->lpszName && *cs->lpszName) SetText(cs->lpszName);
      // The read-only state lives both in the window style and in the options, and the two have to
      // agree from the start.
      if (Style() & ES_READONLY) options_ |= ECO_READONLY;
      return 0;
    }
    case WM_NCDESTROY: return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_SETTEXT: SetText(reinterpret_cast<LPCWSTR>(lp)); return TRUE;
    // Counted with the line ends that WM_GETTEXT writes, so a buffer of this size plus the null
    // holds the text.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(WithCrLf(model_.Text()).size());
    case WM_GETTEXT: {
      if (!lp || wp == 0) return 0;
      const std::u16string s = WithCrLf(model_.Text());
      return static_cast<LRESULT>(win32::CopyToBuffer(reinterpret_cast<WCHAR*>(lp), wp, s));
    }
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wp);
      ApplyFont(font_);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
    case WM_SIZE:
      // Only wrapping to the window depends on its width; with the other two modes the lines stay
      // as they are.
      if (wrap_ == Wrap::Window) Invalidate();
      return 0;
    // Claims the background as erased, since Paint fills it; erasing here too would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      Paint(dc);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
      if (Style() & ES_MULTILINE) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFOCUS:
      // Caret and selection are shown depending on the focus, so gaining or losing it needs a
      // repaint.
      InvalidateRect(hwnd_, nullptr, TRUE);
      SendCommandToParent(hwnd_, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      model_.StopTyping();
      InvalidateRect(hwnd_, nullptr, TRUE);
      SendCommandToParent(hwnd_, EN_KILLFOCUS);
      return 0;
    case WM_KEYDOWN:
      if (Filter(msg, wp, lp)) return 0;
      KeyDown(static_cast<int>(wp));
      return 0;
    case WM_KEYUP:
      if (Filter(msg, wp, lp)) return 0;
      return 0;
    case WM_CHAR:
      if (Filter(msg, wp, lp)) return 0;
      Char(static_cast<char16_t>(wp));
      return 0;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wp) == hwnd_ && LOWORD(lp) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd_, &p);
        const LONG k = CharUnder(p);
        const bool link = k >= 0 && (model_.FormatAt(k).effects & CFE_LINK);
        // The parent may set a cursor of its own over a link; the hand appears only if it did not
        // take the message.
        if (link && LinkNotify(msg, wp, lp)) return TRUE;
        SetCursor(LoadCursorW(nullptr, link ? IDC_HAND : IDC_IBEAM));
        return TRUE;
      }
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_LBUTTONDOWN: {
      if (Filter(msg, wp, lp)) return 0;
      if (GetFocus() != hwnd_) SetFocus(hwnd_);
      // A click the parent has taken for a link neither moves the caret nor starts a selection.
      if (LinkNotify(msg, wp, lp)) return 0;
      const POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      const LONG k = CharFromPos(p, nullptr);
      goalX_ = -1;
      model_.StopTyping();
      SetSelection((wp & MK_SHIFT) ? anchor_ : k, k, true);
      selecting_ = true;
      // With the capture the drag goes on outside the window, where positions are resolved to the
      // nearest line and character.
      SetCapture(hwnd_);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (Filter(msg, wp, lp)) return 0;
      if (selecting_) {
        const POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        SetSelection(anchor_, CharFromPos(p, nullptr), true);
        return 0;
      }
      LinkNotify(msg, wp, lp);
      return 0;
    }
    case WM_LBUTTONUP:
      if (Filter(msg, wp, lp)) return 0;
      if (selecting_) {
        selecting_ = false;
        ReleaseCapture();
      }
      LinkNotify(msg, wp, lp);
      return 0;
    case WM_LBUTTONDBLCLK: {
      if (Filter(msg, wp, lp)) return 0;
      if (LinkNotify(msg, wp, lp)) return 0;
      const POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      const auto [a, b] = WordAt(CharFromPos(p, nullptr));
      SetSelection(a, b, true);
      return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      if (Filter(msg, wp, lp)) return 0;
      if (LinkNotify(msg, wp, lp)) return 0;
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case WM_CAPTURECHANGED:
      // The capture can also be lost to another window, and the drag must end then, or the
      // selection would follow the mouse with no button held.
      selecting_ = false;
      return 0;
    case WM_MOUSEWHEEL:
      // Three lines of the default height per notch. Turning the wheel away from the user gives a
      // positive delta and scrolls up: at 200 twips one notch takes off 3 * 13 = 39 pixels.
      ScrollTo(scrollY_ - static_cast<short>(HIWORD(wp)) / WHEEL_DELTA * 3 * std::max(1, TwipsToPixels(default_.height)));
      return 0;
    case WM_VSCROLL: {
      RECT cr;
      GetClientRect(hwnd_, &cr);
      const int line = std::max(1, TwipsToPixels(default_.height));
      // A page is one line less than the window, so the line at the edge stays visible as a point
      // of reference.
      const int page = std::max(1, static_cast<int>(cr.bottom - cr.top) - line);
      switch (LOWORD(wp)) {
        case SB_LINEUP: ScrollTo(scrollY_ - line); break;
        case SB_LINEDOWN: ScrollTo(scrollY_ + line); break;
        case SB_PAGEUP: ScrollTo(scrollY_ - page); break;
        case SB_PAGEDOWN: ScrollTo(scrollY_ + page); break;
        case SB_THUMBTRACK: case SB_THUMBPOSITION: ScrollTo(static_cast<short>(HIWORD(wp))); break;
        case SB_TOP: ScrollTo(0); break;
        case SB_BOTTOM: ScrollTo(INT_MAX / 2); break;
        default: break;
      }
      return 0;
    }
    case WM_COPY: Copy(); return 0;
    case WM_CUT:
      if (!ReadOnly() && Copy()) Edit(SelMin(), SelMax(), nullptr, {}, EditSource::User, WM_CUT, 0, 0);
      return 0;
    case WM_PASTE: Paste(0); return 0;
    case EM_PASTESPECIAL: Paste(static_cast<UINT>(wp)); return 0;
    case WM_CLEAR:
      if (SelMin() != SelMax()) Edit(SelMin(), SelMax(), nullptr, {}, EditSource::User, WM_CLEAR, 0, 0);
      return 0;
    case EM_CANPASTE:
      if (wp == 0 && CanPasteObject()) return TRUE;
      return (wp == 0 || wp == CF_UNICODETEXT || wp == CF_TEXT)
                 ? (IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(RtfClipboardFormat()))
                 : IsClipboardFormatAvailable(static_cast<UINT>(wp));

    // Selection.
    case EM_GETSEL: {
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(SelMin());
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(SelMax());
      // The packed result has 16 bits for each end, so a selection reaching past 65535 returns -1.
      // The two pointers get the full values in any case.
      return SelMax() > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELONG(SelMin(), SelMax()));
    }
    case EM_SETSEL: {
      LONG a = static_cast<LONG>(static_cast<INT_PTR>(wp)), b = static_cast<LONG>(lp);
      // A negative start removes the selection at the caret, and a negative end reaches to the end
      // of the text, so 0 and -1 select everything.
      if (a < 0) {
        a = b = caret_;
      } else if (b < 0) {
        b = model_.Length();
      }
      model_.StopTyping();
      SetSelection(a, b, true);
      return 0;
    }
    case EM_EXGETSEL:
      if (lp) *reinterpret_cast<CHARRANGE*>(lp) = {SelMin(), ShownSelMax()};
      return 0;
    case EM_EXSETSEL: {
      if (!lp) return ShownSelMax();
      CHARRANGE r = *reinterpret_cast<const CHARRANGE*>(lp);
      const LONG n = model_.Length();
      if (r.cpMin < 0) {  // no selection: the caret at the end
        r.cpMin = r.cpMax = n;
      } else if (r.cpMax < 0) {
        r.cpMax = n;
      }
      model_.StopTyping();
      // Has to come before finalMark_ is set, because SetSelection clears it.
      SetSelection(std::min(r.cpMin, r.cpMax), std::max(r.cpMin, r.cpMax), true);
      // A range past the text takes the final paragraph mark too.
      finalMark_ = std::max(r.cpMin, r.cpMax) > n;
      return ShownSelMax();
    }
    case EM_SETZOOM: {  // a ratio between 1/64 and 64, or 0/0 for none
      const auto num = static_cast<int>(wp), den = static_cast<int>(lp);
      if (!(num == 0 && den == 0) && (num <= 0 || den <= 0 || num > 64 * den || den > 64 * num)) return FALSE;
      zoomNum_ = num;
      zoomDen_ = den;
      // The screen's fonts and layout are made at the zoomed resolution, so text, pictures and
      // line heights scale together.
      const int dpi = num ? static_cast<int>(std::max<long long>(1, (96LL * num + den / 2) / den)) : 96;
      // The cached fonts have the old size but the same format ids, so they must go when the
      // resolution changes. A zoom of 3/2 gives (288 + 1) / 2 = 144 dpi, and 0/0 gives 96.
      screenFonts_.Clear();
      screenFonts_.dpiX = screenFonts_.dpiY = dpi;
      Invalidate();
      return TRUE;
    }
    case EM_GETZOOM:
      if (auto* num = reinterpret_cast<int*>(wp)) *num = zoomNum_;
      if (auto* den = reinterpret_cast<int*>(lp)) *den = zoomDen_;
      return TRUE;
    case EM_HIDESELECTION:
      // From the first such message on, this setting decides whether the selection shows, whatever
      // the focus and styles say.
      selectionShown_ = wp == 0;
      InvalidateRect(hwnd_, nullptr, TRUE);
      return 0;
    case EM_SELECTIONTYPE: return SelectionType();
    case WM_CONTEXTMENU:
      if (callback_ && ContextMenu(lp)) return 0;
      return DefWindowProcW(hwnd_, msg, wp, lp);
    case EM_GETSELTEXT: {
      const std::u16string s = Range(SelMin(), SelMax());
      return RichEditCopyOut(s, reinterpret_cast<WCHAR*>(lp), -1);
    }
    case EM_SCROLLCARET: ScrollCaret(); return 0;
    case EM_LINESCROLL: {
      Layout();
      // Counts in whole lines from the first visible one and stops at either end of the text;
      // afterwards a line starts exactly at the window's top.
      const int li = std::clamp(static_cast<int>(LineMessage(EM_GETFIRSTVISIBLELINE, 0, 0)) + static_cast<int>(lp), 0,
                                static_cast<int>(lines_.size()) - 1);
      ScrollTo(lines_[static_cast<size_t>(li)].top);
      return TRUE;
    }

    // Text.
    case EM_REPLACESEL: {
      const auto* s = reinterpret_cast<LPCWSTR>(lp);
      std::u16string_view v = s ? std::u16string_view(s) : std::u16string_view();
      model_.StopTyping();
      // A non-zero wParam makes the replacement undoable.
      Edit(SelMin(), SelMax(), nullptr, v, wp ? EditSource::Program : EditSource::ProgramNoUndo, msg, wp, lp);
      return 0;
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEW*>(lp);
      if (!tr || !tr->lpstrText) return 0;
      return RichEditCopyOut(Range(tr->chrg.cpMin, tr->chrg.cpMax), tr->lpstrText, -1);
    }
    case EM_GETTEXTLENGTHEX: {
      const auto* g = reinterpret_cast<const GETTEXTLENGTHEX*>(wp);
      const DWORD flags = g ? g->flags : 0;
      // Characters or bytes, precise or approximate: asking for both of a pair is a contradiction
      // and gets an error in place of a length.
      if (((flags & GTL_NUMCHARS) && (flags & GTL_NUMBYTES)) || ((flags & GTL_PRECISE) && (flags & GTL_CLOSE)))
        return static_cast<LRESULT>(E_INVALIDARG);
      const std::u16string s = flags & GTL_USECRLF ? WithCrLf(model_.Text()) : model_.Text();
      // 1200 is the code page number of UTF-16, where no conversion is needed and the bytes are
      // twice the characters.
      if ((flags & GTL_NUMBYTES) && g && g->codepage != 1200)
        return static_cast<LRESULT>(WideToMultiByte(s, g->codepage).size());
      if ((flags & GTL_NUMBYTES) && g && g->codepage == 1200) return static_cast<LRESULT>(s.size() * 2);
      return static_cast<LRESULT>(s.size());
    }
    case EM_GETTEXTEX: {
      const auto* g = reinterpret_cast<const GETTEXTEX*>(wp);
      if (!g || !lp || g->cb == 0) return 0;
      std::u16string s = g->flags & GT_SELECTION ? Range(SelMin(), SelMax()) : model_.Text();
      if (g->flags & GT_USECRLF) s = WithCrLf(s);
      if (g->codepage == 1200) {
        const size_t cap = g->cb / sizeof(WCHAR);
        if (cap == 0) return 0;
        // cb is in bytes and includes the null. A buffer of 10 bytes has 5 wide characters, so at
        // most 4 of the text fit.
        if (s.size() > cap - 1) s.resize(cap - 1);
        return RichEditCopyOut(s, reinterpret_cast<WCHAR*>(lp), -1);
      }
      std::string a = WideToMultiByte(s, g->codepage);
      if (a.size() > g->cb - 1) a.resize(g->cb - 1);
      std::memcpy(reinterpret_cast<char*>(lp), a.c_str(), a.size() + 1);
      return static_cast<LRESULT>(a.size());
    }
    case EM_SETTEXTEX: {
      const auto* st = reinterpret_cast<const SETTEXTEX*>(wp);
      const DWORD flags = st ? st->flags : 0;
      std::string bytes;
      std::u16string text;
      if (lp) {
        // The code page says whether lParam points at bytes or at wide text. Both forms are
        // prepared, because RTF is recognised and read as bytes while plain text is inserted as
        // wide characters.
        if (st && st->codepage != 1200) {
          bytes = reinterpret_cast<const char*>(lp);
          text = MultiByteToWide(bytes, st->codepage);
        } else {
          text = reinterpret_cast<LPCWSTR>(lp);
          bytes = WideToMultiByte(text);
        }
      }
      Fragment frag;
      const bool rtf = LooksLikeRtf(bytes) && ReadRtf(bytes, default_, ParaFormat{}, frag);
      if (flags & ST_SELECTION) {
        if (!rtf) frag.Append(NormaliseBreaks(text), InsertionFormat());
        Edit(SelMin(), SelMax(), &frag, {}, flags & ST_KEEPUNDO ? EditSource::Program : EditSource::ProgramNoUndo,
             msg, wp, lp);
      } else {
        if (!rtf) frag.Append(NormaliseBreaks(text), default_);
        else if (!frag.text.empty() && frag.text.back() == kParaBreak) {
          frag.text.pop_back();
          frag.formats.pop_back();
          frag.paras.pop_back();
        }
        Edit(0, model_.Length(), &frag, {}, EditSource::Whole, msg, wp, lp);
        // Edit with Whole records no undo step itself; without ST_KEEPUNDO the steps from before
        // are dropped as well.
        if (!(flags & ST_KEEPUNDO)) model_.ClearUndo();
        SetSelection(0, 0, true);
      }
      return 1;
    }
    case EM_FINDTEXT:
    case EM_FINDTEXTEX: {
      auto* ft = reinterpret_cast<FINDTEXTEXA*>(lp);
      if (!ft || !ft->lpstrText) return -1;
      CHARRANGE found{-1, -1};
      const LONG at = Find(ft->chrg, MultiByteToWide(ft->lpstrText), wp, &found);
      // The shorter FINDTEXT structure ends before chrgText, so it is written only for the
      // extended message. Both begin with the same fields and can share the code up to here.
      if (msg == EM_FINDTEXTEX) ft->chrgText = found;
      return at;
    }
    case EM_FINDTEXTW:
    case EM_FINDTEXTEXW: {
      auto* ft = reinterpret_cast<FINDTEXTEXW*>(lp);
      if (!ft || !ft->lpstrText) return -1;
      CHARRANGE found{-1, -1};
      const LONG at = Find(ft->chrg, ft->lpstrText, wp, &found);
      if (msg == EM_FINDTEXTEXW) ft->chrgText = found;
      return at;
    }
    case EM_FINDWORDBREAK: {
      const LONG cp = static_cast<LONG>(lp);
      switch (wp) {
        case 0: case 4: return WordLeft(cp);   // WB_LEFT, WB_MOVEWORDLEFT
        case 1: case 5: return WordRight(cp);  // WB_RIGHT, WB_MOVEWORDRIGHT
        default: return cp;
      }
    }

    // Positions and lines.
    case EM_POSFROMCHAR: {
      if (wp > 0xFFFF) {  // the rich edit form: wParam points at a POINTL, lParam is the position
        const POINT p = PosFromChar(static_cast<LONG>(lp));
        *reinterpret_cast<POINTL*>(wp) = {p.x, p.y};
        return 0;
      }
      const POINT p = PosFromChar(static_cast<LONG>(wp));
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    }
    case EM_CHARFROMPOS: {
      if (!lp) return 0;
      const auto* p = reinterpret_cast<const POINTL*>(lp);
      return CharFromPos(POINT{p->x, p->y}, nullptr);
    }
    case EM_GETLINECOUNT: case EM_LINEINDEX: case EM_LINEFROMCHAR: case EM_EXLINEFROMCHAR:
    case EM_LINELENGTH: case EM_GETLINE: case EM_GETFIRSTVISIBLELINE:
      return LineMessage(msg, wp, lp);

    // Formats.
    case EM_GETCHARFORMAT: return GetCharFormat(wp, reinterpret_cast<void*>(lp));
    case EM_SETCHARFORMAT: return SetCharFormat(wp, reinterpret_cast<const void*>(lp));
    case EM_GETPARAFORMAT: return GetParaFormat(reinterpret_cast<void*>(lp));
    case EM_SETPARAFORMAT: return SetParaFormat(reinterpret_cast<const void*>(lp));
    case EM_SETBKGNDCOLOR: {
      const COLORREF old = useSysBackground_ ? GetSysColor(COLOR_WINDOW) : background_;
      useSysBackground_ = wp != 0;
      // The colour set earlier is kept while the system colour is in use, and the result is the
      // colour shown until now.
      if (!wp) background_ = static_cast<COLORREF>(lp);
      InvalidateRect(hwnd_, nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }

    // Behaviour.
    case EM_SETEVENTMASK: {
      const DWORD old = eventMask_;
      eventMask_ = static_cast<DWORD>(lp);
      return static_cast<LRESULT>(old);
    }
    case EM_GETEVENTMASK: return static_cast<LRESULT>(eventMask_);
    case EM_SETOPTIONS: {
      const DWORD v = static_cast<DWORD>(lp);
      switch (wp) {
        case ECOOP_SET: options_ = v; break;
        case ECOOP_OR: options_ |= v; break;
        case ECOOP_AND: options_ &= v; break;
        case ECOOP_XOR: options_ ^= v; break;
        default: break;
      }
      // The read-only bit is carried over into the window style, which is what the edit checks
      // look at. ECO_NOHIDESEL needs no such step, as Paint reads it from the options.
      SetReadOnly((options_ & ECO_READONLY) != 0);
      return static_cast<LRESULT>(options_);
    }
    case EM_GETOPTIONS: return static_cast<LRESULT>(options_);
    case EM_SETREADONLY:
      SetReadOnly(wp != 0);
      return TRUE;
    case EM_FORMATRANGE: return FormatRange(wp != 0, reinterpret_cast<FORMATRANGE*>(lp));
    case EM_DISPLAYBAND: return DisplayBand(reinterpret_cast<const RECT*>(lp));
    case EM_SETTARGETDEVICE:
      // An lParam of 1 turns wrapping off, zero for both wraps to the window, and other values
      // give a fixed line width in twips.
      if (lp == 1) {
        wrap_ = Wrap::None;
      } else if (wp == 0 && lp == 0) {
        wrap_ = Wrap::Window;
      } else {
        wrap_ = Wrap::Width;
        wrapPixels_ = TwipsToPixels(static_cast<LONG>(lp));
      }
      Invalidate();
      return TRUE;
    case EM_AUTOURLDETECT:
      autoUrl_ = wp != 0;
      // Called after the flag has changed and in both directions: switching on marks the URLs
      // already in the text, switching off removes the marks that detection made.
      DetectUrls(0, model_.Length());
      Invalidate();
      return 0;
    case EM_GETAUTOURLDETECT: return autoUrl_ ? TRUE : FALSE;
    case EM_REQUESTRESIZE:
      // The request is sent even if the size has not changed since the last one, so the height has
      // to be brought up to date first.
      Layout();
      RequestResize();
      return 0;
    case EM_STREAMIN: return StreamIn(wp, reinterpret_cast<EDITSTREAM*>(lp));
    case EM_STREAMOUT: return StreamOut(wp, reinterpret_cast<EDITSTREAM*>(lp));
    case EM_EXLIMITTEXT:
      // Zero or less sets the limit to 65536, and large values are capped at what a LONG can hold.
      // Text already longer than a new limit stays.
      limit_ = lp <= 0 ? 65536 : static_cast<LONG>(std::min<LPARAM>(lp, 0x7FFFFFFF));
      return 0;
    case EM_LIMITTEXT:
      limit_ = wp == 0 ? 65536 : static_cast<LONG>(std::min<WPARAM>(wp, 0x7FFFFFFF));
      return 0;
    case EM_GETLIMITTEXT: return limit_;
    case EM_GETMODIFY: return modified_ ? TRUE : FALSE;
    case EM_SETMODIFY: modified_ = wp != 0; return 0;
    case EM_CANUNDO: return model_.CanUndo() ? TRUE : FALSE;
    case EM_CANREDO: return model_.CanRedo() ? TRUE : FALSE;
    case EM_UNDO: case WM_UNDO: return Undo() ? TRUE : FALSE;
    case EM_REDO: return Redo() ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER: model_.ClearUndo(); return 0;
    case EM_STOPGROUPTYPING: model_.StopTyping(); return 0;
    case EM_SETUNDOLIMIT:
      model_.SetUndoLimit(static_cast<size_t>(wp));
      return static_cast<LRESULT>(wp);
    case EM_SETOLECALLBACK: {
      SetCallback(reinterpret_cast<IRichEditOleCallback*>(lp));
      return TRUE;
    }
    case EM_GETOLEINTERFACE:
      if (!lp) return 0;
      *reinterpret_cast<IRichEditOle**>(lp) = OleInterface();
      return TRUE;
    default:
      return DefWindowProcW(hwnd_, msg, wp, lp);
  }
}

// The style and the option bit are changed together: the edit checks read the style, and
// EM_GETOPTIONS answers from the options.
void RichEditWindow::SetReadOnly(bool on) {
  const DWORD style = Style();
  SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(on ? (style | ES_READONLY) : (style & ~ES_READONLY)));
  options_ = on ? (options_ | ECO_READONLY) : (options_ & ~ECO_READONLY);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void RichEditWindow::SetText(LPCWSTR s) {
  const std::u16string text = s ? std::u16string(s) : std::u16string();
  Fragment frag;
  const std::string bytes = WideToMultiByte(text);
  // Text that looks like RTF but cannot be read as such is set as plain text, so the caller's
  // string is never lost.
  if (LooksLikeRtf(bytes) && ReadRtf(bytes, default_, ParaFormat{}, frag)) {
    if (!frag.text.empty() && frag.text.back() == kParaBreak) {
      frag.text.pop_back();
      frag.formats.pop_back();
      frag.paras.pop_back();
    }
    Edit(0, model_.Length(), &frag, {}, EditSource::Whole, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s));
  } else {
    // The last argument gives the new text the default character format and a plain paragraph
    // format, so nothing of the old text's formatting carries over.
    Edit(0, model_.Length(), nullptr, text, EditSource::Whole, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s), true);
  }
  // History, modification and caret are reset after Edit, which marks the text as modified and
  // leaves the caret at its end.
  model_.ClearUndo();
  modified_ = false;
  SetSelection(0, 0, true);
}

// --- the window procedure ---------------------------------------------------------------------

RichEditWindow* RichEditOf(HWND h) { return reinterpret_cast<RichEditWindow*>(GetWindowLongPtrW(h, 0)); }

}  // namespace win32::richedit
