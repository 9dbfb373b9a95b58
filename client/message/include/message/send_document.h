// The send document: the window-free model of one message. It knows where the message came from
// (a local file or a journal record), holds its send job, subject and tracking settings, opens a
// message (fetching it first when it is not in the local cache), builds replies and forwards, and
// sends: the window's content is saved, packed with its message properties into a container and
// handed to the client library, one send record per recipient or one for a recipient list, and
// each submitted send joins the list of pending sends. The window, the send options bar, the
// recipient lines and the editor are reached through the interfaces of message_document.h; the
// client library, the session and the main frame through SendServices, which tests replace.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_addressing/send_prompts.h"
#include "cheapcvl/pmf.h"
#include "directory/dba_object.h"
#include "directory/journal_record.h"
#include "foundation/smi_date.h"
#include "mailbox/received.h"
#include "message/message_document.h"
#include "message/pane_documents.h"
#include "message/recipients.h"
#include "message/tracking.h"
#include "tpxclient/tsend.h"

class CFileObject;
class CSendDoc;
class COptions;

namespace message {

// ---- Subjects and addressees of replies and forwards
// "RE: " in front unless the subject begins with "RE: RE:" (any case).
std::string ReplySubject(const std::string& subject);
// "FW: " in front unless the subject begins with "FW:" (any case).
std::string ForwardSubject(const std::string& subject);

struct ReplyLines {
  std::vector<directory::DbaObject> to, cc;
};
// The lines of a reply: the sender alone, or (to all) the sender and the original's To contacts
// in To and its CC contacts in CC, after the first entry of each list that is the user's own
// resolved entry of the global directory was taken out. When nobody but the user remains, the
// reply goes to the sender alone.
ReplyLines ReplyAddressees(const directory::DbaObject& sender, std::vector<directory::DbaObject> originalTo,
                           std::vector<directory::DbaObject> originalCc, const std::string& ownName, bool toAll);

// ---- Send records
inline constexpr std::uint32_t TS_FLAGS_NOPREFERRED = 0x1000000;
inline constexpr std::uint32_t kSendVoice = 0x800000;
inline constexpr std::uint32_t kTrackDelivery = 0x100, kTrackNonDelivery = 0x200, kTrackRead = 0x400,
                               kTrackNonRead = 0x800;
inline constexpr std::uint32_t kFormatPmf = 0x40000;

// The flags word of a send: voice, the tracking bits (TrackingFlags), the importance (2 high
// 0xC0, 0 low 0x40).
std::uint32_t SendFlags(bool voice, const TrackingChoice& tracking, int importance);

// The recipients of one send.
struct SendJob {
  std::vector<std::string> recipients;  // server addresses, one per addressee
  std::vector<JobAddress> to, cc, bcc;
  std::vector<std::uint32_t> flags;  // per recipient; nonzero: not the preferred service
  std::uint32_t forwardedId = 0;
  std::optional<SmiDate> sendAt;
  std::uint32_t priority = 0;
  std::optional<std::pair<SmiDate, SmiDate>> meeting;  // start and end
};

// One submitted send: the message id and the record the library returned.
struct PendingSend {
  std::uint32_t mid = 0;
  t_send record;
};

// A single send's request.
struct SendRequest {
  std::string originator, file, subject;
  std::uint32_t format = 0, priority = 0, mid = 0, noPreferred = 0, flags = 0, repliedId = 0, forwardedId = 0;
  std::optional<SmiDate> sendAt;
  std::optional<std::pair<SmiDate, SmiDate>> meeting;
};

struct SendServices {
  std::function<std::string()> ownAddress;
  std::function<std::uint32_t()> newDocumentNumber;
  // Sends to one recipient, or to a list; true and the filled record on success.
  std::function<bool(const SendRequest& request, const std::string& recipient, t_send& out)> sendOne;
  std::function<bool(const SendRequest& request, const std::vector<std::string>& recipients, t_send& out)> sendList;
  // The calendar's senders: an appointment into the calendar owner's mailbox, an invitation to
  // the recipients.
  std::function<bool(const SendRequest& request, const std::string& owner)> sendAppointment;
  std::function<bool(const SendRequest& request, const std::vector<std::string>& recipients)> sendInvitation;
  // Submits a stored send record again (the route of a resend); true and the new record.
  std::function<bool(const t_send& record, std::uint32_t routingWord, t_send& out)> reroute;
  std::function<void()> inboxPolling;
  // Tells the journal views about a new pending send.
  std::function<void(std::uint32_t mid)> updateJournalEntry;
  // A field of a "USER" entry of the public directory ("" when missing).
  std::function<std::string(const std::string& user, const std::string& field)> userField;
  // Whether the directory knows the address (SolveAddress found it).
  std::function<bool(const std::string& address)> addressKnown;
  // Creates the private contact (key made unique from "PRV:" and the name); the key, "" on failure.
  std::function<std::string(const std::string& name, const std::string& service, const std::string& value)>
      createPrivateContact;
  // The user's tracking defaults.
  std::function<TrackingChoice()> trackingDefaults;
  // A send with an empty subject: the prompt while the user's setting allows it, and the outcome.
  std::function<veldra::addressing::EmptySubjectOutcome()> emptySubject;
  // Seconds from now to a send time (0 or less: due).
  std::function<std::int64_t(const SmiDate&)> secondsUntil;
  // Asks the main frame to fetch a message for a waiting document.
  std::function<bool(const directory::JRNREC& record, mailbox::WaitingDocument* requester)> fetch;
  // Shows a message box of the string id (caption "Error").
  std::function<void(unsigned id)> error;
  // The answer report of a meeting invitation (the calendar's status report), and the deletion
  // of the invitation's journal entry (mode 2); true when handed on.
  std::function<bool(std::uint32_t mid, std::uint16_t answer)> answerInvitation;
  std::function<bool(std::uint32_t mid)> deleteInvitation;
  // Puts an entry typed in the recipient lines first in the recent-recipients list ("Mru2").
  std::function<void(const std::string& entry)> recentRecipient;
  // Keeps the shown part of a message in the local cache (its autopreview); false when it could
  // not be kept.
  std::function<bool(const std::string& partFile, std::uint32_t mid, std::uint32_t format)> storePreview;
  // Tells the main frame that the entry of a message changed.
  std::function<void(std::uint32_t mid)> entryChanged;
  // Hands a document that is done to the main frame, which frees it later (event 31); false when
  // no frame takes it (the caller keeps it).
  std::function<bool(CSendDoc& doc)> release;

