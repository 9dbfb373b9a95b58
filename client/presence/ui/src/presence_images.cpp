/*
 * Builds the image lists of the presence windows and fills the combo box that offers presence
 * states. State and user images exist as a palette strip and as a colour strip, and
 * DisplayHasPalette picks between them. CombineImageLists pastes three lists into one that has an
 * image for each combination. PresenceChooser keeps the value of each item in m_values, so the
 * order there and in the combo box must agree.
 */
#include "client_presence_ui/presence_images.h"

#include "../res/presence_ui_res.h"

namespace presence_ui {

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);

// A 16 x 16 list from the palette bitmap, or a 32-bit list with mask from the colour one.
BOOL CreateSixteenList(CImageList& list, DisplayColours colours, UINT colourBitmap, UINT paletteBitmap, int initial,
                       int grow) {
  list.DeleteImageList();
  if (DisplayHasPalette(colours)) return list.Create(paletteBitmap, 16, 0, kMagenta);
  if (!list.Create(16, 16, ILC_COLOR32 | ILC_MASK, initial, grow)) return FALSE;
  CBitmap bitmap;
  // Magenta pixels become the transparent mask. If loading or adding fails, the list just created
  // is deleted, so the caller does not keep a valid but empty one.
  if (!bitmap.LoadBitmap(colourBitmap) || list.Add(&bitmap, kMagenta) < 0) {
    list.DeleteImageList();
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool DisplayHasPalette(DisplayColours colours) {
  if (colours != DisplayColours::Screen) return colours == DisplayColours::Palette;
  CClientDC screen(nullptr);
  // NUMCOLORS is -1 for displays with more than 8 bits per pixel, so a negative count means no
  // palette.
  const int n = screen.GetDeviceCaps(NUMCOLORS);
  return n >= 0 && n <= 256;
}

BOOL CreateStateImageList(CImageList& list, DisplayColours colours) {
  return CreateSixteenList(list, colours, IDB_PRESENCE_STATES, IDB_PRESENCE_STATES16, 16, 1);
}

BOOL CreateUserImageList(CImageList& list, DisplayColours colours) {
  return CreateSixteenList(list, colours, IDB_PRESENCE_USERS, IDB_PRESENCE_USERS16, 64, 16);
}

BOOL CreatePrivilegeImageList(CImageList& list) {
  list.DeleteImageList();
  return list.Create(IDB_PRIVILEGE_BOXES, 16, 0, kRed);
}

BOOL CombineImageLists(CImageList& first, int firstCount, CImageList& second, int secondCount, CImageList& third,
                       int thirdCount, CImageList& out, DisplayColours colours) {
  out.DeleteImageList();
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0, w3 = 0, h3 = 0;
  if (firstCount <= 0 || secondCount <= 0 || thirdCount <= 0 || !ImageList_GetIconSize(first, &w1, &h1) ||
      !ImageList_GetIconSize(second, &w2, &h2) || !ImageList_GetIconSize(third, &w3, &h3))
    return FALSE;
  // The height is that of the second list; taller images of the other two are cut off at the lower
  // edge.
  const int width = w1 + w2 + w3, height = h2;
  const int count = firstCount * secondCount * thirdCount;
  CClientDC screen(nullptr);
  CDC dc;
  CBitmap strip;
  if (!dc.CreateCompatibleDC(&screen) || !strip.CreateCompatibleBitmap(&screen, width * count, height)) return FALSE;
  CBitmap* old = dc.SelectObject(&strip);
  dc.FillSolidRect(0, 0, width * count, height, kCyan);
  int x = 0;
  // The image for (i, j, k) gets the index (i * secondCount + j) * thirdCount + k. With counts 2,
  // 3 and 4, (1, 2, 3) gives (1 * 3 + 2) * 4 + 3 = 23, the last of 24.
  for (int i = 0; i < firstCount; ++i)
    for (int j = 0; j < secondCount; ++j)
      for (int k = 0; k < thirdCount; ++k, x += width) {
        first.Draw(&dc, i, CPoint(x, 0), ILD_TRANSPARENT);
        second.Draw(&dc, j, CPoint(x + w1, 0), ILD_TRANSPARENT);
        third.Draw(&dc, k, CPoint(x + w1 + w2, 0), ILD_TRANSPARENT);
      }
  // The strip must leave this device context before Add, because a bitmap can be selected into
  // only one at a time.
  dc.SelectObject(old);
  const UINT depth = DisplayHasPalette(colours) ? ILC_COLOR4 : ILC_COLOR8;
  if (!out.Create(width, height, depth | ILC_MASK, count, 0) || out.Add(&strip, kCyan) < 0) {
    out.DeleteImageList();
    return FALSE;
  }
  return TRUE;
}

void PresenceChooser::Fill(const PresenceChoices& choices, CImageList* images) {
  ResetContent();
  m_values.clear();
  SetImageList(images ? images->GetSafeHandle() : nullptr);
  // Stops at the shorter of the two vectors, so each item has a caption and a value at the same
  // index.
  for (std::size_t i = 0; i < choices.captions.size() && i < choices.values.size(); ++i) {
    const CString caption(choices.captions[i].c_str());
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    item.iItem = static_cast<INT_PTR>(i);
    item.pszText = const_cast<LPWSTR>(caption.GetString());
    if (images) {
      item.mask |= CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
      item.iImage = item.iSelectedImage = GetStateImageIndex(choices.values[i]);
    }
    InsertItem(&item);
    m_values.push_back(choices.values[i]);
  }
}

bool PresenceChooser::SelectValue(const std::string& value) {
  for (std::size_t i = 0; i < m_values.size(); ++i)
    if (m_values[i] == value) {
      SetCurSel(static_cast<int>(i));
      return true;
    }
  // An unknown value clears the selection instead of keeping the old one; SelectedValue then
  // returns an empty string.
  SetCurSel(-1);
  return false;
}

std::string PresenceChooser::SelectedValue() const {
  const int i = GetCurSel();
  return i >= 0 && static_cast<std::size_t>(i) < m_values.size() ? m_values[static_cast<std::size_t>(i)] : std::string();
}

}  // namespace presence_ui
