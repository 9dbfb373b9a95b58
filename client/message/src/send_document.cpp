/*
 * Loads, opens, answers and sends one mail document, and feeds a queue of forwards one message at
 * a time. A CSendDoc is filled from a file, a file list or a journal record, always through
 * InitNew, then shown by Open and turned into a new message by Reply or Forward. Send gathers the
 * addressees, saves the content, packs extra data into a PMF container and hands it to the
 * functions of SendServices. ForwardBatch posts the next id only after DocumentDone, so a document
 * opened for forwarding has to signal when it ends or fails. The batch pointer, the
 * recent-recipients options and the list of pending sends are shared by all documents.
 */
#include "message/send_document.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <strings.h>

#include "afx.h"
#include "agenda/appointment_records.h"
#include "cheapcvl/cvl_status.h"
#include "cheapcvl/detect_format.h"
#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"
#include "client_addressing_ui/prompt_dialogs.h"
#include "client_entries/file_object.h"
#include "directory/privileges.h"
#include "client_framework/login_state.h"
#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "client_mailbox/message_lists.h"
#include "client_options/options.h"
#include "dba/object_ops.h"
#include "directory/address_solving.h"
#include "directory/journal_cache.h"
#include "directory/session.h"
#include "foundation/fs_operations.h"
#include "message/message_files.h"
#include "message_text.h"
#include "trace.h"
#include "tpxclient/address.h"
#include "tpxclient/tpx_dbsync.h"
#include "uicommon/temp_files.h"
#include "win32/inifile.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace message {

namespace jrn = directory::jrn;

namespace {

constexpr unsigned kStringNoAddress = 9018;
constexpr unsigned kStringSaveFailed = 11000;
constexpr unsigned kStringSendFailed = 9019;
constexpr unsigned kStringError = 11002;
// FillJobFromWindow cuts a longer fax text to this many characters.
constexpr std::size_t kMaxFaxText = 4000;
// The size includes the terminating zero, so Submit sends at most 79 characters. WriteLongSubject
// stores a longer subject in full as a container property.
constexpr std::size_t kSubjectField = 80;
constexpr int kKindNew = 39;
// The two calendar kinds get their own captions in SetTitleText and are routed to the calendar
// senders by Submit.
constexpr int kKindMeeting = 51;
constexpr int kKindAppointment = 52;

// The built-in texts of the messages the send shows, used when the program carries no string.
const char* FallbackText(unsigned id) {
  switch (id) {
    case kStringNoAddress: return "No address specified.";
    case kStringSaveFailed: return "Saving of document failed.";
    case kStringSendFailed: return "Error while sending document.";
    default: return "Error";
  }
}

// A file name of the journal or the platform (Windows or native form) as a native path.
std::string NativePath(const std::string& path) {
  std::string native;
  // A path that cannot be mapped comes back as it was given, and an empty one stays empty, so
  // callers need no error branch.
  if (!path.empty() && win32::MapPath(CString(path.c_str()).GetString(), native)) return native;
  return path;
}

bool FileExists(const std::string& path) {
  // The error_code form keeps an unreadable path from throwing; it then counts as missing, as a
  // directory does.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(NativePath(path), ec);
}

// A property with its terminating zero.
int SetText(PMF_PROPERTIES& table, const char* name, const std::string& value) {
  // The stored length counts the zero, so "abc" is written with length 4.
  return PMF_SetProperty(table, name, value.c_str(), static_cast<std::uint32_t>(value.size() + 1));
}

// The view kind's format mask for the recipient resolver.
std::uint32_t ResolverMask(int viewKind) {
  switch (viewKind) {
    case kViewText: case kViewRtf: case kViewHtml: return 4;
    case kViewFax: return 16;
    case kViewVoice: return 0x2000000;
    default: return 256;
  }
}

// Part type of an original file: 1 for the text formats.
std::uint32_t PartFlags(std::uint32_t format) {
  // The format is compared as a whole and not tested as a bit mask, so a value with several bits
  // set counts as an attachment.
  return format == CVL_MSK_ASC || format == CVL_MSK_TXT || format == CVL_MSK_AS7 ? PMF_FLAG_BODY : PMF_FLAG_ATTACHMENT;
}

// A temporary name of the send (a Windows-form path) as the file functions here take it.
std::string TempName(const std::string& original, const std::string& extension) {
  // The result can be empty when no name is found. Send and Pack both check for that before they
  // write anything.
  return NativePath(GetBestFilename(original, "", extension, "PMF"));
}

std::atomic<int> g_liveDocuments{0};
// Borrowed, not owned: whoever registers a batch has to keep it alive while it is set here. Users
// load the pointer once into a local, so that the null test and the call see the same value.
std::atomic<ForwardBatch*> g_forwardBatch{nullptr};

// Sets the auto-reset event of the name pattern and the main frame's mutex number.
void SetNamedEvent(const char* pattern) {
  const client::MainFrameServices* frame = client::MainFrame();
  char name[64];
  // Without a main frame the number 0 is used, so the name is still well formed.
  std::snprintf(name, sizeof name, pattern, frame ? frame->MutexNumber() : 0);
  // CreateEventW opens the event when one of that name exists and creates it otherwise. The handle
  // closes at the end of this function, so a signal lasts only if a waiting side holds the event
  // open itself.
  win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, CString(name).GetString()));
  if (event) SetEvent(event.get());
}

// Closes a pane's document: its views leave it first, so that no frame showing it goes too.
void ClosePaneDocument(std::unique_ptr<CDocument>& doc) {
  if (!doc) return;
  // The views are collected first because RemoveView changes the list that the position walks
  // through.
  std::vector<CView*> views;
  for (POSITION pos = doc->GetFirstViewPosition(); pos;) views.push_back(doc->GetNextView(pos));
  for (CView* v : views) doc->RemoveView(v);
  // OpenPaneDocument has switched m_bAutoDelete off, so OnCloseDocument does not delete the
  // document and the reset below is its one deletion. With the flag left on, the object would be
  // deleted twice.
  doc->OnCloseDocument();
  doc.reset();
}

// The container's original files at most; the walk of a damaged container ends there.
constexpr std::size_t kMaxOriginalFiles = 28673;

// Whether the container's original files hold a transcription.
bool FindTranscription(const std::string& container) {
  PMF_HANDLE_PTR pmf;
  if (PMF_OpenRead(container.c_str(), pmf) != CVL_OK) return false;
  std::vector<std::vector<PMF_RECORD>> sets;
  const int rc = PMF_ListRecords(*pmf, sets);
  PMF_Close(pmf);
  // The first set holds the container's original files, so a list without sets has nothing to
  // search.
  if (rc != CVL_OK || sets.empty()) return false;
  const std::vector<PMF_RECORD>& originals = sets.front();
  const std::size_t n = std::min(originals.size(), kMaxOriginalFiles);
  // Property and error records are skipped, since their flags say nothing about a file.
  for (std::size_t i = 0; i < n; ++i)
    if (!originals[i].IsProperty() && !originals[i].IsError() && (originals[i].flags & kPartTranscription)) return true;
  return false;
}

}  // namespace

// The prefix is added until it stands there twice and then stays: "Plan" becomes "RE: Plan", then
// "RE: RE: Plan", and a third reply leaves it unchanged. Upper and lower case are treated alike.
std::string ReplySubject(const std::string& subject) {
  return StartsWithNoCase(subject, "RE: RE:") ? subject : "RE: " + subject;
}

// Unlike the reply prefix this one is never doubled. "RE: Plan" becomes "FW: RE: Plan", while "fw:
// Plan" is kept as it is.
std::string ForwardSubject(const std::string& subject) {
  return StartsWithNoCase(subject, "FW:") ? subject : "FW: " + subject;
}

// Works out the address lines of a reply. The original lists are taken by value because the user's
// own entry is removed from them. For a sender Ann, To {me, Bob} and Cc {Cy}, a reply to all gives
// To {Ann, Bob} and Cc {Cy}; a plain reply gives To {Ann} alone.
ReplyLines ReplyAddressees(const directory::DbaObject& sender, std::vector<directory::DbaObject> originalTo,
                           std::vector<directory::DbaObject> originalCc, const std::string& ownName, bool toAll) {
  ReplyLines lines;
  lines.to.push_back(sender);
  if (!toAll) return lines;
  // Removes the first entry that is the user: same name, database 0 and resolved. An unresolved
  // entry or one from another database with the same name is somebody else and stays. It returns
  // right after the erase because the iterator is no longer valid.
  auto dropOwn = [&ownName](std::vector<directory::DbaObject>& list) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->GetName() == ownName && it->Database() == 0 && it->IsResolved()) {
        list.erase(it);
        return;
      }
  };
  dropOwn(originalTo);
  dropOwn(originalCc);
  if (originalTo.empty() && originalCc.empty()) return lines;
  lines.to.insert(lines.to.end(), originalTo.begin(), originalTo.end());
  lines.cc = std::move(originalCc);
  return lines;
}

// Importance 2 sets both importance bits (0xC0), 0 sets 0x40 alone and any other value sets
// neither. WithImportance uses the same encoding for stored journal flags, so the two have to stay
// in step.
std::uint32_t SendFlags(bool voice, const TrackingChoice& tracking, int importance) {
  std::uint32_t flags = voice ? kSendVoice : 0;
  flags |= TrackingFlags(tracking);
  if (importance == 2) flags |= 0xC0;
  else if (importance == 0) flags |= 0x40;
  return flags;
}

