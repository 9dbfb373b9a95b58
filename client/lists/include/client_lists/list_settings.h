// The look of a list kept in the registry under the section its hosting frame names (below the
// application's key in HKEY_CURRENT_USER): grid lines, alternate row colour, font, tool buttons,
// the search field, and one column layout per layout class. Reading a missing value writes its
// default back, so a section always shows what the list uses.
#pragma once

#include <array>

#include "afxwin.h"
#include "client_lists/list_columns.h"

namespace file_list {

struct ListViewSettings {
  static constexpr COLORREF kDefaultAltColor = 0xF0F0F0;
  static constexpr int kDefaultFontHeight = 8;
  static constexpr int kMinFontHeight = 8, kMaxFontHeight = 14;

  int userSortField = 0;  // index into the search-field table, -1 a free field name
  bool gridH = false;
  bool gridV = false;
  bool altColors = false;
  COLORREF altColor = kDefaultAltColor;
  bool columnSizing = false;
  int fontHeight = kDefaultFontHeight;  // points
  bool toolbar = true;
  CString font;       // face
  CString lastField;  // free search-field name
};

// The records of the twelve layout classes, by LayoutIndex.
using LayoutRecords = std::array<ColumnLayout, kLayoutClassCount>;

// A font height read from the registry: 8 outside 8-14.
int ValidFontHeight(DWORD stored);

// Reads the values (missing ones written back with their defaults; an empty "Font" gives
// defaultFace). FALSE, and nothing read, when the section cannot be opened.
BOOL LoadListSettings(LPCTSTR section, LPCTSTR defaultFace, ListViewSettings& settings);
// Writes the values; "LastField" only with withLastField.
BOOL SaveListSettings(LPCTSTR section, const ListViewSettings& settings, bool withLastField);

// Reads "Columns%d", "sortColumn%d", "sortOrder%d" of every class (defaults when missing or
// empty, written back) and "IconView"; every record counts as loaded. FALSE, records untouched,
// when the section cannot be opened.
BOOL LoadColumnLayouts(LPCTSTR section, LayoutRecords& records, bool& iconView);
// The same for one record of the class in `defaults` (its columns, sort column and order).
BOOL LoadColumnLayout(LPCTSTR section, const ColumnLayout& defaults, ColumnLayout& record, bool& iconView);
// Writes one class's record and "IconView".
BOOL SaveColumnLayout(LPCTSTR section, const ColumnLayout& layout, bool iconView);

}  // namespace file_list
