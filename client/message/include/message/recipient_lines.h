// The recipients of a message in the address lines of its window: an automation caller's
// recipient put into the To, CC or BCC line (a hidden line shown first), and the automatic
// signature that a new message gets once its To line names somebody.
#pragma once

#include <string>

#include "afxwin.h"
#include "message/recipients.h"

namespace veldra::addressing {
class CAddressingCtrl;
}

namespace message {

class MessageEditor;

// The commands of the send options bar that show the CC and the BCC line.
inline constexpr UINT kCmdShowCcLine = 33246;
inline constexpr UINT kCmdShowBccLine = 33247;

// The address lines of a message window and the bar that shows them.
struct AddressingLines {
  veldra::addressing::CAddressingCtrl* to = nullptr;
  veldra::addressing::CAddressingCtrl* cc = nullptr;
  veldra::addressing::CAddressingCtrl* bcc = nullptr;
  CWnd* bar = nullptr;  // receives kCmdShowCcLine / kCmdShowBccLine
};

// Puts the recipient "n#name#service:address" into its line (ParseAutomationRecipient): a hidden
// CC or BCC line is shown through the bar first, then the server address is appended. False
// when the window has no such line.
bool AddAutomationRecipient(const std::string& text, const AddressingLines& lines);

// Resolves the To line and lets the editor insert the automatic signature when the case takes
// one (WantsAutomaticSignature; the line is resolved only when everything else allows it). True
// when the editor was asked.
bool SetAutomaticSignature(SignatureCase c, veldra::addressing::CAddressingCtrl& toLine, MessageEditor& editor);

}  // namespace message
