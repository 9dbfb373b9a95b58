/*
 * Checks the registry helpers: typed values with defaults, enumeration, deletion of whole trees,
 * the text form for export and import, and the choice of the application root. CAppKey,
 * RegDeleteAppTree and RegExportAppKey put that root in front of the key name, while CKey,
 * RegExportKey and RegImportFile take the path as given, so the tests use the second group to see
 * where the first one wrote. The root is state outside the key objects, which the fixture sets
 * before a test and clears after it.
 */
#include "uicommon/registry_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/python_tool.h"
#include "testing/root_fixture.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

// The root is set after the base SetUp and cleared before the base TearDown, so both calls run
// while the base fixture is in place. Clearing with an empty string goes back to the root derived
// from the running program.
class AppKeyTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    SetAppRoot(kAppRootControls);
  }
  void TearDown() override {
    SetAppRoot(u"");
    RootTest::TearDown();
  }
  // A Windows path for a native file below the test root.
  std::u16string FileAt(const char* name) { return win32::NativeToWindows((root() / name).string()); }
  std::string NativeOf(const std::u16string& path) {
    std::string native;
    win32::MapPath(path, native);
    return native;
  }
};

TEST_F(AppKeyTest, DefaultsAreWrittenBackAndBinaryNeedsTheExactLength) {
  CAppKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, u"Settings"));
  const BYTE stored[4] = {1, 2, 3, 4};
  const BYTE fallback[4] = {9, 9, 9, 9};
  ASSERT_TRUE(key.SetBinary(stored, 4, u"Four"));
  ASSERT_TRUE(key.SetString(u"text", u"Text"));

  // A missing DWORD: the default is written and returned, then the stored one wins.
  EXPECT_EQ(key.GetDwordDefault(7, u"Zoom"), 7u);
  EXPECT_EQ(key.GetDwordDefault(9, u"Zoom"), 7u);
  // Any value with at least 4 bytes is read as a DWORD (its type is not checked).
  EXPECT_EQ(key.GetDwordDefault(5, u"Four"), 0x04030201u);
  // A non-zero DWORD counts as TRUE, so the 7 stored under Zoom wins over the default, while the
  // missing Flag gives its default 0.
  EXPECT_TRUE(key.GetFlagDefault(0, u"Zoom"));
  EXPECT_FALSE(key.GetFlagDefault(0, u"Flag"));

  BYTE buffer[8] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  EXPECT_FALSE(key.GetBinary(buffer, 3, u"Four"));
  EXPECT_EQ(buffer[0], 0x55) << "a length mismatch leaves the buffer alone";
  EXPECT_FALSE(key.GetBinary(buffer, 5, u"Four"));
  EXPECT_TRUE(key.GetBinary(buffer, 4, u"Four"));
  EXPECT_EQ(buffer[3], 4);
  // GetBinaryDefault with another length overwrites the stored value with the default.
  BYTE three[3] = {};
  // The stored 4 bytes do not match the 3 asked for, so three becomes 9, 9, 9 and the same bytes
  // replace the value. That is why the read of 4 bytes, which worked above, fails afterwards.
  EXPECT_TRUE(key.GetBinaryDefault(three, fallback, 3, u"Four"));
  EXPECT_EQ(three[0], 9);
  EXPECT_FALSE(key.GetBinary(buffer, 4, u"Four"));
  EXPECT_TRUE(key.GetBinary(three, 3, u"Four"));

  CString s;
  EXPECT_TRUE(key.GetStringDefault(s, u"other", u"Text"));
  EXPECT_EQ(s, CString(u"text"));
  EXPECT_TRUE(key.GetStringDefault(s, u"fresh", u"NewText"));
  EXPECT_TRUE(key.GetString(s, u"NewText"));
  EXPECT_EQ(s, CString(u"fresh"));
  WCHAR small[4];
  EXPECT_FALSE(key.GetStringBuffer(small, 4, u"NewText")) << "5 characters with the terminator";
  // A default that is too long is cut instead of refused: 4 WCHARs hold abc and the terminator. A
  // stored string that does not fit fails, as above.
  EXPECT_TRUE(key.GetStringBufferDefault(small, 4, u"abcdef", u"Missing"));
  EXPECT_EQ(std::u16string(small), u"abc");

  EXPECT_TRUE(key.GetStringDefaultRes(s, 11031, u"Label"));
  EXPECT_EQ(s, CString(u"Yesterday")) << "the default from the string table";
  EXPECT_TRUE(key.SetFlag(0x80, u"Flag8"));
  DWORD flag = 0;
  EXPECT_TRUE(key.GetDword(flag, u"Flag8"));
  EXPECT_EQ(flag, 0x80u);
  EXPECT_FALSE(key.GetDword(flag, u"Absent")) << "no value";

  // Everything went below the application root.
  CKey raw;
  ASSERT_TRUE(raw.Open(HKEY_CURRENT_USER, u"Software\\Vantorel AG\\COM\\Settings", KEY_READ));
  DWORD v = 0;
  EXPECT_TRUE(raw.GetDword(v, u"Zoom"));
  EXPECT_EQ(v, 7u);
}

