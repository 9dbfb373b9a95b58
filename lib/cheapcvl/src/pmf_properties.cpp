/*
 * Keeps a container's named properties in memory as blocks of packed entries, loaded from the
 * property records of the container's first set. Loading goes through a Walker and checks each
 * block's extent and entries before keeping it; after that, lookups and changes work on the block
 * bytes alone. A change marks its block, and the flush later rewrites existing blocks in place and
 * appends new ones to the file. The table borrows the container's handle, which therefore has to
 * stay open from the read to the flush. Clearing needs no table and works on the file directly.
 */
#include "cheapcvl/pmf_properties.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cheapcvl/cvl_status.h"
#include "foundation/char_table.h"
#include "pmf_internal.h"
#include "win32/byte_order.h"

namespace {

// An entry is three little-endian 32-bit numbers (type, name length, value length), then the name
// with its terminator, then the value, without padding. The name "abc" with a 4-byte value takes
// 12 + 4 + 4 = 20 bytes.
constexpr std::size_t kEntryHead = 12;

// Decoded head of one entry. It is a snapshot: once entries in the block are moved or resized, its
// offset and lengths no longer hold.
struct EntryView {
  std::size_t offset;  // of the head within the block
  std::uint32_t type;
  std::uint32_t nameLength;  // with its terminator
  std::uint32_t valueLength;
  std::size_t size() const { return kEntryHead + nameLength + valueLength; }
  std::size_t valueOffset() const { return offset + kEntryHead + nameLength; }
};

// Reads the entry at `offset`; false when it does not fit the used part of the block.
bool EntryAt(const PMF_PROPERTY_BLOCK& b, std::size_t offset, EntryView& e) {
  const std::size_t used = static_cast<std::size_t>(b.record.used);
  if (offset + kEntryHead > used) return false;
  const std::uint8_t* p = b.block.data() + offset;
  e = {offset, win32::GetLe32(p), win32::GetLe32(p + 4), win32::GetLe32(p + 8)};
  // Summed in 64 bits because both lengths come from the file and could wrap a 32-bit sum. The
  // terminator is looked at only after the end is known to lie within the used part.
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + kEntryHead + e.nameLength +
                            e.valueLength;
  return e.nameLength >= 1 && end <= used && p[kEntryHead + e.nameLength - 1] == 0;
}

// A block with nothing used passes. An accepted entry takes at least 13 bytes (head and
// terminator), so the walk moves forward, and the entries must end exactly at the used count: 5
// bytes left over cannot hold a head and fail the block.
bool BlockIsWellFormed(const PMF_PROPERTY_BLOCK& b) {
  EntryView e;
  for (std::size_t off = 0; off < static_cast<std::size_t>(b.record.used); off += e.size())
    if (!EntryAt(b, off, e)) return false;
  return true;
}

// Usable with strcmp because EntryAt has checked that the name's last byte is zero.
const char* NameOf(const PMF_PROPERTY_BLOCK& b, const EntryView& e) {
  return reinterpret_cast<const char*>(b.block.data() + e.offset + kEntryHead);
}

// The first match in block order wins. The type is part of the key, so a text and a number may
// share a name. The outputs are written only on a hit.
bool Find(PMF_PROPERTIES& t, std::uint32_t type, const char* name, std::size_t& blockIndex,
          EntryView& entry) {
  if (!name) return false;
  for (std::size_t i = 0; i < t.blocks.size(); ++i) {
    const auto& b = t.blocks[i];
    EntryView e;
    for (std::size_t off = 0; off < static_cast<std::size_t>(b.record.used); off += e.size()) {
      if (!EntryAt(b, off, e)) break;
      if (e.type == type && std::strcmp(NameOf(b, e), name) == 0) {
        blockIndex = i;
        entry = e;
        return true;
      }
    }
  }
  return false;
}

int NewBlock(PMF_PROPERTIES& t, std::size_t capacity) {
  PMF_PROPERTY_BLOCK b;
  try {
    b.block.assign(capacity, 0);
  } catch (const std::bad_alloc&) {
    return CVL_ERR_NOMEM;
  }
  std::memcpy(b.record.section, PMF_SECTION_PROPERTY, 16);
  b.record.flags = PMF_FLAG_PROPERTY;
  b.record.tag = PMF_PROPERTY_TAG;
  b.record.length = static_cast<std::int32_t>(capacity);
  b.isNew = true;
  t.blocks.push_back(std::move(b));
  return CVL_OK;
}

int AddEntry(PMF_PROPERTIES& t, std::uint32_t type, const char* name, const std::uint8_t* value,
             std::uint32_t valueLength) {
  const std::uint32_t nameLength = static_cast<std::uint32_t>(std::strlen(name) + 1);
  const std::size_t need = kEntryHead + nameLength + valueLength;
  PMF_PROPERTY_BLOCK* target = nullptr;
  // The first block with enough room takes the entry, so space freed by removed entries is used
  // again.
  for (auto& b : t.blocks)
    if (static_cast<std::size_t>(b.record.used) + need <= b.block.size()) {
      target = &b;
      break;
    }
  if (!target) {
    // Lengths and positions in the file are signed 32-bit, so record and block together must stay
    // within 0x7FFFFFFF.
    if (need > 0x7FFFFFFFu - PMF_RECORD_SIZE) return CVL_ERR_NOMEM;
    // An entry larger than the usual capacity gets a block of exactly its own size.
    if (int rc = NewBlock(t, std::max<std::size_t>(need, PMF_PROPERTY_CAPACITY))) return rc;
    target = &t.blocks.back();
  }
  std::uint8_t* p = target->block.data() + target->record.used;
  win32::PutLe32(p, type);
  win32::PutLe32(p + 4, nameLength);
  win32::PutLe32(p + 8, valueLength);
  std::memcpy(p + kEntryHead, name, nameLength);
  if (valueLength) std::memcpy(p + kEntryHead + nameLength, value, valueLength);
  target->record.used += static_cast<std::int32_t>(need);
  target->changed = true;
  return CVL_OK;
}

// Overwrites a value of equal length, shifts the later entries when the new length still fits the
// block, and otherwise moves the entry to another block. The value must not point into the table,
// as bytes are shifted before it is read.
int Set(PMF_PROPERTIES& t, std::uint32_t type, const char* name, const std::uint8_t* value,
        std::uint32_t length) {
  if (!name || (!value && length)) return CVL_ERR_NO_PROPERTY;
  std::size_t bi;
  EntryView e;
  if (!Find(t, type, name, bi, e)) return AddEntry(t, type, name, value, length);
  auto& b = t.blocks[bi];
  b.changed = true;
  const std::size_t used = static_cast<std::size_t>(b.record.used);
  if (length == e.valueLength) {
    if (length) std::memcpy(b.block.data() + e.valueOffset(), value, length);
    return CVL_OK;
  }
  // With 100 bytes used, replacing a 10-byte value by 30 bytes needs 100 - 10 + 30 = 120 bytes of
  // capacity.
  if (used - e.valueLength + length <= b.block.size()) {
    // Close or open the gap behind the value, then write it.
    const std::size_t tail = e.valueOffset() + e.valueLength;
    // The tail has to move before the value is written, or a longer value would overwrite the next
    // entry. The ranges can overlap, hence memmove.
    std::memmove(b.block.data() + e.valueOffset() + length, b.block.data() + tail, used - tail);
    if (length) std::memcpy(b.block.data() + e.valueOffset(), value, length);
    win32::PutLe32(b.block.data() + e.offset + 8, length);
    b.record.used = static_cast<std::int32_t>(used - e.valueLength + length);
    // Bytes behind the used part are kept zero, so a shortened block carries no remains of old
    // values into the file.
    if (static_cast<std::size_t>(b.record.used) < used)
      std::memset(b.block.data() + b.record.used, 0, used - b.record.used);
    return CVL_OK;
  }
  // Take the entry out and add it anew. AddEntry cannot pick this block again: even without the
  // old entry, the new one exceeds its capacity.
  std::memmove(b.block.data() + e.offset, b.block.data() + e.offset + e.size(),
               used - e.offset - e.size());
  b.record.used = static_cast<std::int32_t>(used - e.size());
  std::memset(b.block.data() + b.record.used, 0, e.size());
  return AddEntry(t, type, name, value, length);
}

const std::uint8_t* ValueOf(const PMF_PROPERTY_BLOCK& b, const EntryView& e) {
  return b.block.data() + e.valueOffset();
}

// The value of the entry of that type and name, or null.
const std::uint8_t* FindValue(PMF_PROPERTIES& t, std::uint32_t type, const char* name,
                              EntryView& entry) {
  std::size_t bi;
  // A stored empty value still gives a non-null pointer, so callers can tell it from a missing
  // entry. The pointer holds only until the table is next changed.
  return Find(t, type, name, bi, entry) ? ValueOf(t.blocks[bi], entry) : nullptr;
}

void OemToAnsi(PMF_PROPERTIES& t, char* bytes, std::size_t n) {
  if (t.handle && t.handle->oem) CharTable::OemToAnsiBytes(bytes, bytes, n);
}

}  // namespace

