// The store-and-forward interface: sends, routes, multi-sends, reports, stornos and fetches,
// and the delivery of received documents, fetched documents and reports.
#include "tpxclient/tpx_store_forward.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cheapcvl/detect_format.h"
#include "client_interfaces.h"
#include "foundation/char_table.h"
#include "foundation/fs_operations.h"
#include "tpx_core.h"
#include "tpx_log.h"
#include "tpxclient/report_status.h"
#include "tpxclient/smi.h"
#include "tpxclient/smi_date_hours.h"
#include "tpxclient/tpx_connection.h"
#include "tpxclient/tpx_transactions.h"
#include "tpxclient/wire.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/scoped_generic.h"
#include "win32/stream.h"
#include "win32/utf.h"

namespace tpx::detail {
namespace {

namespace sfo = tsend_offset;

// Turns t_send records and plain arguments into SMI messages, and sorts incoming messages into
// three kinds, whose values here index the callbacks and queues. Going out, the C++ and APL_ forms
// narrow down to APL_XSendDocument, the recipient-list DocumentSend, APL_SendReport,
// DocumentStorno or DocumentFetch, which hand their message to SfSend. Coming in,
// AplStoreForwardDispatch rebuilds the record, and SfDeliver either calls an exported callback at
// once or queues the record and posts a notice, after which the Get forms take it. Opening the
// interface fills the shared state and closing it empties the queues, under one mutex.
enum SfList { kSfDocuments, kSfFetched, kSfReports };

// One instance serves the whole process. The mutex is not recursive, so code that holds it must
// not call StoreForwardInterfaceEnabled or SfEnabledOrLog, which lock it again.
struct StoreForwardState {
  std::mutex mutex;  // guards everything below
  bool enabled = false;
  // Indexed by SfList, like lists; null where the host module has no such export. SfDeliver looks
  // at each kind separately.
  ReceiveDocumentProc callbacks[3] = {nullptr, nullptr, nullptr};
  MessageTarget target;
  // Oldest record first: SfDeliver appends at the back, SfTake removes from the front. They hold
  // records as received, with no OEM to ANSI conversion.
  std::deque<t_send> lists[3];
};

StoreForwardState& StoreForward() {
  static StoreForwardState* s = new StoreForwardState();  // the queue thread may outlive statics
  return *s;
}

// Public entry points call this with their own name, so the log shows which call was refused.
// Where one entry point forwards to another the test simply runs again; a refusal is logged once,
// by the outer one.
bool SfEnabledOrLog(const char* function) {
  if (StoreForwardInterfaceEnabled()) return true;
  Log().error("%s: Can't send: store & forward interface not enabled", function);
  return false;
}

// Takes over the message: the smart pointer releases it on return, whether or not the send worked,
// so callers must not touch it afterwards. A null message gives false, which lets callers pass a
// builder's result straight in without testing it.
bool SfSend(std::uint8_t* message) {
  SmiMessagePtr owned(message);
  return owned && tpx::send(owned.get(), 0);
}

bool SfDateValid(const t_send& r, std::size_t offset) {
  const SmiDate d = r.date(offset);
  return SmiDate_Validate(&d) == 0;
}

// A time field of eight zero bytes means "not set". SfWarnings uses this to accept a missing next
// schedule time while still reporting one that is filled in but invalid.
bool SfDateZero(const t_send& r, std::size_t offset) {
  for (std::size_t i = 0; i < 8; ++i)
    if (r.bytes[offset + i]) return false;
  return true;
}

// Source and destination share the same offset, so a field keeps its place. The size is not
// checked against the record; offset plus size must stay inside t_send.
void SfCopy(t_send& to, const t_send& from, std::size_t offset, std::size_t size) {
  std::memcpy(to.field(offset), from.field(offset), size);
}

// A new file in the temporary folder with the prefix; empty on failure.
std::string SfTempFile(const char* prefix) {
  char folder[MAX_PATH] = {};
  const DWORD n = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns the length it needs when the buffer is too small, so a result of at least
  // the buffer size means that the folder was not written.
  if (n == 0 || n >= sizeof folder) return {};
  char name[MAX_PATH] = {};
  // With 0 as the unique number, Windows picks a free name and also creates the empty file. That
  // is why the path below has to delete it when the name cannot be mapped.
  if (GetTempFileNameA(folder, prefix, 0, name) == 0) return {};
  // File objects name files as the provider opens them: by their native path.
  std::string native;
  if (!win32::MapPath(win32::Utf8ToUtf16(name), native)) {
    DeleteFileA(name);
    return {};
  }
  return native;
}

// A copy of the document in a new "tdc" temporary file; empty on failure.
std::string SfServiceCopy(const std::string& file) {
  const std::string copy = SfTempFile("tdc");
  if (copy.empty()) return {};
  // SfTempFile has already created the target, so overwriting must be allowed; with TRUE here
  // every copy would fail.
  if (!CopyFileA(file.c_str(), copy.c_str(), FALSE)) {
    DeleteFileA(copy.c_str());
    return {};
  }
  return copy;
}

// Replaces whatever the file held. A short write counts as failure, and empty input succeeds with
// an empty file, since 0 bytes written equals 0 requested.
bool SfWriteFile(const std::string& name, const std::string& bytes) {
  win32::ScopedHandle h(
      CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return false;
  DWORD written = 0;
  return WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Logs doubtful fields but stops nothing: APL_XSendDocument goes on with the record whatever is
// found here. A filename is expected only for a send and a mid only for a route, because a route
// refers to a document by its mid.
void SfWarnings(const t_send& r, std::uint32_t type) {
  if (!TSendCheck(r))
    Log().error("APL_XSendDocument: The send/rout %s->%s contains corrupted structure fields",
                r.originator().c_str(), r.recipient().c_str());
  if (r.originator().empty()) Log().warning("APL_XSendDocument: Illegal originator");
  if (r.recipient().empty()) Log().warning("APL_XSendDocument: Illegal recipient");
  if (type == SMI_SEND && r.filename().empty()) Log().warning("APL_XSendDocument: Illegal filename");
  if (type == SMI_ROUT && r.mid() == 0) Log().warning("APL_RoutDocument, illegal mid");
  if (!SfDateValid(r, sfo::kTOri)) Log().warning("APL_XSendDocument: Illegal origin time t_ori");
  if (!SfDateZero(r, sfo::kTNst) && !SfDateValid(r, sfo::kTNst))
    Log().warning("APL_XSendDocument: Illegal next schedule time t_nst");
  // The five repeat counts must add up to maxreps: counts of 3, 2, 0, 0, 0 go with maxreps 5. The
  // sum is 32 bits wide, so five 16-bit counts cannot wrap round to a false match.
  std::uint32_t sum = 0;
  for (int i = 0; i < 5; ++i) sum += r.u16(sfo::kRepx + 2 * i);
  if (r.u16(sfo::kMaxReps) != sum) Log().warning("APL_XSendDocument: maxreps != Sum(repx)");
  // A repeat count without a repeat time in the same slot is reported; a slot with count 0 may
  // leave its time at 0.
  for (int i = 0; i < 5; ++i)
    if (r.u16(sfo::kRepx + 2 * i) && !r.u16(sfo::kRept + 2 * i))
      Log().warning("APL_XSendDocument: illegal repeat time in block rept[%d]", i);
  if (r.format() == 0) Log().warning("APL_XSendDocument: Illegal format");
  if (r.length() == 0) Log().warning("APL_XSendDocument: Illegal length");
}

// The record of a text-form send; false (logged under `name`) when an argument is missing.
bool SfBuildRecord(const char* name, const std::string& originator, const std::string* recipient,
                   const std::string& file, std::uint32_t format, const std::string& subject,
                   std::uint32_t priority, const SmiDate* next, std::uint32_t user_value, t_send& r) {
  if (originator.empty()) {
    Log().error("%s: No originator given", name);
    return false;
  }
  // A null recipient pointer means that the caller supplies a separate recipient list, so nothing
  // is checked and the record's recipient stays unset. An empty string is an error.
  if (recipient && recipient->empty()) {
    Log().error("%s: No recipient given", name);
    return false;
  }
  if (file.empty()) {
    Log().error("%s: No filename given", name);
    return false;
  }
  // The name must leave room for its terminator in the record's field. Unlike the other refusals,
  // this one is not logged.
  if (file.size() >= sfo::kFilenameSize) return false;
  if (!Vo::FsFileExists(file.c_str())) {
    Log().error("%s: File %s does not exist", name, file.c_str());
    return false;
  }
  // The record is reset only after the checks, so a refused call leaves the caller's r as it was.
  r = t_send{};
  r.set_originator(originator);
  if (recipient) r.set_recipient(*recipient);
  r.set_filename(file);
  if (!subject.empty()) r.set_subject(subject);
  // Format 0 asks for detection from the file itself; any other value is taken as given.
  r.set_format(format ? format : cvl_GetFileFormat(file.c_str()));
  // Only the low 16 bits count. A priority of 0x10000 has none set there and so becomes
  // SF_DEFAULT_PRIORITY, just like 0.
  r.set_u16(sfo::kPriority, (priority & 0xFFFF) ? static_cast<std::uint16_t>(priority) : SF_DEFAULT_PRIORITY);
  // Without a next time the field stays zero, which SfWarnings accepts as not set.
  if (next) r.set_date(sfo::kTNst, *next);
  SmiDate now{};
  SmiDate_Now(&now);
  r.set_date(sfo::kTOri, now);
  const std::int32_t size = Vo::FsGetFileSize(file.c_str());
  // A size that is zero or negative is stored as 0, so a failed query cannot turn into a huge
  // unsigned length. SfWarnings then reports the length on the single-recipient path.
  r.set_length(size > 0 ? static_cast<std::uint32_t>(size) : 0);
  r.set_u32(sfo::kCallerBlock, user_value);
  return true;
}

// The subject of a text form converted ANSI to OEM (at most 79 characters).
std::string SfOemSubject(const std::string& subject) {
  char buffer[sfo::kSubjectSize] = {};
  CharTable::AnsiToOemN(subject.c_str(), buffer, sizeof buffer);
  return buffer;
}

// The array ends at its first null pointer. A null array gives an empty vector, as does one whose
// first entry is null.
std::vector<std::string> SfRecipients(const char* const* list) {
  std::vector<std::string> out;
  for (; list && *list; ++list) out.emplace_back(*list);
  return out;
}

// Picks the route for one record: the callback for its kind if there is one, otherwise the queue
// and a posted notice. With neither a callback nor a usable target the record is dropped. The
// record may be converted in place, so the caller must not count on its text afterwards.
void SfDeliver(SfList which, t_send& record) {
  StoreForwardState& s = StoreForward();
  ReceiveDocumentProc callback;
  MessageTarget target;
  {
    // Only a snapshot is taken under the lock. The callback runs without it, because host code may
    // call back into this interface, and locking the same mutex again on this thread would
    // deadlock.
    std::lock_guard lock(s.mutex);
    if (!s.enabled) return;
    callback = s.callbacks[which];
    target = s.target;
  }
  if (callback) {
    if (ansi_conversion()) TSendOemToAnsi(record);
    // The callback gets a pointer to the dispatcher's local record. It is valid only during the
    // call, so a host that wants to keep the record must copy it.
    callback(&record);
    return;
  }
  if (!TargetUsable(target)) return;
  std::lock_guard lock(s.mutex);
  // Queue first, post second: a receiver that reacts to the notice then finds its record. The
  // notice carries the mid for information only; the Get forms take the oldest record of the kind
  // and do not search by mid.
  s.lists[which].push_back(record);
  target.Post(which == kSfDocuments ? TPX_RECEIVED_DOCUMENT
                                    : which == kSfFetched ? TPX_RECEIVED_FETCHED_DOCUMENT : TPX_RECEIVED_REPORT,
              record.mid());
}

// Copies the record out of the message, so it does not depend on the receive buffer. An object
// shorter than t_send is refused, and bytes beyond kSize are ignored.
bool SfRecordFrom(const ReceiveQueue::Block& message, t_send& record) {
  std::uint32_t length = 0;
  const std::uint8_t* data = SMI_GetObjectData(message.data(), message.size(), SMI_OBJTAG_SEND, &length);
  if (!data || length < t_send::kSize) return false;
  std::memcpy(record.bytes.data(), data, t_send::kSize);
  return true;
}

// The file a file object with the tag names, or empty.
std::string SfFileName(const ReceiveQueue::Block& message, std::uint32_t tag) {
  const std::uint8_t* object = SMI_FindObject(message.data(), message.size(), tag);
  // An object with this tag may have another type; only a file object carries a name right after
  // its head.
  if (!object || SmiObjectHead::Read(object).type != SMI_OBJTYPE_FILE) return {};
  return tpx::wire::GetFieldText(object + SMI_OBJECT_HEAD_SIZE, SMI_FILENAME_SIZE);
}

// Takes the oldest record of the kind and, if a usable target is given, moves its file there.
// False means only that the queue was empty. The mutex stays locked during the file work, so a
// slow move or copy holds up deliveries and other takes.
bool SfTake(SfList which, t_send& record, const std::string& target) {
  StoreForwardState& s = StoreForward();
  std::lock_guard lock(s.mutex);
  if (s.lists[which].empty()) return false;
  record = s.lists[which].front();
  s.lists[which].pop_front();
  const std::string file = record.filename();
  // The record is already off the queue, so these cases still succeed; the file stays where it is
  // and record.filename() still names it.
  if (target.empty() || target.size() >= sfo::kFilenameSize || file.empty()) return true;
  // MoveFileA fails when the target exists. The copy that follows may overwrite, so an existing
  // target is replaced and the source then deleted. If the copy fails too, the record keeps the
  // old name, so callers should read filename() and not assume the target.
  if (!MoveFileA(file.c_str(), target.c_str())) {
    if (!CopyFileA(file.c_str(), target.c_str(), FALSE)) return true;
    DeleteFileA(file.c_str());
  }
  record.set_filename(target);
  return true;
}

class StoreForwardInterface final : public ClientInterface {
 public:
  void Open(const StartupContext& ctx) override { AplOpenStoreForwardInterface(ctx.module, ctx.target); }
  void Close() override { AplCloseStoreForwardInterface(); }
};

}  // namespace

// Locks the mutex itself, so it must not be called while the lock is held. The answer is a
// snapshot: another thread may close the interface right after, which is why SfDeliver tests
// again.
bool StoreForwardInterfaceEnabled() {
  StoreForwardState& s = StoreForward();
  std::lock_guard lock(s.mutex);
  return s.enabled;
}

ClientInterface& StoreForwardInterfaceObject() {
  static StoreForwardInterface* iface = new StoreForwardInterface();
  return *iface;
}

// Classifies one incoming message by request type, mode and document type and passes at most one
// record to SfDeliver. Messages that fit no case, or whose header cannot be read, are ignored
// without a log entry.
void AplStoreForwardDispatch(ReceiveQueue::Block& message) {
  if (!StoreForwardInterfaceEnabled()) return;
  SmiHeader head;
  if (!SmiHeader::Read(message.data(), message.size(), head)) return;
  t_send record;
  const bool has_record = SfRecordFrom(message, record);
  switch (head.request_type) {
    case SMI_SEND:
      if (!has_record) return;
      // Both reports and documents arrive as SMI_SEND; the record's document type tells them
      // apart, and other types are dropped.
      if (record.doc_type() == TS_DOCTYPE_REPORT) {
        SfDeliver(kSfReports, record);
      } else if (record.doc_type() == TS_DOCTYPE_DOCUMENT) {
        const std::string file = SfFileName(message, SMI_OBJTAG_DOC);
        // The name in the document object wins over the one in the record, but an object without a
        // usable name leaves the record's own name in place.
        if (!file.empty()) record.set_filename(file);
        SfDeliver(kSfDocuments, record);
      }
      return;
    case SMI_FETCH:
      if (head.mode != SMI_ANSWER) return;
      if (has_record) {
        // Unlike the send case, the name is set even when it is empty, so a fetch answer without a
        // file object never shows a stale name from the record.
        record.set_filename(SfFileName(message, SMI_OBJTAG_DOC));
      } else {
        // An answer without a record is still delivered, as a blank record whose mid is the
        // header's call id, so the application learns that its fetch was answered. The empty
        // filename marks that there is no document.
        record = t_send{};
        record.set_mid(head.call_id);
      }
      SfDeliver(kSfFetched, record);
      return;
    case SMI_ROUT:
      // The answer to a route reaches the application as a report, through the same callback or
      // queue as reports that arrive by SMI_SEND.
      if (head.mode == SMI_ANSWER && has_record) SfDeliver(kSfReports, record);
      return;
    case SMI_NSEND:
      if (head.mode == SMI_ANSWER && has_record && record.doc_type() == TS_DOCTYPE_REPORT)
        SfDeliver(kSfReports, record);
      return;
    default:
      return;
  }
}

}  // namespace tpx::detail

namespace tpx {

// Opening an open interface returns true and keeps the first target and callbacks; a new target
// takes effect only after a close. If the mode choice fails, the callbacks found stay stored but
// unused, since SfDeliver stops when enabled is false.
bool AplOpenStoreForwardInterface(HMODULE module, const MessageTarget& target) {
  detail::StoreForwardState& s = detail::StoreForward();
  std::lock_guard lock(s.mutex);
  if (s.enabled) return true;
  s.target = target;
  const HMODULE host = detail::HostModule(module);
  // The order must match SfList, because the loop stores each export under the index SfDeliver
  // uses. Swapping two names would send one kind of record to the other's callback.
  static const char* const kNames[3] = {"APL_PrivReceiveDocument", "APL_PrivReceiveFetchedDocument",
                                        "APL_PrivReceiveReport"};
  for (int i = 0; i < 3; ++i) s.callbacks[i] = detail::LookUpExport<ReceiveDocumentProc>(host, kNames[i]);
  s.enabled = detail::ChooseInterfaceMode("Store&Forward", s.callbacks[0] && s.callbacks[1] && s.callbacks[2], target);
  return s.enabled;
}

// Records not yet taken are discarded, so the Get forms return false afterwards. A callback
// already running is not waited for, since SfDeliver calls it without the lock.
void AplCloseStoreForwardInterface() {
  detail::StoreForwardState& s = detail::StoreForward();
  std::lock_guard lock(s.mutex);
  s.enabled = false;
  for (auto& c : s.callbacks) c = nullptr;
  for (auto& l : s.lists) l.clear();
  detail::Log().debug("Store&Forward Interface closed");
}

// Builds the content of the list file for a multi-send: fixed-size records, each a 4-byte mark
// followed by the address field. Record i starts at i * SF_LIST_RECORD_SIZE, and bytes not written
// stay zero. No recipients give an empty string.
std::string RecipientListBytes(const std::vector<std::string>& recipients) {
  std::string bytes(recipients.size() * SF_LIST_RECORD_SIZE, '\0');
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data()) + i * SF_LIST_RECORD_SIZE;
    tpx::wire::PutU32(p, SF_LIST_RECORD_MARK);
    // At most 64 characters: an address that fills the field is not terminated.
    tpx::wire::PutFieldText(p + 4, SMI_ADDRESS_SIZE, std::string_view(recipients[i]));
  }
  return bytes;
}

bool DocumentSend(const t_send& record) {
  if (!detail::SfEnabledOrLog("tpx::DocumentSend")) return false;
  return APL_XSendDocument(&record, SMI_SEND) == 1;
}

// The record comes by value, so the conversion changes only this copy and the caller's ANSI record
// stays intact. The other record-based A forms work the same way.
bool DocumentSendA(t_send record) {
  TSendAnsiToOem(record);
  return DocumentSend(record);
}

bool DocumentRoute(const t_send& record) {
  if (!detail::SfEnabledOrLog("tpx::DocumentRoute")) return false;
  return APL_XSendDocument(&record, SMI_ROUT) == 1;
}

bool DocumentRouteA(t_send record) {
  TSendAnsiToOem(record);
  return DocumentRoute(record);
}

bool DocumentSend(const std::string& originator, const std::string& recipient, const std::string& file,
                  std::uint32_t format, const std::string& subject, std::uint32_t priority, const SmiDate* next,
                  std::uint32_t user_value) {
  if (!detail::SfEnabledOrLog("tpx::DocumentSend")) return false;
  t_send r;
  if (!detail::SfBuildRecord("tpx::DocumentSend", originator, &recipient, file, format, subject, priority, next,
                             user_value, r))
    return false;
  return APL_XSendDocument(&r, SMI_SEND) == 1;
}

// Only the subject is converted; originator, recipient and file name pass through unchanged.
bool DocumentSendA(const std::string& originator, const std::string& recipient, const std::string& file,
                   std::uint32_t format, const std::string& subject, std::uint32_t priority, const SmiDate* next,
                   std::uint32_t user_value) {
  return DocumentSend(originator, recipient, file, format, detail::SfOemSubject(subject), priority, next,
                      user_value);
}

// Sends one document to many recipients as a single SMI_NSEND message of three objects: the
// record, the document file and a temporary list file. The record goes out whole, without the
// field selection and warnings of APL_XSendDocument.
bool DocumentSend(const t_send& record, const std::vector<std::string>& recipients) {
  if (!detail::SfEnabledOrLog("tpx::DocumentSend")) return false;
  const std::string list = detail::SfTempFile("app");
  if (list.empty()) return false;
  std::string document = record.filename();
  const bool service = is_service();
  if (service) {
    // In a service the message names a private copy, flagged as temporary, in place of the
    // caller's file. The list file already exists at this point, so a failed copy has to remove
    // it.
    document = detail::SfServiceCopy(document);
    if (document.empty()) {
      DeleteFileA(list.c_str());
      return false;
    }
  }
  const std::string bytes = RecipientListBytes(recipients);
  const bool written = detail::SfWriteFile(list, bytes);
  // The descriptors point into record, document and list without owning them. None of the three
  // may change or go out of scope before SMI_GenObject has run.
  SMI_OBJDESC objects[3];
  objects[0].tag = SMI_OBJTAG_SEND;
  objects[0].length = t_send::kSize;
  objects[0].data = record.bytes.data();
  objects[1].tag = SMI_OBJTAG_DOC;
  objects[1].type = SMI_OBJTYPE_FILE;
  objects[1].flags = service ? SMI_OBJFLAG_TEMPFILE : 0;
  objects[1].length = record.length();
  objects[1].data = document.c_str();
  objects[2].tag = SMI_OBJTAG_LST;
  objects[2].type = SMI_OBJTYPE_FILE;
  objects[2].flags = SMI_OBJFLAG_TEMPFILE;
  objects[2].length = written ? static_cast<std::uint32_t>(bytes.size()) : 0;
  objects[2].data = list.c_str();
  // Nothing is built or sent unless the list was written completely, so a full disk cannot lead to
  // a send to only some of the recipients.
  const bool sent = written && detail::SfSend(SMI_GenObject("TPX:SF", "QEL:MTA", 0, SMI_NSEND, SMI_REQUEST, 0, 3,
                                                            objects));
  if (!sent) {
    // The files were not handed over: they are still ours to remove.
    DeleteFileA(list.c_str());
    if (service) DeleteFileA(document.c_str());
  }
  return sent;
}

bool DocumentSendA(t_send record, const std::vector<std::string>& recipients) {
  TSendAnsiToOem(record);
  return DocumentSend(record, recipients);
}

bool DocumentSend(const std::string& originator, const std::vector<std::string>& recipients,
                  const std::string& file, std::uint32_t format, const std::string& subject, std::uint32_t priority,
                  const SmiDate* next, std::uint32_t user_value) {
  if (!detail::SfEnabledOrLog("tpx::DocumentSend")) return false;
  // With the originator missing as well, this test is skipped on purpose, so that SfBuildRecord
  // reports the originator first, as in the single-recipient form.
  if (recipients.empty() && !originator.empty()) {
    detail::Log().error("tpx::DocumentSend: No recipient(s) given");
    return false;
  }
  t_send r;
  if (!detail::SfBuildRecord("tpx::DocumentSend", originator, nullptr, file, format, subject, priority, next,
                             user_value, r))
    return false;
  return DocumentSend(r, recipients);
}

bool DocumentSendA(const std::string& originator, const std::vector<std::string>& recipients,
                   const std::string& file, std::uint32_t format, const std::string& subject, std::uint32_t priority,
                   const SmiDate* next, std::uint32_t user_value) {
  return DocumentSend(originator, recipients, file, format, detail::SfOemSubject(subject), priority, next,
                      user_value);
}

bool DocumentStorno(std::uint32_t mid) {
  if (!detail::SfEnabledOrLog("tpx::DocumentStorno")) return false;
  if (mid == 0) return false;
  // The object body is 8 bytes: the mid in bytes 0 to 3 and two 16-bit values in 4 to 5 and 6 to
  // 7. The size passed here must match the writes below.
  std::uint8_t* m = SMI_GenHeader("TPX:SF", "QEL:MTA", 0, SMI_STORNO, SMI_REQUEST, 0, SMI_OBJTAG_STORNO, 8);
  if (!m) return false;
  std::uint8_t* object = m + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE;
  tpx::wire::PutU32(object, mid);
  tpx::wire::PutU16(object + 4, 2);
  tpx::wire::PutU16(object + 6, 0);
  return detail::SfSend(m);
}

bool DocumentFetch(const std::string& address, std::uint32_t value, std::uint32_t mid) {
  if (!detail::SfEnabledOrLog("tpx::DocumentFetch")) return false;
  // An address must leave room for a terminator, so its longest length is SMI_ADDRESS_SIZE - 1.
  // Refusals here are not logged.
  if (address.empty() || address.size() >= SMI_ADDRESS_SIZE) return false;
  std::uint8_t* m = SMI_GenHeader("TPX:SF", "QEL:SF", value, SMI_FETCH, SMI_REQUEST, mid, SMI_OBJTAG_FETCH, 4);
  if (!m) return false;
  // The address goes into the header's third address field; the message itself is directed to
  // QEL:SF. The mid is written to the 4-byte object body as well as being passed for the header.
  tpx::wire::PutFieldText(m + smi_offset::kThirdAddress, SMI_ADDRESS_SIZE, address);
  tpx::wire::PutU32(m + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE, mid);
  return detail::SfSend(m);
}

bool DocumentGet(t_send& record, const std::string& target) {
  return detail::SfTake(detail::kSfDocuments, record, target);
}
bool FetchedDocumentGet(t_send& record, const std::string& target) {
  return detail::SfTake(detail::kSfFetched, record, target);
}
bool ReportGet(t_send& record) { return detail::SfTake(detail::kSfReports, record, {}); }

// Converts only after a successful take, so the file has already been moved under its unconverted
// name, and an empty queue leaves the caller's record untouched.
bool DocumentGetA(t_send& record, const std::string& target) {
  if (!DocumentGet(record, target)) return false;
  TSendOemToAnsi(record);
  return true;
}
bool FetchedDocumentGetA(t_send& record, const std::string& target) {
  if (!FetchedDocumentGet(record, target)) return false;
  TSendOemToAnsi(record);
  return true;
}
bool ReportGetA(t_send& record) {
  if (!ReportGet(record)) return false;
  TSendOemToAnsi(record);
  return true;
}

}  // namespace tpx

