/*
 * Builds, measures, copies and searches messages made of a fixed header and a run of objects, each
 * a head followed by a file name or data. The generators work out the whole size first, then write
 * into zeroed memory, so unset fields and padding need no code. The readers step from object to
 * object by the extent each head gives and check every step against the caller's length. Messages
 * returned by the generators and SMI_Copy belong to the caller and are released with free, as
 * SmiFree does. The last helpers treat names that carry a timestamp after a comma.
 */
#include "tpxclient/smi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "tpxclient/wire.h"
#include "trace.h"

namespace {

using tpx::detail::kTraceError;
namespace wire = tpx::wire;
namespace smi_off = smi_offset;

// Bytes an object of this head occupies; 0 for a type that is neither file nor data.
std::uint64_t ObjectExtent(const SmiObjectHead& head) {
  // A file object has a fixed size, whatever its length field says.
  if (head.type == SMI_OBJTYPE_FILE) return SMI_FILE_OBJECT_SIZE;
  // Summed in 64 bits, so a length close to the 32-bit limit cannot wrap to a small extent.
  if (head.type == SMI_OBJTYPE_DATA) return SMI_OBJECT_HEAD_SIZE + std::uint64_t(head.length);
  return 0;
}

// Readers look no further than SMI_MAX_SIZE, the limit the generators keep, even if the caller
// passes a greater length.
std::size_t Bound(std::size_t length) { return std::min(length, SMI_MAX_SIZE); }

std::uint32_t ObjectCount(const std::uint8_t* m) { return wire::GetU32(m + smi_off::kObjectCount); }
std::uint32_t RequestType(const std::uint8_t* m) { return wire::GetU32(m + smi_off::kRequestType); }

// A 64-byte address field as a terminated text.
struct FieldCopy {
  // The extra zero byte ends a field whose 64 characters are all in use.
  char text[SMI_ADDRESS_SIZE + 1] = {};
  explicit FieldCopy(const std::uint8_t* field) { std::memcpy(text, field, SMI_ADDRESS_SIZE); }
};

// A text for an address field: up to its first zero, at most 64 characters; null is empty.
std::string_view FieldText(const char* text) {
  return text ? std::string_view(text, strnlen(text, SMI_ADDRESS_SIZE)) : std::string_view();
}

// Copies a text into a zeroed address field.
void PutAddress(std::uint8_t* field, std::string_view text) {
  // An empty view may hold a null pointer, which memcpy must not get. A text of 64 characters or
  // more leaves the field without a terminator.
  if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), SMI_ADDRESS_SIZE));
}

// Writes the header into m, whose 220 bytes are zero: the fields that are not zero, the texts
// (at most 64 characters each) without their padding.
void WriteHeader(std::uint8_t* m, std::string_view sender, std::string_view recipient, std::uint32_t value,
                 std::uint32_t request_type, std::uint16_t mode, std::uint32_t call_id,
                 std::uint32_t count) {
  // Flags, third address and status are not written and stay zero; the answer functions set what
  // they need afterwards.
  wire::PutU16(m + smi_off::kEventType, EVENT_SMI);
  wire::PutU16(m + smi_off::kEventClass, EVENT_CLASS_SF);
  wire::PutU16(m + smi_off::kHeaderId, SMI_MHID);
  PutAddress(m + smi_off::kRecipient, recipient);
  PutAddress(m + smi_off::kSender, sender);
  wire::PutU32(m + smi_off::kValue, value);
  wire::PutU32(m + smi_off::kRequestType, request_type);
  wire::PutU16(m + smi_off::kMode, mode);
  wire::PutU32(m + smi_off::kCallId, call_id);
  wire::PutU32(m + smi_off::kObjectCount, count);
}

}  // namespace

// --- SmiHeader / SmiObjectHead ------------------------------------------------------------------

