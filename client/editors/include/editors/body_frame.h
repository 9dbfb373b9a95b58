// What a body editor needs from the message window that hosts it: the frame mode, the attachment
// list, the subject, the save dialog, the send document's hooks and the user's signature settings.
// The message window implements it; an editor without one uses the defaults (a new composition in
// a window of its own, no attachments, nothing asked).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "afxwin.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "directory/signatures.h"

namespace editors {

// Frame modes.
inline constexpr int kModePreview = 0, kModeWindow = 1, kModePrint = 4, kModeForward = 5, kModePrintDialog = 6;

class BodyFrame {
 public:
  virtual ~BodyFrame() = default;
  virtual int Mode() const { return kModeWindow; }
  // The window of the frame (owner of message boxes); null: the editor's own window.
  virtual CWnd* Window() const { return nullptr; }

  // The attachment list: its records in order, and a file added under a name.
  virtual std::vector<CVL_FILESPEC> Attachments() const { return {}; }
  virtual void AddAttachment(const std::string& path, const std::string& name) {
    (void)path;
    (void)name;
  }
  // The subject text of the send options bar (empty without one).
  virtual std::string Subject() const { return {}; }

  // The send document: its file name after a plain save, its representation position reset
  // after a container save, the format of new bodies and of the file it opened, whether it is a
  // new composition, and that the body changed.
  virtual void SetDocumentFileName(const std::string& path) { (void)path; }
  virtual void ResetRepresentationPosition() {}
  virtual std::uint32_t NewBodyFormat() const { return CVL_MSK_TXT; }
  virtual std::uint32_t OpenedFileFormat() const { return CVL_MSK_TXT; }
  virtual bool Composing() const { return Mode() != kModePreview; }
  virtual void BodyChanged() {}

  // The save dialog of the message window (replace: the save title, else save-copy); false when
  // cancelled. AfterSave runs for a name the dialog gave.
  virtual bool PromptSaveFileName(CString& name, bool replace) {
    (void)name;
    (void)replace;
    return false;
  }
  virtual void AfterSave(const CString& name) { (void)name; }

  // The session and the user's settings.
  virtual bool LoggedIn() const { return true; }
  virtual directory::SignatureSettings Signatures() const { return {}; }
  // Whether an address is a user of the messaging server (its directory entry has a password).
  virtual bool IsServerUser(const std::string& address) const {
    (void)address;
    return false;
  }
  // Every recipient of the message is a user of the messaging server.
  virtual bool AllRecipientsServerUsers() const { return false; }
  // Every one of these addresses is (and there is one at least).
  bool AllServerUsers(const std::vector<std::string>& addresses) const {
    bool all = !addresses.empty();
    for (const std::string& a : addresses) all = all && IsServerUser(a);
    return all;
  }

  // The client-wide block of the editors' redo command.
  virtual bool RedoBlocked() const { return false; }
  // The client-wide choice to show the message window's status bar.
  virtual bool StatusBarShown() const { return true; }
  // A short-message body's length after changes settled (the window's character counter).
  virtual void ShowCharacterCount(int characters) { (void)characters; }
  // The menus of the view: options menu, text menu under its title (a string id).
  virtual void MergeViewMenus(UINT optionsMenu, UINT textMenu, UINT textTitle) {
    (void)optionsMenu;
    (void)textMenu;
    (void)textTitle;
  }
  // The format bar's remembered font: face, height in twips (rich text) and HTML size (1 to 7).
  virtual CString EditorFace() const { return u"Arial"; }
  virtual int EditorHeightTwips() const { return 200; }
  virtual int EditorHtmlSize() const { return 3; }
  // A command posted to the frame (the send command of a forward).
  virtual void PostCommand(UINT command) { (void)command; }

  // The print banner of the frame for a text body (asked once per print job): its height in twips
  // and whether it stands at the top of the page; none without one. DrawPrintBanner draws it on a
  // printed page (page: the whole page in device units).
  struct PrintBanner {
    bool atTop = true;
    int heightTwips = 0;
  };
  virtual std::optional<PrintBanner> GetPrintBanner() { return std::nullopt; }
  virtual void DrawPrintBanner(CDC* dc, const CRect& page, int pageNumber, int pageCount) {
    (void)dc;
    (void)page;
    (void)pageNumber;
    (void)pageCount;
  }

  // A stored message (not a new composition, not opened from a local file): its journal id, the
  // message's container and the parts extracted from it (rebinding the pictures of an HTML body).
  virtual bool StoredMessage() const { return false; }
  virtual std::uint32_t JournalId() const { return 0; }
  virtual std::string MessagePath() const { return {}; }
  virtual std::vector<CVL_FILESPEC> ExtractedParts() const { return {}; }
  // The message is marked printed in its journal entry.
  virtual void MarkPrinted() {}
  // Opens the journal message in a print frame (event 52 without the dialog, 58 with it) and
  // returns when the frame has printed and gone; called on a worker thread.
  virtual void PrintStoredMessage(std::uint32_t journalId, int eventCode) {
    (void)journalId;
    (void)eventCode;
  }
};

// The frame of an editor without a message window.
BodyFrame& DefaultBodyFrame();

}  // namespace editors
