// The Edit control: single- and multi-line text with a selection, the last change undoable,
// the clipboard commands, line layout with word wrap from the font's text extents, and painting
// of text, selection and caret. Text is kept wide; a line break is "\r\n".
#include "win32/edit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control_util.h"
#include "user_internal.h"
#include "win32/charcase.h"
#include "win32/clipboard.h"
#include "win32/gdi_draw.h"
#include "win32/global_copy.h"
#include "win32/text_buffer.h"
#include "win32/windowpos.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/syscolor.h"

namespace win32::user {

namespace {

// Implements a text edit control as an EditState fetched for the window and a set of functions
// that change it. EditWndProc does the first layout on WM_CREATE and passes later messages to
// EditMessage, which tries the window messages, then the EM_ messages, then DefWindowProcW. Caret
// moves go through EditSetSel and edits through EditReplaceSel. `lines` is derived from text,
// font, style and format rectangle, so a change to one of them needs Relayout before positions are
// computed. Notifications run parent code that may destroy the window, so the state must not be
// touched once EditNotify returns false.
constexpr UINT kEditWmHScroll = 0x0114, kEditWmVScroll = 0x0115;
// The line and page codes are contiguous from 0 to 3; the range test in EditOnScroll depends on
// that.
constexpr int kEditSbLineUp = 0, kEditSbLineDown = 1, kEditSbPageUp = 2, kEditSbPageDown = 3,
              kEditSbTop = 6, kEditSbBottom = 7;
constexpr std::size_t kEditDefaultLimit = 32767;

// Offsets into EditState::text, so a line is valid only until the text changes and Relayout runs
// again.
struct EditLine {
  std::size_t start;
  std::size_t len;  // without the line break
};

struct EditState {
  HWND hwnd = nullptr;
  std::u16string text;
  // The selection lies between these two in either order. The anchor stays put while Shift or a
  // drag extends the selection, and the caret is the moving end; equal values mean no selection.
  std::size_t anchor = 0, caret = 0;
  // Checked by EditReplaceSel only. WM_SETTEXT and the creation text bypass it, so the text may
  // already be longer than the limit.
  std::size_t limit = kEditDefaultLimit;
  bool modified = false;
  bool focused = false;
  bool dragging = false;
  char16_t passwordChar = 0;
  int leftMargin = 0, rightMargin = 0;
  HFONT font = nullptr;
  ControlMeasureDc measure;
  std::vector<EditLine> lines;
  std::size_t topLine = 0;  // multi-line: first visible line
  int xScroll = 0;          // pixels scrolled horizontally
  bool canUndo = false;
  // A copy of the whole text from before the last undoable change; EditUndo swaps it with the
  // current text.
  std::u16string undoText;
  std::size_t undoAnchor = 0, undoCaret = 0;
  RECT formatRect{};
  bool formatRectSet = false;

  // The window's style word is read at each call and not cached, so a style change takes effect at
  // the next query.
  DWORD Style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }
  bool Multi() const { return (Style() & ES_MULTILINE) != 0; }
  bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }
  // A control that can scroll sideways keeps long lines whole; otherwise Layout breaks them at the
  // format width.
  bool Wraps() const { return Multi() && !(Style() & (ES_AUTOHSCROLL | WS_HSCROLL)); }
  std::size_t SelMin() const { return std::min(anchor, caret); }
  std::size_t SelMax() const { return std::max(anchor, caret); }
  // At least 1, because VisibleLines and IndexAt divide by it.
  int LineHeight() const { return std::max<int>(1, measure.Metrics().tmHeight); }

  // Masking keeps one shown character for one stored character, so an index measured on the shown
  // text is also valid in `text`. A multi-line control shows its text as it is, whatever the
  // password character.
  std::u16string Shown(std::size_t from, std::size_t n) const {
    if (passwordChar && !Multi()) return std::u16string(n, passwordChar);
    return text.substr(from, n);
  }

  // Margins are taken from the rectangle set by EM_SETRECT as well as from the client area.
  // Margins wider than the rectangle give a width of zero, not a negative one, and Layout then
  // does not wrap.
  RECT Format() const {
    RECT c{};
    GetClientRect(hwnd, &c);
    if (formatRectSet) c = formatRect;
    c.left += leftMargin;
    c.right -= rightMargin;
    if (c.right < c.left) c.right = c.left;
    return c;
  }

  // Takes the text as an argument so that EditFits can lay out a candidate before it replaces the
  // current text.
  std::vector<EditLine> Layout(const std::u16string& t) const;
  void Relayout() { lines = Layout(text); }
  std::size_t LineOf(std::size_t index) const;
  int LineX0(const EditLine& l) const;
  POINT PosOf(std::size_t index) const;
  std::size_t IndexAt(POINT p) const;
  std::size_t VisibleLines() const {
    const RECT f = Format();
    return static_cast<std::size_t>(std::max<LONG>(1, (f.bottom - f.top) / LineHeight()));
  }
  bool ScrollToCaret();
};

// True at the CR of a CR LF pair. A lone CR or LF is not a line break and stays inside its line.
bool EditIsBreakAt(const std::u16string& t, std::size_t i) {
  return i + 1 < t.size() && t[i] == u'\r' && t[i + 1] == u'\n';
}