  // The client library, the session, the directory and the user's settings.
  static SendServices Default();
};

// The settings whose recent-recipients list the default services fill (null: none); the main
// client installs its own.
void SetRecentRecipientsOptions(COptions* options);

// The files a message is kept under when saved into a folder: "<base>.<ext>", else "<base>(1).<ext>",
// "(2)"… up to 299 tries, from the 200th with random numbers. "" when every try exists.
std::string UniqueSaveName(const std::string& path, const std::function<bool(const std::string&)>& exists,
                           const std::function<unsigned()>& random);

// The batch of messages that hidden-forward documents forward one after the other. The user
// interface adds ids and hands the next one on when the previous document is gone; it never waits
// for the batch. The worker thread only posts: event 55 with the id, then waits for the
// forwarding event before the next id.
class ForwardBatch {
 public:
  // post: hands one id to the main frame (event 55); finished: the batch has ended (the frame
  // then posts its close or log-out command when the user asked for one). Both are called on the
  // worker thread and must only post.
  explicit ForwardBatch(std::function<void(std::uint32_t mid)> post, std::function<void()> finished = {});
  ~ForwardBatch();
  ForwardBatch(const ForwardBatch&) = delete;
  ForwardBatch& operator=(const ForwardBatch&) = delete;

  // Queues ids and starts the worker when none runs.
  void Add(const std::vector<std::uint32_t>& mids);
  // The hidden-forward document of the current id is gone (sent, failed or not opened).
  void DocumentDone();
  // Stops before the next id.
  void Stop();
  // Ids not handed on yet.
  std::size_t Remaining() const;
  bool Running() const;
  // Waits for the worker's end (the batch document's owner, never the user interface).
  void Join();