TEST_F(AppKeyTest, EnumerationAndPrefixSearch) {
  CAppKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, u"Stamps"));
  // The order of these writes matters: the indexes below rely on Name being 0, StampA 1, StampB 2
  // and StampC 3.
  key.SetString(u"first", u"Name");
  key.SetDword(11, u"StampA");
  key.SetString(u"xyz", u"StampB");  // matches the prefix but is not 4 bytes long
  key.SetDword(12, u"StampC");
  CKey child;
  ASSERT_TRUE(child.Create(HKEY_CURRENT_USER, u"Software\\Vantorel AG\\COM\\Stamps\\Child"));

  CStringArray names;
  key.EnumValueNames(names);
  ASSERT_EQ(names.GetSize(), 4);
  CString text;
  EXPECT_TRUE(key.EnumValueString(0, text));
  EXPECT_FALSE(key.EnumValueString(4, text));
  // A number by index: a value longer than 4 bytes gives its first 4 ("xy" of "xyz" in UTF-16).
  DWORD first = 0;
  EXPECT_TRUE(key.EnumValueDword(1, first));
  EXPECT_EQ(first, 11u);
  // x is 0x0078 and y is 0x0079; with the lower half first in memory the DWORD becomes 0x00790078.
  EXPECT_TRUE(key.EnumValueDword(2, first));
  EXPECT_EQ(first, 0x00790078u);
  EXPECT_FALSE(key.EnumValueDword(4, first));
  CString sub;
  EXPECT_TRUE(key.EnumKey(0, sub));
  EXPECT_EQ(sub, CString(u"Child"));
  EXPECT_FALSE(key.EnumKey(1, sub));
  EXPECT_TRUE(sub.IsEmpty());

  // Walk the "Stamp" values as a caller does: index stops at each match.
  DWORD index = 0, number = 0;
  // The search starts at index itself and moves it to the match: from 0 it passes Name and stops
  // at 1. The caller has to add 1 before the next call, or it would find StampA again.
  EXPECT_TRUE(key.FindDwordByPrefix(index, number, u"Stamp"));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(number, 11u);
  ++index;
  // FALSE alone does not mean the end of the list: index has moved to the unusable match at 2, and
  // the search can go on from 3.
  EXPECT_FALSE(key.FindDwordByPrefix(index, number, u"Stamp")) << "StampB is not 4 bytes long";
  EXPECT_EQ(index, 2u);
  ++index;
  EXPECT_TRUE(key.FindDwordByPrefix(index, number, u"Stamp"));
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(number, 12u);
  ++index;
  EXPECT_FALSE(key.FindDwordByPrefix(index, number, u"Stamp"));
}

TEST_F(AppKeyTest, DeleteTreeRemovesDeepestKeysFirst) {
  CAppKey k;
  for (const char16_t* p : {u"T\\A\\A1\\A11", u"T\\A\\A2", u"T\\B"}) ASSERT_TRUE(k.Create(HKEY_CURRENT_USER, p));
  k.Close();
  const std::u16string t = u"Software\\Vantorel AG\\COM\\T";
  CStringArray paths;
  // Children are listed before their parent, because a plain delete refuses a key that still has
  // subkeys. Deleting in list order therefore works.
  RegCollectKeys(HKEY_CURRENT_USER, t.c_str(), paths);
  std::vector<std::u16string> got;
  for (INT_PTR i = 0; i < paths.GetSize(); ++i) got.push_back(paths[i].Str());
  EXPECT_EQ(got, (std::vector<std::u16string>{t + u"\\A\\A1\\A11", t + u"\\A\\A1", t + u"\\A\\A2", t + u"\\A",
                                               t + u"\\B", t}));
  EXPECT_TRUE(RegDeleteAppTree(HKEY_CURRENT_USER, u"T"));
  EXPECT_FALSE(k.Open(HKEY_CURRENT_USER, u"T", KEY_READ));
  // paths still holds the six entries of the earlier call, so the function appends to the array
  // and does not clear it.
  RegCollectKeys(HKEY_CURRENT_USER, u"Missing", paths);
  EXPECT_EQ(paths.GetSize(), 6) << "a key that cannot be opened adds nothing";
}

