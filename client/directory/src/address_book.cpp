// Address book files and the field writer.
//
// OpenAddressWindow reads the journal record of the given kind, takes its peer (originator of
// inbox and journal records, recipient otherwise; the address, else the transport address) and
// resolves it. Without `open` a resolved peer gives its id; an unresolved one (or with
// `forceUnresolved`) opens a new contact window for the address when `openUnresolved` is set and
// gives false. With `open` the contact window of the resolved user opens, or a new contact window
// for the unresolved address.
#include "directory/address_book.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "client_framework/services.h"
#include "client_presence/presence_directory.h"
#include "dba/cursors.h"
#include "dba/date_texts.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "dba/object_ops.h"
#include "dba/timezone_catalog.h"
#include "dba/user_accounts.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/journal_cache.h"
#include "directory/platform_services.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_distrib.h"
#include "win32/msgbox.h"

namespace directory {
namespace {

// Stores single user fields, moves users in and out of tab-separated text files, opens contact
// windows for the peers of journal records and deletes users with their voice files. Database 0 is
// the public one and 1 the private one, which may be absent; its name then comes back empty. Phone
// values live in pairs, the normalised number under the key and the number as entered under the
// key plus "#". SetDirectoryField keeps such a pair and the unique keys consistent, while the
// import writes its cells straight to the entries. The export writes the header and the private
// mark that the import recognises.
constexpr std::uint32_t kPropKrypt = dba::kKeyKrypt;
constexpr std::uint32_t kPropPhone = dba::kKeyCompanion;  // normalised phone-number key (0x200)
constexpr std::uint32_t kPropPhoneCompanion = dba::kKeyDnoRead;  // the "#" companion (0x400)

std::string BookDomain(int database) {
  DirectorySession* s = Session();
  return s ? s->DatabaseName(database) : std::string();
}
// An empty name becomes null, which selects the default domain. Code for database 1 must therefore
// test for an empty name first, or it would work on the default domain instead of the absent
// private database.
const char* BookDomainOrNull(const std::string& d) { return d.empty() ? nullptr : d.c_str(); }
std::string BookUpper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // ANSI letters above 127 have where char is signed.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
bool SameNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

void BookError(const std::string& text) { MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR); }

// Cuts a line at its tabs. "A<tab>B<tab>" gives A and B, and "A<tab><tab>" gives A and an empty
// cell, so rows written by ExportUsers keep their empty last columns. A line without a tab gives
// one field.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  // Every cell is followed by a tab: the empty text after the last one is no field.
  if (fields.size() > 1 && fields.back().empty()) fields.pop_back();
  return fields;
}

// The key's property flags from the system database's masks "USER" and "PROFILE"; false when
// neither has the key.
bool MaskFlags(const std::string& key, std::uint32_t& flags) {
  if (!HasSystemMask(key)) return false;
  flags = DBA_GetKeyFlags(key.c_str(), "USER");
  return true;
}

int WriteValue(const char* domain, const char* className, const char* classValue, const char* key,
               const std::string& value, bool ansi) {
  return ansi ? DBA_DCorrelSetEntryA(domain, className, classValue, key, value.c_str())
              : DBA_DCorrelSetEntry(domain, className, classValue, key, value.c_str());
}

CZyqClient& BookTrace() {
  static CZyqClient trace("dba");
  return trace;
}

}  // namespace