bool SmiHeader::Read(const void* message, std::size_t length, SmiHeader& out) {
  // Only null and length are tested: the header id is copied, not compared, so a true result does
  // not prove that this is an SMI message.
  if (message == nullptr || length < SMI_HEADER_SIZE) return false;
  const auto* m = static_cast<const std::uint8_t*>(message);
  out.event_type = wire::GetU16(m + smi_off::kEventType);
  out.event_class = wire::GetU16(m + smi_off::kEventClass);
  out.header_id = wire::GetU16(m + smi_off::kHeaderId);
  out.flags = wire::GetU16(m + smi_off::kFlags);
  std::memcpy(out.recipient.data(), m + smi_off::kRecipient, SMI_ADDRESS_SIZE);
  std::memcpy(out.sender.data(), m + smi_off::kSender, SMI_ADDRESS_SIZE);
  std::memcpy(out.third_address.data(), m + smi_off::kThirdAddress, SMI_ADDRESS_SIZE);
  out.value = wire::GetU32(m + smi_off::kValue);
  out.request_type = wire::GetU32(m + smi_off::kRequestType);
  out.mode = wire::GetU16(m + smi_off::kMode);
  out.status = wire::GetU16(m + smi_off::kStatus);
  out.call_id = wire::GetU32(m + smi_off::kCallId);
  out.object_count = wire::GetU32(m + smi_off::kObjectCount);
  return true;
}

void SmiHeader::Write(void* message) const {
  // The caller must provide SMI_HEADER_SIZE bytes; nothing is checked here. Zero fields are
  // written too, unlike in WriteHeader, so the buffer need not be cleared: four 2-byte fields,
  // three 64-byte addresses and 20 bytes behind them make 8 + 192 + 20 = 220, the whole header.
  auto* m = static_cast<std::uint8_t*>(message);
  wire::PutU16(m + smi_off::kEventType, event_type);
  wire::PutU16(m + smi_off::kEventClass, event_class);
  wire::PutU16(m + smi_off::kHeaderId, header_id);
  wire::PutU16(m + smi_off::kFlags, flags);
  std::memcpy(m + smi_off::kRecipient, recipient.data(), SMI_ADDRESS_SIZE);
  std::memcpy(m + smi_off::kSender, sender.data(), SMI_ADDRESS_SIZE);
  std::memcpy(m + smi_off::kThirdAddress, third_address.data(), SMI_ADDRESS_SIZE);
  wire::PutU32(m + smi_off::kValue, value);
  wire::PutU32(m + smi_off::kRequestType, request_type);
  wire::PutU16(m + smi_off::kMode, mode);
  wire::PutU16(m + smi_off::kStatus, status);
  wire::PutU32(m + smi_off::kCallId, call_id);
  wire::PutU32(m + smi_off::kObjectCount, object_count);
}

std::string SmiHeader::Text(const std::array<char, SMI_ADDRESS_SIZE>& field) {
  return wire::GetFieldText(reinterpret_cast<const std::uint8_t*>(field.data()), field.size());
}

void SmiHeader::SetText(std::array<char, SMI_ADDRESS_SIZE>& field, const char* text) {
  wire::PutFieldText(reinterpret_cast<std::uint8_t*>(field.data()), field.size(), text);
}

SmiObjectHead SmiObjectHead::Read(const void* object) {
  // Reads 16 bytes without a check, so callers first make sure that a whole head lies within the
  // message.
  const auto* p = static_cast<const std::uint8_t*>(object);
  SmiObjectHead h;
  h.moid = wire::GetU32(p);
  h.tag = wire::GetU32(p + 4);
  h.length = wire::GetU32(p + 8);
  h.type = wire::GetU16(p + 12);
  h.flags = wire::GetU16(p + 14);
  return h;
}

void SmiObjectHead::Write(void* object) const {
  auto* p = static_cast<std::uint8_t*>(object);
  wire::PutU32(p, moid);
  wire::PutU32(p + 4, tag);
  wire::PutU32(p + 8, length);
  wire::PutU16(p + 12, type);
  wire::PutU16(p + 14, flags);
}

// Pairs with the calloc and malloc used by the generators and SMI_Copy; delete would not match
// them.
void SmiFree::operator()(std::uint8_t* p) const { std::free(p); }

// --- Generators ----------------------------------------------------------------------------

