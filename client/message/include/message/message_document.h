// The window-free core of a send document: the journal side and the files of its message, the
// representation it shows (view kind, set and alternative, parts), the header texts of its
// window, and the links to the window, the send options bar, the attachments list and the
// editors through the small interfaces below, which the message window and its views implement.
// The main frame and the session are reached through the client services.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cheapcvl/pmf.h"
#include "directory/address_book.h"
#include "directory/dba_object.h"
#include "directory/journal_record.h"
#include "message/message_journal.h"
#include "message/pmf_message.h"
#include "message/recipients.h"
#include "foundation/smi_date.h"

class CDocument;
class CSendDoc;
class CView;

namespace message {

// The send options bar of a message window.
class SendOptionsFields {
 public:
  virtual ~SendOptionsFields() = default;
  virtual void SetSubject(const std::string& text) = 0;
  // Shows the priority row and selects the level (0 low, 1 normal, 2 high).
  virtual void ShowPriority(int level) = 0;
  // The values a send takes from the bar.
  virtual std::string Subject() const = 0;
  virtual std::uint32_t Priority() const = 0;
  virtual std::optional<SmiDate> SendTime() const = 0;
  virtual std::string FaxStationery() const = 0;
  virtual std::string FaxText() const = 0;
  virtual std::string Location() const = 0;
  // The start and end of a meeting request or an appointment (none for other messages).
  virtual std::optional<std::pair<SmiDate, SmiDate>> MeetingTimes() const = 0;
  virtual void FocusSubject() = 0;
};

// The recipient lines of a message window (To, CC, BCC).
class RecipientFields {
 public:
  virtual ~RecipientFields() = default;
  // Resolves a line for the message's format mask: its entries as send-job addresses and one
  // flag per entry (nonzero: not the preferred service). False when the resolver failed.
  virtual bool Resolve(RecipientLine line, std::uint32_t formatMask, std::vector<JobAddress>& entries,
                       std::vector<std::uint32_t>& flags) = 0;
  virtual bool LineVisible(RecipientLine line) const = 0;
  // Puts contacts into a line (and shows a hidden CC line that gets any).
  virtual void SetLine(RecipientLine line, const std::vector<directory::DbaObject>& contacts) = 0;
  // The entries the user typed into the lines (not picked from the directory), in line order.
  virtual std::vector<std::string> TypedEntries() const { return {}; }
};

// The attachments list of a message window.
class AttachmentsList {
 public:
  virtual ~AttachmentsList() = default;
  virtual void AddFile(const std::string& path, const std::string& name) = 0;
  // Whether every attachment is a voice file.
  virtual bool AllVoice() const = 0;
};

// The window that shows a message.
class MessageWindow {
 public:
  virtual ~MessageWindow() = default;
  // 0 the main frame's preview pane, 1 a window of its own, 2 and above the other frames.
  virtual int Mode() const = 0;
  virtual void Destroy() = 0;
  virtual void ShowAttachmentsPane() = 0;
  // Binds the send document that opened the message into the window (before a reply or forward
  // of the open turns it into a new message): the window shows it and links its bars and views.
  virtual void Attach(CSendDoc& doc) { (void)doc; }
  // The document's title and the caption kind (a string id: message, meeting, appointment, file).
  virtual void SetTitle(const std::string& title, unsigned captionId) {
    (void)title;
    (void)captionId;
  }
};

// The header values of the message a reply or forward quotes.
struct SendInformation {
  std::string from, date, to, cc, subject;
};

// A body editor of a message (the text and the HTML editing views).
class MessageEditor {
 public:
  virtual ~MessageEditor() = default;
  // Inserts at the end of the body the automatic signature that fits these recipients (server
  // addresses); the editor chooses which of the user's signatures that is.
  virtual void InsertAutomaticSignature(const std::vector<std::string>& recipients) = 0;
  // Saves the body into a file; false when it could not be written.
  virtual bool SaveTo(const std::string& path) = 0;
  // The file a text document wrote in place of the path SaveTo was given (it keeps a file of its
  // own); empty when it wrote that path.
  virtual std::string OwnFile() const { return {}; }
  // Inserts prepared text into the body (HTML markup for the HTML view), the document staying
  // unmodified.
  virtual void InsertPrepared(const std::string& text) { (void)text; }
  // Writes the reply or forward header of the quoted message.
  virtual void SetSendInformation(const SendInformation& info) { (void)info; }
};

// The journal display data of a message: its sender's directory entry and the display texts of
// journal fields. Defaults to the address book's query and the journal field formatting.
struct JournalInfoServices {
  std::function<bool(std::uint32_t kind, std::uint32_t mid, directory::AddressWindowResult& out)> sender;
  std::function<std::string(int field, const directory::JRNREC& record)> field;
  static JournalInfoServices Default();
};

// Journal fields the header texts come from.
inline constexpr int kFieldSender = 0;
inline constexpr int kFieldSubject = 5;
inline constexpr int kFieldRecipients = 95;
inline constexpr int kFieldSenderName = 98;
inline constexpr int kFieldDate = 99;

// The string the preview pane shows when its message goes away.
inline constexpr unsigned kNoPreviewString = 1077;

class MessageDocument {
 public:
  explicit MessageDocument(JournalServices journal = JournalServices::Default(),
                           JournalInfoServices info = JournalInfoServices::Default());

