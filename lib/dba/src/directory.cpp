/*
 * Client for a directory served by another process: it builds request messages, sends them, and
 * checks and unpacks the answers. Record reads pass through DBA_ReadRequest to DBA_Read, while
 * writes, deletes and locks have their own senders; these paths meet in DirectoryPrepare and
 * DBA_Send. DBA_Init must come first, since DirectoryPrepare refuses to build a message without it
 * and the system name supplies default domains. A failed read leaves its reason in a per-thread
 * outcome that dba::LastReadOutcome returns. Errors are reported through return values and, where
 * a log hook is set, as log lines.
 */
#include "dba/directory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/char_table.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/wire.h"
#include "win32/crt_printf.h"

namespace {

constexpr const char* kDirectoryAddress = "QNX:DBA";
constexpr const char* kDirectoryNotInitialised = "DBA_Init not done before DBA_* calls";
constexpr std::size_t kDirectoryAnswerObjectSize = 3860;  // 220 + 16 + 3860 = 4096

// The name is also kept in a fixed buffer so that DBA_GetSystemName can hand out a pointer that
// stays valid. The two function pointers are atomic because they are read without taking the lock.
struct DirectoryState {
  std::mutex lock;
  bool initialised = false;
  std::string system_name;
  char system_name_text[256] = {};
  std::uint8_t option = 0;
  std::atomic<DBA_LogHookProc> hook{nullptr};
  std::atomic<dba::CallProc> call{nullptr};
};

DirectoryState& DirectoryGlobals() {
  // Built on first use, so initialisers of other static objects can already call into the library.
  static DirectoryState state;
  return state;
}

// A call set through dba::SetCallForTesting replaces the real transport; setting null brings
// tpx::call back.
bool DirectoryCall(const void* request, void* answer, std::uint32_t timeout_ms) {
  if (dba::CallProc call = DirectoryGlobals().call.load()) return call(request, answer, timeout_ms);
  return tpx::call(request, answer, timeout_ms);
}

// The request and answer messages of one exchange, freed together.
struct DirectoryExchange {
  SmiMessagePtr request;
  SmiMessagePtr answer;
};

// Builds the request (one data object holding the body) and the 4096-byte answer buffer. Null
// messages when the library is not initialised (logged) or the body does not fit.
bool DirectoryPrepare(std::uint32_t request_type, std::uint32_t tag, const void* body,
                      std::size_t length, DirectoryExchange& exchange) {
  if (!DBA_CheckInit()) return false;
  // The header takes 220 bytes and the object head 16, which leaves 3860 of the 4096 bytes for the
  // body.
  if (length > SMI_MAX_SIZE - SMI_HEADER_SIZE - SMI_OBJECT_HEAD_SIZE) return false;
  exchange.request.reset(SMI_GenHeader(kDirectoryAddress, kDirectoryAddress, 0, request_type, SMI_REQUEST, 0,
                                       tag, static_cast<std::uint32_t>(length)));
  // The answer is generated with the largest object that fits, so the buffer has room for a
  // full-sized reply.
  exchange.answer.reset(SMI_GenHeader(kDirectoryAddress, kDirectoryAddress, 0, request_type, SMI_REQUEST, 0,
                                      0, static_cast<std::uint32_t>(kDirectoryAnswerObjectSize)));
  if (!exchange.request || !exchange.answer) return false;
  // An empty body may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (length) std::memcpy(exchange.request.get() + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE, body, length);
  return true;
}

// First word of the answer's first object, 0 without one.
std::uint32_t DirectoryAnswerWord(const std::uint8_t* answer) {
  const std::uint8_t* object = SMI_GetObject(answer, SMI_MAX_SIZE, 0);
  if (!object) return 0;
  const SmiObjectHead head = SmiObjectHead::Read(object);
  if (head.type != SMI_OBJTYPE_DATA || head.length < 4) return 0;
  return tpx::wire::GetU32(object + SMI_OBJECT_HEAD_SIZE);
}

// Shared by writes and locks. Every failure on the way returns 0, so a 0 in the answer can't be
// told from a request that did not get through.
std::uint32_t DirectoryWordRequest(std::uint32_t type, std::uint32_t tag, const void* body, std::size_t length) {
  DirectoryExchange ex;
  if (!DirectoryPrepare(type, tag, body, length, ex)) return 0;
  if (!DBA_Send(ex.request.get(), ex.answer.get())) return 0;
  return DirectoryAnswerWord(ex.answer.get());
}

// The text must leave room for its terminator, so a field of 16 bytes takes 15 characters. The
// bounded search stops at the field size on longer text.
bool DirectoryTextFits(const char* text, std::size_t field) { return !text || strnlen(text, field) < field; }

// These indexes have keys that begin with a domain followed by a class name, the layout the
// default-domain step below relies on.
bool DirectoryUsesDomain(std::uint16_t index) {
  return index == dba::kIndexObject || index == dba::kIndexKeyValue || index == dba::kIndexKeyObject ||
         index == dba::kIndexValueObject;
}

// The read request body of a primitive; the default domain filled in where the index has one.
std::vector<std::uint8_t> DirectoryReadBody(std::uint16_t index, const void* key, std::uint16_t key_length,
                                            std::uint16_t match_length, std::uint16_t flags,
                                            std::uint16_t direction, std::uint16_t mask,
                                            std::uint16_t max_count) {
  dba::ReadRequest r;
  r.index = index;
  r.mask = mask;
  r.max_count = max_count;
  r.match_length = match_length;
  r.flags = flags;
  r.direction = direction;
  const auto* k = static_cast<const std::uint8_t*>(key);
  r.key.assign(k, k + key_length);
  // The default goes in only when the key is long enough for both fields and the domain's first
  // byte is zero. The whole domain field is replaced, so no old bytes stay in the key.
  if (DirectoryUsesDomain(index) && key_length >= dba::kDomainSize + dba::kClassNameSize && r.key[0] == 0) {
    // One byte longer than the field, so the class name is terminated even when it fills the
    // field.
    char cls[dba::kClassNameSize + 1] = {};
    std::memcpy(cls, r.key.data() + dba::kDomainSize, dba::kClassNameSize);
    char domain[dba::kDomainSize] = {};
    DBA_DefaultDomain(cls, domain);
    std::memcpy(r.key.data(), domain, dba::kDomainSize);
  }
  return r.Encode();
}

void DirectoryLogRefused(const T_CORREL& r) {
  DBA_Log(2, 0, "The correlation record with id %u has been removed becaused it contained invalid data",
          static_cast<unsigned>(r.a_id));
  const struct {
    const char* format;
    const char* field;
    std::size_t size;
  } fields[] = {{"domain[%u]: <%.*s>", r.domain, dba::kDomainSize},
                {"classname[%u]: <%.*s>", r.classname, dba::kClassNameSize},
                {"classvalue[%u]: <%.*s>", r.classvalue, dba::kClassValueSize},
                {"keyname[%u]: <%.*s>", r.keyname, dba::kKeyNameSize},
                {"keyvalue[%u]: <%.*s>", r.keyvalue, dba::kValueSize}};
  for (const auto& f : fields) {
    // These fields may lack a terminator, which is why the record was refused. The bounded length
    // is printed in the brackets and also limits the text: "USER" logs as "classname[4]: <USER>".
    const int n = static_cast<int>(strnlen(f.field, f.size));
    DBA_Log(2, 0, f.format, static_cast<unsigned>(n), n, f.field);
  }
}

// Converts the value field in place from the OEM to the ANSI character set. It must run once per
// record read, since a second pass would convert characters already in ANSI.
void DirectoryConvertValue(T_CORREL* record) {
  CharTable::OemToAnsiN(record->keyvalue, record->keyvalue, dba::kValueSize);
}

}  // namespace

