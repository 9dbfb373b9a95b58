/*
 * Keeps list settings and column layouts in the registry under HKEY_CURRENT_USER, supplying a
 * default for each value it reads. General settings have fixed value names, while layout values
 * end in the list class, so several classes can share a section. The load and save functions open
 * their own key through OpenSection and return FALSE, with their outputs untouched, if that fails.
 * IconView has no class in its name, so saving one layout sets it for the whole section.
 */
#include "client_lists/list_settings.h"

#include "uicommon/registry_keys.h"
#include "win32/codepage.h"

namespace file_list {

namespace {

constexpr std::size_t kMaxColumnText = 255;

// Stem "Columns" and class 11 give "Columns11". Stored layouts are found by these names, so a
// changed stem loses them.
CString Name(LPCTSTR stem, int listClass) {
  CString name;
  name.Format(u"%s%d", stem, listClass);
  return name;
}

// Refusing a null or empty section keeps values from being written directly under
// HKEY_CURRENT_USER.
bool OpenSection(CAppKey& key, LPCTSTR section) {
  return section != nullptr && section[0] != 0 && key.Create(HKEY_CURRENT_USER, section);
}

CString Wide(const std::string& text) { return CString(win32::MultiByteToWide(text).c_str()); }
std::string Narrow(const CString& text) { return win32::WideToMultiByte(text.GetString()); }

}  // namespace

// A height out of bounds becomes the default; it is not moved to the nearest bound.
int ValidFontHeight(DWORD stored) {
  const int h = static_cast<int>(stored);
  return h < ListViewSettings::kMinFontHeight || h > ListViewSettings::kMaxFontHeight
             ? ListViewSettings::kDefaultFontHeight
             : h;
}

BOOL LoadListSettings(LPCTSTR section, LPCTSTR defaultFace, ListViewSettings& s) {
  CAppKey key;
  if (!OpenSection(key, section)) return FALSE;
  s.userSortField = static_cast<int>(key.GetDwordDefault(0, u"UserSortField"));
  s.gridH = key.GetDwordDefault(0, u"GridH") != 0;
  s.gridV = key.GetDwordDefault(0, u"GridV") != 0;
  s.altColors = key.GetDwordDefault(0, u"bAltColor") != 0;
  s.altColor = key.GetDwordDefault(ListViewSettings::kDefaultAltColor, u"AltColor");
  s.columnSizing = key.GetDwordDefault(0, u"ColumnSizing") != 0;
  s.fontHeight = ValidFontHeight(key.GetDwordDefault(ListViewSettings::kDefaultFontHeight, u"FontHeight"));
  s.toolbar = key.GetDwordDefault(1, u"bToolbar") != 0;
  key.GetStringDefault(s.font, defaultFace, u"Font");
  // Covers a font name that is still empty after the read, so the list gets a usable face as long
  // as defaultFace names one.
  if (s.font.IsEmpty()) s.font = defaultFace;
  key.GetStringDefault(s.lastField, u"", u"LastField");
  return TRUE;
}

BOOL SaveListSettings(LPCTSTR section, const ListViewSettings& s, bool withLastField) {
  CAppKey key;
  if (!OpenSection(key, section)) return FALSE;
  key.SetDword(static_cast<DWORD>(s.userSortField), u"UserSortField");
  key.SetDword(s.gridH, u"GridH");
  key.SetDword(s.gridV, u"GridV");
  key.SetDword(s.altColors, u"bAltColor");
  key.SetDword(s.altColor, u"AltColor");
  key.SetDword(s.columnSizing, u"ColumnSizing");
  key.SetDword(static_cast<DWORD>(s.fontHeight), u"FontHeight");
  key.SetDword(s.toolbar, u"bToolbar");
  key.SetString(s.font, u"Font");
  // When this is skipped, a LastField stored earlier stays as it was.
  if (withLastField) key.SetString(s.lastField, u"LastField");
  return TRUE;
}

namespace {

// d.listClass selects the value names and d supplies whatever is not stored. An empty column text
// also falls back to d, so a layout cannot be stored as having no columns if its defaults have
// some.
void ReadLayout(CAppKey& key, const ColumnLayout& d, ColumnLayout& r) {
  const int listClass = d.listClass;
  CString text;
  key.GetStringDefault(text, Wide(d.columns), Name(u"Columns", listClass));
  if (text.IsEmpty()) text = Wide(d.columns);
  // The limit counts bytes after the conversion from wide text. SaveColumnLayout cuts at the same
  // length, so a saved text is never longer than what is read back.
  r.columns = Narrow(text).substr(0, kMaxColumnText);
  r.sortColumn = static_cast<int>(key.GetDwordDefault(static_cast<DWORD>(d.sortColumn), Name(u"sortColumn", listClass)));
  r.sortOrder = static_cast<int>(key.GetDwordDefault(static_cast<DWORD>(d.sortOrder), Name(u"sortOrder", listClass)));
  r.listClass = listClass;
  // Set even when every value came from the defaults: it tells that the record was filled, not
  // that something was stored.
  r.loaded = true;
}

}  // namespace

BOOL LoadColumnLayouts(LPCTSTR section, LayoutRecords& records, bool& iconView) {
  CAppKey key;
  if (!OpenSection(key, section)) return FALSE;
  // Slot i holds class kLayoutClasses[i], the same numbering LayoutIndex returns, so records needs
  // at least kLayoutClassCount slots.
  for (int i = 0; i < kLayoutClassCount; ++i) ReadLayout(key, DefaultLayout(kLayoutClasses[i]), records[static_cast<std::size_t>(i)]);
  iconView = key.GetDwordDefault(0, u"IconView") != 0;
  return TRUE;
}

// Unlike LoadColumnLayouts, this takes the defaults from the caller, so it also works for a class
// that kLayoutClasses does not hold.
BOOL LoadColumnLayout(LPCTSTR section, const ColumnLayout& defaults, ColumnLayout& record, bool& iconView) {
  CAppKey key;
  if (!OpenSection(key, section)) return FALSE;
  ReadLayout(key, defaults, record);
  iconView = key.GetDwordDefault(0, u"IconView") != 0;
  return TRUE;
}

BOOL SaveColumnLayout(LPCTSTR section, const ColumnLayout& layout, bool iconView) {
  CAppKey key;
  if (!OpenSection(key, section)) return FALSE;
  key.SetString(Wide(layout.columns.substr(0, kMaxColumnText)), Name(u"Columns", layout.listClass));
  key.SetDword(static_cast<DWORD>(layout.sortColumn), Name(u"sortColumn", layout.listClass));
  key.SetDword(static_cast<DWORD>(layout.sortOrder), Name(u"sortOrder", layout.listClass));
  key.SetDword(iconView, u"IconView");
  return TRUE;
}

}  // namespace file_list