// Checks and stores one field. The order is encode, normalise, test for uniqueness, write: the
// uniqueness search must see the value in the form in which it will be stored. A failure in the
// first three steps returns before anything is written.
int SetDirectoryField(const char* domain, const char* className, const char* classValue, const char* keyName,
                      const char* value, bool encode, std::uint32_t properties, DbaObject* asking, bool checkOnly,
                      bool ansi) {
  if (!className || !classValue || !keyName || !*keyName) return kFieldUnchanged;
  std::string key = keyName;
  // A caller may name either key of a phone pair; the value is treated as entered in both cases,
  // and KEY and KEY# are derived from it below.
  if (key.back() == '#') key.pop_back();
  // Zero properties mean "look them up", so a caller that knows the flags can save the lookup by
  // passing them.
  if (properties == 0) properties = DBA_GetKeyFlags(key.c_str(), className);
  const bool phone = (properties & (kPropPhone | kPropPhoneCompanion)) != 0;
  std::string stored = value ? value : "";
  std::string companion;  // the value as entered, for KEY#
  bool writeCompanion = false;

  if (stored.empty()) {
    // Clearing a phone field must clear KEY# too, or the number as entered would outlive the
    // normalised one.
    writeCompanion = phone;
  } else {
    if (encode) {
      char out[64] = {};
      const bool ok = ansi ? DBA_EncodeKeyValueA(classValue, stored.c_str(), properties, out)
                           : DBA_EncodeKeyValue(classValue, stored.c_str(), properties, out);
      if (!ok) return kFieldWriteFailed;
      stored = out;
      SmiDate stamp{};
      // An encrypted password carries a timestamp. One that already parses is kept, so that no
      // second one is appended.
      if (key == "PASSWORD" && (properties & kPropKrypt) && !SMI_ParseTimestamp(stored.c_str(), &stamp))
        SMI_AppendTimestamp(stored);
    }
    if (properties & kPropPhone) {
      NumberEngine* engine = Numbers();
      // Without a number engine the value is stored as it is and KEY# is not written.
      if (engine) {
        DirectorySession* s = Session();
        try {
          companion = value;
          // Normalisation starts from the value as entered, not from the encoded text, and depends
          // on the session's user.
          stored = engine->NormalizeForUser(value, s ? s->UserName() : std::string());
          writeCompanion = true;
        } catch (...) {
          BookTrace().debug("NormalizeForUser throwed an exception in dbautility");
          return kFieldNotNormalized;
        }
      }
    }
    // A unique key may have one holder across both databases. The object itself is no conflict, so
    // saving an unchanged value succeeds; with a domain given, an object of the same id in the
    // other database is one. The holder is noted in `asking` for the message of ShowWriteError.
    // Empty values never get here, and texts of 64 characters or more are not searched for.
    if (properties & dba::kKeyUnique) {
      for (int database = 0; database < 2; ++database) {
        const std::string d = BookDomain(database);
        if (database == 1 && d.empty()) break;
        char holder[64] = {};
        if (stored.size() < 64 &&
            DBA_DCorrelFindObjectA(BookDomainOrNull(d), className, key.c_str(), stored.c_str(), holder, nullptr, 1)) {
          const bool sameDatabase = !domain || d == domain;
          if (std::string(holder) != classValue || !sameDatabase) {
            if (asking) asking->NoteConflict(holder, database);
            return kFieldValueTaken;
          }
        }
      }
    }
  }
  // A check ends here, after every test and before the first write; kFieldWritten then means that
  // the value would be accepted.
  if (checkOnly) return kFieldWritten;

  int result;
  if (key == "TIMEZONE" && std::string(className) == "USER") {
    // The time zone is passed as text in hexadecimal, as ReadDirectoryValue returns it: "1A" is
    // 26, and "FFFFFFC4" becomes -60 through the cast to 32 bits.
    result = UTC_SetUserTimeZone(classValue, static_cast<std::int32_t>(std::strtoul(stored.c_str(), nullptr, 16)))
                 ? kFieldWritten
                 : kFieldUnchanged;
  } else {
    result = WriteValue(domain, className, classValue, key.c_str(), stored, ansi);
  }
  // A new PIN also records the time of its change, but only when the PIN was really written.
  if (result == kFieldWritten && key == "PIN" && std::string(className) == "USER") {
    SmiDate now{};
    if (UTC_Now(now)) UTC_WriteDateEntry(domain, "USER", classValue, "VM_PIN_UPDATED", now);
  }
  // The companion follows for any result that is not negative, and its own result is then the one
  // returned.
  if (writeCompanion && result >= 0) return WriteValue(domain, className, classValue, (key + "#").c_str(), companion, true);
  return result;
}

