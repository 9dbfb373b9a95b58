// The entry object behind every row of the lists and every node of the folder tree: a numeric kind
// that decides its image, its expansion and its directory name, a few texts, and the cached sort
// value of the list that holds it. The kind numbers travel in object lists between processes, so
// each is fixed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "foundation/ref_holder.h"
#include "foundation/smi_date.h"

class ClientUserPresence;

// Flag bits of an entry.
inline constexpr std::uint32_t kFileQueued = 0x4;        // outbox entry still queued: number is the local id
inline constexpr std::uint32_t kFileNoLinks = 0x8;       // dropping onto it never links; a group nests nothing
inline constexpr std::uint32_t kFileLink = 0x10;         // reached through a link
inline constexpr std::uint32_t kFileFrameBox = 0x20;     // box entry a list frame of the main frame creates
inline constexpr std::uint32_t kFilePrivate = 0x40;      // from the user's private directory
inline constexpr std::uint32_t kFileOpen = 0x80;         // expanded or selected: the "open" image variant
inline constexpr std::uint32_t kFileClassified = 0x100;  // contact classification done
inline constexpr std::uint32_t kFileAgent = 0x200;       // contact is a queue agent
// 0x400 means two things by kind: a mail folder's (kind 7) folder number is resolved; a user row
// of the contact list has had its skill looked up. No entry has both kinds.
inline constexpr std::uint32_t kFileFolderResolved = 0x400;
inline constexpr std::uint32_t kFileSkillLooked = 0x400;
inline constexpr std::uint32_t kFileFilterUnread = 0x2000;
inline constexpr std::uint32_t kFileFilterFlagged = 0x4000;
inline constexpr std::uint32_t kFileCredentials = 0x10000;
inline constexpr std::uint32_t kFilePresenceAsked = 0x20000;

// The kinds the code names; the rest are numbers of the kind table (file_object.cpp).
inline constexpr std::uint32_t kKindDirectory = 3;
inline constexpr std::uint32_t kKindServerFolder = 4;
inline constexpr std::uint32_t kKindMailFolder = 7;
inline constexpr std::uint32_t kKindFavorites = 25;
inline constexpr std::uint32_t kKindContactsFolder = 26;
inline constexpr std::uint32_t kKindFavoritesFolder = 27;
inline constexpr std::uint32_t kKindInboxEntry = 41;
inline constexpr std::uint32_t kKindOutboxEntry = 42;
inline constexpr std::uint32_t kKindServerEntry = 43;
inline constexpr std::uint32_t kKindLocalFile = 44;
inline constexpr std::uint32_t kKindServerFile = 45;
inline constexpr std::uint32_t kKindContact = 46;
inline constexpr std::uint32_t kKindUserInfoFile = 47;
inline constexpr std::uint32_t kKindPhoneBookEntry = 48;

// One object list entry: 352 bytes (object_list.h).
inline constexpr std::size_t kListEntrySize = 352;

// A point in time as a sort value: seconds since 1970 (UTC).
struct SortInstant {
  std::int64_t seconds = 0;
};

class CFileObject {
 public:
  // The sort value of the holding list's sort column: empty until the list computes it. Sizes of
  // files take the 64-bit alternative.
  using SortValue = std::variant<std::monostate, std::string, std::uint32_t, SmiDate, std::uint64_t, SortInstant>;

  // Kind 44, everything else clear.
  CFileObject();
  // Kind and name. Kind 25 takes the user's Favorites folder from the registry (environment
  // strings expanded), 26 the contacts folder of the per-user data folder (created when missing),
  // 47 reads the key and the private flag from the ".usi" file name; on failure the name stays.
  CFileObject(std::uint32_t kind, std::string name);
  // Phone book entries (48) and contacts (46): the key is kept only for those two kinds.
  CFileObject(std::uint32_t kind, const std::string& key, std::int32_t number);
  // A journal entry: the kind is kept only when it is 41, 42 or 43 (else 0); a non-zero marker
  // sets kFileQueued.
  CFileObject(std::uint32_t kind, std::uint32_t number, int marker, std::string key = {});
  // Reads a 352-byte object list entry; every text ends at its field even without a NUL.
  static CFileObject FromListEntry(const std::uint8_t* entry);

