// The users list page and sheet, and the users collection's configuration sheet.
#include "configurator/config_pages.h"
#include "configurator/resource.h"
#include "configurator/users.h"

IMPLEMENT_DYNCREATE(UsersListPage, ObjectsListPage)

UsersListPage::UsersListPage() : ObjectsListPage(IDS_USERS, IDS_LIST, IDS_USERS_SUBTITLE) {}

BOOL UsersListPage::OnInitDialog() {
  ShowItemTextFromResource(IDC_OBJECTS_LABEL, IDS_USERS_AVAILABLE);
  return ObjectsListPage::OnInitDialog();
}

void UsersListPage::InitColumns() {
  AddColumn(m_report, static_cast<UINT>(IDS_USER), 100, 0);
  m_report.SetProperty(RVP_FITCOLUMNS, 1);
}

// Shows the user's name. The placeholder appears only in the first row, and also when that row has
// an object whose name is empty or cannot be read.
void UsersListPage::FillRow(int row, IUnknown* object) {
  CString name;
  CComPtr<IUser> user;
  if (object && SUCCEEDED(object->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user))) && user) {
    CComBSTR text;
    if (SUCCEEDED(user->get_Name(&text)) && text) name = text;
  }
  if (name.IsEmpty() && row == 0 && !m_placeholder.IsEmpty()) name = m_placeholder;
  // The list has a single column, so one element is enough for the order.
  int order[1] = {0};
  m_report.GetColumnOrder(order, 1);
  RVITEM item{};
  item.nMask = RVIM_TEXT | RVIM_IMAGE;
  item.iItem = row;
  item.iSubItem = order[0];
  // The item structure takes a non-const pointer. The text belongs to name, which lives until
  // SetItem has returned.
  item.lpszText = const_cast<LPWSTR>(name.GetString());
  item.iImage = 0;
  m_report.SetItem(&item);
}

UsersSheet::UsersSheet(IDynamicCollection* users, CWnd* parent, UINT selectPage)
    : AcdConfiguratorSheet(IDS_USERS, parent, selectPage, IDB_USERS_HEADER, u"Layout\\UserList") {
  // The page gets its collection before it is added, so it has the users by the time it is shown.
  m_page.SetListCollection(users);
  AddPage(&m_page);
}

namespace configurator {

namespace {

// The users sheet run for a configuration sheet object, made when it is shown so that the
// parent window is looked up then.
class UsersSheetRun : public ConfigurationSheet {
 public:
  UsersSheetRun(IDynamicCollection* users, HWND parent) : users_(users), parent_(parent) {}
  int DoModal() override {
    // The parent may have been destroyed since this object was made; the sheet then runs without
    // one.
    UsersSheet sheet(users_, ::IsWindow(parent_) ? CWnd::FromHandle(parent_) : nullptr);
    return static_cast<int>(sheet.DoModal());
  }

 private:
  CComPtr<IDynamicCollection> users_;
  HWND parent_;
};

}  // namespace

// The caller owns the object returned. It holds a reference to the collection, so the users stay
// alive until the sheet object is deleted.
HRESULT Users::CreateSheet(HWND parent, ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = new UsersSheetRun(static_cast<IDynamicCollection*>(this), parent);
  return S_OK;
}

}  // namespace configurator
