/*
 * Shows the entries of one folder as rows of a report control, with the folder's kind choosing
 * columns, sort order and title. SetFolder saves the old kind's layout, empties the list and
 * applies the new layout; the rows come afterwards through Refill and its fill hook. Rows live in
 * m_entries, and the control asks for each cell by notification, which GetCellText answers through
 * a routine chosen by the entry's kind. The same routines yield the sort keys, so display and
 * order draw on the same data. LoadSaveSettings must name the registry section before layouts and
 * options can be read from their own place.
 */
#include "client_lists/file_list_view.h"

#include <algorithm>
#include <cstring>

#include "../res/lists_res.h"
#include "client_framework/services.h"
#include "client_lists/list_frame.h"
#include "client_lists/list_view_options.h"
#include "directory/address_solving.h"
#include "directory/journal_format.h"
#include "win32/locale.h"
#include "docking/dock_theme.h"
#include "docking/tool_frame.h"
#include "uicommon/date_text.h"
#include "win32/codepage.h"
#include "win32/file_system.h"

namespace file_list {

namespace {

// Built on the first call, so the hooks can be reached even while other static objects are still
// being constructed.
ListSources& Sources() {
  static ListSources sources;
  return sources;
}

// Fills only the hooks left empty. Nothing is put in for findCall and groupEntryKey, so their
// callers have to test them before the call.
void FillDefaults(ListSources& s) {
  if (!s.solveAddress)
    s.solveAddress = [](const std::string& key, std::string& name) { return directory::GetAddressDisplayName(key.c_str(), name); };
  if (!s.serviceCaption) s.serviceCaption = [](const std::string& node) { return node; };
  if (!s.fileInfo)
    s.fileInfo = [](const std::string& path, std::uint64_t& size, std::int64_t& modified) {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      // On failure both outputs stay as the caller set them; FileCell starts them at zero.
      if (!::GetFileAttributesExW(win32::MultiByteToWide(path).c_str(), GetFileExInfoStandard, &data)) return false;
      size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      const std::uint64_t ticks =
          (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
      // File times count 100-nanosecond ticks from 1601. Dividing by ten million gives seconds,
      // and the subtraction moves the start to 1970: 116444736000000000 ticks become 11644473600
      // seconds and then 0.
      modified = static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
      return true;
    };
  if (!s.displayNumber)
    s.displayNumber = [](const std::string& number) {
      // Without the application services the number is shown as it was stored.
      client::AppServices* app = client::App();
      return app != nullptr ? app->LocalizeNumberForUser(number, {}) : number;
    };
  if (!s.dateText)
    s.dateText = [](std::int64_t time, int form) {
      TCHAR text[128] = {};
      FormatDateText(CTime(time), text, 128, form);
      return win32::WideToMultiByte(text);
    };
}

}  // namespace

// Replaces the whole set: a hook left empty here gets its default, not the one set by an earlier
// call.
void SetListSources(ListSources sources) {
  FillDefaults(sources);
  Sources() = std::move(sources);
}

const ListSources& GetListSources() {
  ListSources& s = Sources();
  // fileInfo stands for the whole set. FillDefaults leaves it filled, so an empty one means that
  // no defaults have been put in yet, and later calls cost one test.
  if (!s.fileInfo) FillDefaults(s);
  return s;
}

}  // namespace file_list

using namespace file_list;

namespace {

// Entries hold narrow text and the controls wide text; these two convert between them.
CString Wide(const std::string& text) { return CString(win32::MultiByteToWide(text).c_str()); }
std::string Narrow(const CString& text) { return win32::WideToMultiByte(text.GetString()); }

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// These sets steer the view: the first two pick the cell routine in GetCellText, the third gives a
// folder its letter range in SetFolder. A new kind must be added to the fitting set or its cells
// stay blank.
bool IsUserKind(std::uint32_t kind) { return kind == 38 || kind == 46 || kind == 47 || kind == 53; }
bool IsFileKind(std::uint32_t kind) { return kind == 40 || kind == 44 || kind == 45; }
bool IsDirectoryKind(std::uint32_t kind) {
  return kind == 11 || kind == 12 || kind == 16 || kind == 17 || kind == 18 || kind == 26 || kind == 31 ||
         (kind >= 56 && kind <= 58);
}
// Narrower than IsDirectoryKind: 26, 31 and 56 to 58 are directory kinds but take no part in the
// search field, so Refill and ApplyColumnLayout leave the combo box alone for them.
bool UsesSearchField(std::uint32_t kind) { return kind == 11 || kind == 12 || (kind >= 16 && kind <= 18); }

// Limit in bytes, applied before the conversion to wide text.
constexpr int kCallTextMax = 128;

}  // namespace

// When set, Refill leaves both loading and ordering to this hook; when empty, Refill just sorts
// the rows already there.
std::function<void(CFileListView&)> CFileListView::s_fillList;

IMPLEMENT_DYNCREATE(CFileListView, CVirtualReportView)

BEGIN_MESSAGE_MAP(CFileListView, CVirtualReportView)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_COMMAND(CFileListView::kCmdRefresh, OnCommandRefresh)
  ON_COMMAND(CFileListView::kCmdApplyFont, OnApplyFont)
  ON_COMMAND(CFileListView::kCmdViewOptions, OnViewOptions)
  ON_UPDATE_COMMAND_UI(CFileListView::kCmdViewOptions, OnUpdateViewOptions)
END_MESSAGE_MAP()

CFileListView::CFileListView() {
  // Kind 0 means that no folder has been set, so the first SetFolder has no old layout to save.
  m_folder.kind = 0;
  // GetLayout and SortByColumn read listClass from the record to learn whether the class sorts as
  // text, so it has to be there before anything is loaded.
  for (int i = 0; i < kLayoutClassCount; ++i) m_layouts[static_cast<std::size_t>(i)].listClass = kLayoutClasses[i];
}

CFileListView::~CFileListView() = default;

int CFileListView::OnCreate(LPCREATESTRUCT lpcs) {
  if (CVirtualReportView::OnCreate(lpcs) == -1) return -1;
  ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);
  // A stock font belongs to the system and needs no deletion. The wrapper from FromHandle is
  // temporary, so it is used within this call and not kept.
  CFont* gui = CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
  m_wndReport.SetFont(gui);
  // The in-place editors, hidden children of the report that report to this view.
  const DWORD hidden = WS_CHILD | ES_AUTOHSCROLL;
  m_wndNumberEdit.CreateEx(WS_EX_CLIENTEDGE, u"Edit", nullptr, hidden, CRect(0, 0, 60, 20), &m_wndReport, kNumberEditorId);
  m_wndComboEdit.Create(WS_CHILD | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, CRect(0, 0, 60, 120), &m_wndReport,
                        kComboEditorId);
  m_wndTextEdit.Create(hidden, CRect(0, 0, 120, 20), &m_wndReport, kTextEditorId);
  for (CWnd* editor : {static_cast<CWnd*>(&m_wndNumberEdit), static_cast<CWnd*>(&m_wndComboEdit),
                       static_cast<CWnd*>(&m_wndTextEdit)})
    if (editor->m_hWnd) editor->SetFont(gui);
  m_wndNumberEdit.SetNotifyWnd(this);
  m_wndTextEdit.SetNotifyWnd(this);
  m_wndComboEdit.SetNotifyWnd(this);
  // Colours are written as 0xBBGGRR: entry 0 is red, 2 green and 3 magenta. Entry 1 takes the
  // system's grey text colour as it is at creation.
  m_wndReport.SetColor(0, 0x0000FF);
  m_wndReport.SetColor(1, ::GetSysColor(COLOR_GRAYTEXT));
  m_wndReport.SetColor(2, 0x00FF00);
  m_wndReport.SetColor(3, 0xFF00FF);
  m_wndReport.ModifyStyle(0, kListStyle);
  m_wndReport.ShowWindow(SW_SHOW);
  DefineColumns();
  return 0;
}

