/*
 * Checks the registry wrapper by writing keys and values and reading them back, each test in a
 * registry of its own. The cases go from opening and creating paths through typed values and
 * string lists to deletion. Where the wrapper's own answer would prove too little, the plain
 * registry functions or a separate Python process look at the same data. Several checks build on
 * values written earlier in the same test, so their order matters.
 */
#include "tpxclient/registry_key.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <set>

#include "testing/root_fixture.h"
#include "win32/registry_text.h"
#include "win32/scoped_hkey.h"

namespace {

class RegistryKeyTest : public testing_support::RootTest {};

TEST_F(RegistryKeyTest, OpenCreatesTheMissingPathAndHoldsItForWriting) {
  // Just the Software key exists at first, so the Open below has to create the three levels under
  // it.
  ASSERT_EQ(win32::ImportRegistryText("[HKCU\\Software]"), 0);
  RegistryKey k;
  ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, "Software\\Vantorel AG\\Tpx\\ServiceProvider", true, true));
  EXPECT_STREQ(k.Path(), "Software\\Vantorel AG\\Tpx\\ServiceProvider");
  EXPECT_TRUE(k.SetString("Module", "tpxsp.exe"));
  std::string s;
  EXPECT_TRUE(k.QueryString("Module", s));
  EXPECT_EQ(s, "tpxsp.exe");
  EXPECT_TRUE(k.Close());

  RegistryKey ro;
  // The path differs in case and ends in a backslash, and still reaches the same key.
  ASSERT_TRUE(ro.Open(HKEY_CURRENT_USER, "software\\vantorel ag\\tpx\\serviceprovider\\", false));
  EXPECT_TRUE(ro.QueryString("module", s));
  EXPECT_FALSE(ro.SetString("Module", "other"));  // opened for reading
  EXPECT_FALSE(ro.Open(HKEY_CURRENT_USER, "Software\\Missing", false));
  // A failed Open does not keep the key that was open before.
  EXPECT_EQ(ro.Key(), nullptr);
  EXPECT_FALSE(ro.Open(HKEY_CURRENT_USER, "", true));

  RegistryKey root;
  ASSERT_TRUE(root.Open(HKEY_LOCAL_MACHINE, nullptr, false));
  EXPECT_EQ(root.Key(), HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(root.Close());  // a predefined root is not closed
  win32::ScopedHKey probe;
  // Closing must have left the shared root handle alone, so it has to work here still.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, probe.receive()), ERROR_SUCCESS);
}

TEST_F(RegistryKeyTest, ValuePathsReachSubKeys) {
  RegistryKey k;
  ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, "Software\\Vantorel AG", true));
  const std::uint32_t seven = 7;
  // The last part of the path is the value's name and the parts before it are sub-keys, which
  // writing creates when they are missing.
  EXPECT_TRUE(k.SetValue("Profiles\\Default\\Port", REG_DWORD, &seven, 4));
  std::uint32_t v = 0;
  EXPECT_TRUE(k.QueryDWORD("Profiles\\Default\\Port", v));
  EXPECT_EQ(v, 7u);
  DWORD size = 0, type = 0;
  EXPECT_TRUE(k.QueryValueSize("Profiles\\Default\\Port", &size, &type));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(type, REG_DWORD);
  // Nothing follows the last backslash, so there is no value name to write to.
  EXPECT_FALSE(k.SetString("Profiles\\", "x"));
  EXPECT_FALSE(k.SetString("", "x"));
  EXPECT_FALSE(k.QueryDWORD("Profiles\\Nowhere\\Port", v));

  bool flag = true;
  EXPECT_TRUE(k.SetString("Text", "1"));
  EXPECT_FALSE(k.QueryBool("Text", flag));  // REG_SZ is not a flag
  // The flag went in as true, so a failed query sets it to false instead of leaving it.
  EXPECT_FALSE(flag);
  EXPECT_TRUE(k.QueryBool("Profiles\\Default\\Port", flag));
  EXPECT_TRUE(flag);

  char buf[4];
  EXPECT_TRUE(k.SetString("Short", "abc"));
  EXPECT_TRUE(k.QueryStringBuffer("Short", buf, sizeof buf));
  EXPECT_STREQ(buf, "abc");
  EXPECT_TRUE(k.SetValue("Bare", REG_SZ, "abcd", 4));  // stored without terminator
  // Four characters and a terminator need five bytes, but `buf` has four. The call fails and the
  // buffer keeps the earlier \"abc\".
  EXPECT_FALSE(k.QueryStringBuffer("Bare", buf, sizeof buf));
  EXPECT_STREQ(buf, "abc");
  std::string s;
  EXPECT_TRUE(k.QueryString("Bare", s));
  EXPECT_EQ(s, "abcd");
  EXPECT_TRUE(k.SetString("Long", std::string(20000, 'x')));
  EXPECT_FALSE(k.QueryString("Long", s));  // over 16384 characters
}

