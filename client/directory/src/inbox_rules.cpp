/*
 * Converts mailbox rule lines to InboxRule values and back, and reads and writes them as a file in
 * the OEM code page. Reading splits the file into lines, converts each to ANSI and parses it
 * against a RulesContext, which supplies contact lookups, groups, folders and the local inbox and
 * trash names. A parsed rule is kept in its fields only when composing it gives the source line
 * again; otherwise the line is carried whole as a verbatim rule. Writing runs the same composer
 * and converts the result back to OEM.
 */
#include "directory/inbox_rules.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include "dba/text_conversion.h"
#include "win32/oem_ansi.h"

namespace directory {

namespace {

constexpr std::string_view kAnyMessage = "ZVK:*.*/*[";
constexpr std::string_view kInboxCondition = ";FOLDER=INBOX]=";
constexpr std::string_view kFolderTarget = "ZVK:*.*/*[FOLDER=";
constexpr std::string_view kTrashTarget = "ZVK:NIL/TRASH";
constexpr std::string_view kReadTarget = "ZVK:*.*/*[FLAG=READ]";
constexpr std::string_view kFlaggedTarget = "ZVK:*.*/*[FLAG=FLAGGED]";
constexpr std::string_view kServerInbox = "INBOX/";
constexpr std::string_view kByName = "ORGDB(NAME)=";
constexpr std::string_view kByAddress = "ORG=ZVK:";
constexpr std::string_view kPrivateGroup = "PRIVRGROUP(ORG)=";
constexpr std::string_view kSharedGroup = "GROUP(ORG)=";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string Upper(std::string text) {
  AnsiStrUpper(text.data());
  return text;
}

bool StartsWithZvk(const std::string& text) { return text.size() >= 4 && Upper(text.substr(0, 4)) == "ZVK:"; }

// A value the rule language would read differently: it holds one of its separators or a control
// character.
bool IsUnsafeValue(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    // Without the cast a char above 127 could be negative and pass for a control character, so
    // names with accented letters would be refused.
    const auto b = static_cast<unsigned char>(c);
    return b < 32 || b == 127 || c == ';' || c == '[' || c == ']' || c == '=';
  });
}

std::string ConvertOem(const std::string& text, bool toOem) {
  std::string out = text;
  if (!out.empty()) {
    const auto n = static_cast<DWORD>(out.size());
    if (toOem)
      CharToOemBuffA(out.data(), out.data(), n);
    else
      OemToCharBuffA(out.data(), out.data(), n);
  }
  return out;
}

// The line of a rule, its completeness aside; false when a value is unsafe.
bool ComposeUnchecked(const InboxRule& rule, const RulesContext& context, std::string& line) {
  // A false return leaves the line empty: the value check comes before anything is added, and the
  // folder check clears it again.
  line.clear();
  std::string condition, value;
  if (rule.isGroup) {
    condition = rule.isPrivate ? std::string(kPrivateGroup) : std::string(kSharedGroup);
    value = rule.dbKey;
  } else if (rule.dbKey.empty()) {
    // The source may already begin with ZVK: in upper or lower case, so zvk:a/b and a/b both end
    // up as ORG=ZVK:A/B.
    condition = StartsWithZvk(rule.source) ? "ORG=" : std::string(kByAddress);
    value = Upper(rule.source);
  } else {
    // The line holds the contact's name, not its key, so the name is looked up again each time the
    // rule is composed.
    condition = std::string(kByName);
    value = context.contactName ? context.contactName(rule.dbKey, rule.isPrivate) : std::string();
  }
  // A ; or ] inside the value would end the condition too early when ParseRuleLine searches for
  // the first of them.
  if (IsUnsafeValue(value)) return false;
  line = std::string(kAnyMessage) + condition + value;
  if (rule.kind == RULE_READ || rule.kind == RULE_FLAGGED) {
    line += "]=";
    line += rule.kind == RULE_READ ? kReadTarget : kFlaggedTarget;
    return true;
  }
  line += kInboxCondition;
  if (rule.folder == context.trashName) {
    line += kTrashTarget;
    return true;
  }
  std::string folder = rule.folder;
  // The local inbox name is swapped for the server's: with inboxName Eingang, Eingang/Work is
  // written as INBOX/Work. ParseRuleLine does the reverse.
  const std::string inboxPrefix = context.inboxName + "/";
  if (!context.inboxName.empty() && StartsWith(folder, inboxPrefix))
    folder = std::string(kServerInbox) + folder.substr(inboxPrefix.size());
  if (folder.empty() || IsUnsafeValue(folder)) {
    line.clear();
    return false;
  }
  line += std::string(kFolderTarget) + folder + "]";
  return true;
}

