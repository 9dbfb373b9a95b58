#pragma once
// The answers of the prompts on the send and new-mail paths, apart from their windows.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// The texts of the new-mail notice. With a journal id the sender comes from that journal record;
// a record that cannot be read leaves the template's texts. Id 0 stands for several new mails.
struct NewMailTexts {
  std::string label = "You have new mail from:";
  std::string sender;
};
NewMailTexts NewMailNotice(std::uint32_t journalId,
                           const std::function<std::optional<std::string>(std::uint32_t)>& senderOf);

// The notice is opened on a new-mail event only when the setting allows it and it is not open.
class NewMailNoticeGate {
 public:
  // Whether the event opens the notice (it then counts as open).
  bool Open(bool settingOn) {
    if (!settingOn || open_) return false;
    open_ = true;
    return true;
  }
  void Closed() { open_ = false; }
  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace veldra::addressing
