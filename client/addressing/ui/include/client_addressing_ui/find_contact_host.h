// What the find-contact dialogs need from the program around them: the installation's layout and
// the login user's rights (which fields the dialog offers), the captions and descriptions of the
// directory fields, the database viewer and the compose window. Every answer has a default that
// lets the dialog run alone (every field held, no supervisor rights, the key as its own caption,
// nothing opened), so a program overrides what it has.
#pragma once

#include <string>

#include "client_addressing/contact_search.h"

namespace veldra::addressing {

class FindContactHost {
 public:
  virtual ~FindContactHost() = default;
  // The system database's USER (else PROFILE) layout holds the key.
  virtual bool LayoutHasKey(const std::string& /*key*/) { return true; }
  // The login user has SYS_ACDSUPER or SYS_SUPERVISOR.
  virtual bool IsSupervisor() { return false; }
  // The text the field combo shows for a key.
  virtual std::string FieldCaption(const std::string& key) { return key; }
  // A column header: the field's description in the interface language.
  virtual std::string FieldDescription(const std::string& key) { return key; }
  // Opens the record in a database viewer.
  virtual void OpenContact(const ContactRow& /*row*/) {}
  // Opens a database viewer for a new contact.
  virtual void NewContact() {}
  // Opens a new message of the format (4 text, 64 voice) addressed to the record: the send
  // document goes to the main window, which owns it from then on.
  virtual void OpenSendDocument(int /*format*/, const ContactRow& /*row*/) {}
};

}  // namespace veldra::addressing