// Fills the sender of `rule` from a condition; false when it names no sender the dialog shows.
bool ParseCondition(std::string_view condition, const RulesContext& context, InboxRule& rule) {
  if (StartsWith(condition, kByName)) {
    const std::string name(condition.substr(kByName.size()));
    std::string key;
    bool isPrivate = false;
    // A name that matches no contact fails here, and ParseRuleLine then keeps the line verbatim
    // instead of losing it.
    if (!context.findContact || name.empty() || !context.findContact(name, key, isPrivate)) return false;
    rule.source = name;
    rule.dbKey = key;
    rule.isPrivate = isPrivate;
    return true;
  }
  if (StartsWith(condition, kByAddress)) {
    // Skips the four characters of ORG= but keeps ZVK:. dbKey stays empty, which sends
    // ComposeUnchecked back to its address branch.
    rule.source = std::string(condition.substr(4));
    return true;
  }
  const bool isPrivate = StartsWith(condition, kPrivateGroup);
  if (!isPrivate && !StartsWith(condition, kSharedGroup)) return false;
  const std::string key(condition.substr(isPrivate ? kPrivateGroup.size() : kSharedGroup.size()));
  if (key.empty()) return false;
  rule.isGroup = true;
  rule.isPrivate = isPrivate;
  rule.source = rule.dbKey = key;
  bool found = false;
  for (const RuleGroup& g : context.groups)  // the last match wins
    if (g.isPrivate == isPrivate && g.key == key) {
      rule.source = g.name;
      found = true;
    }
  // A private group no longer offered stays a (then invalid) group rule; a shared one a line.
  return found || isPrivate;
}

}  // namespace

// A last line without a line feed still counts, and a closing line feed adds no empty line:
// "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> SplitTextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::size_t last = end;
    while (last > start && (bytes[last - 1] == '\r' || bytes[last - 1] == '\n')) --last;
    lines.emplace_back(bytes, start, last - start);
    start = end + 1;
  }
  return lines;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  lines = SplitTextLines(bytes);
  return true;
}

bool InboxRule::IsValid() const {
  if (verbatim) return true;
  if (kind == RULE_FOLDER && !folderValid) return false;
  return isGroup ? groupValid : addressValid;
}

bool RulesContext::OffersGroup(const std::string& name) const {
  return std::any_of(groups.begin(), groups.end(), [&](const RuleGroup& g) { return g.name == name; });
}

// Folder names match without regard to case, unlike group names, which must be equal.
bool RulesContext::OffersFolder(const std::string& folder) const {
  const std::string wanted = Upper(folder);
  return std::any_of(folders.begin(), folders.end(), [&](const std::string& f) { return Upper(f) == wanted; });
}

