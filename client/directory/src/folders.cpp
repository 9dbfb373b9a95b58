/*
 * Keeps a user's folders as INBOX entries, with the folder number as key and "#" plus the full
 * path as value, so nesting exists only in the path text. database::folder_iterator is the shared
 * way to read them: it filters a cursor over the entries and, when built from a user alone, goes
 * through the well-known "$" folders first. CreateFolder, RenameFolder and DeleteFolder look the
 * path up with it before they write, and turn its exceptions into 0 or false.
 */
#include "directory/folders.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/user_accounts.h"

namespace {

constexpr long kFirstUserFolder = 256;
constexpr std::size_t kMaxFolderPath = 62;  // "#" + path fits one 63-character value
constexpr std::size_t kFolderMaxUserId = 63;

std::string FolderSystemDatabase() {
  char domain[64] = {};
  DBA_DefaultDomain("INBOX", domain);
  return domain;
}

bool FolderPathStartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The folder number of a user entry's key: decimal digits only; -1 otherwise.
long FolderKeyNumber(const char* key) {
  if (!*key) return -1;
  long n = 0;
  for (const char* p = key; *p; ++p) {
    // The limit is tested before each further digit, so the largest result is 1000000009, which
    // still fits a 32-bit long.
    if (*p < '0' || *p > '9' || n > 100000000) return -1;
    n = n * 10 + (*p - '0');
  }
  return n;
}

void FolderCheckUser(const std::string& user) {
  if (user.size() > kFolderMaxUserId) throw std::invalid_argument("database::folder_iterator: userid too long");
}

struct UserFolder {
  std::string key;
  std::string path;
};

// The user folders whose path begins with the prefix.
std::vector<UserFolder> FolderSubfolders(const std::string& user, const std::string& prefix) {
  std::vector<UserFolder> out;
  for (database::folder_iterator it(user, prefix, false); !it.at_end(); it.next())
    out.push_back({it.record().keyname, it.path()});
  return out;
}

}  // namespace