// Finds a free name by adding a number before the extension: when "/d/note.txt" is taken,
// "/d/note(1).txt" is tried next. The tests for existence and the random source are passed in, so
// the function itself never touches the disk. An empty result means that no free name was found.
std::string UniqueSaveName(const std::string& path, const std::function<bool(const std::string&)>& exists,
                           const std::function<unsigned()>& random) {
  if (!exists(path)) return path;
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot counts as the start of an extension only after the last separator. In "/a.b/note" the
  // dot belongs to the folder, and the number goes to the end of the name.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string base = hasExt ? path.substr(0, dot) : path;
  const std::string ext = hasExt ? path.substr(dot) : std::string();
  for (unsigned attempt = 1; attempt < 300; ++attempt) {
    // Attempts 1 to 199 count upwards, and the 100 attempts from 200 to 299 take random numbers,
    // so a folder full of numbered copies does not lead to an endless search.
    const unsigned n = attempt < 200 ? attempt : random();
    const std::string candidate = base + "(" + std::to_string(n) + ")" + ext;
    if (!exists(candidate)) return candidate;
  }
  return {};
}

namespace {
// Borrowed like the batch pointer. While it is null, typed recipients are simply not recorded.
std::atomic<COptions*> g_recentOptions{nullptr};
}  // namespace

void SetRecentRecipientsOptions(COptions* options) { g_recentOptions = options; }

// Fills the table with the functions of the running client. They look up the session and the main
// frame at each call instead of keeping them, so a table made before login works afterwards, and a
// missing session or frame is handled where it is used.
SendServices SendServices::Default() {
  SendServices s;
  s.ownAddress = [] { return tpx::user_address(); };
  s.newDocumentNumber = [] {
    client::SessionServices* session = client::Session();
    // The number 0 stands for "no session".
    return session ? static_cast<std::uint32_t>(session->NewDocumentNumber()) : 0u;
  };
  // Kept as a value and copied into both send functions, because this local is gone by the time
  // they run. The no-preferred bit travels separately in the request and is merged into the flags
  // here.
  auto options = [](const SendRequest& r) {
    client::SendOptions o;
    o.flags = r.flags | r.noPreferred;
    o.word1332 = r.repliedId;
    o.word1344 = r.forwardedId;
    return o;
  };
  s.sendOne = [options](const SendRequest& r, const std::string& recipient, t_send& out) {
    // The times object lives in this function, and its address is passed only when the request has
    // a send time; otherwise the call gets a null pointer.
    client::SendTimes times;
    if (r.sendAt) times.sendAt = *r.sendAt;
    return client::SendDocument(r.originator, recipient, r.file, r.format, r.subject, r.priority,
                                r.sendAt ? &times : nullptr, r.mid, &out, options(r)) != 0;
  };
  s.sendList = [options](const SendRequest& r, const std::vector<std::string>& recipients, t_send& out) {
    client::SendTimes times;
    if (r.sendAt) times.sendAt = *r.sendAt;
    return client::SendDocumentEx(r.originator, recipients, r.file, r.format, r.subject, r.priority,
                                  r.sendAt ? &times : nullptr, r.mid, &out, options(r));
  };
  s.sendAppointment = [](const SendRequest& r, const std::string& owner) {
    const std::size_t slash = owner.rfind('/');
    // An owner may be a full address or a bare user name. The text after the last slash is the
    // user, and without a slash the whole owner is taken.
    const std::string user = slash == std::string::npos ? owner : owner.substr(slash + 1);
    // The pointers lead into the request's own meeting pair and are valid for this call only. Both
    // are null when the request has no times.
    const SmiDate* start = r.meeting ? &r.meeting->first : nullptr;
    const SmiDate* end = r.meeting ? &r.meeting->second : nullptr;
    return agenda::SendAppointmentToMailbox(user, r.file, r.format, &r.subject, 0, start, end);
  };
  s.sendInvitation = [](const SendRequest& r, const std::vector<std::string>&) {
    const SmiDate* start = r.meeting ? &r.meeting->first : nullptr;
    const SmiDate* end = r.meeting ? &r.meeting->second : nullptr;
    return agenda::SendAppointmentFile(r.originator, agenda::ProviderConnection(), r.file, r.format, &r.subject, start,
                                       end, r.flags);
  };
  s.reroute = [](const t_send& record, std::uint32_t word, t_send& out) {
    return client::RerouteDocument(record, word, &out) != 0;
  };
  s.inboxPolling = [] {
    if (client::SessionServices* session = client::Session()) session->InboxPolling();
  };
  s.updateJournalEntry = [](std::uint32_t) {};
  s.userField = [](const std::string& user, const std::string& field) {
    DbaGroupDirectory directory;
    const std::string own = tpx::user_address();
    const std::size_t colon = own.find(':'), slash = own.find('/');
    // The node is the text between the colon and the slash of the user's own address:
    // "ZVK:ABC/Ann" has them at 3 and 7, so three characters from position 4 give "ABC". If either
    // mark is missing, the node is empty.
    const std::string node = colon != std::string::npos && slash != std::string::npos
                                 ? own.substr(colon + 1, slash - colon - 1) : std::string();
    return directory.UserField(node, user, field);
  };
  s.addressKnown = [](const std::string& address) {
    directory::SolvedAddress solved;
    directory::SolveAddress(address.c_str(), solved);
    return solved.Any();
  };
  // Returns the key of the new contact, or an empty string when there is no session, no database
  // name or no unique key. The key is built from "PRV:" and the name, and the limit of 50 keeps it
  // inside the 64-byte buffer.
  s.createPrivateContact = [](const std::string& name, const std::string& service, const std::string& value) {
    const directory::DirectorySession* session = directory::Session();
    const std::string domain = session ? session->DatabaseName(1) : std::string();
    char key[64] = {};
    if (domain.empty() || !DBA_DCorrelCreateUniqueValue(domain.c_str(), "USER", ("PRV:" + name).c_str(), key, 50))
      return std::string();
    DBA_DCorrelSetEntryA(domain.c_str(), "USER", key, "NAME", name.c_str());
    // The service name is used twice: as the value of PREFERRED and, in the next call, as the name
    // of the field that holds the address.
    DBA_DCorrelSetEntryA(domain.c_str(), "USER", key, "PREFERRED", service.c_str());
    DBA_DCorrelSetEntryA(domain.c_str(), "USER", key, service.c_str(), value.c_str());
    // The synchronisation is asked for after the three fields are written, so that it finds the
    // complete entry.
    if (client::SessionServices* connection = client::Session()) connection->Sync(client::SyncTarget::Private);
    return std::string(key);
  };
  s.trackingDefaults = [] { return TrackingChoice{}; };
  s.emptySubject = [] {
    // Only a user holding SYS_NOSUBJECT may send without a subject.
    const directory::DirectorySession* session = directory::Session();
    directory::PrivilegeFlags flags;
    // A missing session or unreadable flags count as "no privilege".
    const bool privilege = session && directory::ReadPrivilegeFlags(session->UserName(), flags) && flags.noSubject;
    static int noSubjectDialog = 0;  // the "NoSbjDlg" setting of this run
    return veldra::addressing::AskEmptySubject(nullptr, privilege, noSubjectDialog);
  };
  s.secondsUntil = [](const SmiDate&) -> std::int64_t { return 1; };
  s.fetch = [](const directory::JRNREC&, mailbox::WaitingDocument*) { return false; };
  s.answerInvitation = [](std::uint32_t mid, std::uint16_t answer) { return agenda::SendAppointmentStatus(mid, answer); };
  s.deleteInvitation = [](std::uint32_t mid) { return APL_JournalDelete(2, mid) != 0; };
  s.recentRecipient = [](const std::string& entry) {
    if (COptions* options = g_recentOptions.load()) options->AddRecentRecipient(CString(entry.c_str()));
  };
  s.storePreview = [](const std::string& file, std::uint32_t mid, std::uint32_t format) {
    return mailbox::StoreMidText(file, mid, format);
  };
  s.entryChanged = [](std::uint32_t mid) {
    if (client::MainFrameServices* frame = client::MainFrame()) frame->UpdateJournalEntry(mid);
  };
  s.release = [](CSendDoc& doc) {
    // A payload that cannot be posted is destroyed at once: only a living frame gets the document.
    client::MainFrameServices* frame = client::MainFrame();
    if (!frame || !::IsWindow(frame->Window())) return false;
    // The unique_ptr takes the document over, so it has to be on the heap and without another
    // owner. After this call the caller must not touch the document again.
    return veldra::PostVeldra<veldra::Ev::SendJobEnded>(frame->Window(), std::unique_ptr<CSendDoc>(&doc)) != FALSE;
  };
  s.error = [](unsigned id) {
    CString text, caption;
    if (!text.LoadString(id)) text = FallbackText(id);
    if (!caption.LoadString(kStringError)) caption = "Error";
    ::MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION);
  };
  return s;
}

// ---- ForwardBatch

ForwardBatch::ForwardBatch(std::function<void(std::uint32_t)> post, std::function<void()> finished)
    : post_(std::move(post)), finished_(std::move(finished)) {}