  // Copies the texts, kind, number and flags; not the presence nor the sort value.
  CFileObject(const CFileObject& other);
  CFileObject& operator=(const CFileObject&) = delete;
  ~CFileObject();
  // Copies as the copy constructor does, plus the sort value, and lets the presence go.
  void Assign(const CFileObject& other);

  // Writes name (259 characters at most), subName (15), key (63), number, kind and flags.
  void ToListEntry(std::uint8_t* entry) const;

  // The index into the small entry image list. Kinds whose image is the shell's icon of the file
  // (2, 3, 4, 25, 27, 40, 44, 45) share one image per extension (up to 4 characters; not "exe",
  // "ani" and "cur", whose files each have their own) or per shell icon; the shell's new icons
  // are appended to the list. An executable with the "PE" or "MZ" signature has image 36.
  int GetImageIndex() const;
  bool IsFolder() const;
  // Whether a tree node of this entry gets a placeholder child.
  bool CanExpand() const;
  // The directory name behind the entry (at most 63 characters) and whether it lives in the
  // private directory; false when the entry has none.
  bool GetDirectoryName(std::string& out, bool& isPrivate) const;
  // The text an address field shows for the entry: for a user info file (47) the display name
  // of its key, for every other kind the name. False when the text is empty.
  bool GetAddressText(std::string& out) const;
  // The "open" action by kind: a shortcut (40) or a file (44) through the shell's "open", a
  // shortcut's URL and pictures in the browser display, message documents as send documents,
  // journal entries through the main frame, contacts in a contact window. With previewOnly into
  // the preview, and nothing when it already shows this entry or there is none. A private
  // contact opens as public without keepPrivate when the public directory has the name.
  void Open(bool previewOnly, bool keepPrivate) const;
  // Dials the entry: a journal entry its peer's voice address, a phone book entry its number,
  // the others the directory object behind them. When there is nothing to dial and the call is
  // not from a dialog, the user is offered to add phone information to a new contact.
  bool Call(bool fromDialog) const;
  // Whether deleting the node would delete something under it: a directory's files, a mail
  // folder's messages, a group's users or members, a distribution list's entry. The boxes and
  // call lists (8, 20-24, 28) never; kinds not listed always.
  bool HasContent() const;
  // A directory user (46) is classified once: a public contact that is a queue agent gets
  // kFileAgent, else one with credentials kFileCredentials.
  void ClassifyContact();
  bool IsAgentEntry() {
    ClassifyContact();
    return (flags & kFileAgent) != 0;
  }
  bool HasCredentials() {
    ClassifyContact();
    return (flags & kFileCredentials) != 0;
  }
  // The menu resource of the context menu, 0 for none.
  int ContextMenuId(bool inTree, bool contactMenu, bool journalView, bool supervisor) const;

  // Journal entries: the message id.
  std::uint32_t Mid() const { return static_cast<std::uint32_t>(number); }
  bool Pending() const { return (flags & kFileQueued) != 0; }

  std::string name;
  std::uint32_t kind = kKindLocalFile;
  std::int32_t number = 0;
  std::uint32_t flags = 0;
  std::string subName;
  std::string key;
  std::string note;
  Vo::RefHolder<ClientUserPresence> presence;
  SortValue sort;
  // Call entries: the call's time, which orders calls with equal sort values.
  std::int64_t tieTime = 0;
  void* owner = nullptr;
};

