// The toolbar: button model, layout, messages and input.
#include "win32/toolbar.h"

#include <algorithm>
#include <cstring>

#include "bar_common.h"
#include "bitmap_resource.h"
#include "comctl_internal.h"
#include "toolbar_internal.h"
#include "win32/gdi_bitmap.h"
#include "win32/resources.h"
#include "win32/tooltip.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::comctl {

namespace {

constexpr int kToolbarPadX = 7;         // around the image: a 16 x 15 image gives a 23 x 22 button
constexpr int kToolbarPadY = 7;
constexpr int kToolbarTextMargin = 6;   // text to the button's sides
constexpr int kToolbarSepWidth = 8;
constexpr UINT kToolbarPrintClient = 0x0318;  // WM_PRINTCLIENT
constexpr UINT kToolbarMouseLeave = 0x02A3;   // WM_MOUSELEAVE
constexpr UINT_PTR kToolbarHotTimer = 1;      // checks whether the mouse left a hot toolbar
constexpr UINT kToolbarHotCheck = 100;

// One bitmap n images wide is enough, because ImageList_Add cuts it by the list's image width.
// Callers pass the difference between wanted and present images, which may be zero or less. The
// screen DC matters: a bitmap made for a fresh memory DC would be monochrome.
void AddBlankImages(HIMAGELIST il, SIZE size, int n) {
  if (n <= 0) return;
  const win32::ScopedGdiObject blank(
      CreateCompatibleBitmap(win32::ScopedGetDC(nullptr).get(), size.cx * n, size.cy));
  ImageList_Add(il, blank.get(), nullptr);
}

// Tells a text pointer in iString from an index into strings_. The value -1 means no string and
// has to be excluded by itself, since as an address it lies far above the resource range.
bool ToolbarIsStringPointer(INT_PTR v) { return v != -1 && !IS_INTRESOURCE(reinterpret_cast<const void*>(v)); }

}  // namespace

// Destroys the list the toolbar made itself, even if the caller has since set another; lists that
// came from the caller are left alone.
Toolbar::~Toolbar() {
  if (ownImages_) ImageList_Destroy(ownImages_);
}

// ---- Layout -------------------------------------------------------------------------------

bool Toolbar::ShowsText(const ToolbarButton& b) const {
  if (maxTextRows_ <= 0 || b.text.empty() || b.Separator()) return false;
  // In a list-style toolbar with mixed buttons, text alone is not enough: the button must ask for
  // it with BTNS_SHOWTEXT.
  if ((Style() & TBSTYLE_LIST) && (exStyle_ & TBSTYLE_EX_MIXEDBUTTONS)) return (b.style & BTNS_SHOWTEXT) != 0;
  return true;
}

// Zero when no visible button shows text, so that UniformSize() reserves no line for it.
int Toolbar::TextHeight() const {
  for (const auto& b : buttons_)
    if (b.Visible() && ShowsText(b)) return FontHeight(hwnd_, Font());
  return 0;
}

// Callers use just the width; the height here leaves the text out, and UniformSize() works out the
// real one. An image 16 wide with a text of 40 below it gives max(16 + 7, 40 + 6) = 46.
SIZE Toolbar::ContentSize(const ToolbarButton& b) const {
  SIZE s{bitmapSize_.cx + kToolbarPadX, bitmapSize_.cy + kToolbarPadY};
  if (!ShowsText(b)) return s;
  const int tw = MeasureText(hwnd_, Font(), b.text).cx;
  if (Style() & TBSTYLE_LIST)
    s.cx += kToolbarListGap + tw;
  else
    s.cx = std::max<LONG>(s.cx, tw + kToolbarTextMargin);
  return s;
}

// The size shared by the buttons: the widest one that is not autosized sets the width, and all
// rows get the same height. buttonSize_ acts as a lower limit, so a size set too small for the
// content does not cut it.
SIZE Toolbar::UniformSize() const {
  const int th = TextHeight();
  SIZE s{bitmapSize_.cx + kToolbarPadX, bitmapSize_.cy + kToolbarPadY};
  if (th > 0) {
    if (Style() & TBSTYLE_LIST)
      s.cy = std::max<LONG>(bitmapSize_.cy, th) + kToolbarPadY;
    else
      s.cy += kToolbarTextGap + th;
  }
  for (const auto& b : buttons_)
    if (b.Visible() && !b.Separator() && !(b.style & BTNS_AUTOSIZE)) s.cx = std::max(s.cx, ContentSize(b).cx);
  s.cx = std::max(s.cx, buttonSize_.cx);
  s.cy = std::max(s.cy, buttonSize_.cy);
  return s;
}

int Toolbar::ArrowWidth(const ToolbarButton& b) const {
  // A separate arrow needs the extended style as well as BTNS_DROPDOWN; a whole-dropdown button is
  // one piece and gets its extra room in ButtonWidth().
  const bool split = (exStyle_ & TBSTYLE_EX_DRAWDDARROWS) && (b.style & BTNS_DROPDOWN) && !(b.style & BTNS_WHOLEDROPDOWN);
  return split ? kToolbarSplitArrow : 0;
}

int Toolbar::ButtonWidth(const ToolbarButton& b, SIZE uniform) const {
  // A width set with TB_SETBUTTONINFOW is final: no room for an arrow is added to it.
  if (b.cx > 0) return b.cx;
  int w = (b.style & BTNS_AUTOSIZE) ? ContentSize(b).cx : uniform.cx;
  if (b.style & BTNS_WHOLEDROPDOWN) w += kToolbarWholeArrow;
  return w + ArrowWidth(b);
}

// A separator has no picture, so its image field holds its width; zero or less means the default.
int Toolbar::SeparatorWidth(const ToolbarButton& b) const { return b.image > 0 ? b.image : kToolbarSepWidth; }

int Toolbar::TopMargin() const { return (Style() & CCS_NODIVIDER) ? 0 : 2; }

