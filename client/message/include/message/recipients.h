// The addressees of a message in their stored and typed forms: the "TO" and "CC" lists kept in a
// message's container (parsed into addresses and a display text, and written from a send job's
// addresses with private groups expanded into their members), the recipients an automation
// caller gives as "n#name#service:address", and the expansion of private groups and lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "directory/dba_object.h"
#include "directory/signatures.h"

class CFileObject;
struct PMF_PROPERTIES;

namespace message {

// The addresses of a stored list: each entry is the text inside "<" ">" when the rest holds a
// "<", else the text up to the next ","; entries without the "ZVK:" prefix become SMTP
// addresses; every address is cut to 256 characters. An empty entry ends the list.
std::vector<std::string> ParseStoredList(const std::string& text);

// The directory's "NAME" of an address, "" when it has none.
using NameLookup = std::function<std::string(const std::string& address)>;
// The display name: the directory's name, else the address without a leading "ZVK:SMTP/".
std::string DisplayNameOf(const std::string& address, const NameLookup& nameOf);
// The display names joined by "; ".
std::string DisplayText(const std::vector<std::string>& addresses, const NameLookup& nameOf);

// The line an automation recipient goes to, and its server address.
enum class RecipientLine { To, Cc, Bcc };
struct AutomationRecipient {
  RecipientLine line = RecipientLine::To;
  std::string address;
};
AutomationRecipient ParseAutomationRecipient(const std::string& text);

// The directory that private groups are expanded through.
class GroupDirectory {
 public:
  virtual ~GroupDirectory() = default;
  // The alias of the user (the private domain is "<node>/<alias>"); "" when none.
  virtual std::string Alias(const std::string& ownAddress) = 0;
  // The name of the "GROUPATTR" object whose "ADDRESS" is the address; "" when none.
  virtual std::string GroupOfAddress(const std::string& privateDomain, const std::string& address) = 0;
  // The members of the group in class "GROUP", in order.
  virtual std::vector<std::string> Members(const std::string& privateDomain, const std::string& group) = 0;
  // A field of a "USER" entry of the domain; "" when missing.
  virtual std::string UserField(const std::string& domain, const std::string& user,
                                const std::string& field) = 0;
};

// The group directory of the directory library: aliases of "USER" entries, "GROUPATTR" objects
// by "ADDRESS", the members as the values of a "GROUP" object, and fields of "USER" entries.
class DbaGroupDirectory : public GroupDirectory {
 public:
  std::string Alias(const std::string& ownAddress) override;
  std::string GroupOfAddress(const std::string& privateDomain, const std::string& address) override;
  std::vector<std::string> Members(const std::string& privateDomain, const std::string& group) override;
  std::string UserField(const std::string& domain, const std::string& user, const std::string& field) override;
};

// Nested groups are followed to this depth; a group already being expanded is not entered again.
inline constexpr int kMaxGroupDepth = 16;

// Appends the addresses the address stands for to out: itself when it names no group, else the
// addresses of the group's members, each expanded again.
void ExpandContact(const std::string& privateDomain, const std::string& nodeDomain,
                   const std::string& address, GroupDirectory& directory, std::vector<std::string>& out);

// One address of a send job with its group marker ("" for a plain address).
struct JobAddress {
  std::string address;
  std::string marker;
};
// The stored list of a send job's addresses: "<addr>" per plain entry; a marked entry with a
// valid server address is expanded through the user's private domain into "\"user\" <addr>"
// members. "" for an empty job (no property is written then).
std::string WriteStoredList(const std::vector<JobAddress>& entries, const std::string& ownAddress,
                            GroupDirectory& directory);
// Sets "CC" and then "TO" of a container being packed from the send job's To and CC addresses
// (WriteStoredList; an empty list sets no property). The packer flushes the table. 0, or the
// container library's status of the first property that could not be set.
int WriteStoredLists(PMF_PROPERTIES& table, const std::vector<JobAddress>& to, const std::vector<JobAddress>& cc,
                     const std::string& ownAddress, GroupDirectory& directory);

// The texts a message's container keeps about its addressees.
struct StoredLists {
  std::string to, cc, presenceLocation, from;
};
inline constexpr std::uint32_t kMaxStoredList = 20000;  // bytes of "TO" or "CC" with the zero
// Reads "TO", "CC", "PRESENCE_LOCATION" and "FROM" of the container at path (a missing property
// stays empty). Returns 0, or the container library's status when the container or its
// properties cannot be read (the lists are then left as they were).
int ReadStoredLists(const std::string& path, StoredLists& lists);

// The addressees a send document knows as contacts, and the texts it shows for the original's.
struct RecipientLists {
  std::vector<directory::DbaObject> added, originalTo, originalCc;
  std::string toText, ccText, presenceLocation, from;
  std::shared_ptr<const CFileObject> lastEntry;  // the list entry added last
};
// Appends a contact for the name in the global (isPrivate false) or the private directory.
void AddRecipient(RecipientLists& lists, const std::string& name, bool isPrivate);
// Appends a contact for the directory name behind a list entry (a contact, a journal entry's
// peer, a user info file) and keeps a copy of the entry. False, with nothing added, for an entry
// without a directory name.
bool AddRecipient(RecipientLists& lists, const CFileObject& entry);
// Takes a container's stored lists: "TO" and "CC" parsed into the original's contacts (each made
// from its address) and their display texts (the directory's "NAME", else the address without
// "ZVK:SMTP/"), "PRESENCE_LOCATION" and "FROM" as they are. Each list is replaced, so reading a
// container again does not repeat its contacts.
void LoadStoredLists(RecipientLists& lists, const StoredLists& stored);

// Whether a message takes the automatic signature: not a hidden forward; the user's option for
// its case (new, reply when a replied id is set, forward when a forwarded id is set) is on; its
// view kind is text, rich text, HTML or SMS; and its To line resolved to at least one address.
struct SignatureCase {
  bool hiddenForward = false;
  std::uint32_t repliedId = 0, forwardedId = 0;
  bool optionNew = false, optionReply = false, optionForward = false;
  int viewKind = 1;
  std::size_t resolvedRecipients = 0;
};
bool WantsAutomaticSignature(const SignatureCase& c);
// The three options of a case from the user's signature settings ("Signature", "SignatureReply",
// "SignatureForward").
void TakeSignatureOptions(SignatureCase& c, const directory::SignatureSettings& settings);

// The recipient control's plain-text test: a text or rich-text view and no attachments.
inline bool IsPlainTextMessage(int viewKind, std::size_t attachments) {
  return (viewKind == 1 || viewKind == 2) && attachments == 0;
}
// The editors' all-users test: every recipient is a user of the system (has a "PASSWORD" field);
// true for none.
bool AllRecipientsAreUsers(const std::vector<std::string>& names,
                           const std::function<bool(const std::string& name)>& hasPassword);

}  // namespace message
