/*
 * Converts recipients between the text stored in a container, address strings and directory
 * contacts, and expands groups into their members. On the way out, WriteStoredLists turns job
 * entries into the TO and CC properties, with marked entries expanded by ExpandContact. On the way
 * in, ReadStoredLists fetches the texts and LoadStoredLists turns them into contacts and display
 * text. Addresses have the form ZVK:node/user. Directory lookups go through GroupDirectory, which
 * DbaGroupDirectory implements with database calls.
 */
#include "message/recipients.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <strings.h>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"
#include "client_entries/file_object.h"
#include "dba/correl.h"
#include "dba/cursors.h"
#include "dba/entries.h"
#include "dba/user_accounts.h"
#include "tpxclient/address.h"
#include "message_text.h"
#include "trace.h"

namespace message {

namespace {

constexpr std::size_t kMaxAddress = 256;

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so the character is made unsigned
  // first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ParseAddress(const std::string& address, std::string& node, std::string& user) {
  std::string klass;
  return Adress_ParseStrings(address, &node, &klass, &user) == 1;
}

// Holds references to the arguments of ExpandContact, which uses it as a temporary; it must not
// outlive that call.
struct Expansion {
  const std::string& privateDomain;
  const std::string& nodeDomain;
  GroupDirectory& directory;
  std::vector<std::string>& out;
  std::set<std::string> open;  // groups being expanded on the current path

  void Expand(const std::string& address, int depth) {
    std::string node, user;
    std::string group;
    if (ParseAddress(Upper(address), node, user)) {
      // The address was put in upper case for parsing, so the domain must be as well.
      // ZVK:NODE/PGRP:SALES gives the group SALES when NODE is the own node.
      if (node == Upper(nodeDomain) && StartsWithNoCase(user, "PGRP:")) {
        group = user.substr(5);
      } else if (node == "VOICE" && !user.empty()) {
        // A leading P is dropped before the lookup: the user P123 is searched as ZVK:VOICE/123.
        const std::string voice = "ZVK:VOICE/" + (user[0] == 'P' ? user.substr(1) : user);
        if (qel_address::is_valid(voice))
          group = directory.GroupOfAddress(privateDomain, voice).substr(0, 64);
      }
    }
    // Whatever is not a known group goes out as it came in, with its original spelling.
    if (group.empty()) {
      out.push_back(address);
      return;
    }
    const std::string key = Upper(group);
    // Two rules end the recursion: the limit on depth, and the set of groups still open above this
    // one. In both cases the group adds no entry of its own to the result.
    if (depth >= kMaxGroupDepth || open.count(key)) {
      Trace().warning("Group %s contains itself; not expanded again", group.c_str());
      return;
    }
    open.insert(key);
    for (const std::string& member : directory.Members(privateDomain, group)) {
      std::string expanded;
      // A member that is a full address is taken as it is. Otherwise its PREFERRED field names the
      // field that holds the address: FAXG3 with the value 123 gives ZVK:FAXG3/123. The node
      // domain is asked before the private one.
      if (StartsWithNoCase(member, "ZVK:")) {
        expanded = member;
      } else {
        for (const std::string* domain : {&nodeDomain, &privateDomain}) {
          const std::string field = directory.UserField(*domain, member, "PREFERRED");
          const std::string value = field.empty() ? std::string() : directory.UserField(*domain, member, field);
          if (!value.empty()) {
            expanded = "ZVK:" + field + "/" + value;
            break;
          }
        }
        // Without a preferred address the member is taken as a user of the own node.
        if (expanded.empty()) expanded = "ZVK:" + nodeDomain + "/" + member;
      }
      Trace().dbg(3, "Expanded contact %s to %s", member.c_str(), expanded.c_str());
      // The result may be a group itself, so it goes through the same steps one level deeper.
      Expand(expanded, depth + 1);
    }
    // Removed again, so the same group can still be expanded in another branch; only nesting
    // within itself is stopped.
    open.erase(key);
  }
};

}  // namespace