// Turns the wrap flags into rectangles; it does not decide where rows break. With a uniform size
// of 23 x 22, no indent and a top margin of 2, buttons A, B (wrap) and C get 0,2,23,24 then
// 23,2,46,24 and 0,24,23,46.
void Toolbar::Layout() {
  const SIZE uni = UniformSize();
  int x = indent_, y = TopMargin();
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto& b = buttons_[i];
    if (!b.Visible()) {
      // An empty rectangle holds no point, and its width reads as zero in TB_GETBUTTONINFOW.
      b.rect = {};
      continue;
    }
    const int w = b.Separator() ? SeparatorWidth(b) : ButtonWidth(b, uni);
    b.rect = {x, y, x + w, y + uni.cy};
    x += w;
    if (b.state & TBSTATE_WRAP) {
      // A wrap flag on the last visible button must not open an empty row.
      const bool more = std::any_of(buttons_.begin() + static_cast<std::ptrdiff_t>(i) + 1, buttons_.end(),
                                    [](const ToolbarButton& n) { return n.Visible(); });
      if (more) {
        x = indent_;
        y += uni.cy;
      }
    }
  }
}

// Entry i belongs to button i, and hidden buttons count as 0. Measuring text is the slow part, so
// TB_SETROWS gets the widths once and then tries many row widths with them.
std::vector<int> Toolbar::Widths() const {
  const SIZE uni = UniformSize();
  std::vector<int> widths;
  widths.reserve(buttons_.size());
  for (const auto& b : buttons_)
    widths.push_back(!b.Visible() ? 0 : b.Separator() ? SeparatorWidth(b) : ButtonWidth(b, uni));
  return widths;
}

// Sets the wrap flags for a row width and forgets the earlier ones; Layout() must follow. With
// three buttons of 23 and a width of 60, the third would end at 69, so the second gets the flag.
void Toolbar::WrapAt(int width, const std::vector<int>& widths) {
  int x = indent_;
  ToolbarButton* previous = nullptr;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto& b = buttons_[i];
    b.state &= static_cast<BYTE>(~TBSTATE_WRAP);
    if (!b.Visible()) continue;
    const int w = widths[i];
    // The first test keeps a row from breaking before its first button, so one wider than the
    // toolbar still gets placed.
    if (x > indent_ && x + w > width) {
      if (b.Separator()) {  // the row ends at the separator, which takes no room
        b.state |= TBSTATE_WRAP;
        x = indent_;
        previous = nullptr;
        continue;
      }
      if (previous) previous->state |= TBSTATE_WRAP;
      x = indent_;
    }
    x += w;
    // The flag has to go on a visible button, because Layout() and Rows() skip hidden ones
    // together with their flags.
    previous = &b;
  }
}

// Counts from the flags and not from the rectangles, so TB_SETROWS can ask right after WrapAt()
// without a layout. Hidden buttons open no row, and an empty toolbar counts as one.
int Toolbar::Rows() const {
  int rows = 0;
  bool rowOpen = false;
  for (const auto& b : buttons_) {
    if (!b.Visible()) continue;
    if (!rowOpen) {
      ++rows;
      rowOpen = true;
    }
    if (b.state & TBSTATE_WRAP) rowOpen = false;
  }
  return std::max(rows, 1);
}

// Reads the rectangles of the last Layout(). It measures from the origin, so the indent and the
// top margin are part of it.
SIZE Toolbar::Extent() const {
  SIZE s{0, 0};
  for (const auto& b : buttons_)
    if (b.Visible()) {
      s.cx = std::max(s.cx, b.rect.right);
      s.cy = std::max(s.cy, b.rect.bottom);
    }
  return s;
}

void Toolbar::FitToParent() {
  // Resizing the window brings WM_SIZE, whose handler calls this method again; the flag ends that
  // circle.
  if (fitting_) return;
  fitting_ = true;
  // An empty toolbar still gets the height of one row.
  const int height = std::max<int>(Extent().cy, TopMargin() + UniformSize().cy);
  // CCS_BOTTOM consists of the bits of CCS_TOP and CCS_NOMOVEY, so masking with it yields the
  // whole placement. No bit at all counts as the top.
  const DWORD place = Style() & CCS_BOTTOM;
  FitBarToParent(hwnd_, height, place == 0 || place == CCS_TOP);
  fitting_ = false;
}

// To be called after anything that affects the buttons' places. The order matters: the wrap flags
// feed the layout, and the tooltip's tools take their rectangles from it.
void Toolbar::Changed() {
  if (Style() & TBSTYLE_WRAPABLE) {
    RECT cr;
    GetClientRect(hwnd_, &cr);
    // With a client width of zero each button would land on a row of its own, so the flags stay as
    // they are until there is a width.
    if (cr.right > 0) WrapAt(cr.right, Widths());
  }
  Layout();
  SyncTools();
  Redraw();
}

// Removes all tools and adds them again instead of comparing. toolIds_ remembers what was added,
// as the buttons behind it may be gone or have other commands by now.
void Toolbar::SyncTools() {
  if (!tooltip_ || !IsWindow(tooltip_)) return;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd_;
  for (int id : toolIds_) {
    ti.uId = static_cast<UINT_PTR>(id);
    SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  toolIds_.clear();
  for (const auto& b : buttons_) {
    // A tool is known by its command, so of several buttons with the same command just the first
    // visible one gets a tip.
    if (!b.Visible() || b.Separator() || std::find(toolIds_.begin(), toolIds_.end(), b.command) != toolIds_.end())
      continue;
    ti.uId = static_cast<UINT_PTR>(b.command);
    ti.rect = b.rect;
    // The tooltip asks for the text when it needs it; the WM_NOTIFY case hands that question to
    // the parent.
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    if (SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti))) toolIds_.push_back(b.command);
  }
}

// ---- Buttons ------------------------------------------------------------------------------

int Toolbar::IndexOf(int command) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].command == command) return static_cast<int>(i);
  return -1;
}

// The pointer goes into buttons_ and ends with the next insertion or removal there.
ToolbarButton* Toolbar::ByCommand(int command) {
  const int i = IndexOf(command);
  return i < 0 ? nullptr : &buttons_[static_cast<std::size_t>(i)];
}

