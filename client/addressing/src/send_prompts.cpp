/*
 * Settles small questions around sending and new mail; the user's answer and the sender look-up
 * come in as functions, and an empty one counts as a refusal or an unknown sender.
 */
#include "client_addressing/send_prompts.h"

namespace veldra::addressing {

EmptySubjectOutcome DecideEmptySubject(bool hasNoSubjectPrivilege, bool noSubjectDialogSetting,
                                       const std::function<bool()>& askUser) {
  if (noSubjectDialogSetting)
    return hasNoSubjectPrivilege ? EmptySubjectOutcome::Send : EmptySubjectOutcome::BeepOnly;
  // The user is asked even without the privilege, but a yes leads to Send only together with it.
  bool ok = askUser && askUser();
  return ok && hasNoSubjectPrivilege ? EmptySubjectOutcome::Send
                                     : EmptySubjectOutcome::RefuseToSubject;
}

bool CreatesLayout(std::string_view name) {
  if (name.size() > static_cast<std::size_t>(kMaxLayoutName)) return false;
  // Also false for an empty name, not just for spaces and tabs.
  return name.find_first_not_of(" \t") != std::string_view::npos;
}

NewMailTexts NewMailNotice(std::uint32_t journalId,
                           const std::function<std::optional<std::string>(std::uint32_t)>& senderOf) {
  NewMailTexts texts;
  if (journalId == 0) {
    texts.label = "You have several new messages in your mailbox.";
    return texts;
  }
  if (auto sender = senderOf ? senderOf(journalId) : std::nullopt) texts.sender = *sender;
  return texts;
}

}  // namespace veldra::addressing