 private:
  void Run();
  std::function<void(std::uint32_t)> post_;
  std::function<void()> finished_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::uint32_t> queue_;
  bool done_ = false, stop_ = false, running_ = false;
  std::thread worker_;
};

// Commands a send document posts to its window.
inline constexpr unsigned kCmdPrintAtOnce = 57608;
inline constexpr unsigned kCmdPrint = 57607;

// The message windows of the main frame as the send documents open them.
class MessageWindows {
 public:
  virtual ~MessageWindows() = default;
  // A window of its own for the source path (empty: none) in an open mode other than 0; null
  // when none could be made.
  virtual MessageWindow* Create(const std::string& sourcePath, int mode) = 0;
  // The main frame's preview pane (made when missing), its tab selected and refreshed.
  virtual MessageWindow* Preview() = 0;
  virtual void PostCommand(MessageWindow& window, unsigned command) = 0;
  // The preview's read countdown (the read flag is set when it ends).
  virtual void StartReadCountdown(std::uint32_t mid) = 0;
};

}  // namespace message

class CSendDoc : public mailbox::WaitingDocument {
 public:
  explicit CSendDoc(message::SendServices services = message::SendServices::Default(),
                    message::JournalServices journal = message::JournalServices::Default(),
                    message::JournalInfoServices info = message::JournalInfoServices::Default());
  ~CSendDoc() override;
  CSendDoc(const CSendDoc&) = delete;
  CSendDoc& operator=(const CSendDoc&) = delete;

  // Send documents alive in the process (the frames not yet freed).
  static int LiveDocuments();

  message::MessageDocument& Core() { return core_; }
  void InitNew(bool addToList);

  // ---- Creation
  // A local file; format 0 detects it.
  void Create(const std::string& file, std::uint32_t format, bool addToList, bool deleteOnDestroy);
  // A journal message by id and kind: the record read anew. False when it cannot be read.
  bool CreateFromMid(std::uint32_t mid, std::uint32_t kind, bool addToList);
  // Files to send (text format), one part each.
  void CreateFromFileList(const CVL_FILELIST& files, bool addToList);
  // An entry of a list: a web favourite (its name the subject, its address the text pasted into
  // the body, no file), a journal message (inbox, outbox, deleted, meeting request, appointment),
  // a plain file. False for any other kind.
  bool CreateFromEntry(const CFileObject& entry, bool addToList);
  const std::string& PasteText() const { return pasteText_; }
  void SetPasteText(const std::string& text) { pasteText_ = text; }
  // The window's title and caption kind (not in the preview pane): "Forward" for a hidden
  // forward; the subject of a reply, a forward or a journal message; a local file's name; else
  // the subject, "<Untitled>" when empty. Captions: meeting, appointment, message, file.
  void SetTitleText();
  // Hands the quoted message's header values to a text or HTML editor (reply and forward).
  void SetSendInformationInView(const message::SendInformation& info);
  // Hands the paste text to the editor once (text views after a blank line, the HTML view in
  // its own paragraph).
  void PutPasteStringInView();

