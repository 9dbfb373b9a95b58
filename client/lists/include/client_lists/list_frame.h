// The dockable "Explorer List" frame: a tabbed frame holding the list view (and the journal list
// view once a program registers its class), with one tab per initial letter that all show the
// shared list view filtered by that letter; and the two search controls the list view places in
// its header area, the search-field combo box and the search text box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "docking/tabbed_frame.h"
#include "faxview/flat_combo.h"

class CFileListView;

// One row of the search-field table.
struct SearchFieldRow {
  const char* field;
  bool textField;        // the values are texts, not telephone numbers
  bool supervisorsOnly;
};

class CListFrame : public CTabbedFrame {
  DECLARE_DYNCREATE(CListFrame)

 public:
  static constexpr UINT kCaptionId = 9059;
  static constexpr UINT kFieldComboId = 3490;
  // Not the combo box's id: a lookup by id must find one control.
  static constexpr UINT kSearchEditId = 3491;
  static constexpr UINT kCmdRefresh = 38192;
  static constexpr int kSearchFieldCount = 31;
  static constexpr int kUserIdRow = 30;
  static const SearchFieldRow kSearchFields[kSearchFieldCount];

  // The journal list view's class; the frame holds it beside the list view when set.
  static CRuntimeClass* s_pJournalViewClass;
  // Whether the system directory has a layout for a field (the installation's USER or PROFILE
  // mask); the directory's answer unless replaced.
  static std::function<bool(const std::string& field)> s_fieldHasLayout;
  // The options loader's flag: plain borders, no dock information.
  static BOOL s_bPlainBorders;

  // The letter tabs under the thread locale, in order.
  static std::vector<CString> LetterTabs();
  // The field name of a table row ("" outside the table).
  static CString SearchFieldName(int row);

  // The search-field combo box, created on first use; (re)filled when empty or when a field
  // name is given, which then becomes the selection (else index 0).
  CCJFlatComboBox* GetFieldCombo(LPCTSTR fieldName = nullptr);
  CRichEditCtrl* GetSearchEdit();
  // The table row of a combo index, -1 outside.
  int RowOfComboIndex(int index) const;
  // GetFieldCombo with the name, then the table row of its selection.
  int ChooseSearchField(const CString& fieldName);
  // The row chosen in the combo box; -1 with the typed free field name (upper case).
  int SelectedSearchField(CString& freeName);

  void SelectTab(int nTab, BOOL bNotify) override;
  // Each created item but the shared view saves or loads its settings under "<key>.<index>".
  void SaveViewSettings(LPCTSTR key);
  void LoadViewSettings(LPCTSTR key);

  CFileListView* GetListView() const;
  CFileListView* GetSharedListView() const;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  DECLARE_MESSAGE_MAP()

 private:
  void ViewSettings(LPCTSTR key, bool save);
  CCJFlatComboBox m_wndFieldCombo;
  CRichEditCtrl m_wndSearchEdit;
  std::vector<int> m_comboRows;  // combo index -> table row
  int m_nFixedItems = 0;         // items before the first letter tab
};
