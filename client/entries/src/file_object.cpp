// The entry object: constructors, the object list entry and the per-kind tables.
#include "client_entries/file_object.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "client_presence/presence_client.h"
#include "win32/byte_order.h"
#include "win32/environment.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

// A static inside the function is built on first use, so an entry constructed during static
// initialization already finds a context.
file_object::Context& ContextSlot() {
  static file_object::Context context;
  return context;
}

struct KindImage {
  std::uint32_t kind;
  int image;
  int openImage;  // with kFileOpen
};

// Images of the kinds that have a fixed one. Kinds 2, 3, 4, 25, 27, 40, 44, 45 show the shell's
// icon; groups (and the lists that show as groups) are chosen in GroupImage.
constexpr KindImage kKindImages[] = {
    {1, 17, 17},  {5, 23, 23},  {6, 56, 56},  {8, 2, 2},    {9, 0, 0},    {10, 16, 16}, {13, 48, 48},
    {14, 15, 15}, {15, 15, 15}, {19, 21, 21}, {20, 21, 21}, {21, 50, 50}, {22, 49, 49}, {23, 52, 52},
    {24, 51, 51}, {28, 20, 20}, {29, 18, 18}, {30, 21, 21}, {31, 24, 24}, {32, 12, 12}, {33, 13, 13},
    {34, 32, 32}, {35, 32, 32}, {36, 15, 15}, {37, 26, 27}, {38, 0, 0},   {39, 3, 3},   {46, 13, 13},
    {47, 13, 13}, {56, 60, 60}, {57, 61, 61}, {58, 32, 32}, {59, 60, 60}, {60, 61, 61}, {61, 32, 32},
    {62, 18, 18}, {63, 34, 35}, {64, 62, 62},
};

constexpr std::uint32_t kShellKinds[] = {2, 3, 4, 25, 27, 40, 44, 45};
constexpr std::uint32_t kGroupImageKinds[] = {11, 12, 16, 17, 18, 26};
// For these kinds CanExpand says yes without looking at the disk or asking a callback.
constexpr std::uint32_t kAlwaysExpand[] = {1, 2, 4, 5, 6, 10, 13, 14, 15, 19, 25, 29, 30, 34, 36, 59, 60, 61, 62};

template <std::size_t N>
bool In(const std::uint32_t (&set)[N], std::uint32_t kind) {
  return std::find(std::begin(set), std::end(set), kind) != std::end(set);
}

// The ranges leave gaps: 32, 33, 35, 38 to 55 and 59 to 62 are no folders. A kind can therefore
// expand without being a folder, as 59 does.
bool IsFolderKind(std::uint32_t kind) {
  return (kind >= 1 && kind <= 31) || kind == 34 || kind == 36 || kind == 37 || (kind >= 56 && kind <= 58) ||
         kind == 63 || kind == 64;
}

// A text field of an object list entry: up to its first NUL, never past the field.
std::string FieldText(const std::uint8_t* field, std::size_t width) {
  const auto* begin = reinterpret_cast<const char*>(field);
  return std::string(begin, std::find(begin, begin + width, '\0'));
}

// The field is zeroed first and the text cut one byte short of it, so it ends in NUL: a 260-byte
// field holds at most 259 bytes of text. The zeroing also keeps old memory out of blocks that go
// to other processes.
void PutField(std::uint8_t* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Whether a directory holds a subdirectory; any failure is "no".
bool HasSubdirectory(const std::string& path) {
  std::error_code ec;
  // The error_code forms keep an unreadable path from throwing. The search ends at the first
  // subdirectory, so only a folder without any is read to its end.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) return true;
  }
  return false;
}