// Common end of single sends and routes; returns 1 when the message was handed over and 0
// otherwise. It does not test whether the interface is enabled; its callers here do that first,
// under their own names.
int APL_XSendDocument(const t_send* record, std::uint32_t request_type) {
  using namespace tpx::detail;
  namespace sfo = tsend_offset;
  if (!record) return 0;
  const t_send& r = *record;
  SfWarnings(r, request_type);
  if (request_type != SMI_SEND && request_type != SMI_ROUT) return 0;
  t_send t;
  // The message is built from a fresh record into which only the listed fields are copied.
  // Whatever else the caller's record holds, such as the success code or the receive times, does
  // not go out. A new field that should be sent must be added to this list.
  SfCopy(t, r, sfo::kCallerBlock, sfo::kCallerBlockSize);
  SfCopy(t, r, sfo::kOriginator, sfo::kAddressSize);
  SfCopy(t, r, sfo::kRecipient, sfo::kAddressSize);
  SfCopy(t, r, sfo::kTOri, 8);
  SfCopy(t, r, sfo::kField780, 4);
  SfCopy(t, r, sfo::kField784, 4);
  SfCopy(t, r, sfo::kTNst, 8);
  SfCopy(t, r, sfo::kField1044, 4);
  SfCopy(t, r, sfo::kField1048, 4);
  SfCopy(t, r, sfo::kMaxReps, 2);
  SfCopy(t, r, sfo::kRepx, 10);
  SfCopy(t, r, sfo::kRept, 10);
  SfCopy(t, r, sfo::kText1204, 64);
  SfCopy(t, r, sfo::kText1268, 64);
  // A route carries no file, so the names are left out even if the caller filled them in.
  if (request_type == SMI_SEND) {
    SfCopy(t, r, sfo::kFilename, sfo::kFilenameSize);
    SfCopy(t, r, sfo::kFilename2, sfo::kFilename2Size);
  }
  // A route needs the mid to name its document. A send passes one on only if the caller asks for
  // it with TS_OPTION_SEND_MID; otherwise a mid left in a reused record is dropped.
  if (request_type == SMI_ROUT || (r.u32(sfo::kOptions) & TS_OPTION_SEND_MID)) SfCopy(t, r, sfo::kMid, 4);
  SfCopy(t, r, sfo::kOptions, 4);
  SfCopy(t, r, sfo::kField880, 4);
  SfCopy(t, r, sfo::kField1332, 4);
  SfCopy(t, r, sfo::kField1344, 4);
  SfCopy(t, r, sfo::kField1684, 4);
  SfCopy(t, r, sfo::kFormat, 4);
  SfCopy(t, r, sfo::kLength, 4);
  SfCopy(t, r, sfo::kPriority, 2);
  SfCopy(t, r, sfo::kCondFlag, 4);
  if (r.u32(sfo::kCondFlag))
    Log().debug("APL_XSendDocument: The condflag (inbox identifier) is set to %ld",
                static_cast<long>(static_cast<std::int32_t>(r.u32(sfo::kCondFlag))));
  SfCopy(t, r, sfo::kStatusBlock, sfo::kStatusBlockSize);
  SfCopy(t, r, sfo::kStatusText, sfo::kStatusTextSize);
  SfCopy(t, r, sfo::kSubject, sfo::kSubjectSize);
  SfCopy(t, r, sfo::kKostenstelle, sfo::kKostenstelleSize);
  SfCopy(t, r, sfo::kAttachmentKind, 2);
  SfCopy(t, r, sfo::kAttachment, sfo::kAttachmentSize);
  // Overrides the caller's type, so a received report that is passed back in still goes out as a
  // document.
  t.set_doc_type(TS_DOCTYPE_DOCUMENT);
  if (request_type == SMI_ROUT) {
    // A route uses the layout of a report message and differs in the request type, which is
    // overwritten in the finished header. If building fails, m is null, the write is skipped and
    // SfSend returns false.
    std::uint8_t* m = TSendBuildReportMessage(t);
    if (m) tpx::wire::PutU32(m + smi_offset::kRequestType, SMI_ROUT);
    return SfSend(m) ? 1 : 0;
  }
  // Outside a service the message names the caller's own file, with no copy and no temporary flag.
  if (!tpx::is_service()) return SfSend(TSendBuildDocumentMessage(t)) ? 1 : 0;
  const std::string copy = SfServiceCopy(t.filename());
  if (copy.empty()) return 0;
  t.set_filename(copy);
  std::uint8_t* m = TSendBuildDocumentMessage(t);
  if (m) {
    // The builder has no parameter for the flag, so it is patched into the finished message: read
    // the object head, replace its flags and write it back in place.
    if (std::uint8_t* doc = SMI_FindObject(m, SMI_MAX_SIZE, SMI_OBJTAG_DOC)) {
      SmiObjectHead head = SmiObjectHead::Read(doc);
      head.flags = SMI_OBJFLAG_TEMPFILE;
      head.Write(doc);
    }
  }
  if (SfSend(m)) return 1;
  DeleteFileA(copy.c_str());  // not handed over: the copy is still ours
  return 0;
}

