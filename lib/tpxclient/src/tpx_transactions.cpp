// The transaction interface: building, sending and calling transactions, answering received
// requests, and delivering received requests and answers to the host.
#include "tpxclient/tpx_transactions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_interfaces.h"
#include "foundation/char_table.h"
#include "foundation/fs_operations.h"
#include "tpx_core.h"
#include "tpx_log.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_interfaces.h"
#include "tpxclient/wire.h"

namespace tpx::detail {
namespace {

namespace txrec = transaction_record;

// Outgoing requests are checked and laid out by one builder, then either just sent or sent and
// waited on; in the waiting case the answer goes straight into the caller's outputs. Incoming
// transaction messages pass through a receive queue to AplTransaction, which separates requests
// from answers. Each is then handed to the host's callback or, without one, stored in a list and
// announced by a posted message, after which the host fetches it with a getter. A request reaches
// the host with a handle, a heap copy of its message, from which the reply is built. Sends, calls
// and replies are refused until the interface has been opened.
struct TransactionEntry {
  TransactionHandle handle = nullptr;
  std::string sender, recipient, query;
  std::uint32_t attachment_type = 0;
  std::string attachment;
};

struct TransactionReplyEntry {
  // The address that gave the answer, taken from the record's recipient field; requesting comes
  // from its sender field, because a reply leaves both as they were in the request.
  std::string answering, requesting;
  std::uint32_t status = 0;
  std::string query;
  // The id from the answer's header. A reply copies it from the request, so a host that sent with
  // call_id 7 finds 7 here and can match the two.
  std::uint32_t call_id = 0;
  std::uint32_t attachment_type = 0;
  // Holds the file name for a file attachment and the raw bytes for data. It is a copy, since the
  // message it came from does not stay around until a getter is called.
  std::string attachment;
};

// Shared by the host's threads and the receive queue. The two lists have their own mutexes, and no
// path here holds two of the three at once, so there is no lock order to respect; keep it that way
// when adding code.
struct TransactionState {
  std::mutex mutex;  // guards the flags, callbacks and target
  // Atomic so that each send, call and received message can test it without taking the mutex.
  std::atomic<bool> enabled{false};  // written under the mutex, read without it
  TransactionReceiveProc receive = nullptr;
  TransactionReceiveReplyProc receive_reply = nullptr;
  MessageTarget target;