// The user's Favorites folder with its environment strings expanded; "" when it is not set.
std::string FavoritesFolder() {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                    KEY_READ, key.receive()) != ERROR_SUCCESS) {
    return {};
  }
  char value[MAX_PATH] = {};
  // One byte is held back because registry text may be stored without its NUL; the zeroed buffer
  // then still ends the string. A value too long for the rest fails the query, and the result is
  // "".
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  const bool read = RegQueryValueExA(key.get(), "Favorites", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                        ERROR_SUCCESS &&
                    (type == REG_SZ || type == REG_EXPAND_SZ);
  key.reset();
  if (!read) return {};
  char expanded[MAX_PATH] = {};
  const DWORD n = ExpandEnvironmentStringsA(value, expanded, MAX_PATH);
  // The returned count includes the NUL. A count above MAX_PATH means that the expanded text
  // didn't fit, and the value is then returned unexpanded.
  return n > 0 && n <= MAX_PATH ? std::string(expanded) : std::string(value);
}

// The contacts folder of the session's data folder, created when missing; "" without one.
std::string ContactsFolder(const file_object::Context& c) {
  if (c.userDataFolder.empty()) return {};
  std::string leaf = "Contacts";
  // In these two modes the tag is joined directly to the name, so a tag "X" gives the folder
  // "ContactsX", apart from the plain "Contacts" of the other modes.
  if (c.editionMode == 1 || c.editionMode == 2) leaf += c.privateTag;
  const std::filesystem::path folder = std::filesystem::path(c.userDataFolder) / leaf;
  std::error_code ec;
  // An existing folder is no error here, so only a real failure gives the empty result.
  std::filesystem::create_directories(folder, ec);
  return ec ? std::string() : folder.string();
}

}  // namespace

namespace file_object {

// Replaces the whole context, not single callbacks. References obtained from GetContext stay valid
// and see the new values.
void SetContext(Context context) { ContextSlot() = std::move(context); }
const Context& GetContext() { return ContextSlot(); }

bool ParseUserInfoName(const std::string& path, const std::string& privateTag, std::string& key, bool& isPrivate) {
  key.clear();
  isPrivate = false;
  const std::size_t slash = path.find_last_of("\\/");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the part from the last dot on is dropped, so a dot inside the key survives when the file
  // has an extension.
  if (const std::size_t dot = file.rfind('.'); dot != std::string::npos) file.resize(dot);
  const std::size_t first = file.find('@');
  if (first == std::string::npos) return false;
  const std::size_t second = file.find('@', first + 1);
  if (second == std::string::npos) return false;
  key = file.substr(first + 1, second - first - 1);
  const std::size_t third = file.find('@', second + 1);
  // Without a third '@' the tag runs to the end of the name.
  const std::string tagPart = file.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
  // When no tag is set, no name counts as private, not even one whose tag part is empty too.
  isPrivate = !privateTag.empty() && tagPart == privateTag;
  return true;
}

}  // namespace file_object

CFileObject::CFileObject() = default;

// For the favorites and contacts folders the given name is only a fallback, used when the real
// folder can't be found. For a user info file the name must be its path, as key and private flag
// are parsed from it.
CFileObject::CFileObject(std::uint32_t kind_, std::string name_) : name(std::move(name_)), kind(kind_) {
  if (kind == kKindFavorites || kind == kKindContactsFolder) {
    std::string folder = kind == kKindFavorites ? FavoritesFolder() : ContactsFolder(file_object::GetContext());
    if (!folder.empty()) name = std::move(folder);
  } else if (kind == kKindUserInfoFile) {
    std::error_code ec;
    // Without the file the key stays empty, and GetDirectoryName later fails for this entry.
    if (!std::filesystem::is_regular_file(name, ec)) return;  // the file must exist to be read
    bool isPrivate = false;
    // The parser writes the key directly into the member, so a public file gets its key here as
    // well; only the flag depends on the result.
    if (file_object::ParseUserInfoName(name, file_object::GetContext().privateTag, key, isPrivate) && isPrivate) {
      flags |= kFilePrivate;
    }
  }
}

CFileObject::CFileObject(std::uint32_t kind_, const std::string& key_, std::int32_t number_)
    : kind(kind_), number(number_) {
  // For other kinds the key passed in is dropped and the member stays empty.
  if (kind == kKindPhoneBookEntry || kind == kKindContact) key = key_;
}

