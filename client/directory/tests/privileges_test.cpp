// Privilege flags from the directory's sets and catalog, the inbox-rules folder rewrite and unique
// temporary names, against the in-process test directory and a temporary root.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cutil/trace_hook.h"
#include "dba/privileges.h"
#include "directory/privileges.h"
#include "directory_fixture.h"
#include "testing/fresh_process.h"

namespace {

constexpr const char* kPrivilegeSystem = "SYS/$SYSTEM";

std::vector<std::string>& PrivilegeTraces() {
  static std::vector<std::string> lines;
  return lines;
}
int CollectPrivilegeTrace(int, void*, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  PrivilegeTraces().push_back(line);
  return 0;
}

// The flags in their order as digits.
std::string PrivilegeDigits(const directory::PrivilegeFlags& f) {
  const std::uint8_t all[] = {f.remoteEdit, f.supervisor,     f.acdSupervisor, f.serverEdit,   f.noSubject,
                              f.localFile,  f.service,        f.user,          f.editLogo,     f.serverFile,
                              f.remoteSend, f.supervisorCopy, f.acdAgent,      f.broadcast,    f.faxG3Reverse,
                              f.layoutMulti, f.layoutLocal,   f.layoutCreate};
  std::string out;
  for (std::uint8_t b : all) out += static_cast<char>('0' + b);
  return out;
}

std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DirectoryPrivileges : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    resetPrivilegeCatalog();
    PrivilegeTraces().clear();
    CUtil_SetTraceHook(&CollectPrivilegeTrace);
  }
  void TearDown() override {
    CUtil_SetTraceHook(nullptr);
    resetPrivilegeCatalog();
    DirectoryTest::TearDown();
  }
  // Catalog numbers 1.. in this order; "-" skips a number.
  void Catalog(const std::vector<const char*>& names) {
    int n = 0;
    for (const char* name : names) {
      ++n;
      if (std::string(name) == "-") continue;
      char key[9];  // an int in hex: up to 8 digits
      std::snprintf(key, sizeof key, "%X", n);
      Put(kPrivilegeSystem, "PRIVILEGES", name, key, "");
    }
    resetPrivilegeCatalog();
  }
  std::size_t PrivilegeTracesWith(const std::string& part) {
    std::size_t n = 0;
    for (const auto& l : PrivilegeTraces()) n += l.find(part) != std::string::npos;
    return n;
  }
};

const std::vector<const char*> kPrivilegeCatalogFull = {"SYS_SUPERVISOR", "SYS_REDIT",      "SYS_ACDSUPER",  "SYS_SEDIT",
                                        "SYS_NOSUBJECT",  "SYS_LOCALFILE",  "SYS_SERVICE",   "SYS_USER",
                                        "SYS_EDITLOGO",   "SYS_SERVERFILE", "SYS_RSEND",     "SND_BROADCAST",
                                        "SND_FAXG3REV",   "LAYOUT_MULTI",   "LAYOUT_LOCAL",  "LAYOUT_CREATE"};
// Without SYS_ACDSUPER, SYS_NOSUBJECT and SND_FAXG3REV.
const std::vector<const char*> kPrivilegeCatalogShort = {"SYS_SUPERVISOR", "SYS_REDIT",      "-",         "SYS_SEDIT",
                                         "-",              "SYS_LOCALFILE",  "SYS_SERVICE", "SYS_USER",
                                         "SYS_EDITLOGO",   "SYS_SERVERFILE", "SYS_RSEND", "SND_BROADCAST",
                                         "-",              "LAYOUT_MULTI",   "LAYOUT_LOCAL", "LAYOUT_CREATE"};

