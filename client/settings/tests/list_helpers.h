// Reading and clicking the rows of a report list view as a test sees them.
#pragma once

#include <string>
#include <vector>

#include "ui_driver/driver.h"
#include "win32/commctrl.h"

namespace settings_test {

// Asks a report list view for its contents through window messages, so that tests compare the
// control's own rows with literals. ListRows is built from ListRowCount and ListCell, and
// ListRowPoint gives a screen position to pass to the driver's Click. Cell text is read into 256
// characters including the terminator, so longer text is cut.
inline std::u16string ListCell(HWND list, int row, int column = 0) {
  char16_t buffer[256] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return buffer;
}
inline int ListRowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }
// "first column|second column" of every row.
inline std::vector<std::u16string> ListRows(HWND list) {
  std::vector<std::u16string> rows;
  for (int i = 0; i < ListRowCount(list); ++i) rows.push_back(ListCell(list, i, 0) + u"|" + ListCell(list, i, 1));
  return rows;
}
inline POINT ListRowPoint(HWND list, int row) {
  RECT r{};
  // LVM_GETITEMRECT takes the wanted kind of rectangle in `left` and then overwrites it with the
  // result.
  r.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  // The middle of the row's height: top 20 and bottom 36 give y 28.
  return ui::Driver::ScreenPoint(list, {r.left + 30, (r.top + r.bottom) / 2});
}
inline int ListRowImage(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

}  // namespace settings_test
