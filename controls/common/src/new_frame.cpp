// The menu kit's frame base: owner-drawn popup items with their pictures.
#include "uicommon/new_frame.h"

#include <algorithm>
#include <string>

#include "uicommon/menu_icons.h"

IMPLEMENT_DYNCREATE(CNewFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CNewFrameWnd, CFrameWnd)
  ON_WM_INITMENUPOPUP()
  ON_MESSAGE(WM_UNINITMENUPOPUP, OnUninitMenuPopup)
  ON_WM_MEASUREITEM()
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

struct CNewFrameWnd::ItemFacts {
  UINT type = 0;
  UINT state = 0;
  // Stays 0 for an item that opens a submenu, so such an item gets no picture.
  UINT command = 0;
  HMENU sub = nullptr;
  std::u16string text;
};

// The hook and the image pointer refer to icons without owning it, so the object must stay alive
// until null or another set is passed here.
void CNewFrameWnd::SetMenuIcons(CNewMenuIcons* icons) {
  if (!icons) {
    SetMenuIconHook(nullptr);
    SetMenuImages(nullptr);
    return;
  }
  SetMenuIconHook([icons](UINT command) { return icons->ImageIndex(command); });
  SetMenuImages(&icons->Images());
}

namespace {
// Reads an item by position. text may be null when it is not wanted, but the other four pointers
// are written without a check. They are written only after every read has succeeded.
bool ReadMenuItem(HMENU menu, UINT pos, UINT* type, UINT* state, UINT* id, HMENU* sub, std::u16string* text) {
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  if (!::GetMenuItemInfoW(menu, pos, TRUE, &mi)) return false;
  if (text) {
    // The first call told the length; the second fetches the text.
    std::u16string buffer(mi.cch + 1, u'\0');
    mi.dwTypeData = buffer.data();
    // The first call left the length without the terminator here. The second call needs the full
    // buffer size, or the last character would be cut.
    mi.cch = static_cast<UINT>(buffer.size());
    if (!::GetMenuItemInfoW(menu, pos, TRUE, &mi)) return false;
    text->assign(buffer.c_str());
  }
  *type = mi.fType;
  *state = mi.fState;
  *id = mi.wID;
  *sub = mi.hSubMenu;
  return true;
}

// Measure and draw messages name a submenu item by its submenu's handle, so that handle, cut to 32
// bits, takes the place of the command id.
UINT ItemIdOf(UINT id, HMENU sub) { return sub ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(sub)) : id; }

// The label and the accelerator text of an item's text.
std::u16string LabelPart(const std::u16string& text) { return text.substr(0, text.find(u'\t')); }
// "Open", a tab and "Ctrl+O" split into the label Open and the accelerator Ctrl+O. Without a tab
// the whole text is the label.
std::u16string AcceleratorPart(const std::u16string& text) {
  const auto tab = text.find(u'\t');
  return tab == std::u16string::npos ? std::u16string() : text.substr(tab + 1);
}

constexpr int kTextGap = 6;      // between the picture column and the label
constexpr int kArrowSpace = 20;  // the submenu arrow's room at the right
constexpr int kAcceleratorGap = 16;
}  // namespace

// Shortly before a popup shows, its text items become owner-drawn and their positions are
// recorded. OnMeasureItem and OnDrawItem answer only for recorded items, and OnUninitMenuPopup
// turns them back.
void CNewFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
  // The base class goes first because its command updates can still change the items.
  CFrameWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
  if (bSysMenu || !m_menuIconHook || !pPopupMenu) return;
  const HMENU menu = pPopupMenu->GetSafeHmenu();
  OwnerDrawnPopup popup{menu, {}};
  const int count = ::GetMenuItemCount(menu);
  for (int pos = 0; pos < count; ++pos) {
    UINT type = 0, state = 0, id = 0;
    HMENU sub = nullptr;
    if (!ReadMenuItem(menu, static_cast<UINT>(pos), &type, &state, &id, &sub, nullptr)) continue;
    // Items that are already owner-drawn are left to whoever made them so. This also keeps a
    // second initialisation from recording a position twice.
    if (type & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)) continue;
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE;
    mi.fType = type | MFT_OWNERDRAW;  // the item keeps its text (label, mnemonic)
    if (::SetMenuItemInfoW(menu, static_cast<UINT>(pos), TRUE, &mi)) popup.positions.push_back(static_cast<UINT>(pos));
  }
  // A popup initialised again before it closed keeps the items it had turned too.
  const auto known = std::find_if(m_ownerDrawn.begin(), m_ownerDrawn.end(),
                                  [menu](const OwnerDrawnPopup& p) { return p.menu == menu; });
  if (known != m_ownerDrawn.end())
    known->positions.insert(known->positions.end(), popup.positions.begin(), popup.positions.end());
  else if (!popup.positions.empty())
    m_ownerDrawn.push_back(std::move(popup));
}