TEST_F(DirectoryPrivileges, FlagsFromPrivilegeSets) {
  struct Case {
    const char* what;
    const std::vector<const char*>* catalog;
    const char* granted;  // the user's PRIVILEGES (hex, bit n = catalog number n)
    const char* denied;   // the user's DENY_PRIVILEGES
    bool groupBroadcast;  // the user's group grants SND_BROADCAST
    bool acdMask;         // the system database has MASK/USER/ACD_ID
    const char* flags;    // see PrivilegeDigits: REDIT SUPER ACDSUP SEDIT NOSUBJ LOCAL SERVICE USER LOGO SFILE
                          // RSEND SUPCOPY AGENT BCAST FAXG3 LMULTI LLOCAL LCREATE
  };
  // The short catalog's numbers are the full one's: the full rows only add names to it.
  const Case cases[] = {
      {"supervisor, short catalog", &kPrivilegeCatalogShort, "01", "", false, false, "110111111111011111"},
      {"nothing, short catalog", &kPrivilegeCatalogShort, "", "", false, false, "000010000000001000"},
      // bits 8 (SYS_USER) and 15 (LAYOUT_LOCAL)
      {"plain user", &kPrivilegeCatalogFull, "8040", "", false, false, "000000010000000010"},
      {"supervisor", &kPrivilegeCatalogFull, "01", "", false, false, "111111111111011111"},
      {"ACD supervisor", &kPrivilegeCatalogFull, "04", "", false, false, "101101000110000000"},
      {"denied own, group grant", &kPrivilegeCatalogFull, "80", "80", true, false, "000000000000010000"},
      {"ACD agent", &kPrivilegeCatalogFull, "", "", false, true, "000000000000100000"},
  };
  int u = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Catalog(*c.catalog);
    const std::string user = "U" + std::to_string(++u);
    if (*c.granted) Put("SYS", "USER", user.c_str(), "PRIVILEGES", c.granted);
    if (*c.denied) Put("SYS", "USER", user.c_str(), "DENY_PRIVILEGES", c.denied);
    if (c.groupBroadcast) {
      Put("SYS", "USER", user.c_str(), "GROUP", "G1");
      Put("SYS", "USER", "G1", "PRIVILEGES", "0008");  // bit 12
    }
    if (c.acdMask) Put(kPrivilegeSystem, "MASK", "USER", "ACD_ID", "x");
    directory::PrivilegeFlags flags;
    ASSERT_TRUE(directory::ReadPrivilegeFlags(user, flags));
    EXPECT_EQ(PrivilegeDigits(flags), c.flags);
  }
}

// Unknown names are logged once each in a process, however often they are read.
TEST_F(DirectoryPrivileges, UnknownNamesLoggedOncePerProcess) {
  testing_support::InFreshProcess([&] {
    Catalog(kPrivilegeCatalogShort);
    Put("SYS", "USER", "U1", "PRIVILEGES", "01");
    for (int read = 0; read < 2; ++read) {
      directory::PrivilegeFlags flags;
      ASSERT_TRUE(directory::ReadPrivilegeFlags("U1", flags));
      resetPrivilegeCatalog();
    }
    EXPECT_EQ(PrivilegeTracesWith("SND_FAXG3REV unknown"), 1u);
    EXPECT_EQ(PrivilegeTracesWith("SYS_NOSUBJECT unknown"), 1u);
    EXPECT_EQ(PrivilegeTracesWith("SYS_ACDSUPER unknown"), 1u);
  });
}

TEST_F(DirectoryPrivileges, CatalogMissingOrAlreadyReadKeepsFlags) {
  directory::PrivilegeFlags flags;
  flags.supervisor = 1;
  EXPECT_FALSE(directory::ReadPrivilegeFlags("ALICE", flags));  // no catalog at all
  EXPECT_EQ(PrivilegeDigits(flags), "010000000000000010");
  EXPECT_EQ(PrivilegeTracesWith("DBA_ReadPrivList() failed"), 1u);

  Catalog(kPrivilegeCatalogFull);
  flags.privilegesRead = true;
  EXPECT_TRUE(directory::ReadPrivilegeFlags("ALICE", flags));
  EXPECT_EQ(flags.supervisor, 1);

  // Login start: everything back to its default except SYS_NOSUBJECT and the supervisor copy.
  flags.noSubject = flags.supervisorCopy = flags.layoutCreate = 1;
  flags.layoutLocal = 0;
  flags.ResetForLogin();
  EXPECT_EQ(PrivilegeDigits(flags), "000010000001000010");
  EXPECT_FALSE(flags.privilegesRead);
}