// --- State ------------------------------------------------------------------------------------

bool DBA_Init(const char* system_name, std::uint8_t option) {
  DirectoryState& s = DirectoryGlobals();
  {
    std::lock_guard<std::mutex> g(s.lock);
    // A repeated call succeeds without taking over the new name or option; DBA_Exit has to come
    // first for that.
    if (s.initialised) return true;
    if (system_name && *system_name) {
      s.system_name = system_name;
      // The buffer version of the name is cut at 255 characters, the string keeps it whole.
      const std::size_t n = strnlen(system_name, sizeof s.system_name_text - 1);
      std::memcpy(s.system_name_text, system_name, n);
      s.system_name_text[n] = '\0';
      s.option = option;
      s.initialised = true;
      return true;
    }
  }
  // Logged after the lock is released: a hook that called back into DBA_Init or DBA_CheckInit
  // would otherwise wait for a lock its own thread holds.
  DBA_Log(2, 0, "SystemName (Qel Name) missing at initialisation of dbalib");
  return false;
}

// Clears just the flag, so DBA_GetSystemName still returns the old name afterwards. The result
// tells whether the library was initialised before.
bool DBA_Exit() {
  DirectoryState& s = DirectoryGlobals();
  std::lock_guard<std::mutex> g(s.lock);
  const bool was = s.initialised;
  s.initialised = false;
  return was;
}