  MessageJournal& Journal() { return journal_; }
  const MessageJournal& Journal() const { return journal_; }
  MessageFiles& Files() { return files_; }

  // ---- Representation
  void SetViewKind(int kind) { viewKind_ = kind; }
  // The view kind, 1 (plain text) when none was chosen.
  int GetViewKind() const { return viewKind_ == 0 ? kViewText : viewKind_; }
  // Sets the view kind for the shown part's format (see message::ChooseViewKind).
  void ChooseViewKind(std::uint32_t shownFormat, std::uint32_t documentFileFormat, bool containerFirstPartIsRtf);
  // A voice message, or one whose attachments are all voice files (the addressing control then
  // takes a telephone number as a voice address).
  bool HasVoiceContent() const;
  void SetReadOnly(bool v) { readOnly_ = v; }
  void SetModified(bool v) { modified_ = v; }
  bool IsUnchangedStoredMessage() const { return readOnly_ && !modified_; }

  struct Position {
    int set = 0, alternative = 0, alternatives = 0, setCount = 0;
  };
  Position& Representation() { return position_; }
  void ResetRepresentationPosition() { position_ = Position{}; }

  // The parts of the shown set (the editors' accessors): the record at an index (null outside
  // the list), the current part's index and the number of parts.
  const CVL_FILESPEC* PartAt(int index) const;
  int CurrentPartIndex() const { return currentPart_; }
  void SetCurrentPartIndex(int index) { currentPart_ = index; }
  int PartCount() const { return static_cast<int>(files_.parts.size()); }
  // Hands every part from the current one to the end of the list to the attachments view.
  void FillAttachmentsView(AttachmentsList& view) const;

  // The document behind the body view; a new body view is attached to it.
  void SetRepresentationDocument(CDocument* document) { representation_ = document; }
  CDocument* RepresentationDocument() const { return representation_; }
  void AttachViewToRepresentation(CView* view);

  // ---- Header texts
  // Reads the sender's directory entry and the title, recipients, sender and date texts of the
  // journal record, once per document. Always 1.
  int GetJournalInformation();
  // The texts of the window's header; null when empty. Each reads the journal information first.
  const char* DateText();
  const char* SenderText();
  // The recipient list when set, else the journal's recipients.
  const char* RecipientsText();
  const char* TitleText();
  std::string LocationText() const { return location_; }
  const char* AppointmentTimeText() const { return ""; }
  void SetRecipientList(const std::string& text) { recipientList_ = text; }
  void SetLocation(const std::string& text) { location_ = text; }
  // The sender as a contact: the directory's entry, else the journal's sender name.
  const directory::DbaObject& SenderContact() const { return sender_; }

  // ---- Window links (null: none)
  void SetWindow(MessageWindow* window) { window_ = window; }
  MessageWindow* Window() const { return window_; }
  void SetSendOptions(SendOptionsFields* bar) { sendOptions_ = bar; }
  void SetAttachments(AttachmentsList* list) { attachments_ = list; }
  SendOptionsFields* SendOptions() const { return sendOptions_; }
  AttachmentsList* Attachments() const { return attachments_; }

  void SetSubjectText(const std::string& text);
  void SetPriorityInView(int level);
  // Closes the message's files (CloseDocumentFiles); a window of its own is destroyed, the
  // preview pane shows the no-preview page instead; the document then has no window.
  void CloseAndDropFrame();
  // After an invitation was answered: the session forgets the message's local file, then the
  // list the message belongs to is brought up to date (inbox and calendar items the inbox poll,
  // outbox items the outbox sync, server-journal items the main frame's journal views).
  void AnswerRefresh();
  // No image source is removed from an HTML body; false.
  bool HtmlImagesourceRemove() const;
  // Attaches a copy of a file (message::OpenFileCopy) and shows the attachments pane; the copy's
  // path, "" when none was made.
  std::string AttachFileCopy(const std::string& sourcePath, const std::string& name, const std::string& localFolder);

 private:
  MessageJournal journal_;
  JournalInfoServices info_;
  MessageFiles files_;
  int viewKind_ = 0;
  bool readOnly_ = false, modified_ = false;
  Position position_;
  int currentPart_ = 0;
  CDocument* representation_ = nullptr;
  bool infoRead_ = false;
  std::string title_, journalRecipients_, senderText_, date_, recipientList_, location_;
  directory::DbaObject sender_;
  MessageWindow* window_ = nullptr;
  SendOptionsFields* sendOptions_ = nullptr;
  AttachmentsList* attachments_ = nullptr;
};

}  // namespace message
