// The ComboBoxEx control: a child owner-drawn combo box (with strings, so that finding by text
// works) whose items this control paints with their images; per item the images, indent and
// value are kept here, in the order of the combo box's items.
#include "win32/comboboxex.h"

#include <algorithm>
#include <string>
#include <vector>

#include "control_util.h"
#include "list_controls_internal.h"
#include "win32/gdi_draw.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/paint.h"
#include "win32/syscolor.h"
#include "win32/text_buffer.h"
#include "win32/windowpos.h"

namespace win32::user {

namespace {

// Pixels for each unit of indent: an item with indent 3 starts 30 pixels further right in the
// dropped list.
constexpr int kComboExIndentStep = 10;

// What the combo box itself does not store for an item; its text stays there. An image of -1 means
// none, and an overlay counts only when above 0.
struct ComboExItem {
  int image = -1, selectedImage = -1, overlay = -1, indent = 0;
  LPARAM value = 0;
};

// Entry i of items belongs to string i of combo, so an insert or delete has to reach both at the
// same index. The images and font are the caller's handles: stored and handed back, not destroyed
// here.
struct ComboExState {
  HWND hwnd = nullptr;
  HWND combo = nullptr;
  HIMAGELIST images = nullptr;
  DWORD exStyle = 0;
  std::vector<ComboExItem> items;
  ControlMeasureDc measure;
  HFONT font = nullptr;
};

// The index is signed so that -1, which is also CB_ERR, fails the test instead of becoming a huge
// position.
bool ComboExValid(const ComboExState& s, INT_PTR i) { return i >= 0 && i < static_cast<INT_PTR>(s.items.size()); }

// The item comes by reference rather than by index, since on a delete it has already left s.items.
void ComboExNotifyItem(ComboExState& s, UINT code, INT_PTR index, const ComboExItem& it) {
  NMCOMBOBOXEXW nm{};
  nm.ceItem.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_OVERLAY | CBEIF_INDENT | CBEIF_LPARAM;
  nm.ceItem.iItem = index;
  nm.ceItem.iImage = it.image;
  nm.ceItem.iSelectedImage = it.selectedImage;
  nm.ceItem.iOverlay = it.overlay;
  nm.ceItem.iIndent = it.indent;
  nm.ceItem.lParam = it.value;
  SendNotifyToParent(s.hwnd, &nm.hdr, code);
}

// Changes only the fields named in the mask and raises a negative indent to 0. Text is left to the
// callers, as it goes to the combo box.
void ComboExApply(ComboExItem& it, const COMBOBOXEXITEMW& in) {
  if (in.mask & CBEIF_IMAGE) it.image = in.iImage;
  if (in.mask & CBEIF_SELECTEDIMAGE) it.selectedImage = in.iSelectedImage;
  if (in.mask & CBEIF_OVERLAY) it.overlay = in.iOverlay;
  if (in.mask & CBEIF_INDENT) it.indent = std::max(0, in.iIndent);
  if (in.mask & CBEIF_LPARAM) it.value = in.lParam;
}

// A negative iItem or one equal to the count appends; a larger one fails. With 3 items, -1 and 3
// both insert at 3, while 4 returns -1.
LRESULT ComboExInsert(ComboExState& s, const COMBOBOXEXITEMW* in) {
  if (!in) return -1;
  const INT_PTR count = static_cast<INT_PTR>(s.items.size());
  const INT_PTR at = in->iItem < 0 || in->iItem > count ? count : in->iItem;
  if (in->iItem > count) return -1;
  const char16_t* text = (in->mask & CBEIF_TEXT) && in->pszText ? in->pszText : u"";
  const LRESULT r = SendMessageW(s.combo, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  if (r < 0) return -1;
  ComboExItem it;
  ComboExApply(it, *in);
  // Uses the index the combo box reported, not the one asked for, so both lists agree on where the
  // item went.
  s.items.insert(s.items.begin() + r, it);
  ComboExNotifyItem(s, CBEN_INSERTITEM, r, it);
  return r;
}

LRESULT ComboExGet(ComboExState& s, COMBOBOXEXITEMW* out) {
  if (!out) return FALSE;
  INT_PTR i = out->iItem;
  // Index -1 asks for the selected item. With nothing selected the answer is CB_ERR, which the
  // next check turns into FALSE.
  if (i == -1) i = SendMessageW(s.combo, CB_GETCURSEL, 0, 0);
  if (!ComboExValid(s, i)) return FALSE;
  const ComboExItem& it = s.items[static_cast<std::size_t>(i)];
  if ((out->mask & CBEIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    const LRESULT n = SendMessageW(s.combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // One character more than the length, for the null that CB_GETLBTEXT writes; the resize then
    // cuts it off. "Red" needs 4 characters and ends as 3. An error length counts as 0.
    std::u16string t(static_cast<std::size_t>(std::max<LRESULT>(n, 0)) + 1, u'\0');
    SendMessageW(s.combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
    win32::CopyToBuffer(out->pszText, static_cast<std::size_t>(out->cchTextMax), t);
  }
  if (out->mask & CBEIF_IMAGE) out->iImage = it.image;
  if (out->mask & CBEIF_SELECTEDIMAGE) out->iSelectedImage = it.selectedImage;
  if (out->mask & CBEIF_OVERLAY) out->iOverlay = it.overlay;
  if (out->mask & CBEIF_INDENT) out->iIndent = it.indent;
  if (out->mask & CBEIF_LPARAM) out->lParam = it.value;
  return TRUE;
}

// Needs a real index: unlike in ComboExGet, -1 does not stand for the selected item.
LRESULT ComboExSet(ComboExState& s, const COMBOBOXEXITEMW* in) {
  if (!in || !ComboExValid(s, in->iItem)) return FALSE;
  const auto i = static_cast<std::size_t>(in->iItem);
  if ((in->mask & CBEIF_TEXT) && in->pszText) {  // replace the string, keeping the selection
    const LRESULT sel = SendMessageW(s.combo, CB_GETCURSEL, 0, 0);
    SendMessageW(s.combo, CB_DELETESTRING, i, 0);
    // Index i stays valid even for the last item: of 3 strings, deleting 2 leaves 2, and inserting
    // at 2 appends. The entry in s.items keeps its place meanwhile.
    SendMessageW(s.combo, CB_INSERTSTRING, i, reinterpret_cast<LPARAM>(in->pszText));
    // Deleting the selected string drops the selection, so it is set again on the new one.
    if (sel == static_cast<LRESULT>(i)) SendMessageW(s.combo, CB_SETCURSEL, i, 0);
  }
  ComboExApply(s.items[i], *in);
  // The combo box knows nothing of images or indents and would not repaint for them by itself.
  InvalidateRect(s.combo, nullptr, TRUE);
  return TRUE;
}

LRESULT ComboExDelete(ComboExState& s, INT_PTR i) {
  if (!ComboExValid(s, i)) return CB_ERR;
  // Copied before the erase, because CBEN_DELETEITEM reports the fields after both lists have
  // dropped the item.
  const ComboExItem it = s.items[static_cast<std::size_t>(i)];
  const LRESULT r = SendMessageW(s.combo, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
  s.items.erase(s.items.begin() + i);
  ComboExNotifyItem(s, CBEN_DELETEITEM, i, it);
  return r;
}

void ComboExDraw(ComboExState& s, const DRAWITEMSTRUCT& d) {
  FillRect(d.hDC, &d.rcItem, GetSysColorBrush(COLOR_WINDOW));
  // An empty field is drawn with itemID -1; it keeps just the background.
  if (!ComboExValid(s, static_cast<int>(d.itemID))) return;
  const ComboExItem& it = s.items[d.itemID];
  const bool selected = (d.itemState & ODS_SELECTED) != 0;
  // The indent applies in the list only. With rcItem.left 0 and indent 2, a list row starts at 22
  // and the field at 2.
  int x = d.rcItem.left + 2 + ((d.itemState & ODS_COMBOBOXEDIT) ? 0 : it.indent * kComboExIndentStep);
  if (s.images) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(s.images, &cx, &cy);
    const int image = selected && it.selectedImage >= 0 ? it.selectedImage : it.image;
    if (image >= 0) {
      // Overlay numbers start at 1, so 0 and -1 both draw the image without one.
      const UINT overlay = it.overlay > 0 ? INDEXTOOVERLAYMASK(static_cast<UINT>(it.overlay)) : 0;
      ImageList_Draw(s.images, image, d.hDC, x, d.rcItem.top + std::max<LONG>(0, (d.rcItem.bottom - d.rcItem.top - cy) / 2),
                     ILD_TRANSPARENT | overlay);
    }
    // Moves on even when this item has no image, so that all texts line up in one column.
    x += cx + 2;
  }
  const LRESULT n = SendMessageW(s.combo, CB_GETLBTEXTLEN, d.itemID, 0);
  std::u16string t(static_cast<std::size_t>(std::max<LRESULT>(n, 0)) + 1, u'\0');
  SendMessageW(s.combo, CB_GETLBTEXT, d.itemID, reinterpret_cast<LPARAM>(t.data()));
  t.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
  HGDIOBJ old = SelectObject(d.hDC, s.font ? s.font : ControlDefaultFont());
  RECT text{x, d.rcItem.top, d.rcItem.right, d.rcItem.bottom};
  if (selected) {
    // Two pixels of highlight on each side of the text, which is drawn at x + 2: a 50 pixel text
    // at x 20 is highlighted from 20 to 74, unless the row ends sooner. The width is right only
    // while s.measure holds the same font as s.font.
    const int w = s.measure.Width(t) + 4;
    text.right = std::min<LONG>(text.right, x + w);
    FillRect(d.hDC, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  TextOutW(d.hDC, x + 2, d.rcItem.top, t.c_str(), static_cast<int>(t.size()));
  SelectObject(d.hDC, old);
}

// The taller of a text line and an image with 2 pixels to spare: a 16 pixel font with 32 pixel
// images gives 34.
int ComboExItemHeight(ComboExState& s) {
  int h = std::max<int>(1, s.measure.Metrics().tmHeight);
  if (s.images) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(s.images, &cx, &cy);
    h = std::max(h, cy + 2);
  }
  return h;
}

// The control is as tall as its combo box's field; the combo box keeps any height beyond that
// as its dropped list's.
void ComboExFit(ComboExState& s) {
  RECT wr{}, cr{}, inner{};
  GetWindowRect(s.hwnd, &wr);
  GetClientRect(s.hwnd, &cr);
  GetWindowRect(s.combo, &inner);
  // The field's height plus this window's own frame: a field of 24 in a window 104 high with a
  // client area of 100 gives 28.
  const int height = static_cast<int>((inner.bottom - inner.top) + (wr.bottom - wr.top) - (cr.bottom - cr.top));
  // The resize comes back as WM_WINDOWPOSCHANGING; there the height already matches the field's,
  // so the combo box is not resized and keeps its dropped height.
  if (height != wr.bottom - wr.top)
    SetWindowPos(s.hwnd, nullptr, 0, 0, wr.right - wr.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT ComboExMessage(ComboExState& s, UINT m, WPARAM w, LPARAM l) {
  const HWND h = s.hwnd;
  switch (m) {
    // This can arrive while CreateWindowExW is still making the combo box and s.combo is null, so
    // the height must come from the font and images alone.
    case WM_MEASUREITEM: {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      mi->itemHeight = static_cast<UINT>(ComboExItemHeight(s));
      return TRUE;
    }
    case WM_DRAWITEM: ComboExDraw(s, *reinterpret_cast<const DRAWITEMSTRUCT*>(l)); return TRUE;
    case WM_DELETEITEM: return TRUE;
    case WM_COMMAND:  // the inner combo box's notifications become this control's
      if (reinterpret_cast<HWND>(l) == s.combo) return SendCommandToParent(h, HIWORD(w));
      return 0;
    case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORSTATIC:
      // The parent gets this control's handle in place of the inner combo box's, which it did not
      // create.
      return SendMessageW(GetParent(h), m, w, reinterpret_cast<LPARAM>(h));
    case WM_SETFOCUS: SetFocus(s.combo); return 0;
    case WM_SETFONT:
      s.font = reinterpret_cast<HFONT>(w);
      s.measure.SetFont(s.font);
      SendMessageW(s.combo, m, w, l);
      // Comes after the combo box has the new font, since its field height may have changed with
      // it.
      ComboExFit(s);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s.font);
    case WM_ENABLE: EnableWindow(s.combo, w != 0); return 0;
    case WM_WINDOWPOSCHANGING: {
      // A height given beyond the field's goes on to the combo box for its dropped list.
      auto* wp = reinterpret_cast<WINDOWPOS*>(l);
      if (wp->flags & SWP_NOSIZE) return 0;
      RECT wr{}, cr{}, inner{};
      GetWindowRect(h, &wr);
      GetClientRect(h, &cr);
      GetWindowRect(s.combo, &inner);
      const int frameX = static_cast<int>((wr.right - wr.left) - (cr.right - cr.left));
      const int frameY = static_cast<int>((wr.bottom - wr.top) - (cr.bottom - cr.top));
      // With no frame and a field of 24, a requested height of 200 goes to the combo box; the
      // field is then measured again and cy is cut back to its height.
      if (wp->cy - frameY != inner.bottom - inner.top) {
        SetWindowPos(s.combo, nullptr, 0, 0, std::max(0, wp->cx - frameX), std::max(0, wp->cy - frameY),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        GetWindowRect(s.combo, &inner);
      }
      wp->cy = static_cast<int>(inner.bottom - inner.top) + frameY;
      return 0;
    }
    case WM_SIZE: {
      RECT c{}, inner{};
      GetClientRect(h, &c);
      GetWindowRect(s.combo, &inner);
      // Only the width follows the control; the height passed is the one the combo box already
      // has.
      SetWindowPos(s.combo, nullptr, 0, 0, c.right, inner.bottom - inner.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
      return 0;
    }
    case WM_SETTEXT: case WM_GETTEXT: case WM_GETTEXTLENGTH: return SendMessageW(s.combo, m, w, l);
    case CBEM_INSERTITEMW: return ComboExInsert(s, reinterpret_cast<const COMBOBOXEXITEMW*>(l));
    case CBEM_GETITEMW: return ComboExGet(s, reinterpret_cast<COMBOBOXEXITEMW*>(l));
    case CBEM_SETITEMW: return ComboExSet(s, reinterpret_cast<const COMBOBOXEXITEMW*>(l));
    case CBEM_DELETEITEM: return ComboExDelete(s, static_cast<int>(w));
    case CBEM_SETIMAGELIST: {
      HIMAGELIST old = s.images;
      s.images = reinterpret_cast<HIMAGELIST>(l);
      const int height = ComboExItemHeight(s);
      SendMessageW(s.combo, CB_SETITEMHEIGHT, 0, height);
      // Index -1 sets the height of the field, index 0 that of the list's rows. The control is
      // fitted afterwards, as the field may have grown or shrunk.
      SendMessageW(s.combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
      ComboExFit(s);
      return reinterpret_cast<LRESULT>(old);
    }
    case CBEM_GETIMAGELIST: return reinterpret_cast<LRESULT>(s.images);
    case CBEM_GETCOMBOCONTROL: return reinterpret_cast<LRESULT>(s.combo);
    case CBEM_GETEDITCONTROL: {
      COMBOBOXINFO info{};
      info.cbSize = sizeof info;
      // A combo box that names itself as its item window has no edit control.
      if (!GetComboBoxInfo(s.combo, &info) || info.hwndItem == s.combo) return 0;
      return reinterpret_cast<LRESULT>(info.hwndItem);
    }
    case CBEM_SETEXSTYLE: case CBEM_SETEXTENDEDSTYLE: {
      const DWORD old = s.exStyle;
      // CBEM_SETEXTENDEDSTYLE with a nonzero wParam changes only those bits: style 5 with mask 4
      // and value 0 becomes 1. Otherwise the whole style is replaced.
      const DWORD mask = m == CBEM_SETEXTENDEDSTYLE && w ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
      s.exStyle = (s.exStyle & ~mask) | (static_cast<DWORD>(l) & mask);
      return old;
    }
    case CBEM_GETEXTENDEDSTYLE: return s.exStyle;
    case CBEM_HASEDITCHANGED: return FALSE;
    case CB_GETITEMDATA:
      return ComboExValid(s, static_cast<int>(w)) ? s.items[w].value : CB_ERR;
    case CB_SETITEMDATA:
      if (!ComboExValid(s, static_cast<int>(w))) return CB_ERR;
      s.items[w].value = l;
      return TRUE;
    case CB_RESETCONTENT:
      while (!s.items.empty()) ComboExDelete(s, static_cast<INT_PTR>(s.items.size()) - 1);
      return SendMessageW(s.combo, m, w, l);
    case CB_ADDSTRING: case CB_INSERTSTRING: {  // plain strings become items without images
      COMBOBOXEXITEMW it{};
      it.mask = CBEIF_TEXT;
      it.iItem = m == CB_ADDSTRING ? -1 : static_cast<int>(w);
      it.pszText = reinterpret_cast<LPWSTR>(l);
      return ComboExInsert(s, &it);
    }
    default: break;
  }
  // Messages such as CB_SETCURSEL go straight through, as the selection is kept only in the combo
  // box.
  if (m >= CB_GETEDITSEL && m <= CB_GETCOMBOBOXINFO) return SendMessageW(s.combo, m, w, l);
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

// The state exists from WM_NCCREATE, but s->combo only from WM_CREATE. On WM_NCDESTROY the state
// is already freed, and the result is returned without it.
LRESULT CALLBACK ComboBoxExWndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT result = 0;
  ComboExState* s = ControlStateFor<ComboExState>(h, m, w, l, &result);
  if (!s) return result;
  if (m == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(l);
    // The low two bits hold the combo box kind; 0 means none was given and becomes CBS_DROPDOWN.
    const DWORD kind = static_cast<DWORD>(cs->style) & 0x3;
    s->combo = CreateWindowExW(0, u"ComboBox", u"",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | CBS_AUTOHSCROLL |
                                   (kind ? kind : CBS_DROPDOWN),
                               0, 0, cs->cx, cs->cy, h, cs->hMenu, nullptr, nullptr);
    if (!s->combo) return -1;
    ComboExFit(*s);
    return 0;
  }
  return ComboExMessage(*s, m, w, l);
}

}  // namespace win32::user