// Reads the tree text format independently and prints one sorted line per value.
constexpr char kTreeReader[] = R"PY(
import sys
data = sys.stdin.buffer.read().decode("utf-8")
out, key = [], None
for line in data.split("\n"):
    if key is None:
        if line == "":
            continue
        assert line.startswith("[") and line.endswith("]"), line
        key = line[1:-1]
        out.append("K|" + key)
        continue
    if line == "":
        key = None
        continue
    tag, rest = line[:3], line[4:]
    name, value = rest.split(":", 1)
    if tag == "DWO":
        value = str(int(value))
    elif tag == "BIN":
        value = bytes.fromhex(value).hex()
    out.append("|".join([tag, key, name, value]))
for l in sorted(out):
    print(l)
)PY";

// The same listing made from the registry through CKey.
void ListTree(HKEY root, const std::u16string& path, std::vector<std::string>& out) {
  // Walks the key and its subkeys through CKey and writes lines in the form of the Python reader,
  // so that the two results can be compared as text. A failed ASSERT leaves only the current call
  // of this recursive function.
  CKey key;
  ASSERT_TRUE(key.Open(root, path.c_str(), KEY_READ));
  out.push_back("K|" + win32::Utf16ToUtf8(path));
  CStringArray names;
  key.EnumValueNames(names);
  for (INT_PTR i = 0; i < names.GetSize(); ++i) {
    DWORD type = 0, size = 0;
    RegQueryValueExW(key.GetHandle(), names[i], nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    RegQueryValueExW(key.GetHandle(), names[i], nullptr, &type, data.data(), &size);
    const std::string head = "|" + win32::Utf16ToUtf8(path) + "|" + win32::Utf16ToUtf8(names[i].Str()) + "|";
    if (type == REG_SZ) {
      CString s;
      key.GetString(s, names[i]);
      out.push_back("STR" + head + win32::Utf16ToUtf8(s.Str()));
    } else if (type == REG_DWORD) {
      DWORD v = 0;
      key.GetDword(v, names[i]);
      out.push_back("DWO" + head + std::to_string(v));
    } else if (type == REG_BINARY) {
      std::string hex;
      char b[3];
      for (BYTE c : data) std::snprintf(b, 3, "%02x", c), hex += b;
      out.push_back("BIN" + head + hex);
    }
  }
  CString child;
  for (DWORD i = 0; key.EnumKey(i, child); ++i) ListTree(root, path + u"\\" + child.Str(), out);
}

// Sorting makes the comparison independent of the order in which keys and values are enumerated.
// The vector is taken by value, so the caller's list keeps its order. The newline after each line
// matches what print adds in the Python reader.
std::string Lines(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  std::string s;
  for (auto& l : v) s += l + "\n";
  return s;
}

TEST_F(AppKeyTest, ExportedTreeReadsBackAndImportsIntoAnEmptyHive) {
  CKey k;
  ASSERT_TRUE(k.Create(HKEY_CURRENT_USER, u"Src\\Fax\\Pages"));
  k.Close();
  ASSERT_TRUE(k.Create(HKEY_CURRENT_USER, u"Src"));
  // The size is in bytes and includes the terminator: 13 characters and the null make 14 units of
  // 2 bytes, 28. The colons in the text check that only the one right after the name separates it
  // from the value.
  RegSetValueExW(k.GetHandle(), u"Url", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"http://x:80/ä"), 28);
  // Above 2147483647, so a signed conversion in export or import would show as a negative number.
  DWORD big = 4000000000u;
  RegSetValueExW(k.GetHandle(), u"Big", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&big), 4);
  const BYTE bin[] = {0x00, 0xab, 0xff};
  RegSetValueExW(k.GetHandle(), u"Raw", 0, REG_BINARY, bin, 3);
  k.SetExpandString(u"%TEMP%", u"Skipped");  // not a type of the text form
  k.Close();
  ASSERT_TRUE(k.Open(HKEY_CURRENT_USER, u"Src\\Fax", KEY_ALL_ACCESS));
  RegSetValueExW(k.GetHandle(), u"Empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2);
  k.Close();

  const std::u16string file = FileAt("tree.txt");
  ASSERT_TRUE(RegExportKey(HKEY_CURRENT_USER, u"Src", file.c_str()));
  std::ifstream in(NativeOf(file), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("DWO:Big:4000000000\n"), std::string::npos);
  EXPECT_NE(text.str().find("BIN:Raw:00abff\n"), std::string::npos);

  std::vector<std::string> ours;
  ListTree(HKEY_CURRENT_USER, u"Src", ours);
  // The expand string is not part of the text form.
  ours.erase(std::remove_if(ours.begin(), ours.end(), [](const std::string& l) { return l.find("|Skipped|") != std::string::npos; }), ours.end());
  // The Python reader shares no code with the export, so a mistake that export and import both
  // make would still show here.
  EXPECT_EQ(testing_support::RunPython(kTreeReader, text.str()), Lines(ours));

  // Into an empty hive: delete, import, compare again.
  RegDeleteTree(HKEY_CURRENT_USER, u"Src");
  ASSERT_TRUE(RegImportFile(HKEY_CURRENT_USER, file.c_str(), FALSE));
  std::vector<std::string> back;
  ListTree(HKEY_CURRENT_USER, u"Src", back);
  EXPECT_EQ(Lines(back), Lines(ours));
}