namespace {

// The size of a message with no object or one data object of `length` bytes; 0 (traced) when
// that is too long.
std::size_t HeaderMessageSize(std::uint32_t request_type, std::uint32_t length) {
  // Length 0 means no object at all, not an empty one. The sum is 64 bits wide, so the limit is
  // tested on the true size.
  const std::uint64_t size =
      length == 0 ? SMI_HEADER_SIZE : std::uint64_t(length) + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE;
  if (size > SMI_MAX_SIZE) {
    CUtil_Trace(kTraceError, nullptr, "Illegal %s, len=%ld in SMI_GenHeader: too long",
                SMI_RequestName(request_type), static_cast<long>(length));
    return 0;
  }
  return static_cast<std::size_t>(size);
}

// Writes that message into m (size bytes, zeroed).
void WriteHeaderMessage(std::uint8_t* m, std::string_view sender, std::string_view recipient, std::uint32_t value,
                        std::uint32_t request_type, std::uint16_t mode, std::uint32_t call_id,
                        std::uint32_t tag, std::uint32_t length) {
  // The object count must agree with what follows: 1 if an object head is written, otherwise 0,
  // and then tag goes unused.
  WriteHeader(m, sender, recipient, value, request_type, mode, call_id, length ? 1 : 0);
  if (length != 0) {
    SmiObjectHead head;
    head.tag = tag;
    head.length = length;
    head.type = SMI_OBJTYPE_DATA;
    // Only the head is written; the payload behind it stays zero for the caller to fill.
    head.Write(m + SMI_HEADER_SIZE);
  }
}

}  // namespace

std::uint8_t* SMI_GenHeader(const char* sender, const char* recipient, std::uint32_t value,
                            std::uint32_t request_type, std::uint16_t mode, std::uint32_t call_id,
                            std::uint32_t tag, std::uint32_t length) {
  const std::size_t size = HeaderMessageSize(request_type, length);
  if (size == 0) return nullptr;
  // The memory must be zeroed, since WriteHeaderMessage skips zero fields and padding.
  auto* m = static_cast<std::uint8_t*>(std::calloc(1, size));
  if (m == nullptr) return nullptr;
  WriteHeaderMessage(m, FieldText(sender), FieldText(recipient), value, request_type, mode, call_id, tag, length);
  return m;
}

std::size_t SMI_FillHeader(void* buffer, std::size_t room, const char* sender, const char* recipient,
                           std::uint32_t value, std::uint32_t request_type, std::uint16_t mode,
                           std::uint32_t call_id, std::uint32_t tag, std::uint32_t length) {
  return SMI_FillHeader(buffer, room, FieldText(sender), FieldText(recipient), value, request_type, mode, call_id,
                        tag, length);
}

std::size_t SMI_FillHeader(void* buffer, std::size_t room, std::string_view sender, std::string_view recipient,
                           std::uint32_t value, std::uint32_t request_type, std::uint16_t mode,
                           std::uint32_t call_id, std::uint32_t tag, std::uint32_t length) {
  const std::size_t size = HeaderMessageSize(request_type, length);
  // The refusals come before the first write, so buffer is unchanged when 0 is returned.
  if (size == 0 || buffer == nullptr || size > room) return 0;
  auto* m = static_cast<std::uint8_t*>(buffer);
  // Clears the message but not the rest of room. Without this, a reused buffer would keep old
  // bytes in the fields that are not written.
  std::memset(m, 0, size);
  WriteHeaderMessage(m, sender, recipient, value, request_type, mode, call_id, tag, length);
  return size;
}

