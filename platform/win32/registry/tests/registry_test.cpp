/*
 * Checks the registry calls from the outside: through their wide and narrow forms, through the
 * text importer, and from other processes that run a command-line tool on the same hive. The
 * fixture's helpers create keys, write and read strings and list subkeys, and the tests combine
 * them with direct calls where exact codes, sizes or buffers matter. Several tests compare whole
 * listings or expect a key to be absent, so they depend on hives that hold nothing left by another
 * test. The last tests also look at the hive file itself, once as damaged input and once through
 * the sqlite3 program.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/handles.h"
#include "win32/registry.h"
#include "win32/registry_text.h"

namespace {

class Registry : public testing_support::RootTest {
 protected:
  // A failure is recorded without ending the test, and the handle returned is then whatever the
  // call left in k. The caller closes the handle.
  HKEY Create(HKEY root, const char16_t* path, REGSAM sam = KEY_ALL_ACCESS, DWORD* disp = nullptr) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, sam, nullptr, &k, disp), ERROR_SUCCESS);
    return k;
  }
  // The size is in bytes and includes the terminator that c_str() supplies, so u"x" is stored as
  // (1 + 1) * 2 = 4 bytes.
  static LSTATUS SetSz(HKEY k, const char16_t* name, std::u16string text) {
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
  }
  // The zeroed buffer ends the text even if a short stored value has no terminator. Any error,
  // including a value too long for 512 bytes, reads as "<missing>".
  static std::u16string GetSz(HKEY k, const char16_t* name) {
    char16_t buf[256] = {};
    DWORD type = 0, size = sizeof buf;
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size)) return u"<missing>";
    return std::u16string(buf);
  }
  // Stops at the first nonzero code, so an enumeration error shows up as a short list. The length
  // is reset on every pass because the call overwrites it with the name's length, without
  // terminator.
  static std::vector<std::u16string> SubKeys(HKEY k) {
    std::vector<std::u16string> out;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      DWORD n = 256;
      if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr)) break;
      out.emplace_back(name, n);
    }
    return out;
  }
};

TEST_F(Registry, CreateOpensExistingKeysWhateverTheirCaseAndKeepsTheCreatedCase) {
  DWORD disp = 0;
  HKEY a = Create(HKEY_CURRENT_USER, u"Software\\Vantorel AG\\Tpx", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  // The different case and the trailing backslash must both lead to the existing key, which the
  // disposition and the value read through b confirm.
  HKEY b = Create(HKEY_CURRENT_USER, u"SOFTWARE\\vantorel ag\\TPX\\", KEY_ALL_ACCESS, &disp);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  ASSERT_EQ(SetSz(a, u"Module", u"tpxsp"), ERROR_SUCCESS);
  EXPECT_EQ(GetSz(b, u"MODULE"), u"tpxsp");

  HKEY sw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software", 0, KEY_READ | KEY_WOW64_64KEY, &sw), ERROR_SUCCESS);
  // Listing the parent shows one child in its first spelling: the second create neither added a
  // key nor renamed the first.
  EXPECT_EQ(SubKeys(sw), std::vector<std::u16string>{u"Vantorel AG"});
  // Handles are 32-bit values; the value name keeps its first spelling.
  EXPECT_LE(reinterpret_cast<ULONG_PTR>(a), 0xFFFFFFFFu);
  char16_t name[32];
  DWORD n = 32;
  ASSERT_EQ(RegEnumValueW(b, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, n), u"Module");

  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vantorel AG", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);  // HKLM is another hive
  EXPECT_EQ(missing, nullptr);
  for (HKEY k : {a, b, sw}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  // The loop above has already closed this handle, so a second close must be refused.
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // predefined keys stay valid
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(Registry, ClassesRootIsTheMachineClassesKeyAndUsersAreTheirOwnHive) {
  RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Veldra.Client\\CLSID"));
  HKEY k = nullptr;
  // The key created under HKEY_CLASSES_ROOT is found below SOFTWARE\Classes of the machine hive,
  // again without regard to case.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Classes\\veldra.client", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  RegCloseKey(Create(HKEY_USERS, u".DEFAULT\\Software"));
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u".DEFAULT", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(win32::RegistryHiveFile(HKEY_USERS), win32::RegistryHiveFile(HKEY_CURRENT_USER));
  // A predefined key with no hive behind it is reported as a bad handle, not as a missing key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_PERFORMANCE_DATA, u"x", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, QueryFollowsTheBufferRules) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test");
  const BYTE unterminated[] = {'a', 0, 'b', 0};
  ASSERT_EQ(RegSetValueExW(k, u"Raw", 0, REG_SZ, unterminated, 4), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(k, nullptr, u"default"), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(k, u"raw", nullptr, &type, nullptr, &size), ERROR_SUCCESS);  // probe
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);
  BYTE buf[8];
  // The fill pattern makes any byte written past the 4 stored ones visible in the check of buf[4]
  // below.
  std::memset(buf, 0xEE, sizeof buf);
  // One byte short of the 4 stored: the call must fail and still report the full size, so that a
  // caller can retry with a larger buffer.
  size = 3;
  EXPECT_EQ(RegQueryValueExW(k, u"Raw", nullptr, nullptr, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(k, u"Raw", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(buf[4], 0xEE);  // no terminator added
  // The value was set with a null name and is read with an empty one; both mean the default value.
  EXPECT_EQ(GetSz(k, u""), u"default");
  EXPECT_EQ(RegQueryValueExW(k, u"Nope", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(k, u"Raw", nullptr, nullptr, buf, nullptr), ERROR_INVALID_PARAMETER);
  // Null data is refused only together with a nonzero size; the empty binary case below stores
  // zero bytes.
  EXPECT_EQ(RegSetValueExW(k, u"X", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);

  // Every type is stored as given, bytes and length; an empty multi-string is one zero unit.
  struct Case { const char16_t* name; DWORD type; std::vector<BYTE> data; } cases[] = {
      {u"D", REG_DWORD, {0x1F, 0, 0, 0}},
      {u"Q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"B", REG_BINARY, {}},
      {u"E", REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}},
      {u"M", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {u"M0", REG_MULTI_SZ, {0, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())), ERROR_SUCCESS);
    // The buffer is larger than every case, so n must come back as the stored length; resizing to
    // it lets the comparison check length and bytes together.
    std::vector<BYTE> got(16);
    DWORD t = 0, n = 16;
    ASSERT_EQ(RegQueryValueExW(k, c.name, nullptr, &t, got.data(), &n), ERROR_SUCCESS);
    got.resize(n);
    EXPECT_EQ(t, c.type);
    EXPECT_EQ(got, c.data);
  }
  // Deleting by the other case removes D itself, which is why the second delete finds nothing.
  EXPECT_EQ(RegDeleteValueW(k, u"d"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(k, u"D"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(Registry, EnumerationIsAlphabeticalAndReportsShortBuffers) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Enum");
  for (const char16_t* n : {u"beta", u"Alpha", u"gamma", u"Delta"}) {
    RegCloseKey(Create(k, n));
    ASSERT_EQ(SetSz(k, n, n), ERROR_SUCCESS);
  }
  // The order ignores case and creation order. Plain code-unit order would put Delta before beta.
  EXPECT_EQ(SubKeys(k), (std::vector<std::u16string>{u"Alpha", u"beta", u"Delta", u"gamma"}));
  std::vector<std::u16string> values;
  for (DWORD i = 0;; ++i) {
    char16_t name[16];
    DWORD n = 16, t = 0, size = 0;
    LSTATUS rc = RegEnumValueW(k, i, name, &n, nullptr, &t, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // Each value holds its own name as text, so its size follows from the name's length: beta
    // gives (4 + 1) * 2 = 10 bytes.
    EXPECT_EQ(size, (n + 1) * 2);
    values.emplace_back(name, n);
  }
  EXPECT_EQ(values, (std::vector<std::u16string>{u"Alpha", u"beta", u"Delta", u"gamma"}));

  char16_t small[5];
  DWORD n = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(k, 0, small, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  n = 5;
  BYTE data[4];
  DWORD cb = sizeof data;
  char16_t big[16];
  n = 16;
  // Here the name fits and only the data is short. Alpha with its terminator is 6 units, so 12
  // bytes are reported against the 4 offered.
  EXPECT_EQ(RegEnumValueW(k, 0, big, &n, nullptr, nullptr, data, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 12u);

  DWORD subKeys = 0, maxSub = 0, nValues = 0, maxName = 0, maxData = 0;
  FILETIME ft{};
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &nValues,
                             &maxName, &maxData, nullptr, &ft), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 4u);
  // Name lengths are counted in UTF-16 units without terminator, while the longest data below is
  // in bytes with it: 5 units against 12 bytes.
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(nValues, 4u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 12u);
  // The high half is nonzero once the tick count reaches 2^32, about 430 seconds after the
  // FILETIME epoch, so this tells a real time from an unset one.
  EXPECT_NE(ft.dwHighDateTime, 0u);
  RegCloseKey(k);
}

TEST_F(Registry, DeleteKeyRefusesSubkeysAndTreeDeletesEverything) {
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Del\\A\\B");
  ASSERT_EQ(SetSz(k, u"v", u"x"), ERROR_SUCCESS);
  // A still has the subkey B, so the plain delete must refuse it; the keys have to go from the
  // bottom up.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del\\A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del\\A\\B"), ERROR_SUCCESS);
  EXPECT_EQ(SetSz(k, u"v", u"y"), ERROR_KEY_DELETED);  // the open handle outlives its key
  RegCloseKey(k);

  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Del\\A\\B\\C"));
  HKEY del = Create(HKEY_CURRENT_USER, u"Software\\Del");
  ASSERT_EQ(SetSz(del, u"keep", u"?"), ERROR_SUCCESS);
  // Removes A with everything below it, but leaves the value that belongs to the parent key.
  EXPECT_EQ(RegDeleteTreeW(del, u"A"), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(del).empty());
  EXPECT_EQ(GetSz(del, u"keep"), u"?");
  RegCloseKey(Create(del, u"Z\\Y"));
  EXPECT_EQ(RegDeleteTreeW(del, nullptr), ERROR_SUCCESS);  // empties the key itself
  EXPECT_TRUE(SubKeys(del).empty());
  EXPECT_EQ(GetSz(del, u"keep"), u"<missing>");
  RegCloseKey(del);
  EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del"), ERROR_SUCCESS);
  // The absent key has its own code, which the text importer relies on to accept deleting a key
  // that is not there.
  EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Del"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, HandleRightsAreChecked) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Software\\Rights"));
  HKEY ro = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Rights", 0, KEY_READ, &ro), ERROR_SUCCESS);
  EXPECT_EQ(SetSz(ro, u"v", u"x"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  // The rights that count are those of the parent handle; asking for full access on the child does
  // not help.
  EXPECT_EQ(RegCreateKeyExW(ro, u"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(ro);
  HKEY rw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Rights", 0, KEY_READ | KEY_WRITE, &rw), ERROR_SUCCESS);
  EXPECT_EQ(SetSz(rw, u"v", u"x"), ERROR_SUCCESS);
  RegCloseKey(rw);
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(ULongToHandle(0x1234)), u"v", nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
}

TEST_F(Registry, NarrowFormsConvertThroughTheAnsiCodePage) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Caf\xE9", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr), ERROR_SUCCESS);
  const char text[] = "na\xEFve";
  // sizeof counts the terminator as well, so 6 narrow bytes go in and the read below sees the
  // converted wide text.
  ASSERT_EQ(RegSetValueExA(k, "Word", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  EXPECT_EQ(GetSz(k, u"word"), u"na\u00EFve");  // stored wide

  ASSERT_EQ(SetSz(k, u"Wide", u"\u00E9t\u00E9"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExA(k, "Wide", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // Three characters and a terminator take 4 bytes in the code page, although the stored wide form
  // takes 8.
  EXPECT_EQ(size, 4u);  // narrow size, terminator included
  char buf[8];
  size = 3;
  EXPECT_EQ(RegQueryValueExA(k, "Wide", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_MORE_DATA);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(k, "Wide", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "\xE9t\xE9");

  const char multi[] = "a\0b\0";  // with the array's own zero: a, b, final zero
  ASSERT_EQ(RegSetValueExA(k, "M", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi), ERROR_SUCCESS);
  size = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"M", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // The array is 5 bytes long (a, 0, b, 0, 0), and each becomes one wide unit: 5 * 2 = 10.
  EXPECT_EQ(size, 10u);
  const DWORD dw = 7;
  // Only text types are converted; the bytes of a number must come back through the narrow calls
  // unchanged.
  ASSERT_EQ(RegSetValueExA(k, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4), ERROR_SUCCESS);
  DWORD got = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExA(k, "N", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 7u);
  RegCloseKey(k);

  HKEY sw = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_READ, &sw), ERROR_SUCCESS);
  char name[16];
  DWORD n = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(sw, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Caf\xE9");
  RegCloseKey(sw);
}

TEST_F(Registry, ImportsTheTextForm) {
  std::string err;
  // The fixture covers both root spellings, escapes, the default value, a list, a typed hex form,
  // and a key that is created and then deleted by a later section.
  ASSERT_EQ(win32::ImportRegistryText(R"(
; fixture
[HKEY_LOCAL_MACHINE\SOFTWARE\Vantorel AG\UnifiedLog]
"LogActive"=dword:00000001
"LogPath"="C:\\logs\\ \"x\""
@="def"
"List"=multi:"a","b"
"Raw"=hex(1):61,00
[HKCU\Software\Old]
"v"="1"
[-HKCU\Software\Old]
)", &err), ERROR_SUCCESS) << err;
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Vantorel AG\\UnifiedLog\\", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(GetSz(k, u"LogPath"), u"C:\\logs\\ \"x\"");
  EXPECT_EQ(GetSz(k, nullptr), u"def");
  DWORD v = 0, size = 4, type = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"LogActive", nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(v, 1u);
  size = 0;
  ASSERT_EQ(RegQueryValueExW(k, u"List", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(RegQueryValueExW(k, u"Raw", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The hex form stores exactly the bytes given: 61,00 stays 2 bytes even though type 1 is REG_SZ,
  // with no terminator added.
  EXPECT_EQ(size, 2u);
  RegCloseKey(k);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Old", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);

  // In turn: a value before any key line, an unknown root, nine digits where a dword allows eight,
  // and a string without its closing quote.
  for (const char* bad : {"\"v\"=\"x\"", "[HKEY_NOWHERE\\x]", "[HKCU\\x]\n\"v\"=dword:123456789", "[HKCU\\x]\n\"v\"=\"open"}) {
    EXPECT_EQ(win32::ImportRegistryText(bad, &err), ERROR_INVALID_DATA) << bad;
    EXPECT_EQ(err.rfind("line ", 0), 0u) << err;
  }
}

TEST_F(Registry, ADamagedHiveFailsCallsAndIsLeftAlone) {
  const std::string hive = win32::RegistryHiveFile(HKEY_CURRENT_CONFIG);
  // The junk must be in place before the first call that uses this hive, so the test makes the
  // directory itself.
  std::filesystem::create_directories(std::filesystem::path(hive).parent_path());
  const std::string junk(4096, 'j');
  {
    // The inner scope closes the stream, so all 4096 bytes are in the file before the registry
    // opens it.
    std::ofstream out(hive, std::ios::binary);
    out << junk;
  }
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_CONFIG, u"System", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(k, nullptr);
  std::ifstream in(hive, std::ios::binary);
  std::string back((std::istreambuf_iterator<char>(in)), {});
  // The file must be byte for byte what was written: a damaged hive is reported, not replaced by a
  // fresh one.
  EXPECT_EQ(back, junk);
}

// --- between processes, with the real tool ---

int RunShell(const std::string& cmd, std::string* out = nullptr) {
  // Collects standard output until the command closes it, and only then takes the exit status. The
  // result is -1 if the pipe cannot be opened or the command did not exit normally.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  std::string text;
  while (fgets(buf, sizeof buf, p)) text += buf;
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Registry, ValuesCrossProcessesAndTheHiveIsAPlainSqliteFile) {
  const std::string tool = VELDRA_REG_TOOL;
  // The single quotes keep the shell from interpreting the backslashes and from splitting the path
  // at its space.
  ASSERT_EQ(RunShell(tool + " set 'HKCU\\Software\\Vantorel AG\\Tpx' Module 'tpx sp'"), 0);
  HKEY k = Create(HKEY_CURRENT_USER, u"Software\\Vantorel AG\\Tpx");
  EXPECT_EQ(GetSz(k, u"Module"), u"tpx sp");
  ASSERT_EQ(SetSz(k, u"Back", u"from the test"), ERROR_SUCCESS);
  std::string out;
  ASSERT_EQ(RunShell(tool + " get 'HKCU\\Software\\Vantorel AG\\Tpx' back", &out), 0);
  EXPECT_EQ(out, "from the test\n");
  RegCloseKey(k);

  // A missing sqlite3 program fails the test instead of skipping it, so the check on the file
  // format cannot silently drop out.
  if (RunShell("command -v sqlite3 >/dev/null") != 0) FAIL() << "sqlite3 missing: install the Debian package sqlite3";
  const std::string hive = win32::RegistryHiveFile(HKEY_CURRENT_USER);
  EXPECT_EQ(std::filesystem::path(hive).parent_path(), root() / "registry");
  ASSERT_EQ(RunShell("sqlite3 '" + hive + "' \"SELECT name FROM regvalues ORDER BY fold\"", &out), 0);
  // The rows are sorted by the folded name but printed with the spelling they were created with.
  EXPECT_EQ(out, "Back\nModule\n");
}

TEST_F(Registry, ThreadsOfTwoProcessesWriteOneHiveAtOnce) {
  const std::string tool = VELDRA_REG_TOOL;
  const std::string cmd = tool + " fill 'HKLM\\SOFTWARE\\Load' ";
  // The first fill runs in the background while the second runs in front. wait $p passes on the
  // exit status of the first, so the command succeeds only if both do.
  ASSERT_EQ(RunShell(cmd + "a 50 4 & p=$!; " + cmd + "b 50 4 && wait $p"), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Load", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // Two runs of 50 * 4 values each make 400; a lower count would mean that a concurrent write was
  // lost.
  EXPECT_EQ(values, 400u);
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegQueryValueExW(k, u"b3.49", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 49u);
  RegCloseKey(k);
}

}  // namespace
