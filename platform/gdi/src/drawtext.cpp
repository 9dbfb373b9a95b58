// DrawText: prefix characters, tab expansion, word breaking, ellipses, alignment and the
// measuring pass of DT_CALCRECT. Layout is done in device pixels.
#include <algorithm>
#include <vector>

#include "text_internal.h"
#include "win32/gdi_region.h"

namespace win32::gdi {
namespace {

// These are three separate full stops, not the single ellipsis character, so every shortened
// string grows by three characters. The underline check in DoDrawText subtracts 3 for the same
// reason.
constexpr char32_t kEllipsis[] = U"...";

// Holds references, so it must not outlive the DC and font it was built from. The character extra
// is read once, at construction.
struct Layout {
  const DC& dc;
  const SizedFont& font;
  bool expandTabs;
  LONG tabWidth;
  LONG extra = dc.ScaleX(dc.st.charExtra);  // the character extra in device pixels

  LONG Width(std::u32string_view s) const { return Extend(0, s); }
  // The pen position after s when it starts at x (tab stops count from the line's start).
  LONG Extend(LONG x, std::u32string_view s) const {
    for (char32_t c : s) {
      // A tab moves to the next stop strictly beyond x. With tabWidth 40, x = 39 goes to 40, while
      // x = 40 goes to 80.
      if (c == '\t' && expandTabs && tabWidth > 0) x = (x / tabWidth + 1) * tabWidth;
      else x += font.Advance(c) + extra;
    }
    return x;
  }
};

struct Line {
  std::u32string text;
  int underline = -1;  // index of the character with the mnemonic underline
  bool moreFollows = false;  // the last visible line of text cut off below: ends in "..."
};

// Removes '&' prefixes; returns the index of the mnemonic character or -1.
std::u32string StripPrefixes(const std::u32string& in, int* mnemonic) {
  std::u32string out;
  *mnemonic = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '&' && i + 1 < in.size()) {
      ++i;
      // The first prefixed character wins. out.size() is taken before the append, so the index
      // refers to the stripped text: "E&xit" gives "Exit" and 1, while "A&&B" gives "A&B" and
      // leaves -1.
      if (in[i] != '&' && *mnemonic < 0) *mnemonic = int(out.size());
    } else if (in[i] == '&') {
      continue;  // a trailing '&' shows nothing
    }
    out += in[i];
  }
  return out;
}

// The longest prefix of s that fits in width together with "..." appended.
std::u32string EndEllipsis(const Layout& L, const std::u32string& s, LONG width, bool atWord) {
  LONG ell = L.Width(kEllipsis);
  // Running widths let the cut be found without measuring the string again for each length. With
  // 10 pixels per character, dots included, and width 75, n stops at 4, as 40 + 30 fits and 50 +
  // 30 does not. n can reach 0, and then the dots are returned even if they are too wide.
  std::vector<LONG> prefix(s.size() + 1, 0);  // prefix[k]: the width of s's first k characters
  for (size_t k = 0; k < s.size(); ++k) prefix[k + 1] = L.Extend(prefix[k], std::u32string_view(s).substr(k, 1));
  size_t n = s.size();
  while (n > 0 && prefix[n] + ell > width) --n;
  if (atWord) {
    // Moves the cut back to a word boundary. For "hello world" cut at 8, k stops at 6 and the
    // trailing space is then trimmed, giving "hello...". If there is no earlier boundary, k
    // reaches 0 and the cut inside the word stays.
    size_t k = n;
    while (k > 0 && s[k - 1] != ' ' && k < s.size() && s[k] != ' ') --k;
    if (k > 0) n = k;
    while (n > 0 && s[n - 1] == ' ') --n;
  }
  return s.substr(0, n) + kEllipsis;
}

std::u32string PathEllipsis(const Layout& L, const std::u32string& s, LONG width) {
  size_t sep = s.find_last_of(U"\\/");
  if (sep == std::u32string::npos) {
    // No path: characters go from the middle.
    std::u32string head = s.substr(0, s.size() / 2), tail = s.substr(s.size() / 2);
    // Each turn takes one character from the longer half, from the head on a tie, so the gap stays
    // near the middle and the loop ends.
    while (!head.empty() || !tail.empty()) {
      std::u32string t = head + kEllipsis + tail;
      if (L.Width(t) <= width) return t;
      if (head.size() >= tail.size() && !head.empty()) head.pop_back();
      else tail.erase(0, 1);
    }
    return kEllipsis;
  }
  // The tail keeps its separator and the file name, and only the directory part is shortened from
  // its end: "C:\dir\a.txt" can become "C:\d...\a.txt".
  std::u32string head = s.substr(0, sep), tail = s.substr(sep);
  while (!head.empty()) {
    std::u32string t = head + kEllipsis + tail;
    if (L.Width(t) <= width) return t;
    head.pop_back();
  }
  std::u32string t = kEllipsis + tail;
  if (L.Width(t) <= width) return t;
  // Even the bare file name is too wide here, so its end is cut as well.
  return EndEllipsis(L, t, width, false);
}

