/*
 * Turns privilege sets stored as hex text into rows of tick boxes, and clicked rows back into
 * sets. PrivilegeBits holds one set and numbers its privileges from 1, while the bitset underneath
 * counts from 0. Build() of PrivilegeTable filters the catalog into rows and calls Refresh(),
 * which works out their states from a copy of the given sets. A click changes the rows, and a
 * click on the supervisor row changes the others with it. Collect() lays the rows over the copy,
 * so bits without a row come back unchanged.
 */
#include "client_presence_ui/privilege_table.h"

#include <algorithm>
#include <cstdint>

#include "cheapcvl/bit_sets.h"
#include "client_presence/presence_directory.h"
#include "dba/privileges.h"

namespace presence_ui {

std::optional<PrivilegeBits> PrivilegeBits::Parse(const std::string& text) {
  // The directory library's reader decides what a stored set may look like; its set holds fewer
  // bits than a text can, so the bytes are decoded here again.
  try {
    PrivilegeSet check(text);
  } catch (const PrivilegeError&) {
    return std::nullopt;
  }
  // Zeroed first, because a stored text may be shorter than 64 digits; privileges past its end
  // then read as not set.
  std::uint8_t bytes[32] = {};
  if (!HexDecodeChecked(text.c_str(), bytes, sizeof bytes)) return std::nullopt;
  PrivilegeBits out;
  // The low bit of a byte comes first: a text that starts with "0180" sets index 0 and index 15,
  // which are privileges 1 and 16.
  for (std::size_t i = 0; i < 256; ++i)
    if (bytes[i / 8] >> (i % 8) & 1) out.bits_.set(i);
  return out;
}

// Numbers outside 1 to kMaxBit are dropped silently, among them 0 and the -1 that stands for "no
// supervisor privilege".
void PrivilegeBits::Set(int n, bool on) {
  if (n >= 1 && n <= kMaxBit) bits_.set(static_cast<std::size_t>(n - 1), on);
}

// Counts down from the top and returns a privilege number, not an index; 0 means the set is empty.
int PrivilegeBits::Highest() const {
  for (int n = 256; n >= 1; --n)
    if (bits_.test(static_cast<std::size_t>(n - 1))) return n;
  return 0;
}

std::string PrivilegeBits::Hex64() const {
  std::uint8_t bytes[32] = {};
  for (std::size_t i = 0; i < 256; ++i)
    if (bits_.test(i)) bytes[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  char text[65];
  HexEncode(text, bytes, sizeof bytes);
  return text;
}

std::optional<std::string> PrivilegeBits::StoredText() const {
  // Rounds up to whole bytes and keeps at least one: highest privilege 9 gives (9 + 7) / 8 = 2
  // bytes and 4 digits, an empty set gives "00". Cutting the tail is possible because low
  // privileges come first in the text.
  const std::size_t bytes = std::max<std::size_t>(1, (static_cast<std::size_t>(Highest()) + 7) / 8);
  // A set that does not fit is refused, since a shortened text would lose its highest privileges.
  if (2 * bytes > kMaxText) return std::nullopt;
  return Hex64().substr(0, 2 * bytes);
}

PrivilegeTable::PrivilegeTable(PrivilegeMode mode, int supervisor_bit, bool may_grant_supervisor)
    : mode_(mode), supervisor_(supervisor_bit), may_grant_supervisor_(may_grant_supervisor) {}

int PrivilegeTable::GrantedState(int bit) const {
  switch (mode_) {
    case PrivilegeMode::User:
      return PrivilegeLevel(bit, sets_.own_allow.Hex64().c_str(), sets_.target_allow.Hex64().c_str(), supervisor_);
    case PrivilegeMode::UserPresence:
      return sets_.own_allow.Test(bit) ? kRowOn : kRowOff;
    default:
      if (!sets_.target_allow.Test(bit)) return kRowOff;
      // Beside a stored supervisor bit the other stored bits show as implied by it, and
      // ClickAllow() refuses such rows.
      return sets_.target_allow.Test(supervisor_) && bit != supervisor_ ? kRowInherited : kRowOn;
  }
}

// In User mode the user's own deny set is weighed together with the group's. The other modes have
// one deny set and pass null in place of the second.
int PrivilegeTable::DenyLevel(int bit) const {
  if (mode_ == PrivilegeMode::User)
    return PrivilegeLevel(bit, sets_.own_deny.Hex64().c_str(), sets_.target_deny.Hex64().c_str(), supervisor_);
  return PrivilegeLevel(bit, sets_.target_deny.Hex64().c_str(), nullptr, supervisor_);
}

void PrivilegeTable::SetRowState(PrivilegeRow& row) const {
  row.state = GrantedState(row.bit);
  // Fixed applies just to a supervisor right that is off. One that is already granted stays an
  // ordinary row and can be taken away.
  if (row.supervisor && row.state == kRowOff && !may_grant_supervisor_) row.state = kRowFixed;
}

int PrivilegeTable::Effective(const PrivilegeRow& row) {
  // Deny wins: whatever the Allow state, a deny image other than the empty box makes the effective
  // right an empty grey box.
  if (row.deny != kImageBox) return kImageGreyBox;
  if (row.state == kRowFixed) return kImageNone;
  return row.state == kRowOff ? kImageGreyBox : kImageGreyTick;
}

const PrivilegeRow* PrivilegeTable::SupervisorRow() const {
  for (const PrivilegeRow& r : rows_)
    if (r.supervisor) return &r;
  return nullptr;
}

void PrivilegeTable::Build(const std::vector<PrivilegeCatalogEntry>& catalog, const PrivilegeSets& sets) {
  rows_.clear();
  highest_ = 0;
  for (const PrivilegeCatalogEntry& e : catalog) {
    if (e.bit < 1 || e.bit > PrivilegeBits::kMaxBit) continue;
    if (!IsFolderMode(mode_) && (e.name == "SFT_GROUP" || e.name == "SFT_OWNER")) continue;
    PrivilegeRow row;
    row.name = e.name;
    row.caption = e.caption;
    row.bit = e.bit;
    // With a supervisor number of 0 or less no row is marked, and the special handling in the
    // click methods does not apply.
    row.supervisor = supervisor_ > 0 && e.bit == supervisor_;
    rows_.push_back(row);
  }
  Refresh(sets);
}

void PrivilegeTable::Refresh(const PrivilegeSets& sets) {
  sets_ = sets;
  for (PrivilegeRow& row : rows_) {
    highest_ = std::max(highest_, row.bit);
    SetRowState(row);
    const bool columns = mode_ != PrivilegeMode::UserPresence;  // no Deny and Effective columns
    row.deny = columns ? DenyLevel(row.bit) : kImageNone;
    row.effective = columns ? Effective(row) : kImageNone;
  }
}

bool PrivilegeTable::ClickAllow(std::size_t index) {
  if (index >= rows_.size()) return false;
  PrivilegeRow& row = rows_[index];
  if (row.state == kRowInherited || row.state == kRowFixed) return false;
  row.state = row.state == kRowOn ? kRowOff : kRowOn;
  const bool columns = mode_ != PrivilegeMode::UserPresence;
  if (row.supervisor) {
    const bool on = row.state == kRowOn;
    // Off: the supervisor bit no longer implies the others, so their own grants show again.
    if (!on) GrantingSet().Set(supervisor_, false);
    for (PrivilegeRow& other : rows_) {
      if (other.supervisor) continue;
      if (on) other.state = kRowInherited;
      else SetRowState(other);
      if (columns) other.effective = Effective(other);
    }
  }
  if (columns) row.effective = Effective(row);
  return true;
}

bool PrivilegeTable::ClickDeny(std::size_t index) {
  if (mode_ == PrivilegeMode::UserPresence || index >= rows_.size()) return false;
  PrivilegeRow& row = rows_[index];
  if (row.deny != kImageBox && row.deny != kImageTick) return false;
  row.deny = row.deny == kImageTick ? kImageBox : kImageTick;
  if (row.supervisor) {
    const bool on = row.deny == kImageTick;
    if (!on) DenyingSet().Set(supervisor_, false);
    for (PrivilegeRow& other : rows_) {
      if (other.supervisor) continue;
      other.deny = on ? kImageGreyTick : DenyLevel(other.bit);
      other.effective = Effective(other);
    }
  }
  row.effective = Effective(row);
  return true;
}

PrivilegeSets PrivilegeTable::Collect() const {
  PrivilegeSets sets = sets_;
  const bool own = EditsOwnSets(mode_);
  PrivilegeBits& allow = own ? sets.own_allow : sets.target_allow;
  PrivilegeBits& deny = own ? sets.own_deny : sets.target_deny;
  const PrivilegeRow* s = SupervisorRow();
  const bool supervisor_granted = s && (s->state == kRowOn || s->state == kRowInherited);
  for (const PrivilegeRow& row : rows_) {
    if (row.state == kRowOn) {
      allow.Set(row.bit, true);
    } else if (row.state == kRowInherited && !own) {
      // A grey tick of a group is implied by its supervisor right: the stored bit stays as it was,
      // so that taking the supervisor right away later does not leave every privilege granted.
    } else if (!supervisor_granted) {
      allow.Set(row.bit, false);
    }
    if (mode_ == PrivilegeMode::UserPresence) continue;
    if (row.deny == kImageTick) deny.Set(row.bit, true);
    else if (row.deny == kImageBox) deny.Set(row.bit, false);
  }
  return sets;
}

bool PrivilegeTable::AnyGranted() const {
  // A fixed row (the supervisor right that may not be granted) grants nothing.
  return std::any_of(rows_.begin(), rows_.end(),
                     [](const PrivilegeRow& r) { return r.state == kRowOn || r.state == kRowInherited; });
}

}  // namespace presence_ui