// The rows go while the report window still exists and before the base class cleans up; false
// avoids repainting a window that is about to vanish.
void CFileListView::OnDestroy() {
  SetListEmptyEx(false);
  CVirtualReportView::OnDestroy();
}

// Makes all the columns known to the control; ApplyColumnLayout later decides which of them show.
// The table index is the column id, so the table, the column constants and the caption string must
// keep the same order.
void CFileListView::DefineColumns() {
  struct Def {
    int width;
    UINT format;
    int minWidth;
  };
  static const Def defs[kColumnCount] = {
      {26, RVCF_LEFT | RVCF_IMAGE, 12}, {120, RVCF_LEFT, 12}, {120, RVCF_LEFT, 12}, {112, RVCF_LEFT, 12},
      {80, RVCF_RIGHT, 12},  {240, RVCF_LEFT, 12}, {240, RVCF_LEFT, 12}, {80, RVCF_LEFT, 100},
      {160, RVCF_LEFT, 12},  {104, RVCF_RIGHT, 12}, {112, RVCF_LEFT, 12}, {240, RVCF_LEFT, 12},
      {160, RVCF_LEFT, 12},  {320, RVCF_LEFT, 12}, {120, RVCF_LEFT, 12}, {120, RVCF_LEFT, 12},
  };
  // The vector outlives the loop, which keeps each caption pointer valid during its DefineColumn
  // call.
  const std::vector<CString> captions = ColumnTitles(IDS_LIST_COLUMNS, kColumnCount);
  for (int c = 0; c < kColumnCount; ++c) {
    const CString& caption = captions[static_cast<std::size_t>(c)];
    RVCOLUMN column{};
    column.iId = c;
    column.lpszCaption = caption;
    column.iWidth = defs[c].width;
    column.iMinWidth = defs[c].minWidth;
    // A column carries either text or a header image: the RVCF_IMAGE one gets image 3 and no text
    // flag, the others the text flag and image -1.
    column.nFormat = defs[c].format | ((defs[c].format & RVCF_IMAGE) ? 0 : RVCF_TEXT);
    column.iImage = (defs[c].format & RVCF_IMAGE) ? 3 : -1;
    m_wndReport.DefineColumn(column);
  }
  m_wndReport.CReportCtrl::SetProperty(RVP_TOOLTIPS, 1);
}

// Splits the string at its bars and returns exactly count titles, padding with empty ones. "A|B"
// with count 3 gives "A", "B" and "": after "B" the start is 4, past the length of 3.
std::vector<CString> CFileListView::ColumnTitles(UINT stringId, int count) {
  const CString all = LoadText(stringId);
  std::vector<CString> titles;
  int start = 0;
  for (int c = 0; c < count; ++c) {
    int bar = all.Find(u'|', start);
    if (bar < 0) bar = all.GetLength();
    titles.push_back(start <= all.GetLength() ? all.Mid(start, bar - start) : CString());
    start = bar + 1;
  }
  return titles;
}

// Writes only what the mask asks for. Text is cut to leave room for the terminator, so a buffer of
// 10 takes 9 characters, and image -1 leaves the item's own image in place.
void CFileListView::FillCell(RVITEM* item, const CString& text, int image) {
  if (item == nullptr) return;
  if ((item->nMask & RVIM_TEXT) && item->lpszText != nullptr && item->iTextMax > 0) {
    const int n = std::min(text.GetLength(), item->iTextMax - 1);
    std::memcpy(item->lpszText, text.GetString(), sizeof(TCHAR) * static_cast<std::size_t>(n));
    item->lpszText[n] = 0;
  }
  if ((item->nMask & RVIM_IMAGE) && image >= 0) item->iImage = image;
}

