/*
 * Builds a tabbed frame with fixed view tabs first and then letter, digit and "?" tabs that share
 * one list view. Choosing a shared tab writes its letter range into that view and sends it a
 * refresh command. The search field combo and search edit are created on first request, and
 * m_comboRows maps combo positions back to rows of kSearchFields. Settings are loaded and saved
 * per fixed list view, under a section name that carries the item's index.
 */
#include "client_lists/list_frame.h"

#include "client_framework/services.h"
#include "client_lists/file_list_view.h"
#include "client_presence/presence_directory.h"
#include "directory/journal_format.h"
#include "docking/dock_theme.h"
#include "win32/codepage.h"
#include "win32/locale.h"
#include "win32/richedit.h"

namespace {

constexpr LCID kRussian = 1049, kTurkish = 1055;
constexpr int kComboWidth = 200, kComboLines = 30, kEditWidth = 70;

// A character of the thread's ANSI code page.
CString AnsiLetter(unsigned char code) {
  // The byte is read in the thread's code page, so the same code gives different letters under
  // different thread locales.
  const char byte = static_cast<char>(code);
  return CString(win32::MultiByteToWide(std::string_view(&byte, 1), CP_THREAD_ACP).c_str());
}

// Without a session the answer is false, which hides the supervisors' fields and makes the combo a
// pure selection list.
bool IsSupervisor() {
  client::SessionServices* session = client::Session();
  if (session == nullptr) return false;
  session->GetPriviliges();
  return session->HasPrivilege(client::Privilege::Supervisor) || session->HasPrivilege(client::Privilege::AcdSuper);
}

// The system owns the stock font, so it must not be deleted. FromHandle may hand out a temporary
// object, so do not keep the pointer.
CFont* ListFont() { return CFont::FromHandle(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT))); }

}  // namespace

// Row numbers serve as identifiers: m_comboRows stores them, the search functions return them and
// kUserIdRow is compared with them. Inserting or moving a row therefore shifts their meaning.
const SearchFieldRow CListFrame::kSearchFields[kSearchFieldCount] = {
    {"NAME", true, false},       {"FAXG3", false, false},     {"FAXG4", false, false},   {"PRIVFAX", false, false},
    {"PHONE", false, false},     {"GSM", false, false},       {"VOICE", false, false},   {"PRIVTEL", false, false},
    {"SMS", false, false},       {"SMTP", true, false},       {"EFT", false, false},     {"ADDR1", true, false},
    {"ADDR2", true, false},      {"ZIP", true, false},        {"COMPANY", true, false},  {"DIVISION", true, false},
    {"CITY", true, false},       {"STATE", true, false},      {"COUNTRY", true, false},  {"EXCH", true, true},
    {"LN", true, true},          {"ACD_PHONE", false, true},  {"PREFERRED", true, true}, {"TCPIP", true, true},
    {"SPX", true, true},         {"STAND-IN", true, true},    {"GROUP", true, true},     {"CTIJOURNAL", true, true},
    {"CIT", true, true},         {"REMARK", true, true},      {"USERID", true, false},
};

CRuntimeClass* CListFrame::s_pJournalViewClass = nullptr;
BOOL CListFrame::s_bPlainBorders = TRUE;
// GetFieldCombo asks this for every row except kUserIdRow. It can be replaced; an empty function
// hides all the rows it would decide.
std::function<bool(const std::string&)> CListFrame::s_fieldHasLayout = [](const std::string& field) {
  return HasSystemMask(field);
};

IMPLEMENT_DYNCREATE(CListFrame, CTabbedFrame)

BEGIN_MESSAGE_MAP(CListFrame, CTabbedFrame)
  ON_WM_CREATE()
END_MESSAGE_MAP()

