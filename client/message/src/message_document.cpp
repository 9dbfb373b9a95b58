/*
 * Ties one open message to its journal record, its files on disk and the window that shows it. The
 * text getters all go through GetJournalInformation, which reads the record once and keeps title,
 * recipients, sender and date for later calls. Record access goes through journal_, while the
 * sender lookup and the field formatting are functions handed in with JournalInfoServices and can
 * be replaced. Closing removes the files and releases the record before the window is touched.
 */
#include "message/message_document.h"

#include "afxwin.h"
#include "client_framework/services.h"
#include "directory/journal_format.h"
#include "directory/session.h"
#include "trace.h"

namespace message {

JournalInfoServices JournalInfoServices::Default() {
  JournalInfoServices s;
  // The query form: resolves the sender's directory entry without opening a window.
  s.sender = [](std::uint32_t kind, std::uint32_t mid, directory::AddressWindowResult& out) {
    return directory::OpenAddressWindow(kind, mid, out, false, false, false);
  };
  s.field = [](int field, const directory::JRNREC& record) { return directory::FormatJournalField(field, record).text; };
  return s;
}

MessageDocument::MessageDocument(JournalServices journal, JournalInfoServices info)
    : journal_(std::move(journal)), info_(std::move(info)) {}

void MessageDocument::ChooseViewKind(std::uint32_t shownFormat, std::uint32_t documentFileFormat,
                                     bool containerFirstPartIsRtf) {
  viewKind_ = message::ChooseViewKind(shownFormat, documentFileFormat, containerFirstPartIsRtf);
}

bool MessageDocument::HasVoiceContent() const {
  // Without an attachments list the view kind alone decides.
  return GetViewKind() == kViewVoice || (attachments_ && attachments_->AllVoice());
}

const CVL_FILESPEC* MessageDocument::PartAt(int index) const {
  // The sign test comes first, so a negative index never reaches the cast to size_t. The pointer
  // leads into files_.parts and is good only until that list changes, for instance when
  // CloseDocumentFiles clears it.
  return index >= 0 && index < PartCount() ? &files_.parts[static_cast<std::size_t>(index)] : nullptr;
}

void MessageDocument::FillAttachmentsView(AttachmentsList& view) const {
  // A negative currentPart_ starts at part 0. With currentPart_ 2 and five parts, the view gets
  // parts 2, 3 and 4.
  for (int i = currentPart_ < 0 ? 0 : currentPart_; i < PartCount(); ++i) {
    const CVL_FILESPEC& part = files_.parts[static_cast<std::size_t>(i)];
    view.AddFile(part.path, part.name);
  }
}

void MessageDocument::AttachViewToRepresentation(CView* view) {
  if (representation_ && view) representation_->AddView(view);
}

int MessageDocument::GetJournalInformation() {
  if (infoRead_) return 1;
  // Set before the read, so a document without a record is not looked up again by every getter.
  infoRead_ = true;
  Trace().dbg(3, "GetJournalInformation");
  const directory::JRNREC* record = journal_.JournalRecord();
  if (!record) return 1;
  directory::AddressWindowResult found;
  // The lookup counts only when it succeeds and also yields an id; otherwise the name in the
  // record is used below.
  const bool haveSender = info_.sender && info_.sender(record->kind(), record->mid(), found) && !found.id.empty();
  if (info_.field) {
    title_ = info_.field(kFieldSubject, *record);
    journalRecipients_ = info_.field(kFieldRecipients, *record);
    senderText_ = info_.field(kFieldSender, *record);
    date_ = info_.field(kFieldDate, *record);
  }
  // A sender found in the directory goes first. Failing that, the name from the record is tried
  // with SetName, and a name that SetName refuses is kept as unresolved.
  if (haveSender)
    sender_.Set(found.id, found.isPrivate ? 1 : 0, found.group, found.list);
  else if (info_.field) {
    const std::string name = info_.field(kFieldSenderName, *record);
    if (!sender_.SetName(name)) sender_.SetUnresolved(name);
  }
  return 1;
}

namespace {
// The pointer leads into the string itself, so it must not be kept past the next change of that
// member.
const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
}  // namespace

const char* MessageDocument::DateText() {
  GetJournalInformation();
  return OrNull(date_);
}

const char* MessageDocument::SenderText() {
  GetJournalInformation();
  return OrNull(senderText_);
}

const char* MessageDocument::RecipientsText() {
  GetJournalInformation();
  // A list set on the document goes before the recipients taken from the journal record.
  return OrNull(recipientList_.empty() ? journalRecipients_ : recipientList_);
}

const char* MessageDocument::TitleText() {
  GetJournalInformation();
  return OrNull(title_);
}

void MessageDocument::SetSubjectText(const std::string& text) {
  if (sendOptions_) sendOptions_->SetSubject(text);
}

void MessageDocument::SetPriorityInView(int level) {
  if (sendOptions_) sendOptions_->ShowPriority(level);
}

void MessageDocument::CloseAndDropFrame() {
  // The files go first, because this call also releases the record at its end.
  CloseDocumentFiles(files_, journal_, journal_.DocumentFileName());
  if (!window_) return;
  MessageWindow* window = window_;
  // Cleared before Destroy, so code that runs during the teardown no longer finds a window here.
  window_ = nullptr;
  // Only a window with a mode other than 0 is destroyed. For mode 0 the main frame is asked to
  // show its text for no preview instead.
  if (window->Mode() != 0) {
    window->Destroy();
  } else if (client::MainFrameServices* frame = client::MainFrame()) {
    frame->ShowNoPreview(kNoPreviewString);
  }
}

void MessageDocument::AnswerRefresh() {
  const directory::JRNREC& record = journal_.GetRecord();
  const std::uint32_t mid = record.mid();
  // An id of 0 stands for no journal entry, so there is nothing to remove from the directory
  // session.
  if (mid != 0)
    if (directory::DirectorySession* session = directory::Session()) session->RemoveMid(mid);
  const std::uint32_t kind = record.kind();
  client::SessionServices* session = client::Session();
  // The kind picks the refresh: the inbox kind, 51 and 52 poll the inbox, the outbox is
  // synchronized, and for the journal just this one entry is updated. Other kinds refresh nothing.
  if (kind == directory::kKindInbox || kind == 51 || kind == 52) {
    if (session) session->InboxPolling();
  } else if (kind == directory::kKindOutbox) {
    if (session) session->SyncOutbox();
  } else if (kind == directory::kKindJournal) {
    if (client::MainFrameServices* frame = client::MainFrame()) frame->UpdateJournalEntry(mid);
  }
}

bool MessageDocument::HtmlImagesourceRemove() const {
  Trace().dbg(3, "HtmlImagesourceRemove");
  return false;
}

std::string MessageDocument::AttachFileCopy(const std::string& sourcePath, const std::string& name,
                                            const std::string& localFolder) {
  return OpenFileCopy(sourcePath, name, localFolder, [this](const std::string& path, const std::string& shown) {
    // Runs only after the copy has succeeded. The pane is asked for first, and attachments_ is
    // looked at only afterwards.
    if (window_) window_->ShowAttachmentsPane();
    if (attachments_) attachments_->AddFile(path, shown);
  });
}

}  // namespace message
