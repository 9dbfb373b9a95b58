// The signed-in user's privilege flags, the private inbox-rules file's folder lines and the
// session's unique temporary file names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dba/correl.h"

namespace directory {

// One byte per privilege of the session, 1 when held. The defaults are those at login start.
struct PrivilegeFlags {
  std::uint8_t remoteEdit = 0;      // SYS_REDIT
  std::uint8_t supervisor = 0;      // SYS_SUPERVISOR
  std::uint8_t acdSupervisor = 0;   // SYS_ACDSUPER
  std::uint8_t serverEdit = 0;      // SYS_SEDIT
  std::uint8_t noSubject = 0;       // SYS_NOSUBJECT (not reset at login start)
  std::uint8_t localFile = 0;       // SYS_LOCALFILE
  std::uint8_t service = 0;         // SYS_SERVICE
  std::uint8_t user = 0;            // SYS_USER
  std::uint8_t editLogo = 0;        // SYS_EDITLOGO
  std::uint8_t serverFile = 0;      // SYS_SERVERFILE
  std::uint8_t remoteSend = 0;      // SYS_RSEND
  std::uint8_t supervisorCopy = 0;  // copy of SYS_SUPERVISOR (not reset at login start)
  std::uint8_t acdAgent = 0;        // the system database has the ACD_ID mask
  std::uint8_t broadcast = 0;       // SND_BROADCAST
  std::uint8_t faxG3Reverse = 0;    // SND_FAXG3REV
  std::uint8_t layoutMulti = 0;     // LAYOUT_MULTI
  std::uint8_t layoutLocal = 1;     // LAYOUT_LOCAL
  std::uint8_t layoutCreate = 0;    // LAYOUT_CREATE
  // Set once the privileges came from the server's transactions; later reads then keep them.
  bool privilegesRead = false;

  // Back to the login-start values; SYS_NOSUBJECT and the supervisor copy stay.
  void ResetForLogin();
};

// A 32-byte privilege set as the text the privilege test reads: the first 31 bytes (every
// privilege number of the catalog, 1 to 248) as 62 upper-case hexadecimal digits.
std::string PrivilegeSetText(const std::uint8_t (&set)[32]);

// Sets every flag from the set's text by the catalog's numbers. A name the catalog does not know
// counts as held (the server enforces the right; the flags only gate menus and commands), except
// SYS_ACDSUPER; each such name is logged once per process. An ACD supervisor also gets remote
// edit, local files, server files, server edit and remote send.
void SetPrivilegeFlags(const std::string& text, bool acdAgent, PrivilegeFlags& flags);

// Reads the user's flags. With the privileges already read through the server (privilegesRead)
// nothing changes. Without a catalog the flags keep their values and false is returned. Otherwise
// the user's effective privileges from the directory (granted without denied, group included) set
// the flags, and the ACD agent flag follows the system database's ACD_ID mask.
bool ReadPrivilegeFlags(const std::string& user, PrivilegeFlags& flags);

// The mask entry (class "MASK", the class value and key) of the system database: false, found
// false, when there is none. Otherwise the record is copied when asked and the value decides:
// "PSERV" needs the service flag, else "PSUPER" the supervisor flag, else "PUSER" the user flag,
// else everyone may.
bool CheckMaskAccess(const std::string& classValue, const std::string& key, const PrivilegeFlags& flags,
                     bool* found = nullptr, T_CORREL* record = nullptr);

// The private inbox rules: every line naming the folder as "ZVK:*.*/*[FOLDER=<folder>" followed by
// "]", ";" or "/". Folder names beginning with "$inbox/" are written "INBOX/" there.
// Rename: each such pattern of the old name becomes the new name's; lines of any length are kept
// whole and written with CR LF. Delete (newFolder null): such lines are dropped.
// The rewritten text goes to a new unique file of the temporary folder: `rewritten` is its path when
// some line changed (the caller makes it the rules file), else that file is removed again. False when the
// rules cannot be read or the new file cannot be written (the rules stay untouched).
bool RewriteRulesFolder(const std::string& rulesPath, const std::string& tempFolder, const std::string& oldFolder,
                        const char* newFolder, std::string& rewritten);

// Where the private rules live on the server; the distribution service's file store by default.
struct RulesStore {
  std::function<bool(const std::string& server, const std::string& local)> get;
  std::function<bool(const std::string& local, const std::string& server)> put;
  std::function<bool(const std::string& server)> remove;
};
RulesStore DistributionRulesStore();

// The user's private inbox rules, "/userdata/PrivRules/<user>.rules" on the server, with a local
// copy in the temporary folder.
class PrivateRules {
 public:
  PrivateRules(std::string user, std::string tempFolder, RulesStore store = DistributionRulesStore());
  ~PrivateRules();
  PrivateRules(const PrivateRules&) = delete;
  PrivateRules& operator=(const PrivateRules&) = delete;

  // "" for a user name that is not a plain file name (it would name another file of the store).
  std::string ServerPath() const;
  // The local copy, fetched into a new temporary file when there is none yet. False when the
  // fetch fails (nothing is left behind).
  bool GetRulesFile(std::string& path);
  // Takes the file as the local copy (the previous one is deleted) and stores it on the server;
  // an empty file removes the server's.
  bool SetRulesFile(const std::string& path);
  // Rewrites the rules for a renamed or deleted folder and stores them when a line changed. False
  // when the rules cannot be had or stored; they then stay as they were.
  bool RenameRulesFolder(const std::string& oldFolder, const std::string& newFolder);
  bool DeleteRulesFolder(const std::string& folder);

 private:
  bool Rewrite(const std::string& oldFolder, const char* newFolder);
  std::string user_, temp_, local_;
  RulesStore store_;
};

// A new file "<tempFolder>/<ext>NNNNN.<ext>" (NNNNN: five digits, 0 to 32767), created empty and
// exclusively, so that no other thread or process gets the same name. Up to 40 tries; "" when all
// were taken or the folder cannot be written.
std::string MakeUniqueUserFileName(const std::string& tempFolder, const std::string& ext);

}  // namespace directory