std::vector<Line> BreakLines(const Layout& L, const std::u32string& text, int mnemonic, UINT fmt,
                             LONG width) {
  std::vector<Line> lines;
  // Empty text yields no lines, so DoDrawText measures a height of 0 for it.
  if (text.empty()) return lines;
  auto push = [&](size_t start, size_t end) {
    Line l;
    l.text = text.substr(start, end - start);
    // Turns the index in the whole text into one within this line. A mnemonic outside [start, end)
    // belongs to another line or was trimmed away.
    if (mnemonic >= int(start) && mnemonic < int(end)) l.underline = mnemonic - int(start);
    lines.push_back(std::move(l));
  };
  bool single = fmt & DT_SINGLELINE;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = single ? text.size() : text.find(U'\n', pos);
    if (end == std::u32string::npos) end = text.size();
    // Drops the '\r' of a "\r\n" pair. For "a\r\nb", end is 2 and paraEnd is 1, and the next
    // paragraph starts at 3.
    size_t paraEnd = end > pos && text[end - 1] == '\r' ? end - 1 : end;
    if (single) {
      // One line: line breaks are dropped.
      Line l;
      for (size_t i = pos; i < paraEnd; ++i) {
        if (text[i] == '\r' || text[i] == '\n') continue;
        // The underline is counted in the characters kept so far, because dropped line breaks
        // shift the later ones.
        if (int(i) == mnemonic) l.underline = int(l.text.size());
        l.text += text[i];
      }
      lines.push_back(std::move(l));
    } else if (!(fmt & DT_WORDBREAK)) {
      push(pos, paraEnd);
    } else {
      // Greedy breaking at spaces; a word wider than the rectangle stays whole.
      size_t start = pos;
      // Each step takes a word with the spaces before it. With 10 pixels per character and width
      // 55, "aa bb cc" measures 20, 50, then 80, so the line is "aa bb" and the next starts at
      // "cc". Only spaces are break points; tabs are not.
      while (true) {
        size_t lineEnd = start, i = start;
        LONG lineWidth = 0;  // of text[start, lineEnd)
        while (i < paraEnd) {
          size_t wordEnd = i;
          while (wordEnd < paraEnd && text[wordEnd] == ' ') ++wordEnd;
          while (wordEnd < paraEnd && text[wordEnd] != ' ') ++wordEnd;
          // Continues from lineWidth rather than measuring the word alone, since the width of a
          // tab depends on its position in the line.
          const LONG w = L.Extend(lineWidth, std::u32string_view(text).substr(i, wordEnd - i));
          if (lineEnd > start && w > width) break;
          lineEnd = i = wordEnd;
          lineWidth = w;
        }
        if (lineEnd == start) lineEnd = paraEnd;
        size_t trimmed = lineEnd;
        while (trimmed > start && text[trimmed - 1] == ' ') --trimmed;
        // A blank paragraph also gets here, with start equal to trimmed, and so still takes up a
        // line.
        push(start, trimmed);
        start = lineEnd;
        while (start < paraEnd && text[start] == ' ') ++start;
        if (start >= paraEnd) break;
      }
    }
    if (end >= text.size()) break;
    pos = end + 1;
  }
  return lines;
}