bool EditIsDelimiter(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::vector<EditLine> EditState::Layout(const std::u16string& t) const {
  std::vector<EditLine> out;
  if (!Multi()) {
    out.push_back({0, t.size()});
    return out;
  }
  const RECT f = Format();
  const int width = f.right - f.left;
  const bool wrap = Wraps() && width > 0;
  std::size_t pos = 0;
  for (;;) {
    // Each pass handles one paragraph, which may be empty. For "a\r\n" the lines are {0, 1} and
    // {3, 0}, so the caret has an empty last line to stand on after the break.
    std::size_t end = pos;
    while (end < t.size() && !EditIsBreakAt(t, end)) ++end;
    // The paragraph [pos, end) becomes one or more lines.
    std::size_t at = pos;
    while (wrap && at < end && measure.Width(std::u16string_view(t).substr(at, end - at)) > width) {
      // Binary search that relies on the width growing with the length. With 10 characters of
      // which 4 fit, it tries 6, 3, 4 and 5 and ends with 4. The midpoint is rounded up, since
      // otherwise lo = mid would make no progress once hi is lo + 1. Starting at 1 takes a
      // character even when none fits, so the outer loop moves on.
      std::size_t lo = 1, hi = end - at;  // the longest prefix that fits (at least one char)
      while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (measure.Width(std::u16string_view(t).substr(at, mid)) <= width) lo = mid;
        else hi = mid - 1;
      }
      std::size_t cut = at + lo;
      // Steps back to just after the last delimiter that fits. If "ab cd" fits out of "ab cdef",
      // cut goes from 5 back to 3 and the next line starts at "cdef". With no delimiter in the
      // prefix, space ends up at `at` and the word is cut where the width ran out.
      std::size_t space = cut;
      while (space > at && !EditIsDelimiter(t[space - 1])) --space;
      if (space > at) cut = space;
      while (cut < end && t[cut] == u' ') ++cut;  // spaces stay at the end of the line
      out.push_back({at, cut - at});
      at = cut;
    }
    out.push_back({at, end - at});
    if (end >= t.size()) break;
    // Skips the CR LF, which belongs to no line: a line's start + len stops before it.
    pos = end + 2;
  }
  return out;
}

// Finds the last line that starts at or before the index. An index on a wrap boundary therefore
// belongs to the later line, and one past the end to the last line.
std::size_t EditState::LineOf(std::size_t index) const {
  std::size_t line = 0;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i].start <= index) line = i;
  return line;
}

// The x of the line's first character in client coordinates, scroll included. A line wider than
// the rectangle gets no centre or right offset and starts at the left edge.
int EditState::LineX0(const EditLine& l) const {
  const RECT f = Format();
  const DWORD style = Style();
  const int w = measure.Width(Shown(l.start, l.len));
  int x = f.left;
  if (style & ES_CENTER) x += std::max(0, (f.right - f.left - w) / 2);
  else if (style & ES_RIGHT) x += std::max(0, f.right - f.left - w);
  return x - xScroll;
}

POINT EditState::PosOf(std::size_t index) const {
  const std::size_t li = LineOf(index);
  const EditLine& l = lines[li];
  // An index inside the line break is drawn at the end of its line.
  const std::size_t n = std::min(index - l.start, l.len);
  const RECT f = Format();
  // Computed in signed 64-bit numbers, because a line above topLine has a negative distance that
  // would wrap in size_t.
  const LONG y = f.top + static_cast<LONG>((static_cast<long long>(li) - static_cast<long long>(topLine)) * LineHeight());
  return {LineX0(l) + measure.Width(Shown(l.start, n)), y};
}

