// The find-contact dialogs' host in the main client: the login user's rights and the
// installation's layout from the session, the field captions and descriptions from the
// directory's field-description table, and the record and compose windows of the application.
#pragma once

#include <string>

#include "client_addressing_ui/find_contact_host.h"
#include "client_framework/services.h"

namespace session {

class SessionFindContactHost : public veldra::addressing::FindContactHost {
 public:
  // Null session or application: no supervisor rights, nothing opened.
  SessionFindContactHost(client::SessionServices* session, client::AppServices* app);

  // The system database's USER or PROFILE layout holds the key.
  bool LayoutHasKey(const std::string& key) override;
  // SYS_ACDSUPER or SYS_SUPERVISOR.
  bool IsSupervisor() override;
  // The field's caption and description from the field-description table in the interface
  // language (without an entry, the key with its letters after the first in lower case).
  std::string FieldCaption(const std::string& key) override;
  std::string FieldDescription(const std::string& key) override;
  // The record window of the row's contact; a new contact's.
  void OpenContact(const veldra::addressing::ContactRow& row) override;
  void NewContact() override;
  // A new text (4) or voice (64) message addressed to the row's contact.
  void OpenSendDocument(int format, const veldra::addressing::ContactRow& row) override;

 private:
  client::SessionServices* session_;
  client::AppServices* app_;
};

}  // namespace session