// Stop has to come before Join: a worker waiting for DocumentDone would otherwise hold Join up
// until that signal came. A batch must not be destroyed from its own worker, for example in the
// finished callback, because running_ is still true there and Join would wait for itself.
ForwardBatch::~ForwardBatch() {
  Stop();
  Join();
}

void ForwardBatch::Add(const std::vector<std::uint32_t>& mids) {
  // Declared outside the locked block so that the old thread is joined after the lock is released.
  std::thread finished;
  {
    std::lock_guard lock(lock_);
    queue_.insert(queue_.end(), mids.begin(), mids.end());
    // At most one worker runs at a time. While one is running the ids are only appended, and an
    // empty queue starts no thread.
    if (running_ || queue_.empty()) return;
    // The previous worker has ended (it clears running_ last): take its thread out of the way.
    finished = std::move(worker_);
    running_ = true;
    // Clears a Stop that came while no worker was running; the new worker would otherwise see it
    // and end at once.
    stop_ = false;
    done_ = true;  // the first id goes out at once
    // The new thread first waits for the lock held here, so it sees the queue and the flags in
    // their final state.
    worker_ = std::thread([this] { Run(); });
  }
  if (finished.joinable()) finished.join();
}

// done_ is a flag and not a counter: two calls before the worker wakes release only one id. A
// document should therefore report once.
void ForwardBatch::DocumentDone() {
  std::lock_guard lock(lock_);
  done_ = true;
  wake_.notify_all();
}

// Only asks for the end and returns at once. A post already under way is finished first, and the
// worker then empties the queue itself.
void ForwardBatch::Stop() {
  std::lock_guard lock(lock_);
  stop_ = true;
  wake_.notify_all();
}

// An id leaves the queue before it is posted, so the message now being forwarded is not counted.
std::size_t ForwardBatch::Remaining() const {
  std::lock_guard lock(lock_);
  return queue_.size();
}

bool ForwardBatch::Running() const {
  std::lock_guard lock(lock_);
  return running_;
}

// Without a Stop before it, this waits until the queue has run empty and the last document has
// reported. The thread object is moved out under the lock, so a second Join finds nothing to join
// and returns.
void ForwardBatch::Join() {
  std::thread worker;
  {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] { return !running_; });
    worker = std::move(worker_);
  }
  if (worker.joinable()) worker.join();
}

// With the queue {7, 8}, 7 is posted at once because Add sets done_, and 8 follows after the first
// DocumentDone. The second DocumentDone finds the queue empty and ends the loop, so the finished
// callback comes after the last document and not after the last post.
void ForwardBatch::Run() {
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [this] { return done_ || stop_; });
    if (stop_ || queue_.empty()) break;
    const std::uint32_t mid = queue_.front();
    queue_.pop_front();
    // Cleared before the post, because the document may report while post_ is still running.
    // Clearing it afterwards would lose that signal and leave the worker waiting.
    done_ = false;
    // The callback runs without the lock, since it may lead to DocumentDone, Add or Stop, which
    // take the same mutex.
    lock.unlock();
    Trace().dbg(2, "Forwarding message %u", mid);
    post_(mid);
    lock.lock();
  }
  // Ids left after a Stop are dropped here, so they do not come back with the next Add.
  if (stop_) queue_.clear();
  stop_ = false;
  lock.unlock();
  if (finished_) finished_();
  lock.lock();
  // Cleared last, after the callback: Add takes a false value as proof that the old thread is
  // about to end, and Join waits for it.
  running_ = false;
  wake_.notify_all();
}

}  // namespace message

using namespace message;

// ---- CSendDoc

CSendDoc::CSendDoc(SendServices services, JournalServices journal, JournalInfoServices info)
    : services_(std::move(services)), core_(std::move(journal), std::move(info)) {
  ++g_liveDocuments;
  // Gives a fresh document its defaults, such as the plain message kind and normal importance.
  InitNew(false);
}

CSendDoc::~CSendDoc() {
  Trace().dbg(2, "Deleting object %p", static_cast<void*>(this));
  // The pane documents go first because they may have extracted parts open, and InitNew deletes
  // those files.
  ClosePaneDocument(waveDoc_);
  ClosePaneDocument(transcriptDoc_);
  InitNew(false);
  --g_liveDocuments;
}

int CSendDoc::LiveDocuments() { return g_liveDocuments.load(); }

void CSendDoc::SetForwardBatch(ForwardBatch* batch) { g_forwardBatch = batch; }

// Tells whoever waits for this document that it has ended. Modes 4 and 6 print and mode 5
// forwards; the other modes have no waiter and signal nothing. The forward batch is told directly
// as well as through the named event.
void CSendDoc::SignalOpenModeEvent() {
  if (openMode_ == 4 || openMode_ == 6) {
    SetNamedEvent("QelPrinting%d");
  } else if (openMode_ == 5) {
    SetNamedEvent("QelForwarding%d");
    if (ForwardBatch* batch = g_forwardBatch.load()) batch->DocumentDone();
  }
}

void CSendDoc::CloseFrame() {
  Trace().dbg(2, "CloseFrame %d", openMode_);
  SignalOpenModeEvent();
}

// One list for the whole process, created at the first call and handed out for changing. No lock
// protects it, so its users have to share one thread.
std::vector<PendingSend>& CSendDoc::PendingSends() {
  static std::vector<PendingSend> pending;
  return pending;
}

// Resets the document for new content and deletes the temporary files of the old. openMode_ is
// left alone, because OpenMessage sets it before the reset takes place and still needs it
// afterwards.
void CSendDoc::InitNew(bool addToList) {
  Trace().dbg(2, "InitNew %p", static_cast<void*>(this));
  // Has to run while localPath_ still holds the old path, which is cleared further down.
  CloseDocumentFiles(core_.Files(), core_.Journal(), localPath_);
  for (const std::string& f : extracted_) std::remove(f.c_str());
  extracted_.clear();
  // The file goes when the document is reused as well as when it is destroyed.
  if (!deleteOnDestroy_.empty()) std::remove(deleteOnDestroy_.c_str());
  deleteOnDestroy_.clear();
  job_ = SendJob{};
  recipients_ = RecipientLists{};
  lines_ = ReplyLines{};
  tracking_ = MessageTracking{};
  borrowed_.reset();
  subject_.clear();
  pasteText_.clear();
  localPath_.clear();
  from_.clear();
  location_.clear();
  faxText_.clear();
  faxStationery_.clear();
  originalFormat_ = repliedId_ = forwardedId_ = 0;
  messageKind_ = kKindNew;
  // 1 is normal importance, for which SendFlags adds no bits.
  importance_ = 1;
  localFile_ = hiddenForward_ = fetchRequested_ = fetched_ = previewOnly_ = false;
  core_.SetViewKind(0);
  addToList_ = addToList;
}

void CSendDoc::Create(const std::string& file, std::uint32_t format, bool addToList, bool deleteOnDestroy) {
  Trace().dbg(2, "Create - File name <%s> format <%u> List <%s> Delete on destroy <%s>", file.c_str(), format,
              addToList ? "True" : "False", deleteOnDestroy ? "True" : "False");
  // Comes before the new path is stored, since the reset clears the path and deletes the file of
  // an earlier Create.
  InitNew(addToList);
  if (!file.empty()) {
    localPath_ = file.substr(0, 256);
    localFile_ = true;
    // Format 0 means "unknown" and is replaced by what the file's content or name shows. Without a
    // file the given format is kept as it is.
    if (format == 0) format = cvl_GetFileFormat(localPath_.c_str());
    if (deleteOnDestroy) deleteOnDestroy_ = localPath_;
  }
  originalFormat_ = format;
}

bool CSendDoc::CreateFromMid(std::uint32_t mid, std::uint32_t kind, bool addToList) {
  Trace().dbg(2, "CreateFromMid");
  InitNew(addToList);
  messageKind_ = static_cast<int>(kind);
  const JournalServices& js = core_.Journal().Services();
  directory::JRNREC record = directory::JRNREC::Ask();
  record.set_kind(kind);
  record.set_u32(jrn::kMid, mid);
  if (js.readRecord && !js.readRecord(mid, record, kind)) {
    // A failed read may have left the record half filled, so it is built again with just the kind
    // and the id. The document is still created, with an empty subject.
    record = directory::JRNREC::Ask();
    record.set_kind(kind);
    record.set_u32(jrn::kMid, mid);
  }
  core_.Journal().SetRecord(record);
  subject_ = record.subject();
  return true;
}

void CSendDoc::CreateFromFileList(const CVL_FILELIST& files, bool addToList) {
  Trace().dbg(2, "Create - File Object List");
  InitNew(addToList);
  // The document itself is an empty text, and the files become its parts.
  originalFormat_ = CVL_MSK_TXT;
  for (const CVL_FILESPEC& f : files) {
    CVL_FILESPEC part;
    // Only path and format are taken over; the other fields of the new entry keep their initial
    // values.
    cvl_SetText(part.path, f.path);
    part.format = f.format;
    core_.Files().parts.push_back(part);
  }
}