// Reads a header line and then one user per line. Errors in the header stop the import before
// anything is written; an overlong cell in a later line stops it there, and the lines before it
// stay imported.
bool ImportAddressBook(const std::string& path, bool plainPasswords, bool overwrite) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  if (!std::getline(in, line)) return false;
  // The file is read as binary, so the carriage return of each line end is still on the line and
  // would otherwise become part of the last cell.
  const auto strip = [](std::string& l) {
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
  };
  strip(line);
  const std::vector<std::string> header = SplitTabs(line);
  for (const std::string& name : header)
    if (name.size() > 64) {
      BookError("On line number 1 the field name " + name + " is too long");
      return false;
    }
  if (header.empty() || (header[0] != "USER" && header[0] != "USER_6")) {
    BookError("On line number 1 the first field name has to be the 'user' field name");
    return false;
  }
  if (header.size() < 2 || header[1] != "NAME") {
    BookError("On line number 1 the second field name has to be the 'name' field name");
    return false;
  }
  // The first column name tells the two layouts apart. With USER_6 the phone columns hold the
  // normalised numbers; with USER the "#" columns are the source and the normalised numbers are
  // computed from them.
  const bool current = header[0] == "USER_6";
  const bool markColumn = header.size() > 2 && header[2] == "PRIVATE_DB";
  const std::size_t firstKey = markColumn ? 3 : 2;
  std::vector<std::pair<bool, std::uint32_t>> known(header.size(), {false, 0});
  // The flags are looked up once for each column. A column whose key has no system mask stays
  // unknown, and its cells are skipped in every row.
  for (std::size_t i = firstKey; i < header.size(); ++i) known[i].first = MaskFlags(header[i], known[i].second);

  DirectorySession* session = Session();
  const bool privileged = session && session->IsSupervisor();
  int lineNumber = 1;
  while (std::getline(in, line)) {
    // Counted before empty lines are skipped, so that the number in a message matches the line in
    // the file.
    ++lineNumber;
    strip(line);
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitTabs(line);
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].size() > 63) {
        BookError("On line number " + std::to_string(lineNumber) + " the field description of '" +
                  (i < header.size() ? header[i] : std::string()) + "' is too long");
        return false;
      }
    std::string id = BookUpper(fields.size() > 0 ? fields[0] : std::string());
    const std::string name = fields.size() > 1 ? fields[1] : std::string();
    const bool isPrivate = markColumn && fields.size() > 2 && SameNoCase(fields[2], "X");
    const std::string domain = BookDomain(isPrivate ? 1 : 0);
    // A private row is dropped when there is no private database; going on would write it to the
    // default domain.
    if (isPrivate && domain.empty()) continue;
    const char* d = BookDomainOrNull(domain);
    if (id.empty()) {
      if (name.empty()) continue;
      char unique[64] = {};
      // A row without an id gets a new one made from its name, so importing such a file twice does
      // not match the users of the first run by id.
      if (!DBA_DCorrelCreateUniqueValue(d, "USER", name.c_str(), unique, 32)) continue;
      id = unique;
    }
    // An empty name clears the stored one only with `overwrite`; the same rule holds for the other
    // cells.
    if (!name.empty() || overwrite) DBA_DCorrelSetEntryA(d, "USER", id.c_str(), "NAME", name.c_str());
    // Beyond the name, public users are changed only for a supervisor, while private contacts take
    // all their fields from any user.
    if (!privileged && !isPrivate) continue;
    // The shorter of row and header sets the end: missing cells leave their fields as they are,
    // and surplus cells have no key.
    for (std::size_t i = firstKey; i < fields.size() && i < header.size(); ++i) {
      const std::string& value = fields[i];
      if (!known[i].first || (value.empty() && !overwrite)) continue;
      const std::string& key = header[i];
      const std::uint32_t flags = known[i].second;
      // Values of encrypted keys go through DBA_DCorrelSetKeyA with the key's flags. With
      // `plainPasswords`, or for an empty cell, they take the same path as ordinary values.
      if ((flags & (dba::kKeyKrypt | dba::kKeyCryptSec)) && !plainPasswords && !value.empty()) {
        DBA_DCorrelSetKeyA(d, "USER", id.c_str(), key.c_str(), value.c_str(), true, flags, nullptr);
      } else if (current) {
        if (!(flags & kPropPhoneCompanion)) DBA_DCorrelSetEntryA(d, "USER", id.c_str(), key.c_str(), value.c_str());
      } else {
        // In the USER layout the normalised column is ignored, because the "#" column writes both:
        // a cell under PHONE# is stored there as it is and, normalised for the session's user,
        // under PHONE.
        if (flags & kPropPhone) continue;
        DBA_DCorrelSetEntryA(d, "USER", id.c_str(), key.c_str(), value.c_str());
        if ((flags & kPropPhoneCompanion) && key.size() > 1 && key.back() == '#') {
          const std::string normalized =
              NormalizeNumberForUser(value, session ? session->UserName() : std::string());
          DBA_DCorrelSetEntryA(d, "USER", id.c_str(), key.substr(0, key.size() - 1).c_str(), normalized.c_str());
        }
      }
    }
  }
  return true;
}