std::uint8_t* SMI_GenObject(const char* sender, const char* recipient, std::uint32_t value,
                            std::uint32_t request_type, std::uint16_t mode, std::uint32_t call_id,
                            int count, const SMI_OBJDESC* objects) {
  const char* name = SMI_RequestName(request_type);
  if (count < 0 || (count > 0 && objects == nullptr)) {
    CUtil_Trace(kTraceError, nullptr, "SMI_GenObject %s: invalid object count %d", name, count);
    return nullptr;
  }
  // The first pass adds up the sizes and rejects unknown types, so nothing is allocated for a
  // message that cannot be built. The second pass must advance by the same amounts, or it would
  // write past the allocation.
  std::uint64_t size = SMI_HEADER_SIZE;
  for (int i = 0; i < count; ++i) {
    const SMI_OBJDESC& d = objects[i];
    if (d.type == SMI_OBJTYPE_FILE) {
      size += SMI_FILE_OBJECT_SIZE;
    } else if (d.type == SMI_OBJTYPE_DATA) {
      size += SMI_OBJECT_HEAD_SIZE + std::uint64_t(d.length);
    } else {
      CUtil_Trace(kTraceError, nullptr, "SMI_GenObject %s no. %d: Illegal objecttype %d", name, i,
                  d.type);
      return nullptr;
    }
  }
  if (size > SMI_MAX_SIZE) {
    CUtil_Trace(kTraceError, nullptr, "SMI_GenObject %s: Object too long: %ld", name,
                static_cast<long>(size));
    return nullptr;
  }
  auto* m = static_cast<std::uint8_t*>(std::calloc(1, size));
  if (m == nullptr) {
    CUtil_Trace(kTraceError, nullptr, "SMI_GenObject %s: no memory", name);
    return nullptr;
  }
  WriteHeader(m, FieldText(sender), FieldText(recipient), value, request_type, mode, call_id,
              static_cast<std::uint32_t>(count));
  std::uint8_t* p = m + SMI_HEADER_SIZE;
  for (int i = 0; i < count; ++i) {
    const SMI_OBJDESC& d = objects[i];
    SmiObjectHead head;
    head.tag = d.tag;
    head.length = d.length;
    head.type = d.type;
    head.flags = d.flags;
    head.Write(p);
    // A zero tag is traced, but the object stays in the message.
    if (d.tag == 0)
      CUtil_Trace(kTraceError, nullptr, "Invalid objecttag %ld", static_cast<long>(d.tag));
    if (d.type == SMI_OBJTYPE_FILE) {
      if (d.data != nullptr) {
        const char* file = static_cast<const char*>(d.data);
        // Looking one character beyond the limit tells a name of exactly SMI_FILENAME_MAX, which
        // is accepted, from a longer one. The longer one is traced and its field stays empty,
        // while the message is still returned.
        std::size_t n = strnlen(file, SMI_FILENAME_MAX + 1);
        if (n > SMI_FILENAME_MAX)
          CUtil_Trace(kTraceError, nullptr, "Invalid filename (too long) at GenObject");
        else
          std::memcpy(p + SMI_OBJECT_HEAD_SIZE, file, n);
      }
      p += SMI_FILE_OBJECT_SIZE;
    } else {
      // Null data with a length reserves a zeroed payload that the caller can fill later.
      if (d.data != nullptr && d.length != 0) std::memcpy(p + SMI_OBJECT_HEAD_SIZE, d.data, d.length);
      p += SMI_OBJECT_HEAD_SIZE + d.length;
    }
  }
  return m;
}

std::uint8_t* SMI_GenAnswer(const void* request, std::uint32_t tag, std::uint32_t length,
                            std::uint16_t status) {
  if (request == nullptr) return nullptr;
  const auto* r = static_cast<const std::uint8_t*>(request);
  // The roles swap: the recipient of the request becomes the sender of the answer. The request
  // must hold a full header, as no length is passed to check it.
  FieldCopy sender(r + smi_off::kRecipient), recipient(r + smi_off::kSender);
  // Value, request type and call id are taken over from the request, so the receiver can match the
  // answer to it.
  std::uint8_t* m = SMI_GenHeader(sender.text, recipient.text, wire::GetU32(r + smi_off::kValue),
                                  RequestType(r), SMI_ANSWER, wire::GetU32(r + smi_off::kCallId), tag,
                                  length);
  if (m != nullptr) wire::PutU16(m + smi_off::kStatus, status);
  return m;
}

