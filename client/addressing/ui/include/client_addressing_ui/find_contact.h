// The find-contact dialog of the compose window (mode 3): searches the private, then the shared
// database for records whose chosen field contains a text and collects recipients from the hits.
// The search runs on a worker that touches no window: it posts batches of rows, which this
// dialog inserts when they belong to its latest search. Stop, OK and Cancel stop the worker and
// wait for it; the rows found so far stay until Find Now starts afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "client_addressing/contact_search.h"

namespace veldra::addressing {

class CDlgFindContact : public CDialog {
 public:
  using RecordOf = std::function<std::optional<ContactRecord>(const ContactRow& row)>;
  // The keys offered in the field combo, in order ("USERID" is the record key itself).
  static const std::vector<std::string>& SearchKeys();

  CDlgFindContact(UINT templateId, CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf,
                  std::string tenant);
  ~CDlgFindContact() override;

  int m_nMode = 3;
  int m_nSendFormat = 0;
  std::vector<std::string> m_recipients;  // mode 3: in and out

  // Tests and shutdown: waits until the running search has posted everything.
  void WaitForSearch() { worker_.Wait(); }
  static constexpr UINT kRowsMessage = WM_APP + 0x1B0;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg void OnFindNow();
  afx_msg void OnStop();
  afx_msg void OnAdd();
  afx_msg void OnDelete();
  afx_msg LRESULT OnRows(WPARAM, LPARAM batch);
  DECLARE_MESSAGE_MAP()

 private:
  struct Batch {
    std::uint64_t generation;
    std::vector<ContactRow> rows;
    bool finished;
  };
  void Clear();
  void DrainBatches();

  std::shared_ptr<ContactDirectory> directory_;
  RecordOf recordOf_;
  std::string tenant_;
  std::shared_ptr<std::atomic<HWND>> target_;
  ContactSearchWorker worker_;
  std::vector<ContactRow> rows_;
  CComboBox field_;
  CListCtrl results_;
  CListBox recipients_;
};

// Mode 3's dialog (template 677).
class CDlgFindContactSend : public CDlgFindContact {
 public:
  CDlgFindContactSend(CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf, std::string tenant);
};

}  // namespace veldra::addressing