// On success the table has at least one block, in the order of the record links; on failure it is
// reset, so no partly read table is left behind.
int PMF_ReadProperties(PMF_HANDLE& handle, PMF_PROPERTIES& table) {
  table = PMF_PROPERTIES{};
  table.handle = &handle;
  pmf_detail::Walker walker(handle);
  std::vector<PMF_RECORD> heads, records;
  int rc = walker.SetHeads(heads);
  if (rc == CVL_OK && !heads.empty()) rc = walker.SetRecords(heads[0], records);
  for (const PMF_RECORD& r : records) {
    if (rc != CVL_OK) break;
    if (!r.IsProperty()) continue;
    PMF_PROPERTY_BLOCK b;
    b.record = r;
    // A block longer than what follows it in the file is corrupt: nothing is allocated for it.
    const std::int64_t fileSize = StreamSize(walker.stream());
    // The position is checked first so that the subtraction cannot go negative. A negative length
    // turns into a huge unsigned number and fails too. With a file of 1000 bytes and content at
    // 900, a length of 101 is refused.
    if (fileSize < 0 || r.contentPosition < 0 || r.contentPosition > fileSize ||
        static_cast<std::uint64_t>(r.length) > static_cast<std::uint64_t>(fileSize - r.contentPosition)) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "PMF property block at %ld is corrupt", static_cast<long>(r.ownPosition));
      rc = CVL_ERR_READ;
      break;
    }
    try {
      b.block.assign(static_cast<std::size_t>(r.length), 0);
    } catch (const std::bad_alloc&) {
      rc = CVL_ERR_NOMEM;
      break;
    }
    if (!StreamSeek(walker.stream(), r.contentPosition, SEEK_SET)) {
      rc = CVL_ERR_SEEK;
    } else if (!StreamReadExact(walker.stream(), b.block.data(), b.block.size()) ||
               !BlockIsWellFormed(b)) {
      cvl_Trace(CVL_TRACE_ERROR, 0, "PMF property block at %ld is corrupt",
                static_cast<long>(r.ownPosition));
      rc = CVL_ERR_READ;
    } else {
      table.blocks.push_back(std::move(b));
    }
  }
  // Without any property record, an empty new block stands ready to take the first entries.
  if (rc == CVL_OK && table.blocks.empty()) {
    table.hadNoRecord = true;
    rc = NewBlock(table, PMF_PROPERTY_CAPACITY);
  }
  if (rc != CVL_OK) table = PMF_PROPERTIES{};
  return rc;
}