// Meant for journal entries: a kind outside the range from inbox to server entry becomes 0, while
// number, flag and key are still taken over.
CFileObject::CFileObject(std::uint32_t kind_, std::uint32_t number_, int marker, std::string key_)
    : kind(kind_ >= kKindInboxEntry && kind_ <= kKindServerEntry ? kind_ : 0),
      number(static_cast<std::int32_t>(number_)),
      flags(marker != 0 ? kFileQueued : 0),
      key(std::move(key_)) {}

// Leaves out sort, tieTime and presence, which start as in a new entry. Assign differs: it takes
// over sort and tieTime. A new field has to be added in both places.
CFileObject::CFileObject(const CFileObject& other)
    : name(other.name),
      kind(other.kind),
      number(other.number),
      flags(other.flags),
      subName(other.subName),
      key(other.key),
      note(other.note) {}

CFileObject::~CFileObject() = default;

void CFileObject::Assign(const CFileObject& other) {
  if (this == &other) return;
  name = other.name;
  kind = other.kind;
  number = other.number;
  flags = other.flags;
  subName = other.subName;
  key = other.key;
  note = other.note;
  sort = other.sort;
  tieTime = other.tieTime;
  // The presence is neither copied nor kept, since what is held here belongs to the entry that was
  // just overwritten.
  presence.Reset();
}

// The layout is name 260, subName 16 and key 64 bytes, then three 32-bit numbers at 340, 344 and
// 348, together 352 bytes. The caller must make sure that many can be read. The note isn't part of
// it, so it is lost in a transfer.
CFileObject CFileObject::FromListEntry(const std::uint8_t* entry) {
  CFileObject o;
  o.name = FieldText(entry, 260);
  o.subName = FieldText(entry + 260, 16);
  o.key = FieldText(entry + 276, 64);
  o.number = static_cast<std::int32_t>(win32::GetLe32(entry + 340));
  o.kind = win32::GetLe32(entry + 344);
  o.flags = win32::GetLe32(entry + 348);
  return o;
}

// The counterpart of FromListEntry, with the same offsets; both have to change together. It writes
// all 352 bytes, and longer texts are cut to their fields.
void CFileObject::ToListEntry(std::uint8_t* entry) const {
  PutField(entry, 260, name);
  PutField(entry + 260, 16, subName);
  PutField(entry + 276, 64, key);
  win32::PutLe32(entry + 340, static_cast<std::uint32_t>(number));
  win32::PutLe32(entry + 344, kind);
  win32::PutLe32(entry + 348, flags);
}

int ShellEntryImage(const CFileObject& entry);  // entry_actions.cpp

// The order decides: shell kinds first, then mail folders, then groups, and the fixed table last.
// A kind entered in one of the earlier sets never reaches the table.
int CFileObject::GetImageIndex() const {
  if (In(kShellKinds, kind)) return ShellEntryImage(*this);
  const bool open = (flags & kFileOpen) != 0;
  if (kind == kKindMailFolder) return key == "0" ? 1 : open ? 35 : 34;  // the inbox keeps its image
  if (In(kGroupImageKinds, kind)) {
    // The link image comes before the session group test, so a linked group shows 28 or 29 even
    // for a supervisor.
    if (flags & kFileLink) return open ? 29 : 28;
    const auto& c = file_object::GetContext();
    // The session images need supervisor set, the callback present and its yes for this key.
    // Otherwise the group gets the plain pair, 26 closed and 27 open.
    if (c.supervisor && c.isSessionGroup && c.isSessionGroup(key)) return open ? 31 : 30;
    return open ? 27 : 26;
  }
  for (const KindImage& k : kKindImages) {
    if (k.kind == kind) return open ? k.openImage : k.image;
  }
  return 0;  // journal entries, phone book entries and the list-only kinds
}

bool CFileObject::IsFolder() const { return IsFolderKind(kind); }

