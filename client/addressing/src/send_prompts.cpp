#include "client_addressing/send_prompts.h"

namespace veldra::addressing {

EmptySubjectOutcome DecideEmptySubject(bool hasNoSubjectPrivilege, bool noSubjectDialogSetting,
                                       const std::function<bool()>& askUser) {
  if (noSubjectDialogSetting)
    return hasNoSubjectPrivilege ? EmptySubjectOutcome::Send : EmptySubjectOutcome::BeepOnly;
  bool ok = askUser && askUser();
  return ok && hasNoSubjectPrivilege ? EmptySubjectOutcome::Send
                                     : EmptySubjectOutcome::RefuseToSubject;
}

bool CreatesLayout(std::string_view name) {
  if (name.size() > static_cast<std::size_t>(kMaxLayoutName)) return false;
  return name.find_first_not_of(" \t") != std::string_view::npos;
}

}  // namespace veldra::addressing