// Walks up the whole parent chain, as the frame need not be the direct parent. The result is null
// when the view is hosted elsewhere, and callers must test for that.
CListFrame* CFileListView::GetListFrame() const {
  for (CWnd* p = GetParent(); p != nullptr; p = p->GetParent())
    if (auto* frame = dynamic_cast<CListFrame*>(p)) return frame;
  return nullptr;
}

bool CFileListView::ShowsSkillLevel() const {
  if (m_folder.kind != 17) return false;
  client::SessionServices* session = client::Session();
  if (session == nullptr || !session->HasPrivilege(client::Privilege::AcdSuper)) return false;
  int index = -1;
  // FindGroup has to succeed first, since it supplies the index that GroupFlags needs.
  return session->FindGroup(Wide(m_folder.name), &index) && (session->GroupFlags(index) & 0x4) != 0;
}

// ---- The folder

void CFileListView::SetFolder(const CFileObject& folder) {
  // Compared before Assign, which overwrites the old kind.
  const bool kindChanged = folder.kind != m_folder.kind;
  // The columns on screen still belong to the old kind here, so this is the last moment to save
  // their order and widths under its class.
  if (kindChanged && m_folder.kind != 0) GetLayout(m_folder.kind, true, false);
  m_folder.Assign(folder);
  const std::uint32_t kind = m_folder.kind;
  if (kind == 11) {
    // Under locale 1049 the letter is byte 0xC0 read in the thread's code page, otherwise Latin A.
    // Both bounds are equal, so kind 11 starts on a single letter, while kind 12 spans 32 to 127.
    const TCHAR a = ::GetThreadLocale() == 1049 ? static_cast<TCHAR>(win32::MultiByteToWide("\xC0", CP_THREAD_ACP)[0]) : u'A';
    m_chLetterFirst = m_chLetterLast = a;
  } else if (kind == 12) {
    m_chLetterFirst = 32;
    m_chLetterLast = 127;
  } else if (IsDirectoryKind(kind)) {
    m_chLetterFirst = u'A';
    m_chLetterLast = u'Z';
  }
  // The old rows go before the columns change, so that the control does not ask for their cells
  // under the new folder's layout.
  SetListEmptyEx(true);
  SetFrameCaption();
  // A new folder of the same kind keeps the columns as the user has them; reapplying would throw
  // away widths not yet saved.
  if (kindChanged) GetLayout(kind, false, true);
  // Icon view is possible for kinds 11, 12, 16 to 18 and 26 and needs m_bIconView as well. Kind 7,
  // for example, gives a report even with the flag set.
  const bool report = !(kind == 11 || kind == 12 || (kind >= 16 && kind <= 18) || kind == 26) || !m_bIconView;
  if (m_bCreated) m_wndReport.SetViewMode(report ? RVV_REPORT : RVV_ICON, 145);
}

void CFileListView::OnCommandRefresh() {
  // Emptied first, so the fill hook starts from an empty list.
  SetListEmptyEx(true);
  if (m_folder.kind == 7 || m_folder.kind == 8 || m_folder.kind == 28) SetFrameCaption();
  Refill();
}

// Does not empty the list itself. OnCommandRefresh does so beforehand but SortByColumn does not,
// so a fill hook must cope with rows that are already present.
void CFileListView::Refill() {
  if (CListFrame* frame = GetListFrame(); frame != nullptr && UsesSearchField(m_folder.kind)) {
    // Read before the hook runs, so that the hook finds the current choice. A result of -1 means a
    // free name, which is then in m_strSearchFieldName.
    m_nSearchField = frame->SelectedSearchField(m_strSearchFieldName);
  }
  if (m_bCreated) m_wndReport.EnsureVisible(0);
  if (s_fillList)
    s_fillList(*this);
  else
    SortList();
}

// ---- Layouts

ColumnLayout* CFileListView::GetLayout(std::uint32_t kind, bool save, bool apply) {
  // Such kinds have no layout: unless saving, the columns are switched off, and the caller gets
  // null.
  if (RemovesColumns(kind)) {
    if (!save && m_bCreated)
      for (int c = 0; c < kColumnCount; ++c) m_wndReport.DeactivateColumn(c);
    return nullptr;
  }
  // This pseudo-kind stands for no folder; it reloads the records of all classes and returns null.
  const bool loadAll = kind == kKindLoadAllLayouts;
  const int index = LayoutIndex(LayoutClassOf(kind));
  if (!loadAll && index < 0) return nullptr;
  // One read fills the records of all classes, so it happens at the first need. The loaded flag
  // keeps later calls from overwriting a sort choice that is so far held only in memory.
  if (loadAll || !m_layouts[static_cast<std::size_t>(index)].loaded) LoadColumnLayouts(m_strSection, m_layouts, m_bIconView);
  if (loadAll) return nullptr;
  ColumnLayout& layout = m_layouts[static_cast<std::size_t>(index)];
  if (apply) ApplyColumnLayout(layout);
  if (save && m_bCreated) {
    // The Field column comes back by itself when the layout is applied.
    m_wndReport.DeactivateColumn(kColField);
    int order[kColumnCount] = {};
    // The columns come in display order, so the saved text keeps the user's arrangement together
    // with the widths.
    const int shown = m_wndReport.GetColumnOrder(order, kColumnCount);
    std::vector<std::pair<int, int>> columns;
    for (int i = 0; i < shown; ++i) {
      if (!IsValidColumn(order[i])) continue;
      RVCOLUMN info{};
      m_wndReport.GetColumn(order[i], &info);
      columns.emplace_back(order[i], info.iWidth);
    }
    layout.columns = FormatColumnText(columns);
    SaveColumnLayout(m_strSection, layout, m_bIconView);
  }
  // Derived anew on every call, because the method depends on the folder's kind as well as on the
  // column.
  layout.sortMethod = SortsAsText(layout.listClass) ? kSortText : SortMethodOf(kind, layout.sortColumn, layout.sortMethod);
  return &layout;
}