LRESULT CNewFrameWnd::OnUninitMenuPopup(WPARAM wParam, LPARAM) {
  // Outside its showing the popup is plain again, for whoever reads or changes it.
  const HMENU menu = reinterpret_cast<HMENU>(wParam);
  const auto it = std::find_if(m_ownerDrawn.begin(), m_ownerDrawn.end(),
                               [menu](const OwnerDrawnPopup& p) { return p.menu == menu; });
  if (it == m_ownerDrawn.end()) return Default();
  for (UINT pos : it->positions) {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE;
    // The menu may have changed while it was open, so each item is read again, and positions that
    // are gone or no longer owner-drawn are passed over.
    if (!::GetMenuItemInfoW(menu, pos, TRUE, &mi) || !(mi.fType & MFT_OWNERDRAW)) continue;
    mi.fType &= ~MFT_OWNERDRAW;
    ::SetMenuItemInfoW(menu, pos, TRUE, &mi);
  }
  // A record left behind would go on claiming items of a popup that is plain again, or of a later
  // menu that received the same handle.
  m_ownerDrawn.erase(it);
  return Default();
}

// Looks for the item in the recorded popups. A null hint searches them all, as measuring needs,
// since its message carries no menu handle, and the first match wins. The facts are read from the
// menu on each call, so a text changed in the meantime is seen.
bool CNewFrameWnd::FindOwnerDrawnItem(HMENU hint, UINT itemID, ItemFacts* facts) const {
  for (const OwnerDrawnPopup& popup : m_ownerDrawn) {
    if (hint && popup.menu != hint) continue;
    for (UINT pos : popup.positions) {
      UINT type = 0, state = 0, id = 0;
      HMENU sub = nullptr;
      if (!ReadMenuItem(popup.menu, pos, &type, &state, &id, &sub, nullptr) || ItemIdOf(id, sub) != itemID) continue;
      facts->type = type;
      facts->state = state;
      facts->command = sub ? 0 : id;
      facts->sub = sub;
      return ReadMenuItem(popup.menu, pos, &type, &state, &id, &sub, &facts->text);
    }
  }
  return false;
}

// The arrow's room is reserved even without a submenu. A label 50 wide with an accelerator 40 wide
// needs 6 + 50 + 20 + 16 + 40 = 132 beyond the icon column.
void CNewFrameWnd::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT mis) {
  ItemFacts item;
  if (!mis || mis->CtlType != ODT_MENU || !FindOwnerDrawnItem(nullptr, mis->itemID, &item)) {
    CFrameWnd::OnMeasureItem(nIDCtl, mis);
    return;
  }
  CClientDC dc(nullptr);
  CFont* oldFont = dc.SelectObject(CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))));
  const std::u16string label = LabelPart(item.text), accelerator = AcceleratorPart(item.text);
  CRect labelRect(0, 0, 0, 0);
  // The label is measured without DT_NOPREFIX, so the & of a mnemonic adds no width. The
  // accelerator is measured literally.
  dc.DrawText(label.c_str(), static_cast<int>(label.size()), &labelRect, DT_SINGLELINE | DT_CALCRECT);
  int width = kIconColumn + kTextGap + labelRect.Width() + kArrowSpace;
  if (!accelerator.empty()) {
    CRect accelRect(0, 0, 0, 0);
    dc.DrawText(accelerator.c_str(), static_cast<int>(accelerator.size()), &accelRect,
                DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    width += kAcceleratorGap + accelRect.Width();
  }
  dc.SelectObject(oldFont);
  mis->itemWidth = static_cast<UINT>(width);
  mis->itemHeight = static_cast<UINT>(std::max(kMinItemHeight, labelRect.Height() + 4));
}