std::uint8_t* SMI_GenAnswerObjects(const void* request, int count, const SMI_OBJDESC* objects,
                                   std::uint16_t status) {
  if (request == nullptr) return nullptr;
  const auto* r = static_cast<const std::uint8_t*>(request);
  FieldCopy sender(r + smi_off::kRecipient), recipient(r + smi_off::kSender);
  std::uint8_t* m = SMI_GenObject(sender.text, recipient.text, wire::GetU32(r + smi_off::kValue),
                                  RequestType(r), SMI_ANSWER, wire::GetU32(r + smi_off::kCallId),
                                  count, objects);
  if (m != nullptr) {
    wire::PutU16(m + smi_off::kStatus, status);
    // The flags of the request are taken over as well, which SMI_GenAnswer does not do.
    wire::PutU16(m + smi_off::kFlags, wire::GetU16(r + smi_off::kFlags));
  }
  return m;
}

// --- Accessors -----------------------------------------------------------------------------

std::size_t SMI_Size(const void* message, std::size_t length) {
  // A result of 0 means not valid, since a valid message is at least a header long. length is what
  // the caller can read and may exceed the message itself.
  if (message == nullptr || length < SMI_HEADER_SIZE) {
    CUtil_Trace(kTraceError, nullptr, "ObjectSize of non-SMI Object set to zero");
    return 0;
  }
  const auto* m = static_cast<const std::uint8_t*>(message);
  if (wire::GetU16(m + smi_off::kHeaderId) != SMI_MHID) {
    CUtil_Trace(kTraceError, nullptr, "ObjectSize of non-SMI Object set to zero");
    return 0;
  }
  const std::size_t bound = Bound(length);
  const std::uint32_t count = ObjectCount(m);
  std::uint64_t total = SMI_HEADER_SIZE;
  // count comes from the message and may be huge, yet the walk is bounded: each turn either leaves
  // the loop or moves total on by at least an object head, until bound is reached.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (total + SMI_OBJECT_HEAD_SIZE > bound) {
      CUtil_Trace(kTraceError, nullptr, "Size of SMI_OBJECT too big: %ld",
                  static_cast<long>(total + SMI_OBJECT_HEAD_SIZE));
      return 0;
    }
    const SmiObjectHead head = SmiObjectHead::Read(m + total);
    if (head.moid != SMI_MOID) {
      CUtil_Trace(kTraceError, nullptr, "%s, Unexpected MOID %lx at object %d",
                  SMI_RequestName(RequestType(m)), static_cast<unsigned long>(head.moid),
                  static_cast<int>(i));
      return 0;
    }
    const std::uint64_t extent = ObjectExtent(head);
    // An object of another type adds nothing, so every later object would be this one again.
    if (extent == 0) break;
    // The new total is checked by the next turn or after the loop. It was within bound before the
    // addition, so 64 bits cannot overflow. A 220-byte header and one data object of length 10
    // give 230 + SMI_OBJECT_HEAD_SIZE.
    total += extent;
  }
  if (total > bound) {
    CUtil_Trace(kTraceError, nullptr, "Size of SMI_OBJECT too big: %ld", static_cast<long>(total));
    return 0;
  }
  return static_cast<std::size_t>(total);
}

bool SMI_Copy(std::uint8_t** out, const void* message, std::size_t length) {
  if (out == nullptr) return false;
  *out = nullptr;
  // The size comes from the walk over the objects, so bytes behind the message are not copied, and
  // a malformed message gives false with a null result.
  const std::size_t size = SMI_Size(message, length);
  if (size == 0) return false;
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size));
  if (copy == nullptr) return false;
  std::memcpy(copy, message, size);
  *out = copy;
  return true;
}

const std::uint8_t* SMI_GetObject(const void* message, std::size_t length, int index) {
  if (message == nullptr || length < SMI_HEADER_SIZE) return nullptr;
  const auto* m = static_cast<const std::uint8_t*>(message);
  const std::uint32_t count = ObjectCount(m);
  if (index < 0 || static_cast<std::uint32_t>(index) >= count) {
    CUtil_Trace(kTraceError, nullptr, "Reference to undefined object no %d", index);
    return nullptr;
  }
  const std::size_t bound = Bound(length);
  std::uint64_t pos = SMI_HEADER_SIZE;
  // No end condition is needed: index is below count, and each turn returns or moves pos on until
  // the bound check ends the walk.
  for (int i = 0;; ++i) {
    if (pos + SMI_OBJECT_HEAD_SIZE > bound) return nullptr;
    const SmiObjectHead head = SmiObjectHead::Read(m + pos);
    if (head.moid != SMI_MOID) {
      CUtil_Trace(kTraceError, nullptr, "Illegal object id MOID at object no %d", i);
      return nullptr;
    }
    const std::uint64_t extent = ObjectExtent(head);
    if (i == index) {
      // The caller reads the object whole: it must lie within the message.
      const std::uint64_t whole = extent ? extent : SMI_OBJECT_HEAD_SIZE;
      // An object of unknown type can be returned too, but then only its head is known to lie
      // within the message.
      return pos + whole <= bound ? m + pos : nullptr;
    }
    if (extent == 0) return nullptr;  // no way past an object of unknown type
    pos += extent;
  }
}