// Adds the button without a layout, so that AddButtons() can add many and call Changed() once.
bool Toolbar::Insert(int at, const TBBUTTON& tb) {
  ToolbarButton b;
  b.image = tb.iBitmap;
  b.command = tb.idCommand;
  b.state = tb.fsState;
  b.style = tb.fsStyle;
  b.data = tb.dwData;
  b.stringValue = tb.iString;
  if (ToolbarIsStringPointer(tb.iString)) {
    b.text = reinterpret_cast<const char16_t*>(tb.iString);  // copied: TB_GETBUTTON gives the copy
    // From here on -1 with a text means that the button has its own copy; FillButton() then gives
    // out that copy's address.
    b.stringValue = -1;
  }
  else if (tb.iString >= 0 && static_cast<std::size_t>(tb.iString) < strings_.size())
    b.text = strings_[static_cast<std::size_t>(tb.iString)];
  // An index out of range appends; AddButtons() uses -1 for this.
  if (at < 0 || static_cast<std::size_t>(at) > buttons_.size()) at = static_cast<int>(buttons_.size());
  buttons_.insert(buttons_.begin() + at, std::move(b));
  // The hot and the pressed button are kept as indexes and must move along with their buttons.
  if (hot_ >= at) ++hot_;
  if (pressed_ >= at) ++pressed_;
  return true;
}

void Toolbar::FillButton(const ToolbarButton& b, TBBUTTON* out) const {
  *out = TBBUTTON{};
  out->iBitmap = b.image;
  out->idCommand = b.command;
  out->fsState = b.state;
  out->fsStyle = b.style;
  out->dwData = b.data;
  // The address points into the button's own text, so it holds just until that text changes or the
  // button goes.
  out->iString = b.stringValue != -1 || b.text.empty() ? b.stringValue : reinterpret_cast<INT_PTR>(b.text.c_str());
}

bool Toolbar::Delete(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= buttons_.size()) return false;
  NMTOOLBARW nm{};
  nm.iItem = buttons_[static_cast<std::size_t>(index)].command;
  FillButton(buttons_[static_cast<std::size_t>(index)], &nm.tbButton);
  // Sent while the button is still in the list, so the parent gets its full description and can
  // free what dwData refers to.
  Send(&nm.hdr, TBN_DELETINGBUTTON);
  buttons_.erase(buttons_.begin() + index);
  if (hot_ == index) hot_ = -1;
  else if (hot_ > index) --hot_;
  if (pressed_ == index) {
    // Cleared before the capture is released, because the WM_CAPTURECHANGED that follows would
    // otherwise use an index that now belongs to another button or to none.
    pressed_ = -1;
    if (GetCapture() == hwnd_) ReleaseCapture();
  } else if (pressed_ > index) {
    --pressed_;
  }
  return true;
}

LRESULT Toolbar::AddButtons(UINT count, const BYTE* array, int at) {
  if (!array) return FALSE;
  const std::size_t stride = structSize_;
  for (UINT k = 0; k < count; ++k) {
    TBBUTTON tb{};
    // The caller's structure may be shorter or longer than ours: what is missing stays zero, what
    // is too much is skipped, and the stride still leads to the next element.
    std::memcpy(&tb, array + k * stride, std::min(stride, sizeof tb));
    // Adding k keeps the array's order when the buttons go into the middle.
    Insert(at < 0 ? -1 : at + static_cast<int>(k), tb);
  }
  Changed();
  return TRUE;
}