TEST_F(AppKeyTest, ImportResults) {
  // result and value are independent: the import writes as it reads and takes nothing back. In the
  // third case the value last is stored although the call returns FALSE.
  struct Case {
    const char* text;
    BOOL result;
    const char16_t* value;  // value "V" of key "I" afterwards (null: missing)
  } cases[] = {
      {"[I]\nSTR:V:a:b\n\n", TRUE, u"a:b"},
      {"\r\n[I]\r\nSTR:V:crlf\r\n\r\n", TRUE, u"crlf"},
      {"[I]\nSTR:V:last\n", FALSE, u"last"},   // no empty line after the last section
      {"[I]\nSTR:V:x\nXYZ:W:1\n\n", FALSE, u"x"},  // unknown tag after a written value
      {"[I]\nDWO:V\n\n", FALSE, nullptr},      // no colon after the name
      {"[I]\nDWO:V:12a\n\n", FALSE, nullptr},
      {"junk\n[I]\nSTR:V:x\n\n", FALSE, nullptr},
      {"[]\n", FALSE, nullptr},
  };
  const std::u16string file = FileAt("in.txt");
  for (const auto& c : cases) {
    RegDeleteTree(HKEY_CURRENT_USER, u"I");
    std::ofstream(NativeOf(file), std::ios::binary) << c.text;
    EXPECT_EQ(RegImportFile(HKEY_CURRENT_USER, file.c_str(), FALSE), c.result) << c.text;
    CKey k;
    CString v;
    const bool has = k.Open(HKEY_CURRENT_USER, u"I", KEY_READ) && k.GetString(v, u"V");
    if (c.value) {
      EXPECT_TRUE(has) << c.text;
      EXPECT_EQ(v, CString(c.value)) << c.text;
    } else {
      EXPECT_FALSE(has) << c.text;
    }
  }
  // An empty path is an error, but a file that does not exist counts as success with nothing to
  // import.
  EXPECT_FALSE(RegImportFile(HKEY_CURRENT_USER, u"", FALSE));
  EXPECT_TRUE(RegImportFile(HKEY_CURRENT_USER, FileAt("absent.txt").c_str(), FALSE));
}