TEST_F(DirectoryPrivileges, TextHoldsEveryCatalogNumber) {
  // The catalog's highest number (248) is the last bit of the 31 bytes that the text carries.
  std::uint8_t set[32] = {};
  set[30] = 0x80;
  set[31] = 0xFF;
  const std::string text = directory::PrivilegeSetText(set);
  EXPECT_EQ(text, std::string(60, '0') + "80");
  Catalog({"SYS_SUPERVISOR"});
  Put(kPrivilegeSystem, "PRIVILEGES", "SYS_USER", "F8", "");
  resetPrivilegeCatalog();
  Put("SYS", "USER", "TOP", "PRIVILEGES", text.c_str());
  directory::PrivilegeFlags flags;
  ASSERT_TRUE(directory::ReadPrivilegeFlags("TOP", flags));
  EXPECT_EQ(flags.user, 1);
  EXPECT_EQ(flags.supervisor, 0);
}

TEST_F(DirectoryPrivileges, MaskAccess) {
  Put(kPrivilegeSystem, "MASK", "USER", "M_SERV", "X PSERV");
  Put(kPrivilegeSystem, "MASK", "USER", "M_SUPER", "PSUPER PUSER");
  Put(kPrivilegeSystem, "MASK", "USER", "M_USER", "PUSER");
  Put(kPrivilegeSystem, "MASK", "USER", "M_ALL", "FREE");
  directory::PrivilegeFlags service, supervisor, user;
  service.service = supervisor.supervisor = user.user = 1;
  struct Case {
    const char* key;
    bool found;
    bool service, supervisor, user;  // the answer for a user with only that flag
  };
  const Case cases[] = {
      {"M_SERV", true, true, false, false},  {"M_SUPER", true, false, true, false},
      {"M_USER", true, false, false, true},  {"M_ALL", true, true, true, true},
      {"M_NONE", false, false, false, false}, {"M_TOO_LONG_KEY_NAME", false, false, false, false},
  };
  for (const Case& c : cases) {
    bool found = !c.found;
    T_CORREL record;
    EXPECT_EQ(directory::CheckMaskAccess("USER", c.key, service, &found, &record), c.service) << c.key;
    EXPECT_EQ(found, c.found) << c.key;
    if (c.found) { EXPECT_STREQ(record.keyname, c.key); }
    EXPECT_EQ(directory::CheckMaskAccess("USER", c.key, supervisor), c.supervisor) << c.key;
    EXPECT_EQ(directory::CheckMaskAccess("USER", c.key, user), c.user) << c.key;
  }
}