// The method goes both ways: the caller's value is handed to SortMethodOf and the result replaces
// it.
BOOL CFileListView::GetSortMethod(int column, int& method) {
  method = SortMethodOf(m_folder.kind, column, method);
  return TRUE;
}

void CFileListView::ApplyColumnLayout(ColumnLayout& layout) {
  if (!m_bCreated) return;
  // Starting with no active column lets the stored text alone decide which columns appear and in
  // what order they are activated.
  for (int c = 0; c < kColumnCount; ++c) m_wndReport.DeactivateColumn(c);
  const bool skill = ShowsSkillLevel();
  // A bit mask with bit c for column c: column 2 is excluded when the value 4 is set.
  const std::uint32_t excluded = ExcludedColumns(m_folder.kind, {m_folder.flags, skill});
  m_wndReport.ClearExcludedColumns();
  for (int c = 0; c < kColumnCount; ++c)
    if (excluded & (1u << c)) m_wndReport.ExcludeColumn(c);
  bool hadSkill = false;
  for (const auto& [column, width] : ParseColumnText(layout.columns)) {
    // Validity is tested first because shifting by a negative or too large column number is
    // undefined.
    if (!IsValidColumn(column) || (excluded & (1u << column)) != 0) continue;
    if (column == kColSkill && m_folder.kind == 17 && !skill) continue;
    // A column listed twice in the stored text counts once, with the width of its first mention.
    if (m_wndReport.IsColumnActive(column)) continue;
    m_wndReport.ActivateColumn(column);
    // A stored width of 0 or less leaves the column's present width.
    if (width > 0) m_wndReport.SetColumnWidth(column, width);
    hadSkill = hadSkill || column == kColSkill;
  }
  if (CListFrame* frame = GetListFrame(); frame != nullptr && UsesSearchField(m_folder.kind)) {
    // A remembered name wins over the row number, as it can also stand for a free field that has
    // no row in the table.
    const CString name = !m_settings.lastField.IsEmpty() ? m_settings.lastField : CListFrame::SearchFieldName(m_nSearchField);
    m_nSearchField = frame->ChooseSearchField(name);
    // GetLayout takes this column out before saving, so it is added here from the search choice:
    // for a row above 0 or a free name, not for plain row 0.
    if (m_nSearchField > 0 || !m_strSearchFieldName.IsEmpty()) m_wndReport.ActivateColumn(kColField, 0);
  }
  // A layout saved without the skill column still shows it to a user who is entitled to it.
  if (skill && !hadSkill) m_wndReport.ActivateColumn(kColSkill);
  m_wndReport.SetSortColumn(layout.sortColumn, layout.sortOrder == kAscending);
  // This can only switch fitting on; switching it off is left to ApplyViewOptions.
  if (m_settings.columnSizing) m_wndReport.CReportCtrl::SetProperty(RVP_FITCOLUMNS, 1);
}

// ---- Cells

void CFileListView::UserCell(CFileObject& entry, int column, CString& text, int& image, std::string* sortText) {
  // With sortText given, the result is a key in lower case, so that case does not affect the
  // order; otherwise it is the text to display. The skill column builds its own key and returns
  // early.
  const ListSources& sources = GetListSources();
  std::string value;
  switch (column) {
    case kColField:
      value = entry.note;
      break;
    case kColName:
      // When no address text is found, a "ZVK:" key serves without its prefix: "ZVK:Nord" shows
      // "Nord".
      if (!entry.GetAddressText(value) && entry.key.rfind("ZVK:", 0) == 0) value = entry.key.substr(4);
      // The tests run in order of precedence: kind 53 beats both flags, and an entry with both
      // flags gets 14, not 15.
      image = entry.kind == 53 ? 11 : (entry.flags & kFileAgent) ? 14 : (entry.flags & kFileCredentials) ? 15 : 13;
      break;
    case kColSkill: {
      // The level is looked up once per entry and kept in number. The flag is set even if nothing
      // was found, so a failed lookup is not repeated for every repaint.
      if ((entry.flags & kFileSkillLooked) == 0) {
        const std::string key = sources.groupEntryKey ? sources.groupEntryKey(entry.name, entry.subName) : std::string();
        entry.number = SkillFromGroupKey(key);
        entry.flags |= kFileSkillLooked;
      }
      const std::string noAgent = Narrow(LoadText(IDS_LIST_NO_AGENT));
      if (sortText != nullptr) {
        *sortText = SkillSortText(entry.number, noAgent);
        return;
      }
      text = Wide(SkillText(entry.number, noAgent));
      // Rounds to the nearest ten to pick the image: 74 gives 7 and 75 gives 8. A negative level
      // gets no image.
      if (entry.number >= 0) image = (entry.number + 5) / 10;
      return;
    }
    case kColAddress:
      // If the address cannot be solved, the part after the first slash is shown: "node/name"
      // gives "name", and a key without a slash is shown whole.
      if (!sources.solveAddress || !sources.solveAddress(entry.key, value)) {
        const std::size_t slash = entry.key.find('/');
        value = slash == std::string::npos ? entry.key : entry.key.substr(slash + 1);
      }
      break;
    case kColService: {
      const std::string node = ServiceNode(entry.key);
      if (node.empty()) break;
      client::SessionServices* session = client::Session();
      // The session's own node is tested first, ignoring case, then SMTP; only other nodes go to
      // the caption hook. An empty node leaves the cell blank.
      if (session != nullptr && Wide(node).CompareNoCase(session->NodeName()) == 0) {
        value = Narrow(LoadText(IDS_LIST_SERVICE_EMAIL));
      } else if (strcasecmp(node.c_str(), "SMTP") == 0) {
        value = Narrow(LoadText(IDS_LIST_SERVICE_SMTP));
      } else {
        // Only the part before the first dot is translated and the rest is put back: "FAX.2"
        // becomes the caption of "FAX" followed by ".2".
        const std::size_t dot = node.find('.');
        value = sources.serviceCaption(node.substr(0, dot)) + (dot == std::string::npos ? "" : node.substr(dot));
      }
      break;
    }
    case kColFullAddress:
      value = entry.key;
      break;
    default:
      return;
  }
  if (sortText != nullptr)
    *sortText = Lower(value);
  else
    text = Wide(value);
}