std::vector<std::string> ParseStoredList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start, end;
    // While an opening angle bracket lies ahead, just the text between brackets is taken, and
    // names and commas outside are skipped. Commas separate the entries only when no bracket is
    // left.
    const std::size_t lt = text.find('<', pos);
    if (lt != std::string::npos) {
      start = lt + 1;
      end = text.find('>', start);
    } else {
      start = text.find_first_not_of(' ', pos);
      if (start == std::string::npos) break;
      end = text.find(',', start);
    }
    const std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (entry.empty()) break;
    // An entry without the ZVK: prefix is taken as an SMTP address. The result is cut to 256
    // characters.
    out.push_back((StartsWithNoCase(entry, "ZVK:") ? entry : "ZVK:SMTP/" + entry).substr(0, kMaxAddress));
    // Needed before the next line: adding 1 to npos gives 0, and the loop would start over from
    // the beginning.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

std::string DisplayNameOf(const std::string& address, const NameLookup& nameOf) {
  const std::string name = nameOf ? nameOf(address) : std::string();
  if (!name.empty()) return name;
  // Nine is the length of ZVK:SMTP/, so a mail address is shown bare and any other address in
  // full.
  return StartsWithNoCase(address, "ZVK:SMTP/") ? address.substr(9) : address;
}

std::string DisplayText(const std::vector<std::string>& addresses, const NameLookup& nameOf) {
  std::string out;
  for (const auto& a : addresses) {
    if (!out.empty()) out += "; ";
    out += DisplayNameOf(a, nameOf);
  }
  return out;
}

AutomationRecipient ParseAutomationRecipient(const std::string& text) {
  AutomationRecipient r;
  const std::size_t first = text.find('#');
  if (first != std::string::npos) {
    const long n = std::strtol(text.substr(0, first).c_str(), nullptr, 10);
    // strtol gives 0 for text without digits, so anything but 2 or 3 means the To line.
    r.line = n == 2 ? RecipientLine::Cc : n == 3 ? RecipientLine::Bcc : RecipientLine::To;
  }
  std::string service, address = text;
  // The text has the form line#something#service:address. 3#1#FAX:123 gives the Bcc line and
  // ZVK:FAXG3/123. A mark that is not found passes npos on to the next step, which leaves the
  // service empty and the whole text as the address.
  const std::size_t second = first == std::string::npos ? first : text.find('#', first + 1);
  const std::size_t colon = second == std::string::npos ? second : text.find(':', second + 1);
  if (colon != std::string::npos) {
    service = text.substr(second + 1, colon - second - 1);
    address = text.substr(colon + 1);
  }
  if (service == "SMTP") r.address = "ZVK:SMTP/" + address;
  else if (service == "FAX") r.address = "ZVK:FAXG3/" + address;
  else r.address = "ZVK:" + service + "/" + address;
  return r;
}

void ExpandContact(const std::string& privateDomain, const std::string& nodeDomain,
                   const std::string& address, GroupDirectory& directory, std::vector<std::string>& out) {
  Expansion{privateDomain, nodeDomain, directory, out, {}}.Expand(address, 0);
}

std::string WriteStoredList(const std::vector<JobAddress>& entries, const std::string& ownAddress,
                            GroupDirectory& directory) {
  std::string out;
  auto append = [&out](const std::string& item) {
    if (!out.empty()) out += ", ";
    out += item;
  };
  for (const JobAddress& e : entries) {
    // An entry without a marker, or with an invalid address, is written unchanged and not
    // expanded.
    if (e.marker.empty() || !qel_address::is_valid(e.address)) {
      append("<" + e.address + ">");
      continue;
    }
    // The entry itself is the fallback. It gives way to the expanded members only when the own
    // alias is known, because the private domain is made up of node and alias.
    std::vector<std::string> members{e.address};
    std::string node, user;
    ParseAddress(ownAddress, node, user);
    const std::string alias = directory.Alias(ownAddress);
    if (alias.empty()) {
      Trace().warning("Cannot access private domain of %s", ownAddress.c_str());
    } else {
      members.clear();
      ExpandContact(node + "/" + alias, node, e.address, directory, members);
    }
    for (const std::string& m : members) {
      std::string mNode, mUser;
      ParseAddress(m, mNode, mUser);
      // The user part is written as the quoted name, followed by the full address in angle
      // brackets. ParseStoredList later reads only the part in brackets.
      append("\"" + mUser + "\" <" + m + ">");
    }
  }
  return out;
}