  // ---- Opening
  // Shows the document in an open mode (0 preview, 1 window, 4 print, 5 hidden forward, 6 print
  // dialog, 7 hidden) with an action (0 open, 1 reply, 2 forward, 3 reply to all). 1 when shown.
  int Open(int mode, int action);
  void SetWindows(message::MessageWindows* windows) { windows_ = windows; }
  // Opens a journal message: at once when its file is here, else after the fetch (the document
  // waits as a mailbox::WaitingDocument). 1 when opened or the fetch is under way.
  // Mode 3 shows nothing: the part a window would show is kept in the local cache, and the
  // document is handed to the main frame to be freed, at once when the message is here, else once
  // the fetch has brought it. With 1 the caller has given the document up; with 0 it keeps it.
  int OpenMessage(std::uint32_t mid, std::uint32_t kind, int action, bool addToList, int mode);
  std::uint32_t Mid() const override;
  bool WaitsForAttachments() const override { return false; }
  void OpenFetched(const t_send& record) override;
  void ReloadFetched(const t_send& record) override { OpenFetched(record); }
  bool FetchRequested() const { return fetchRequested_; }
  bool PreviewOnly() const { return previewOnly_; }
  // The part a window shows first, without the addresses: a container's first part when it is
  // fax or voice or not an attachment, any other message's own file. False when there is none.
  bool PreviewPart(std::string& file, std::uint32_t& format);
  // The open mode of the last OpenMessage (4 and 6 print, 5 hidden forward).
  int OpenMode() const { return openMode_; }
  // The document's window closes: a printing document (modes 4, 6) sets "QelPrinting%d", a
  // hidden-forward one (mode 5) sets "QelForwarding%d" and lets the forward batch go on
  // (%d: the main frame's mutex number).
  void CloseFrame();
  // The main frame's forward batch (null: none), told when a hidden-forward document is done.
  static void SetForwardBatch(message::ForwardBatch* batch);
  bool Fetched() const { return fetched_; }
  // The shown parts of a container message (extracted into temporary files; the files go with
  // the document). 0 when the container cannot be read.
  int ExtractParts(std::vector<std::string>& files);
  // The file the message is shown from.
  std::string SourcePath() const;

  // Saving a journal message into a folder: the file name from its subject, made unique. The
  // copy's path; "" when the message is not here (a fetch is then asked) or the copy failed.
  std::string SaveIntoFolder(const std::string& folder);

  // ---- Reply and forward
  int Reply(bool toAll);
  int Forward();
  message::RecipientLists& Recipients() { return recipients_; }
  const message::ReplyLines& Lines() const { return lines_; }

  // Answers the meeting invitation of the journal record: 2 or 4 (accepted; no calendar entry is
  // made for it yet). The report goes to the server, then the invitation's entry is deleted.
  // False for another answer, without an invitation, or when the report was not sent (the
  // entry is then kept).
  bool AnswerInvitation(int answer);

  // ---- Send
  message::SendJob& Job() { return job_; }
  void SetSubject(const std::string& s) { subject_ = s; }
  const std::string& Subject() const { return subject_; }
  void SetTracking(const message::TrackingChoice& t) { tracking_ = {true, t}; }
  // 0 low, 1 normal, 2 high: a received message's from its journal flags, else the document's.
  int GetImportance() const;
  // Sets the importance; a received message's changed flags go to the server journal (the inbox
  // is then marked for a refresh). False when the server refused the change.
  bool SetImportance(int level);
  // Sets or clears a state flag of a received message on the server; true when it already had
  // the wanted state or the change was sent.
  bool SetServerFlag(std::uint32_t mask, bool on);
  // Whether a reply to all would reach anyone but the sender: the received, sent or deleted
  // message (not flag 0x1000) has two or more original addressees, or its single one is not the
  // user's own resolved entry of the global directory.
  bool HasOtherRecipients(bool connected) const;
  void SetMessageKind(int kind) { messageKind_ = kind; }
  // The mailbox an appointment is stored in (empty: the user's own).
  void SetCalendarOwner(const std::string& address) { calendarOwner_ = address; }
  void SetHiddenForward(bool on) { hiddenForward_ = on; }
  void SetFaxStationery(const std::string& value, const std::string& defaultValue);
  void SetFaxText(const std::string& text) { faxText_ = text; }
  void SetLocation(const std::string& text) { location_ = text; }
  void SetRepliedId(std::uint32_t mid) { repliedId_ = mid; }
  // The record of the message replied to or forwarded.
  void SetBorrowedRecord(const directory::JRNREC& r) { borrowed_ = r; }
  void SetEditor(message::MessageEditor* e) { editor_ = e; }
  void SetRecipientFields(message::RecipientFields* f) { fields_ = f; }
  // 1 submitted (the window is then closed), 0 not (the window stays open).
  int Send();
  static std::vector<message::PendingSend>& PendingSends();
  // Submits the sent message of the own journal record again (its outbox record, kind 42). 1 on
  // success, with one more pending send.
  int ReSend();
  // Forwards the message of the journal record without a window: the send job (the batch's
  // copy) gets the message as forwarded and the document sends it as it is stored. 1 when sent.
  int HiddenForward(const message::SendJob& job);
  // Ids the hidden-forward send hands to the forward batch (the window's part list).
  void SetForwardIds(std::vector<std::uint32_t> mids) { forwardIds_ = std::move(mids); }
  // Extracts the container's shown set into the window's part list; the current part becomes the
  // first one after a shown body (1), else the first (0). False when the container cannot be read.
  bool LoadParts();