void CFileListView::FileCell(CFileObject& entry, int column, CString& text, int& image, CFileObject::SortValue* key) {
  const ListSources& sources = GetListSources();
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  // A server file carries its size in the entry, so the file system is asked only for its modified
  // time. This matters because the code runs for every cell drawn.
  const bool known = entry.kind != kKindServerFile || column == kColModified
                         ? sources.fileInfo(entry.name, size, modified)
                         : false;
  // The cast keeps the 32 bits as an unsigned value: a number of -1 counts as 4294967295 bytes
  // instead of being sign-extended to 64 bits.
  if (entry.kind == kKindServerFile) size = static_cast<std::uint32_t>(entry.number);
  switch (column) {
    case kColFilename: {
      std::string name = entry.name;
      // Server file names stay whole; for other files the folder part is dropped, so
      // "C:\docs\a.txt" shows "a.txt".
      if (entry.kind != kKindServerFile) {
        const std::size_t slash = name.find_last_of('\\');
        if (slash != std::string::npos) name = name.substr(slash + 1);
      }
      // Kind 40 also loses its extension, from the last dot on: "offer.v2.doc" shows "offer.v2".
      // The folder is already gone, so a dot in a folder name does no harm.
      if (entry.kind == 40) {
        const std::size_t dot = name.find_last_of('.');
        if (dot != std::string::npos) name.resize(dot);
      }
      image = entry.GetImageIndex();
      if (key != nullptr)
        *key = Lower(name);
      else
        text = Wide(name);
      return;
    }
    // The key is the number itself, not its text, so 900 bytes sort below 1000 bytes.
    case kColSize:
      if (key != nullptr)
        *key = size;
      else
        text = Wide(FileSizeText(size));
      return;
    // A file that cannot be read has a blank cell but sorts with time 0, the start of 1970.
    case kColModified:
      if (key != nullptr)
        *key = SortInstant{modified};
      else if (known)
        text = Wide(sources.dateText(modified, 0));
      return;
    default:
      return;
  }
}

void CFileListView::CallCell(CFileObject& entry, int column, CString& text, int& image, CFileObject::SortValue* key) {
  const ListSources& sources = GetListSources();
  CallRecord call;
  // Without a hook or a matching call the cell is blank and the key stays at its default.
  if (!sources.findCall || !sources.findCall(entry.key, call)) return;
  // Set before the switch, whose branches return early, so the entry has its call time whichever
  // column is asked for.
  entry.tieTime = call.time;
  std::string value;
  switch (column) {
    // The letters fix the order of the states: 0, 1, 3, then the rest, so state 3 comes before
    // state 2.
    case kColCallState:
      if (key != nullptr) {
        *key = std::string(call.state == 0 ? "a" : call.state == 1 ? "b" : call.state == 3 ? "c" : "d");
        return;
      }
      image = 49 + call.state;
      // Icon view has no other columns to show the partner, so the name goes here: the caller of
      // an incoming call, else the called party.
      if (m_bIconView) value = (call.incoming ? call.caller : call.called).substr(0, 64);
      break;
    case kColCaller:
      value = call.caller.empty() ? sources.displayNumber(call.number) : call.caller;
      break;
    case kColCalled:
      value = call.called.empty() ? sources.displayNumber(call.number) : call.called;
      break;
    case kColDateTime:
      if (key != nullptr) {
        *key = SortInstant{call.time};
        return;
      }
      value = sources.dateText(call.time, 1);
      break;
    case kColDuration:
      if (key != nullptr) {
        *key = call.seconds;
        return;
      }
      value = DurationText(call.seconds);
      break;
    case kColPhoneNumber:
      value = sources.displayNumber(call.number);
      break;
    case kColPhoneType:
      value = call.numberType;
      break;
    default:
      return;
  }
  // The cut comes before both uses, so the sort key covers the same part of the text as the cell.
  if (value.size() > kCallTextMax) value.resize(kCallTextMax);
  if (key != nullptr)
    *key = Lower(value);
  else
    text = Wide(value);
}

// Serves display and sorting alike. In sortKeyMode the item is not used and may be null, and the
// key goes into entry.sort; otherwise text and image go into the item. The row number is ignored,
// so ComputeSortKey can pass -1 for an entry not yet in the list.
void CFileListView::GetCellText(int, int column, CFileObject& entry, RVITEM* item, bool sortKeyMode) {
  CString text;
  int image = -1;
  CFileObject::SortValue key;
  const std::uint32_t kind = entry.kind;
  if (kind == 32 || kind == 33) {
    if (column != kColName && column != kColFilename) return;
    image = entry.GetImageIndex();
    if (sortKeyMode)
      key = Lower(entry.name);
    else
      text = Wide(entry.name);
  } else if (IsUserKind(kind)) {
    std::string sortText;
    UserCell(entry, column, text, image, sortKeyMode ? &sortText : nullptr);
    if (sortKeyMode) key = sortText;
  } else if (IsFileKind(kind)) {
    FileCell(entry, column, text, image, sortKeyMode ? &key : nullptr);
  } else if (kind == kKindPhoneBookEntry) {
    CallCell(entry, column, text, image, sortKeyMode ? &key : nullptr);
  }
  if (sortKeyMode) {
    entry.sort = std::move(key);
    return;
  }
  FillCell(item, text, image);
}