// Builds the column list that serves both as the header and as the filter for ExportUsers. The
// three fixed columns come first because the import checks them by position.
std::vector<FI> ExportColumns(bool includeCompanions, bool includeSecrets) {
  std::vector<FI> columns = {{true, "USER_6", 0}, {true, "NAME", 0}, {true, "PRIVATE_DB", 0}};
  const std::string system = SystemDatabase();
  for (const char* mask : {"PROFILE", "USER"}) {
    // The limit of 500 counts the fixed columns and both masks together. A key found in both masks
    // gives one column, with the flags of the mask PROFILE, which is read first.
    for (DBA_ObjectCursor c(system.c_str(), "MASK", mask, nullptr), end; c != end && columns.size() < 500; ++c) {
      const std::string key = c->keyname;
      bool seen = false;
      for (const FI& f : columns) seen = seen || f.name == key;
      if (seen) continue;
      dba::KeyProperties props;
      dba::ParseKeyPropertyText(c->keyvalue, props);
      if ((props.flags & kPropPhoneCompanion) && !includeCompanions) continue;
      if (!dba::KeyIsExported(props.flags, includeSecrets)) continue;
      columns.push_back({true, key, props.flags});
    }
  }
  return columns;
}

// Turns the entry-by-entry walk through class USER into one line per user. The cells of a user are
// gathered until the id changes, so the walk has to deliver all entries of a user together.
bool ExportUsers(int database, const char* privateMark, std::FILE* file, bool accounts, bool contacts,
                 const std::vector<FI>& columns) {
  const std::string domain = BookDomain(database);
  if (database == 1 && domain.empty()) return true;
  std::vector<std::string> cells(columns.size());
  std::string current;
  const auto flush = [&]() -> bool {
    // Nothing has been gathered before the first user, and nothing at all in an empty database.
    if (current.empty()) return true;
    const bool account = DBA_UserHasCredentials(current.c_str());
    // A user with credentials counts as an account, any other as a contact. One that is not wanted
    // is skipped, which is success and not an error.
    if (account ? !accounts : !contacts) return true;
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == "USER_6")
        line += current;
      else if (columns[i].name == "PRIVATE_DB")
        line += privateMark ? privateMark : "";
      else
        line += cells[i];
      line += '\t';
    }
    line += "\r\n";
    return std::fwrite(line.data(), 1, line.size(), file) == line.size();
  };
  char classValue[64] = {}, keyName[16] = {}, value[64] = {};
  T_CORREL record;
  while (DBA_DCorrelNextClassEntryA(BookDomainOrNull(domain), "USER", classValue, keyName, value, &record, 1)) {
    if (current != classValue) {
      if (!flush()) return false;
      current = classValue;
      for (std::string& c : cells) c.clear();
    }
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].used && columns[i].name == keyName) {
        std::string v = value;
        // Only the first line of a value is exported, since a line break inside a cell would start
        // a new row.
        v = v.substr(0, v.find_first_of("\r\n"));
        cells[i] = v;
      }
  }
  // The last user has no successor whose id would trigger the flush, so it is written here.
  return flush();
}

bool ExportAddressBook(const std::string& path, bool accounts, bool contacts, bool privateDatabase,
                       bool includeCompanions, bool includeSecrets) {
  const std::vector<FI> columns = ExportColumns(includeCompanions, includeSecrets);
  // The smart pointer closes the file on every return, including the failing ones.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb+"), &std::fclose);
  if (!file) {
    BookError("Zovaderoriviza could not open this document\nThere is probably not enough disk space available.");
    return false;
  }
  std::string header;
  for (const FI& f : columns) header += f.name + "\t";
  header += "\r\n";
  bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  if (ok && (accounts || contacts)) ok = ExportUsers(0, "", file.get(), accounts, contacts, columns);
  // Private entries are exported whatever `accounts` and `contacts` say, and carry the "X" by
  // which the import sends them back to the private database.
  if (ok && privateDatabase) ok = ExportUsers(1, "X", file.get(), true, true, columns);
  // Writes are buffered, so a full disk may show only now; without the flush the export could
  // report success for a truncated file.
  if (ok) ok = std::fflush(file.get()) == 0;
  if (!ok) {
    BookError("Saving of document failed.");
    return false;
  }
  return true;
}

