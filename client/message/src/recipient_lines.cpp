/*
 * Puts a recipient given as text on the To, Cc or Bcc line, and inserts the automatic signature
 * when the rules allow it. The text is taken apart by ParseAutomationRecipient and the rules are
 * in WantsAutomaticSignature, so the code here deals with the controls.
 */
#include "message/recipient_lines.h"

#include "client_addressing_ui/addressing_ctrl.h"
#include "message/message_document.h"
#include "trace.h"

namespace message {

bool AddAutomationRecipient(const std::string& text, const AddressingLines& lines) {
  const AutomationRecipient r = ParseAutomationRecipient(text);
  veldra::addressing::CAddressingCtrl* line = lines.to;
  UINT show = 0;
  if (r.line == RecipientLine::Cc) {
    line = lines.cc;
    show = kCmdShowCcLine;
  } else if (r.line == RecipientLine::Bcc) {
    line = lines.bcc;
    show = kCmdShowBccLine;
  }
  if (!line || !line->GetSafeHwnd()) {
    Trace().error("AddAutomationRecipient - no line for <%s>", text.c_str());
    return false;
  }
  // A hidden Cc or Bcc line is switched on first. SendMessage returns only when the command has
  // been handled, so the entry is added afterwards. The To line has no such command, and show
  // stays 0.
  if (show && lines.bar && !line->IsWindowVisible()) lines.bar->SendMessage(WM_COMMAND, MAKEWPARAM(show, 0), 0);
  line->AppendEntry(r.address);
  return true;
}

bool SetAutomaticSignature(SignatureCase c, veldra::addressing::CAddressingCtrl& toLine, MessageEditor& editor) {
  Trace().dbg(3, "SetAutomaticSignature");
  c.resolvedRecipients = 1;  // everything but the line first: resolving may ask the user
  if (!WantsAutomaticSignature(c)) return false;
  const veldra::addressing::ResolutionResult resolved = toLine.ResolveNames(false, false);
  // The second check uses the real count, so without a resolved address no signature is inserted.
  c.resolvedRecipients = resolved.addresses.size();
  if (!WantsAutomaticSignature(c)) return false;
  editor.InsertAutomaticSignature(resolved.addresses);
  return true;
}

}  // namespace message