std::vector<CString> CListFrame::LetterTabs() {
  std::vector<CString> tabs;
  // The thread locale is used because AnsiLetter converts with the code page of that same locale.
  const LCID locale = ::GetThreadLocale();
  if (locale == kRussian)
    for (int code = 192; code <= 223; ++code) tabs.push_back(AnsiLetter(static_cast<unsigned char>(code)));
  // The Turkish letters follow the Latin ones they are made from.
  struct Extra {
    char after;
    unsigned char code;
  } static const turkish[] = {{'C', 199}, {'G', 208}, {'I', 221}, {'O', 214}, {'S', 222}, {'U', 220}};
  // Latin letters appear for every locale: 26 letters, 10 digits and "?" make 37 tabs. Russian
  // puts 32 letters in front, and Turkish slips 6 in after their base letters.
  for (char c = 'A'; c <= 'Z'; ++c) {
    tabs.push_back(CString(static_cast<TCHAR>(c)));
    if (locale != kTurkish) continue;
    for (const Extra& e : turkish)
      if (e.after == c) tabs.push_back(AnsiLetter(e.code));
  }
  for (char c = '0'; c <= '9'; ++c) tabs.push_back(CString(static_cast<TCHAR>(c)));
  tabs.push_back(u"?");
  return tabs;
}

CString CListFrame::SearchFieldName(int row) {
  if (row < 0 || row >= kSearchFieldCount) return {};
  return CString(win32::MultiByteToWide(kSearchFields[row].field).c_str());
}

BOOL CListFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) {
  CString caption;
  caption.LoadString(kCaptionId);
  SetWindowText(caption);
  SetTabStyle(FALSE, TRUE, FALSE);
  AddView(RUNTIME_CLASS(CFileListView));
  if (s_pJournalViewClass != nullptr) AddView(s_pJournalViewClass);
  SetSharedView(RUNTIME_CLASS(CFileListView));
  // Must be counted after the views are added and before the letter tabs, because SelectTab adds
  // it to a tab number to find the item. With two fixed items, tab 0 is item 2.
  m_nFixedItems = static_cast<int>(m_items.GetSize());
  for (const CString& letter : LetterTabs()) AddSharedTab(letter);
  if (!CTabbedFrame::OnCreateClient(lpcs, pContext)) return FALSE;
  SelectView(0, TRUE);
  return TRUE;
}

int CListFrame::OnCreate(LPCREATESTRUCT lpcs) {
  if (CTabbedFrame::OnCreate(lpcs) == -1) return -1;
  if (!s_bPlainBorders) SetDockInfo(CRect(2, 2, 1, 1), 195, 768);
  return 0;
}

void CListFrame::SelectTab(int nTab, BOOL bNotify) {
  CTabbedFrame::SelectTab(nTab, bNotify);
  const INT_PTR item = nTab + m_nFixedItems;
  CFileListView* view = GetSharedListView();
  // The base class has already switched tabs by now; these checks only skip the letter filter when
  // no matching item or shared list exists.
  if (nTab < 0 || item >= m_items.GetSize() || view == nullptr) return;
  const CString& letters = m_items[item].strCaption;
  if (letters.IsEmpty()) return;
  view->m_chLetterFirst = letters[0];
  // A caption longer than four characters is read as a range with its end at index 4: "A - C"
  // gives A to C. A single letter is both first and last.
  view->m_chLetterLast = letters.GetLength() > 4 ? letters[4] : letters[0];
  // SendMessage returns only after the view has handled the command, so both letters must be set
  // before it.
  view->SendMessage(WM_COMMAND, kCmdRefresh, 0);
}

// Creates the combo on first use, fills it while it is empty and selects fieldName if one is
// given. Without a name, a filled combo keeps its selection, which SelectedSearchField relies on.
// Returns null if the window cannot be created.
CCJFlatComboBox* CListFrame::GetFieldCombo(LPCTSTR fieldName) {
  if (m_wndFieldCombo.m_hWnd == nullptr) {
    const int lineHeight = DockFonts::Get().nNormalLineHeight;
    // Supervisors get an editable combo and can type a field name of their own. The style is fixed
    // at creation; the height passed to Create includes the dropped-down list.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | (IsSupervisor() ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
    if (!m_wndFieldCombo.Create(style, CRect(0, 0, kComboWidth, kComboLines * lineHeight), this, kFieldComboId))
      return nullptr;
    m_wndFieldCombo.SetFont(ListFont());
  }
  const bool empty = m_wndFieldCombo.GetCount() == 0;
  const bool named = fieldName != nullptr && fieldName[0] != 0;
  if (empty || named) {
    const bool supervisor = IsSupervisor();
    int selection = 0;
    if (empty) m_comboRows.clear();
    int index = 0;
    for (int row = 0; row < kSearchFieldCount; ++row) {
      const SearchFieldRow& r = kSearchFields[row];
      if (row != kUserIdRow && !(s_fieldHasLayout && s_fieldHasLayout(r.field))) continue;
      if (r.supervisorsOnly && !supervisor) continue;
      if (empty) {
        m_wndFieldCombo.AddString(CString(win32::MultiByteToWide(directory::GetFieldCaption(r.field)).c_str()));
        m_comboRows.push_back(row);
      }
      if (named && SearchFieldName(row).CompareNoCase(fieldName) == 0) selection = index;
      // Counts only rows that pass both filters, so index is the row's place in the combo. The
      // filters must answer as they did when the combo was filled. A name that is not found
      // selects entry 0.
      ++index;
    }
    m_wndFieldCombo.SetCurSel(selection);
  }
  return &m_wndFieldCombo;
}