  // ---- Voice panes
  // Opens the part at the current part index into a new voice document of the view, after the
  // previous voice part's document was closed. False when the part could not be opened.
  bool OpenWaveAttachment(CView& view);
  // Opens the message's written transcription (the first original file of its container with
  // the part flag kPartTranscription) into a text document of the view. False when there is none
  // or it could not be opened.
  bool OpenWaveTranscription(CView& view);
  // Whether the message's container holds a transcription.
  bool HasWaveTranscription() const;
  CDocument* WaveAttachmentDocument() const { return waveDoc_.get(); }
  CDocument* TranscriptionDocument() const { return transcriptDoc_.get(); }
  void SetPaneTemplates(message::PaneTemplates templates) { templates_ = std::move(templates); }

  // The "FROM" value of the last send (a reply through a call-centre address).
  const std::string& FromValue() const { return from_; }

 private:
  bool FillJobFromWindow(message::SendJob& job, std::string& subject);
  // The header values of the message in the journal record, before a reply or forward.
  message::SendInformation QuotedInformation();
  std::string CallCentreFrom() const;
  bool Pack(std::string& file, std::uint32_t& format, const message::SendJob& job, std::string& built);
  void WriteLongSubject(const std::string& file) const;
  bool Submit(const message::SendJob& job, const std::string& file, std::uint32_t format,
              const std::string& subject);
  void LearnSender(const message::SendJob& job);
  void Fail(unsigned id);
  void SignalOpenModeEvent();
  // Keeps the preview part of a message that is here and hands the document to the frame.
  bool KeepPreviewAndRelease(const char* freeingLine);
  bool ExtractSet(CVL_FILELIST& parts);
  // What an open mode does once the journal message is here.
  void AfterOpen(int mode, int action);
  int OpenJournalMessage(std::uint32_t mid, std::uint32_t kind, int action, bool addToList, int mode);

  // Opens a file into a new document of the template, bound to the view (the previous one of the
  // slot closed first); false and a log line when it cannot be opened.
  bool OpenPaneDocument(std::unique_ptr<CDocument>& slot, const std::function<CDocument*()>& make,
                        const std::string& path, CView& view, const char* failure);

  message::SendServices services_;
  message::MessageDocument core_;
  message::PaneTemplates templates_ = message::PaneTemplates::Default();
  std::unique_ptr<CDocument> waveDoc_, transcriptDoc_;
  message::SendJob job_;
  message::RecipientLists recipients_;
  message::ReplyLines lines_;
  message::MessageTracking tracking_;
  std::optional<directory::JRNREC> borrowed_;
  message::MessageEditor* editor_ = nullptr;
  message::RecipientFields* fields_ = nullptr;
  message::MessageWindows* windows_ = nullptr;
  std::string pasteText_, calendarOwner_, subject_, localPath_, deleteOnDestroy_, faxStationery_, faxText_, location_, from_;
  std::vector<std::string> extracted_;
  std::vector<std::uint32_t> forwardIds_;
  std::uint32_t originalFormat_ = 0, repliedId_ = 0, forwardedId_ = 0;
  int messageKind_ = 39, importance_ = 1, openMode_ = 0;
  bool localFile_ = false, hiddenForward_ = false, fetchRequested_ = false, fetched_ = false;
  bool addToList_ = false, openSignalled_ = false, previewOnly_ = false;
};