TEST_F(AppKeyTest, ApplicationRootsAndTheAdaptRule) {
  // A row sets either program or fixed. A program goes through DeriveAppRoot, which takes the file
  // name after the last slash or backslash without .exe; the fourth row maps to a different name,
  // and an empty path gives NoName. A fixed root goes through SetAppRoot and comes back with a
  // closing backslash.
  struct Root {
    const char16_t* program;  // null: a fixed root
    const char16_t* fixed;
    const char16_t* expected;
  } roots[] = {
      {nullptr, kAppRootControls, u"Software\\Vantorel AG\\COM\\"},      // fax viewer, wave player
      {nullptr, kAppRootAgentControl, u"Software\\Vantorel AG\\"},       // agent control
      {nullptr, u"Software\\Custom", u"Software\\Custom\\"},
      {u"C:\\Program Files\\Veldra\\VELDRA.EXE", nullptr, u"Software\\Vantorel AG\\Zovaderoriviza\\"},
      {u"/opt/veldra/bin/Configurator", nullptr, u"Software\\Vantorel AG\\Configurator\\"},
      {u"C:\\x\\UpdateClient.exe", nullptr, u"Software\\Vantorel AG\\UpdateClient\\"},
      {u"", nullptr, u"Software\\Vantorel AG\\NoName\\"},
  };
  for (const auto& r : roots) {
    if (r.program) {
      EXPECT_EQ(DeriveAppRoot(r.program), CString(r.expected)) << win32::Utf16ToUtf8(r.program);
    } else {
      SetAppRoot(r.fixed);
      EXPECT_EQ(GetAppRoot(), CString(r.expected));
    }
  }
  // A root longer than the limit is cut to 259 characters that still end in a backslash.
  SetAppRoot(std::u16string(300, u'r').c_str());
  // 300 characters become 258 plus the backslash; with a terminator that makes 260, the value of
  // MAX_PATH.
  EXPECT_EQ(GetAppRoot(), CString(std::u16string(258, u'r') + u"\\"));
  SetAppRoot(u"");
  EXPECT_EQ(GetAppRoot(), CString(u"Software\\Vantorel AG\\controls_common_tests\\"));

  const std::u16string file = FileAt("adapt.txt");
  std::ofstream(NativeOf(file), std::ios::binary)
      << "[Software\\Vantorel AG\\Zovaderoriviza\\Zovaderoriviza]\nDWO:V:1\n\n";
  // With adapt set, the name derived from program replaces both places where the file's header has
  // its own, so Agent.exe gives Agent twice. Without it the path is used as it stands, whatever
  // program says.
  struct Adapt {
    const char16_t* program;
    BOOL adapt;
    const char16_t* key;
  } adapts[] = {
      {u"C:\\bin\\Agent.exe", TRUE, u"Software\\Vantorel AG\\Agent\\Agent"},
      {u"C:\\bin\\veldra.exe", TRUE, u"Software\\Vantorel AG\\Zovaderoriviza\\Zovaderoriviza"},
      {u"C:\\bin\\Agent.exe", FALSE, u"Software\\Vantorel AG\\Zovaderoriviza\\Zovaderoriviza"},
  };
  for (const auto& a : adapts) {
    // The whole branch goes, so a key from an earlier case cannot satisfy the Open below.
    RegDeleteTree(HKEY_CURRENT_USER, u"Software");
    ASSERT_TRUE(RegImportFileAs(HKEY_CURRENT_USER, file.c_str(), a.adapt, a.program));
    CKey k;
    EXPECT_TRUE(k.Open(HKEY_CURRENT_USER, a.key, KEY_READ)) << win32::Utf16ToUtf8(a.key);
  }
}

TEST_F(AppKeyTest, ValuesTheTextFormCannotCarryMakeTheExportFail) {
  CAppKey key;
  ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, u"Odd"));
  // A newline would end the line early, and a colon in a name would be taken for its end, so
  // neither could be read back.
  key.SetString(u"two\nlines", u"Text");
  key.SetDword(1, u"a:b");
  key.SetDword(2, u"Fine");
  const std::u16string file = FileAt("odd.txt");
  EXPECT_FALSE(RegExportAppKey(HKEY_CURRENT_USER, u"Odd", file.c_str()));
  std::ifstream in(NativeOf(file), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The two odd values are left out and the rest is still written, closing empty line included;
  // the FALSE above is what tells the caller that something is missing.
  EXPECT_EQ(text.str(), "[Software\\Vantorel AG\\COM\\Odd]\nDWO:Fine:2\n\n");
  EXPECT_FALSE(RegExportKey(HKEY_CURRENT_USER, u"NoSuchKey", file.c_str()));
}

}  // namespace
