// The dial window's and the main frame's find-contact dialogs. The dial window's (mode 1) hands
// one number of the chosen contact back; the stand-alone one (mode 2) acts at once: it calls a
// number from the user's phone, opens a new text or voice message to the contact, or its record.
#pragma once

#include <memory>
#include <string>

#include "client_addressing_ui/find_contact.h"
#include "telephony/phone.h"
#include "telephony/telephony_host.h"

namespace veldra::addressing {

// Mode 1 (template 676). A number button makes that number of the selected row the result and
// closes the dialog with OK; the dial window puts it into its number field.
class CDlgFindContactDial : public CDlgFindContact {
 public:
  CDlgFindContactDial(CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf,
                      std::string tenant);

 protected:
  BOOL OnInitDialog() override;
  afx_msg void OnNumber(UINT id);
  DECLARE_MESSAGE_MAP()
};

// Mode 2 (template 650). A number button calls that number of the selected row from the user's
// phone (the dialog stays open); "Send Text Message" and "Send Voice Mail" open a new message of
// format 4 or 64 to the contact and close the dialog. The window that had the focus gets it back.
class CDlgFindContactEx : public CDlgFindContact {
 public:
  CDlgFindContactEx(CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf,
                    std::string tenant);
  // The user's own phone; without it the number buttons call nothing and beep.
  void SetTelephone(telephony::TelephonyHost* host, telephony::CTelephone* phone) {
    telephonyHost_ = host;
    phone_ = phone;
  }
  INT_PTR DoModal() override;

 protected:
  afx_msg void OnNumber(UINT id);
  afx_msg void OnSendText();
  afx_msg void OnSendVoice();
  DECLARE_MESSAGE_MAP()

 private:
  void SendDocument(int format);
  telephony::TelephonyHost* telephonyHost_ = nullptr;
  telephony::CTelephone* phone_ = nullptr;
};

// Calls a number as the dialogs show it (the login user's display form) from the phone. The blanks
// that group its digits are left out, since the telephone command takes none. False when no call
// was placed (no number, the phone not idle, or a text that is no number).
bool DialDisplayedNumber(telephony::TelephonyHost& host, telephony::CTelephone& phone,
                         const std::string& number, void* window);

}  // namespace veldra::addressing