namespace file_object {

// What the entries ask of the session and the directory; each unset member answers "no" / empty.
struct Context {
  std::string privateTag;  // the session's private-directory tag
  std::string userDataFolder;  // the session's per-user data folder
  int editionMode = 0;         // 1 and 2 keep private contacts apart (the tag ends their folder)
  bool supervisor = false;
  std::function<bool(const std::string& group)> isSessionGroup;
  // A display or address name solved to a directory name; private set when it lives in the
  // private directory.
  std::function<bool(const std::string& name, std::string& directoryName, bool& isPrivate)> solveName;
  // The peer of a journal entry (sender of 41/43, recipient of 42) solved to a directory name.
  std::function<bool(std::uint32_t kind, std::uint32_t mid, std::string& directoryName)> journalPeer;
  // The number of the monitored phone's phone book entry under a key, "" when it has none.
  std::function<std::string(const std::string& key)> phoneBookNumber;
  // The document file of a journal entry's record (kind 41, 42 or 43 and its message id); ""
  // when the record cannot be read.
  std::function<std::string(std::uint32_t kind, std::uint32_t mid)> journalDocument;
  // Writes a journal entry's record into its document file, so that an exported file carries
  // its journal data; false when it could not.
  std::function<bool(std::uint32_t kind, std::uint32_t mid, const std::string& file)> embedJournalRecord;
  // ---- What opening and calling entries reach: each unset member does nothing.
  // The preview: whether there is one, and whether it shows this entry already.
  std::function<bool()> hasPreview;
  std::function<bool(const CFileObject& entry)> previewShows;
  // The main frame opens a journal entry (kind, message id) in the preview or a window.
  std::function<void(std::uint32_t kind, std::uint32_t mid, bool preview)> openJournal;
  // The application's browser display (the integrated browser or the shell).
  std::function<void(const std::string& url, bool preview)> browse;
  // The document type of a file (the message document types are bits of it).
  std::function<std::uint32_t(const std::string& path)> documentType;
  std::function<void(const std::string& path, bool preview)> openSendDocument;
  // A contact window (or the preview's database view) for a directory name.
  std::function<void(const std::string& directoryName, bool isPrivate, bool preview)> openContact;
  std::function<bool(const std::string& directoryName)> inPublicDirectory;
  // The no-preview frame with one of its texts (1079, 1080).
  std::function<void(int stringId)> showNoPreview;
  // The journal entry's peer address ("ZVK:VOICE/..." for a voice peer), "" when unknown.
  std::function<std::string(std::uint32_t kind, std::uint32_t mid)> journalPeerAddress;
  // Dials a number or a directory object (by directory name); false when it could not.
  std::function<bool(const std::string& target, bool isNumber)> dial;
  // A new contact window for an address ("ZVK:PHONE/<name>").
  std::function<void(const std::string& address)> newContact;
  // A directory user's classification: whether it is a queue agent (an ACD_ID field) and
  // whether it has credentials (PASSWORD, PIN or LMACCOUNT); false when it cannot be read.
  std::function<bool(const std::string& directoryName, bool& isAgent, bool& hasCredentials)> classifyUser;
  // What a node holds: the cached inbox records of a mail folder (by folder number), the users
  // naming a user group, a group's member entries that are no nested groups (17 public, 18
  // private), a distribution list's entry.
  std::function<bool(std::int32_t folderNumber)> folderHasMessages;
  std::function<bool(const std::string& group)> groupHasUsers;
  std::function<bool(std::uint32_t kind, const std::string& group)> groupHasMembers;
  std::function<bool(const std::string& list)> distributionListExists;
  // A user's display name (its NAME) by user id; false when the directory has none.
  std::function<bool(const std::string& user, std::string& displayName)> realName;
  // Kind 7: a folder of the user's folder list lies under "<name>/".
  std::function<bool(const std::string& folderName)> hasSubfolders;
  // Kinds 17, 18: the group's directory entries nest another group ("GRP:" / "PGRP:").
  std::function<bool(std::uint32_t kind, const std::string& group)> groupNests;
};
void SetContext(Context context);
const Context& GetContext();

// The key and private flag a ".usi" file name gives: the text between the first and second "@"
// of the file name without its extension, and a third "@" part equal to the private tag. False
// when the name has fewer than two "@".
bool ParseUserInfoName(const std::string& path, const std::string& privateTag, std::string& key, bool& isPrivate);

}  // namespace file_object