int APL_SendDocument(const t_send* record) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_SendDocument")) return 0;
  return APL_XSendDocument(record, SMI_SEND);
}

int APL_SendDocumentA(t_send record) {
  TSendAnsiToOem(record);
  return APL_SendDocument(&record);
}

int APL_RoutDocument(const t_send* record) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_RoutDocument")) return 0;
  return APL_XSendDocument(record, SMI_ROUT);
}

int APL_RoutDocumentA(t_send record) {
  TSendAnsiToOem(record);
  return APL_RoutDocument(&record);
}

int APL_SendDocumentSimpleEx(const char* originator, const char* recipient, const char* file,
                             std::uint32_t format, const char* subject, std::uint32_t priority,
                             const SmiDate* next, std::uint32_t user_value) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_SendDocumentSimpleEx")) return 0;
  // The comma expression logs and then returns 0. The null tests must come before the std::string
  // conversions below, as building a string from a null pointer is undefined.
  if (!originator) return Log().error("APL_SendDocumentSimpleEx: No originator given"), 0;
  if (!recipient) return Log().error("APL_SendDocumentSimpleEx: No recipient given"), 0;
  if (!file) return Log().error("APL_SendDocumentSimpleEx: No filename given"), 0;
  t_send r;
  const std::string to = recipient;
  if (!SfBuildRecord("tpx::DocumentSend", originator, &to, file, format, subject ? subject : "", priority, next,
                     user_value, r))
    return 0;
  return APL_XSendDocument(&r, SMI_SEND);
}