bool DBA_CheckInit() {
  DirectoryState& s = DirectoryGlobals();
  bool initialised;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // The flag is copied under the lock and the message is logged outside it, for the same reason
    // as in DBA_Init.
    initialised = s.initialised;
  }
  if (!initialised) DBA_Log(2, 0, kDirectoryNotInitialised);
  return initialised;
}

// Not null: before the first successful DBA_Init it points to an empty string.
const char* DBA_GetSystemName() { return DirectoryGlobals().system_name_text; }
std::uint8_t DBA_GetInitOption() { return DirectoryGlobals().option; }

void DBA_SetLogHook(DBA_LogHookProc hook) { DirectoryGlobals().hook.store(hook); }

int DBA_Log(int level, int zero, const char* format, ...) {
  // The hook is loaded once, so another thread clearing it between the test and the call can't
  // cause a call through null. Without a hook the message is dropped and 0 returned.
  DBA_LogHookProc hook = DirectoryGlobals().hook.load();
  if (!hook) return 0;
  va_list args;
  va_start(args, format);
  const int result = hook(level, zero, format, args);
  va_end(args);
  return result;
}

void dba::SetCallForTesting(CallProc call) { DirectoryGlobals().call.store(call); }

// --- Senders ----------------------------------------------------------------------------------

bool DBA_Send(void* request, void* answer) {
  const std::string user = tpx::user_address();
  if (user.empty()) return false;
  auto* header = static_cast<std::uint8_t*>(request);
  tpx::wire::PutFieldText(header + smi_offset::kThirdAddress, SMI_ADDRESS_SIZE, std::string_view(user));
  return DirectoryCall(request, answer, 0);
}

namespace {
// One outcome per thread, so a read in another thread can't replace the reason before the caller
// asks for it.
thread_local dba::ReadOutcome directory_last_read = dba::ReadOutcome::kFailed;
}  // namespace

dba::ReadOutcome dba::LastReadOutcome() { return directory_last_read; }

bool DBA_Read(const void* request, std::size_t request_length, void* destination,
              std::size_t destination_size, std::uint32_t* out_length) {
  if (out_length) *out_length = 0;
  // Set before anything can fail, so each early return below reports a failure unless the code
  // decides otherwise.
  directory_last_read = dba::ReadOutcome::kFailed;
  DirectoryExchange ex;
  if (!DirectoryPrepare(SMI_DBA_READ, SMI_OBJTAG_DBAREAD, request, request_length, ex)) return false;
  if (!DBA_Send(ex.request.get(), ex.answer.get())) return false;
  const std::uint8_t* object = SMI_FindObject(ex.answer.get(), SMI_MAX_SIZE, SMI_OBJTAG_DBAREAD);
  if (!object) return false;
  const SmiObjectHead head = SmiObjectHead::Read(object);
  std::size_t length = 0;
  // A file object carries a name field of fixed size, so its length comes from the constant and
  // not from the head.
  if (head.type == SMI_OBJTYPE_FILE) length = SMI_FILENAME_SIZE;
  else if (head.type == SMI_OBJTYPE_DATA) length = head.length;
  if (length == 0) {
    // An empty data object is how the directory says that nothing matched.
    if (head.type == SMI_OBJTYPE_DATA && tpx::wire::GetU16(ex.answer.get() + smi_offset::kStatus) != 2)
      directory_last_read = dba::ReadOutcome::kAbsent;
    return false;
  }
  // An oversized answer is refused whole, so the destination is either filled with the complete
  // object or left alone.
  if (length > destination_size) {
    DBA_Log(2, 0, "DBA_Read: answer of %u bytes refused, the destination holds %u",
            static_cast<unsigned>(length), static_cast<unsigned>(destination_size));
    return false;
  }
  std::memcpy(destination, object + SMI_OBJECT_HEAD_SIZE, length);
  if (out_length) *out_length = static_cast<std::uint32_t>(length);
  directory_last_read = dba::ReadOutcome::kFound;
  return true;
}

