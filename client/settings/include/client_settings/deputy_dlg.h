// "Set Deputy": the user names another user who gets the user's mail while the deputy is enabled.
// Everything lies in the user's own USER record: "STAND-IN" names the deputy, "PREFERRED" is
// "STAND-IN" while it is enabled, "PREV_PREFERRED" keeps the delivery from before. A deputy must
// be a user who can log in, and enabling it may not close a loop of deputies.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "afxwin.h"
#include "client_addressing_ui/addressing_ctrl.h"

struct DeputyServices {
  std::string user;  // the logged-in user
  // The session's immediate-notification flag, and the delivery route set for a wish (which
  // takes "PREFERRED" away from "STAND-IN").
  std::function<bool()> directNotification;
  std::function<void(bool wish)> setDirectNotification;
  std::function<void()> syncCorrel;
  veldra::addressing::AddressingServices addressing;
};

class CDlgSubstitutor : public CDialog {
 public:
  explicit CDlgSubstitutor(DeputyServices services, CWnd* parent = nullptr);
  ~CDlgSubstitutor() override;

  veldra::addressing::CAddressingCtrl& Deputy() { return *m_deputy; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;

 private:
  // Applies the closed dialog's choice.
  void Apply();
  void ApplyOne(const std::string& address);
  void SetDirectNotification(bool wish);

  DeputyServices m_services;
  std::unique_ptr<veldra::addressing::CAddressingCtrl> m_deputy;
  BOOL m_bEnable = FALSE;
};