  std::mutex requests_mutex;
  // Oldest entry first: deliveries append at the back and TransactionGet takes from the front.
  // Each entry carries a handle that the host still has to answer.
  std::deque<TransactionEntry> requests;
  std::mutex replies_mutex;
  std::deque<TransactionReplyEntry> replies;
};

// The object is allocated once, on first use, and is not destroyed, so a queue thread still
// running at process exit finds its mutexes and lists intact.
TransactionState& Transactions() {
  static TransactionState* s = new TransactionState();  // queue threads may outlive statics
  return *s;
}

// Consulted only for queries handed to callbacks. The getters ignore it, because there the host
// chooses by calling the plain or the A variant.
std::atomic<bool> g_ansi_conversion{false};

// The caller passes its own public name, so the log shows which entry point was refused.
bool TransactionEnabledOrLog(const char* function) {
  if (TransactionInterfaceEnabled()) return true;
  Log().error("%s: Can't send: transaction interface not enabled", function);
  return false;
}

// Validates the attachment of a send or a reply; `prefix` names the function in the texts.
// For a file the length becomes the file's size.
bool TransactionCheckAttachment(const char* prefix, std::uint32_t mode, const void* attachment,
                                std::uint32_t& length) {
  // The length is checked only in data mode. In file mode the caller's value is replaced, and
  // without an attachment it is not looked at.
  switch (mode) {
    case APL_TRANSACTION_NONE:
      return true;
    case APL_TRANSACTION_FILE: {
      if (!attachment) {
        Log().warning("%s: pvOptionalBinary=0 in FILE mode", prefix);
        return false;
      }
      const char* name = static_cast<const char*>(attachment);
      if (!Vo::FsFileExists(name)) {
        Log().warning("%s: File referenced in pvOptionalBinary does not exist", prefix);
        return false;
      }
      const std::int32_t size = Vo::FsGetFileSize(name);
      // The size is signed, so a negative result must not be cast directly: -1 would turn into
      // 4294967295. It becomes 0 instead. An empty file is therefore accepted with length 0, while
      // a data attachment of length 0 is refused below.
      length = size > 0 ? static_cast<std::uint32_t>(size) : 0;
      return true;
    }
    case APL_TRANSACTION_DATA:
      // Both ends matter: the smallest accepted length is 1 and the largest is
      // APL_TRANSACTION_DATA_MAX itself.
      if (length == 0 || length > APL_TRANSACTION_DATA_MAX) {
        Log().warning("%s: Illegal size for dwOptionalLength in mode data: %d", prefix,
                      static_cast<int>(length));
        return false;
      }
      if (!attachment) {
        Log().warning("%s: pvOptionalBinary=0 in DATA mode", prefix);
        return false;
      }
      return true;
    default:
      Log().warning("%s: Illegal value for dwOptionalMode: %d", prefix, static_cast<int>(mode));
      return false;
  }
}

// The message of a transaction: the record first, the attachment (if any) second.
std::uint8_t* TransactionMessage(const char* sender, const char* recipient,
                                 std::uint16_t smi_mode, std::uint32_t call_id,
                                 const std::uint8_t* record, std::uint32_t mode,
                                 const void* attachment, std::uint32_t length) {
  // With a single object, the generated message already has its header and object head, so only
  // the record's bytes remain to be copied in behind them. The result is allocated and belongs to
  // the caller, who must expect null.
  if (mode == APL_TRANSACTION_NONE) {
    std::uint8_t* m = SMI_GenHeader(sender, recipient, 0, SMI_TRANSACTION, smi_mode,
                                    call_id, SMI_OBJTAG_TRANSACTION, txrec::kSize);
    if (m) std::memcpy(m + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE, record, txrec::kSize);
    return m;
  }
  SMI_OBJDESC objects[2];
  objects[0].tag = SMI_OBJTAG_TRANSACTION;
  objects[0].length = txrec::kSize;
  objects[0].data = record;
  objects[1].tag = SMI_OBJTAG_BINARYBLOB;
  objects[1].length = length;
  // The type tells the receiver how to read the payload: for a file, data is its name and length
  // the file's size; for data, they are the bytes and their count.
  objects[1].type = mode == APL_TRANSACTION_FILE ? SMI_OBJTYPE_FILE : SMI_OBJTYPE_DATA;
  objects[1].data = attachment;
  return SMI_GenObject(sender, recipient, 0, SMI_TRANSACTION, smi_mode, call_id, 2,
                       objects);
}

// A transaction request: written into `buffer` (SMI_MAX_SIZE bytes, when given) if it carries no
// attachment, allocated into `owned` otherwise; null (logged) when a field is bad.
const std::uint8_t* AplTransactionBuildSend(const char* recipient, std::uint32_t call_id, const char* query,
                                            std::uint32_t mode, const void* attachment, std::uint32_t length,
                                            std::uint8_t* buffer, SmiMessagePtr& owned) {
  if (!recipient) {
    Log().warning("AplTransactionBuildSend: pszRecipient=0");
    return nullptr;
  }
  // Each text is measured once; the fields it goes to are zero already.
  const std::size_t recipientLength = strnlen(recipient, SMI_ADDRESS_SIZE);
  // strnlen stops at the field size, so reaching it means that no terminator was found within the
  // field. Refusing that case keeps at least one zero byte after the address.
  if (recipientLength >= SMI_ADDRESS_SIZE) {
    Log().warning("AplTransactionBuildSend: pszRecipient too long");
    return nullptr;
  }
  // Service-provider addresses pass unparsed.
  if (!Adress_HasPrefix(recipient) && std::strncmp(recipient, "TPX:", 4) != 0) {
    Log().warning("AplTransactionBuildSend: pszRecipient: address syntax invalid");
    return nullptr;
  }
  if (!query) {
    Log().warning("AplTransactionBuildSend: pszQuery=0");
    return nullptr;
  }
  const std::size_t queryLength = strnlen(query, txrec::kQuerySize);
  // With the 512-byte query field, a text of 511 characters passes and leaves one byte for the
  // terminator. One of 512 or more measures as 512 and is refused.
  if (queryLength >= txrec::kQuerySize) {
    Log().warning("AplTransactionBuildSend: pszQuery too long");
    return nullptr;
  }
  if (queryLength == 0) {
    Log().warning("AplTransactionBuildSend: pszQuery empty");
    return nullptr;
  }
  // This must come before the message is built, since in file mode it replaces length with the
  // file's size, which then goes into the attachment object.
  if (!TransactionCheckAttachment("AplTransactionBuildSend", mode, attachment, length)) return nullptr;
  char self[ADDRESS_SIZE];
  const std::size_t selfLength = copy_user_address(self);
  // Without attachment the record is written in place, after the message's header and object head.
  const bool inPlace = buffer && mode == APL_TRANSACTION_NONE;
  // Deliberately left unset here; it is zeroed below only when it is used, so the in-place path
  // does not pay for it.
  std::array<std::uint8_t, txrec::kSize> own;
  std::uint8_t* record = own.data();
  if (inPlace) {
    if (SMI_FillHeader(buffer, SMI_MAX_SIZE, std::string_view(self, selfLength),
                       std::string_view(recipient, recipientLength), 0, SMI_TRANSACTION, SMI_REQUEST, call_id,
                       SMI_OBJTAG_TRANSACTION, txrec::kSize) == 0) {
      Log().error("AplTransactionBuildSend: No memory during transaction allocation");
      return nullptr;
    }
    // The record starts right behind the header and the object head, the same offset that
    // TransactionMessage uses for a message without attachment.
    record = buffer + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE;  // zeroed with the message
  } else {
    own.fill(0);
  }
  // The three copies leave out the terminators. The fields still end properly because the record
  // was zeroed and each length was checked to be below its field size.
  std::memcpy(record + txrec::kSender, self, selfLength);
  std::memcpy(record + txrec::kRecipient, recipient, recipientLength);
  std::memcpy(record + txrec::kQuery, query, queryLength);
  // Here owned stays empty and the message lives in the caller's buffer, so the buffer must not be
  // reused before the message is sent.
  if (inPlace) return buffer;
  owned.reset(TransactionMessage(self, recipient, SMI_REQUEST, call_id, record, mode, attachment, length));
  if (!owned)
    Log().error(mode == APL_TRANSACTION_NONE
                    ? "AplTransactionBuildSend: No memory during transaction allocation"
                    : "AplTransactionBuildSend: No memory during transaction object allocation");
  // The pointer is only borrowed from owned, so the caller has to keep owned alive until the send
  // or call has returned.
  return owned.get();
}

// The first object with the tag: its type, payload and length (a file object's payload is its
// name, and its length the file's size).
struct TransactionAttachment {
  std::uint32_t type = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t payload_length = 0;  // bytes present at data
};

TransactionAttachment FindTransactionAttachment(const std::uint8_t* message, std::size_t size) {
  TransactionAttachment a;
  const std::uint8_t* object = SMI_FindObject(message, size, SMI_OBJTAG_BINARYBLOB);
  // Without such an object the default result goes back: type 0, null data, both lengths 0. Users
  // test data for null to see that there is no attachment.
  if (!object) return a;
  const SmiObjectHead head = SmiObjectHead::Read(object);
  a.type = head.type;
  a.data = object + SMI_OBJECT_HEAD_SIZE;
  a.length = head.length;
  // For a file the head's length says how big the file is, not how many bytes the message holds.
  // For a name that refers to a 5000-byte file, length is 5000 while payload_length is
  // SMI_FILENAME_SIZE; copying by length would run past the name.
  a.payload_length = head.type == SMI_OBJTYPE_FILE ? static_cast<std::uint32_t>(SMI_FILENAME_SIZE) : head.length;
  return a;
}

// Copies a queued attachment into the caller's buffer (bounded by *length when given).
void CopyTransactionAttachment(const std::string& stored, bool as_text, void* out, std::uint32_t* length) {
  // A file name is copied with its terminator, which c_str() provides. The name "a.txt" needs 6
  // bytes: a buffer of 20 receives all 6, a buffer of 3 receives "a.t" without a terminator, and
  // the length reported is 5 in both cases.
  const std::size_t need = stored.size() + (as_text ? 1 : 0);
  if (out) {
    const std::size_t n = length && *length ? std::min<std::size_t>(*length, need) : need;
    std::memcpy(out, stored.c_str(), n);
  }
  // Reports the stored size, not the number of bytes copied, and does so even when out is null. A
  // value above the buffer's size tells the caller that the attachment was cut.
  if (length) *length = static_cast<std::uint32_t>(stored.size());
}

// Cuts a text that is too long and always terminates what it writes: with size 512, a text of 600
// characters gives 511 and a zero. The size must be at least 1, as size - 1 would wrap around for
// 0. A null output is skipped, which lets the getters take optional pointers.
void CopyText(char* out, std::size_t size, const std::string& text) {
  if (!out) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string StoredAttachment(const TransactionAttachment& a) {
  if (!a.data) return {};
  if (a.type == SMI_OBJTYPE_FILE)
    return tpx::wire::GetFieldText(a.data, SMI_FILENAME_SIZE);
  // Built from pointer and count, so zero bytes inside the data are kept.
  return std::string(reinterpret_cast<const char*>(a.data), a.payload_length);
}

// Works on a copy, so the conversion touches only what the callback sees. Queued entries keep the
// text as received, and the A getters convert it later.
std::string CallbackQuery(const std::string& query) {
  char buffer[txrec::kQuerySize] = {};
  CopyText(buffer, sizeof buffer, query);
  if (g_ansi_conversion.load()) CharTable::OemToAnsiInPlace(buffer);
  return buffer;
}

// Queues an entry for the getters and posts its code; false when the target is not usable.
template <class Entry>
bool TransactionQueueAndPost(std::mutex& mutex, std::deque<Entry>& list, Entry entry, const MessageTarget& target,
                             std::uint32_t code) {
  if (!TargetUsable(target)) return false;
  {
    std::lock_guard lock(mutex);
    // The entry is in the list, and the mutex released, before the message is posted. A host
    // thread that wakes at once and calls the getter thus finds the entry and does not wait for
    // the lock.
    list.push_back(std::move(entry));
  }
  target.Post(code, 1);
  return true;
}

// Delivery of a request; false when nobody took it (the handle is then freed).
bool AplTransactionDeliverRequest(TransactionHandle handle, const std::string& sender,
                                  const std::string& recipient, const std::string& query,
                                  const TransactionAttachment& a) {
  TransactionState& s = Transactions();
  std::unique_lock lock(s.mutex);
  const TransactionReceiveProc callback = s.receive;
  const MessageTarget target = s.target;
  // The callback and target are copied under the lock and used after it is released. A host that
  // opens or closes the interface from inside its callback would otherwise block on the mutex this
  // thread holds.
  lock.unlock();
  if (!callback)
    return TransactionQueueAndPost(s.requests_mutex, s.requests,
                                   TransactionEntry{handle, sender, recipient, query, a.type, StoredAttachment(a)},
                                   target, TPX_RECEIVED_TRANSACTION);
  // The text pointers belong to strings that last only for this call, so the callback must copy
  // what it wants to keep. The attachment pointer leads into the handle and stays valid until the
  // handle is freed.
  callback(handle, sender.c_str(), recipient.c_str(), CallbackQuery(query).c_str(), a.type, a.data, a.length);
  return true;
}

// Works like the delivery of a request but without a handle, as an answer is not answered again.
// In the callback case the attachment points into the received message, so the host must copy it
// before returning. AplTransaction ignores the result: an answer that nobody takes is simply
// dropped.
bool AplTransactionDeliverReply(const std::string& answering, const std::string& requesting,
                                std::uint32_t status, const std::string& query,
                                std::uint32_t call_id, const TransactionAttachment& a) {
  TransactionState& s = Transactions();
  std::unique_lock lock(s.mutex);
  const TransactionReceiveReplyProc callback = s.receive_reply;
  const MessageTarget target = s.target;
  lock.unlock();
  if (!callback)
    return TransactionQueueAndPost(
        s.replies_mutex, s.replies,
        TransactionReplyEntry{answering, requesting, status, query, call_id, a.type, StoredAttachment(a)}, target,
        TPX_RECEIVED_TRANSACTION_REPLY);
  callback(answering.c_str(), requesting.c_str(), status, CallbackQuery(query).c_str(), call_id, a.type, a.data,
           a.length);
  return true;
}

// What a synchronous transaction call gives its caller, taken straight from the answer message
// by the thread that delivers it: the record's status and query, the attachment's type and bytes.
// The caller's outputs are written only when the answer carries a whole transaction record.
class TransactionCallAnswer final : public AnswerTaker {
 public:
  // Keeps the caller's pointers and writes nothing yet. Each may be null, which means that this
  // part of the answer is not wanted.
  TransactionCallAnswer(std::uint32_t* status, char* query, std::uint16_t* attachment_type, void* attachment,
                        std::uint32_t* attachment_length)
      : status_(status),
        query_(query),
        attachment_type_(attachment_type),
        attachment_(attachment),
        attachment_length_(attachment_length) {}

  void Take(const std::uint8_t* message) override {
    std::uint32_t record_length = 0;
    const std::uint8_t* record =
        SMI_GetObjectData(message, SMI_MAX_SIZE, SMI_OBJTAG_TRANSACTION, &record_length);
    // A missing or short record leaves whole_ false and the outputs untouched. The call itself may
    // have succeeded, so APL_TransactionCallEx asks Whole() afterwards to notice this case.
    if (!record || record_length < txrec::kSize) return;
    whole_ = true;
    if (status_) *status_ = tpx::wire::GetU32(record + txrec::kStatus);
    if (query_) {
      // Copies the whole field whatever the text's length, so the caller's buffer must hold
      // kQuerySize bytes. The last byte is then forced to zero in case the sender filled the field
      // completely.
      std::memcpy(query_, record + txrec::kQuery, txrec::kQuerySize);
      query_[txrec::kQuerySize - 1] = '\0';
    }
    const TransactionAttachment a = FindTransactionAttachment(message, SMI_MAX_SIZE);
    // An answer without attachment leaves the type and length outputs as the caller set them.
    if (!a.data) return;
    if (attachment_type_) *attachment_type_ = static_cast<std::uint16_t>(a.type);
    // The length works both ways: capacity going in, full length coming out. With a buffer of 100
    // bytes and 250 bytes of data, 100 are copied and 250 is reported. For a file, the name is
    // copied and the file's size is reported.
    if (attachment_ && attachment_length_ && *attachment_length_) {
      std::memcpy(attachment_, a.data, std::min(*attachment_length_, a.payload_length));
      *attachment_length_ = a.length;
    }
  }
  // The answer carried a whole transaction record (its parts are in the outputs).
  bool Whole() const { return whole_; }

 private:
  std::uint32_t* status_;
  char* query_;
  std::uint16_t* attachment_type_;
  void* attachment_;
  std::uint32_t* attachment_length_;
  bool whole_ = false;
};

// Converts a query into a 512-byte buffer; false (no log) when it does not fit.
bool TransactionQueryToOem(const char* query, char (&buffer)[txrec::kQuerySize], const char*& out) {
  // A null query is passed on unchanged and counts as success, so that the function called next
  // refuses it and logs the reason. Otherwise out points into buffer, which must live as long as
  // out is used.
  out = query;
  if (!query) return true;
  if (std::strlen(query) + 1 > txrec::kQuerySize) return false;
  CharTable::AnsiToOem(query, buffer);
  out = buffer;
  return true;
}

// Connects the transaction functions to the common ClientInterface calls. It accepts messages
// through Take and lets its own queue run AplTransaction on them, so host callbacks are not run
// from within Take.
class TransactionInterface final : public ClientInterface {
 public:
  void Open(const StartupContext& ctx) override { AplOpenTransactionInterface(ctx.module, ctx.target); }
  void Close() override { AplCloseTransactionInterface(); }
  bool CreateQueue() override {
    if (queue_.Start()) return true;
    Log().error("applet_startup: TransactionQue::CreateInstance() failed");
    SetError(8);
    return false;
  }
  void CleanupQueue() override { queue_.Cleanup(); }
  bool Take(std::uint32_t request_type, const std::uint8_t* message) override {
    // A message of another type, or one arriving while the interface is closed, is declined with
    // false and not queued.
    if (request_type != SMI_TRANSACTION || !TransactionInterfaceEnabled()) return false;
    // Passes on a full SMI_MAX_SIZE bytes, so message must point to that many readable bytes.
    // AplTransaction in turn counts on blocks of this size when it copies one into a handle.
    queue_.Push(message, SMI_MAX_SIZE);
    return true;
  }
  void Retarget(const StartupContext& ctx) override {
    // Closing has to come first: opening an interface that is already enabled returns early and
    // would keep the old target. Answers still waiting in the list are lost on the way.
    AplCloseTransactionInterface();
    AplOpenTransactionInterface(ctx.module, ctx.target);
  }

 private:
  ReceiveQueue queue_{"TransactionQue", [](ReceiveQueue::Block& m) { AplTransaction(m); }};
};

}  // namespace

// GetModuleHandleA(nullptr) yields the module of the process's executable, so a host that names no
// module has its callbacks looked up there.
HMODULE HostModule(HMODULE module) { return module ? module : GetModuleHandleA(nullptr); }

// Callbacks win over messages: the target is tested only when they are not available. False means
// that the host cannot be reached either way, and the interface then stays disabled.
bool ChooseInterfaceMode(const char* name, bool callbacks, const MessageTarget& target) {
  if (callbacks) {
    Log().debug("%s Interface in callback mode", name);
    return true;
  }
  if (TargetUsable(target)) {
    Log().debug("%s Interface in message mode", name);
    return true;
  }
  Log().debug("%s Interface disabled", name);
  return false;
}

bool TransactionInterfaceEnabled() { return Transactions().enabled.load(); }

void AplTransaction(ReceiveQueue::Block& message) {
  // Checked again although Take has done so, because the interface may have been closed while the
  // message waited in the queue.
  if (!TransactionInterfaceEnabled()) {
    Log().warning("tpxapi_internal::AplTransaction: received transaction, but transaction interface is not enabled");
    return;
  }
  std::uint32_t record_length = 0;
  const std::uint8_t* record =
      SMI_GetObjectData(message.data(), message.size(), SMI_OBJTAG_TRANSACTION, &record_length);
  // The length test ensures that the fixed field offsets used below all lie inside the record.
  if (!record || record_length < txrec::kSize) {
    Log().error("AplTransaction: Bad object structure SMI_TRANSACTION");
    return;
  }
  SmiHeader head;
  SmiHeader::Read(message.data(), message.size(), head);
  if (head.mode == SMI_ANSWER) {
    const TransactionAttachment a = FindTransactionAttachment(message.data(), message.size());
    // The fields look swapped but are not: the record still carries the addresses of the original
    // request, so its recipient is the one who answered and its sender the one who asked.
    AplTransactionDeliverReply(tpx::wire::GetFieldText(record + txrec::kRecipient, SMI_ADDRESS_SIZE),
                               tpx::wire::GetFieldText(record + txrec::kSender, SMI_ADDRESS_SIZE),
                               tpx::wire::GetU32(record + txrec::kStatus),
                               tpx::wire::GetFieldText(record + txrec::kQuery, txrec::kQuerySize), head.call_id, a);
    return;
  }
  // The handle is a copy of the request; the attachment handed on points into it.
  auto* handle = static_cast<std::uint8_t*>(std::malloc(SMI_MAX_SIZE));
  if (!handle) {
    Log().error("AplTransaction: No memory for the transaction handle");
    return;
  }
  std::memcpy(handle, message.data(), SMI_MAX_SIZE);
  // The record and the attachment are looked up again in the copy, so that the pointers given to
  // the host lead into the handle and not into the queue's block, which it does not own. The
  // record was already found in the same bytes above.
  const std::uint8_t* r = SMI_GetObjectData(handle, SMI_MAX_SIZE, SMI_OBJTAG_TRANSACTION);
  const TransactionAttachment a = FindTransactionAttachment(handle, SMI_MAX_SIZE);
  if (!AplTransactionDeliverRequest(handle, tpx::wire::GetFieldText(r + txrec::kSender, SMI_ADDRESS_SIZE),
                                    tpx::wire::GetFieldText(r + txrec::kRecipient, SMI_ADDRESS_SIZE),
                                    tpx::wire::GetFieldText(r + txrec::kQuery, txrec::kQuerySize), a)) {
    // Nobody can ever answer it: the handle goes with the request.
    Log().warning("AplTransaction: no callback and no target for the request; dropped");
    // From here on the handle has one owner. After a successful delivery it is the host, which
    // gives it back through a reply; only an untaken request is freed on this side.
    std::free(handle);
  }
}

// Like the transaction state, the object is created once and not destroyed, so its queue does not
// go away during static destruction.
ClientInterface& TransactionInterfaceObject() {
  static TransactionInterface* iface = new TransactionInterface();
  return *iface;
}

}  // namespace tpx::detail

namespace tpx {

using namespace detail;

// Applies to the whole process and takes effect with the next callback, since the flag is read
// anew for each delivery. The result is the value just set, not the previous one.
bool ansi_conversion(bool on) {
  g_ansi_conversion.store(on);
  return on;
}

bool ansi_conversion() { return g_ansi_conversion.load(); }

bool AplOpenTransactionInterface(HMODULE module, const MessageTarget& target) {
  TransactionState& s = Transactions();
  std::lock_guard lock(s.mutex);
  // A second open without a close in between succeeds but changes nothing: the target and
  // callbacks of the first one stay.
  if (s.enabled) return true;
  s.target = target;
  const HMODULE host = HostModule(module);
  s.receive = LookUpExport<TransactionReceiveProc>(host, "APL_PrivTransactionReceive");
  s.receive_reply = LookUpExport<TransactionReceiveReplyProc>(host, "APL_PrivTransactionReceiveReply");
  // Set last, after the target and callbacks are in place, because other threads read the flag
  // without the lock. Callback mode requires both exports; finding only one makes the result
  // depend on the target.
  s.enabled = ChooseInterfaceMode("Transaction", s.receive && s.receive_reply, target);
  return s.enabled.load();
}

void AplCloseTransactionInterface() {
  TransactionState& s = Transactions();
  {
    std::lock_guard lock(s.mutex);
    // New sends and deliveries are refused from here on. A delivery that has already copied its
    // callback still completes, so the host may get one more call after the close.
    s.enabled = false;
    s.receive = nullptr;
    s.receive_reply = nullptr;
  }
  {
    std::lock_guard lock(s.replies_mutex);
    // Writes one warning for each answer the host never fetched, so that the loss shows in the
    // log.
    for (std::size_t i = 0; i < s.replies.size(); ++i)
      Log().warning("AplCloseTransactionInterface: removed entry");
    s.replies.clear();
  }
  Log().debug("Interface closed");
}

// Returns false only when no request is waiting. The address buffers must hold SMI_ADDRESS_SIZE
// bytes and the query buffer kQuerySize; null skips an output.
bool TransactionGet(TransactionHandle* handle, char* sender, char* recipient, char* query,
                    std::uint32_t* attachment_type, void* attachment, std::uint32_t* attachment_length) {
  TransactionState& s = Transactions();
  std::optional<TransactionEntry> e;
  {
    std::lock_guard lock(s.requests_mutex);
    if (s.requests.empty()) return false;
    // The entry leaves the list before anything is copied out, so the mutex is held only briefly.
    // It also means that a call just to learn the attachment's length uses the entry up; it cannot
    // be fetched again.
    e = std::move(s.requests.front());
    s.requests.pop_front();
  }
  if (handle) *handle = e->handle;
  CopyText(sender, SMI_ADDRESS_SIZE, e->sender);
  CopyText(recipient, SMI_ADDRESS_SIZE, e->recipient);
  CopyText(query, txrec::kQuerySize, e->query);
  if (attachment_type) *attachment_type = e->attachment_type;
  CopyTransactionAttachment(e->attachment, e->attachment_type == SMI_OBJTYPE_FILE, attachment, attachment_length);
  return true;
}

bool TransactionGetA(TransactionHandle* handle, char* sender, char* recipient, char* query,
                     std::uint32_t* attachment_type, void* attachment, std::uint32_t* attachment_length) {
  if (!TransactionGet(handle, sender, recipient, query, attachment_type, attachment, attachment_length))
    return false;
  // Converts in the caller's own buffer, and only after a successful get, as otherwise nothing has
  // been written to it.
  if (query) CharTable::OemToAnsiInPlace(query);
  return true;
}

// The counterpart of TransactionGet for answers, with the same buffer sizes and the same one-time
// removal. An answer awaited by APL_TransactionCallEx is written directly to that caller's outputs
// by its answer taker.
bool TransactionGetReply(char* answering, char* requesting, std::uint32_t* status, char* query,
                         std::uint32_t* call_id, std::uint32_t* attachment_type, void* attachment,
                         std::uint32_t* attachment_length) {
  TransactionState& s = Transactions();
  std::optional<TransactionReplyEntry> e;
  {
    std::lock_guard lock(s.replies_mutex);
    if (s.replies.empty()) return false;
    e = std::move(s.replies.front());
    s.replies.pop_front();
  }
  CopyText(answering, SMI_ADDRESS_SIZE, e->answering);
  CopyText(requesting, SMI_ADDRESS_SIZE, e->requesting);
  if (status) *status = e->status;
  CopyText(query, txrec::kQuerySize, e->query);
  if (call_id) *call_id = e->call_id;
  if (attachment_type) *attachment_type = e->attachment_type;
  CopyTransactionAttachment(e->attachment, e->attachment_type == SMI_OBJTYPE_FILE, attachment, attachment_length);
  return true;
}

bool TransactionGetReplyA(char* answering, char* requesting, std::uint32_t* status, char* query,
                          std::uint32_t* call_id, std::uint32_t* attachment_type, void* attachment,
                          std::uint32_t* attachment_length) {
  if (!TransactionGetReply(answering, requesting, status, query, call_id, attachment_type, attachment,
                           attachment_length))
    return false;
  if (query) CharTable::OemToAnsiInPlace(query);
  return true;
}

}  // namespace tpx


// Returns 1 once the message has been handed over and does not wait for an answer. That arrives
// later through the callback or TransactionGetReply, carrying the same call_id.
int APL_TransactionSend(const char* recipient, std::uint32_t call_id, const char* query,
                        std::uint32_t mode, const void* attachment, std::uint32_t length) {
  using namespace tpx::detail;
  if (!TransactionEnabledOrLog("APL_TransactionSend")) return 0;
  SmiMessagePtr owned;
  // A request without attachment is built where the send frame takes it.
  const std::uint8_t* m =
      AplTransactionBuildSend(recipient, call_id, query, mode, attachment, length, OutgoingMessageRoom(), owned);
  return m && tpx::send(m, 0) ? 1 : 0;
}

// Uses call id 0, so answers to several such requests cannot be told apart by their id. The check
// is made here as well so that the log names this function.
int APL_TransactionSendSimple(const char* recipient, const char* query) {
  using namespace tpx::detail;
  if (!TransactionEnabledOrLog("APL_TransactionSendSimple")) return 0;
  return APL_TransactionSend(recipient, 0, query);
}

int APL_TransactionSendA(const char* recipient, std::uint32_t call_id, const char* query,
                         std::uint32_t mode, const void* attachment, std::uint32_t length) {
  using namespace tpx::detail;
  char buffer[transaction_record::kQuerySize];
  const char* oem = nullptr;
  // A query that does not fit ends here with 0 and no log entry, before the interface check. A
  // null query goes on and is logged by the builder.
  if (!TransactionQueryToOem(query, buffer, oem)) return 0;
  return APL_TransactionSend(recipient, call_id, oem, mode, attachment, length);
}

int APL_TransactionSendSimpleA(const char* recipient, const char* query) {
  using namespace tpx::detail;
  return APL_TransactionSendA(recipient, 0, query);
}

int APL_TransactionReply(TransactionHandle handle, std::uint32_t status, const char* query,
                         std::uint32_t mode, const void* attachment, std::uint32_t length) {
  using namespace tpx::detail;
  namespace txrec = transaction_record;
  if (!TransactionEnabledOrLog("APL_TransactionReply")) return 0;
  if (!handle) {
    Log().error("APL_TransactionReply: Invalid HANDLE, hSmiTransaction=0");
    return 0;
  }
  // The handle is consumed whatever happens: it is the host's only reference to the request.
  std::unique_ptr<std::uint8_t, decltype(&std::free)> request(static_cast<std::uint8_t*>(handle), &std::free);
  std::uint32_t record_length = 0;
  const std::uint8_t* received =
      SMI_GetObjectData(request.get(), SMI_MAX_SIZE, SMI_OBJTAG_TRANSACTION, &record_length);
  if (!received || record_length < txrec::kSize) {
    Log().error("APL_TransactionReply: Invalid HANDLE, hSmiTransaction does not reveal transaction information");
    return 0;
  }
  // Starts from the received record so that both addresses carry over; only query and status are
  // replaced. AplTransaction on the other side relies on this when it names the answering and
  // requesting parties.
  std::vector<std::uint8_t> record(received, received + txrec::kSize);
  if (!query) {
    Log().warning("APL_TransactionReply: pszQuery=0");
    return 0;
  }
  // Allows up to 511 characters, as for a request. An empty query is accepted here, though a
  // request refuses it.
  if (std::strlen(query) >= txrec::kQuerySize) {
    Log().warning("APL_TransactionReply: pszQuery too long");
    return 0;
  }
  if (!TransactionCheckAttachment("APL_TransactionReply", mode, attachment, length)) return 0;
  tpx::wire::PutFieldText(record.data() + txrec::kQuery, txrec::kQuerySize, query);
  tpx::wire::PutU32(record.data() + txrec::kStatus, status);
  SmiHeader head;
  // Read for the call id alone: the answer must repeat the request's id so that the requester can
  // match it.
  SmiHeader::Read(request.get(), SMI_MAX_SIZE, head);
  const std::string sender = tpx::wire::GetFieldText(record.data() + txrec::kSender, SMI_ADDRESS_SIZE);
  const std::string recipient = tpx::wire::GetFieldText(record.data() + txrec::kRecipient, SMI_ADDRESS_SIZE);
  SmiMessagePtr answer(TransactionMessage(sender.c_str(), recipient.c_str(), SMI_ANSWER, head.call_id, record.data(),
                                          mode, attachment, length));
  if (!answer) {
    Log().error(mode == APL_TRANSACTION_NONE ? "APL_TransactionReply: No memory during transaction allocation"
                                             : "APL_TransactionReply: No memory during transaction object allocation");
    return 0;
  }
  return tpx::send(answer.get(), 0) ? 1 : 0;
}

// Takes query before status, the other way round from APL_TransactionReply, so the two are
// exchanged in the call below.
int APL_TransactionReplySimple(TransactionHandle handle, const char* query, std::uint32_t status) {
  using namespace tpx::detail;
  return APL_TransactionReply(handle, status, query);
}

int APL_TransactionReplyA(TransactionHandle handle, std::uint32_t status, const char* query,
                          std::uint32_t mode, const void* attachment, std::uint32_t length) {
  using namespace tpx::detail;
  char buffer[transaction_record::kQuerySize];
  const char* oem = nullptr;
  if (!TransactionQueryToOem(query, buffer, oem)) {
    std::free(handle);  // an answer that cannot be built still ends the request's life here
    return 0;
  }
  return APL_TransactionReply(handle, status, oem, mode, attachment, length);
}

int APL_TransactionReplySimpleA(TransactionHandle handle, const char* query, std::uint32_t status) {
  using namespace tpx::detail;
  return APL_TransactionReplyA(handle, status, query);
}

int APL_TransactionCallEx(const char* recipient, std::uint32_t call_id, const char* query,
                          std::uint32_t mode, const void* attachment, std::uint32_t length,
                          std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                          std::uint32_t* timed_out, std::uint16_t* attachment_type,
                          void* out_attachment, std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  namespace txrec = transaction_record;
  // Cleared before any check, so a caller that reads it after an early failure does not mistake
  // that for a timeout.
  if (timed_out) *timed_out = 0;
  if (!TransactionEnabledOrLog("APL_TransactionCallEx")) return 0;
  // A request without attachment is built where the send frame takes it.
  SmiMessagePtr owned;
  const std::uint8_t* m =
      AplTransactionBuildSend(recipient, call_id, query, mode, attachment, length, OutgoingMessageRoom(), owned);
  if (!m) return 0;
  // The answer's parts go from the answer message straight into the outputs.
  TransactionCallAnswer answer(status, answer_query, attachment_type, out_attachment, attachment_length);
  if (!Call(m, nullptr, timeout_ms, &answer)) {
    if (tpx::last_error() == 20009) {
      Log().error("APL_TransactionCallEx: tpx::call() timed out");
      // Reports the waiting time itself and not a plain 1: a call that gives up after 5000 ms
      // stores 5000. Other failures leave the 0 from above.
      if (timed_out) *timed_out = timeout_ms;
    } else {
      Log().error("APL_TransactionCallEx: tpx::call() failed (%u)", tpx::last_error());
    }
    return 0;
  }
  if (!answer.Whole()) {
    Log().error("APL_TransactionCallEx: Bad object structure SMI_TRANSACTION");
    return 0;
  }
  return 1;
}

int APL_TransactionCall(const char* recipient, std::uint32_t call_id, const char* query,
                        std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                        std::uint32_t* timed_out) {
  using namespace tpx::detail;
  // The null attachment outputs make the answer taker pass over any attachment in the answer;
  // status and query are still delivered.
  return APL_TransactionCallEx(recipient, call_id, query, 0, nullptr, 0, timeout_ms, status,
                               answer_query, timed_out, nullptr, nullptr, nullptr);
}

int APL_TransactionCallSimple(const char* recipient, const char* query, std::uint32_t timeout_ms,
                              std::uint32_t* status, char* answer_query, std::uint32_t* timed_out) {
  using namespace tpx::detail;
  return APL_TransactionCall(recipient, 0, query, timeout_ms, status, answer_query, timed_out);
}

int APL_TransactionCallSimpleExA(const char* recipient, const char* query, std::uint32_t timeout_ms,
                                 std::uint32_t* status, char* answer_query, std::uint32_t* timed_out,
                                 std::uint16_t* attachment_type, void* out_attachment,
                                 std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  return APL_TransactionCallEx(recipient, 0, query, 0, nullptr, 0, timeout_ms, status, answer_query,
                               timed_out, attachment_type, out_attachment, attachment_length);
}

int APL_TransactionCallExA(const char* recipient, std::uint32_t call_id, const char* query,
                           std::uint32_t mode, const void* attachment, std::uint32_t length,
                           std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                           std::uint32_t* timed_out, std::uint16_t* attachment_type,
                           void* out_attachment, std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  char buffer[transaction_record::kQuerySize];
  const char* oem = nullptr;
  if (!TransactionQueryToOem(query, buffer, oem)) return 0;
  const int ok = APL_TransactionCallEx(recipient, call_id, oem, mode, attachment, length, timeout_ms, status,
                                       answer_query, timed_out, attachment_type, out_attachment,
                                       attachment_length);
  // Converts the answer only after success, since a failed call may have left the caller's buffer
  // unwritten. The request's query was converted into a local buffer, so the caller's text is not
  // changed.
  if (ok && answer_query) CharTable::OemToAnsiInPlace(answer_query);
  return ok;
}

int APL_TransactionCallA(const char* recipient, std::uint32_t call_id, const char* query,
                         std::uint32_t timeout_ms, std::uint32_t* status, char* answer_query,
                         std::uint32_t* timed_out) {
  using namespace tpx::detail;
  // Goes through the A variant so that both the query and the answer's text are converted.
  return APL_TransactionCallExA(recipient, call_id, query, 0, nullptr, 0, timeout_ms, status, answer_query,
                                timed_out, nullptr, nullptr, nullptr);
}

int APL_TransactionCallSimpleEx(const char* recipient, const char* query, std::uint32_t timeout_ms,
                                std::uint32_t* status, char* answer_query, std::uint32_t* timed_out,
                                std::uint16_t* attachment_type, void* out_attachment,
                                std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  return APL_TransactionCallExA(recipient, 0, query, 0, nullptr, 0, timeout_ms, status, answer_query,
                                timed_out, attachment_type, out_attachment, attachment_length);
}

int APL_TransactionCallSimpleA(const char* recipient, const char* query, std::uint32_t timeout_ms,
                               std::uint32_t* status, char* answer_query, std::uint32_t* timed_out) {
  using namespace tpx::detail;
  return APL_TransactionCallA(recipient, 0, query, timeout_ms, status, answer_query, timed_out);
}

int APL_TransactionGet(TransactionHandle* handle, char* sender, char* recipient, char* query,
                       std::uint32_t* attachment_type, void* attachment, std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  // The bool becomes 1 for a fetched request and 0 for an empty list.
  return tpx::TransactionGet(handle, sender, recipient, query, attachment_type, attachment, attachment_length);
}

int APL_TransactionGetA(TransactionHandle* handle, char* sender, char* recipient, char* query,
                        std::uint32_t* attachment_type, void* attachment, std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  return tpx::TransactionGetA(handle, sender, recipient, query, attachment_type, attachment, attachment_length);
}

int APL_TransactionGetReply(char* answering, char* requesting, std::uint32_t* status, char* query,
                            std::uint32_t* call_id, std::uint32_t* attachment_type, void* attachment,
                            std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  return tpx::TransactionGetReply(answering, requesting, status, query, call_id, attachment_type, attachment,
                                  attachment_length);
}

int APL_TransactionGetReplyA(char* answering, char* requesting, std::uint32_t* status, char* query,
                             std::uint32_t* call_id, std::uint32_t* attachment_type, void* attachment,
                             std::uint32_t* attachment_length) {
  using namespace tpx::detail;
  return tpx::TransactionGetReplyA(answering, requesting, status, query, call_id, attachment_type, attachment,
                                   attachment_length);
}