// A null buffer asks for the size only. Otherwise length reports the stored size, even when fewer
// bytes are copied or the buffer is too small.
int PMF_GetProperty(PMF_PROPERTIES& table, const char* name, char* buffer,
                    std::uint32_t& length) {
  EntryView e;
  const auto* value = reinterpret_cast<const char*>(FindValue(table, PMF_PROP_TEXT, name, e));
  if (!value) return CVL_ERR_NO_PROPERTY;
  const std::uint32_t callerLength = length;
  length = e.valueLength;
  if (!buffer) return CVL_OK;
  std::size_t n;
  if (callerLength >= e.valueLength) {
    n = e.valueLength;
  } else {
    // A smaller buffer will do if the text and its terminator fit. For "abc" stored in 20 bytes
    // and a buffer of 8, text is 3, 4 bytes are copied and length still reports 20.
    const std::size_t text = strnlen(value, e.valueLength);
    if (text >= e.valueLength || text + 1 > callerLength) return CVL_ERR_TOO_SMALL;
    cvl_Trace(CVL_TRACE_WARN, 0, "No unified maximum stringlength for property: '%s'", name);
    n = text + 1;
  }
  std::memcpy(buffer, value, n);
  // Only the caller's copy is converted; the table keeps the bytes as stored in the file.
  OemToAnsi(table, buffer, n);
  return CVL_OK;
}