std::uint32_t DBA_Write(const void* request, std::size_t request_length) {
  return DirectoryWordRequest(SMI_DBA_WRITE, SMI_OBJTAG_DBAWRITE, request, request_length);
}

std::uint16_t DBA_Delete(const void* request, std::size_t request_length) {
  if (request_length < dba::kDeleteRequestHead) return 0;
  DirectoryExchange ex;
  if (!DirectoryPrepare(SMI_DBA_DELETE, SMI_OBJTAG_DBADEL, request, request_length, ex)) return 0;
  if (!DBA_Send(ex.request.get(), ex.answer.get())) return 0;
  if (tpx::wire::GetU16(ex.answer.get() + smi_offset::kStatus) == 2) return 0;
  // The result on success comes from the request itself, the 16-bit word at offset 10 of the body,
  // and not from the answer.
  return tpx::wire::GetU16(static_cast<const std::uint8_t*>(request) + 10);
}

// The pointer must lead to kLockRecordSize bytes, as that many are copied whatever the record
// holds.
std::uint32_t DBA_Lock(const void* lock_record) {
  return DirectoryWordRequest(SMI_DBA_LOCK, SMI_OBJTAG_DBALOCK, lock_record, dba::kLockRecordSize);
}

// --- Read primitives --------------------------------------------------------------------------

bool DBA_ReadRequest(std::uint16_t index, const void* key, std::uint16_t key_length,
                     std::uint16_t match_length, T_CORREL* answer, std::uint16_t flags,
                     std::uint16_t direction, std::uint16_t mask, std::uint16_t max_count) {
  // With kReadFile set the directory answers with a file name instead of a record;
  // DBA_ReadRequestFile handles that form.
  if (!answer || (flags & dba::kReadFile)) return false;
  const auto body = DirectoryReadBody(index, key, key_length, match_length, flags, direction, mask, max_count);
  std::uint8_t bytes[dba::kCorrelSize];
  std::uint32_t length = 0;
  if (!DBA_Read(body.data(), body.size(), bytes, sizeof bytes, &length)) return false;
  directory_last_read = dba::ReadOutcome::kFailed;  // until the record passes its checks
  // Only an answer of exactly one record is accepted, as a shorter one would leave part of the
  // local buffer unset.
  if (length != dba::kCorrelSize) return false;
  const T_CORREL record = dba::CorrelFromBytes(bytes);
  // Later code treats these fields as C strings, so a record with an unterminated one is logged
  // and dropped before it reaches the caller.
  if (!dba::CorrelFieldsTerminated(record)) {
    DirectoryLogRefused(record);
    return false;
  }
  directory_last_read = dba::ReadOutcome::kFound;
  *answer = record;
  return true;
}

bool DBA_ReadRequestFile(std::uint16_t index, const void* key, std::uint16_t key_length,
                         std::uint16_t match_length, char* file_name, std::uint16_t flags,
                         std::uint16_t direction, std::uint16_t mask, std::uint16_t max_count) {
  if (!file_name) return false;
  // The file flag is added here, so callers need not pass it. The name is checked in a local
  // buffer first, and file_name, which must hold SMI_FILENAME_SIZE bytes, changes only on success.
  const auto body = DirectoryReadBody(index, key, key_length, match_length, flags | dba::kReadFile, direction,
                                      mask, max_count);
  char name[SMI_FILENAME_SIZE] = {};
  std::uint32_t length = 0;
  if (!DBA_Read(body.data(), body.size(), name, sizeof name, &length)) return false;
  // A data object can also pass DBA_Read, so the length is compared with the size of a name field
  // and a terminator is required.
  if (length != SMI_FILENAME_SIZE || !memchr(name, 0, sizeof name)) {
    directory_last_read = dba::ReadOutcome::kFailed;
    return false;
  }
  std::memcpy(file_name, name, SMI_FILENAME_SIZE);
  return true;
}