bool CFileObject::CanExpand() const {
  if (In(kAlwaysExpand, kind)) return true;
  const auto& c = file_object::GetContext();
  switch (kind) {
    case kKindDirectory:
    case kKindFavoritesFolder:
      // Reads the disk on every call, as the answer isn't kept.
      return HasSubdirectory(name);
    case kKindMailFolder:
      return c.hasSubfolders && c.hasSubfolders(name);
    case 17:
    case 18:
      return c.groupNests && c.groupNests(kind, key);
    default:
      return false;
  }
}

// Gives the directory name that calling and opening a contact work with. On true, out has 1 to 63
// characters for the kinds that use key or phone book number; on false, out is empty and isPrivate
// false.
bool CFileObject::GetDirectoryName(std::string& out, bool& isPrivate) const {
  constexpr std::size_t kMax = 63;
  out.clear();
  isPrivate = false;
  const auto& c = file_object::GetContext();
  bool ok = false;
  switch (kind) {
    case 33:
    case kKindContact:
      // A stored key is preferred, and the private flag belongs to it. Only without a key is the
      // display name resolved, and then the callback decides about private.
      if (!key.empty()) {
        out = key;
        isPrivate = (flags & kFilePrivate) != 0;
        ok = true;
      } else if (c.solveName) {
        ok = c.solveName(name, out, isPrivate);
      }
      break;
    case kKindInboxEntry:
    case kKindOutboxEntry:
    case kKindServerEntry:
      // The callback gets no isPrivate, so a journal peer is reported as public.
      ok = c.journalPeer && c.journalPeer(kind, Mid(), out);
      break;
    case kKindUserInfoFile:
      out = key;
      isPrivate = (flags & kFilePrivate) != 0;
      ok = !key.empty();
      break;
    case kKindPhoneBookEntry:
      if (c.phoneBookNumber) out = c.phoneBookNumber(key);
      ok = !out.empty();
      break;
    default:
      break;
  }
  // A callback that failed may already have written to the outputs, so they are cleared again
  // here.
  if (!ok) {
    out.clear();
    isPrivate = false;
    return false;
  }
  // A longer name is cut and still counts as found.
  if (out.size() > kMax) out.resize(kMax);
  return true;
}

// Returns the resource id of the menu, or 0 for none. The journal view is tested first, so there
// its inbox and outbox entries get 7251 whatever the other arguments are.
int CFileObject::ContextMenuId(bool inTree, bool contactMenu, bool journalView, bool supervisor) const {
  if (journalView && (kind == kKindInboxEntry || kind == kKindOutboxEntry)) return 7251;
  if (kind < 1 || kind > 64) return 0;
  switch (kind) {
    // These kinds must be listed: without their case they would reach the inTree line below and
    // get the tree's menu.
    case 5: case 9: case 29: case 32: case 33: case 39: case 49: case 50: case 51: case 52: case 53:
    case 54: case 55: case 62:
      return 0;
    case 38: return 7334;
    case 40: case 44: case 45: return 226;
    case 41: case 43: return 7205;
    case 42: return 7153;
    case 48: return 7232;
    case 46: case 47: return contactMenu ? 7319 : 7210;
    default: break;
  }
  // The tree comes before the group test, so kinds 16 to 18 get their group menu only outside the
  // tree.
  if (inTree) return supervisor ? 263 : 7320;
  if (kind >= 16 && kind <= 18) return contactMenu ? 7319 : 7210;
  return 0;
}

// False means that there is no text to show, and out is then empty. For kinds other than a user
// info file the text is simply the name.
bool CFileObject::GetAddressText(std::string& out) const {
  out = name;
  if (kind == kKindUserInfoFile) {
    // A user without a display name shows its id.
    const auto& c = file_object::GetContext();
    // The callback writes straight into out, so on failure the key replaces whatever is there,
    // including the file path copied from name above.
    if (!c.realName || !c.realName(key, out)) out = key;
  }
  return !out.empty();
}
