// "Fax on Demand": asks for the number of a fax device and sends it a polling request, so that
// the device sends back the documents it holds.
#pragma once

#include <string>

#include "afxwin.h"
#include "client_framework/filtered_edit.h"

// The polling recipient for a typed number: "ZVK:FAXG3REV/" and its digits; empty when the
// number holds no digit (nothing may be sent then).
std::string FaxPollRecipient(const CString& number);

class CDlgFaxPoll : public CDialog {
 public:
  explicit CDlgFaxPoll(CWnd* pParent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  // Writes the one-space request file and sends it; false when the file could not be made.
  bool SendPollRequest(const std::string& recipient);
  CEditFiltered m_editNumber;
};