int APL_SendDocumentSimple(const char* originator, const char* recipient, const char* file,
                           std::uint32_t format, const char* subject, std::uint32_t priority,
                           const SmiDate* next) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_SendDocumentSimple")) return 0;
  return APL_SendDocumentSimpleEx(originator, recipient, file, format, subject, priority, next, 0);
}

int APL_SendDocumentSimpleExA(const char* originator, const char* recipient, const char* file,
                              std::uint32_t format, const char* subject, std::uint32_t priority,
                              const SmiDate* next, std::uint32_t user_value) {
  using namespace tpx::detail;
  // The converted string must outlive the call, because its c_str() is passed on. A null subject
  // stays null and does not become converted text.
  const std::string oem = subject ? SfOemSubject(subject) : std::string();
  return APL_SendDocumentSimpleEx(originator, recipient, file, format, subject ? oem.c_str() : nullptr, priority,
                                  next, user_value);
}

int APL_SendDocumentSimpleA(const char* originator, const char* recipient, const char* file,
                            std::uint32_t format, const char* subject, std::uint32_t priority,
                            const SmiDate* next) {
  return APL_SendDocumentSimpleExA(originator, recipient, file, format, subject, priority, next, 0);
}

// Flattens the null-terminated array into a vector for the C++ form. An array without entries is
// not refused here; only the text form tests for an empty list.
int APL_MultiSendDocument(const t_send* record, const char* const* recipients) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_MultiSendDocument")) return 0;
  if (!record || !recipients) return 0;
  return tpx::DocumentSend(*record, SfRecipients(recipients)) ? 1 : 0;
}

