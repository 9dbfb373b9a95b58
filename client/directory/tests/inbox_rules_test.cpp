// The inbox rules file read and written back over a corpus of every rule shape, the values the
// writer refuses, and the key numbers of new member entries against the in-process directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "directory/dba_object.h"
#include "directory/inbox_rules.h"
#include "directory_fixture.h"
#include "testing/python_tool.h"
#include "testing/root_fixture.h"

namespace {

using directory::InboxRule;
using directory::RULE_FLAGGED;
using directory::RULE_FOLDER;
using directory::RULE_READ;

// Reads in binary so that CR LF pairs reach the comparison untranslated. A file that cannot be
// opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The inbox shows as "Posteingang", the deleted messages as "Deleted Messages"; "J\xFCrgen M\xFCller"
// (ANSI) is a private contact, "Bob" a shared one; "Sales" a shared, "Team" a private group.
directory::RulesContext Context() {
  directory::RulesContext c;
  c.inboxName = "Posteingang";
  c.trashName = "Deleted Messages";
  c.groups = {{"SALES", "Sales", false}, {"TEAM", "Team", true}};
  // These are the shown names in ANSI, where u-umlaut is 0xFC. A folder read from a file is valid
  // when it is in this list after INBOX and the OEM bytes are translated.
  c.folders = {"Posteingang", "Posteingang/Work", "Deleted Messages", "Archive", "B\xFCro"};
  // Sets key and isPrivate on a hit only; for an unknown name both stay as the caller had them, so
  // the result decides.
  c.findContact = [](const std::string& name, std::string& key, bool& isPrivate) {
    if (name == "Bob") key = "BOB", isPrivate = false;
    else if (name == "J\xFCrgen M\xFCller") key = "JUERGEN", isPrivate = true;
    else return false;
    return true;
  };
  c.contactName = [](const std::string& key, bool) {
    return key == "BOB" ? std::string("Bob") : key == "JUERGEN" ? std::string("J\xFCrgen M\xFCller") : std::string();
  };
  return c;
}

class InboxRules : public testing_support::RootTest {};

TEST_F(InboxRules, CorpusReadsAndWritesBack) {
  // The prefix has 18 characters and the closing bracket is one more, so 2981 fill characters make
  // exactly 3000. With no action after the bracket, the line has to survive verbatim.
  const std::string longLine = "ZVK:*.*/*[SUBJECT=" + std::string(3000 - 19, 'x') + "]";
  ASSERT_EQ(longLine.size(), 3000u);
  // OEM (850) bytes: 0x81 is u-umlaut.
  const std::string file =
      "ZVK:*.*/*[ORG=ZVK:node/anna;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=INBOX/Work]\r\n"
      "ZVK:*.*/*[ORGDB(NAME)=Bob;FOLDER=INBOX]=ZVK:NIL/TRASH\r\r\n"
      "ZVK:*.*/*[GROUP(ORG)=SALES]=ZVK:*.*/*[FLAG=READ]\r\n"
      "\r\n"
      "ZVK:*.*/*[PRIVRGROUP(ORG)=TEAM]=ZVK:*.*/*[FLAG=FLAGGED]\r\r\n"
      "ZVK:*.*/*[ORGDB(NAME)=J\x81rgen M\x81ller;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=B\x81ro]\n"
      "SOMETHING ELSE ENTIRELY\r\n" +
      longLine +
      "\r\n"
      "ZVK:*.*/*[GROUP(ORG)=GONE]=ZVK:*.*/*[FLAG=READ]\r\n"
      "ZVK:*.*/*[ORGDB(NAME)=Nobody]=ZVK:*.*/*[FLAG=READ]\r\n"
      "ZVK:*.*/*[ORG=ZVK:A/B;FOLDER=X]=ZVK:*.*/*[FLAG=READ]\r\n"
      "ZVK:*.*/*[PRIVRGROUP(ORG)=OLD]=ZVK:*.*/*[FLAG=READ]\r\n"
      "ZVK:*.*/*[ORG=ZVK:N/C;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=Gone]\r\n"
      "ZVK:*.*/*[ORG=ZVK:N/D;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=Posteingang]\r\n"
      "ZVK:*.*/*[ORG=ZVK:N/E;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=PosteingangAlt]";
  const auto in = root() / "in.rules";
  // The stream is a temporary that dies at the end of this statement, so the bytes are flushed and
  // the file is closed before ReadRulesFile opens it.
  std::ofstream(in, std::ios::binary) << file;
  const auto context = Context();
  std::vector<InboxRule> rules;
  ASSERT_TRUE(directory::ReadRulesFile(in.string(), context, rules));

  // In a verbatim row source is the whole line, and kind and folder are fillers that are not
  // compared; the null folder must not reach the string comparison.
  struct Expected {
    bool verbatim;
    int kind;
    const char* source;
    const char* folder;
    bool valid;
  };
  // The file has 15 lines and the blank one gives no rule, hence 14 rows in file order. Lines end
  // in CR LF, CR CR LF, a bare LF or, for the last, nothing, and none of that may stay in a rule.
  const Expected expected[] = {
      {false, RULE_FOLDER, "ZVK:node/anna", "Posteingang/Work", true},
      {false, RULE_FOLDER, "Bob", "Deleted Messages", true},
      {false, RULE_READ, "Sales", "", true},
      {false, RULE_FLAGGED, "Team", "", true},
      {false, RULE_FOLDER, "J\xFCrgen M\xFCller", "B\xFCro", true},
      {true, 0, "SOMETHING ELSE ENTIRELY", nullptr, true},
      {true, 0, longLine.c_str(), nullptr, true},
      {true, 0, "ZVK:*.*/*[GROUP(ORG)=GONE]=ZVK:*.*/*[FLAG=READ]", nullptr, true},    // unknown shared group
      {true, 0, "ZVK:*.*/*[ORGDB(NAME)=Nobody]=ZVK:*.*/*[FLAG=READ]", nullptr, true},  // unknown contact
      {true, 0, "ZVK:*.*/*[ORG=ZVK:A/B;FOLDER=X]=ZVK:*.*/*[FLAG=READ]", nullptr, true},
      {false, RULE_READ, "OLD", "", false},  // an unknown private group: a group rule named by its key
      {false, RULE_FOLDER, "ZVK:N/C", "Gone", false},  // its folder is not offered
      {false, RULE_FOLDER, "ZVK:N/D", "Posteingang", true},
      {false, RULE_FOLDER, "ZVK:N/E", "PosteingangAlt", false},
  };
  // Has to stop the test on a mismatch, because the loop indexes expected by the position in
  // rules.
  ASSERT_EQ(rules.size(), std::size(expected));
  for (std::size_t i = 0; i < rules.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(rules[i].verbatim, e.verbatim);
    EXPECT_EQ(rules[i].source, e.source);
    EXPECT_EQ(rules[i].IsValid(), e.valid);
    if (!e.verbatim) {
      EXPECT_EQ(rules[i].kind, e.kind);
      EXPECT_EQ(rules[i].folder, e.folder);
    }
  }
  // The file spells this name with 0x81 while findContact knows only 0xFC, so the reader must
  // convert before the lookup; otherwise the line would stay verbatim, as the one for Nobody does.
  EXPECT_TRUE(rules[4].isPrivate);
  EXPECT_EQ(rules[4].dbKey, "JUERGEN");

  // Written back: CR LF everywhere, the address in upper case, verbatim lines as they were, the
  // incomplete rules left out.
  const auto out = root() / "out.rules";
  ASSERT_TRUE(directory::WriteRulesFile(out.string(), rules, context));
  const std::string written = ReadBytes(out);
  // Three of the 14 rules are incomplete (OLD, Gone and PosteingangAlt), which leaves 11 lines.
  // "Posteingang/Work" turns back into "INBOX/Work", but the bare "Posteingang" of ZVK:N/D is
  // written as it stands.
  EXPECT_EQ(written,
            "ZVK:*.*/*[ORG=ZVK:NODE/ANNA;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=INBOX/Work]\r\n"
            "ZVK:*.*/*[ORGDB(NAME)=Bob;FOLDER=INBOX]=ZVK:NIL/TRASH\r\n"
            "ZVK:*.*/*[GROUP(ORG)=SALES]=ZVK:*.*/*[FLAG=READ]\r\n"
            "ZVK:*.*/*[PRIVRGROUP(ORG)=TEAM]=ZVK:*.*/*[FLAG=FLAGGED]\r\n"
            "ZVK:*.*/*[ORGDB(NAME)=J\x81rgen M\x81ller;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=B\x81ro]\r\n"
            "SOMETHING ELSE ENTIRELY\r\n" +
                longLine +
                "\r\n"
                "ZVK:*.*/*[GROUP(ORG)=GONE]=ZVK:*.*/*[FLAG=READ]\r\n"
                "ZVK:*.*/*[ORGDB(NAME)=Nobody]=ZVK:*.*/*[FLAG=READ]\r\n"
                "ZVK:*.*/*[ORG=ZVK:A/B;FOLDER=X]=ZVK:*.*/*[FLAG=READ]\r\n"
                "ZVK:*.*/*[ORG=ZVK:N/D;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=Posteingang]\r\n");
  // The server's code page as Python's codec reads it.
  const std::string decoded = testing_support::RunPython(
      "import sys\n"
      "lines = sys.stdin.buffer.read().decode('cp850').split('\\r\\n')\n"
      "sys.stdout.buffer.write(lines[4].encode('utf-8'))\n",
      written);
  // With the blank line gone, index 4 is the umlaut rule here too. An independent codec decodes
  // it, so an error that reader and writer share would still show.
  EXPECT_EQ(decoded, "ZVK:*.*/*[ORGDB(NAME)=J\u00fcrgen M\u00fcller;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=B\u00fcro]");
}

TEST_F(InboxRules, NewRulesComposeOrAreRefused) {
  const auto context = Context();
  // Sets both validity flags by hand, so that a refusal below comes from the text of the rule and
  // not from a missing address or folder.
  auto addressRule = [](const std::string& source, int kind, const std::string& folder) {
    InboxRule r;
    r.source = source;
    r.kind = kind;
    r.folder = folder;
    r.addressValid = r.folderValid = true;
    return r;
  };
  struct Case {
    InboxRule rule;
    directory::ComposeResult result;
    const char* line;
  };
  InboxRule incomplete;
  incomplete.source = incomplete.folder = "<?>";
  // Put into a rule unchecked, this key would give "[GROUP(ORG)=A]=ZVK:NIL/TRASH]": the condition
  // would end at A and a rule that marks messages read would delete them.
  InboxRule badKey;
  badKey.isGroup = badKey.groupValid = true;
  badKey.dbKey = "A]=ZVK:NIL/TRASH";
  badKey.kind = RULE_READ;
  using R = directory::ComposeResult;
  // An address is upper-cased and gets "ZVK:" in front if it lacks it: "node/anna" becomes
  // "ZVK:NODE/ANNA". A folder rule also carries FOLDER=INBOX in its condition, which the flag rule
  // on an address does not.
  const Case cases[] = {
      {addressRule("node/anna", RULE_READ, ""), R::kOk, "ZVK:*.*/*[ORG=ZVK:NODE/ANNA]=ZVK:*.*/*[FLAG=READ]"},
      {addressRule("zvk:n/u", RULE_FOLDER, "Posteingang/Work/Deep"), R::kOk,
       "ZVK:*.*/*[ORG=ZVK:N/U;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=INBOX/Work/Deep]"},
      {addressRule("zvk:n/u", RULE_FOLDER, "Archive"), R::kOk,
       "ZVK:*.*/*[ORG=ZVK:N/U;FOLDER=INBOX]=ZVK:*.*/*[FOLDER=Archive]"},
      {incomplete, R::kInvalid, ""},
      // Values that would end their part early or start a new line.
      {addressRule("zvk:n/u;FOLDER=X", RULE_READ, ""), R::kUnsafe, ""},
      {addressRule("zvk:n/u]", RULE_READ, ""), R::kUnsafe, ""},
      {addressRule("zvk:n/u", RULE_FOLDER, "a]=ZVK:NIL/TRASH"), R::kUnsafe, ""},
      {addressRule("zvk:n/u", RULE_FOLDER, "a[b"), R::kUnsafe, ""},
      {addressRule("zvk:n/u", RULE_FOLDER, "a\r\nZVK:*.*/*[ORG=X]=ZVK:NIL/TRASH"), R::kUnsafe, ""},
      {addressRule("zvk:n/u\t", RULE_READ, ""), R::kUnsafe, ""},
      {badKey, R::kUnsafe, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule.source + " " + c.rule.folder);
    // No row expects this text, so a call that leaves its output untouched when it refuses a rule
    // fails the comparison.
    std::string line = "stale";
    EXPECT_EQ(directory::ComposeRuleLine(c.rule, context, line), c.result);
    EXPECT_EQ(line, c.line);
  }
  // A directory NAME that holds a separator is refused too, and such a rule is not written.
  auto hostile = context;
  hostile.contactName = [](const std::string&, bool) { return std::string("Eve;FOLDER=INBOX]=ZVK:NIL/TRASH"); };
  InboxRule byName = addressRule("Eve", RULE_READ, "");
  // The key makes the writer take the name from contactName; without it "Eve" would be treated as
  // an address and the separators would never come up.
  byName.dbKey = "EVE";
  std::string line;
  EXPECT_EQ(directory::ComposeRuleLine(byName, hostile, line), R::kUnsafe);
  const auto out = root() / "out.rules";
  // A refused rule is skipped without failing the write: the call still returns true and the file
  // holds just the second rule.
  ASSERT_TRUE(directory::WriteRulesFile(out.string(), {byName, addressRule("n/v", RULE_READ, "")}, hostile));
  EXPECT_EQ(ReadBytes(out), "ZVK:*.*/*[ORG=ZVK:N/V]=ZVK:*.*/*[FLAG=READ]\r\n");
  // An unwritable place fails.
  EXPECT_FALSE(directory::WriteRulesFile((root() / "no" / "dir.rules").string(), {}, context));
}

class KeyNumbers : public dba_test::DirectoryTest {};

TEST_F(KeyNumbers, NextFreeNumberOfAKeyPrefix) {
  const char* object = "#PHONE";
  // With no entry under the object yet, numbering starts at 9000000. The lambda lets the return
  // value be checked too.
  EXPECT_EQ([&] {
    long n = 0;
    EXPECT_TRUE(directory::GetNextFreeNumber("SYS", "GROUP", object, "A", n));
    return n;
  }(), 9000000);
  Put("SYS", "GROUP", object, "A9000000", "ANNA");
  Put("SYS", "GROUP", object, "A9000007", "BOB");
  Put("SYS", "GROUP", object, "A95", "OLD");  // sorts after A9000007, a low number all the same
  Put("SYS", "GROUP", object, "GA9000020", "GRP:SALES");
  Put("SYS", "GROUP", object, "AX", "not a number");
  Put("SYS", "GROUP", "#OTHER", "A9000050", "CAROL");
  struct Case {
    const char* prefix;
    long number;
  };
  // For "A" the highest number is 9000007, so 9000008 follows, not the gap at 9000001. AX holds no
  // number, and GA9000020 and the #OTHER entry do not count for it. "R" and "GR" have no entries
  // and start afresh.
  const Case cases[] = {{"A", 9000008}, {"GA", 9000021}, {"R", 9000000}, {"GR", 9000000}};
  for (const Case& c : cases) {
    long n = 0;
    EXPECT_TRUE(directory::GetNextFreeNumber("SYS", "GROUP", object, c.prefix, n)) << c.prefix;
    EXPECT_EQ(n, c.number) << c.prefix;
  }
}

}  // namespace