TEST_F(RegistryKeyTest, MultiStringsSkipEmptyTexts) {
  RegistryKey k;
  ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, "Software\\Multi", true));
  // An empty text would look like the end of the list, so it is left out. The size is 6 for
  // \"alpha\", 5 for \"beta\", each with its terminator, and 1 for the end: 12.
  EXPECT_TRUE(k.SetMultiString("Servers", std::list<std::string>{"alpha", "", "beta"}));
  EXPECT_TRUE(k.SetMultiString("None", std::set<std::string>{}));
  char buf[32];
  DWORD size = sizeof buf;
  ASSERT_TRUE(k.QueryValue("Servers", REG_MULTI_SZ, buf, &size));
  EXPECT_EQ(std::string(buf, size), std::string("alpha\0beta\0\0", 12));
  size = sizeof buf;
  ASSERT_TRUE(k.QueryValue("None", REG_MULTI_SZ, buf, &size));
  // An empty list is stored as its end mark alone.
  EXPECT_EQ(size, 1u);
  EXPECT_FALSE(k.QueryValue("None", REG_SZ, buf, &size));
}

TEST_F(RegistryKeyTest, DeleteKeyRecursiveAndValues) {
  ASSERT_EQ(win32::ImportRegistryText("[HKCU\\Software\\X\\A\\B\\C]\n\"v\"=\"1\"\n[HKCU\\Software\\X\\A\\D]\n"
                                      "[HKCU\\Software\\X\\A\\" + std::string(100, 'n') + "]"), 0);
  RegistryKey k;
  ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, "Software\\X", true));
  // A has sub-keys, so a delete that is not recursive must refuse and leave the tree whole for the
  // next call.
  EXPECT_FALSE(k.DeleteKey("A", false));
  EXPECT_TRUE(k.DeleteKey("A", true));
  EXPECT_FALSE(k.DeleteKey("A", true));
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\X\\A", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(k.SetString("v", "1"));
  EXPECT_TRUE(k.DeleteValue("v"));
  EXPECT_FALSE(k.DeleteValue("v"));
}

// The hive is an SQLite file: an independent reader (Python's sqlite3 module) sees what the
// class wrote, in the documented layout.
TEST_F(RegistryKeyTest, WrittenTreeIsReadableWithPython) {
  RegistryKey k;
  ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, "Software\\Vantorel AG\\Tpx", true));
  ASSERT_TRUE(k.SetString("Login\\User", "DOMAIN\\anna"));
  // Closed before the other process opens the hive file.
  k.Close();
  const std::string script =
      "import sqlite3,sys\n"
      "db=sqlite3.connect(sys.argv[1])\n"
      "def kid(p,n): return db.execute('select id from regkeys where parent=? and fold=?',(p,n.upper())).fetchone()[0]\n"
      "k=1\n"
      "for n in ['software','vantorel ag','tpx','login']: k=kid(k,n)\n"
      "t,d=db.execute('select type,data from regvalues where key=? and fold=?',(k,'USER')).fetchone()\n"
      "print(t, len(d), d.decode('utf-16-le').rstrip(chr(0)))\n";
  const std::string hive = win32::RegistryHiveFile(HKEY_CURRENT_USER);
  // The quoted PYEOF keeps the shell from changing the script, and error output is merged in so
  // that a failure shows Python's message.
  std::string cmd = "/usr/bin/python3 - '" + hive + "' 2>&1 <<'PYEOF'\n" + script + "PYEOF\n";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr) << "python3 missing: install the Debian package python3";
  char line[256] = {};
  std::string out;
  while (fgets(line, sizeof line, p)) out += line;
  ASSERT_EQ(pclose(p), 0) << out;
  // The 24 bytes are the 11 characters of the text and a terminator, two bytes each.
  EXPECT_EQ(out, "1 24 DOMAIN\\anna\n");  // REG_SZ, UTF-16 with its terminator
}

}  // namespace