// The common path of TB_ENABLEBUTTON, TB_CHECKBUTTON and their like; returns FALSE for an unknown
// command.
LRESULT Toolbar::SetStateBit(int command, BYTE bit, bool on) {
  const int i = IndexOf(command);
  if (i < 0) return FALSE;
  auto& b = buttons_[static_cast<std::size_t>(i)];
  const BYTE before = b.state;
  // BTNS_CHECKGROUP is made of two bits, so it is compared as a whole; a plain check button has
  // just one of them and toggles alone.
  if (bit == TBSTATE_CHECKED && on && (b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) {
    CheckInGroup(i);
  } else if (on) {
    b.state |= bit;
  } else {
    b.state &= static_cast<BYTE>(~bit);
  }
  // A button that has just been disabled must not stay hot.
  if (bit == TBSTATE_ENABLED && !on && hot_ == i) hot_ = -1;
  // Hiding and wrapping move other buttons; the other bits change just the look and need no new
  // layout.
  if ((before ^ b.state) & (TBSTATE_HIDDEN | TBSTATE_WRAP)) Changed();
  else Redraw();
  return TRUE;
}

void Toolbar::CheckInGroup(int index) {
  // A group runs between separators; checking one of its check-group buttons unchecks the others.
  auto inGroup = [this](int k) {
    return k >= 0 && static_cast<std::size_t>(k) < buttons_.size() && !buttons_[static_cast<std::size_t>(k)].Separator();
  };
  int first = index, last = index;
  while (inGroup(first - 1)) --first;
  while (inGroup(last + 1)) ++last;
  for (int k = first; k <= last; ++k) {
    ToolbarButton& b = buttons_[static_cast<std::size_t>(k)];
    if ((b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) b.state &= static_cast<BYTE>(~TBSTATE_CHECKED);
  }
  // Set last, since the loop clears this button as well.
  buttons_[static_cast<std::size_t>(index)].state |= TBSTATE_CHECKED;
}

// Appends one bitmap to images_ so that the list ends at a.first + a.count. The caller must make
// sure a.first is the list's length at that moment, or the cut below would take images of other
// bitmaps.
bool Toolbar::AddImages(const AddedBitmap& a) {
  HBITMAP bmp = nullptr;
  win32::ScopedGdiObject loaded;  // a bitmap loaded here, not the caller's
  if (!a.inst) {
    // Without an instance the id is a bitmap handle, which stays the caller's and is not deleted
    // here.
    bmp = reinterpret_cast<HBITMAP>(a.id);
  } else if (a.inst != reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(-1))) {
    loaded.reset(LoadBitmapResource(a.inst, reinterpret_cast<LPCWSTR>(a.id)));
    bmp = loaded.get();
  }
  if (!bmp) return false;  // no bitmap (the system's standard bitmaps are not provided)
  // Light grey is the transparent colour of toolbar bitmaps.
  const int added = ImageList_AddMasked(images_, bmp, RGB(192, 192, 192));
  // The list has its own copy of the pixels, so the loaded bitmap can go at once.
  loaded.reset();
  if (added < 0) return false;
  // The bitmap holds as many images as the caller says: cut what lies beyond, pad what is missing.
  const int want = a.first + a.count;
  while (ImageList_GetImageCount(images_) > want) ImageList_Remove(images_, ImageList_GetImageCount(images_) - 1);
  AddBlankImages(images_, bitmapSize_, want - ImageList_GetImageCount(images_));
  return true;
}

// Returns the index of the bitmap's first image, which the caller adds to its own image numbers,
// or -1 on failure.
LRESULT Toolbar::AddBitmap(int count, const TBADDBITMAP* ab) {
  if (!ab) return -1;
  for (const AddedBitmap& a : bitmaps_)
    if (a.inst == ab->hInst && a.id == ab->nID) return a.first;  // already there
  if (count <= 0) return -1;
  if (!images_) {
    // Made just when there is no list yet; if the caller has set one, the images are appended to
    // that.
    ownImages_ = ImageList_Create(bitmapSize_.cx, bitmapSize_.cy, ILC_COLOR32 | ILC_MASK, 4, 4);
    images_ = ownImages_;
  }
  const AddedBitmap a{ab->hInst, ab->nID, ImageList_GetImageCount(images_), count};
  if (!AddImages(a)) return -1;
  // Remembered so that ResizeOwnImages() can build the list anew; a bitmap that failed is not
  // recorded.
  bitmaps_.push_back(a);
  Redraw();
  return a.first;
}

// An image list cannot change its image size, so a new one is filled from bitmaps_ in the old
// order. Since every entry takes up as many places as before, the image indexes in the buttons
// stay right. A list set by the caller is left alone.
void Toolbar::ResizeOwnImages() {
  if (!ownImages_ || images_ != ownImages_) return;
  ImageList_Destroy(ownImages_);
  ownImages_ = images_ = ImageList_Create(bitmapSize_.cx, bitmapSize_.cy, ILC_COLOR32 | ILC_MASK, 4, 4);
  // The bitmaps are cut again at the new size; one that has gone leaves blank images.
  for (const AddedBitmap& a : bitmaps_)
    if (!AddImages(a)) AddBlankImages(images_, bitmapSize_, a.count);
}

// Returns the index of the first new string; the others follow it. Buttons added later name them
// through iString.
LRESULT Toolbar::AddStrings(HINSTANCE inst, LPARAM lp) {
  const auto first = static_cast<LRESULT>(strings_.size());
  // A value below 0x10000 is never a string's address: it names a string resource (of the
  // main module when no instance is given).
  if (inst || IS_INTRESOURCE(reinterpret_cast<const void*>(lp))) {
    LPCWSTR text = nullptr;
    // With a buffer length of 0 LoadStringW hands out a pointer to the resource itself. That text
    // need not end with a zero, so the returned length is what bounds it.
    const int n = LoadStringW(inst, LOWORD(lp), reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || !text) return -1;
    const std::u16string_view s(text, static_cast<std::size_t>(n));
    // "/New/Open//": every item starts with the separator the text begins with, and two of
    // them end it; a text not framed that way is one item.
    const char16_t sep = s[0];
    const bool framed = s.size() >= 3 && s[s.size() - 1] == sep && s[s.size() - 2] == sep;
    if (!framed) {
      strings_.emplace_back(s);
      return first;
    }
    std::size_t at = 1;
    // For "/New/Open//" the length is 11: from 1 the next separator is at 4, from 5 it is at 9,
    // and 10 ends the loop. The closing separator makes sure the search finds one.
    while (at < s.size() - 1) {
      const std::size_t end = s.find(sep, at);
      strings_.emplace_back(s.substr(at, end - at));
      at = end + 1;
    }
    return first;
  }
  const auto* p = reinterpret_cast<const char16_t*>(lp);
  // The list ends with an empty string, so an item in it cannot be empty.
  while (*p) {
    std::u16string s(p);
    p += s.size() + 1;
    strings_.push_back(std::move(s));
  }
  return first;
}

LRESULT Toolbar::GetButtonInfo(WPARAM wp, TBBUTTONINFOW* info) {
  if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return -1;
  // Without TBIF_BYINDEX `wp` is a command. Either way the answer is the button's index, or -1.
  const int i = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(wp) : IndexOf(static_cast<int>(wp));
  if (i < 0 || static_cast<std::size_t>(i) >= buttons_.size()) return -1;
  const auto& b = buttons_[static_cast<std::size_t>(i)];
  if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
  if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
  if (info->dwMask & TBIF_STATE) info->fsState = b.state;
  if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
  if (info->dwMask & TBIF_LPARAM) info->lParam = b.data;
  // The width as laid out, arrow included, and not b.cx, which is 0 while the width is computed.
  if (info->dwMask & TBIF_SIZE) info->cx = static_cast<WORD>(b.rect.right - b.rect.left);
  if ((info->dwMask & TBIF_TEXT) && info->pszText) CopyText(b.text, info->pszText, info->cchText);
  return i;
}

LRESULT Toolbar::SetButtonInfo(WPARAM wp, const TBBUTTONINFOW* info) {
  if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return FALSE;
  const int i = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(wp) : IndexOf(static_cast<int>(wp));
  if (i < 0 || static_cast<std::size_t>(i) >= buttons_.size()) return FALSE;
  auto& b = buttons_[static_cast<std::size_t>(i)];
  if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
  if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
  if (info->dwMask & TBIF_STATE) b.state = info->fsState;
  if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
  if (info->dwMask & TBIF_LPARAM) b.data = info->lParam;
  // Zero returns the button to its computed width.
  if (info->dwMask & TBIF_SIZE) b.cx = info->cx;
  if (info->dwMask & TBIF_TEXT) {
    b.text = info->pszText ? std::u16string(info->pszText) : std::u16string();
    // The text is now the button's own, so the old index into strings_ no longer applies.
    b.stringValue = -1;
  }
  Changed();
  return TRUE;
}

// A separator answers with its negated index, so 3 becomes -3. Index 0 cannot be negated and gives
// -1, the same as a miss. Callers that want a button just test for zero or more.
LRESULT Toolbar::HitTest(POINT p) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const auto& b = buttons_[i];
    if (!b.Visible() || !PtInRect(&b.rect, p)) continue;
    if (b.Separator()) return i > 0 ? -static_cast<LRESULT>(i) : -1;
    return static_cast<LRESULT>(i);
  }
  return -1;
}