std::size_t EditState::IndexAt(POINT p) const {
  const RECT f = Format();
  long long row = static_cast<long long>(topLine) + (p.y - f.top) / LineHeight();
  // Division truncates towards zero, so a point 5 pixels above the rectangle would still count as
  // the top line. Naming the line before it lets a drag above the text scroll up through
  // EditSetSel.
  if (p.y < f.top) row = static_cast<long long>(topLine) - 1;
  row = std::clamp<long long>(row, 0, static_cast<long long>(lines.size()) - 1);
  const EditLine& l = lines[static_cast<std::size_t>(row)];
  const int x = p.x - LineX0(l);
  std::size_t best = 0;
  // Compares the distance from x to the end of each prefix, starting with the empty one. The
  // strict comparison below keeps the earlier index on a tie, and a point outside the line gives
  // one of its ends.
  int bestDist = x < 0 ? -x : x;
  for (std::size_t i = 1; i <= l.len; ++i) {
    const int d = std::abs(measure.Width(Shown(l.start, i)) - x);
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return l.start + best;
}

// Scrolls so that the caret is visible; true when anything moved.
bool EditState::ScrollToCaret() {
  bool moved = false;
  const std::size_t line = LineOf(caret);
  if (Multi()) {
    const std::size_t visible = VisibleLines();
    if (line < topLine) topLine = line, moved = true;
    else if (line >= topLine + visible) topLine = line - visible + 1, moved = true;
  }
  if (!Wraps()) {
    const RECT f = Format();
    const int x = PosOf(caret).x;
    // PosOf already includes xScroll, so the overshoot is applied to it directly. With the right
    // edge at 100 and the caret at 105, xScroll grows by 6 and the caret lands on pixel 99.
    if (x < f.left) xScroll -= f.left - x, moved = true;
    else if (x > f.right - 1) xScroll += x - (f.right - 1), moved = true;
    if (xScroll < 0) xScroll = 0;
  }
  return moved;
}

// Sends a notification; false when the control did not survive it.
bool EditNotify(HWND h, WORD code) {
  SendCommandToParent(h, code);
  return IsWindow(h) != FALSE;
}

void EditRedraw(EditState& e) { InvalidateRect(e.hwnd, nullptr, TRUE); }

// The common path for selection changes. Ends past the text are clipped to it, and in "a\r\nb"
// index 2 becomes 1. Anchor and caret keep their order, so the caret may come before the anchor.
void EditSetSel(EditState& e, std::size_t anchor, std::size_t caret) {
  const std::size_t n = e.text.size();
  auto fix = [&](std::size_t i) {
    i = std::min(i, n);
    if (i > 0 && EditIsBreakAt(e.text, i - 1)) --i;  // never between CR and LF
    return i;
  };
  e.anchor = fix(anchor);
  e.caret = fix(caret);
  e.ScrollToCaret();
  EditRedraw(e);
}

// The text that typing or pasting may insert: case styles, digits only, one line.
bool EditFilterInput(EditState& e, std::u16string& s) {
  const DWORD style = e.Style();
  if (!e.Multi()) {
    const auto br = s.find_first_of(u"\r\n");
    if (br != std::u16string::npos) s.resize(br);
  }
  if (style & ES_NUMBER) {
    for (char16_t c : s)
      if (c < u'0' || c > u'9') return false;
  }
  if (!s.empty()) {
    if (style & ES_UPPERCASE) CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    else if (style & ES_LOWERCASE) CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
  }
  return true;
}

// Whether the text still fits where the control cannot scroll to show more.
bool EditFits(EditState& e, const std::u16string& t) {
  const DWORD style = e.Style();
  if (!e.Multi()) {
    if (style & ES_AUTOHSCROLL) return true;
    const RECT f = e.Format();
    return e.measure.Width(e.passwordChar ? std::u16string(t.size(), e.passwordChar) : t) <= f.right - f.left;
  }
  if (style & (ES_AUTOVSCROLL | WS_VSCROLL)) return true;
  return e.Layout(t).size() <= e.VisibleLines();
}

// Replaces the selection. user: the text came from typing or pasting (limit, fit and
// EN_MAXTEXT apply). Sends EN_UPDATE before the redraw and EN_CHANGE after it. Returns false
// when the control is gone.
bool EditReplaceSel(EditState& e, std::u16string s, bool undoable, bool user) {
  const HWND h = e.hwnd;
  const std::size_t a = e.SelMin(), b = e.SelMax();
  // Counts the selected characters as already gone: limit 10, text 8 and selection 3 leave room
  // for 5. The comparison comes first because the subtraction would wrap when the remaining text
  // is longer than the limit. It applies to callers with user false too.
  const std::size_t room = e.limit > e.text.size() - (b - a) ? e.limit - (e.text.size() - (b - a)) : 0;
  bool full = false;
  if (s.size() > room) {
    s.resize(room);
    if (!s.empty() && s.back() == u'\r') s.pop_back();  // never half a line break
    full = true;
  }
  std::u16string next = e.text.substr(0, a) + s + e.text.substr(b);
  if (user && !s.empty() && !EditFits(e, next)) {
    s.clear();
    full = true;
  }
  // Typing that cannot go in leaves the text and the selection alone.
  if (full && s.empty()) return EditNotify(h, EN_MAXTEXT);
  // Nothing to insert and nothing to remove, so the undo copy, the modified flag and the parent
  // are left alone.
  if (s.empty() && a == b) return true;
  next = e.text.substr(0, a) + s + e.text.substr(b);
  if (undoable) {
    e.undoText = e.text;
    e.undoAnchor = e.anchor;
    e.undoCaret = e.caret;
    e.canUndo = true;
  }
  e.text = std::move(next);
  // The new selection is empty and sits after the inserted text. Both ends have to be reset before
  // Relayout and ScrollToCaret, as the old ones may lie past the new end.
  e.anchor = e.caret = a + s.size();
  e.modified = true;
  e.Relayout();
  e.ScrollToCaret();
  if (full && !EditNotify(h, EN_MAXTEXT)) return false;
  // The order matters to the parent: EN_UPDATE arrives with the text changed but not yet drawn,
  // and EN_CHANGE after UpdateWindow has painted it. Each result is tested before the state is
  // used again.
  if (!EditNotify(h, EN_UPDATE)) return false;
  EditRedraw(e);
  UpdateWindow(h);
  return EditNotify(h, EN_CHANGE);
}

void EditCopy(EditState& e) {
  // A masked text must not reach the clipboard. The empty-selection test also keeps the clipboard
  // from being emptied for nothing.
  if (e.passwordChar || e.SelMin() == e.SelMax()) return;
  const std::u16string s = e.text.substr(e.SelMin(), e.SelMax() - e.SelMin());
  if (!OpenClipboard(e.hwnd)) return;
  EmptyClipboard();
  if (HGLOBAL g = win32::GlobalCopyOf(s.c_str(), (s.size() + 1) * sizeof(char16_t)))
    SetClipboardData(CF_UNICODETEXT, g);
  CloseClipboard();
}

bool EditPaste(EditState& e) {
  if (e.ReadOnly()) return true;
  std::u16string s;
  if (!OpenClipboard(e.hwnd)) return true;
  if (HANDLE g = GetClipboardData(CF_UNICODETEXT)) {
    const auto* p = static_cast<const char16_t*>(GlobalLock(g));
    const std::size_t n = GlobalSize(g) / sizeof(char16_t);
    // The search for the terminator is bounded by the block's size, so a block without one is read
    // up to its end and no further.
    if (p) s.assign(p, std::find(p, p + n, u'\0'));
    GlobalUnlock(g);
  }
  // Closed before the text is inserted, so that the parent's handlers for the notifications do not
  // run while this control holds the clipboard open.
  CloseClipboard();
  if (s.empty()) return true;
  if (!EditFilterInput(e, s)) {
    MessageBeep(MB_OK);
    return true;
  }
  return EditReplaceSel(e, s, true, true);
}

// Swapping instead of copying makes a second undo redo the change: after typing turned "abc" into
// "abcd", undo gives "abc" and another undo "abcd" again. The result says whether there was
// something to undo, not whether the control survived.
bool EditUndo(EditState& e) {
  if (!e.canUndo) return false;
  std::swap(e.text, e.undoText);
  std::swap(e.anchor, e.undoAnchor);
  std::swap(e.caret, e.undoCaret);
  e.modified = true;
  e.Relayout();
  e.ScrollToCaret();
  const HWND h = e.hwnd;
  if (!EditNotify(h, EN_UPDATE)) return true;
  EditRedraw(e);
  UpdateWindow(h);
  EditNotify(h, EN_CHANGE);
  return true;
}

// Steps over a CR LF pair as one character: in "a\r\nb" index 3 goes to 1. EditNextIndex does the
// same the other way, from 1 to 3.
std::size_t EditPrevIndex(const EditState& e, std::size_t i) {
  if (i == 0) return 0;
  return i >= 2 && EditIsBreakAt(e.text, i - 2) ? i - 2 : i - 1;
}

std::size_t EditNextIndex(const EditState& e, std::size_t i) {
  if (i >= e.text.size()) return e.text.size();
  return EditIsBreakAt(e.text, i) ? i + 2 : i + 1;
}

// Skips the rest of the word, then the delimiters after it, so it stops at the start of the next
// word: in "one  two" from 0 to 5. Line breaks count as delimiters, so the move crosses lines.
std::size_t EditWordRight(const EditState& e, std::size_t i) {
  const auto& t = e.text;
  while (i < t.size() && !EditIsDelimiter(t[i])) ++i;
  while (i < t.size() && EditIsDelimiter(t[i])) ++i;
  return i;
}

// Skips delimiters first and the word second, the reverse of EditWordRight: from 5 in "one  two"
// it reaches 0, from 8 it reaches 5.
std::size_t EditWordLeft(const EditState& e, std::size_t i) {
  const auto& t = e.text;
  while (i > 0 && EditIsDelimiter(t[i - 1])) --i;
  while (i > 0 && !EditIsDelimiter(t[i - 1])) --i;
  return i;
}

void EditMoveCaret(EditState& e, std::size_t to, bool extend) {
  EditSetSel(e, extend ? e.anchor : to, to);
}

bool EditKeyDown(EditState& e, int vk) {
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  const bool hasSel = e.SelMin() != e.SelMax();
  const std::size_t line = e.LineOf(e.caret);
  switch (vk) {
    case VK_LEFT:
      // Without Shift, an arrow key on a selection only collapses it to the end on that side; the
      // caret does not step further.
      if (!shift && hasSel) EditMoveCaret(e, e.SelMin(), false);
      else EditMoveCaret(e, ctrl ? EditWordLeft(e, e.caret) : EditPrevIndex(e, e.caret), shift);
      return true;
    case VK_RIGHT:
      if (!shift && hasSel) EditMoveCaret(e, e.SelMax(), false);
      else EditMoveCaret(e, ctrl ? EditWordRight(e, e.caret) : EditNextIndex(e, e.caret), shift);
      return true;
    case VK_HOME:
      EditMoveCaret(e, ctrl ? 0 : e.lines[line].start, shift);
      return true;
    case VK_END:
      EditMoveCaret(e, ctrl ? e.text.size() : e.lines[line].start + e.lines[line].len, shift);
      return true;
    case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: {
      if (!e.Multi()) {  // a single line moves as Left/Right do
        return vk == VK_UP || vk == VK_DOWN ? EditKeyDown(e, vk == VK_UP ? VK_LEFT : VK_RIGHT) : true;
      }
      // A page is one line less than what is visible, so a line of the old page stays on screen.
      const std::size_t step = vk == VK_UP || vk == VK_DOWN ? 1 : std::max<std::size_t>(1, e.VisibleLines() - 1);
      const bool up = vk == VK_UP || vk == VK_PRIOR;
      const std::size_t target = up ? (line >= step ? line - step : 0) : std::min(line + step, e.lines.size() - 1);
      POINT p = e.PosOf(e.caret);
      const long long dy = (static_cast<long long>(target) - static_cast<long long>(line)) * e.LineHeight();
      const std::size_t oldTop = e.topLine;
      if (target < e.topLine || target >= e.topLine + e.VisibleLines()) {
        e.topLine = up ? target : target - std::min(target, e.VisibleLines() - 1);
      }
      p.y += static_cast<LONG>(dy) - static_cast<LONG>((static_cast<long long>(e.topLine) - static_cast<long long>(oldTop)) * e.LineHeight());
      EditMoveCaret(e, e.IndexAt(p), shift);
      return true;
    }
    case VK_DELETE:
      if (e.ReadOnly()) return true;
      if (shift) {  // Shift+Del cuts
        EditCopy(e);
        EditReplaceSel(e, u"", true, false);
        return true;
      }
      // Selects the next character, or a whole line break, so that EditReplaceSel removes it. At
      // the end of the text the selection stays empty and nothing happens.
      if (!hasSel) e.caret = EditNextIndex(e, e.caret);
      if (e.SelMin() != e.SelMax()) EditReplaceSel(e, u"", true, false);
      return true;
    case VK_INSERT:
      if (ctrl) EditCopy(e);
      else if (shift) EditPaste(e);
      return true;
    default:
      return false;
  }
}

void EditChar(EditState& e, char16_t c) {
  // These codes come before the read-only test below, so copying and selecting everything work in
  // a read-only control. Pasting and cutting make that test themselves.
  switch (c) {
    case 0x03: EditCopy(e); return;                                  // Ctrl+C
    case 0x16: EditPaste(e); return;                                 // Ctrl+V
    case 0x18:                                                       // Ctrl+X
      if (e.ReadOnly() || e.passwordChar) return;
      EditCopy(e);
      EditReplaceSel(e, u"", true, false);
      return;
    case 0x1A: EditUndo(e); return;                                  // Ctrl+Z
    case 0x01: EditSetSel(e, 0, e.text.size()); return;              // Ctrl+A
    default: break;
  }
  if (e.ReadOnly()) {
    MessageBeep(MB_OK);
    return;
  }
  if (c == 0x08) {  // Backspace
    if (e.SelMin() == e.SelMax()) {
      if (e.caret == 0) return;
      // Extends the selection back over one character or one line break and lets EditReplaceSel
      // delete it, as Delete does with the caret.
      e.anchor = EditPrevIndex(e, e.caret);
    }
    EditReplaceSel(e, u"", true, false);
    return;
  }
  std::u16string s;
  // Enter arrives as a lone CR but is stored as CR LF, the form Layout recognises as a line break.
  if (c == u'\r') {
    if (!e.Multi()) return;
    s = u"\r\n";
  } else if (c == u'\t') {
    if (!e.Multi()) return;
    s = u"\t";
  } else if (c < 0x20 || c == 0x7F) {  // other control characters (0x7F: Ctrl+Backspace)
    return;
  } else {
    s.assign(1, c);
    if (!EditFilterInput(e, s)) {
      MessageBeep(MB_OK);
      return;
    }
  }
  EditReplaceSel(e, s, true, true);
}

void EditSetMargins(EditState& e, WPARAM which, int left, int right) {
  // Font-based margins set both sides and replace the values passed in: an average character width
  // of 7 gives 3 pixels on each.
  if (which == EC_USEFONTINFO) {
    left = right = std::max<int>(1, e.measure.Metrics().tmAveCharWidth / 2);
    which = EC_LEFTMARGIN | EC_RIGHTMARGIN;
  }
  if (which & EC_LEFTMARGIN) e.leftMargin = std::max(0, left);
  if (which & EC_RIGHTMARGIN) e.rightMargin = std::max(0, right);
  e.Relayout();
  EditRedraw(e);
}

void EditPaint(EditState& e) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(e.hwnd, &ps);
  if (!dc) return;
  const DWORD style = e.Style();
  const bool enabled = !(style & WS_DISABLED);
  const UINT colorMsg = e.ReadOnly() || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  HBRUSH bg = ControlColorBrush(e.hwnd, dc, colorMsg);
  RECT client{};
  GetClientRect(e.hwnd, &client);
  FillRect(dc, &client, bg);
  HGDIOBJ oldFont = SelectObject(dc, e.font ? e.font : ControlDefaultFont());
  // Follows ControlColorBrush so that a disabled control is grey whatever text colour the parent
  // chose. The colour is read back next, to be restored after each selected part.
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  const COLORREF text = GetTextColor(dc);
  SetBkMode(dc, TRANSPARENT);
  const RECT f = e.Format();
  const bool showSel = e.focused || (style & ES_NOHIDESEL);
  // One line more than fits whole, so that a line cut off by the bottom edge is painted too.
  const std::size_t visible = e.VisibleLines() + 1;
  for (std::size_t li = e.topLine; li < e.lines.size() && li < e.topLine + visible; ++li) {
    const EditLine& l = e.lines[li];
    const POINT at = e.PosOf(l.start);
    const std::u16string shown = e.Shown(l.start, l.len);
    TextOutW(dc, at.x, at.y, shown.c_str(), static_cast<int>(shown.size()));
    // Clips the selection to this line. The line break lies outside start + len, so it is not
    // highlighted.
    const std::size_t a = std::max(e.SelMin(), l.start), b = std::min(e.SelMax(), l.start + l.len);
    if (showSel && a < b) {
      // The selected part is drawn a second time over its highlight. Both edges are measured from
      // the start of the line, so they agree with the positions PosOf gives.
      const int x0 = at.x + e.measure.Width(e.Shown(l.start, a - l.start));
      const int x1 = at.x + e.measure.Width(e.Shown(l.start, b - l.start));
      const RECT sel{x0, at.y, x1, at.y + e.LineHeight()};
      FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      const std::u16string part = e.Shown(a, b - a);
      TextOutW(dc, x0, at.y, part.c_str(), static_cast<int>(part.size()));
      SetTextColor(dc, text);
    }
  }
  // The caret is painted as a bar one pixel wide and shows only with focus and no selection, so
  // focus and caret changes have to invalidate the window.
  if (e.focused && e.SelMin() == e.SelMax()) {
    const POINT c = e.PosOf(e.caret);
    const RECT caret{c.x, c.y, c.x + 1, c.y + e.LineHeight()};
    if (caret.left >= f.left - 1 && caret.left <= f.right) FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
  // The control's font must not stay selected when the paint DC is given back.
  SelectObject(dc, oldFont);
  EndPaint(e.hwnd, &ps);
}

// Scrolls a multi-line control by lines; returns the lines moved. Scrolling stops once the last
// line reaches the bottom of the formatting rectangle; lastToTop (EM_LINESCROLL) lets it go on
// until the last line is at the top.
long long EditScrollLines(EditState& e, long long by, bool lastToTop = false) {
  const long long count = static_cast<long long>(e.lines.size());
  const long long last = lastToTop ? count - 1 : count - static_cast<long long>(e.VisibleLines());
  // Including topLine keeps a downward scroll from jumping back. With 20 lines and 5 visible, last
  // is 15; if EM_LINESCROLL went to 18, a line down moves 0 instead of -3. From 12, a page down
  // stops at 15 and reports 3.
  const long long highest = std::max({0LL, last, static_cast<long long>(e.topLine)});
  const long long top = std::clamp<long long>(static_cast<long long>(e.topLine) + by, 0, highest);
  const long long moved = top - static_cast<long long>(e.topLine);
  e.topLine = static_cast<std::size_t>(top);
  if (moved) EditRedraw(e);
  return moved;
}

long long EditScrollCode(EditState& e, int code) {
  const long long page = static_cast<long long>(e.VisibleLines());
  switch (code) {
    case kEditSbLineUp: return EditScrollLines(e, -1);
    case kEditSbLineDown: return EditScrollLines(e, 1);
    case kEditSbPageUp: return EditScrollLines(e, -page);
    case kEditSbPageDown: return EditScrollLines(e, page);
    case kEditSbTop: return EditScrollLines(e, -static_cast<long long>(e.topLine));
    // Asks for more lines than can be moved and leaves the stopping point to the clamp in
    // EditScrollLines.
    case kEditSbBottom: return EditScrollLines(e, static_cast<long long>(e.lines.size()));
    default: return 0;
  }
}

LRESULT EditGetLine(EditState& e, WPARAM line, LPARAM buffer) {
  auto* buf = reinterpret_cast<char16_t*>(buffer);
  if (!buf) return 0;
  // The caller puts the buffer's capacity in its first WORD, so it has to be read before the text
  // overwrites it. A line that fills the buffer gets no terminator: 5 characters with a capacity
  // of 5 are copied without a zero.
  WORD max = 0;
  std::memcpy(&max, buf, sizeof max);
  const std::size_t li = e.Multi() ? static_cast<std::size_t>(line) : 0;
  if (li >= e.lines.size()) return 0;
  const EditLine& l = e.lines[li];
  const std::size_t n = std::min<std::size_t>(l.len, max);
  std::copy_n(e.text.data() + l.start, n, buf);
  if (n < max) buf[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT EditLineLength(EditState& e, LPARAM index) {
  if (!e.Multi()) return static_cast<LRESULT>(e.text.size());
  if (index == -1) {  // the unselected characters of the lines the selection touches
    const EditLine& first = e.lines[e.LineOf(e.SelMin())];
    const EditLine& last = e.lines[e.LineOf(e.SelMax())];
    // Adds what lies before the selection on its first line to what lies after it on its last. For
    // "hello\r\nworld" with 2 to 9 selected that is 2 + (12 - 9) = 5.
    return static_cast<LRESULT>((e.SelMin() - first.start) + (last.start + last.len - std::min(e.SelMax(), last.start + last.len)));
  }
  const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(index), e.text.size());
  return static_cast<LRESULT>(e.lines[e.LineOf(i)].len);
}

LRESULT EditDlgCode(EditState& e, LPARAM lParam) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // A multi-line control with ES_WANTRETURN also claims Enter, which a dialog would otherwise use
  // for its default button. Other key presses, such as Tab, are left to the dialog.
  if (!e.Multi() || !(e.Style() & ES_WANTRETURN)) return code;
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  if (!msg || (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) || msg->message == WM_CHAR)
    code |= DLGC_WANTALLKEYS;
  return code;
}

LRESULT EditSetText(EditState& e, LPARAM lParam) {
  const auto* s = reinterpret_cast<const char16_t*>(lParam);
  e.text = s ? s : u"";
  // Offsets into the old text would be invalid now, so selection and scroll go back to the start.
  // The undo copy is dropped as well, so undo cannot bring the previous text back.
  e.anchor = e.caret = 0;
  e.topLine = 0;
  e.xScroll = 0;
  e.modified = false;
  e.canUndo = false;
  e.undoText.clear();
  e.Relayout();
  EditRedraw(e);
  // A multi-line control does not report text set by WM_SETTEXT.
  if (!e.Multi()) {
    const HWND h = e.hwnd;
    if (EditNotify(h, EN_UPDATE)) {
      UpdateWindow(h);
      EditNotify(h, EN_CHANGE);
    }
  }
  return TRUE;
}

LRESULT EditOnGetText(EditState& e, WPARAM capacity, LPARAM buffer) {
  auto* buf = reinterpret_cast<char16_t*>(buffer);
  if (!buf || capacity == 0) return 0;
  return static_cast<LRESULT>(win32::CopyToBuffer(buf, capacity, e.text));
}

LRESULT EditOnSetFont(EditState& e, WPARAM font, LPARAM redraw) {
  e.font = reinterpret_cast<HFONT>(font);
  // The measuring DC needs the new font before Relayout, which wraps by its text widths.
  e.measure.SetFont(e.font);
  e.Relayout();
  e.ScrollToCaret();
  if (LOWORD(static_cast<DWORD>(redraw))) EditRedraw(e);
  return 0;
}

LRESULT EditOnFocus(EditState& e, bool gained) {
  e.focused = gained;
  if (!gained) e.dragging = false;
  EditRedraw(e);
  // Sent last, because the parent may destroy the control in response and nothing here uses the
  // state afterwards.
  EditNotify(e.hwnd, gained ? EN_SETFOCUS : EN_KILLFOCUS);
  return 0;
}

LRESULT EditOnButtonDown(EditState& e, WPARAM keys, POINT p) {
  const HWND h = e.hwnd;
  if (GetFocus() != h) {
    SetFocus(h);
    // Moving the focus runs handlers in the parent and in the window that loses it, so the control
    // may be gone before the click is processed.
    if (!IsWindow(h)) return 0;
  }
  const std::size_t i = e.IndexAt(p);
  EditSetSel(e, (keys & MK_SHIFT) ? e.anchor : i, i);
  e.dragging = true;
  // Capture keeps mouse moves coming when the pointer leaves the control, which lets a drag scroll
  // the text.
  SetCapture(h);
  return 0;
}

LRESULT EditOnButtonUp(EditState& e) {
  if (e.dragging) {
    e.dragging = false;
    // Another window may have taken the capture during the drag; it is released only if this
    // control still holds it.
    if (GetCapture() == e.hwnd) ReleaseCapture();
  }
  return 0;
}

// Selects the word (or the run of spaces) under the point, within its line.
LRESULT EditOnDoubleClick(EditState& e, POINT p) {
  const auto& t = e.text;
  // Three classes: 2 for line breaks, 1 for spaces and tabs, 0 for the rest. The selection grows
  // while the class stays the same, so a click at index 5 in "one two" selects 4 to 7, and a line
  // break stops it.
  auto kind = [](char16_t c) { return c == u'\r' || c == u'\n' ? 2 : EditIsDelimiter(c) ? 1 : 0; };
  std::size_t a = e.IndexAt(p), b = a;
  // At the end of the text there is no character under the index, so the one before it decides.
  // Empty text counts as a line break and selects nothing.
  const int k = a < t.size() ? kind(t[a]) : (a > 0 ? kind(t[a - 1]) : 2);
  if (k != 2) {
    while (a > 0 && kind(t[a - 1]) == k) --a;
    while (b < t.size() && kind(t[b]) == k) ++b;
  }
  EditSetSel(e, a, b);
  return 0;
}

LRESULT EditOnMouseWheel(EditState& e, WPARAM w) {
  if (e.Multi()) {
    if (!EditNotify(e.hwnd, EN_VSCROLL)) return 0;
    // Only the sign of the wheel delta counts; a message moves three lines, fewer at either end of
    // the text.
    EditScrollLines(e, static_cast<SHORT>(HIWORD(w)) > 0 ? -3 : 3);
  }
  return 0;
}

LRESULT EditOnScrollBar(EditState& e, UINT m, WPARAM w) {
  if (!EditNotify(e.hwnd, m == kEditWmVScroll ? EN_VSCROLL : EN_HSCROLL)) return 0;
  if (m == kEditWmVScroll && e.Multi()) EditScrollCode(e, LOWORD(static_cast<DWORD>(w)));
  return 0;
}

LRESULT EditOnCut(EditState& e) {
  if (!e.ReadOnly() && !e.passwordChar) {
    EditCopy(e);
    EditReplaceSel(e, u"", true, false);
  }
  return 0;
}

// The window messages of the control; nothing for the others.
std::optional<LRESULT> EditWindowMessage(EditState& e, UINT m, WPARAM w, LPARAM l) {
  const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  switch (m) {
    case WM_PAINT: EditPaint(e); return 0;
    // Claims the background as erased, since EditPaint fills the whole client area itself; this
    // avoids a flicker between the two.
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT: return EditSetText(e, l);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e.text.size());
    case WM_GETTEXT: return EditOnGetText(e, w, l);
    case WM_SETFONT: return EditOnSetFont(e, w, l);
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e.font);
    // Size and style both decide the wrap width, so the lines are rebuilt before the caret is
    // brought back into view.
    case WM_SIZE: case WM_STYLECHANGED:
      e.Relayout();
      e.ScrollToCaret();
      EditRedraw(e);
      return 0;
    case WM_ENABLE: EditRedraw(e); return 0;
    case WM_GETDLGCODE: return EditDlgCode(e, l);
    case WM_SETFOCUS: return EditOnFocus(e, true);
    case WM_KILLFOCUS: return EditOnFocus(e, false);
    case WM_KEYDOWN:
      if (EditKeyDown(e, static_cast<int>(w))) return 0;
      return std::nullopt;  // keys the control does not take go to the default procedure
    case WM_CHAR: EditChar(e, static_cast<char16_t>(w)); return 0;
    case WM_LBUTTONDOWN: return EditOnButtonDown(e, w, p);
    case WM_MOUSEMOVE:
      if (e.dragging && GetCapture() == e.hwnd) EditSetSel(e, e.anchor, e.IndexAt(p));
      return 0;
    case WM_LBUTTONUP: return EditOnButtonUp(e);
    case WM_LBUTTONDBLCLK: return EditOnDoubleClick(e, p);
    case WM_MOUSEWHEEL: return EditOnMouseWheel(e, w);
    case kEditWmVScroll: case kEditWmHScroll: return EditOnScrollBar(e, m, w);
    case WM_CUT: return EditOnCut(e);
    case WM_COPY: EditCopy(e); return 0;
    case WM_PASTE: EditPaste(e); return 0;
    case WM_CLEAR:
      if (!e.ReadOnly()) EditReplaceSel(e, u"", true, false);
      return 0;
    case WM_UNDO: return EditUndo(e) ? TRUE : FALSE;
    default: return std::nullopt;
  }
}

