// The agents' list page, its sheet and the delete dialog.
#include <atomic>

#include "configurator/queue_agents_pages.h"
#include "configurator/resource.h"

namespace {

std::atomic<int> gAgentsSheetsOpen{0};

CString AgentsString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// The agent of a list row or collection item, with a reference; null when it is none.
CComPtr<IQueueAgent> AgentOf(IUnknown* object) {
  CComPtr<IQueueAgent> agent;
  if (object) object->QueryInterface(IID_IQueueAgent, reinterpret_cast<void**>(&agent));
  return agent;
}

}  // namespace

// ---- delete dialog -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QueueAgentDeleteDialog, CDialog)
  ON_BN_CLICKED(IDC_AGENT_CONVERT, OnConvert)
END_MESSAGE_MAP()

QueueAgentDeleteDialog::QueueAgentDeleteDialog(CWnd* parent) : CDialog(IDD_AGENT_DELETE, parent) {}

BOOL QueueAgentDeleteDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow(CWnd::FromHandle(::GetDesktopWindow()));
  return TRUE;
}

void QueueAgentDeleteDialog::OnConvert() {
  if (!UpdateData(TRUE)) return;
  // The button's own id is the dialog result, so OnDeleteButton can tell converting from deleting
  // (IDOK) and cancelling.
  EndDialog(IDC_AGENT_CONVERT);
}

// ---- list page ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(QueueAgentsListPage, AcdObjectsListPage)
  ON_BN_CLICKED(IDC_OBJECTS_ADD, OnCreateButton)
  ON_BN_CLICKED(IDC_OBJECTS_REMOVE, OnDeleteButton)
END_MESSAGE_MAP()

QueueAgentsListPage::QueueAgentsListPage() : AcdObjectsListPage(IDS_AGENTS_SUBTITLE, IDS_AGENTS_AVAILABLE, IDS_AGENTS, 6) {}

QueueAgentsListPage::~QueueAgentsListPage() = default;

CComPtr<IDynamicCollection> QueueAgentsListPage::Users() {
  CComPtr<IDynamicCollection> users;
  if (m_objects && FAILED(m_objects->GetUsers(&users.p))) users.Release();
  return users;
}

CPropertySheet* QueueAgentsListPage::CreatePickSheet(UINT* finishText, UINT* subtitle) {
  *finishText = IDS_ADD;
  *subtitle = IDS_AGENTS_PICK_SUBTITLE;
  const CComPtr<IDynamicCollection> users = Users();
  if (!users) return nullptr;
  auto* sheet = new UsersSheet(users, this);
  sheet->Page().SetPlaceholderText(u"(" + AgentsString(IDS_NEW_AGENT) + u")");
  return sheet;
}

// Puts the users of the agents already listed into m_pInterface and counts them in exported_, so
// that RefreshData can tell them from the users picked later. Agents without a user are left out.
void QueueAgentsListPage::CopyListTo() {
  exported_ = 0;
  if (!m_list || !m_pInterface) return;
  long count = 0;
  m_list->get_Count(&count);
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    if (FAILED(configurator::ItemAt(m_list, i, &item))) continue;
    CComPtr<IUser> user;
    if (CComPtr<IQueueAgent> agent = configurator::IsObjectItem(item) ? AgentOf(item.punkVal) : nullptr)
      agent->get_User(&user.p);
    if (!user) continue;
    // Counts what was really added, as exported_ is a position in m_pInterface and not in the
    // agent list.
    if (SUCCEEDED(m_pInterface->Add(configurator::ObjectItem(user)))) ++exported_;
  }
}

// Tries to make an agent for each user that stands behind the exported ones, and opens its sheet.
// With exported_ 3 and a count of 5, positions 4 and 5 are handled.
void QueueAgentsListPage::RefreshData() {
  if (!m_pInterface || !m_list || creating_) return;
  // Bars a second run, from here or from OnCreateButton, while an agent's sheet is open.
  creating_ = true;
  long count = 0;
  m_pInterface->get_Count(&count);
  for (long i = exported_ + 1; i <= count; ++i) {
    CComPtr<IUser> user;
    {
      CComVariant picked;
      if (FAILED(configurator::ItemAt(m_pInterface, i, &picked))) continue;
      if (configurator::IsObjectItem(picked))
        picked.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
    }
    CComVariant item;
    if (!user || FAILED(m_list->AddNew(&item))) continue;
    CComPtr<IQueueAgent> agent = configurator::IsObjectItem(item) ? AgentOf(item.punkVal) : nullptr;
    // The user has to be set before the sheet opens, since the agent's entries are stored under
    // the user's key. A row is added when the sheet was finished.
    if (agent && SUCCEEDED(agent->put_User(user)) && ShowObjectSheet(agent, m_hWnd))
      AddObjectRow(item);
    else
      m_list->Remove(item);  // the sheet was not finished: the user stays a user
    SetModified(TRUE);
  }
  // A further call then starts behind the users handled here and makes no second agent for them.
  exported_ = count;
  creating_ = false;
}

