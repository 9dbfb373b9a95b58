/*
 * Works out what a user may do and keeps the user's rules file in step with renamed and deleted
 * folders. ReadPrivilegeFlags fetches the effective privilege set, PrivilegeSetText turns it into
 * hex text, and SetPrivilegeFlags tests privilege names against that text to fill the flags that
 * CheckMaskAccess later consults. PrivateRules fetches the rules through its RulesStore into a
 * temporary copy, has RewriteRulesFolder write a changed file, and stores that one back. It
 * remembers the path of its current copy, so later calls start from the last rewritten rules
 * without another fetch.
 */
#include "directory/privileges.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "cheapcvl/bit_sets.h"
#include "client_presence/presence_directory.h"
#include "cutil/trace_hook.h"
#include "dba/entries.h"
#include "dba/privileges.h"
#include "directory/inbox_rules.h"
#include "tpxclient/tpx_distrib.h"

namespace directory {

namespace {

constexpr int kPrivilegeTrace = 64;

// Logs a privilege name the catalog does not know, once per process.
void NoteUnknownPrivilege(const char* name) {
  static std::mutex mutex;
  static std::set<std::string> seen;
  {
    // The lock covers only the set of names seen; it is released before tracing, so a slow trace
    // does not hold up other threads.
    std::lock_guard lock(mutex);
    if (!seen.insert(name).second) return;
  }
  CUtil_Trace(kPrivilegeTrace, nullptr, "GetPriviliges: privilege %s unknown to the catalog, taken as held", name);
}

// The folder as the rules write it.
std::string RulesFolderName(const std::string& folder) {
  static const std::string inbox = "$inbox/";
  // "$inbox/Work" becomes "INBOX/Work". The comparison is case-sensitive and includes the slash,
  // so a plain "$inbox" stays as it is.
  return folder.compare(0, inbox.size(), inbox) == 0 ? "INBOX/" + folder.substr(inbox.size()) : folder;
}

}  // namespace

void PrivilegeFlags::ResetForLogin() {
  // Both values are saved first because the assignment below puts every field, privilegesRead
  // included, back to its initial value.
  const std::uint8_t keepNoSubject = noSubject, keepCopy = supervisorCopy;
  *this = PrivilegeFlags{};
  noSubject = keepNoSubject;
  supervisorCopy = keepCopy;
}

std::string PrivilegeSetText(const std::uint8_t (&set)[32]) {
  // 31 of the 32 bytes are written as two digits each, which makes 62 characters and a terminator;
  // the last byte of the set does not appear in the text.
  char text[2 * 31 + 1];
  HexEncode(text, set, 31);
  return text;
}

void SetPrivilegeFlags(const std::string& text, bool acdAgent, PrivilegeFlags& flags) {
  const int supervisorIndex = DBA_GetPrivilegeIndex("SYS_SUPERVISOR");
  // Held: the test of the own set; a name unknown to the catalog is held unless `unknownHeld` is 0.
  auto held = [&](const char* name, std::uint8_t unknownHeld = 1) -> std::uint8_t {
    const int index = DBA_GetPrivilegeIndex(name);
    if (index < 0) {
      NoteUnknownPrivilege(name);
      return unknownHeld;
    }
    return PrivilegeLevel(index, text.c_str(), nullptr, supervisorIndex) > 0;
  };
  flags.remoteEdit = held("SYS_REDIT");
  flags.supervisor = held("SYS_SUPERVISOR");
  flags.localFile = held("SYS_LOCALFILE");
  flags.serverEdit = held("SYS_SEDIT");
  flags.editLogo = held("SYS_EDITLOGO");
  flags.serverFile = held("SYS_SERVERFILE");
  flags.remoteSend = held("SYS_RSEND");
  flags.service = held("SYS_SERVICE");
  flags.user = held("SYS_USER");
  // The only name passed with 0: if the catalog lacks it, the flag stays off. Taken as held, it
  // would switch on the five flags below for every user.
  flags.acdSupervisor = held("SYS_ACDSUPER", 0);
  flags.broadcast = held("SND_BROADCAST");
  flags.faxG3Reverse = held("SND_FAXG3REV");
  flags.layoutMulti = held("LAYOUT_MULTI");
  flags.layoutLocal = held("LAYOUT_LOCAL");
  flags.layoutCreate = held("LAYOUT_CREATE");
  CUtil_Trace(kPrivilegeTrace, nullptr, "User has SYS_SUPERVISOR priv %d, ACD_SUPER %d", flags.supervisor,
              flags.acdSupervisor);
  // Has to follow the single tests above, which would otherwise overwrite these five flags with
  // the user's own privileges.
  if (flags.acdSupervisor) {
    flags.remoteEdit = flags.localFile = flags.serverFile = flags.serverEdit = flags.remoteSend = 1;
  }
  flags.acdAgent = acdAgent;
  flags.noSubject = held("SYS_NOSUBJECT");
  flags.supervisorCopy = flags.supervisor;
}

// Neither this function nor SetPrivilegeFlags sets privilegesRead, so the privileges are read
// again on each call until the flag is set elsewhere. When the catalog is not ready, flags stays
// untouched.
bool ReadPrivilegeFlags(const std::string& user, PrivilegeFlags& flags) {
  if (flags.privilegesRead) return true;
  if (!PrivilegeCatalogReady()) {
    CUtil_Trace(kPrivilegeTrace, nullptr, "DBA_ReadPrivList() failed");
    return false;
  }
  // Zeroed because the call's result is not looked at: if it writes nothing, the set holds no
  // privilege bits.
  std::uint8_t set[32] = {};
  DBA_UserGetEffectivePrivileges(user.c_str(), set);
  const std::string text = PrivilegeSetText(set);
  CUtil_Trace(kPrivilegeTrace, nullptr, "GetUserPrivileges returns %s", text.c_str());
  SetPrivilegeFlags(text, HasSystemMask("ACD_ID"), flags);
  return true;
}

// False can mean that there is no such mask entry or that the user lacks the privilege it asks
// for; found tells the two apart. record is written only when the entry exists.
bool CheckMaskAccess(const std::string& classValue, const std::string& key, const PrivilegeFlags& flags, bool* found,
                     T_CORREL* record) {
  if (found) *found = false;
  char value[dba::kValueSize] = {};
  T_CORREL entry;
  const std::string domain = SystemDomain();
  // The comparisons use >= because the names need room for a terminator in fixed-size fields; a
  // name that fills its field completely is refused before the read.
  if (domain.empty() || classValue.size() >= dba::kClassValueSize || key.size() >= dba::kKeyNameSize ||
      !DBA_DCorrelReadEntryA(domain.c_str(), "MASK", classValue.c_str(), key.c_str(), value, &entry, 1))
    return false;
  if (found) *found = true;
  if (record) *record = entry;
  const std::string_view v(value);
  // The first marker found decides alone, in the order PSERV, PSUPER, PUSER. A value with both
  // PSERV and PUSER therefore asks for the service flag only, and one without a marker is open to
  // everyone.
  if (v.find("PSERV") != std::string_view::npos) return flags.service;
  if (v.find("PSUPER") != std::string_view::npos) return flags.supervisor;
  if (v.find("PUSER") != std::string_view::npos) return flags.user;
  return true;
}

// True with an empty rewritten means that no rule names the folder. Otherwise rewritten is the
// path of a new file that passes to the caller, while rulesPath itself is not modified. A null
// newFolder stands for deletion.
bool RewriteRulesFolder(const std::string& rulesPath, const std::string& tempFolder, const std::string& oldFolder,
                        const char* newFolder, std::string& rewritten) {
  rewritten.clear();
  std::vector<std::string> lines;
  if (!ReadTextLines(rulesPath, lines)) return false;
  const std::string target = MakeUniqueUserFileName(tempFolder, "rul");
  if (target.empty()) return false;
  const std::string prefix = "ZVK:*.*/*[FOLDER=";
  const std::string from = prefix + RulesFolderName(oldFolder);
  const std::string to = newFolder ? prefix + RulesFolderName(newFolder) : std::string();
  bool changed = false;
  std::string text;
  for (const std::string& line : lines) {
    std::string result;
    bool hit = false;
    for (std::size_t i = 0; i < line.size();) {
      // The name must be followed by "]", ";" or "/", so that only the folder and its subfolders
      // match. Renaming Work to Jobs turns "[FOLDER=Work/A]" into "[FOLDER=Jobs/A]" but leaves
      // "[FOLDER=Workshop]" alone. The length test keeps the index for the following character
      // inside the line.
      const bool match = line.compare(i, from.size(), from) == 0 && i + from.size() < line.size() &&
                         std::string_view("];/").find(line[i + from.size()]) != std::string_view::npos;
      if (match) {
        hit = true;
        result += to;
        // Only the name is skipped; the delimiter after it is copied by the next turn of the loop.
        i += from.size();
      } else {
        result += line[i++];
      }
    }
    if (hit && !newFolder) {
      changed = true;
      continue;  // the deleted folder's line goes
    }
    changed = changed || hit;
    text += hit ? result : line;
    text += "\r\n";
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  const bool ok = static_cast<bool>(out.flush());
  out.close();
  // Without a hit the temporary file is of no use and goes, and ok still reports success. After a
  // failed write it goes as well, so no half-written rules reach the store.
  if (!ok || !changed) {
    std::remove(target.c_str());
    return ok;
  }
  rewritten = target;
  return true;
}

RulesStore DistributionRulesStore() {
  return {[](const std::string& server, const std::string& local) { return tpx::distrib::get(server, local); },
          [](const std::string& local, const std::string& server) { return tpx::distrib::put(local, server); },
          [](const std::string& server) { return tpx::distrib::rm(server); }};
}

PrivateRules::PrivateRules(std::string user, std::string tempFolder, RulesStore store)
    : user_(std::move(user)), temp_(std::move(tempFolder)), store_(std::move(store)) {}

PrivateRules::~PrivateRules() = default;

// The user name becomes part of a server path, so one that is not a plain file name yields an
// empty path, which GetRulesFile and SetRulesFile answer with false.
std::string PrivateRules::ServerPath() const {
  return tpx::distrib::IsPlainFileName(user_) ? "/userdata/PrivRules/" + user_ + ".rules" : std::string();
}

bool PrivateRules::GetRulesFile(std::string& path) {
  std::error_code ec;
  // A copy already fetched or set is reused as long as its file exists; if it has disappeared, the
  // rules are fetched from the server again.
  if (!local_.empty() && std::filesystem::exists(local_, ec)) {
    path = local_;
    return true;
  }
  const std::string server = ServerPath();
  if (server.empty()) return false;
  const std::string target = MakeUniqueUserFileName(temp_, "rul");
  if (target.empty()) return false;
  if (!store_.get(server, target)) {
    // MakeUniqueUserFileName has already created the file, so a failed fetch has to delete it.
    // local_ is set only after success and never names a failed fetch.
    std::filesystem::remove(target, ec);
    return false;
  }
  local_ = path = target;
  return true;
}

bool PrivateRules::SetRulesFile(const std::string& path) {
  std::error_code ec;
  // The previous copy is deleted, but not when the caller passes that same file, which still has
  // to be uploaded below.
  if (!local_.empty() && local_ != path) std::filesystem::remove(local_, ec);
  local_ = path;
  const std::string server = ServerPath();
  if (server.empty()) return false;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  // Empty rules are not stored as an empty file; the server's file is removed instead. This
  // happens when DeleteRulesFolder drops the only line.
  return size != 0 ? store_.put(path, server) : store_.remove(server);
}

bool PrivateRules::Rewrite(const std::string& oldFolder, const char* newFolder) {
  std::string rules, rewritten;
  if (!GetRulesFile(rules) || !RewriteRulesFolder(rules, temp_, oldFolder, newFolder, rewritten)) return false;
  // An empty path means nothing changed, so the upload is skipped and the call succeeds.
  return rewritten.empty() || SetRulesFile(rewritten);
}

bool PrivateRules::RenameRulesFolder(const std::string& oldFolder, const std::string& newFolder) {
  return Rewrite(oldFolder, newFolder.c_str());
}

bool PrivateRules::DeleteRulesFolder(const std::string& folder) { return Rewrite(folder, nullptr); }

// Creates the file as well as choosing its name, for example "rul00042.rul", so the caller has to
// delete it when done. An empty result means failure. The generator is per thread and needs no
// lock.
std::string MakeUniqueUserFileName(const std::string& tempFolder, const std::string& ext) {
  thread_local std::minstd_rand random{std::random_device{}()};
  std::uniform_int_distribution<int> number(0, 32767);
  for (int attempt = 0; attempt < 40; ++attempt) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", number(random));
    const std::string name = tempFolder + "/" + ext + digits + "." + ext;
    // O_EXCL makes the check and the creation one step, so two processes cannot end up with the
    // same name.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Only a name already in use is worth another try; a missing folder or a denied access would
    // fail all 40 times.
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace directory