LRESULT EditOnGetSel(EditState& e, WPARAM start, LPARAM end) {
  const DWORD a = static_cast<DWORD>(e.SelMin()), b = static_cast<DWORD>(e.SelMax());
  if (start) *reinterpret_cast<DWORD*>(start) = a;
  if (end) *reinterpret_cast<DWORD*>(end) = b;
  // The packed result has 16 bits for each end, so larger offsets give -1 and have to be read
  // through the two pointers.
  return a > 0xFFFF || b > 0xFFFF ? -1 : static_cast<LRESULT>(MAKELONG(static_cast<WORD>(a), static_cast<WORD>(b)));
}

// Start -1 takes the selection away (the caret stays); a negative end is the end of the text.
LRESULT EditOnSetSel(EditState& e, WPARAM w, LPARAM l) {
  // Narrowed to int first, so that -1 is recognised whether the caller passed it as 32 or 64 bits.
  // Start 0 with end -1 selects the whole text and leaves the caret at its end.
  const auto start = static_cast<INT_PTR>(static_cast<int>(w)), end = static_cast<INT_PTR>(static_cast<int>(l));
  if (start == -1) {
    EditSetSel(e, e.caret, e.caret);
    return 0;
  }
  const std::size_t n = e.text.size();
  const std::size_t a = start < 0 ? n : static_cast<std::size_t>(start);
  const std::size_t b = end < 0 ? n : static_cast<std::size_t>(end);
  EditSetSel(e, a, b);
  return 0;
}

