// The configurator's window bases and its first sheet: a dialog that edits one object under a
// transaction, a page that holds the objects it works on and drives its report lists, a sheet
// with the configurator's header; the common page listing server objects (add, edit, modify,
// remove, pick); and the users list page and sheet.
#pragma once

#include <vector>

#include "afxreport.h"
#include "configurator/interfaces.h"
#include "configurator/transaction.h"
#include "wizard/wizard_framework.h"

// The key that starts editing a report list's focused cell (F2).
inline constexpr WORD kReportEditKey = 0x71;

// A dialog that edits one object: OK commits its transaction, Cancel rolls it back, Apply
// commits and begins again; a transaction still open when the window goes is rolled back.
class AcdConfiguratorDialog : public Vo::WizardDialog {
 public:
  // The first argument is not used.
  AcdConfiguratorDialog(int unused, UINT dialogId, CWnd* parent, UINT headerBitmapId, LPCWSTR section);
  ~AcdConfiguratorDialog() override;

  // Both are set before the window is made; each holds one reference.
  void SetCollection(IDynamicCollection* collection);
  IDynamicCollection* GetCollection() const { return m_collection; }
  void SetTransaction(ITransaction* transaction);
  ITransaction* GetTransaction() const { return m_transaction; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // A commit failed: the dialog stays open with the changes; the user is told.
  virtual void OnCommitFailed(HRESULT hr);
  afx_msg void OnApplyCommand();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  CComPtr<IDynamicCollection> m_collection;
  CComPtr<ITransaction> m_transaction;

 private:
  void Release();
};

// A page of a configuration sheet: the objects it works on and the operations on its report
// lists (columns, selection with the page's own notification, F2 editing, column layouts kept in
// the application's profile, row data released with the row).
class AcdConfiguratorPage : public Vo::WizardPage {
  DECLARE_DYNCREATE(AcdConfiguratorPage)

 public:
  AcdConfiguratorPage();
  AcdConfiguratorPage(UINT dialogId, UINT captionId, UINT titleId, UINT subtitleId);
  ~AcdConfiguratorPage() override;

  void SetEditedObject(IUnknown* object);
  IUnknown* GetEditedObject() const { return m_editedObject; }
  void SetObjects(IqelObjects* objects);
  IqelObjects* GetObjects() const { return m_objects; }
  void SetAuxCollection(IDynamicCollection* collection);
  // With a counted reference (null when none).
  IDynamicCollection* GetAuxCollection() const;
  void SetReadOnly() { m_editable = false; }
  bool IsEditable() const { return m_editable; }

  // A column at the index of the header's item count (its id), shown there: title text or string
  // id, width (-1: the control's default), RVCF_ format flags. Returns the index.
  int AddColumn(CReportCtrl& report, LPCWSTR title, int width, UINT format);
  int AddColumn(CReportCtrl& report, UINT titleId, int width, UINT format);
  // Selects the row alone (row < 0 clears the selection), tells the page as a user's selection
  // would (RVN_SELECTIONCHANGED from the control) and scrolls the row into view; flag 1 also makes
  // it the current row.
  void SelectItem(CReportCtrl& report, int row, int flag);
  void ClearSelection(CReportCtrl& report) { SelectItem(report, -1, 0); }
  // The row a record names (null: none).
  void SelectItemByHandle(CReportCtrl& report, const RVITEM* handle, int flag) {
    SelectItem(report, handle ? handle->iItem : -1, flag);
  }
  // Shows the columns as stored under section and entry of the application's profile (order,
  // widths); false when nothing fitting is stored. The layout is stored again when the page goes.
  bool RestoreColumnLayout(CReportCtrl& report, LPCWSTR section, LPCWSTR entry);
  static bool IsAllDigits(LPCWSTR text);
  // From the page's handler of RVN_KEYDOWN: F2 edits the focused cell when the control edits in
  // place (RVS_EDITONSECONDCLICK); the result takes F2 from the control (1), other keys stay (0).
  void OnReportNotify(CReportCtrl& report, NMHDR* notification, LRESULT* result);

 protected:
  // The row's data is an interface pointer with one reference: released with the row.
  afx_msg void OnRowDeleted(NMHDR* notification, LRESULT* result);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  // Set directly by derived pages (the object list page: the source collection).
  CComPtr<IDynamicCollection> m_pInterface;
  CComPtr<IDynamicCollection> m_auxCollection;
  bool m_editable = true;
  CComPtr<IqelObjects> m_objects;
  CComPtr<IUnknown> m_editedObject;