bool CSendDoc::CreateFromEntry(const CFileObject& entry, bool addToList) {
  Trace().dbg(2, "Create - Add to list <%s>", addToList ? "True" : "False");
  switch (entry.kind) {
    case 40: {
      Trace().dbg(2, "Create - ie_favourite");
      InitNew(addToList);
      // The subject is the shortcut's file name without folder and extension.
      subject_ = std::filesystem::path(NativePath(entry.name)).stem().string();
      // The address comes from the shortcut's own section. A missing entry leaves it empty, and
      // PutPasteStringInView puts it into the editor later.
      char url[2049] = {};
      GetPrivateProfileStringA("InternetShortcut", "URL", "", url, sizeof url, NativePath(entry.name).c_str());
      pasteText_ = url;
      return true;
    }
    case kKindInboxEntry:
    case kKindOutboxEntry:
    case kKindServerEntry:
    case kKindMeeting:
    case kKindAppointment:
      Trace().dbg(2, "Create - %s", entry.kind == kKindInboxEntry    ? "mail_in"
                                    : entry.kind == kKindOutboxEntry ? "mail_out"
                                    : entry.kind == kKindServerEntry ? "mail_deleted"
                                    : entry.kind == kKindMeeting     ? "meeting_request"
                                                                     : "appointment");
      return CreateFromMid(entry.Mid(), entry.kind, addToList);
    case kKindLocalFile:
      Trace().dbg(2, "Create - filetype");
      Create(entry.name, 0, addToList, false);
      return true;
    // An unknown kind leaves the present document untouched, because InitNew has not run yet.
    default:
      return false;
  }
}

void CSendDoc::PutPasteStringInView() {
  // Without an editor the text is kept, so that a later call can still insert it.
  if (pasteText_.empty() || !editor_) return;
  editor_->InsertPrepared(core_.GetViewKind() == kViewHtml ? "<DIV></DIV><DIV></DIV><DIV>" + pasteText_ + "</DIV>"
                                                           : "\n\n" + pasteText_);
  // Cleared so that opening again does not insert the text twice.
  pasteText_.clear();
}

std::uint32_t CSendDoc::Mid() const { return core_.Journal().GetJournalId(); }

// Finds the file behind the document. A local file comes first, then the journal record, then the
// borrowed record. Reply and Forward move the original's record into borrowed_, and through it a
// hidden forward still finds the file it has to send.
std::string CSendDoc::SourcePath() const {
  if (localFile_) return localPath_;
  if (const directory::JRNREC* r = core_.Journal().JournalRecord()) {
    const std::string file = r->text(jrn::kFileName, 128);
    if (!file.empty()) return file;
  }
  if (borrowed_) {
    const std::string file = borrowed_->text(jrn::kFileName, 128);
    if (!file.empty()) return file;
  }
  return localPath_;
}

int CSendDoc::OpenMessage(std::uint32_t mid, std::uint32_t kind, int action, bool addToList, int mode) {
  Trace().dbg(2, "OpenMessage (Mid='%u', type='%u', action='%d', bAddToList='%d', vm='%d')", mid, kind, action,
              addToList, mode);
  openMode_ = mode;
  // Open sets this when it has given the signal itself.
  openSignalled_ = false;
  const int opened = OpenJournalMessage(mid, kind, action, addToList, mode);
  // A batch that waits for this document goes on when it cannot be opened (once: the event is
  // auto-reset, a second signal would release the wait for the next document).
  if (!opened && !openSignalled_) SignalOpenModeEvent();
  // After a successful preview-only open the document may already belong to the main frame. The
  // test above looks at the result first and so reads no member in that case.
  return opened;
}

// Has three ways out. A file on disk is opened at once, a message known only by its record is
// fetched and continued in OpenFetched, and anything else returns 0.
int CSendDoc::OpenJournalMessage(std::uint32_t mid, std::uint32_t kind, int action, bool addToList, int mode) {
  directory::JRNREC record = directory::JRNREC::Ask();
  const JournalServices& js = core_.Journal().Services();
  // The record is read before InitNew, so a failed read keeps the present content.
  if (!js.readRecord || !js.readRecord(mid, record, kind)) return 0;
  record.set_kind(kind);
  const std::string file = record.text(jrn::kFileName, 128);
  if (FileExists(file)) {
    InitNew(addToList);
    messageKind_ = static_cast<int>(kind);
    core_.Journal().SetRecord(record);
    subject_ = record.subject();
    originalFormat_ = cvl_GetFileFormat(NativePath(file).c_str());
    // Mode 3 only stores a preview and shows no window.
    if (mode == 3) return KeepPreviewAndRelease("Freeing senddoc 2 %u") ? 1 : 0;
    return Open(mode, action);
  }
  // Without an id or a size there is nothing to fetch.
  if (record.mid() == 0 || record.u32(jrn::kSize) == 0) return 0;
  InitNew(addToList);
  messageKind_ = static_cast<int>(kind);
  // The name leads to no file, so it is cleared to keep SourcePath from returning it.
  record.set_text(jrn::kFileName, 128, "");
  core_.Journal().SetRecord(record);
  subject_ = record.subject();
  // While this is set, Open leaves out AfterOpen, because marking, printing or forwarding needs
  // the content. OpenFetched makes up for it.
  fetchRequested_ = true;
  fetched_ = false;
  previewOnly_ = mode == 3;
  if (mode != 3 && windows_ && !Open(mode, action)) return 0;
  // The document is handed over as the receiver of the fetched content.
  return services_.fetch(record, this) ? 1 : 0;
}

int CSendDoc::Open(int mode, int action) {
  Trace().dbg(2, "Open");
  Trace().dbg(2, "Open - File <%s>, Action <%d>", SourcePath().c_str(), action);
  openMode_ = mode;
  MessageWindow* window = nullptr;
  // Mode 0 uses the preview window that is already there, while the other modes create a window of
  // their own.
  if (windows_) window = mode == 0 ? windows_->Preview() : windows_->Create(SourcePath(), mode);
  // Only mode 0 goes on without a window: the record and the addressees are still loaded, and the
  // function returns 0 further down.
  if (!window && mode != 0) {
    SignalOpenModeEvent();
    openSignalled_ = true;
    return 0;
  }
  // A stored message brings its journal record and its addressees.
  const std::string source = NativePath(SourcePath());
  if (!source.empty() && cvl_GetFileFormat(source.c_str()) == kFormatPmf) {
    directory::JRNREC stored;
    if (!core_.Journal().JournalRecord() && ReadJournalFromPmf(source, stored)) {
      core_.Journal().SetRecord(stored);
      core_.Journal().SetReadFromFile(true);
      // The record read from the container may name another file. With this flag SourcePath keeps
      // to the container that was opened.
      localFile_ = true;
      if (subject_.empty()) subject_ = GetFullSubject(stored);
    }
    StoredLists lists;
    // 0 means success here; the recipient lists stay as they were when the container has none that
    // can be read.
    if (ReadStoredLists(source, lists) == 0) LoadStoredLists(recipients_, lists);
  }
  core_.GetJournalInformation();
  if (!window) return 0;
  core_.SetWindow(window);
  window->Attach(*this);
  // The follow-up of the mode is decided on the received message, before a reply or forward
  // makes it the borrowed record of a new one.
  if (core_.Journal().JournalRecord() && !fetchRequested_) AfterOpen(mode, action);
  // In mode 5 AfterOpen has already sent the message, or will do so after the fetch. Send may have
  // destroyed the window, so nothing below may use it.
  if (mode == 5) return 1;
  int result = 1;
  // Action 1 replies to the sender, 3 replies to all and 2 forwards.
  if (action == 1 || action == 3) {
    result = Reply(action == 3);
  } else if (action == 2) {
    result = Forward();
  } else if (fields_ && messageKind_ != kKindMeeting && messageKind_ != kKindAppointment && core_.SendOptions()) {
    fields_->SetLine(RecipientLine::To, recipients_.added);
  }
  PutPasteStringInView();
  Trace().dbg(2, "Document successfully opened");
  return result;
}

void CSendDoc::AfterOpen(int mode, int action) {
  MessageWindow* window = core_.Window();
  switch (mode) {
    case 0:
      // A message shown in the preview with no action starts a countdown instead of being marked
      // as read at once.
      if (action == 0) {
        if (windows_) windows_->StartReadCountdown(Mid());
      } else {
        core_.Journal().MarkInboxMessageRead();
      }
      break;
    case 4:
      if (windows_ && window) windows_->PostCommand(*window, kCmdPrintAtOnce);
      break;
    case 5:
      HiddenForward(job_);
      break;
    case 6:
      if (windows_ && window) windows_->PostCommand(*window, kCmdPrint);
      break;
    // Mode 7 leaves the message unread.
    case 7:
      break;
    default:
      core_.Journal().MarkInboxMessageRead();
  }
}