int APL_MultiSendDocumentA(t_send record, const char* const* recipients) {
  TSendAnsiToOem(record);
  return APL_MultiSendDocument(&record, recipients);
}

int APL_MultiSendDocumentSimpleEx(const char* originator, const char* const* recipients,
                                  const char* file, std::uint32_t format, const char* subject,
                                  std::uint32_t priority, const SmiDate* next,
                                  std::uint32_t user_value) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_MultiSendDocumentSimpleEx")) return 0;
  if (!originator) return Log().error("APL_MultiSendDocumentSimpleEx: No originator given"), 0;
  if (!recipients) return Log().error("APL_MultiSendDocumentSimpleEx: No recipient(s) given"), 0;
  if (!file) return Log().error("APL_MultiSendDocumentSimpleEx: No filename given"), 0;
  return tpx::DocumentSend(originator, SfRecipients(recipients), file, format, subject ? subject : "", priority,
                           next, user_value)
             ? 1
             : 0;
}

int APL_MultiSendDocumentSimple(const char* originator, const char* const* recipients,
                                const char* file, std::uint32_t format, const char* subject,
                                std::uint32_t priority, const SmiDate* next) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_MultiSendDocumentSimple")) return 0;
  return APL_MultiSendDocumentSimpleEx(originator, recipients, file, format, subject, priority, next, 0);
}