// For a menu item hwndItem carries the menu's handle, which picks the right popup when two of them
// hold the same command. Painting goes from back to front: backgrounds, picture, check mark, text
// and arrow.
void CNewFrameWnd::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT dis) {
  ItemFacts item;
  if (!dis || dis->CtlType != ODT_MENU ||
      !FindOwnerDrawnItem(reinterpret_cast<HMENU>(dis->hwndItem), dis->itemID, &item)) {
    CFrameWnd::OnDrawItem(nIDCtl, dis);
    return;
  }
  CDC* dc = CDC::FromHandle(dis->hDC);
  const CRect rc(dis->rcItem);
  const bool disabled = (dis->itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
  // A disabled item under the cursor is not highlighted, so its grey text keeps the normal
  // background.
  const bool selected = (dis->itemState & ODS_SELECTED) != 0 && !disabled;
  const bool checked = (dis->itemState & ODS_CHECKED) != 0;

  CRect column(rc.left, rc.top, rc.left + kIconColumn, rc.bottom);
  CRect body(column.right, rc.top, rc.right, rc.bottom);
  dc->FillSolidRect(&column, ::GetSysColor(COLOR_BTNFACE));
  dc->FillSolidRect(&body, ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU));

  const int image = item.command ? MenuIconOf(item.command) : -1;
  // The disabled and shadow pictures follow the normal one, so all three must exist: with 6 images
  // an index of 3 is accepted and 4 is not.
  const bool hasPicture = image >= 0 && m_menuImages && m_menuImages->GetSafeHandle() &&
                          image + 2 < m_menuImages->GetImageCount();
  const int size = CNewMenuIcons::kCell;
  const CPoint at(column.left + (kIconColumn - size) / 2, column.top + (column.Height() - size) / 2);
  if (hasPicture) {
    if (checked) {
      CRect frame(at.x - 2, at.y - 2, at.x + size + 2, at.y + size + 2);
      dc->Draw3dRect(&frame, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    if (disabled) {
      m_menuImages->Draw(dc, image + 1, at, ILD_TRANSPARENT);
    } else if (selected) {
      // The shadow is drawn first, one pixel down and right, and the picture over it, one pixel up
      // and left, so the selected picture seems raised.
      m_menuImages->Draw(dc, image + 2, CPoint(at.x + 1, at.y + 1), ILD_TRANSPARENT);
      m_menuImages->Draw(dc, image, CPoint(at.x - 1, at.y - 1), ILD_TRANSPARENT);
    } else {
      m_menuImages->Draw(dc, image, at, ILD_TRANSPARENT);
    }
  }

  CFont* oldFont = dc->SelectObject(CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))));
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc->SetTextColor(
      ::GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
  // The mark shares the column with the picture, so it appears only when there is none. A checked
  // item with a picture gets the sunken frame instead.
  if (checked && !hasPicture) {
    const char16_t* glyph = (item.type & MFT_RADIOCHECK) ? u"\u25CF" : u"\u2713";
    dc->DrawText(glyph, 1, &column, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  // The arrow's room is left free on every item, so right-aligned accelerators line up whether or
  // not an item has a submenu.
  CRect text(body.left + kTextGap, body.top, body.right - kArrowSpace, body.bottom);
  const std::u16string label = LabelPart(item.text), accelerator = AcceleratorPart(item.text);
  dc->DrawText(label.c_str(), static_cast<int>(label.size()), &text, DT_SINGLELINE | DT_VCENTER);
  if (!accelerator.empty())
    dc->DrawText(accelerator.c_str(), static_cast<int>(accelerator.size()), &text,
                 DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  if (item.sub) {
    CRect arrow(body.right - kArrowSpace, body.top, body.right, body.bottom);
    dc->DrawText(u"\u25B8", 1, &arrow, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  // The context belongs to the caller, so its colour, mode and font are put back.
  dc->SetTextColor(oldColour);
  dc->SetBkMode(oldMode);
  dc->SelectObject(oldFont);
}