void CSendDoc::OpenFetched(const t_send& record) {
  Trace().dbg(2, "OpenFetched");
  fetched_ = true;
  fetchRequested_ = false;
  directory::JRNREC own = core_.Journal().JournalRecord() ? *core_.Journal().JournalRecord() : directory::JRNREC::Ask();
  // Replaces only the part of the record that a t_send describes; the rest, such as the kind,
  // stays as it was read from the journal.
  std::memcpy(own.entry(), record.bytes.data(), t_send::kSize);
  core_.Journal().SetRecord(own);
  const std::string file = record.filename();
  // If the fetched file is not there, the document is treated as plain text.
  originalFormat_ = FileExists(file) ? cvl_GetFileFormat(NativePath(file).c_str()) : CVL_MSK_TXT;
  if (subject_.empty()) subject_ = own.subject();
  Trace().dbg(2, "Look for inline fetched");
  if (previewOnly_) {
    // Nobody else holds a preview-only document: it goes to the frame whether or not a part was
    // kept.
    previewOnly_ = false;
    if (!KeepPreviewAndRelease("Freeing send doc 1 %u")) Trace().dbg(1, "OpenFetched - no frame frees the preview");
    // The document may be gone after the hand-over, so no member is used from here on.
    return;
  }
  // The window switches to the fetched content.
  if (MessageWindow* window = core_.Window()) window->Attach(*this);
  // Makes up for the follow-up that Open left out. The action is 0 because Open has already
  // carried out a reply or forward.
  if (core_.Window()) AfterOpen(openMode_, 0);
  core_.GetJournalInformation();
}

// Stores a preview if there is a suitable part, then gives the document away in either case. A
// true result means that the document no longer belongs to the caller.
bool CSendDoc::KeepPreviewAndRelease(const char* freeingLine) {
  std::string part;
  std::uint32_t format = 0;
  if (PreviewPart(part, format) && services_.storePreview && services_.storePreview(part, Mid(), format) &&
      services_.entryChanged)
    services_.entryChanged(Mid());
  // Written before the release, since Mid reads the document.
  Trace().dbg(2, freeingLine, Mid());
  return services_.release && services_.release(*this);
}

bool CSendDoc::PreviewPart(std::string& file, std::uint32_t& format) {
  const std::string source = NativePath(SourcePath());
  if (!FileExists(source)) return false;
  const std::uint32_t own = cvl_GetFileFormat(source.c_str());
  if (own != kFormatPmf) {
    file = source;
    // A file of unknown format is previewed as text.
    format = own ? own : CVL_MSK_TXT;
    return true;
  }
  CVL_FILELIST parts;
  if (!ExtractSet(parts) || parts.empty()) return false;
  constexpr std::uint32_t kFaxOrVoice = CVL_MSK_FG3 | CVL_MSK_FG4 | CVL_MSK_WAV | CVL_MSK_TIF_MUL | CVL_MSK_WAV_A |
                                        CVL_MSK_TG3 | CVL_MSK_TG4 | CVL_MSK_WAV_MU | CVL_MSK_WAV_C | CVL_MSK_WAV_16;
  const CVL_FILESPEC& first = parts.front();
  // An attachment is normally no preview, but fax and voice formats are accepted even when marked
  // as one. A first part with a WAV format and the attachment flag is used; a text file with that
  // flag is not.
  if (first.format == 0 || ((first.format & kFaxOrVoice) == 0 && (first.flags & PMF_FLAG_ATTACHMENT) != 0)) return false;
  file = first.path;
  format = first.format;
  return true;
}

int CSendDoc::ExtractParts(std::vector<std::string>& files) {
  files.clear();
  CVL_FILELIST parts;
  if (!ExtractSet(parts)) return 0;
  for (const CVL_FILESPEC& p : parts) files.push_back(p.path);
  return 1;
}

bool CSendDoc::ExtractSet(CVL_FILELIST& parts) {
  parts.clear();
  const std::string source = NativePath(SourcePath());
  PMF_HANDLE_PTR pmf;
  if (PMF_OpenRead(source.c_str(), pmf) != CVL_OK) return false;
  PMF_PROPERTIES table;
  if (PMF_ReadProperties(*pmf, table) == CVL_OK) {
    char buffer[512] = {};
    std::uint32_t length = sizeof buffer;
    // The container's full subject replaces the shortened one of the journal. WriteLongSubject
    // writes this property.
    if (PMF_GetProperty(table, "SUBJECTOVERWRITE", buffer, length) == CVL_OK) subject_ = buffer;
  }
  // The parts are temporary files ("cli" prefix) that go with the document.
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string tmpl = folder + "/cli%d.tmp";
  const int rc = PMF_ExtractSet(*pmf, parts, tmpl.c_str(), 0, nullptr, nullptr, false, true);
  PMF_Close(pmf);
  // The paths are noted even when the extraction failed, so that files already written are deleted
  // with the document.
  for (const CVL_FILESPEC& p : parts) extracted_.push_back(p.path);
  return rc == CVL_OK;
}

// Copies the message into a folder and returns the new path. An empty result means a failure or
// that the message is only now being fetched; nothing is saved by itself when the fetch ends.
std::string CSendDoc::SaveIntoFolder(const std::string& folder) {
  const directory::JRNREC* record = core_.Journal().JournalRecord();
  if (!record) return {};
  const std::string file = record->text(jrn::kFileName, 128);
  if (!FileExists(file)) {
    if (record->mid() == 0 || record->u32(jrn::kSize) == 0) return {};
    fetchRequested_ = true;
    services_.fetch(*record, this);
    return {};
  }
  // The extension of the message's format (a fetched file's own name is a temporary one).
  std::string probe = "x";
  // The one-letter name shows which extension the format gets: "x.pmf" yields "pmf" from position
  // 2. If nothing was added, the file's own extension is used, and "txt" if it has none.
  cvl_SetExtensionForFormat(probe, cvl_GetFileFormat(NativePath(file).c_str()));
  std::string ext = probe.size() > 2 ? probe.substr(2) : std::string();
  if (ext.empty()) {
    const std::string own = std::filesystem::path(NativePath(file)).extension().string();
    ext = own.size() > 1 ? own.substr(1) : "txt";
  }
  const std::string wanted = MakeSaveAsName(record, localPath_, folder, ext);
  std::mt19937 random(std::random_device{}());
  const std::string target = UniqueSaveName(
      NativePath(wanted), [](const std::string& p) { return FileExists(p); }, [&random] { return random() % 100000; });
  if (target.empty()) return {};
  std::error_code ec;
  // Without an overwrite option copy_file refuses an existing target, so a file that appeared
  // after the search for a free name is not replaced.
  if (!std::filesystem::copy_file(NativePath(file), NativePath(target), ec)) return {};
  return target;
}

// ---- Invitations

bool CSendDoc::AnswerInvitation(int answer) {
  const directory::JRNREC* record = core_.Journal().JournalRecord();
  // Answers 2 and 4 are the ones accepted, and the invitation needs a journal id to refer to.
  if ((answer != 2 && answer != 4) || !record || record->mid() == 0) return false;
  const std::uint32_t mid = record->mid();
  Trace().dbg(2, "AnswerInvitation %u %d", mid, answer);
  if (!services_.answerInvitation || !services_.answerInvitation(mid, static_cast<std::uint16_t>(answer))) {
    Trace().dbg(1, "AnswerInvitation - the answer was not sent, the invitation stays");
    return false;
  }
  // The invitation is deleted only after its answer has gone out, so a failed answer can be tried
  // again. A failed deletion does not change the result.
  if (services_.deleteInvitation) services_.deleteInvitation(mid);
  return true;
}

// ---- Title and header

namespace {
constexpr unsigned kStringForward = 2616, kCaptionMeeting = 9224, kCaptionAppointment = 9225,
                   kCaptionMessage = 9226, kCaptionFile = 966, kStringUntitled = 9230;

std::string LoadedOr(unsigned id, const char* fallback) {
  CString text;
  return text.LoadString(id) ? std::string(CStringA(text).GetString()) : std::string(fallback);
}

std::string Text(const char* text) { return text ? text : ""; }
}  // namespace

void CSendDoc::SetTitleText() {
  MessageWindow* window = core_.Window();
  if (!window || window->Mode() == 0) return;
  const unsigned kindCaption = messageKind_ == kKindMeeting       ? kCaptionMeeting
                               : messageKind_ == kKindAppointment ? kCaptionAppointment
                                                                  : kCaptionMessage;
  // The first case that fits decides: a hidden forward, then a reply, forward or stored message
  // with its subject, then a local file with its name, and last a new message.
  if (hiddenForward_) {
    window->SetTitle(LoadedOr(kStringForward, "Forward"), kCaptionMessage);
  } else if (repliedId_ || forwardedId_ || core_.Journal().JournalRecord()) {
    window->SetTitle(subject_, kindCaption);
  } else if (localFile_ && !localPath_.empty()) {
    window->SetTitle(std::filesystem::path(NativePath(localPath_)).filename().string(), kCaptionFile);
  } else {
    window->SetTitle(subject_.empty() ? LoadedOr(kStringUntitled, "<Untitled>") : subject_, kindCaption);
  }
}

// Collects the header lines quoted from the original. It has to be called before Reply or Forward
// changes the subject and clears the journal record, since both are its sources.
SendInformation CSendDoc::QuotedInformation() {
  SendInformation info;
  info.from = Text(core_.SenderText());
  info.date = Text(core_.DateText());
  info.to = Text(core_.RecipientsText());
  for (const directory::DbaObject& c : recipients_.originalCc)
    info.cc += (info.cc.empty() ? "" : "; ") + c.GetName();
  info.subject = subject_;
  return info;
}

void CSendDoc::SetSendInformationInView(const SendInformation& info) {
  const int kind = core_.GetViewKind();
  // Only the text views get the header; a fax or voice view is left alone.
  if (editor_ && (kind == kViewText || kind == kViewRtf || kind == kViewHtml)) editor_->SetSendInformation(info);
}