int APL_MultiSendDocumentSimpleExA(const char* originator, const char* const* recipients,
                                   const char* file, std::uint32_t format, const char* subject,
                                   std::uint32_t priority, const SmiDate* next,
                                   std::uint32_t user_value) {
  using namespace tpx::detail;
  const std::string oem = subject ? SfOemSubject(subject) : std::string();
  return APL_MultiSendDocumentSimpleEx(originator, recipients, file, format, subject ? oem.c_str() : nullptr,
                                       priority, next, user_value);
}

int APL_MultiSendDocumentSimpleA(const char* originator, const char* const* recipients,
                                 const char* file, std::uint32_t format, const char* subject,
                                 std::uint32_t priority, const SmiDate* next) {
  return APL_MultiSendDocumentSimpleExA(originator, recipients, file, format, subject, priority, next, 0);
}

// Sends a report on a document named by its mid. As with a send, doubtful fields are only logged;
// what stops the report is a disabled interface, a null record, or a failure to build or send the
// message.
int APL_SendReport(const t_send* record) {
  using namespace tpx::detail;
  namespace sfo = tsend_offset;
  if (!SfEnabledOrLog("APL_SendReport")) return 0;
  if (!record) return 0;
  const t_send& r = *record;
  if (!TSendCheck(r))
    Log().error("APL_SendReport: The report %lu contains corrupted structure fields",
                static_cast<unsigned long>(r.mid()));
  if (r.mid())
    Log().debug("APL_SendReport: Report mid=%lu", static_cast<unsigned long>(r.mid()));
  else
    Log().warning("APL_SendReport: Illegal mid");
  if (!SfDateValid(r, sfo::kTRec)) Log().warning("APL_SendReport: Illegal recipient time t_rec");
  const std::uint16_t success = r.u16(sfo::kSuccessCode);
  // Success codes 2 and 3 also call for a valid recipient report time; with other codes that field
  // is not examined.
  if ((success == 2 || success == 3) && !SfDateValid(r, sfo::kTRrec))
    Log().warning("APL_SendReport: Illegal recipient report time t_rrec");
  if (r.status_text().empty()) Log().warning("APL_SendReport: No status given");
  if (success == 0) Log().warning("APL_SendReport: No success code given");
  // Again a fresh record with chosen fields. Originator, recipient, file name, format and length
  // are left out, so the mid is what ties the report to its document.
  t_send t;
  SfCopy(t, r, sfo::kMid, 4);
  t.set_doc_type(TS_DOCTYPE_REPORT);
  SfCopy(t, r, sfo::kSuccessCode, 2);
  SfCopy(t, r, sfo::kField1202, 2);
  SfCopy(t, r, sfo::kReport, 20);
  SfCopy(t, r, sfo::kTRec, 8);
  SfCopy(t, r, sfo::kTRrec, 8);
  SfCopy(t, r, sfo::kStatusBlock, sfo::kStatusBlockSize);
  const std::string status = tpx::wire::GetFieldText(r.field(sfo::kStatusText), sfo::kStatusTextSize);
  // A text that fills the field has no terminator, so its length reaches kStatusTextSize. It is
  // logged, then cut to kStatusTextSize - 1 characters below; shorter texts pass unchanged.
  if (status.size() >= sfo::kStatusTextSize) {
    Log().error("APL_SendReport: The status-string of report %lu is too long, corrupting t_send",
                static_cast<unsigned long>(r.mid()));
    Log().error("APL_SendReport: Status: %s", status.c_str());
  }
  t.set_text(sfo::kStatusText, sfo::kStatusTextSize, status.substr(0, sfo::kStatusTextSize - 1));
  // The subject is copied only when there is one; an empty subject leaves the field unset in the
  // report.
  if (!r.subject().empty()) {
    Log().debug("APL_SendReport: Subject modified by report");
    SfCopy(t, r, sfo::kSubject, sfo::kSubjectSize);
  }
  SfCopy(t, r, sfo::kOptions, 4);
  SfCopy(t, r, sfo::kField880, 4);
  SfCopy(t, r, sfo::kField884, 4);
  SfCopy(t, r, sfo::kField888, 4);
  SfCopy(t, r, sfo::kPriority, 2);
  SfCopy(t, r, sfo::kCondFlag, 4);
  if (r.u32(sfo::kCondFlag))
    Log().debug("APL_SendReport: The condflag (inbox identifier) is set to %ld",
                static_cast<long>(static_cast<std::int32_t>(r.u32(sfo::kCondFlag))));
  SfCopy(t, r, sfo::kText1204, 64);
  SfCopy(t, r, sfo::kText1268, 64);
  if (r.u16(sfo::kMaxReps)) SfCopy(t, r, sfo::kMaxReps, 2);
  SfCopy(t, r, sfo::kRepx, 10);
  SfCopy(t, r, sfo::kRept, 10);
  SfCopy(t, r, sfo::kAttachmentKind, 2);
  SfCopy(t, r, sfo::kAttachment, sfo::kAttachmentSize);
  std::uint8_t* m = TSendBuildReportMessage(t);
  if (!m) {
    Log().error("APL_SendReport: Can't allocate memory for report.");
    return 0;
  }
  return SfSend(m) ? 1 : 0;
}

