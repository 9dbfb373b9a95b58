// The rows of a privilege list without its window: which privileges of the catalog are shown, the
// state of each row (granted, inherited, fixed), its deny and effective images, what a click on a
// box changes, and the sets the rows give back. The list control shows one table; tests and the
// record editor can drive a table directly.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

namespace presence_ui {

// A privilege set: bit n (1 to 250) is bit (n - 1) % 8 of byte (n - 1) / 8, each byte two
// hexadecimal digits, the first byte first.
class PrivilegeBits {
 public:
  static constexpr int kMaxBit = 250;
  static constexpr std::size_t kMaxText = 63;  // a directory value

  PrivilegeBits() = default;
  // The set of a stored text; nullopt for a text of 64 or more characters or one that is not
  // hexadecimal digit pairs (an odd last digit is the high half of its byte). "" is the empty set.
  static std::optional<PrivilegeBits> Parse(const std::string& text);

  bool Test(int n) const { return n >= 1 && n <= kMaxBit && bits_.test(static_cast<std::size_t>(n - 1)); }
  void Set(int n, bool on = true);
  // The highest set bit, 0 for none.
  int Highest() const;
  bool None() const { return bits_.none(); }
  // All 64 digits (for the bit tests of the directory helpers).
  std::string Hex64() const;
  // The shortest even-length text that holds the highest set bit ("00" for the empty set);
  // nullopt when that is longer than a directory value holds.
  std::optional<std::string> StoredText() const;

  bool operator==(const PrivilegeBits& o) const { return bits_ == o.bits_; }
  bool operator!=(const PrivilegeBits& o) const { return bits_ != o.bits_; }

 private:
  std::bitset<256> bits_;
};

// What a list edits (see CPrivsListCtrl): a group's or a user's system privileges, the presence
// privileges of a presence group or of the default entry, or a server folder's read or write
// rights.
enum class PrivilegeMode { Group, User, GroupPresence, UserPresence, FolderRead, FolderWrite };

inline bool IsPresenceMode(PrivilegeMode m) { return m == PrivilegeMode::GroupPresence || m == PrivilegeMode::UserPresence; }
inline bool IsFolderMode(PrivilegeMode m) { return m == PrivilegeMode::FolderRead || m == PrivilegeMode::FolderWrite; }
// The modes whose rows stand for the own sets (the others edit the target's sets).
inline bool EditsOwnSets(PrivilegeMode m) { return m == PrivilegeMode::User || m == PrivilegeMode::UserPresence; }

struct PrivilegeCatalogEntry {
  std::string name;
  int bit = 0;
  std::string caption;
};

// The four sets a list works on. User mode: own = the user's, target = what the user's group
// gives; the other modes edit the target sets (own unused).
struct PrivilegeSets {
  PrivilegeBits own_allow, own_deny, target_allow, target_deny;
};

// Row states and images (indexes into the check-box image list).
enum : int { kRowFixed = -1, kRowOff = 0, kRowOn = 1, kRowInherited = 2 };
enum : int { kImageNone = -1, kImageBox = 0, kImageTick = 1, kImageGreyTick = 2, kImageGreyBox = 3 };

struct PrivilegeRow {
  std::string name, caption;
  int bit = 0;
  bool supervisor = false;
  int state = kRowOff;
  int deny = kImageBox;  // the deny image (not in user presence mode)
  int effective = kImageGreyBox;
  // The Allow column's image: the state, with a fixed row as the grey empty box.
  int AllowImage() const { return state == kRowFixed ? kImageGreyBox : state; }
};

class PrivilegeTable {
 public:
  // supervisor_bit: SYS_SUPERVISOR's bit number, -1 in the presence modes or when unknown.
  PrivilegeTable(PrivilegeMode mode, int supervisor_bit, bool may_grant_supervisor);

  PrivilegeMode mode() const { return mode_; }
  // One row per catalog entry in catalog order; "SFT_GROUP" and "SFT_OWNER" only in the folder
  // modes, bits outside 1..250 never.
  void Build(const std::vector<PrivilegeCatalogEntry>& catalog, const PrivilegeSets& sets);
  // New states for the rows already built (a reload with other sets), keeping their order.
  void Refresh(const PrivilegeSets& sets);

  // A click on the row's Allow or Deny box; false when the box may not change (inherited or
  // fixed rows, grey deny boxes, deny in user presence mode).
  bool ClickAllow(std::size_t row);
  bool ClickDeny(std::size_t row);

  // The table's sets with the rows written back (into the own sets in user and user presence
  // mode, else into the target sets). A ticked row sets its bit, a cleared one clears it unless
  // the supervisor row is granted; a group's grey tick leaves its bit as stored; deny ticks set,
  // cleared deny boxes clear, grey ones leave. Bits the table does not show are kept.
  PrivilegeSets Collect() const;

  const std::vector<PrivilegeRow>& rows() const { return rows_; }
  const PrivilegeSets& sets() const { return sets_; }
  // Some row is granted (ticked or grey-ticked).
  bool AnyGranted() const;
  int HighestBit() const { return highest_; }

 private:
  int GrantedState(int bit) const;
  int DenyLevel(int bit) const;
  void SetRowState(PrivilegeRow& row) const;
  static int Effective(const PrivilegeRow& row);
  const PrivilegeRow* SupervisorRow() const;
  PrivilegeBits& GrantingSet() { return EditsOwnSets(mode_) ? sets_.own_allow : sets_.target_allow; }
  PrivilegeBits& DenyingSet() { return mode_ == PrivilegeMode::User ? sets_.own_deny : sets_.target_deny; }

  PrivilegeMode mode_;
  int supervisor_;
  bool may_grant_supervisor_;
  PrivilegeSets sets_;
  std::vector<PrivilegeRow> rows_;
  int highest_ = 0;
};

}  // namespace presence_ui