void CFileListView::OnRvnItemCallback(NMHDR* pNotify, LRESULT* pResult) {
  auto* request = reinterpret_cast<NMRVITEMCALLBACK*>(pNotify);
  RVITEM& item = request->item;
  if (pResult) *pResult = 0;
  CFileObject* entry = GetEntry(item.iItem);
  // The control may ask for a row outside m_entries, or for neither text nor image; both requests
  // end without touching the item.
  if (entry == nullptr || (item.nMask & (RVIM_TEXT | RVIM_IMAGE)) == 0) return;
  GetCellText(item.iItem, item.iSubItem, *entry, &item, false);
  m_wndReport.FillItemState(item);
}

// Cell requests and header clicks from the report end here with TRUE; other notifications go on to
// the base class.
BOOL CFileListView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (hdr != nullptr && m_bCreated && hdr->hwndFrom == m_wndReport.m_hWnd) {
    if (hdr->code == RVN_ITEMCALLBACK) {
      OnRvnItemCallback(hdr, pResult);
      return TRUE;
    }
    if (hdr->code == RVN_HEADERCLICK) {
      // Lists of kind 55 refuse sorting by header click and beep instead.
      if (m_folder.kind == 55)
        ::MessageBeep(0);
      else
        SortByColumn(reinterpret_cast<NMREPORTVIEW*>(hdr)->iSubItem);
      if (pResult) *pResult = 0;
      return TRUE;
    }
  }
  return CVirtualReportView::OnNotify(wParam, lParam, pResult);
}

// Asks GetCellText as the control would, so the text comes back cut to the same limit of
// kReportTextMax. A row outside the list gives an empty string.
CString CFileListView::GetCellDisplayText(int row, int column) {
  CFileObject* entry = GetEntry(row);
  if (entry == nullptr) return {};
  TCHAR buffer[kReportTextMax] = {};
  RVITEM item{};
  item.nMask = RVIM_TEXT | RVIM_IMAGE;
  item.iItem = row;
  item.iSubItem = column;
  item.lpszText = buffer;
  item.iTextMax = kReportTextMax;
  item.iImage = -1;
  GetCellText(row, column, *entry, &item, false);
  return buffer;
}

// ---- Rows

CFileObject* CFileListView::GetEntry(int row) const {
  // The entry stays owned by m_entries; the pointer is good until that row is removed or the list
  // is emptied.
  return row >= 0 && row < GetEntryCount() ? m_entries[static_cast<std::size_t>(row)].get() : nullptr;
}

bool CFileListView::GetSortSpec(int& column, int& method, int& order) {
  const int index = LayoutIndex(LayoutClassOf(m_folder.kind));
  // The clamp to 0 merely gives the reference a valid target. Without a layout class its values
  // are not used: the result is the name column, as text, ascending, with false returned.
  const ColumnLayout& layout = m_layouts[static_cast<std::size_t>(std::max(index, 0))];
  column = index >= 0 ? layout.sortColumn : kColName;
  method = index >= 0 ? layout.sortMethod : kSortText;
  order = index >= 0 ? layout.sortOrder : kAscending;
  return index >= 0;
}

// A key belongs to one sort column, so it must be computed again once that column changes.
void CFileListView::ComputeSortKey(CFileObject& entry) {
  int column = 0, method = 0, order = 0;
  GetSortSpec(column, method, order);
  GetCellText(-1, column, entry, nullptr, true);
}

// Expects rows already sorted by the current column, method and order. An entry that is refused is
// destroyed with the parameter, as the caller has handed over its ownership.
bool CFileListView::InsertEntrySorted(std::unique_ptr<CFileObject> entry, bool redraw) {
  int column = 0, method = 0, order = 0;
  if (!entry || !GetSortSpec(column, method, order)) return false;
  ComputeSortKey(*entry);
  const std::size_t at = InsertPosition(m_entries, *entry, method, order);
  entry->owner = this;
  m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  if (m_bCreated) {
    // The control hears of the row after the vector holds it, so a cell request made meanwhile
    // finds the right entry.
    InsertRow(static_cast<int>(at), 0, CVirtualReportCtrl::kPreviewNone);
    if (redraw) m_wndReport.InvalidateItem(-2);
  }
  UpdateStatusText();
  return true;
}

// Neither computes a key nor tells the control. After a run of appends, SortList has to follow to
// order the rows and set the item count.
void CFileListView::AppendEntry(std::unique_ptr<CFileObject> entry) {
  if (!entry) return;
  entry->owner = this;
  m_entries.push_back(std::move(entry));
}

// Computes each key once before sorting, so the comparisons need no lookups of addresses, files or
// calls.
void CFileListView::SortList() {
  for (auto& e : m_entries) ComputeSortKey(*e);
  int column = 0, method = 0, order = 0;
  GetSortSpec(column, method, order);
  SortEntries(m_entries, method, order);
  if (m_bCreated) {
    m_wndReport.SetItemCount(GetEntryCount(), true);
    m_wndReport.InvalidateItem(-2);
  }
  UpdateStatusText();
}

void CFileListView::SortByColumn(int column) {
  const int index = LayoutIndex(LayoutClassOf(m_folder.kind));
  if (index < 0 || !IsValidColumn(column)) return;
  ColumnLayout& layout = m_layouts[static_cast<std::size_t>(index)];
  // Clicking the sorted column turns its direction round; any other column starts ascending. With
  // column 3 ascending, a click on 3 gives descending, and a click on 5 gives 5 ascending.
  const bool ascending = layout.sortColumn == column ? layout.sortOrder != kAscending : true;
  layout.sortColumn = column;
  layout.sortOrder = ascending ? kAscending : 2;
  layout.sortMethod = SortsAsText(layout.listClass) ? kSortText : SortMethodOf(m_folder.kind, column, layout.sortMethod);
  if (m_bCreated) m_wndReport.SetSortColumn(column, ascending);
  // The new sort sits in the layout record at this point, where both the fill hook and SortList
  // find it through GetSortSpec. It reaches the registry when the layout is next saved.
  Refill();
  if (m_bCreated && GetEntryCount() > 0) m_wndReport.SetCurrentItem(0);
}