 private:
  struct StoredLayout {
    CReportCtrl* report;
    CString section, entry;
  };
  std::vector<StoredLayout> m_layouts;
};

// A sheet of the configurator: header 64 pixels high with a bitmap resource, size grip.
class AcdConfiguratorSheet : public Vo::WizardSheet {
 public:
  AcdConfiguratorSheet(UINT captionId, CWnd* parent, UINT selectPage, UINT headerBitmapId, LPCWSTR section);
};

// The common page listing server objects in report control 1140.
class ObjectsListPage : public AcdConfiguratorPage {
  DECLARE_DYNAMIC(ObjectsListPage)

 public:
  ObjectsListPage(UINT captionId = 0, UINT titleId = 0, UINT subtitleId = 0);
  ~ObjectsListPage() override;

  // Replaces the list collection (one reference).
  void SetListCollection(IDynamicCollection* collection);
  IDynamicCollection* GetListCollection() const { return m_list; }
  CReportCtrl& Report() { return m_report; }

  virtual void InitColumns() {}
  // Appends a row for the object, fills it, keeps the object as its data and selects it.
  virtual void AddObjectRow(VARIANT object);
  // Lists the collection's objects but those already in the auxiliary collection.
  virtual void FillList();
  // The sheet picking objects for this page (none by default: picking does nothing).
  virtual CPropertySheet* CreatePickSheet(UINT* finishText, UINT* subtitle);
  virtual void OnRemoveItem(IUnknown*) {}
  virtual void OnRemoveItem2(IUnknown*) {}
  virtual void FillRow(int, IUnknown*) {}
  // Adds every listed object to the source collection.
  virtual void CopyListTo();

  void RefreshData() override;

  // Sets a control's text and shows it (hidden for an empty text).
  void ShowItemText(int controlId, LPCWSTR text);
  void ShowItemTextFromResource(int controlId, UINT stringId);

  // Handlers for derived pages' message maps.
  afx_msg void OnAddButton();
  afx_msg void OnPickButton();
  afx_msg void OnRemove2Button();
  afx_msg void OnModifyNotify(NMHDR* notification, LRESULT* result);

 protected:
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  BOOL OnSetActive() override;
  afx_msg void OnEditButton();
  afx_msg void OnModifyButton();
  afx_msg void OnRemoveButton();
  afx_msg void OnListStateChanged(NMHDR* notification, LRESULT* result);
  afx_msg void OnListKeyDown(NMHDR* notification, LRESULT* result);
  DECLARE_MESSAGE_MAP()

  // The object of a row (no reference added), null for none.
  IUnknown* RowObject(int row);
  // Shows text and image in the row's cell of the first column in display order.
  void SetFirstCell(int row, const CString& text, int image);
  std::vector<int> SelectedRows();
  // Opens the object's sheet with `parent`; true when it answered S_OK.
  bool ShowObjectSheet(IUnknown* object, HWND parent);
  void RemoveSelected(bool second);
  // After rows went: the row at `index` (or the last) selected, or the focus on "Add...".
  void Reanchor(int index);

  CReportCtrl m_report;
  CImageList m_images;
  CComPtr<IDynamicCollection> m_list;
};

// A list page of named ACD objects in one "Name" column (each row with the page's image):
// "Create...", "Rename", "Modify..." and "Delete", Create only for users who may create ACD
// objects; the in-place edit of a row renames its object at once, Escape and an empty name
// changing nothing. Derived pages map the Create and Delete buttons.
class AcdObjectsListPage : public ObjectsListPage {
 public:
  // availableId: the list's label; groupId: the button group's label; image: the rows' image.
  AcdObjectsListPage(UINT subtitleId, UINT availableId, UINT groupId, int image);
  void InitColumns() override;
  void FillRow(int row, IUnknown* object) override;

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnEndEdit(NMHDR* notification, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  UINT m_availableId, m_groupId;
  int m_image;
};

// The users in one column, the placeholder text naming an unnamed first user.
class UsersListPage : public ObjectsListPage {
  DECLARE_DYNCREATE(UsersListPage)

 public:
  UsersListPage();
  void SetPlaceholderText(LPCWSTR text) { m_placeholder = text ? text : u""; }
  void InitColumns() override;
  void FillRow(int row, IUnknown* object) override;

 protected:
  BOOL OnInitDialog() override;

 private:
  CString m_placeholder;
};

class UsersSheet : public AcdConfiguratorSheet {
 public:
  UsersSheet(IDynamicCollection* users, CWnd* parent, UINT selectPage = 0);
  UsersListPage& Page() { return m_page; }

 private:
  UsersListPage m_page;
};
