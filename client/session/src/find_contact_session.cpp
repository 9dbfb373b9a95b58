// The find-contact dialogs' host of the main client.
#include "client_session/find_contact_session.h"

#include "afxstr.h"
#include "client_presence/presence_directory.h"
#include "directory/journal_format.h"

namespace session {

namespace {
constexpr UINT kFindContactNewText = 32921;
constexpr UINT kFindContactNewVoice = 32916;
// The one format OpenSendDocument tells apart.
constexpr int kFindContactVoiceFormat = 64;
}  // namespace

// Both pointers are borrowed and may be null; the methods that use them test them first.
SessionFindContactHost::SessionFindContactHost(client::SessionServices* session, client::AppServices* app)
    : session_(session), app_(app) {}

bool SessionFindContactHost::LayoutHasKey(const std::string& key) { return HasSystemMask(key); }

// Without a session nobody counts as supervisor.
bool SessionFindContactHost::IsSupervisor() { return session_ && session_->IsSupervisor(); }

std::string SessionFindContactHost::FieldCaption(const std::string& key) {
  return directory::GetFieldCaption(key.c_str());
}

std::string SessionFindContactHost::FieldDescription(const std::string& key) {
  return directory::GetFieldDescription(key.c_str());
}

void SessionFindContactHost::OpenContact(const veldra::addressing::ContactRow& row) {
  // The private flag goes along with the key, so the window is told which kind of contact it is to
  // open.
  if (app_) app_->OpenContactWindow(CString(row.key.c_str()), row.isPrivate, nullptr, nullptr);
}

void SessionFindContactHost::NewContact() {
  // A null key asks for an empty contact window, and false makes it a non-private one.
  if (app_) app_->OpenContactWindow(nullptr, false, nullptr, nullptr);
}

void SessionFindContactHost::OpenSendDocument(int format, const veldra::addressing::ContactRow& row) {
  // Format 64 starts a voice message; any other value, 0 included, starts a text message to the
  // same name.
  if (app_) app_->NewMessage(format == kFindContactVoiceFormat ? kFindContactNewVoice : kFindContactNewText, row.name);
}

}  // namespace session