namespace database {

// Walks the well-known folders, then the user's own. phase_ must be set before Settle(), which
// picks its filter by it.
folder_iterator::folder_iterator(const std::string& user) : user_(user), phase_(Phase::kWellKnown) {
  FolderCheckUser(user);
  const std::string system = FolderSystemDatabase();
  cursor_ = DBA_ObjectCursor(system.c_str(), "FOLDER", "WELLKNOWN", nullptr);
  Settle();
}

folder_iterator::folder_iterator(const std::string& user, const std::string& path, bool exact)
    : user_(user), prefix_(path) {
  FolderCheckUser(user);
  if (!exact) {
    StartUserPhase();
    return;
  }
  // A user folder with exactly this path, else a well-known folder with this short name.
  for (folder_iterator it(user, path, false); !it.at_end(); it.next()) {
    // The prefix walk for "Work" also meets "Workshop" and "Work/2024", hence the comparison of
    // the whole path.
    if (it.path() == path) {
      *this = it;
      // Set after the assignment, which would otherwise overwrite it; next() then goes straight to
      // the end instead of to the following folder.
      single_ = true;
      return;
    }
  }
  for (folder_iterator it(user); it.well_known(); it.next()) {
    if (it.path() == path) {
      *this = it;
      single_ = true;
      return;
    }
  }
  phase_ = Phase::kEnd;
}

void folder_iterator::StartUserPhase() {
  phase_ = Phase::kUser;
  const std::string system = FolderSystemDatabase();
  cursor_ = DBA_ObjectCursor(system.c_str(), "INBOX", user_.c_str(), nullptr);
  Settle();
}

// Stops on the first acceptable entry at or after the cursor's present place, so next() must
// advance before calling it. In the user phase, key "257" with value "#Work/2024" gives number 257
// and path "Work/2024"; entries without a numeric key or the "#" are passed over.
void folder_iterator::Settle() {
  for (; cursor_ != end_; ++cursor_) {
    const T_CORREL& r = *cursor_;
    if (phase_ == Phase::kWellKnown) {
      if (r.keyvalue[0] != '$') continue;
      path_ = r.keyvalue;
      number_ = path_ == "$inbox" ? 0 : path_ == "$draft" ? 1 : -1;
    } else {
      const long number = FolderKeyNumber(r.keyname);
      if (r.keyvalue[0] != '#' || number < 0) continue;
      std::string path = r.keyvalue + 1;
      if (!FolderPathStartsWith(path, prefix_)) continue;
      path_ = std::move(path);
      number_ = number;
    }
    record_ = r;
    return;
  }
  // StartUserPhase() calls Settle() again, but only one level deep, as phase_ is kUser by then.
  if (phase_ == Phase::kWellKnown) {
    StartUserPhase();
    return;
  }
  phase_ = Phase::kEnd;
  path_.clear();
  number_ = 0;
  record_ = T_CORREL{};
}

folder_iterator& folder_iterator::next() {
  if (at_end()) return *this;
  if (single_) {
    phase_ = Phase::kEnd;
    record_ = T_CORREL{};
    path_.clear();
    return *this;
  }
  ++cursor_;
  Settle();
  return *this;
}

// Swaps the first name for its description in the given language and keeps the rest: "$inbox/Work"
// becomes the description followed by "/Work". If wellknown_shortname() throws because the name
// has no entry, the result is false.
bool folder_display_name(const std::string& language, const std::string& path, std::string& out) {
  try {
    const std::size_t slash = path.find('/');
    const std::string first = path.substr(0, slash);
    if (!directory::IsWellKnownShortName(first)) return false;
    const std::string key = dba::wellknown_shortname(first);
    char value[64] = {};
    if (!DBA_DCorrelReadEntryA(FolderSystemDatabase().c_str(), "FOLDERDESC", key.c_str(), language.c_str(), value,
                               nullptr, 1))
      return false;
    out = value;
    if (slash != std::string::npos) out += path.substr(slash);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace database

namespace dba {

// Reverse lookup: the short name is the entry's value, and its key is returned.
std::string wellknown_shortname(const std::string& short_name) {
  const std::string system = FolderSystemDatabase();
  for (DBA_ObjectCursor it(system.c_str(), "FOLDER", "WELLKNOWN", nullptr), end; it != end; ++it)
    if (short_name == it->keyvalue) return it->keyname;
  throw std::runtime_error("dba::wellknown_shortname: shortname does not exist");
}

}  // namespace dba

namespace directory {

bool IsWellKnownShortName(const std::string& name) {
  static const char* const names[] = {"$inbox", "$sent", "$draft", "$outbox", "$trash", "$recurrent", "$hidden"};
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

bool IsValidFolderName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name[0] != '$';
}

// "$inbox/Work" passes when well_known_first is set, "Work/$inbox" never does. An empty path,
// "a//b" and a trailing "/" each yield an empty name and fail.
bool IsValidFolderPath(const std::string& path, bool well_known_first) {
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const std::size_t slash = path.find('/', start);
    const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!IsValidFolderName(name) && !(first && well_known_first && IsWellKnownShortName(name))) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

long CreateFolder(const std::string& user, const std::string& path) {
  try {
    if (user.size() > kFolderMaxUserId || !DBA_UserHasCredentials(user.c_str()) || path.size() > kMaxFolderPath ||
        !IsValidFolderPath(path, true) || !database::folder_iterator(user, path, true).at_end())
      return 0;
    const std::string first = path.substr(0, path.find('/'));
    // The first name decides, so "$sent/2024" is refused too.
    if (first == "$sent" || first == "$outbox" || first == "$trash") return 0;
    // The next number is read, then written, without a lock: the directory protocol has no
    // transactions, so two clients creating a folder at once may pick the same number and the
    // later write wins. Accepted: a user creates folders from one client at a time.
    long number = kFirstUserFolder - 1;
    // With no user folder yet the next number is 256; with 256 and 258 present it is 259, so gaps
    // are not filled.
    for (database::folder_iterator it(user); !it.at_end(); it.next()) number = std::max(number, it.number());
    ++number;
    const std::string value = "#" + path;
    if (!DBA_DCorrelWriteEntryA(FolderSystemDatabase().c_str(), "INBOX", user.c_str(), std::to_string(number).c_str(),
                                value.c_str()))
      return 0;
    return number;
  } catch (const std::exception&) {
    return 0;
  }
}

bool RenameFolder(const std::string& user, const std::string& path, const std::string& new_name) {
  try {
    if (!IsValidFolderName(new_name) || IsWellKnownShortName(path) || !IsValidFolderPath(path, true)) return false;
    const database::folder_iterator folder(user, path, true);
    if (folder.at_end() || folder.well_known()) return false;
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    if (path.substr(parent.size()) == new_name) return true;
    const std::string renamed = parent + new_name;
    if (!database::folder_iterator(user, renamed, true).at_end()) return false;
    // Every new path is checked before anything is written, so a rename never stops half way
    // for a path that does not fit.
    const std::vector<UserFolder> subfolders = FolderSubfolders(user, path + "/");
    if (renamed.size() > kMaxFolderPath) return false;
    // Renaming "Work" to "Projects" takes "Work/2024" from 9 to 8 + 9 - 4 = 13 characters. Adding
    // before subtracting keeps the unsigned sum from wrapping.
    for (const UserFolder& sub : subfolders)
      if (renamed.size() + sub.path.size() - path.size() > kMaxFolderPath) return false;
    const std::string system = FolderSystemDatabase();
    // Rewrites the value under the same key, so a renamed folder keeps its number.
    const auto write = [&](const std::string& key, const std::string& new_path) {
      return DBA_DCorrelWriteEntryA(system.c_str(), "INBOX", user.c_str(), key.c_str(), ("#" + new_path).c_str());
    };
    if (!write(folder.record().keyname, renamed)) return false;
    bool ok = true;
    // The write stands before "&& ok" so that it still runs after an earlier one has failed.
    for (const UserFolder& sub : subfolders) ok = write(sub.key, renamed + sub.path.substr(path.size())) && ok;
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

bool DeleteFolder(const std::string& user, const std::string& path, bool with_subfolders) {
  try {
    if (IsWellKnownShortName(path)) return false;
    const database::folder_iterator folder(user, path, true);
    if (folder.at_end() || folder.well_known()) return false;
    const std::vector<UserFolder> subfolders = FolderSubfolders(user, path + "/");
    // Refuses before the first delete, so a folder with subfolders stays whole unless
    // with_subfolders is set.
    if (!subfolders.empty() && !with_subfolders) return false;
    const std::string system = FolderSystemDatabase();
    bool ok = true;
    for (const UserFolder& sub : subfolders)
      ok = DBA_DCorrelDeleteEntry(system.c_str(), "INBOX", user.c_str(), sub.key.c_str(), 1) && ok;
    // The folder itself goes last; true means that its delete and those of the subfolders all
    // succeeded.
    return DBA_DCorrelDeleteEntry(system.c_str(), "INBOX", user.c_str(), folder.record().keyname, 1) && ok;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace directory