int PMF_GetPropertyString(PMF_PROPERTIES& table, const char* name, char* buffer,
                          std::uint32_t& length) {
  EntryView e;
  const auto* value = reinterpret_cast<const char*>(FindValue(table, PMF_PROP_TEXT, name, e));
  if (!value) return CVL_ERR_NO_PROPERTY;
  // The text ends at the first zero byte or at the end of the value, so the stored value needs no
  // terminator; one is added to the copy. On success length leaves it out.
  const std::size_t n = strnlen(value, e.valueLength);
  if (!buffer || n + 1 >= length) {
    length = static_cast<std::uint32_t>(n + 1);
    return CVL_ERR_TOO_SMALL;
  }
  std::memcpy(buffer, value, n);
  buffer[n] = '\0';
  OemToAnsi(table, buffer, n);
  length = static_cast<std::uint32_t>(n);
  return CVL_OK;
}

int PMF_GetPropertyLong(PMF_PROPERTIES& table, const char* name, std::int32_t& value) {
  EntryView e;
  const std::uint8_t* stored = FindValue(table, PMF_PROP_LONG, name, e);
  if (!stored) return CVL_ERR_NO_PROPERTY;
  if (e.valueLength != 4) return CVL_ERR_TOO_SMALL;
  value = static_cast<std::int32_t>(win32::GetLe32(stored));
  return CVL_OK;
}

// Length receives the stored size even when the buffer is too small, so the caller can allocate
// and ask again.
int PMF_GetPropertyBinary(PMF_PROPERTIES& table, const char* name, void* buffer,
                          std::uint32_t& length) {
  EntryView e;
  const std::uint8_t* value = FindValue(table, PMF_PROP_BINARY, name, e);
  if (!value) return CVL_ERR_NO_PROPERTY;
  const std::uint32_t callerLength = length;
  length = e.valueLength;
  if (!buffer) return CVL_OK;
  if (callerLength < e.valueLength) return CVL_ERR_TOO_SMALL;
  if (e.valueLength) std::memcpy(buffer, value, e.valueLength);
  return CVL_OK;
}

int PMF_SetProperty(PMF_PROPERTIES& table, const char* name, const char* text,
                    std::uint32_t length) {
  // Converted in a copy to leave the caller's text untouched. A terminator is stored only if
  // length counts it.
  std::vector<std::uint8_t> copy(text, text ? text + length : text);
  if (table.handle && table.handle->oem && length)
    CharTable::AnsiToOemBytes(reinterpret_cast<const char*>(copy.data()),
                              reinterpret_cast<char*>(copy.data()), length);
  return Set(table, PMF_PROP_TEXT, name, copy.data(), length);
}