LRESULT EditOnLineScroll(EditState& e, WPARAM columns, LPARAM lines) {
  if (!e.Multi()) return FALSE;
  EditScrollLines(e, static_cast<int>(lines), true);
  if (!e.Wraps()) {
    // Columns are turned into pixels by the average character width, so the distance is
    // approximate in a proportional font. A wrapping control has no horizontal scroll to change.
    e.xScroll = std::max(0, e.xScroll + static_cast<int>(columns) * std::max<int>(1, e.measure.Metrics().tmAveCharWidth));
    EditRedraw(e);
  }
  return TRUE;
}

// The line and page codes only.
LRESULT EditOnScroll(EditState& e, WPARAM w) {
  const int code = static_cast<int>(w);
  if (!e.Multi() || code < kEditSbLineUp || code > kEditSbPageDown) return FALSE;
  const long long moved = EditScrollCode(e, code);
  // The low word is the signed number of lines moved, so a scroll up by 3 appears as 0xFFFD; the
  // high word marks the message as handled.
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(moved), TRUE));
}

void EditSetStyleBit(EditState& e, DWORD bit, bool on) {
  const DWORD style = e.Style();
  SetWindowLongPtrW(e.hwnd, GWL_STYLE, on ? (style | bit) : (style & ~bit));
}

