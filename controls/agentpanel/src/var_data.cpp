/*
 * Decodes binary variable blocks into numbered slots and builds the name lists that ask for such
 * variables. Parse walks a chain of records, ReadPayload decodes each by its type, and ReadList
 * follows a second chain inside a list payload. Every step is checked against the block length and
 * must lead forward, past the bytes already read. Slots are shared under lock_, and the getters
 * work on copies. The name tables stand apart from the slots and are reached through VarSetEntry
 * and CreateVarStr.
 */
#include "agentpanel/var_data.h"
#include "win32/byte_order.h"

#include <algorithm>
#include <string_view>

namespace agentpanel {

namespace {

// Layout, little-endian: magic at 0 (4 bytes), present flag at 4, next offset at 6, variable
// number at 8 (2 bytes each), type at 10 and quality at 11 (1 byte each). The payload follows at
// 12.
constexpr std::size_t kVarRecordHeader = 12;
constexpr std::size_t kVarListMaxStep = 4096;

// A NUL-terminated text starting at offset; none when the block ends first.
std::optional<std::string> VarReadText(const std::uint8_t* block, std::size_t length,
                                       std::size_t offset) {
  for (std::size_t i = offset; i < length; ++i) {
    if (block[i] == 0)
      return std::string(reinterpret_cast<const char*>(block + offset), i - offset);
  }
  return std::nullopt;
}

struct VarSetName {
  std::string_view name;
  int type;
};

// The position is the variable's number, counted from 1, so DLLI is 1 and SCEA is 7. Inserting or
// reordering entries changes what existing numbers mean.
constexpr VarSetName kVarSet1[] = {
    {"DLLI", 2}, {"DLLO", 2}, {"DLAC", 2}, {"DCC", 2},  {"SCID", 3},  {"SCEI", 3},  {"SCEA", 3},
    {"NCA", 5},  {"NCD", 1},  {"NCW", 1},  {"NCM", 1},  {"NAAC", 5},  {"NACD", 1},  {"NACW", 1},
    {"NACM", 1}, {"LAID", 4}, {"LCEA", 4}, {"NLWT", 1}, {"NWC", 1},   {"NCEP", 1},  {"NSFV", 1},
    {"NSFF", 1}, {"NSFE", 1}, {"NWS", 1},  {"AWT", 5},  {"NOC", 1},   {"NSC", 1},   {"NACA", 1},
    {"SRDI", 3}, {"NCS", 1},  {"NCC", 1},  {"NCOS", 1}, {"NACS", 1},  {"NHACD", 1}, {"NTACD", 1}};
constexpr VarSetName kVarSet2[] = {
    {"DLAC", 0}, {"NACD", 0}, {"NACW", 0}, {"NAT", 0},  {"NWL", 0},  {"NCC", 0},  {"NCD", 0},
    {"NCW", 0},  {"NCM", 0},  {"LTA", 0},  {"LCA", 0},  {"NCA", 0},  {"RSL1", 0}, {"RSL2", 0},
    {"RSL3", 0}, {"RSL4", 0}, {"RSL5", 0}, {"RSL6", 0}, {"RSL7", 0}, {"NSFV", 0}, {"NSFF", 0},
    {"NSFE", 0}, {"NVD", 0},  {"NFD", 0},  {"NED", 0},  {"LAS", 0},  {"NAR", 0},  {"NMWT", 0},
    {"NCB", 0},  {"NCH", 0},  {"NCF", 0},  {"NDCC", 0}, {"NWCC", 0}, {"NMCC", 0}, {"RLC", 0},
    {"RBC", 0},  {"RFC", 0},  {"NAFR", 0}};
constexpr VarSetName kVarSet3[] = {{"DLAC", 0}, {"NCL", 0}, {"NCA", 0},
                                   {"LAID", 0}, {"NCD", 0}, {"NCW", 0}};
constexpr VarSetName kVarSet4[] = {{"NIT", 0}, {"LCI", 0}, {"NPR", 0}, {"SDE", 0}, {"NMI", 0},
                                   {"NOI", 0}, {"NLI", 0}, {"NSI", 0}, {"NRI", 0}, {"NFI", 0}};
constexpr VarSetName kVarSet5[] = {{"NTC", 0}, {"NTL", 0}, {"LTL", 0}, {"NAR", 0},
                                   {"NNA", 0}, {"NCA", 0}, {"NLC", 0}, {"NAC", 0}};

// The array length is deduced, so the bound checked in VarSetEntry follows the table when entries
// are added.
template <std::size_t N>
std::pair<const VarSetName*, std::size_t> VarSetOf(const VarSetName (&a)[N]) {
  return {a, N};
}

std::optional<std::pair<const VarSetName*, std::size_t>> VarSetTable(int set) {
  switch (set) {
    case 1: return VarSetOf(kVarSet1);
    case 2: return VarSetOf(kVarSet2);
    case 3: return VarSetOf(kVarSet3);
    case 4: return VarSetOf(kVarSet4);
    case 5: return VarSetOf(kVarSet5);
    default: return std::nullopt;
  }
}

}  // namespace

CVarData::CVarData(LogSink log) : log_(std::move(log)) {}

void CVarData::Log(const std::string& text) const {
  if (log_) log_(text);
}

// An element is a 2-byte step to the next one, a present byte, one value byte and a NUL-terminated
// text. The out list is replaced only on success, while end tells Parse how far the payload
// reached.
bool CVarData::ReadList(const std::uint8_t* block, std::size_t length, std::size_t offset,
                        std::vector<VarListElement>& out, std::size_t& end) const {
  std::vector<VarListElement> read;
  end = offset;
  for (std::size_t at = offset;;) {
    if (at + 4 > length) return false;
    const std::uint16_t next = win32::GetLe16(block + at);
    const std::uint8_t present = block[at + 2];
    end = std::max(end, at + 4);
    if (present == 0) break;
    auto text = VarReadText(block, length, at + 4);
    if (!text) return false;
    // Header, text and NUL: "AB" takes 4 + 2 + 1 = 7 bytes, so 7 is the smallest step accepted
    // after it. Steps are relative to the element, unlike the record offsets in Parse, which count
    // from the start of the block.
    const std::size_t size = 4 + text->size() + 1;
    end = std::max(end, at + size);
    read.push_back({block[at + 3], std::move(*text)});
    if (next == 0) break;
    if (next > kVarListMaxStep) {
      Log("PutTrVar: next pointer too large: <" + std::to_string(next) + ">");
      // A step that is too large ends the list but keeps the elements read so far; an overlap
      // below rejects the whole list.
      break;
    }
    // Elements may not overlap: each byte of the block is read into one element at most.
    if (next < size) {
      Log("PutTrVar: list elements overlap at <" + std::to_string(at + next) + ">");
      return false;
    }
    at += next;
  }
  // The order is reversed: elements stored as A, B, C come out as C, B, A.
  out.assign(read.rbegin(), read.rend());
  return true;
}

bool CVarData::ReadPayload(const std::uint8_t* block, std::size_t length, std::size_t offset,
                           VarSlot& slot, std::size_t& end) const {
  const std::size_t p = offset + kVarRecordHeader;
  // Sets end even when the payload does not fit. A number in a record at offset 0 starts at 12 and
  // ends at 16, so the block needs at least 16 bytes.
  auto fits = [&](std::size_t n) {
    end = p + n;
    return end <= length;
  };
  switch (slot.type) {
    case kVarNumber:
      if (!fits(4)) return false;
      slot.values[0] = static_cast<std::int32_t>(win32::GetLe32(block + p));
      return true;
    case kVarTwoValues:
    // Decoded like the type above, but the slot keeps its own type, and GetPair accepts only
    // kVarPair.
    case kVarPair:
      if (!fits(8)) return false;
      slot.values[0] = static_cast<std::int32_t>(win32::GetLe32(block + p));
      slot.values[1] = static_cast<std::int32_t>(win32::GetLe32(block + p + 4));
      return true;
    case kVarThreeValues:
      if (!fits(12)) return false;
      for (std::size_t i = 0; i < 3; ++i)
        slot.values[i] = static_cast<std::int32_t>(win32::GetLe32(block + p + 4 * i));
      return true;
    case kVarText: {
      auto text = VarReadText(block, length, p);
      if (!text) return false;
      end = p + text->size() + 1;
      slot.text = std::move(*text);
      return true;
    }
    case kVarList:
      return ReadList(block, length, p, slot.list, end);
    default:
      return false;
  }
}

// Records are stored one by one, so a false result does not mean that nothing changed: those
// before the bad record stay in their slots. An empty block is valid and changes nothing.
bool CVarData::Parse(const std::uint8_t* block, std::size_t length) {
  if (length == 0) return true;
  if (!block) return false;
  std::size_t offset = 0;
  for (;;) {
    std::size_t end = offset + kVarRecordHeader;
    // Written as a subtraction, which cannot wrap because offset never exceeds length. An offset
    // equal to length gets here and fails, as no header is left.
    if (length - offset < kVarRecordHeader) return false;
    const std::uint8_t* r = block + offset;
    if (win32::GetLe32(r) != kVarDataMagic) return false;
    const std::uint16_t present = win32::GetLe16(r + 4);
    const std::uint16_t next = win32::GetLe16(r + 6);
    const std::uint16_t var = win32::GetLe16(r + 8);
    if (var < 1 || var > kVarDataSlots) return false;
    // A record that is not present leaves its slot as it was; it still has to name a valid
    // variable and can lead on to the next record.
    if (present != 0) {
      VarSlot slot;
      slot.type = r[10];
      slot.quality = r[11];
      if (!ReadPayload(block, length, offset, slot, end)) return false;
      // Held for one slot only, so a reader on another thread can see some records of a block
      // before the rest have been stored.
      std::lock_guard guard(lock_);
      slots_[var - 1] = std::move(slot);
    }
    // Offset 0 ends the chain. After a number record at offset 0, whose end is 16, a next offset
    // of 12 is refused and 16 is accepted.
    if (next == 0) return true;
    // Forward only: a backward or self offset would walk forever.
    // and a record starting inside this one's payload would read its bytes twice.
    if (next < end || next > length) return false;
    offset = next;
  }
}

// Returns a copy made under the lock, so the getters can test the type and move the content out
// without holding it. A number out of range gives a default slot.
VarSlot CVarData::Slot(int var) const {
  if (var < 1 || var > kVarDataSlots) return {};
  std::lock_guard guard(lock_);
  return slots_[var - 1];
}

std::optional<std::int32_t> CVarData::GetNumber(int var) const {
  VarSlot s = Slot(var);
  if (s.type != kVarNumber) return std::nullopt;
  return s.values[0];
}

std::optional<std::string> CVarData::GetText(int var) const {
  VarSlot s = Slot(var);
  if (s.type != kVarText) return std::nullopt;
  return std::move(s.text);
}

std::optional<std::vector<VarListElement>> CVarData::GetList(int var) const {
  VarSlot s = Slot(var);
  if (s.type != kVarList) return std::nullopt;
  return std::move(s.list);
}

std::optional<std::pair<std::int32_t, std::int32_t>> CVarData::GetPair(int var) const {
  VarSlot s = Slot(var);
  if (s.type != kVarPair) return std::nullopt;
  return std::make_pair(s.values[0], s.values[1]);
}

void CVarData::Clear() {
  std::lock_guard guard(lock_);
  slots_ = {};
}

std::optional<std::pair<std::string, int>> VarSetEntry(int set, int number) {
  auto table = VarSetTable(set);
  if (!table || number < 1 || static_cast<std::size_t>(number) > table->second)
    return std::nullopt;
  const VarSetName& e = table->first[number - 1];
  return std::make_pair(std::string(e.name), e.type);
}

// Numbers end with a 0. Set 1 with {7, 17, 0} gives "&SCEA&LCEA". A null pointer gives an empty
// text, whereas an unknown set or number gives no result at all.
std::optional<std::string> CreateVarStr(int set, const int* numbers,
                                        const CVarData::LogSink& log) {
  if (!VarSetTable(set)) {
    if (log) log("CreateVarStr: Invalid data set '" + std::to_string(set) + "'");
    return std::nullopt;
  }
  std::string out;
  for (int count = 0; numbers && numbers[count] != 0; ++count) {
    // Stops a list that lacks its closing 0 as well as one that is too long: at most kVarDataSlots
    // - 1 names are taken.
    if (count + 1 >= kVarDataSlots) {
      if (log)
        log("ScanVars: Too many variables in VarData. Maximum is <" +
            std::to_string(kVarDataSlots) + ">");
      return std::nullopt;
    }
    auto entry = VarSetEntry(set, numbers[count]);
    if (!entry) return std::nullopt;
    out += '&';
    out += entry->first;
  }
  return out;
}

}  // namespace agentpanel

