// The private inbox rules file: one rule per line in the OEM code page, applied by the server in
// line order. The rules the client edits have four shapes (move to a folder, delete, set the read
// or the flagged flag, each for one sender condition); every other line is kept as it is, at its
// place. Nothing in a line is escaped, so a value that holds a character of the rule language is
// refused when the rules are written. Window-free: what the reader and the writer need of the
// directory and the session comes through RulesContext.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace directory {

// Every line of a text file whole, whatever its length, without its line end: every trailing CR
// and LF is cut, so CR LF and CR CR LF files read alike. A last line without a line end counts.
// False when the file cannot be read.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);
// The same over bytes in memory.
std::vector<std::string> SplitTextLines(const std::string& bytes);

enum RuleKind { RULE_FOLDER = 1, RULE_FLAGGED = 2, RULE_READ = 3 };

struct InboxRule {
  std::string source;  // the sender as shown: a "ZVK:" address, a contact's NAME, a group's name
  std::string dbKey;   // the contact's or group's key; empty for an address
  bool isGroup = false;
  bool isPrivate = false;  // the contact or group lies in the private database
  bool groupValid = false;
  bool addressValid = false;
  int kind = RULE_FOLDER;
  std::string folder;  // display path; the deleted-messages folder's name for a delete rule
  bool folderValid = false;
  bool verbatim = false;
  std::string raw;  // a verbatim line's bytes as read (OEM), written back unchanged

  // Complete: verbatim, or sender and (for folder rules) folder set to what the dialog offers.
  bool IsValid() const;
};

struct RuleGroup {
  std::string key;
  std::string name;  // display name
  bool isPrivate = false;
};

// What reading and writing a rule needs to know (all texts ANSI).
struct RulesContext {
  std::string inboxName;  // display names of the inbox and the deleted-messages folder
  std::string trashName;
  std::vector<RuleGroup> groups;     // the groups offered, in the chooser's order
  std::vector<std::string> folders;  // the folders offered (display paths)
  // A contact by its NAME: its key and database. Null or false: not found.
  std::function<bool(const std::string& name, std::string& key, bool& isPrivate)> findContact;
  // The NAME of the contact with that key ("" when the record or the field is missing).
  std::function<std::string(const std::string& key, bool isPrivate)> contactName;

  bool OffersGroup(const std::string& name) const;
  bool OffersFolder(const std::string& folder) const;  // ignoring case
};

// One line (ANSI, without its line end) as a rule; a line of no known shape, or whose values
// would not be written back the same, comes back verbatim with `raw` = `oem`.
InboxRule ParseRuleLine(const std::string& ansi, const std::string& oem, const RulesContext& context);

enum class ComposeResult { kOk, kInvalid, kUnsafe };
// The line (ANSI) of a rule. kInvalid for an incomplete rule, kUnsafe when the condition's value
// or the folder holds ';', '[', ']', '=' or a control character (it would change the rule's
// meaning); `line` is then empty. A verbatim rule gives its text.
ComposeResult ComposeRuleLine(const InboxRule& rule, const RulesContext& context, std::string& line);

// Reads a rules file (missing or unreadable: no rules, false). Blank lines are skipped.
bool ReadRulesFile(const std::string& path, const RulesContext& context, std::vector<InboxRule>& rules);
// Writes the rules in order, each line in the OEM code page ended by CR LF; verbatim lines are
// written as they were read, invalid and unsafe rules are left out. False when the file cannot
// be written (a partly written file is removed).
bool WriteRulesFile(const std::string& path, const std::vector<InboxRule>& rules, const RulesContext& context);

}  // namespace directory