bool DBA_SeekRecord(std::uint16_t index, const void* key, std::uint16_t key_length,
                    std::uint16_t match_length, T_CORREL* answer, bool ascending, std::uint16_t mask) {
  std::uint16_t flags;
  // Equal lengths mean that the whole key must match, and no neighbour flag is set. Otherwise the
  // read looks for a neighbour: match_length 80 of a 144-byte key, ascending, gives prefix, memory
  // and after, and match_length 0 gives an open read.
  if (match_length == key_length) {
    flags = dba::kReadExact | dba::kReadMemory;
  } else {
    flags = static_cast<std::uint16_t>((match_length ? dba::kReadPrefix : dba::kReadOpen) | dba::kReadMemory |
                                       (ascending ? dba::kReadAfter : dba::kReadBefore));
  }
  return DBA_ReadRequest(index, key, key_length, match_length, answer, flags,
                         ascending ? dba::kAscending : dba::kDescending, mask, 1);
}

// Steps from the given record to its neighbour in one of ten orders and puts that neighbour in its
// place, so repeated calls walk through the directory until false is returned. On failure the
// record stays as it was.
bool DBA_NavigateRecord(int order, bool ascending, T_CORREL* record, std::uint16_t mask) {
  if (!record || order < 0 || order > 9) return false;
  if (!memchr(record->domain, 0, dba::kDomainSize) || !memchr(record->classname, 0, dba::kClassNameSize))
    return false;
  struct Order {
    std::uint16_t index;
    std::uint16_t match;
  };
  // Each pair is an index and the number of leading key bytes the neighbour must share. Order 2
  // walks index 6 while the first 80 bytes stay equal; order 0 shares none and is therefore sent
  // as an open read.
  static constexpr Order kOrders[10] = {{6, 0}, {6, 64}, {6, 80}, {7, 80}, {8, 80},
                                        {6, 144}, {8, 96}, {7, 96}, {7, 96}, {35, 144}};
  const Order o = kOrders[order];
  T_CORREL keyed = *record;
  // Orders 7 and 8 have the same index and match and differ only in this step. Filling the class
  // value with the highest bytes going up, or zeros going down, starts the search beyond the
  // records that differ from this one only there. The last byte stays zero as terminator.
  if (order == 3 || order == 7) {
    std::memset(keyed.classvalue, 0, sizeof keyed.classvalue);
    if (ascending) std::memset(keyed.classvalue, 0xFF, dba::kClassValueSize - 1);
  }
  const auto key = dba::RecordKey(o.index, keyed);
  const std::uint16_t flags = static_cast<std::uint16_t>(
      (order == 0 ? dba::kReadOpen : dba::kReadPrefix) | dba::kReadMemory |
      (ascending ? dba::kReadAfter : dba::kReadBefore));
  // Read into a separate record so that a failed step can't damage the caller's position.
  T_CORREL found;
  if (!DBA_ReadRequest(o.index, key.data(), static_cast<std::uint16_t>(key.size()), o.match, &found, flags,
                       ascending ? dba::kAscending : dba::kDescending, mask, 1))
    return false;
  *record = found;
  return true;
}

bool DBA_ReadById(std::uint32_t a_id, T_CORREL* answer, std::uint16_t mask) {
  std::uint8_t key[4];
  tpx::wire::PutU32(key, a_id);
  return DBA_ReadRequest(dba::kIndexId, key, 4, 4, answer, dba::kReadExact | dba::kReadMemory, dba::kAscending,
                         mask, 1);
}

bool DBA_ReadByIdA(std::uint32_t a_id, T_CORREL* answer, std::uint16_t mask) {
  if (!DBA_ReadById(a_id, answer, mask)) return false;
  DirectoryConvertValue(answer);
  return true;
}

