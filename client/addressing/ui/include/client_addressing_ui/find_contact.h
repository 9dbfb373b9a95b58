// The find-contact dialogs: search the private, then the shared database for records whose chosen
// field contains a text and act on the hits. One class does the work; the mode chooses what the
// hits are for: 1 a number for the dial window, 2 dialing, messages and viewers directly, 3 the
// recipients of the compose window.
// The search runs on a worker that touches no window: it posts batches of rows, which this
// dialog inserts when they belong to its latest search. Stop, OK and Cancel stop the worker and
// wait for it; the rows found so far stay until Find Now starts afresh.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "client_addressing/contact_search.h"
#include "client_addressing_ui/find_contact_host.h"

namespace veldra::addressing {

class CDlgFindContact : public CDialog {
 public:
  using RecordOf = std::function<std::optional<ContactRecord>(const ContactRow& row)>;
  struct Field {
    const char* key;
    bool supervisorOnly;
  };
  // The keys the field combo may offer, in its order ("USERID" is the record key itself).
  static const std::vector<Field>& Fields();

  CDlgFindContact(UINT templateId, CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf,
                  std::string tenant);
  ~CDlgFindContact() override;

  int m_nMode = 3;
  int m_nSendFormat = 0;
  std::vector<std::string> m_recipients;  // mode 3: in and out
  std::string m_strResult;                // the text of one column of the chosen row

  // The program's answers (layout, rights, captions, viewers); null: the defaults.
  void SetHost(FindContactHost* host) { host_ = host ? host : &DefaultHost(); }
  // The keys the field combo offers, in its order (after the dialog is made).
  const std::vector<std::string>& OfferedKeys() const { return offered_; }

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
  afx_msg void OnProperties();
  afx_msg void OnNewContact();
  afx_msg void OnResultChanged(NMHDR*, LRESULT* result);
  afx_msg void OnResultDoubleClick(NMHDR*, LRESULT* result);
  afx_msg LRESULT OnRows(WPARAM, LPARAM batch);
  DECLARE_MESSAGE_MAP()

  // The number buttons of the template, for the PHONE, GSM, PRIVTEL and VOICE columns.
  void SetNumberButtons(std::array<UINT, 4> ids) { numberButtons_ = ids; }
  // The row selected first, or null.
  const ContactRow* SelectedRow() const;
  // The text of a column of the first selected row ("" with none).
  std::string SelectedText(int column) const;
  // Enables the buttons that act on a row by the selection.
  void UpdateButtons();
  FindContactHost& Host() { return *host_; }

 private:
  struct Batch {
    std::uint64_t generation;
    std::vector<ContactRow> rows;
    bool finished;
  };
  static FindContactHost& DefaultHost();
  void Clear();
  void DrainBatches();
  void StopSearch();
  int FieldColumn() const { return m_nMode == 3 ? 1 : 5; }

  std::shared_ptr<ContactDirectory> directory_;
  RecordOf recordOf_;
  std::string tenant_;
  std::shared_ptr<std::atomic<HWND>> target_;
  ContactSearchWorker worker_;
  FindContactHost* host_;
  std::vector<ContactRow> rows_;
  std::vector<std::string> offered_;
  std::array<UINT, 4> numberButtons_{};
  bool numberColumns_ = false;  // the rows of the running search carry the four numbers
  CComboBox field_;
  CListCtrl results_;
  CListBox recipients_;
  CTabCtrl tab_;
  CAnimateCtrl animation_;
};

// Mode 3's dialog (template 677).
class CDlgFindContactSend : public CDlgFindContact {
 public:
  CDlgFindContactSend(CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf, std::string tenant);
};

}  // namespace veldra::addressing