void CFileListView::RemoveEntry(int row, bool redraw) {
  if (GetEntry(row) == nullptr) return;
  m_entries.erase(m_entries.begin() + row);
  // Erased from the vector first, so the control's row numbers match the entries when it asks
  // again.
  if (m_bCreated) RemoveRow(row, redraw);
  UpdateStatusText();
}

void CFileListView::RemoveEntryByName(LPCTSTR name) {
  const CString wanted(name);
  for (int row = 0; row < GetEntryCount(); ++row) {
    // Compared without regard to case, and the search stops at the first match; later entries of
    // the same name stay.
    if (Wide(m_entries[static_cast<std::size_t>(row)]->name).CompareNoCase(wanted) == 0) {
      RemoveEntry(row, true);
      return;
    }
  }
}

void CFileListView::SelectEntryByName(LPCTSTR name) {
  const std::string wanted = Narrow(name);
  for (int row = 0; row < GetEntryCount(); ++row) {
    // An exact comparison in the narrow form; the first match is selected and an unknown name
    // changes nothing.
    if (m_entries[static_cast<std::size_t>(row)]->name == wanted) {
      if (m_bCreated) m_wndReport.SelectItem(row, RVSI_SELECT | RVSI_EXCLUSIVE);
      return;
    }
  }
}

void CFileListView::SetListEmptyEx(bool redraw) {
  if (m_entries.empty()) return;
  if (redraw && m_bCreated) SetRedraw(FALSE);
  // The count drops to zero before the entries are freed, so the control has no reason to ask for
  // rows that are going.
  if (m_bCreated && ::IsWindow(m_wndReport.m_hWnd)) m_wndReport.SetItemCount(0, redraw);
  while (!m_entries.empty()) m_entries.pop_back();
  m_entries.shrink_to_fit();
  // Turning redraw back on does not repaint what was held back, hence the Invalidate.
  if (redraw && m_bCreated) {
    SetRedraw(TRUE);
    Invalidate();
  }
}

// ---- Titles and captions

void CFileListView::MakeTitle(CString& text, bool shortForm) const {
  // A kind not listed in the switch leaves the title empty.
  const std::uint32_t kind = m_folder.kind;
  const CString name = Wide(m_folder.name);
  const CString key = Wide(m_folder.key);
  text.Empty();
  switch (kind) {
    case 1: case 2: case 3: case 11: case 12:
      text = name;
      break;
    case 4:
      text = LoadText(IDS_LIST_TITLE_SERVER) + u": " + name;
      break;
    case 7:
      if (m_folder.flags & kFileFilterUnread)
        text = LoadText(IDS_LIST_TITLE_UNREAD);
      else if (m_folder.flags & kFileFilterFlagged)
        text = LoadText(IDS_LIST_TITLE_FLAGGED);
      else
        text = name;
      break;
    case 8: case 28: case 63: case 64:
      text = name;
      break;
    case 9:
      text = LoadText(IDS_LIST_TITLE_CORRESPONDENCE);
      break;
    case 16:
      text = shortForm ? key : LoadText(IDS_LIST_TITLE_USER_GROUP) + u": " + key;
      break;
    case 17:
      text = shortForm ? key : LoadText(IDS_LIST_TITLE_GROUP) + key;
      break;
    case 18:
      text = shortForm ? key : LoadText(IDS_LIST_TITLE_PRIVATE_GROUP) + key;
      break;
    case 20: case 21: case 22: case 23: case 24:
      // The five string ids must be consecutive and in the order of the kinds: kind 22 loads the
      // id two after the first.
      text = LoadText(IDS_LIST_TITLE_ALL_CALLS + (kind - 20));
      break;
    case 25: case 27:
      text = LoadText(IDS_LIST_TITLE_FAVORITES);
      break;
    case 26:
      text = LoadText(IDS_LIST_TITLE_PREFERRED);
      break;
    case 31: case 56: case 57: case 58: {
      static const char* const fields[] = {"PHONE", "AGENT", "SKILL", "CEA"};
      // Kind 31 takes the first field and kinds 56 to 58 the next three: 57 gives index 2,
      // "SKILL".
      const char* field = fields[kind == 31 ? 0 : kind - 55];
      text = Wide(directory::GetFieldCaption(field)) + u": " + key;
      break;
    }
    case 37:
      text = LoadText(IDS_LIST_TITLE_DISTRIBUTION) + u": " + key;
      break;
    default:
      break;
  }
}

void CFileListView::SetFrameCaption() {
  CString title;
  GetTitle(title);
  if (auto* frame = dynamic_cast<CToolFrame*>(GetParentFrame())) frame->SetCaption(this, title);
}

void CFileListView::UpdateStatusText() {
  CString title;
  MakeTitle(title, false);
  // The text takes the title first and the count second, and a translation must keep that order.
  // It is stored even when there is no main frame to show it.
  m_strStatus.Format(LoadText(IDS_LIST_FOLDER_CONTAINS), static_cast<LPCTSTR>(title), GetEntryCount());
  if (auto* main = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) main->SetMessageText(m_strStatus);
}

// ---- Settings

void CFileListView::LoadSaveSettings(LPCTSTR section, bool save) {
  // Kept because later layout loads and saves, such as those on a change of folder, use it without
  // being given a section.
  m_strSection = section;
  if (save)
    SaveSettings();
  else
    LoadSettings();
}