LRESULT EditOnSetRect(EditState& e, UINT m, LPARAM l) {
  const auto* r = reinterpret_cast<const RECT*>(l);
  // A null pointer drops the set rectangle, and Format goes back to the client area.
  e.formatRectSet = r != nullptr;
  if (r) e.formatRect = *r;
  e.Relayout();
  if (m == EM_SETRECT) EditRedraw(e);
  return 0;
}

// The edit control's own messages; nothing for the others.
std::optional<LRESULT> EditControlMessage(EditState& e, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case EM_UNDO: return EditUndo(e) ? TRUE : FALSE;
    case EM_CANUNDO: return e.canUndo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      e.canUndo = false;
      e.undoText.clear();
      return 0;
    case EM_GETSEL: return EditOnGetSel(e, w, l);
    case EM_SETSEL: return EditOnSetSel(e, w, l);
    case EM_REPLACESEL: {
      const auto* s = reinterpret_cast<const char16_t*>(l);
      // The flag in w decides whether the change can be undone. With user false the text skips the
      // fit test, and the input filter is not run on it.
      EditReplaceSel(e, s ? s : u"", w != 0, false);
      return 0;
    }
    case EM_GETMODIFY: return e.modified ? TRUE : FALSE;
    case EM_SETMODIFY: e.modified = w != 0; return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(e.lines.size());
    case EM_LINEINDEX: {
      const std::size_t li = static_cast<int>(w) < 0 ? e.LineOf(e.caret) : static_cast<std::size_t>(w);
      return li < e.lines.size() ? static_cast<LRESULT>(e.lines[li].start) : -1;
    }
    case EM_LINELENGTH: return EditLineLength(e, static_cast<int>(w));
    case EM_LINEFROMCHAR: {
      const std::size_t i = static_cast<int>(w) < 0 ? e.SelMin() : std::min<std::size_t>(w, e.text.size());
      return static_cast<LRESULT>(e.LineOf(i));
    }
    case EM_GETLINE: return EditGetLine(e, w, l);
    case EM_GETFIRSTVISIBLELINE:
      if (e.Multi()) return static_cast<LRESULT>(e.topLine);
      // A single-line control has no first line to report, so it gives the index of the first
      // visible character, which is above 0 once the text has scrolled sideways.
      return static_cast<LRESULT>(e.IndexAt({e.Format().left, e.Format().top}));
    case EM_LINESCROLL: return EditOnLineScroll(e, w, l);
    case EM_SCROLL: return EditOnScroll(e, w);
    case EM_SCROLLCARET:
      if (e.ScrollToCaret()) EditRedraw(e);
      return TRUE;
    case EM_LIMITTEXT:  // 0: the largest limit of the kind, reported as -1 for multi-line
      if (w != 0) e.limit = static_cast<std::size_t>(w);
      else e.limit = e.Multi() ? std::numeric_limits<std::size_t>::max() : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return e.limit == std::numeric_limits<std::size_t>::max() ? -1 : static_cast<LRESULT>(e.limit);
    case EM_SETPASSWORDCHAR:
      e.passwordChar = static_cast<char16_t>(w);
      // The style bit follows the character, so a zero character removes both the masking and
      // ES_PASSWORD.
      EditSetStyleBit(e, ES_PASSWORD, e.passwordChar != 0);
      e.Relayout();
      EditRedraw(e);
      return 0;
    case EM_GETPASSWORDCHAR: return e.passwordChar;
    case EM_SETREADONLY:
      EditSetStyleBit(e, ES_READONLY, w != 0);
      EditRedraw(e);
      return TRUE;
    case EM_SETMARGINS:
      EditSetMargins(e, w, static_cast<SHORT>(LOWORD(static_cast<DWORD>(l))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(l))));
      return 0;
    case EM_GETMARGINS:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(e.leftMargin), static_cast<WORD>(e.rightMargin)));
    case EM_GETRECT:
      if (auto* r = reinterpret_cast<RECT*>(l)) *r = e.Format();
      return 0;
    case EM_SETRECT: case EM_SETRECTNP: return EditOnSetRect(e, m, l);
    case EM_POSFROMCHAR: {
      if (w >= e.text.size()) return -1;
      const POINT p = e.PosOf(static_cast<std::size_t>(w));
      // Positions scrolled out above or to the left are negative; they survive the cut to 16 bits
      // if the caller reads the words as signed.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    }
    case EM_CHARFROMPOS: {
      const std::size_t i = e.IndexAt({GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(i), static_cast<WORD>(e.LineOf(i))));
    }
    default: return std::nullopt;
  }
}

LRESULT EditMessage(EditState& e, UINT m, WPARAM w, LPARAM l) {
  // The optional tells a handled message whose result is 0 from one that was not taken, which goes
  // on to the next handler.
  if (auto r = EditWindowMessage(e, m, w, l)) return *r;
  if (auto r = EditControlMessage(e, m, w, l)) return *r;
  return DefWindowProcW(e.hwnd, m, w, l);
}

}  // namespace

LRESULT CALLBACK EditWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  EditState* e = ControlStateFor<EditState>(h, m, w, l, &result);
  // With no state to work on, the answer is the one ControlStateFor left in result.
  if (!e) return result;
  if (m == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
    if (static_cast<DWORD>(cs->style) & ES_PASSWORD) e->passwordChar = u'*';
    // A pointer value of 0xFFFF or less is a resource ordinal, not an address, and must not be
    // read as text.
    if (cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) > 0xFFFF) e->text = cs->lpszName;
    // The first layout, needed before a message asks for a position. The initial text is set
    // without notifications and leaves the modified flag clear.
    e->Relayout();
    return 0;
  }
  return EditMessage(*e, m, w, l);
}

}  // namespace win32::user
