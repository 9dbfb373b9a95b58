// The list pane of the main client: one row per entry of the folder it shows (mailbox folder,
// directory users and contacts, groups, distribution lists, the call history, local and server
// files, favourites), drawn by the virtual report control. The folder's kind decides the columns,
// the cell texts, the sort and the layout record kept in the registry.
//
// The view and its data belong to the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_controls/inplace_editors.h"
#include "client_entries/file_object.h"
#include "client_framework/virtual_report.h"
#include "client_lists/list_columns.h"
#include "client_lists/list_settings.h"

namespace file_list {

// One record of the call history.
struct CallRecord {
  std::string caller;
  std::string called;
  std::string number;      // as dialled or received
  std::string numberType;  // text of the number's type
  std::int64_t time = 0;   // seconds since 1970, UTC
  std::uint32_t seconds = 0;
  int state = 0;  // 0-3
  bool incoming = false;
};

// What the cells read besides the entries; each unset member answers "none".
struct ListSources {
  // The call history's record of a call entry's key.
  std::function<bool(const std::string& key, CallRecord& record)> findCall;
  // The key of a member's GROUP entry in a group (for the skill level); "" when there is none.
  std::function<std::string(const std::string& member, const std::string& group)> groupEntryKey;
  // A key or address solved to its directory display name.
  std::function<bool(const std::string& key, std::string& displayName)> solveAddress;
  // The display name of a service node's first part ("FAXG3" -> "Fax").
  std::function<std::string(const std::string& node)> serviceCaption;
  // A file's length and last write time (seconds since 1970).
  std::function<bool(const std::string& path, std::uint64_t& size, std::int64_t& modified)> fileInfo;
  // A number in the form shown to the user.
  std::function<std::string(const std::string& number)> displayNumber;
  // A date text of the shared formatter (form 0 files, 1 calls).
  std::function<std::string(std::int64_t time, int form)> dateText;
};
// Installs the sources; members left unset fall back to the directory, the file system and the
// shared date formatter.
void SetListSources(ListSources sources);
const ListSources& GetListSources();

}  // namespace file_list

class CListFrame;

class CFileListView : public CVirtualReportView {
  DECLARE_DYNCREATE(CFileListView)

 public:
  static constexpr UINT kCmdRefresh = 38192;
  static constexpr UINT kCmdApplyFont = 38227;
  static constexpr UINT kCmdViewOptions = 33241;
  static constexpr UINT kNumberEditorId = 13453, kTextEditorId = 13454, kComboEditorId = 13455;
  static constexpr COLORREF kDefaultAltColor = 0xF0F0F0;
  // The report style bits the list adds (second click edits, Left/Right move the focused column).
  static constexpr DWORD kListStyle = 0x2100;
  static constexpr DWORD kStyleGridH = 0x10, kStyleGridV = 0x20, kStyleAltColor = 0x08;

  // Fills the list from the folder's source (installed by the list filling); without one, the
  // entries held are sorted again.
  static std::function<void(CFileListView& view)> s_fillList;

  CFileListView();
  ~CFileListView() override;

  // ---- Operations of the list views (the journal view overrides them).
  virtual void Refill();
  // The layout record of the kind's layout class; null for kinds without columns.
  virtual file_list::ColumnLayout* GetLayout(std::uint32_t kind, bool save, bool apply);
  // A cell for display (text into the item's buffer, image) or, in sort-key mode, the entry's
  // cached sort key.
  virtual void GetCellText(int row, int column, CFileObject& entry, RVITEM* item, bool sortKeyMode);
  virtual BOOL GetSortMethod(int column, int& method);
  virtual void DefineColumns();
  virtual bool IsValidColumn(int column) const { return column >= 0 && column < file_list::kColumnCount; }
  virtual int GetColumnCount() const { return file_list::kColumnCount; }
  virtual void GetTitle(CString& text) const { MakeTitle(text, true); }

  // ---- The folder and its rows.
  void SetFolder(const CFileObject& folder);
  const CFileObject& Folder() const { return m_folder; }
  std::uint32_t ListKind() const { return m_folder.kind; }
  void OnCommandRefresh();
  // Inserts at its sorted place (after the entries it equals); false without a layout.
  bool InsertEntrySorted(std::unique_ptr<CFileObject> entry, bool redraw);
  void AppendEntry(std::unique_ptr<CFileObject> entry);
  // Computes every sort key and sorts with the layout's comparator (equal entries keep order).
  void SortList();
  void RemoveEntry(int row, bool redraw);
  void RemoveEntryByName(LPCTSTR name);
  void SelectEntryByName(LPCTSTR name);
  void SetListEmptyEx(bool redraw);
  int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
  CFileObject* GetEntry(int row) const;
  // The text a cell shows.
  CString GetCellDisplayText(int row, int column);
  // A header click: the same column reverses the order, another sorts ascending by it.
  virtual void SortByColumn(int column);

  void MakeTitle(CString& text, bool shortForm) const;
  void SetFrameCaption();
  void UpdateStatusText();
  const CString& StatusText() const { return m_strStatus; }

  // ---- Settings.
  void LoadSaveSettings(LPCTSTR section, bool save);
  void LoadSettings();
  void SaveSettings();
  void ApplyColumnLayout(file_list::ColumnLayout& layout);
  void ApplyViewOptions();
  void ApplyFont();
  // The "View Options" dialog; its result applied.
  void OnViewOptions();
  file_list::ListViewSettings& Settings() { return m_settings; }
  const CString& SettingsSection() const { return m_strSection; }
  bool IconView() const { return m_bIconView; }
  void SetIconView(bool on) { m_bIconView = on; }

  // ---- The search field and the letter filter of a hosting list frame.
  int m_nSearchField = 0;
  CString m_strSearchFieldName;
  TCHAR m_chLetterFirst = u'A';
  TCHAR m_chLetterLast = u'Z';

  // The hosting list frame, or null.
  CListFrame* GetListFrame() const;
  // A group list of a queue group of the session, for a user holding SYS_ACDSUPER.
  bool ShowsSkillLevel() const;

  CAutokillEdit m_wndNumberEdit;
  CAutokillEdit m_wndTextEdit;
  CAutokillComboBox m_wndComboEdit;

 protected:
  // The column titles of a string resource, split at "|" ("" for the missing ones).
  static std::vector<CString> ColumnTitles(UINT stringId, int count);
  // Hands a cell's text and image to the report control's item request.
  static void FillCell(RVITEM* item, const CString& text, int image);
  // The sort of the shown kind: column, method and order of its layout; false without a layout.
  virtual bool GetSortSpec(int& column, int& method, int& order);
  void OnRvnItemCallback(NMHDR* pNotify, LRESULT* pResult) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDestroy();
  afx_msg void OnApplyFont();
  afx_msg void OnUpdateViewOptions(CCmdUI* pCmdUI);
  DECLARE_MESSAGE_MAP()

 private:
  void ComputeSortKey(CFileObject& entry);
  void SaveCurrentLayout();
  void UserCell(CFileObject& entry, int column, CString& text, int& image, std::string* sortText);
  void FileCell(CFileObject& entry, int column, CString& text, int& image, CFileObject::SortValue* key);
  void CallCell(CFileObject& entry, int column, CString& text, int& image, CFileObject::SortValue* key);

  CFileObject m_folder;
  std::vector<std::unique_ptr<CFileObject>> m_entries;
  file_list::LayoutRecords m_layouts;
  file_list::ListViewSettings m_settings;
  CString m_strSection;
  CString m_strStatus;
  bool m_bIconView = false;
  CFont m_font;
};