std::uint8_t* SMI_GetObject(void* message, std::size_t length, int index) {
  return const_cast<std::uint8_t*>(SMI_GetObject(static_cast<const void*>(message), length, index));
}

// Returns the first object with the tag; later ones with the same tag can be reached only by
// index.
const std::uint8_t* SMI_FindObject(const void* message, std::size_t length, std::uint32_t tag) {
  if (message == nullptr || length < SMI_HEADER_SIZE) return nullptr;
  const auto* m = static_cast<const std::uint8_t*>(message);
  const std::uint32_t count = ObjectCount(m);
  const std::size_t bound = Bound(length);
  std::uint64_t pos = SMI_HEADER_SIZE;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (pos + SMI_OBJECT_HEAD_SIZE > bound) return nullptr;
    const SmiObjectHead head = SmiObjectHead::Read(m + pos);
    if (head.moid != SMI_MOID) {
      CUtil_Trace(kTraceError, nullptr, "Illegal object id MOID at object no %d",
                  static_cast<int>(i));
      return nullptr;
    }
    const std::uint64_t extent = ObjectExtent(head);
    // Tested before the tag, so a match lies whole within the message. An object of unknown type
    // ends the search even if its tag fits, whereas SMI_GetObject can return one.
    if (extent == 0 || pos + extent > bound) return nullptr;
    if (head.tag == tag) return m + pos;
    pos += extent;
  }
  return nullptr;
}

std::uint8_t* SMI_FindObject(void* message, std::size_t length, std::uint32_t tag) {
  return const_cast<std::uint8_t*>(SMI_FindObject(static_cast<const void*>(message), length, tag));
}

const std::uint8_t* SMI_GetObjectData(const void* message, std::size_t length, std::uint32_t tag,
                                      std::uint32_t* payload_length) {
  const std::uint8_t* object = SMI_FindObject(message, length, tag);
  if (object == nullptr) return nullptr;
  // Set only when the object is found. A file object reports the fixed size of its name field
  // instead of the length in its head.
  if (payload_length != nullptr) {
    const SmiObjectHead head = SmiObjectHead::Read(object);
    *payload_length =
        head.type == SMI_OBJTYPE_FILE ? static_cast<std::uint32_t>(SMI_FILENAME_SIZE) : head.length;
  }
  // With a payload length of 0 this points just behind the object, perhaps at the end of the
  // message, so nothing may be read there.
  return object + SMI_OBJECT_HEAD_SIZE;
}

std::uint8_t* SMI_GetObjectData(void* message, std::size_t length, std::uint32_t tag,
                                std::uint32_t* payload_length) {
  return const_cast<std::uint8_t*>(
      SMI_GetObjectData(static_cast<const void*>(message), length, tag, payload_length));
}

// --- Names ----------------------------------------------------------------------------------

