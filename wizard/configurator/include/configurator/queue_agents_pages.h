// The agents' windows: the list page on which users become agents and agents are renamed,
// modified, deleted or converted back to users; its sheet; and the delete dialog.
#pragma once

#include "configurator/config_pages.h"
#include "configurator/queue_agents.h"

// Asks whether the selected agents go with their users (Yes, IDOK), stay users (Convert,
// IDC_AGENT_CONVERT) or stay agents (No, IDCANCEL).
class QueueAgentDeleteDialog : public CDialog {
 public:
  explicit QueueAgentDeleteDialog(CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnConvert();
  DECLARE_MESSAGE_MAP()
};

class QueueAgentsListPage : public AcdObjectsListPage {
 public:
  QueueAgentsListPage();
  ~QueueAgentsListPage() override;

  CPropertySheet* CreatePickSheet(UINT* finishText, UINT* subtitle) override;
  // The picker lists the users that are no agents yet.
  void CopyListTo() override;
  // The users picked: each becomes an agent when its sheet finishes.
  void RefreshData() override;
  void OnRemoveItem(IUnknown* object) override;

 protected:
  afx_msg void OnCreateButton();
  afx_msg void OnDeleteButton();
  DECLARE_MESSAGE_MAP()

 private:
  CComPtr<IDynamicCollection> Users();
  long exported_ = 0;
  bool deleteUsers_ = false;
  bool creating_ = false;
};

class QueueAgentsSheet : public AcdConfiguratorSheet {
 public:
  QueueAgentsSheet(IDynamicCollection* agents, IqelObjects* objects, CWnd* parent);
  ~QueueAgentsSheet() override;
  QueueAgentsListPage& Page() { return m_page; }
  // The agents sheets open in this process.
  static int OpenCount();

 private:
  QueueAgentsListPage m_page;
};

namespace configurator {

// The agents sheet for a collection, shown when the configuration sheet object is.
HRESULT MakeQueueAgentsSheet(IDynamicCollection* agents, IqelObjects* objects, HWND parent,
                             ConfigurationSheet** out);

}  // namespace configurator