// ---- Reply and forward

int CSendDoc::Reply(bool toAll) {
  Trace().dbg(2, "Reply - To All <%d>", toAll);
  const directory::JRNREC* record = core_.Journal().JournalRecord();
  if (record) {
    repliedId_ = record->mid();
    Trace().dbg(2, "Reply - replied_mid=%u", repliedId_);
  }
  directory::DbaObject sender = core_.SenderContact();
  // Taken while subject_ still holds the original subject, so the quoted header shows it without
  // "RE:".
  const SendInformation quoted = QuotedInformation();
  subject_ = ReplySubject(subject_);
  if (SendOptionsFields* bar = core_.SendOptions()) bar->SetSubject(subject_);
  SetTitleText();
  const directory::DirectorySession* session = directory::Session();
  const std::string own = session ? session->UserName() : std::string();
  lines_ = ReplyAddressees(sender, recipients_.originalTo, recipients_.originalCc, own, toAll);
  recipients_.added = {sender};
  if (fields_) {
    fields_->SetLine(RecipientLine::To, lines_.to);
    if (!lines_.cc.empty()) fields_->SetLine(RecipientLine::Cc, lines_.cc);
  }
  SetSendInformationInView(quoted);
  // Copied before the record is cleared, because the pointer leads into the journal object.
  // SourcePath, CallCentreFrom and LearnSender need the original later.
  if (record) borrowed_ = *record;
  core_.Journal().ClearRecord();
  // The reply is new content, so the original's format and path no longer describe it.
  originalFormat_ = 0;
  localFile_ = false;
  return 1;
}

int CSendDoc::Forward() {
  Trace().dbg(2, "Forward");
  const directory::JRNREC* record = core_.Journal().JournalRecord();
  // A forward needs a stored message with an id. HiddenForward relies on the 0 to stop before
  // anything is sent.
  if (!record || record->mid() == 0) {
    recipients_.added.clear();
    return 0;
  }
  forwardedId_ = record->mid();
  job_.forwardedId = forwardedId_;
  SendInformation quoted = QuotedInformation();
  // The full subject is taken from the record, since subject_ may hold only a shortened form.
  quoted.subject = GetFullSubject(*record);
  subject_ = ForwardSubject(quoted.subject);
  SetTitleText();
  if (SendOptionsFields* bar = core_.SendOptions()) bar->SetSubject(subject_);
  if (fields_) fields_->SetLine(RecipientLine::To, recipients_.added);
  SetSendInformationInView(quoted);
  borrowed_ = *record;
  core_.Journal().ClearRecord();
  originalFormat_ = 0;
  return 1;
}

// ---- Send

void CSendDoc::SetFaxStationery(const std::string& value, const std::string& defaultValue) {
  // A value equal to the default is kept as empty, so Pack writes no property for it.
  faxStationery_ = value == defaultValue ? std::string() : value;
  // In a reply or forward with a default set, a single space replaces either value. It is not
  // empty, so Pack does write the property.
  if (!defaultValue.empty() && (repliedId_ || forwardedId_)) faxStationery_ = " ";
}

void CSendDoc::Fail(unsigned id) {
  if (services_.error) services_.error(id);
}

// Reads the fields, resolves the addressees and checks that the message can go out. On false the
// job may be half filled, and the caller has to discard it.
bool CSendDoc::FillJobFromWindow(SendJob& job, std::string& subject) {
  SendOptionsFields* bar = core_.SendOptions();
  if (!fields_) {
    Fail(kStringNoAddress);
    return false;
  }
  if (bar) {
    subject = bar->Subject();
    job.priority = bar->Priority();
    job.sendAt = bar->SendTime();
    location_ = bar->Location();
    job.meeting = bar->MeetingTimes();
    faxText_ = bar->FaxText().substr(0, kMaxFaxText);
    const std::string stationery = bar->FaxStationery();
    // An empty field does not overwrite the value given by SetFaxStationery.
    if (!stationery.empty()) faxStationery_ = stationery;
  } else {
    subject = subject_;
  }
  job.forwardedId = forwardedId_;
  const std::uint32_t mask = ResolverMask(core_.GetViewKind());
  struct LineOf {
    RecipientLine line;
    std::vector<JobAddress>* out;
  } lines[] = {{RecipientLine::To, &job.to}, {RecipientLine::Cc, &job.cc}, {RecipientLine::Bcc, &job.bcc}};
  for (const LineOf& l : lines) {
    // The To line is always resolved, while Cc and Bcc count only when they are visible, so text
    // left in a hidden line reaches nobody.
    if (l.line != RecipientLine::To && !fields_->LineVisible(l.line)) continue;
    std::vector<std::uint32_t> flags;
    if (!fields_->Resolve(l.line, mask, *l.out, flags)) return false;
    for (std::size_t i = 0; i < l.out->size(); ++i) {
      // Addresses and flags are filled side by side in the order To, Cc, Bcc, so the same index
      // belongs to the same addressee. A missing flag counts as 0.
      job.recipients.push_back((*l.out)[i].address);
      job.flags.push_back(i < flags.size() ? flags[i] : 0);
    }
  }
  // An appointment may go without addressees; Submit then puts it into the owner's own calendar
  // mailbox.
  if (job.recipients.empty() && messageKind_ != kKindAppointment) {
    Fail(kStringNoAddress);
    return false;
  }
  if (subject.empty()) {
    using veldra::addressing::EmptySubjectOutcome;
    const EmptySubjectOutcome outcome = services_.emptySubject();
    // With any other answer the window stays open, with the cursor in the subject field.
    if (outcome != EmptySubjectOutcome::Send) {
      if (outcome == EmptySubjectOutcome::BeepOnly) MessageBeep(MB_OK);
      if (bar) bar->FocusSubject();
      return false;
    }
  }
  // Each typed entry moves to the front of the recent recipients, the last typed first.
  if (services_.recentRecipient)
    for (const std::string& typed : fields_->TypedEntries()) services_.recentRecipient(typed);
  return true;
}

// Builds the sender line for a reply to a message that came in through a call centre group. The
// result is empty for other messages, and Pack then writes no FROM property.
std::string CSendDoc::CallCentreFrom() const {
  if (!repliedId_ || !borrowed_) return {};
  const std::string third = borrowed_->text(jrn::kAltRecipient, 64);
  if (!StartsWithNoCase(third, "ZVK:ACD/")) return {};
  // The prefix "ZVK:ACD/" has 8 characters, so "ZVK:ACD/Sales" gives the group "Sales".
  const std::string group = third.substr(8);
  const std::string smtp = services_.userField(group, "SMTP").substr(0, 64);
  const std::string name = services_.userField(group, "NAME").substr(0, 64);
  if (smtp.empty()) return {};
  return name.empty() ? "<" + smtp + ">" : "\"" + name + "\" <" + smtp + ">";
}

// Puts data that a plain file cannot carry into a PMF container. On success file and format name
// what has to be sent, and built holds a newly created container that the caller must delete if
// the submission fails.
bool CSendDoc::Pack(std::string& file, std::uint32_t& format, const SendJob& job, std::string& built) {
  const bool voice = core_.GetViewKind() == kViewVoice;
  // One address can still mean several addressees when it is a group or a list.
  const bool several = job.to.size() > 1 || (job.to.size() == 1 && (job.to[0].address.find("GRP:") != std::string::npos ||
                                                                     job.to[0].address.find("LST:") != std::string::npos));
  const bool stationery = !voice && !faxStationery_.empty();
  const bool text = !voice && !faxText_.empty();
  // With nothing to add, the file goes out unchanged and no container is made.
  if (!stationery && !text && job.cc.empty() && job.bcc.empty() && !several && from_.empty() && location_.empty())
    return true;
  PMF_HANDLE_PTR pmf;
  int rc;
  if (format == kFormatPmf) {
    // A container is extended in place, so built stays empty and a failure deletes nothing.
    rc = PMF_OpenUpdate(file.c_str(), pmf);
  } else {
    built = TempName(file, "");
    if (built.empty()) {
      Trace().error("Send - no name for the container of <%s>", file.c_str());
      return false;
    }
    rc = PMF_CreateAnsi(built.c_str(), pmf);
    if (rc == CVL_OK) {
      const std::string name = std::filesystem::path(file).filename().string();
      rc = PMF_AddOriginalFile(*pmf, cvl_MakeFileSpec(file.c_str(), name.c_str(), format, PartFlags(format)));
    }
  }
  PMF_PROPERTIES table;
  // The steps from here on run only while rc is CVL_OK, so the first error is the one reported.
  // The properties are loaded before the first change, also for a new container.
  if (rc == CVL_OK) rc = PMF_ReadProperties(*pmf, table);
  if (rc == CVL_OK && stationery) rc = SetText(table, "FAXSTATIONARY", faxStationery_);
  if (rc == CVL_OK && text) rc = SetText(table, "FAXTEXT", faxText_);
  if (rc == CVL_OK) {
    DbaGroupDirectory directory;
    // Only the To and Cc lists are stored. Bcc addressees cause a container to be made but are not
    // passed on to it.
    rc = WriteStoredLists(table, job.to, job.cc, services_.ownAddress(), directory);
  }
  if (rc == CVL_OK && !from_.empty()) rc = SetText(table, "FROM", from_);
  if (rc == CVL_OK && !location_.empty()) rc = SetText(table, "PRESENCE_LOCATION", location_);
  if (rc == CVL_OK) rc = PMF_FlushProperties(table);
  // The container is closed after an error too, and an error on closing counts only if none came
  // before it.
  if (pmf) {
    const int closed = PMF_Close(pmf);
    if (rc == CVL_OK) rc = closed;
  }
  if (rc != CVL_OK) {
    // A container without its properties would go out as if it were complete: it is not sent.
    Trace().error("Send - packing <%s> failed with %d", file.c_str(), rc);
    if (!built.empty()) std::remove(built.c_str());
    built.clear();
    return false;
  }
  if (!built.empty()) {
    file = built;
    format = kFormatPmf;
  }
  return true;
}