// Every "\n" as the CR LF the rewrite writes.
std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(DirectoryPrivileges, RulesFolderRenameAndDelete) {
  // Read with CR CR LF, CR LF and LF line ends; a 3,000-character line among them.
  const std::string longRule = "RULE L ZVK:*.*/*[FOLDER=INBOX/a]" + std::string(3000 - 32, 'l');
  ASSERT_EQ(longRule.size(), 3000u);
  const std::string rules =
      "RULE 1 ZVK:*.*/*[FOLDER=INBOX/a]\r\r\n"
      "RULE 2 ZVK:*.*/*[FOLDER=INBOX/a;x] and ZVK:*.*/*[FOLDER=INBOX/a/sub]\r\n"
      "RULE 3 ZVK:*.*/*[FOLDER=INBOX/ab]\n"
      "RULE 4 ZVK:*.*/*[FOLDER=$inbox/a]\n" + longRule.substr(0, 7) + "ZVK:*.*/*[FOLDER=INBOX/ab]" +
      longRule.substr(33) + "\r\n"
      "RULE 5 ZVK:*.*/*[FOLDER=INBOX/a\n"
      "RULE 6 [FOLDER=INBOX/a]\n" + longRule;
  const std::string unchangedLong = longRule.substr(0, 7) + "ZVK:*.*/*[FOLDER=INBOX/ab]" + longRule.substr(33);
  const auto path = root() / "user.rul";
  const std::string temp = (root() / "tmp").string();
  std::filesystem::create_directory(temp);
  const std::string longName(1100, 'n');
  struct Case {
    const char* oldFolder;
    const char* newFolder;
    std::string expected;  // "" : nothing changes and no file is left
  };
  const Case cases[] = {
      {"$inbox/a", "$inbox/b",
       CrLf("RULE 1 ZVK:*.*/*[FOLDER=INBOX/b]\n"
            "RULE 2 ZVK:*.*/*[FOLDER=INBOX/b;x] and ZVK:*.*/*[FOLDER=INBOX/b/sub]\n"
            "RULE 3 ZVK:*.*/*[FOLDER=INBOX/ab]\n"
            "RULE 4 ZVK:*.*/*[FOLDER=$inbox/a]\n" + unchangedLong + "\n"
            "RULE 5 ZVK:*.*/*[FOLDER=INBOX/a\n"
            "RULE 6 [FOLDER=INBOX/a]\n"
            "RULE L ZVK:*.*/*[FOLDER=INBOX/b]" + longRule.substr(32) + "\n")},
      {"$inbox/a", nullptr,
       CrLf("RULE 3 ZVK:*.*/*[FOLDER=INBOX/ab]\n"
            "RULE 4 ZVK:*.*/*[FOLDER=$inbox/a]\n" + unchangedLong + "\n"
            "RULE 5 ZVK:*.*/*[FOLDER=INBOX/a\n"
            "RULE 6 [FOLDER=INBOX/a]\n")},
      {"$inbox/none", "$inbox/b", ""},
      // A new name that makes a line longer than the old 1,023-character limit.
      {"$inbox/a/sub", longName.c_str(),
       CrLf("RULE 1 ZVK:*.*/*[FOLDER=INBOX/a]\n"
            "RULE 2 ZVK:*.*/*[FOLDER=INBOX/a;x] and ZVK:*.*/*[FOLDER=" + longName + "]\n"
            "RULE 3 ZVK:*.*/*[FOLDER=INBOX/ab]\n"
            "RULE 4 ZVK:*.*/*[FOLDER=$inbox/a]\n" + unchangedLong + "\n"
            "RULE 5 ZVK:*.*/*[FOLDER=INBOX/a\n"
            "RULE 6 [FOLDER=INBOX/a]\n" + longRule + "\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oldFolder + std::string(" -> ") + (c.newFolder ? std::string(c.newFolder).substr(0, 20) : "-"));
    { std::ofstream(path, std::ios::binary) << rules; }
    std::string rewritten = "stale";
    EXPECT_TRUE(directory::RewriteRulesFolder(path.string(), temp, c.oldFolder, c.newFolder, rewritten));
    EXPECT_EQ(ReadWholeFile(path), rules);  // the rules file itself is never written
    if (!c.expected.empty()) {
      ASSERT_FALSE(rewritten.empty());
      EXPECT_EQ(ReadWholeFile(rewritten), c.expected);
      std::filesystem::remove(rewritten);
    } else {
      EXPECT_TRUE(rewritten.empty());
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp));
  }
  std::string rewritten;
  EXPECT_FALSE(directory::RewriteRulesFolder((root() / "missing.rul").string(), temp, "a", "b", rewritten));
}

TEST_F(DirectoryPrivileges, PrivateRulesOnTheServer) {
  // The server's file store: a map of server path to content, with the calls it saw.
  std::map<std::string, std::string> store;
  std::vector<std::string> calls;
  directory::RulesStore fake;
  fake.get = [&](const std::string& server, const std::string& local) {
    calls.push_back("get " + server);
    if (!store.count(server)) return false;
    std::ofstream(local, std::ios::binary | std::ios::trunc) << store[server];
    return true;
  };
  fake.put = [&](const std::string& local, const std::string& server) {
    calls.push_back("put " + server);
    store[server] = ReadWholeFile(local);
    return true;
  };
  fake.remove = [&](const std::string& server) {
    calls.push_back("rm " + server);
    return store.erase(server) == 1;
  };
  const std::string temp = (root() / "tmp").string();
  std::filesystem::create_directory(temp);
  const std::string server = "/userdata/PrivRules/ANNA.rules";

  directory::PrivateRules rules("ANNA", temp, fake);
  EXPECT_EQ(rules.ServerPath(), server);
  // Nothing on the server: no rules, nothing left behind, nothing stored.
  EXPECT_FALSE(rules.RenameRulesFolder("$inbox/a", "$inbox/b"));
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  EXPECT_EQ(calls, std::vector<std::string>{"get " + server});

  store[server] = "R1 ZVK:*.*/*[FOLDER=INBOX/a]\nR2 ZVK:*.*/*[FOLDER=INBOX/c]\n";
  calls.clear();
  ASSERT_TRUE(rules.RenameRulesFolder("$inbox/a", "$inbox/b"));
  EXPECT_EQ(store[server], "R1 ZVK:*.*/*[FOLDER=INBOX/b]\r\nR2 ZVK:*.*/*[FOLDER=INBOX/c]\r\n");
  // A folder no rule names: the local copy serves, nothing goes to the server.
  ASSERT_TRUE(rules.DeleteRulesFolder("$inbox/z"));
  ASSERT_TRUE(rules.DeleteRulesFolder("$inbox/b"));
  ASSERT_TRUE(rules.DeleteRulesFolder("$inbox/c"));  // no rule left: the server's file goes
  EXPECT_EQ(calls, (std::vector<std::string>{"get " + server, "put " + server, "put " + server, "rm " + server}));
  EXPECT_FALSE(store.count(server));
  // Only the local copy stays in the temporary folder.
  std::string local;
  ASSERT_TRUE(rules.GetRulesFile(local));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(std::filesystem::file_size(local), 0u);

  // A user name that would name another file of the store is never sent.
  calls.clear();
  directory::PrivateRules other("../ANNA", temp, fake);
  EXPECT_EQ(other.ServerPath(), "");
  EXPECT_FALSE(other.GetRulesFile(local));
  EXPECT_TRUE(calls.empty());
}

TEST_F(DirectoryPrivileges, UniqueUserFileNames) {
  const std::string temp = root().string();
  const std::string name = directory::MakeUniqueUserFileName(temp, "rul");
  ASSERT_EQ(name.size(), temp.size() + 13);
  EXPECT_EQ(name.substr(0, temp.size() + 4), temp + "/rul");
  EXPECT_EQ(name.substr(name.size() - 4), ".rul");
  for (char ch : name.substr(temp.size() + 4, 5)) EXPECT_TRUE(ch >= '0' && ch <= '9') << name;
  EXPECT_LE(std::stoi(name.substr(temp.size() + 4, 5)), 32767);
  EXPECT_TRUE(std::filesystem::exists(name));  // made at once, empty
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  EXPECT_EQ(directory::MakeUniqueUserFileName((root() / "absent").string(), "rul"), "");

  // Threads drawing at once never get the same name.
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(directory::MakeUniqueUserFileName(temp, "tmp"));
    });
  for (auto& th : threads) th.join();
  std::set<std::string> unique;
  for (const auto& names : got)
    for (const auto& n : names) {
      EXPECT_FALSE(n.empty());
      unique.insert(n);
    }
  EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