InboxRule ParseRuleLine(const std::string& ansi, const std::string& oem, const RulesContext& context) {
  InboxRule verbatim;
  verbatim.verbatim = true;
  verbatim.source = ansi;
  // The untouched OEM bytes let WriteRulesFile put the line back exactly as it was read.
  verbatim.raw = oem;
  if (!StartsWith(ansi, kAnyMessage)) return verbatim;

  const std::string_view line(ansi);
  const std::size_t begin = kAnyMessage.size();
  // The first ; decides the form: with one, the text from there on must begin with
  // ;FOLDER=INBOX]=, and without one the condition has to end in ]=.
  const std::size_t semicolon = line.find(';', begin);
  std::size_t conditionEnd = semicolon, targetBegin = 0;
  bool inboxOnly = false;
  if (semicolon != std::string_view::npos) {
    if (line.compare(semicolon, kInboxCondition.size(), kInboxCondition) != 0) return verbatim;
    targetBegin = semicolon + kInboxCondition.size();
    inboxOnly = true;
  } else {
    conditionEnd = line.find(']', begin);
    if (conditionEnd == std::string_view::npos || line.compare(conditionEnd, 2, "]=") != 0) return verbatim;
    targetBegin = conditionEnd + 2;
  }
  InboxRule rule;
  if (!ParseCondition(line.substr(begin, conditionEnd - begin), context, rule)) return verbatim;

  const std::string_view target = line.substr(targetBegin);
  if (inboxOnly && target == kTrashTarget) {
    rule.kind = RULE_FOLDER;
    rule.folder = context.trashName;
  } else if (inboxOnly && StartsWith(target, kFolderTarget) && target.back() == ']') {
    rule.kind = RULE_FOLDER;
    rule.folder = std::string(target.substr(kFolderTarget.size(), target.size() - kFolderTarget.size() - 1));
    if (StartsWith(rule.folder, kServerInbox) && !context.inboxName.empty())
      rule.folder = context.inboxName + rule.folder.substr(kServerInbox.size() - 1);
  } else if (!inboxOnly && target == kReadTarget) {
    rule.kind = RULE_READ;
  } else if (!inboxOnly && target == kFlaggedTarget) {
    rule.kind = RULE_FLAGGED;
  } else {
    return verbatim;
  }
  if (rule.isGroup) {
    rule.groupValid = context.OffersGroup(rule.source);
    rule.addressValid = !rule.groupValid;
  } else {
    rule.addressValid = true;
  }
  // A folder that is not offered does not stop the parse; it makes IsValid fail for the rule.
  rule.folderValid = rule.kind == RULE_FOLDER && (rule.folder == context.trashName || context.OffersFolder(rule.folder));

  // Only a rule that writes back as the line it came from is taken apart (an address may come
  // back in upper case); anything else stays a line of its own.
  std::string again;
  // Uses the unchecked composer because ComposeRuleLine would refuse a rule whose group or folder
  // is not offered, and such a rule is still to be taken apart.
  if (!ComposeUnchecked(rule, context, again)) return verbatim;
  const bool same = again == ansi || (!rule.isGroup && rule.dbKey.empty() && Upper(again) == Upper(ansi));
  return same ? rule : verbatim;
}

ComposeResult ComposeRuleLine(const InboxRule& rule, const RulesContext& context, std::string& line) {
  line.clear();
  if (rule.verbatim) {
    line = rule.source;
    return ComposeResult::kOk;
  }
  if (!rule.IsValid()) return ComposeResult::kInvalid;
  return ComposeUnchecked(rule, context, line) ? ComposeResult::kOk : ComposeResult::kUnsafe;
}

bool ReadRulesFile(const std::string& path, const RulesContext& context, std::vector<InboxRule>& rules) {
  rules.clear();
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return false;
  for (const std::string& oem : lines) {
    // A line of control characters alone counts as blank too, and so does an empty one, for which
    // all_of is true.
    const bool blank = std::all_of(oem.begin(), oem.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    if (blank) continue;
    rules.push_back(ParseRuleLine(ConvertOem(oem, false), oem, context));
  }
  return true;
}

bool WriteRulesFile(const std::string& path, const std::vector<InboxRule>& rules, const RulesContext& context) {
  // The whole text is built before the file is opened, because opening it with trunc already
  // empties the old content.
  std::string bytes;
  for (const InboxRule& rule : rules) {
    std::string line;
    if (rule.verbatim) {
      // The raw bytes go first, since a second trip through the code pages could change
      // characters. A verbatim rule without them is converted from its ANSI source.
      line = rule.raw.empty() ? ConvertOem(rule.source, true) : rule.raw;
    } else if (ComposeRuleLine(rule, context, line) == ComposeResult::kOk) {
      line = ConvertOem(line, true);
    } else {
      // A rule that is invalid or holds an unsafe value is left out, and the rest are still
      // written.
      continue;
    }
    bytes += line;
    bytes += "\r\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush brings write errors to light before the result is taken. The file is closed before
  // it is removed, as Windows will not normally delete a file still open.
  const bool ok = out && static_cast<bool>(out.flush());
  out.close();
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace directory
