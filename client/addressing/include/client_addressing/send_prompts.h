#pragma once
// The answers of the prompts on the send and new-mail paths, apart from their windows.

#include <functional>
#include <string_view>

namespace veldra::addressing {

// What the send operation does with a message whose subject is empty.
enum class EmptySubjectOutcome {
  Send,             // the message goes out
  RefuseToSubject,  // not sent; the focus goes into the subject field
  BeepOnly,         // not sent; a beep and nothing else
};

// `askUser` shows the prompt and returns whether the dialog ended with OK/Yes; it is called only
// while the "NoSbjDlg" setting is off. Only a user holding SYS_NOSUBJECT may send without a
// subject: without it even an OK answer refuses the send.
EmptySubjectOutcome DecideEmptySubject(bool hasNoSubjectPrivilege, bool noSubjectDialogSetting,
                                       const std::function<bool()>& askUser);

// A layout name entered in the new-layout dialog creates a layout only when it is not empty
// (blanks alone count as empty); names longer than the dialog allows are refused too.
inline constexpr int kMaxLayoutName = 32;
bool CreatesLayout(std::string_view name);

}  // namespace veldra::addressing