int PMF_SetPropertyLong(PMF_PROPERTIES& table, const char* name, std::int32_t value) {
  std::uint8_t bytes[4];
  win32::PutLe32(bytes, static_cast<std::uint32_t>(value));
  return Set(table, PMF_PROP_LONG, name, bytes, 4);
}

int PMF_SetPropertyBinary(PMF_PROPERTIES& table, const char* name, const void* data,
                          std::uint32_t length) {
  return Set(table, PMF_PROP_BINARY, name, static_cast<const std::uint8_t*>(data), length);
}

// The index is a cursor that starts at 0 and moves on by one per hit; every call scans from the
// first block again. Changing properties between calls can shift entries, so that some are skipped
// or repeated.
bool PMF_EnumProperty(PMF_PROPERTIES& table, std::uint32_t& index, std::string& name,
                      std::uint32_t& type, std::vector<std::uint8_t>& value) {
  std::uint32_t n = 0;
  for (const auto& b : table.blocks) {
    EntryView e;
    for (std::size_t off = 0; off < static_cast<std::size_t>(b.record.used); off += e.size()) {
      if (!EntryAt(b, off, e)) break;
      if (n++ != index) continue;
      name = NameOf(b, e);
      type = e.type;
      value.assign(ValueOf(b, e), ValueOf(b, e) + e.valueLength);
      if (type == PMF_PROP_TEXT && !value.empty())
        OemToAnsi(table, reinterpret_cast<char*>(value.data()), value.size());
      ++index;
      return true;
    }
  }
  return false;
}