int WriteStoredLists(PMF_PROPERTIES& table, const std::vector<JobAddress>& to, const std::vector<JobAddress>& cc,
                     const std::string& ownAddress, GroupDirectory& directory) {
  // CC is written before TO, and a failure there returns at once, so TO is then not written.
  for (const auto& [name, entries] : {std::pair{"CC", &cc}, std::pair{"TO", &to}}) {
    const std::string text = WriteStoredList(*entries, ownAddress, directory);
    // An empty list writes no property, and ReadStoredLists accepts a missing one.
    if (text.empty()) continue;
    const int rc = PMF_SetProperty(table, name, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
    if (rc != CVL_OK) {
      Trace().error("WriteStoredLists - %s not set: %d", name, rc);
      return rc;
    }
  }
  return CVL_OK;
}

int ReadStoredLists(const std::string& path, StoredLists& lists) {
  PMF_HANDLE_PTR pmf;
  int rc = PMF_OpenReadOem(path.c_str(), pmf);
  if (rc != CVL_OK) return rc;
  PMF_PROPERTIES table;
  rc = PMF_ReadProperties(*pmf, table);
  if (rc == CVL_OK) {
    // Collected in a local copy, so the caller's lists change only when all the properties were
    // read without error.
    StoredLists read;
    const std::pair<const char*, std::string*> names[] = {
        {"TO", &read.to}, {"CC", &read.cc}, {"PRESENCE_LOCATION", &read.presenceLocation}, {"FROM", &read.from}};
    for (const auto& [name, out] : names) {
      std::vector<char> buffer(kMaxStoredList, '\0');
      std::uint32_t length = kMaxStoredList;
      const int got = PMF_GetProperty(table, name, buffer.data(), length);
      if (got == CVL_OK) {
        // strnlen keeps the read within the buffer even if the value has no closing zero.
        out->assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
      } else if (got != CVL_ERR_NO_PROPERTY) {
        Trace().error("Reading %s of <%s> failed with %d", name, path.c_str(), got);
        rc = got;
        break;
      }
    }
    if (rc == CVL_OK) lists = read;
  }
  PMF_Close(pmf);
  return rc;
}

bool WantsAutomaticSignature(const SignatureCase& c) {
  if (c.hiddenForward) return false;
  // A reply goes before a forward when both ids are set, and a message with neither follows the
  // option for new messages.
  const bool option = c.repliedId ? c.optionReply : c.forwardedId ? c.optionForward : c.optionNew;
  if (!option) return false;
  if (c.viewKind != 1 && c.viewKind != 2 && c.viewKind != 5 && c.viewKind != 7) return false;
  return c.resolvedRecipients > 0;
}

void TakeSignatureOptions(SignatureCase& c, const directory::SignatureSettings& settings) {
  c.optionNew = settings.signature != 0;
  c.optionReply = settings.signatureReply != 0;
  c.optionForward = settings.signatureForward != 0;
}

bool AllRecipientsAreUsers(const std::vector<std::string>& names,
                           const std::function<bool(const std::string& name)>& hasPassword) {
  // An empty list gives true, so a caller that needs at least one name must test for that itself.
  return std::all_of(names.begin(), names.end(), [&](const std::string& n) { return hasPassword(n); });
}

void AddRecipient(RecipientLists& lists, const std::string& name, bool isPrivate) {
  Trace().dbg(3, "AddRecipient <%s> Private <%d>", name.c_str(), isPrivate ? 1 : 0);
  directory::DbaObject contact;
  contact.Set(name, isPrivate ? 1 : 0, false, false);
  lists.added.push_back(contact);
}

bool AddRecipient(RecipientLists& lists, const CFileObject& entry) {
  Trace().dbg(3, "AddRecipient");
  std::string name;
  bool isPrivate = false;
  if (!entry.GetDirectoryName(name, isPrivate) || name.empty()) return false;
  // The entry is copied, so lastEntry stays usable after the caller's object is gone.
  lists.lastEntry = std::make_shared<const CFileObject>(entry);
  directory::DbaObject contact;
  contact.Set(name, isPrivate ? 1 : 0, false, false);
  lists.added.push_back(contact);
  return true;
}

namespace {
void LoadList(const std::string& text, std::vector<directory::DbaObject>& contacts, std::string& display) {
  // Emptied first, so loading again replaces the earlier entries.
  contacts.clear();
  display.clear();
  std::vector<std::string> names;
  for (const std::string& address : ParseStoredList(text)) {
    directory::DbaObject contact;
    contact.SetAddress(address);
    // The name in the directory goes first. For an unresolved contact or an empty name,
    // DisplayNameOf is called without a lookup and gives the address, shortened for SMTP.
    const std::string name = contact.IsResolved() ? contact.GetField("NAME") : std::string();
    names.push_back(name.empty() ? DisplayNameOf(address, nullptr) : name);
    contacts.push_back(contact);
  }
  for (const auto& n : names) display += (display.empty() ? "" : "; ") + n;
}
}  // namespace

void LoadStoredLists(RecipientLists& lists, const StoredLists& stored) {
  LoadList(stored.to, lists.originalTo, lists.toText);
  LoadList(stored.cc, lists.originalCc, lists.ccText);
  lists.presenceLocation = stored.presenceLocation;
  lists.from = stored.from;
}

std::string DbaGroupDirectory::Alias(const std::string& ownAddress) {
  std::string node, user;
  // An empty result makes WriteStoredList keep its entries unexpanded.
  if (!ParseAddress(ownAddress, node, user) || user.empty()) return {};
  char alias[12] = {};
  return DBA_UserGetAlias(user.c_str(), alias, true) ? std::string(alias, strnlen(alias, sizeof alias)) : std::string();
}

std::string DbaGroupDirectory::GroupOfAddress(const std::string& privateDomain, const std::string& address) {
  char classValue[dba::kClassValueSize] = {};
  // No match gives an empty group, which Expand takes as an ordinary address.
  if (!DBA_DCorrelFindObjectA(privateDomain.c_str(), "GROUPATTR", "ADDRESS", address.c_str(), classValue, nullptr, 1))
    return {};
  return std::string(classValue, strnlen(classValue, sizeof classValue));
}

std::vector<std::string> DbaGroupDirectory::Members(const std::string& privateDomain, const std::string& group) {
  std::vector<std::string> members;
  // A group name that does not fit the size of a class value, closing zero included, has no
  // members.
  if (group.empty() || group.size() >= dba::kClassValueSize) return members;
  for (DBA_ObjectCursor c(privateDomain.c_str(), "GROUP", group.c_str(), nullptr), end; c != end; ++c)
    members.emplace_back(c->keyvalue, strnlen(c->keyvalue, sizeof c->keyvalue));
  return members;
}

std::string DbaGroupDirectory::UserField(const std::string& domain, const std::string& user, const std::string& field) {
  // Names too long for the key are refused before the lookup. An empty result lets Expand go on to
  // the next domain.
  if (user.empty() || user.size() >= dba::kClassValueSize || field.empty()) return {};
  char value[dba::kValueSize] = {};
  if (!DBA_DCorrelReadEntryA(domain.c_str(), "USER", user.c_str(), field.c_str(), value, nullptr, 1)) return {};
  return std::string(value, strnlen(value, sizeof value));
}

}  // namespace message