// The number is a starting point and not an exact key: the match length is 0, and the open read
// goes upward from it.
bool DBA_ReadByUpdate(std::uint32_t update, T_CORREL* answer, std::uint16_t mask) {
  std::uint8_t key[4];
  tpx::wire::PutU32(key, update);
  return DBA_ReadRequest(dba::kIndexUpdate, key, 4, 0, answer, dba::kReadOpen | dba::kReadMemory,
                         dba::kAscending, mask, 1);
}

bool DBA_ReadByUpdateA(std::uint32_t update, T_CORREL* answer, std::uint16_t mask) {
  // The conversion comes after a successful read, as the answer holds no new record otherwise.
  if (!DBA_ReadByUpdate(update, answer, mask)) return false;
  DirectoryConvertValue(answer);
  return true;
}

// --- Writes and deletes -----------------------------------------------------------------------

std::uint32_t DBA_WriteRecord(const T_CORREL* record) {
  // Must come before the default domain is worked out, which compares the class name as a C
  // string.
  if (!DBA_CheckRecord(record)) return 0;
  dba::WriteRequest w;
  w.a_id = record->a_id;
  w.record = *record;
  // The default goes into the copy held by the request, so the caller's record keeps its empty
  // domain.
  if (w.record.domain[0] == 0) DBA_DefaultDomain(w.record.classname, w.record.domain);
  const auto body = w.Encode();
  return DBA_Write(body.data(), body.size());
}

bool DBA_StoreRecord(const T_CORREL* record) { return DBA_WriteRecord(record) != 0; }

std::uint16_t DBA_DeleteRecord(std::uint16_t mask, std::uint32_t a_id) { return DBA_DeleteRecords(mask, 1, &a_id); }

std::uint16_t DBA_DeleteRecords(std::uint16_t mask, std::uint16_t count, const std::uint32_t* ids) {
  // A mask of 0xFFFF is refused outright. A null list is accepted with a count of 0, and the
  // request then goes out without ids.
  if (mask == 0xFFFF || count > dba::kMaxDeleteIds || (count && !ids)) return 0;
  dba::DeleteRequest d;
  d.mask = mask;
  d.ids.assign(ids, ids + count);
  const auto body = d.Encode();
  return DBA_Delete(body.data(), body.size());
}

// --- Domains and lengths ----------------------------------------------------------------------

void DBA_DefaultDomain(const char* class_name, char* domain) {
  // Clearing the whole field first matters because callers copy it entirely into keys and records.
  // With system name "SYS1", class "USER" gets "SYS1" and class "LANG" gets "SYS1/$SYSTEM"; the
  // comparison is case-sensitive. Without a class name the domain stays empty.
  if (!domain) return;
  std::memset(domain, 0, dba::kDomainSize);
  if (!class_name || !*class_name) return;
  const char* system = DBA_GetSystemName();
  static constexpr const char* kUserClasses[] = {"USER", "GROUP", "RUND", "GLIST"};
  for (const char* c : kUserClasses) {
    if (std::strcmp(class_name, c) == 0) {
      std::strncpy(domain, system, dba::kDomainSize - 1);
      return;
    }
  }
  // Neither strncpy nor _snprintf terminates a text that fills its limit, so both stop one byte
  // short and the cleared last byte ends the string.
  _snprintf(domain, dba::kDomainSize - 1, "%s/$SYSTEM", system);
}

// Null texts pass, so a caller can check just the parts it has.
bool DBA_CheckKeyLengths(const char* domain, const char* class_name, const char* class_value,
                         const char* key_name, const char* value) {
  return DirectoryTextFits(domain, dba::kDomainSize) && DirectoryTextFits(class_name, dba::kClassNameSize) &&
         DirectoryTextFits(class_value, dba::kClassValueSize) && DirectoryTextFits(key_name, dba::kKeyNameSize) &&
         DirectoryTextFits(value, dba::kValueSize);
}

// Checks for terminators and not for content: a record with empty fields passes, a null pointer
// does not.
bool DBA_CheckRecord(const T_CORREL* record) {
  return record && dba::CorrelFieldsTerminated(*record);
}