namespace {

int ReadLink(CVL_STREAM& stream, std::int64_t position, std::int32_t& value) {
  std::uint8_t bytes[4];
  if (!StreamSeek(stream, position, SEEK_SET)) return CVL_ERR_SEEK;
  if (!StreamReadExact(stream, bytes, 4)) return CVL_ERR_READ;
  value = static_cast<std::int32_t>(win32::GetLe32(bytes));
  return CVL_OK;
}

// Where the first new property record is linked when there is no earlier one: the next link of
// the original set's last record, or the header's first link.
int EndOfOriginalSet(PMF_HANDLE& handle, std::int64_t& link) {
  pmf_detail::Walker walker(handle);
  std::vector<PMF_RECORD> heads, records;
  if (int rc = walker.SetHeads(heads)) return rc;
  if (heads.empty()) {
    link = 20;
    return CVL_OK;
  }
  if (int rc = walker.SetRecords(heads[0], records)) return rc;
  // The next link lies 592 bytes into a record: a last record at 1000 gives 1592.
  link = records.back().ownPosition + 592;
  return CVL_OK;
}

int Flush(PMF_PROPERTIES& table) {
  if (!table.handle || !table.handle->file) return CVL_ERR_OPEN;
  if (!table.handle->update) return CVL_ERR_WRITE;
  PMF_HANDLE& handle = *table.handle;
  CVL_STREAM stream;
  StreamAttach(stream, handle.file, CVL_MODE_UPDATE);
  const PMF_PROPERTY_BLOCK* previous = nullptr;
  for (auto& b : table.blocks) {
    if (!b.changed) {
      previous = &b;
      continue;
    }
    if (!b.isNew) {
      std::uint8_t used[4];
      win32::PutLe32(used, static_cast<std::uint32_t>(b.record.used));
      // Only the used count and the content are rewritten. The block's size never changes after
      // reading, so the record's length and links remain valid.
      if (!StreamSeek(stream, b.record.ownPosition + 608, SEEK_SET)) return CVL_ERR_SEEK;
      if (!StreamWriteExact(stream, used, 4)) return CVL_ERR_WRITE;
      if (!StreamSeek(stream, b.record.contentPosition, SEEK_SET)) return CVL_ERR_SEEK;
      if (!StreamWriteExact(stream, b.block.data(), b.block.size())) return CVL_ERR_WRITE;
      previous = &b;
      continue;
    }
    std::int64_t link = 0;
    if (previous) {
      link = previous->record.ownPosition + 592;
    } else if (int rc = EndOfOriginalSet(handle, link)) {
      return rc;
    }
    // The new record is inserted into the chain and takes over whatever the link pointed to. If
    // the link at 1592 holds 5000 and the record lands at 9000, its next becomes 5000 and 1592
    // then receives 9000.
    std::int32_t follower = -1;
    if (int rc = ReadLink(stream, link, follower)) return rc;
    // A new block is cut down to what it uses, but not below the minimum. Only zero bytes are
    // lost, as those behind the used part are kept clear.
    const std::size_t capacity = std::max<std::size_t>(
        static_cast<std::size_t>(b.record.used), PMF_PROPERTY_MIN_WRITTEN);
    b.block.resize(capacity, 0);
    if (!StreamSeek(stream, 0, SEEK_END)) return CVL_ERR_SEEK;
    const std::int64_t position = StreamTell(stream);
    if (position + static_cast<std::int64_t>(PMF_RECORD_SIZE + capacity) > 0x7FFFFFFF)
      return CVL_ERR_READ;
    b.record.ownPosition = static_cast<std::int32_t>(position);
    b.record.contentPosition = b.record.ownPosition + static_cast<std::int32_t>(PMF_RECORD_SIZE);
    b.record.length = static_cast<std::int32_t>(capacity);
    b.record.next = follower;
    b.record.setLink = -1;
    // The record and its content go out before the link, so a failure in between leaves the old
    // chain intact. The content is written without a seek and relies on the stream standing right
    // behind the record.
    if (int rc = pmf_detail::WriteRecordAt(stream, handle, b.record)) return rc;
    if (!StreamWriteExact(stream, b.block.data(), capacity)) return CVL_ERR_WRITE;
    if (int rc = pmf_detail::WriteLink(stream, link, b.record.ownPosition)) return rc;
    b.isNew = false;
    previous = &b;
  }
  // Buffered writes may fail only when flushed, so this result counts as well.
  return std::fflush(handle.file) == 0 ? CVL_OK : CVL_ERR_WRITE;
}

}  // namespace

// The table is emptied whatever the outcome: after a failure the unsaved changes are gone, and the
// properties must be read again before further use.
int PMF_FlushProperties(PMF_PROPERTIES& table) {
  const int rc = Flush(table);
  if (rc != CVL_OK) cvl_Trace(CVL_TRACE_ERROR, 0, "PMF properties could not be written (%d)", rc);
  table = PMF_PROPERTIES{};
  return rc;
}

// Sets the used count of each property record in the first set to 0. Records, links and content
// bytes stay, so the file does not shrink, and a later read accepts the blocks as empty and can
// fill them again.
int PMF_ClearProperties(const char* path) {
  PMF_HANDLE_PTR handle;
  if (int rc = PMF_OpenUpdate(path, handle)) return rc;
  std::vector<PMF_RECORD> heads, records;
  {
    pmf_detail::Walker walker(*handle);
    if (int rc = walker.SetHeads(heads)) return rc;
    if (heads.empty()) return CVL_OK;
    if (int rc = walker.SetRecords(heads[0], records)) return rc;
  }
  CVL_STREAM stream;
  StreamAttach(stream, handle->file, CVL_MODE_UPDATE);
  for (const PMF_RECORD& r : records) {
    if (!r.IsProperty()) continue;
    if (int rc = pmf_detail::WriteLink(stream, r.ownPosition + 608, 0)) return rc;
  }
  return std::fflush(handle->file) == 0 ? CVL_OK : CVL_ERR_WRITE;
}