CRichEditCtrl* CListFrame::GetSearchEdit() {
  if (m_wndSearchEdit.m_hWnd == nullptr) {
    // The rich edit library must be loaded first, since loading it registers the window class that
    // CreateEx needs.
    AfxInitRichEdit2();
    client::AppServices* app = client::App();
    int height = app != nullptr ? app->Settings().standardControlHeight : 0;
    if (height <= 0) height = DockFonts::Get().nNormalLineHeight + 8;
    if (!m_wndSearchEdit.CreateEx(WS_EX_CLIENTEDGE, RICHEDIT_CLASSW, nullptr, WS_CHILD | WS_VISIBLE,
                                  CRect(0, 0, kEditWidth, height), this, kSearchEditId))
      return nullptr;
    // A rich edit control sends no EN_CHANGE until its event mask asks for it.
    m_wndSearchEdit.SetEventMask(ENM_CHANGE);
    m_wndSearchEdit.SetFont(ListFont());
  }
  return &m_wndSearchEdit;
}

int CListFrame::RowOfComboIndex(int index) const {
  return index >= 0 && index < static_cast<int>(m_comboRows.size()) ? m_comboRows[static_cast<std::size_t>(index)] : -1;
}

// An empty name keeps the selection of a filled combo. No combo or no valid entry gives row 0.
int CListFrame::ChooseSearchField(const CString& fieldName) {
  CCJFlatComboBox* combo = GetFieldCombo(fieldName);
  return combo != nullptr ? std::max(RowOfComboIndex(combo->GetCurSel()), 0) : 0;
}

// Returns a row with freeName empty, or -1 with the typed name in upper case. If nothing is
// selected or typed, it falls back to row 0.
int CListFrame::SelectedSearchField(CString& freeName) {
  freeName.Empty();
  CCJFlatComboBox* combo = GetFieldCombo();
  if (combo == nullptr) return 0;
  const int sel = combo->GetCurSel();
  if (sel >= 0) return std::max(RowOfComboIndex(sel), 0);
  combo->GetWindowText(freeName);
  freeName.MakeUpper();
  return freeName.IsEmpty() ? 0 : -1;
}

CFileListView* CListFrame::GetListView() const {
  return m_items.GetSize() > 0 ? dynamic_cast<CFileListView*>(m_items[0].pWnd) : nullptr;
}

CFileListView* CListFrame::GetSharedListView() const { return dynamic_cast<CFileListView*>(m_pSharedView); }

void CListFrame::ViewSettings(LPCTSTR key, bool save) {
  for (INT_PTR i = 0; i < m_items.GetSize(); ++i) {
    const CWindowItem& item = m_items[i];
    // Letter tabs share one view, so they have no settings of their own here.
    if (item.pWnd == nullptr || item.bShared) continue;
    auto* view = dynamic_cast<CFileListView*>(item.pWnd);
    if (view == nullptr) continue;
    CString section;
    // Key "Lists" and item 1 give "Lists.1". The index is part of the stored name, so changing the
    // order of the fixed views makes them read each other's settings.
    section.Format(u"%s.%d", key, static_cast<int>(i));
    view->LoadSaveSettings(section, save);
  }
}

void CListFrame::SaveViewSettings(LPCTSTR key) { ViewSettings(key, true); }
void CListFrame::LoadViewSettings(LPCTSTR key) { ViewSettings(key, false); }