void CSendDoc::WriteLongSubject(const std::string& file) const {
  // 79 characters and the zero just fit the field of 80; from 80 characters on, the full subject
  // needs the property.
  if (subject_.size() + 1 <= kSubjectField) return;
  Trace().dbg(2, "Send - Subject > 80: Subject=\"%s\"", subject_.c_str());
  PMF_HANDLE_PTR pmf;
  if (cvl_GetFileFormat(file.c_str()) != kFormatPmf || PMF_OpenUpdate(file.c_str(), pmf) != CVL_OK) {
    Trace().dbg(2, "Send - Subject > 0 Open Failed");
    return;
  }
  PMF_PROPERTIES table;
  if (PMF_ReadProperties(*pmf, table) != CVL_OK || SetText(table, "SUBJECTOVERWRITE", subject_) != CVL_OK ||
      PMF_FlushProperties(table) != CVL_OK)
    Trace().dbg(2, "Send - Subject > 80 Property Open Failed");
  PMF_Close(pmf);
}

// Chooses the way out by kind and number of addressees. An appointment without addressees goes to
// a mailbox, an appointment with one or a calendar item with several becomes an invitation, and
// the rest goes out as an ordinary message to one addressee or to a list.
bool CSendDoc::Submit(const SendJob& job, const std::string& file, std::uint32_t format, const std::string& subject) {
  std::uint32_t mid = services_.newDocumentNumber();
  SendRequest request;
  request.originator = services_.ownAddress();
  request.file = file;
  request.format = format;
  request.subject = subject.substr(0, kSubjectField - 1);
  request.priority = job.priority;
  request.mid = mid;
  request.sendAt = job.sendAt;
  // The tracking choice made for this message wins over the defaults.
  request.flags = SendFlags(core_.GetViewKind() == kViewVoice, tracking_.own ? tracking_.choice : services_.trackingDefaults(),
                            importance_);
  request.repliedId = repliedId_;
  request.forwardedId = job.forwardedId;
  Trace().dbg(2, "Send - Send temp file: %s", file.c_str());
  Trace().dbg(2, "Send - Send subject: %s", request.subject.c_str());
  request.meeting = job.meeting;
  // Calendar items go through the calendar's senders.
  const bool appointment = messageKind_ == kKindAppointment, meeting = messageKind_ == kKindMeeting;
  if (appointment && job.recipients.empty()) {
    Trace().dbg(2, "Send - Send appointment");
    // Without a chosen calendar owner the appointment goes to the sender.
    return services_.sendAppointment(request, calendarOwner_.empty() ? request.originator : calendarOwner_);
  }
  if ((appointment && job.recipients.size() == 1) || ((appointment || meeting) && job.recipients.size() > 1)) {
    Trace().dbg(2, "Send - Multiple send invitation");
    return services_.sendInvitation(request, job.recipients);
  }
  t_send out;
  if (job.recipients.size() == 1) {
    request.noPreferred = job.flags.empty() || job.flags[0] == 0 ? 0 : TS_FLAGS_NOPREFERRED;
    Trace().dbg(2, "Send - Sending message to %s with TS_FLAGS_NOPREFERRED flag: %u", job.recipients[0].c_str(),
                request.noPreferred);
    if (!services_.sendOne(request, job.recipients[0], out)) return false;
    PendingSends().push_back({mid, out});
    services_.updateJournalEntry(mid);
    return true;
  }
  // A list shares one request, so the flag is set only when every addressee asks for it. Flags {1,
  // 0} give 0, and the preferred service stays in use for both.
  const bool all = std::all_of(job.flags.begin(), job.flags.end(), [](std::uint32_t f) { return f != 0; });
  request.noPreferred = all ? TS_FLAGS_NOPREFERRED : 0;
  Trace().dbg(2, "Send - Multiple send message");
  if (!services_.sendList(request, job.recipients, out)) return false;
  for (const std::string& recipient : job.recipients) {
    // The list send returns one record for all addressees. It is copied for each of them with its
    // own recipient and a consecutive number: starting from 100, three addressees are noted as
    // 100, 101 and 102.
    t_send entry = out;
    entry.set_recipient(recipient.substr(0, 64));
    PendingSends().push_back({mid, entry});
    services_.updateJournalEntry(mid);
    ++mid;
  }
  return true;
}

// Runs in a fixed order: addressees, content, packing, submission, clean-up. It returns 0 on
// failure and leaves the window open, so the user can try again.
int CSendDoc::Send() {
  Trace().dbg(2, "Send");
  const std::string source = SourcePath();
  const std::string temp = TempName(source, "PMF");
  if (temp.empty()) return 0;
  Trace().dbg(2, "Send - GetBestFilename - File name <%s>", temp.c_str());
  SendJob job;
  std::string subject;
  // A job that already has addressees was prepared by the caller and is used as it is, together
  // with the document's subject. Otherwise the window's fields supply both.
  if (job_.recipients.empty()) {
    if (!FillJobFromWindow(job, subject)) {
      std::remove(temp.c_str());
      return 0;
    }
  } else {
    job = job_;
    subject = subject_;
  }
  subject_ = subject;
  // A send time that has already passed is dropped, and the message goes out at once.
  if (job.sendAt && services_.secondsUntil(*job.sendAt) <= 0) job.sendAt.reset();
  // The content: the stored file of a hidden forward as it is, else the editor's save.
  std::string file = temp;
  if (hiddenForward_) {
    std::remove(temp.c_str());
    file = NativePath(source);
  } else if (!editor_ || !editor_->SaveTo(temp)) {
    Trace().dbg(2, "Send - Save temp - Not saved");
    std::remove(temp.c_str());
    Fail(kStringSaveFailed);
    return 0;
  }
  // A text document that keeps its own file sent that file; a container of its own goes as the
  // text it holds, under the same name ending in "txt".
  const std::string own = hiddenForward_ || !editor_ ? std::string() : editor_->OwnFile();
  if (!own.empty()) {
    std::remove(temp.c_str());
    file = NativePath(own);
  }
  std::uint32_t format = cvl_GetFileFormat(file.c_str());
  if (!own.empty() && file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".pmf") == 0) {
    // Cutting three characters keeps the dot, so "note.pmf" becomes "note.txt".
    const std::string copy = file.substr(0, file.size() - 3) + "txt";
    std::error_code ec;
    if (std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec)) {
      file = copy;
      format = CVL_MSK_ASC;
    } else {
      Trace().dbg(1, "Send - copy to <%s> failed", copy.c_str());
      Fail(kStringSaveFailed);
    }
  }
  from_ = CallCentreFrom();
  const bool voice = core_.GetViewKind() == kViewVoice;
  std::string built;
  // A hidden forward sends the stored file unchanged. A voice message to a single addressee needs
  // no container either, unless a sender line or a location has to go with it.
  const bool skipPacking = hiddenForward_ || (voice && job.cc.empty() && job.bcc.empty() && job.to.size() <= 1 &&
                                              from_.empty() && location_.empty());
  if (!skipPacking && !Pack(file, format, job, built)) {
    if (!hiddenForward_) std::remove(temp.c_str());
    Fail(kStringSendFailed);
    return 0;
  }
  if (!hiddenForward_) WriteLongSubject(temp);
  // The messages still to forward join the batch; the worker is never awaited here.
  if (hiddenForward_ && !forwardIds_.empty()) {
    if (ForwardBatch* batch = g_forwardBatch.load()) batch->Add(forwardIds_);
    // Cleared after the hand-over, so that a second Send does not queue the same messages again.
    forwardIds_.clear();
  }
  if (!Submit(job, file, format, subject)) {
    if (!hiddenForward_) std::remove(temp.c_str());
    if (!built.empty()) std::remove(built.c_str());
    Fail(kStringSendFailed);
    return 0;
  }
  if (repliedId_ || job.forwardedId) services_.inboxPolling();
  // The container was submitted in this case, and the saved text was only its input. Without a
  // container the temporary file is itself the one submitted, so it stays.
  if (!built.empty()) std::remove(temp.c_str());
  LearnSender(job);
  if (MessageWindow* window = core_.Window()) {
    window->Destroy();
    // The window no longer exists, so later calls must not find its pointer.
    core_.SetWindow(nullptr);
  }
  return 1;
}

