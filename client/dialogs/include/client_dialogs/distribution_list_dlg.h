// "Add Distribution List Address": one address for a distribution list, as a contact's name that
// the recipient control resolves or as a server address typed without its "ZVK:" prefix.
#pragma once

#include <memory>

#include "afxwin.h"
#include "client_addressing_ui/addressing_ctrl.h"

class CDlgDistributionlistAdd : public CDialog {
 public:
  using AddressingServices = veldra::addressing::AddressingServices;
  using CAddressingCtrl = veldra::addressing::CAddressingCtrl;

 public:
  static constexpr int kMaxAddress = 63;

  explicit CDlgDistributionlistAdd(AddressingServices services, CWnd* pParent = nullptr);
  ~CDlgDistributionlistAdd() override;

  // On entry the address being edited (may be empty); after OK the chosen one.
  CString m_strResult;
  CString m_strAddress;

  CAddressingCtrl& Recipient() { return *m_ctlRecipient; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;

 private:
  std::unique_ptr<CAddressingCtrl> m_ctlRecipient;
};