// ---- Input and notifications ----------------------------------------------------------------

HWND Toolbar::NotifyWindow() const { return BarNotifyWindow(hwnd_, notify_); }

LRESULT Toolbar::Send(NMHDR* h, UINT code) const { return SendBarNotify(hwnd_, NotifyWindow(), h, code); }

void Toolbar::SendCommand(int command) const {
  if (const HWND to = NotifyWindow())
    SendMessageW(to, WM_COMMAND, MAKEWPARAM(command, 0 /*BN_CLICKED*/), reinterpret_cast<LPARAM>(hwnd_));
}

void Toolbar::MouseNotify(UINT code, POINT p) const {
  NMMOUSE nm{};
  const LRESULT i = HitTest(p);
  // Stays -1 when the mouse is over a separator or no button at all.
  nm.dwItemSpec = static_cast<DWORD_PTR>(-1);
  if (i >= 0) {
    nm.dwItemSpec = static_cast<DWORD_PTR>(buttons_[static_cast<std::size_t>(i)].command);
    nm.dwItemData = buttons_[static_cast<std::size_t>(i)].data;
  }
  nm.pt = p;
  Send(&nm.hdr, code);
}

// The arrow is the rightmost ArrowWidth() pixels of the button.
bool Toolbar::InArrow(int index, POINT p) const {
  const auto& b = buttons_[static_cast<std::size_t>(index)];
  const int aw = ArrowWidth(b);
  return aw > 0 && p.x >= b.rect.right - aw && PtInRect(&b.rect, p);
}

LRESULT Toolbar::DropDown(int index) {
  auto& b = buttons_[static_cast<std::size_t>(index)];
  NMTOOLBARW nm{};
  nm.iItem = b.command;
  FillButton(b, &nm.tbButton);
  nm.rcButton = b.rect;
  // Kept as a copy because the reference may no longer hold once the parent has handled the
  // notification.
  const int command = b.command;
  // Shown pressed while the parent reacts (typically with a popup menu below the button).
  b.state |= TBSTATE_PRESSED;
  // Paints the pressed look now; the parent may run a menu inside the notification and return much
  // later.
  UpdateWindow(hwnd_);
  const LRESULT answer = Send(&nm.hdr, TBN_DROPDOWN);
  const int now = IndexOf(command);  // the parent may have changed the buttons
  if (now >= 0) buttons_[static_cast<std::size_t>(now)].state &= static_cast<BYTE>(~TBSTATE_PRESSED);
  Redraw();
  return answer;
}

// Changes the hot button, or clears it with -1, after asking the parent. The timer runs just while
// a button is hot.
void Toolbar::SetHot(int index, DWORD flags) {
  if (index == hot_) return;
  NMTBHOTITEM nm{};
  nm.idOld = hot_ >= 0 ? buttons_[static_cast<std::size_t>(hot_)].command : 0;
  nm.idNew = index >= 0 ? buttons_[static_cast<std::size_t>(index)].command : 0;
  // Entering means no button was hot before, leaving that none will be; the command on that side
  // is then 0.
  nm.dwFlags = flags | (hot_ < 0 ? HICF_ENTERING : 0) | (index < 0 ? HICF_LEAVING : 0);
  if (Send(&nm.hdr, TBN_HOTITEMCHANGE)) return;  // the parent keeps the old hot item
  hot_ = index;
  if (hot_ >= 0) SetTimer(hwnd_, kToolbarHotTimer, kToolbarHotCheck, nullptr);
  else KillTimer(hwnd_, kToolbarHotTimer);
  Redraw();
}

void Toolbar::OnButtonDown(POINT p) {
  const LRESULT i = HitTest(p);
  if (i < 0) return;
  const int index = static_cast<int>(i);
  const auto& b = buttons_[static_cast<std::size_t>(index)];
  if (!b.Enabled()) return;
  // The arrow part and whole-dropdown buttons do nothing but open: they are not tracked as pressed
  // and send no WM_COMMAND.
  if (InArrow(index, p) || (b.style & BTNS_WHOLEDROPDOWN)) {
    DropDown(index);
    return;
  }
  // A drop-down button without a separate arrow asks the parent first.
  if ((b.style & BTNS_DROPDOWN) && !ArrowWidth(b) && DropDown(index) != TBDDRET_TREATPRESSED) return;
  const int now = IndexOf(b.command);
  if (now < 0) return;
  // From here until the release the button is tracked by index, and the capture brings the release
  // here even when the mouse is outside the window.
  pressed_ = now;
  pressedInside_ = true;
  buttons_[static_cast<std::size_t>(now)].state |= TBSTATE_PRESSED;
  SetCapture(hwnd_);
  Redraw();
}

void Toolbar::OnMouseMove(POINT p) {
  // While a button is held down it looks pressed just as long as the mouse is over it, and hot
  // tracking rests.
  if (pressed_ >= 0) {
    auto& b = buttons_[static_cast<std::size_t>(pressed_)];
    const bool inside = PtInRect(&b.rect, p) != FALSE;
    if (inside != pressedInside_) {
      pressedInside_ = inside;
      if (inside) b.state |= TBSTATE_PRESSED;
      else b.state &= static_cast<BYTE>(~TBSTATE_PRESSED);
      Redraw();
    }
    return;
  }
  // Just flat toolbars follow the mouse with a hot button.
  if (!(Style() & TBSTYLE_FLAT)) return;
  const LRESULT i = HitTest(p);
  // A disabled button counts as none, so moving onto it clears the hot one.
  SetHot(i >= 0 && buttons_[static_cast<std::size_t>(i)].Enabled() ? static_cast<int>(i) : -1, HICF_MOUSE);
}