// Offers the sender of a replied message as a new private contact. This happens only when the
// reply went to that one address and the directory does not know it yet.
void CSendDoc::LearnSender(const SendJob& job) {
  if (!repliedId_ || job.recipients.size() != 1 || !borrowed_) return;
  const std::string from = recipients_.from;
  // The closing bracket is searched for after the opening one, so a ">" inside the name is
  // ignored.
  const std::size_t open = from.find('<'), close = from.find('>', open == std::string::npos ? 0 : open);
  if (from.empty() || open == std::string::npos || close == std::string::npos) return;
  const std::string address = from.substr(open + 1, close - open - 1);
  if (strcasecmp(address.c_str(), job.recipients[0].c_str()) != 0) return;
  if (services_.addressKnown(job.recipients[0])) return;
  std::string name = from.substr(0, open);
  while (!name.empty() && (name.back() == ' ' || name.back() == '"')) name.pop_back();
  while (!name.empty() && name.front() == '"') name.erase(0, 1);
  // The service and the user part of "ZVK:<service>/<user>".
  const std::size_t colon = address.find(':'), slash = address.find('/');
  if (colon == std::string::npos || slash == std::string::npos || slash < colon) return;
  // For "ZVK:SMTP/ann" the colon is at 3 and the slash at 8, so the service is the 4 characters
  // "SMTP" and the value is "ann".
  services_.createPrivateContact(name, address.substr(colon + 1, slash - colon - 1), address.substr(slash + 1));
}

int CSendDoc::ReSend() {
  Trace().dbg(2, "ReSend");
  const directory::JRNREC* own = core_.Journal().JournalRecord();
  if (!own || own->mid() == 0) return 0;
  directory::JRNREC outbox = *own;
  const JournalServices& js = core_.Journal().Services();
  // The outbox entry is read again, so the message goes out with its current data. If that fails,
  // nothing is sent.
  if (js.readRecord && !js.readRecord(own->mid(), outbox, directory::kKindOutbox)) return 0;
  const std::uint32_t mid = services_.newDocumentNumber();
  t_send record, out;
  std::memcpy(record.bytes.data(), outbox.entry(), t_send::kSize);
  if (!services_.reroute(record, mid, out)) return 0;
  PendingSends().push_back({mid, out});
  services_.updateJournalEntry(mid);
  return 1;
}

int CSendDoc::HiddenForward(const SendJob& job) {
  Trace().dbg(2, "HiddenForward");
  if (!Forward()) return 0;
  job_ = job;
  // Set again after the copy, because the caller's job may hold another value or none.
  job_.forwardedId = forwardedId_;
  // Has to be set before Send, which then takes the stored file and skips the editor and the
  // packing.
  hiddenForward_ = true;
  openMode_ = 5;
  return Send();
}

namespace {
// The importance bits of journal flags (both: high, 0x40 alone: low).
constexpr std::uint32_t kImportanceBits = 0xC0;
// Changes only the two importance bits. From 0xC1, level 2 keeps 0xC1, level 0 gives 0x41 and
// level 1 gives 0x01.
std::uint32_t WithImportance(std::uint32_t flags, int level) {
  if (level == 2) return flags | kImportanceBits;
  if (level == 0) return (flags & ~0x80u) | 0x40u;
  return flags & ~kImportanceBits;
}
}  // namespace

int CSendDoc::GetImportance() const {
  const directory::JRNREC* r = core_.Journal().JournalRecord();
  // A received message shows its stored importance; for other documents it is the one chosen for
  // sending.
  return r && r->kind() == directory::kKindInbox ? GetPriorityOfRecord(*r) : importance_;
}

bool CSendDoc::SetImportance(int level) {
  const directory::JRNREC* r = core_.Journal().JournalRecord();
  if (!r) {
    importance_ = level;
    return true;
  }
  const int current = GetPriorityOfRecord(*r);
  // Records outside the inbox are left unchanged, which counts as success.
  if (r->kind() != directory::kKindInbox || current == level) return true;
  const std::uint32_t flags = WithImportance(r->entry_flags(), level);
  // The server notes when a message stops being high, or a low one becomes normal.
  const std::uint32_t event = (current == 2 || (current == 0 && level == 1)) ? 5934 : 0;
  const JournalServices& js = core_.Journal().Services();
  // The local record is changed only after the report has succeeded, so the two do not drift
  // apart.
  if (!js.reportEntry || !js.reportEntry(r->mid(), 2, 25000, flags, 0, event)) return false;
  directory::JRNREC updated = *r;
  updated.set_u32(jrn::kEntryFlags, flags);
  core_.Journal().SetRecord(updated);
  if (js.markRefresh) js.markRefresh(true, false);
  return true;
}

bool CSendDoc::SetServerFlag(std::uint32_t mask, bool on) {
  const directory::JRNREC* r = core_.Journal().JournalRecord();
  if (!r || r->kind() != directory::kKindInbox || r->mid() == 0) return false;
  directory::JRNREC current = *r;
  const JournalServices& js = core_.Journal().Services();
  // The flag may have changed since the message was opened, so the current state is read first. If
  // that fails, the record at hand has to do.
  if (js.readRecord && !js.readRecord(r->mid(), current, directory::kKindInbox)) current = *r;
  if (((current.read_flags() & mask) != 0) == on) return true;
  // The flag differs from the wanted state at this point, so !on is the state it has now.
  return core_.Journal().ToggleJournalFlag(mask, !on);
}

bool CSendDoc::HasOtherRecipients(bool connected) const {
  const directory::JRNREC* r = core_.Journal().JournalRecord();
  if (!connected || !r || r->mid() == 0 || (r->read_flags() & 0x1000) != 0) return false;
  const std::uint32_t kind = r->kind();
  if (kind != 41 && kind != 42 && kind != 43) return false;
  // Two or more addressees always include somebody else. A single one is compared with the user by
  // the same test that ReplyAddressees uses to drop the own entry.
  const std::size_t count = recipients_.originalTo.size() + recipients_.originalCc.size();
  if (count >= 2) return true;
  if (count == 0) return false;
  const directory::DbaObject& only =
      recipients_.originalTo.empty() ? recipients_.originalCc.front() : recipients_.originalTo.front();
  const directory::DirectorySession* session = directory::Session();
  const std::string own = session ? session->UserName() : std::string();
  return !(only.GetName() == own && only.Database() == 0 && only.IsResolved());
}

bool CSendDoc::LoadParts() {
  CVL_FILELIST parts;
  if (!ExtractSet(parts)) return false;
  const bool bodyShown = !parts.empty() && (parts.front().flags & PMF_FLAG_ATTACHMENT) == 0;
  core_.Files().parts = std::move(parts);
  // The current part is the first attachment. If the body comes first and more parts follow, that
  // is index 1; with only a body, or with an attachment in front, it is 0.
  core_.SetCurrentPartIndex(bodyShown && core_.PartCount() > 1 ? 1 : 0);
  return true;
}

bool CSendDoc::OpenPaneDocument(std::unique_ptr<CDocument>& slot, const std::function<CDocument*()>& make,
                                const std::string& path, CView& view, const char* failure) {
  // The earlier pane document is closed even when no new one can be opened, so the pane never
  // shows the part before.
  ClosePaneDocument(slot);
  if (!make || path.empty()) return false;
  std::unique_ptr<CDocument> doc(make());
  if (!doc) return false;
  doc->m_bAutoDelete = FALSE;  // the send document owns it
  if (!doc->OnOpenDocument(CString(path.c_str()).GetString())) {
    Trace().error("%s", failure);
    doc->OnCloseDocument();
    return false;
  }
  doc->AddView(&view);
  // The slot is filled only after the document is open and has its view, so a filled slot always
  // holds a usable document.
  slot = std::move(doc);
  return true;
}

bool CSendDoc::OpenWaveAttachment(CView& view) {
  const CVL_FILESPEC* part = core_.PartAt(core_.CurrentPartIndex());
  // Without a current part the path is empty, and the call returns false after closing the earlier
  // document.
  return OpenPaneDocument(waveDoc_, templates_.voice, part ? part->path : "", view,
                          "OpenWaveAttachment - OnOpenDocument returned false");
}

bool CSendDoc::HasWaveTranscription() const { return FindTranscription(NativePath(SourcePath())); }

bool CSendDoc::OpenWaveTranscription(CView& view) {
  ClosePaneDocument(transcriptDoc_);
  const std::string source = NativePath(SourcePath());
  // Looked up before extracting, so a message without a transcription leaves no temporary files.
  if (!FindTranscription(source)) return false;
  PMF_HANDLE_PTR pmf;
  if (PMF_OpenRead(source.c_str(), pmf) != CVL_OK) return false;
  CVL_FILELIST files;
  const std::string tmpl = std::filesystem::temp_directory_path().string() + "/cli%d.tmp";
  const int rc = PMF_ExtractByFlags(*pmf, files, tmpl.c_str(), kPartTranscription, 0);
  PMF_Close(pmf);
  // The first marked file is the transcription; the files go with the document.
  for (const CVL_FILESPEC& f : files) extracted_.push_back(f.path);
  if (rc != CVL_OK || files.empty()) {
    Trace().error("OpenWaveTranscription - OnOpenDocument returned false");
    return false;
  }
  return OpenPaneDocument(transcriptDoc_, templates_.text, files.front().path, view,
                          "OpenWaveTranscription - OnOpenDocument returned false");
}