int DoDrawText(HDC hdc, std::u32string text, LPRECT rc, UINT fmt) {
  auto dcp = LookupDC(hdc);
  if (!dcp || !rc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DC& dc = *dcp;
  auto font = DcFont(dc);
  UINT tabChars = (fmt & DT_TABSTOP) ? ((fmt >> 8) & 0xFF) : 8;
  // Must come after tabChars is read and before the other flags are tested. A tab length of 4
  // would otherwise read as DT_CALCRECT, which shares this byte with DT_NOCLIP and DT_NOPREFIX.
  if (fmt & DT_TABSTOP) fmt &= ~0xFF00u;  // the high byte was the tab length, not flags
  Layout L{dc, *font, (fmt & DT_EXPANDTABS) != 0, LONG(font->aveCharWidth * (tabChars ? tabChars : 8))};
  int mnemonic = -1;
  if (!(fmt & DT_NOPREFIX)) text = StripPrefixes(text, &mnemonic);
  RECT dev = dc.ToDevice(*rc);
  LONG width = dev.right - dev.left;
  std::vector<Line> lines = BreakLines(L, text, mnemonic, fmt, width);
  LONG lineH = font->height + ((fmt & DT_EXTERNALLEADING) ? font->externalLeading : 0);
  bool calc = fmt & DT_CALCRECT;

  // Multi-line text taller than the rectangle ends with an ellipsis on its last whole line.
  if ((fmt & DT_END_ELLIPSIS) && (fmt & DT_WORDBREAK) && !(fmt & DT_SINGLELINE) && !calc) {
    // At least one line is kept, even in a rectangle lower than a line, so lines.back() is valid.
    // A height of 50 with lineH 16 keeps 3 lines.
    size_t fit = size_t(std::max<LONG>(1, (dev.bottom - dev.top) / std::max<LONG>(1, lineH)));
    if (lines.size() > fit) {
      lines.resize(fit);
      lines.back().moreFollows = true;
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& l = lines[i];
    if (L.Width(l.text) <= width && !l.moreFollows) continue;
    if (fmt & DT_PATH_ELLIPSIS) l.text = PathEllipsis(L, l.text, width);
    else if (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS))
      l.text = EndEllipsis(L, l.text, width, (fmt & DT_WORD_ELLIPSIS) != 0);
    else
      continue;
    if (l.underline >= int(l.text.size()) - 3) l.underline = -1;
  }

  LONG maxW = 0;
  // Measured after the ellipses are applied, so DT_CALCRECT reports the width of the shortened
  // text.
  for (auto& l : lines) maxW = std::max(maxW, L.Width(l.text));
  LONG total = lineH * LONG(lines.size());
  if (calc) {
    // Both corners are converted and subtracted so that only the extent counts and the origin
    // cancels out. The left and top of rc stay as they were.
    POINT a = dc.ToLogical(POINT{dev.left + maxW, dev.top + total});
    POINT o = dc.ToLogical(POINT{dev.left, dev.top});
    rc->right = rc->left + (a.x - o.x);
    rc->bottom = rc->top + (a.y - o.y);
    return int(ToLogicalY(dc, total));
  }
  LONG y = dev.top;
  bool single = fmt & DT_SINGLELINE;
  // With top 10, bottom 50 and lineH 16, y becomes 22. The function then returns the distance from
  // the top of the rectangle to the bottom of the line, 28 before conversion.
  if (single && (fmt & DT_VCENTER)) y = dev.top + (dev.bottom - dev.top - lineH) / 2;
  else if (single && (fmt & DT_BOTTOM)) y = dev.bottom - lineH;
  LONG firstY = y;
  UINT savedAlign = dc.st.textAlign;
  // x and y below are the top left corner of each line, so the caller's alignment is set aside
  // until the loop is done.
  dc.st.textAlign = TA_LEFT | TA_TOP;
  for (auto& l : lines) {
    LONG w = L.Width(l.text);
    LONG x = dev.left;
    if (fmt & DT_CENTER) x = dev.left + (width - w) / 2;
    else if (fmt & DT_RIGHT) x = dev.right - w;
    // Tabs become spaces at their expanded width for drawing.
    thread_local std::vector<INT> adv;
    adv.clear();
    LONG px = 0;
    for (char32_t c : l.text) {
      // Has to follow the same rule as Layout::Extend, or the drawn text would not match the
      // widths used for breaking and alignment.
      LONG next = c == '\t' && L.expandTabs && L.tabWidth > 0 ? (px / L.tabWidth + 1) * L.tabWidth
                                                               : px + font->Advance(c) + L.extra;
      // Converting positions and subtracting keeps rounding errors from adding up over the line,
      // since the differences sum to the converted total.
      adv.push_back(INT(ToLogicalX(dc, next) - ToLogicalX(dc, px)));
      px = next;
    }
    if (!(fmt & DT_PREFIXONLY)) {
      POINT ref = dc.ToLogical(POINT{x, y});
      DrawGlyphRun(dc, ref, l.text, adv.data(), (fmt & DT_NOCLIP) ? 0 : ETO_CLIPPED, rc, false);
    }
    if (l.underline >= 0 && !(fmt & DT_HIDEPREFIX)) {
      // The underline is filled directly as a one-pixel row below the baseline, so unlike the text
      // it has to be clipped to the rectangle by hand.
      LONG ux = x + L.Width(std::u32string_view(l.text).substr(0, size_t(l.underline)));
      LONG uw = font->Advance(l.text[size_t(l.underline)]);
      RECT u{ux, y + font->ascent + 1, ux + uw, y + font->ascent + 2};
      if (!(fmt & DT_NOCLIP)) u = Intersect(u, dev);
      if (!IsEmpty(u)) FillSolid(dc, u, dc.st.textColor);
    }
    y += lineH;
  }
  dc.st.textAlign = savedAlign;
  if (single && (fmt & (DT_VCENTER | DT_BOTTOM))) return int(ToLogicalY(dc, firstY + lineH - dev.top));
  return int(ToLogicalY(dc, total));
}

}  // namespace
}  // namespace win32::gdi

using namespace win32::gdi;

int DrawTextW(HDC hdc, LPCWSTR s, int c, LPRECT rc, UINT fmt) {
  // A null string is accepted only with a count of 0. A negative count means the text is
  // null-terminated and its length is found by scanning.
  if (!s && c != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (c < 0) {
    while (s[n]) ++n;
  } else {
    n = size_t(c);
  }
  return DoDrawText(hdc, ToCodePoints(s, n), rc, fmt);
}

int DrawTextA(HDC hdc, LPCSTR s, int c, LPRECT rc, UINT fmt) {
  std::u16string w = FromAnsi(s, c);
  // Passes the converted length, since it can differ from c in bytes. It is not negative, so
  // DrawTextW does not scan for a terminator.
  return DrawTextW(hdc, w.c_str(), int(w.size()), rc, fmt);
}