void QueueAgentsListPage::OnCreateButton() {
  if (creating_) return;
  const CComPtr<IDynamicCollection> users = Users();
  if (!users) return;
  // A new, empty user heads the picker; unless it was saved it goes again afterwards.
  CComVariant fresh;
  const HRESULT added = users->AddNewAt(configurator::PositionVariant(1), &fresh);
  OnPickButton();
  if (SUCCEEDED(added) && configurator::IsObjectItem(fresh)) {
    CComPtr<IUser> user;
    fresh.punkVal->QueryInterface(IID_IUser, reinterpret_cast<void**>(&user));
    CComBSTR id;
    // Storing gives a user its key, so an empty id marks one that was not saved. A user that was
    // picked and saved stays in the collection.
    if (user && SUCCEEDED(user->get_Id(&id)) && SysStringLen(id) == 0) users->Remove(fresh);
  }
}

// Does its work when OnDeleteButton has set deleteUsers_; after converting, the user stays and
// just the agent goes.
void QueueAgentsListPage::OnRemoveItem(IUnknown* object) {
  if (!deleteUsers_) return;
  CComPtr<IQueueAgent> agent = AgentOf(object);
  CComPtr<IUser> user;
  if (!agent || FAILED(agent->get_User(&user.p)) || !user) return;
  const CComPtr<IDynamicCollection> users = Users();
  if (!users) return;
  users->Remove(configurator::ObjectItem(user));  // the user's object and its entries go
}

void QueueAgentsListPage::OnDeleteButton() {
  QueueAgentDeleteDialog dialog(this);
  switch (dialog.DoModal()) {
    case IDCANCEL:
      return;
    case IDOK:
      // Set just for this removal, so that OnRemoveItem also removes the users of the selected
      // agents. The convert case makes the same call without it.
      deleteUsers_ = true;
      RemoveSelected(false);
      deleteUsers_ = false;
      return;
    case IDC_AGENT_CONVERT:
      RemoveSelected(false);
      return;
    default:
      AfxMessageBox(u"Invalid button", MB_OK);
  }
}

// ---- sheet -------------------------------------------------------------------------------------

QueueAgentsSheet::QueueAgentsSheet(IDynamicCollection* agents, IqelObjects* objects, CWnd* parent)
    : AcdConfiguratorSheet(IDS_ACD_AGENTS, parent, 0, IDB_AGENTS_HEADER, u"Layout\\AgentList") {
  ++gAgentsSheetsOpen;
  m_psh.dwFlags |= PSH_NOAPPLYNOW;
  SetCancelToClose();
  // The page gets its collection and objects before the sheet opens. It is a member of the sheet
  // because AddPage keeps a pointer to it and makes no copy.
  m_page.SetListCollection(agents);
  m_page.SetObjects(objects);
  AddPage(&m_page);
}

QueueAgentsSheet::~QueueAgentsSheet() { --gAgentsSheetsOpen; }

int QueueAgentsSheet::OpenCount() { return gAgentsSheetsOpen.load(); }

namespace configurator {

namespace {

// Holds references to the collection and the objects, because the sheet is built later, in
// DoModal, when the caller may have released its own.
class QueueAgentsSheetRun : public ConfigurationSheet {
 public:
  QueueAgentsSheetRun(IDynamicCollection* agents, IqelObjects* objects, HWND parent)
      : agents_(agents), objects_(objects), parent_(parent) {}
  int DoModal() override {
    // The parent window may be gone by then; the sheet then opens without a given parent.
    QueueAgentsSheet sheet(agents_, objects_, ::IsWindow(parent_) ? CWnd::FromHandle(parent_) : nullptr);
    return static_cast<int>(sheet.DoModal());
  }

 private:
  CComPtr<IDynamicCollection> agents_;
  CComPtr<IqelObjects> objects_;
  HWND parent_;
};

}  // namespace

// The object is made with new and passes to the caller. No sheet exists until its DoModal is
// called.
HRESULT MakeQueueAgentsSheet(IDynamicCollection* agents, IqelObjects* objects, HWND parent,
                             ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = new QueueAgentsSheetRun(agents, objects, parent);
  return S_OK;
}

}  // namespace configurator