void CFileListView::LoadSettings() {
  // Reads every layout record afresh, replacing sort choices and columns not yet saved.
  GetLayout(kKindLoadAllLayouts, false, false);
  LOGFONTW face{};
  // The normal docking font supplies the face for a section that has no font of its own.
  DockFonts::Get().fontNormal.GetLogFont(&face);
  if (!LoadListSettings(m_strSection, face.lfFaceName, m_settings)) return;
  m_nSearchField = m_settings.userSortField;
  ApplyViewOptions();
}

void CFileListView::SaveSettings() {
  // Without a section there is nowhere to write, so nothing is saved.
  if (m_strSection.IsEmpty()) return;
  GetLayout(m_folder.kind, true, false);
  m_settings.userSortField = m_nSearchField;
  if (m_nSearchField == -1) m_settings.lastField = m_strSearchFieldName;
  else m_settings.lastField = CListFrame::SearchFieldName(m_nSearchField);
  // The field name is written only for lists that have the search field; others leave the stored
  // name as it is.
  SaveListSettings(m_strSection, m_settings, UsesSearchField(m_folder.kind));
}

void CFileListView::ApplyViewOptions() {
  if (!m_bCreated) return;
  // Every style lands in one of the two masks, so one call both sets and clears. With only gridH
  // on, add holds that style and remove the other two.
  DWORD add = 0, remove = 0;
  (m_settings.gridH ? add : remove) |= kStyleGridH;
  (m_settings.gridV ? add : remove) |= kStyleGridV;
  (m_settings.altColors ? add : remove) |= kStyleAltColor;
  m_wndReport.ModifyStyle(remove, add);
  m_wndReport.SetAltColor(m_settings.altColor);
  ApplyFont();
  m_wndReport.CReportCtrl::SetProperty(RVP_FITCOLUMNS, m_settings.columnSizing ? 1 : 0);
}

void CFileListView::ApplyFont() {
  if (!m_bCreated) return;
  CClientDC dc(this);
  LOGFONTW lf{};
  // Turns points into pixels, negative to mean character height rather than cell height: 8 points
  // at 96 dots per inch give 768 / 72, cut to 10, so -10.
  lf.lfHeight = -(m_settings.fontHeight * dc.GetDeviceCaps(LOGPIXELSY) / 72);
  lf.lfWeight = FW_NORMAL;
  // At most 31 characters are copied; the structure was zeroed, so the terminator is already in
  // place.
  const int n = std::min(m_settings.font.GetLength(), LF_FACESIZE - 1);
  std::memcpy(lf.lfFaceName, m_settings.font.GetString(), sizeof(TCHAR) * static_cast<std::size_t>(n));
  CFont font;
  if (!font.CreateFontIndirect(&lf)) return;
  // The control gets the new font before the old one is deleted, so it does not draw with a dead
  // handle. If creation failed above, the old font stays in use.
  m_wndReport.SetFont(&font, TRUE);
  m_font.DeleteObject();
  // Detach hands the handle to the member; otherwise the local object would delete the font on
  // return.
  m_font.Attach(font.Detach());
}

void CFileListView::OnApplyFont() { ApplyFont(); }

void CFileListView::OnUpdateViewOptions(CCmdUI* pCmdUI) {
  // The command is offered only while the report itself has the focus, which ties it to the list
  // the user is working in.
  pCmdUI->Enable(m_bCreated && ::GetFocus() == m_wndReport.m_hWnd);
}

void CFileListView::OnViewOptions() {
  CDlgListViewOptions dlg(this);
  client::AppServices* app = client::App();
  const client::AppSettings appSettings = app != nullptr ? app->Settings() : client::AppSettings{};
  dlg.m_bGridH = m_settings.gridH;
  dlg.m_bGridV = m_settings.gridV;
  dlg.m_bAltColors = m_settings.altColors;
  dlg.m_crAltColor = m_settings.altColor;
  dlg.m_bColumnSizing = m_settings.columnSizing;
  dlg.m_bUnreadPreview = appSettings.unreadPreview;
  dlg.m_bReadPreview = appSettings.readPreview;
  dlg.m_bSubjectLine = appSettings.subjectInSecondLine;
  dlg.m_strFace = m_settings.font;
  dlg.m_nFontSize = m_settings.fontHeight;
  // Leaving the dialog any other way than OK keeps the settings untouched.
  if (dlg.DoModal() != IDOK) return;
  m_settings.gridH = dlg.m_bGridH;
  m_settings.gridV = dlg.m_bGridV;
  m_settings.altColors = dlg.m_bAltColors;
  m_settings.altColor = dlg.m_crAltColor;
  m_settings.columnSizing = dlg.m_bColumnSizing;
  m_settings.font = dlg.m_strFace;
  m_settings.fontHeight = ValidFontHeight(static_cast<DWORD>(dlg.m_nFontSize));
  // The new look shows at once but goes to the registry only when SaveSettings runs.
  ApplyViewOptions();
  const bool optionsChanged = dlg.m_bUnreadPreview != appSettings.unreadPreview ||
                              dlg.m_bReadPreview != appSettings.readPreview ||
                              dlg.m_bSubjectLine != appSettings.subjectInSecondLine;
  if (!optionsChanged) return;
  // Rows with a second text line: previews in an inbox folder, the subject line in journal lists.
  const std::uint32_t kind = m_folder.kind;
  const bool journal = kind == 7 || kind == 8 || kind == 28 || kind == 63 || kind == 64;
  const bool secondLine = (kind == 7 && (dlg.m_bUnreadPreview || dlg.m_bReadPreview)) || (dlg.m_bSubjectLine && journal);
  if (m_bCreated && secondLine) m_wndReport.CReportCtrl::SetProperty(RVP_SECONDLINE, 1);
  if (app != nullptr) app->JournalOptionsChanged();
}