const char* SMI_RequestName(std::uint32_t request_type) {
  // The results are string literals, also for an unknown type, so callers can pass them straight
  // to a %s trace and must not free them.
  switch (request_type) {
    case SMI_SEND: return "SMI_SEND";
    case SMI_ROUTINFO: return "SMI_ROUTINFO";
    case SMI_DBA_READ: return "SMI_DBA_READ";
    case SMI_DBA_WRITE: return "SMI_DBA_WRITE";
    case SMI_DBA_DELETE: return "SMI_DBA_DELETE";
    case SMI_DBA_MASTERUPDATE: return "SMI_DBA_MASTERUPDATE";
    case SMI_DBA_SLAVEUPDATE: return "SMI_DBA_SLAVEUPDATE";
    case SMI_NRTSHUT: return "SMI_NRTSHUT";
    case SMI_CAPABILITIES: return "SMI_CAPABILITIES";
    case SMI_FETCH: return "SMI_FETCH";
    case SMI_STORNO: return "SMI_STORNO";
    case SMI_ROUT: return "SMI_ROUT";
    case SMI_DBA_SYNC: return "SMI_DBA_SYNC";
    case SMI_NRTSTART: return "SMI_NRTSTART";
    case SMI_LOGIN: return "SMI_LOGIN";
    case SMI_LOGOUT: return "SMI_LOGOUT";
    case SMI_NSEND: return "SMI_NSEND";
    case SMI_SFT_CMD: return "SMI_SFT_CMD";
    case SMI_BUSYLINE: return "SMI_BUSYLINE";
    case SMI_XCAPABILITIES: return "SMI_XCAPABILITIES";
    case SMI_DBA_LOCK: return "SMI_DBA_LOCK";
    case SMI_REPLICATE: return "SMI_REPLICATE";
    case SMI_REGISTERCAPABILITY: return "SMI_REGISTERCAPABILITY";
    case SMI_NRTSHUTFAST: return "SMI_NRTSHUTFAST";
    case SMI_TRANSACTION: return "SMI_TRANSACTION";
    case SMI_SESSION_START: return "SMI_SESSION_START";
    case SMI_PWD_CHANGE: return "SMI_PWD_CHANGE";
    case SMI_STRONG_PWD_ENCRYPTION: return "SMI_STRONG_PWD_ENCRYPTION";
    default: return "SMI ???";
  }
}

std::string& SMI_AppendTimestamp(std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  // The stamp is in UTC, not local time; gmtime_r fills the local struct, so threads share no
  // buffer.
  gmtime_r(&now, &t);
  const int year = t.tm_year + 1900;
  char stamp[40];
  // Century and year are printed as two digits each, the layout SMI_ParseTimestamp reads: tm_year
  // 105 is 2005 and gives 20 and 05. tm_mon counts from 0, hence the + 1.
  std::snprintf(stamp, sizeof stamp, ",%02d%02d.%02d.%02d %02d:%02d:%02d", year / 100, year % 100,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  text += stamp;
  return text;
}

bool SMI_ParseTimestamp(const char* text, SmiDate* date) {
  if (text == nullptr || date == nullptr) return false;
  // The first comma splits name and stamp. Without a comma, date is left untouched; with one, a
  // stamp that fails to parse leaves date reset.
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) return false;
  *date = SmiDate{};
  int century, year, month, day, hour, minute, second;
  char between;
  // Eight conversions are expected because the character between day and hour counts too, and it
  // may be any character. Success means that the parts were read, not that they form a real date.
  if (std::sscanf(comma + 1, "%2d%2d.%2d.%2d%c%2d:%2d:%2d", &century, &year, &month, &day,
                  &between, &hour, &minute, &second) != 8)
    return false;
  date->century = static_cast<std::int8_t>(century);
  date->year = static_cast<std::int8_t>(year);
  date->month = static_cast<std::int8_t>(month);
  date->day = static_cast<std::int8_t>(day);
  date->hour = static_cast<std::int8_t>(hour);
  date->minute = static_cast<std::int8_t>(minute);
  date->second = static_cast<std::int8_t>(second);
  return true;
}

bool SMI_SameName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  // n is the length of a up to its comma. Once n characters match, b has at least that many, so
  // b[n] can be read, and b must end there too: AB,x matches AB, but AB does not match ABC.
  const std::size_t n = std::strcspn(a, ",");
  if (std::strncmp(a, b, n) != 0) return false;
  return b[n] == ',' || b[n] == '\0';
}

bool SMI_IsNumericName(const char* text) {
  if (text == nullptr) return false;
  const std::size_t n = std::strcspn(text, ",");
  // At most 11 digits pass. An empty part before the comma has no character to fail on and counts
  // as numeric.
  if (n >= 12) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}