int APL_SendReportA(t_send record) {
  TSendAnsiToOem(record);
  return APL_SendReport(&record);
}

// Builds a report from plain values and passes it to APL_SendReport. Mid, success code and status
// are required and checked here, before a record exists.
int APL_SendReportSimple(std::uint32_t mid, std::uint16_t success_code, std::uint32_t status_id,
                         std::uint32_t options, std::uint16_t seconds_ago, std::uint16_t last_value) {
  using namespace tpx::detail;
  namespace sfo = tsend_offset;
  if (!SfEnabledOrLog("APL_SendReportSimple")) return 0;
  if (mid == 0) return Log().error("APL_SendReportSimple: No message ID given on APL_SendReportSimple"), 0;
  if (success_code == 0)
    return Log().error("APL_SendReportSimple: No message success code TS_SUCCESS_* given on APL_SendReportSimple"), 0;
  // Only the low 16 bits form the status, so 0x10000 is refused like 0.
  if ((status_id & 0xFFFF) == 0)
    return Log().error("APL_SendReportSimple: No status MST_* given on APL_SendReportSimple"), 0;
  t_send r;
  r.set_mid(mid);
  r.set_u16(sfo::kPriority, SF_DEFAULT_PRIORITY);
  r.set_u16(sfo::kSuccessCode, success_code);
  // The status lookup fills in the record. If it fails, that is logged and the report still goes
  // out with what the record holds.
  if (APL_FormatReportStatus(&r, status_id & 0xFFFF, nullptr) != MST_OK)
    Log().error("APL_SendReportSimple: An error occured during setting of status for mid=%lu",
                static_cast<unsigned long>(mid));
  r.set_u32(sfo::kOptions, options);
  SmiDate when{};
  // A non-zero value dates both times back: with 90 at 12:00:00 they become 11:58:30. With 0 only
  // t_rec is set, to the current time, and t_rrec stays unset.
  if (seconds_ago) {
    SmiDate_Now(&when);
    SmiDate_AddSeconds(&when, -static_cast<std::int32_t>(seconds_ago));
    r.set_date(sfo::kTRec, when);
    r.set_date(sfo::kTRrec, when);
  } else {
    SmiDate_Now(&when);
    r.set_date(sfo::kTRec, when);
  }
  // Travels in kField884, which APL_SendReport copies into the outgoing record.
  r.set_u32(sfo::kField884, last_value);
  return APL_SendReport(&r);
}