bool OpenAddressWindow(std::uint32_t kind, std::uint32_t mid, AddressWindowResult& out, bool openUnresolved,
                       bool forceUnresolved, bool open) {
  out = AddressWindowResult{};
  if (!GetJournalRecord(mid, out.record, kind)) return false;
  const bool incoming = kind == kKindInbox || kind == kKindJournal;
  const std::string first = out.record.text(incoming ? jrn::kOriginator : jrn::kRecipient, 64);
  const std::string second =
      out.record.text(incoming ? jrn::kOriginatorTransport : jrn::kRecipientTransport, incoming ? 128 : 64);
  bool resolved = false;
  // The address is tried first, and the transport address only when the first is empty or cannot
  // be resolved. The one that resolves is kept in out.address; when neither does, the first that
  // is not empty is kept.
  if (!first.empty()) resolved = SolveAddressOrName(first.c_str(), out.id, out.isPrivate, out.group, out.list);
  if (resolved) {
    out.address = first;
  } else if (!second.empty() && SolveAddressOrName(second.c_str(), out.id, out.isPrivate, out.group, out.list)) {
    resolved = true;
    out.address = second;
  } else {
    out.address = first.empty() ? second : first;
  }
  out.address = out.address.substr(0, 63);
  client::AppServices* app = client::App();
  std::u16string wideAddress(out.address.begin(), out.address.end());
  if (!resolved || forceUnresolved) {
    if ((open || openUnresolved) && app)
      app->OpenContactWindow(reinterpret_cast<LPCWSTR>(u""), false, reinterpret_cast<LPCWSTR>(wideAddress.c_str()),
                             reinterpret_cast<LPCWSTR>(u""));
    // An unresolved peer counts as success only if a window was asked for; a caller that wants
    // just the id gets false even when `openUnresolved` has opened one.
    return open;
  }
  out.id = out.id.substr(0, 63);
  if (open && app) {
    std::u16string wideId(out.id.begin(), out.id.end());
    app->OpenContactWindow(reinterpret_cast<LPCWSTR>(wideId.c_str()), out.isPrivate, nullptr, nullptr);
  }
  return true;
}

bool DeleteUserObject(const char* user, bool isPrivate) {
  if (!user || !*user) return false;
  const std::string domain = BookDomain(isPrivate ? 1 : 0);
  // An empty domain would be passed as null and delete the user of the same id in the default
  // domain.
  if (isPrivate && domain.empty()) return false;
  return DBA_DCorrelDeleteObject(BookDomainOrNull(domain), "USER", user);
}

// Removes the announcement and name recordings of a user, then the user. The folder listing is
// kept in `list`, so deleting many users with the same list reads the folder once.
bool DeleteUserWithVoiceFiles(const char* user, bool isPrivate, VoiceFileList& list) {
  static const std::string kFolder = "/userdata/vmdata/";
  if (!user || !*user) return false;
  // A failed listing is tried again at the next call, and the user is still deleted in this one.
  if (!list.fetched) {
    std::vector<tpx::distrib::Node> nodes;
    if (tpx::distrib::ls(kFolder, 0, nodes)) {
      for (const auto& n : nodes) list.files.push_back(n.path);
      list.fetched = true;
    }
  }
  for (const std::string& file : list.files) {
    for (const char* kind : {"_ANN_", "_NAME_"}) {
      // The kind right behind the id keeps longer ids apart: for user AB, "ab_ann_1" matches
      // because case is ignored, while "ABC_ANN_1" does not.
      const std::string prefix = kFolder + user + kind;
      if (file.size() >= prefix.size() && strncasecmp(file.c_str(), prefix.c_str(), prefix.size()) == 0)
        tpx::distrib::rm(file);
    }
  }
  return DeleteUserObject(user, isPrivate);
}

}  // namespace directory