void Toolbar::OnButtonUp(POINT p) {
  // Nothing was pressed, for instance after a click on a separator or a disabled button; the
  // parent still hears of the click.
  if (pressed_ < 0) {
    MouseNotify(NM_CLICK, p);
    return;
  }
  const int index = pressed_;
  // Cleared first, so the WM_CAPTURECHANGED caused by the release finds no press to cancel.
  pressed_ = -1;
  if (GetCapture() == hwnd_) ReleaseCapture();
  auto& b = buttons_[static_cast<std::size_t>(index)];
  b.state &= static_cast<BYTE>(~TBSTATE_PRESSED);
  const bool inside = PtInRect(&b.rect, p) != FALSE;
  // Copied before the notification below, whose handler may change the buttons.
  const int command = b.command;
  if (inside) {
    // The check state changes before WM_COMMAND goes out, so the parent's handler reads the new
    // state.
    if ((b.style & BTNS_CHECKGROUP) == BTNS_CHECKGROUP) CheckInGroup(index);
    else if (b.style & BTNS_CHECK) b.state ^= TBSTATE_CHECKED;
  }
  Redraw();
  MouseNotify(NM_CLICK, p);
  if (inside) SendCommand(command);
}

// The tools are added without flags, so the tooltip does not watch this window by itself and needs
// the mouse messages passed on.
void Toolbar::RelayToTip(UINT msg, WPARAM wp, LPARAM lp) {
  if (!tooltip_ || !IsWindow(tooltip_)) return;
  MSG m{};
  m.hwnd = hwnd_;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

// ---- Messages -------------------------------------------------------------------------------

LRESULT Toolbar::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  const POINT mouse{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  switch (msg) {
    case WM_CREATE:
      if (Style() & TBSTYLE_TOOLTIPS) {
        tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd_, nullptr,
                                   nullptr, nullptr);
        ownTooltip_ = tooltip_ != nullptr;
      }
      return 0;
    case WM_DESTROY:
      // Just a tooltip made by the toolbar is destroyed, and it may already be gone, hence the
      // check.
      if (ownTooltip_ && tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
      tooltip_ = nullptr;
      return 0;
    case WM_SIZE:
      // The layout comes first because FitToParent() takes its height from the rectangles.
      Changed();
      FitToParent();
      return 0;
    case kMsgSetFont:
      Control::Handle(msg, wp, lp);
      Changed();
      return 0;
    case WM_PAINT:
    case kToolbarPrintClient:
      return PaintIntoGivenDC(*this, wp) ? 0 : Control::Handle(msg, wp, lp);
    case WM_NOTIFY: {
      // The tooltip's questions (TTN_GETDISPINFO with the command id) are the parent's to answer.
      auto* h = reinterpret_cast<NMHDR*>(lp);
      if (h && tooltip_ && h->hwndFrom == tooltip_) {
        const HWND to = NotifyWindow();
        return to ? SendMessageW(to, WM_NOTIFY, wp, lp) : 0;
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      RelayToTip(msg, wp, lp);
      OnButtonDown(mouse);
      return 0;
    case WM_MOUSEMOVE:
      RelayToTip(msg, wp, lp);
      OnMouseMove(mouse);
      return 0;
    case WM_LBUTTONUP:
      RelayToTip(msg, wp, lp);
      OnButtonUp(mouse);
      return 0;
    case WM_RBUTTONDOWN:
      RelayToTip(msg, wp, lp);
      return 0;
    case WM_RBUTTONUP:
      RelayToTip(msg, wp, lp);
      MouseNotify(NM_RCLICK, mouse);
      return 0;
    case kToolbarMouseLeave:
      // A held button keeps its hot state, as the mouse may leave and come back during a press.
      if (pressed_ < 0) SetHot(-1, HICF_MOUSE);
      return 0;
    case WM_TIMER:
      if (wp == kToolbarHotTimer) {
        POINT cursor{};
        GetCursorPos(&cursor);
        if (hot_ < 0) KillTimer(hwnd_, kToolbarHotTimer);
        else if (pressed_ < 0 && WindowFromPoint(cursor) != hwnd_) SetHot(-1, HICF_MOUSE);
        return 0;
      }
      return Control::Handle(msg, wp, lp);
    case WM_CAPTURECHANGED:
      // Another window took the capture: the press ends without a command. The toolbar's own
      // releases clear pressed_ beforehand and do not get here.
      if (pressed_ >= 0 && reinterpret_cast<HWND>(lp) != hwnd_) {
        buttons_[static_cast<std::size_t>(pressed_)].state &= static_cast<BYTE>(~TBSTATE_PRESSED);
        pressed_ = -1;
        Redraw();
      }
      return 0;

    case TB_BUTTONSTRUCTSIZE:
      // A size that ends before the fields up to bReserved is ignored, and the earlier one stays.
      if (wp >= offsetof(TBBUTTON, bReserved)) structSize_ = static_cast<UINT>(wp);
      return 0;
    case TB_ADDBUTTONSW:
      return AddButtons(static_cast<UINT>(wp), reinterpret_cast<const BYTE*>(lp), -1);
    case TB_INSERTBUTTONW: {
      const int at = static_cast<int>(wp);
      return AddButtons(1, reinterpret_cast<const BYTE*>(lp),
                        at < 0 || static_cast<std::size_t>(at) > buttons_.size() ? -1 : at);
    }
    case TB_DELETEBUTTON:
      if (!Delete(static_cast<int>(wp))) return FALSE;
      Changed();
      return TRUE;
    case TB_MOVEBUTTON: {
      const auto from = static_cast<std::size_t>(wp), to = static_cast<std::size_t>(lp);
      if (from >= buttons_.size() || to >= buttons_.size()) return FALSE;
      ToolbarButton b = buttons_[from];
      buttons_.erase(buttons_.begin() + static_cast<std::ptrdiff_t>(from));
      // `to` counts after the removal: moving 0 to 2 in A B C D gives B C A D. As it is at most
      // the old last index, it can at most append.
      buttons_.insert(buttons_.begin() + static_cast<std::ptrdiff_t>(to), std::move(b));
      hot_ = -1;
      Changed();
      return TRUE;
    }
    case TB_BUTTONCOUNT:
      return static_cast<LRESULT>(buttons_.size());
    case TB_COMMANDTOINDEX:
      return IndexOf(static_cast<int>(wp));
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lp);
      if (!out || wp >= buttons_.size()) return FALSE;
      FillButton(buttons_[wp], out);
      return TRUE;
    }
    case TB_GETBUTTONINFOW:
      return GetButtonInfo(wp, reinterpret_cast<TBBUTTONINFOW*>(lp));
    case TB_SETBUTTONINFOW:
      return SetButtonInfo(wp, reinterpret_cast<const TBBUTTONINFOW*>(lp));
    case TB_GETBUTTONTEXTW: {
      const ToolbarButton* b = ByCommand(static_cast<int>(wp));
      if (!b) return -1;
      // The message carries no buffer size, so the caller must have room for the text and its
      // ending zero. With a null pointer it gets just the length to plan for.
      if (auto* buf = reinterpret_cast<char16_t*>(lp)) CopyText(b->text, buf, static_cast<int>(b->text.size()) + 1);
      return static_cast<LRESULT>(b->text.size());
    }
    case TB_SETCMDID:
      if (wp >= buttons_.size()) return FALSE;
      buttons_[wp].command = static_cast<int>(lp);
      // The tooltip's tools are registered by command, so they have to be renewed.
      SyncTools();
      return TRUE;
    case TB_CHANGEBITMAP:
      if (auto* b = ByCommand(static_cast<int>(wp))) {
        b->image = static_cast<SHORT>(LOWORD(lp));
        Redraw();
        return TRUE;
      }
      return FALSE;
    case TB_GETBITMAP:
      if (const auto* b = ByCommand(static_cast<int>(wp))) return b->image;
      return -1;

    case TB_ENABLEBUTTON:
      return SetStateBit(static_cast<int>(wp), TBSTATE_ENABLED, LOWORD(lp) != 0);
    case TB_CHECKBUTTON:
      return SetStateBit(static_cast<int>(wp), TBSTATE_CHECKED, LOWORD(lp) != 0);
    case TB_PRESSBUTTON:
      return SetStateBit(static_cast<int>(wp), TBSTATE_PRESSED, LOWORD(lp) != 0);
    case TB_HIDEBUTTON:
      return SetStateBit(static_cast<int>(wp), TBSTATE_HIDDEN, LOWORD(lp) != 0);
    case TB_INDETERMINATE:
      return SetStateBit(static_cast<int>(wp), TBSTATE_INDETERMINATE, LOWORD(lp) != 0);
    case TB_MARKBUTTON:
      return SetStateBit(static_cast<int>(wp), TBSTATE_MARKED, LOWORD(lp) != 0);
    case TB_ISBUTTONENABLED:
    case TB_ISBUTTONCHECKED:
    case TB_ISBUTTONPRESSED:
    case TB_ISBUTTONHIDDEN:
    case TB_ISBUTTONINDETERMINATE:
    case TB_ISBUTTONHIGHLIGHTED: {
      // In the order of the message numbers, so the distance from TB_ISBUTTONENABLED is the index:
      // TB_ISBUTTONPRESSED is 2 and finds TBSTATE_PRESSED. The two orders must stay in step.
      static constexpr BYTE kBits[] = {TBSTATE_ENABLED, TBSTATE_CHECKED,       TBSTATE_PRESSED,
                                       TBSTATE_HIDDEN,  TBSTATE_INDETERMINATE, TBSTATE_MARKED};
      const auto* b = ByCommand(static_cast<int>(wp));
      if (!b) return -1;
      return (b->state & kBits[msg - TB_ISBUTTONENABLED]) ? TRUE : FALSE;
    }
    case TB_SETSTATE: {
      auto* b = ByCommand(static_cast<int>(wp));
      if (!b) return FALSE;
      const BYTE before = b->state;
      // Replaces the whole state as given; unlike TB_CHECKBUTTON it does not uncheck the rest of a
      // check group.
      b->state = static_cast<BYTE>(LOWORD(lp));
      if ((before ^ b->state) & (TBSTATE_HIDDEN | TBSTATE_WRAP)) Changed();
      else Redraw();
      return TRUE;
    }
    case TB_GETSTATE:
      if (const auto* b = ByCommand(static_cast<int>(wp))) return b->state;
      return -1;

    case TB_ADDBITMAP:
      return AddBitmap(static_cast<int>(wp), reinterpret_cast<const TBADDBITMAP*>(lp));
    case TB_ADDSTRINGW:
      return AddStrings(reinterpret_cast<HINSTANCE>(wp), lp);
    case TB_GETSTRINGW: {
      // The high word is the string's index and the low word the buffer size; without a buffer the
      // answer is the length.
      const auto index = static_cast<std::size_t>(HIWORD(wp));
      if (index >= strings_.size()) return -1;
      const std::u16string& text = strings_[index];
      if (auto* buf = reinterpret_cast<LPWSTR>(lp)) return CopyText(text, buf, LOWORD(wp));
      return static_cast<LRESULT>(text.size());
    }
    case TB_SETIMAGELIST:
    case TB_SETHOTIMAGELIST:
    case TB_SETDISABLEDIMAGELIST: {
      HIMAGELIST& slot = msg == TB_SETIMAGELIST ? images_ : msg == TB_SETHOTIMAGELIST ? hotImages_ : disabledImages_;
      const HIMAGELIST old = slot;
      slot = reinterpret_cast<HIMAGELIST>(lp);
      int cx = 0, cy = 0;
      // The normal list alone sets the image size for the layout; if its size cannot be read, the
      // old one stays.
      if (msg == TB_SETIMAGELIST && ImageList_GetIconSize(slot, &cx, &cy)) bitmapSize_ = {cx, cy};
      Changed();
      return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(images_);
    case TB_GETHOTIMAGELIST:
      return reinterpret_cast<LRESULT>(hotImages_);
    case TB_GETDISABLEDIMAGELIST:
      return reinterpret_cast<LRESULT>(disabledImages_);

    case TB_SETBUTTONSIZE:
      buttonSize_ = {LOWORD(lp), HIWORD(lp)};
      Changed();
      return TRUE;
    case TB_SETBITMAPSIZE:
      // At least 1 in each direction, as an image list cannot have images of no size.
      bitmapSize_ = {std::max<LONG>(1, LOWORD(lp)), std::max<LONG>(1, HIWORD(lp))};
      ResizeOwnImages();
      Changed();
      return TRUE;
    case TB_GETBUTTONSIZE: {
      const SIZE s = UniformSize();
      return MAKELONG(s.cx, s.cy);
    }
    case TB_SETMAXTEXTROWS:
      maxTextRows_ = static_cast<int>(wp);
      Changed();
      return TRUE;
    case TB_GETTEXTROWS:
      return maxTextRows_;
    case TB_SETINDENT:
      indent_ = static_cast<int>(wp);
      Changed();
      return TRUE;
    case TB_SETSTYLE:
      SetWindowLongW(hwnd_, GWL_STYLE, static_cast<LONG>(lp));
      Changed();
      return 0;
    case TB_GETSTYLE:
      return static_cast<LRESULT>(Style());
    case TB_SETEXTENDEDSTYLE: {
      const DWORD old = exStyle_;
      const auto mask = static_cast<DWORD>(wp ? wp : ~WPARAM{0});
      exStyle_ = (exStyle_ & ~mask) | (static_cast<DWORD>(lp) & mask);
      Changed();
      return static_cast<LRESULT>(old);
    }
    case TB_GETEXTENDEDSTYLE:
      return static_cast<LRESULT>(exStyle_);
    case TB_AUTOSIZE:
      Changed();
      // Needs the rectangles from the first call above to know its height.
      FitToParent();
      Changed();  // a wrapping toolbar wraps again at its new width
      return 0;
    case TB_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || wp >= buttons_.size() || !buttons_[wp].Visible()) return FALSE;
      *r = buttons_[wp].rect;
      return TRUE;
    }
    case TB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      const auto* b = ByCommand(static_cast<int>(wp));
      if (!r || !b || !b->Visible()) return FALSE;
      *r = b->rect;
      return TRUE;
    }
    case TB_GETMAXSIZE: {
      auto* s = reinterpret_cast<SIZE*>(lp);
      if (!s) return FALSE;
      *s = Extent();
      return TRUE;
    }
    case TB_SETROWS: {
      const int want = std::max(1, static_cast<int>(LOWORD(wp)));
      const bool larger = HIWORD(wp) != 0;
      const std::vector<int> widths = Widths();
      int total = indent_, widest = 0;
      for (int w : widths) {
        total += w;
        widest = std::max(widest, w);
      }
      // The narrowest width that gives at most the rows asked for; with `larger`, when no
      // width gives exactly that many, the widest that gives more.
      int chosen = total;
      // Below this width the widest button would not fit. Four buttons of 23 give four rows at 23
      // to 45 and two from 46 on, so asking for two rows picks 46.
      for (int w = indent_ + widest; w <= total; ++w) {
        WrapAt(w, widths);
        if (Rows() <= want) {
          chosen = w;
          break;
        }
      }
      // Needed when no width in the loop was good enough, since the flags then belong to the last
      // one tried.
      WrapAt(chosen, widths);
      if (larger && Rows() < want) {
        // Asking for three rows in that example finds two at 46; with `larger` the search goes
        // back down and stops at 45 with four.
        for (int w = chosen; w >= indent_ + widest; --w) {
          WrapAt(w, widths);
          if (Rows() >= want) break;
        }
      }
      // Not Changed(), which in a wrapping toolbar would break the rows at the present client
      // width and lose the search's result.
      Layout();
      SyncTools();
      FitToParent();
      Redraw();
      if (auto* r = reinterpret_cast<RECT*>(lp)) {
        const SIZE e = Extent();
        *r = {0, 0, e.cx, e.cy};
      }
      return 0;
    }
    case TB_GETROWS:
      return Rows();
    case TB_HITTEST: {
      const auto* p = reinterpret_cast<const POINT*>(lp);
      return p ? HitTest(*p) : -1;
    }
    case TB_GETHOTITEM:
      return hot_;
    case TB_SETHOTITEM: {
      const int old = hot_;
      const int index = static_cast<int>(static_cast<INT_PTR>(wp));
      // An index past the end changes nothing; a negative one clears the hot button.
      if (index >= static_cast<int>(buttons_.size())) return old;
      SetHot(index < 0 ? -1 : index, HICF_OTHER);
      return old;
    }
    case TB_GETTOOLTIPS:
      return reinterpret_cast<LRESULT>(tooltip_);
    case TB_SETTOOLTIPS:
      // A tooltip the toolbar made goes when another takes its place. The new one belongs to the
      // caller, so ownTooltip_ is cleared and WM_DESTROY leaves it alone.
      if (ownTooltip_ && tooltip_ && IsWindow(tooltip_) && tooltip_ != reinterpret_cast<HWND>(wp))
        DestroyWindow(tooltip_);
      tooltip_ = reinterpret_cast<HWND>(wp);
      ownTooltip_ = false;
      // The new tooltip has none of these tools yet, so SyncTools() must not try to delete them
      // from it.
      toolIds_.clear();
      SyncTools();
      return 0;
    case TB_SETPARENT: {
      // The window that received the notifications until now, read before notify_ changes.
      const HWND old = NotifyWindow();
      notify_ = reinterpret_cast<HWND>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      return Control::Handle(msg, wp, lp);
  }
}

ControlClass ToolbarClass() { return {ICC_BAR_CLASSES, TOOLBARCLASSNAMEW, ControlProc<Toolbar>, CS_DBLCLKS}; }

}  // namespace win32::comctl