int APL_SendStorno(std::uint32_t mid) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_SendStorno")) return 0;
  return tpx::DocumentStorno(mid) ? 1 : 0;
}

int APL_FetchDocument(const char* address, std::uint32_t value, std::uint32_t mid) {
  using namespace tpx::detail;
  if (!SfEnabledOrLog("APL_FetchDocument")) return 0;
  if (!address) return 0;
  return tpx::DocumentFetch(address, value, mid) ? 1 : 0;
}

// In these six forms a null record gives 0 before the queue is touched, so no record is lost. No
// target is passed, so the C++ form's default applies.
int APL_DocumentGet(t_send* record) { return record && tpx::DocumentGet(*record) ? 1 : 0; }
int APL_FetchedDocumentGet(t_send* record) { return record && tpx::FetchedDocumentGet(*record) ? 1 : 0; }
int APL_ReportGet(t_send* record) { return record && tpx::ReportGet(*record) ? 1 : 0; }
int APL_DocumentGetA(t_send* record) { return record && tpx::DocumentGetA(*record) ? 1 : 0; }
int APL_FetchedDocumentGetA(t_send* record) { return record && tpx::FetchedDocumentGetA(*record) ? 1 : 0; }
int APL_ReportGetA(t_send* record) { return record && tpx::ReportGetA(*record) ? 1 : 0; }
