/*
 * Exercises the emulated Win32 module, string resource, version, debug output and OS version
 * calls. Most tests first put known state behind the API through win32:: registration functions,
 * then read it back through the Win32 entry points and check results, sizes and last-error codes.
 * That state belongs to the process, so tests undo the settings others could notice: the export,
 * languages, resource module, output sink and reported version. Registered modules stay, which is
 * why the tests use different module names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/debug_output.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/version.h"

// C linkage keeps the name unmangled and default visibility puts it in the dynamic symbol table,
// so GetProcAddress can find it by this exact string.
extern "C" __attribute__((visibility("default"))) unsigned APL_TestExport(unsigned a) { return a + 1; }

namespace {

TEST(Module, NameHandleAndExportsOfTheProgram) {
  HMODULE self = GetModuleHandleW(nullptr);
  EXPECT_EQ(self, win32::MainModule());
  char path[512];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_NE(std::string(path).find("win32_module_tests"), std::string::npos);
  EXPECT_EQ(path[0], '/');
  // Four bytes hold three characters of the path and the terminator. On a cut the call returns the
  // buffer size, not the length it would have needed.
  char small[4];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);  // cut, terminated
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[3], '\0');
  EXPECT_EQ(GetModuleHandleA("win32_module_tests"), self);

  auto fn = reinterpret_cast<unsigned (*)(unsigned)>(GetProcAddress(self, "APL_TestExport"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(41), 42u);
  EXPECT_EQ(GetProcAddress(self, "APL_NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Static, so the lambda can set it without capturing anything.
  static bool called = false;
  win32::RegisterExport("APL_Registered", [] { called = true; });
  // A null module means the program itself, and exports registered at run time are found there as
  // well as linked ones.
  GetProcAddress(nullptr, "APL_Registered")();
  EXPECT_TRUE(called);
  win32::UnregisterExport("APL_Registered");
}

TEST(Module, LoadLibraryOfSharedObjectsAndResourceModules) {
  // The lookups below show that a registered name matches whatever its case and with or without
  // the ".dll" ending.
  HMODULE applet = win32::RegisterResourceModule("tpxcfg.dll");
  EXPECT_EQ(LoadLibraryA("TPXCFG.DLL"), applet);
  EXPECT_EQ(GetModuleHandleA("tpxcfg"), applet);
  EXPECT_EQ(GetProcAddress(applet, "ConfigDlg"), nullptr);
  // A registered module has an export table of its own.
  static int configCalls = 0;
  EXPECT_TRUE(win32::RegisterModuleExport(applet, "ConfigDlg", [] { ++configCalls; }));
  ASSERT_NE(GetProcAddress(applet, "ConfigDlg"), nullptr);
  GetProcAddress(applet, "ConfigDlg")();
  EXPECT_EQ(configCalls, 1);
  EXPECT_EQ(GetProcAddress(nullptr, "ConfigDlg"), nullptr);  // not the program's
  // The same name in a second registered module stays unknown, so export tables are not shared
  // between modules either.
  EXPECT_EQ(GetProcAddress(win32::RegisterResourceModule("other.dll"), "ConfigDlg"), nullptr);
  EXPECT_TRUE(FreeLibrary(applet));

  HMODULE libm = LoadLibraryA("libm.so.6");
  ASSERT_NE(libm, nullptr);
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(LoadLibraryA("libm.so.6"), libm);  // counted
  EXPECT_TRUE(FreeLibrary(libm));
  EXPECT_TRUE(FreeLibrary(libm));
  // Two loads were matched by two frees, so the third has no reference left to release and must
  // fail.
  EXPECT_FALSE(FreeLibrary(libm));
  EXPECT_EQ(LoadLibraryA("netwin32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

class Strings : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = win32::RegisterResourceModule("strings-test.dll");
    win32::ClearStrings(module_);
    // Each entry is id, language and text. 24992 is 1562 * 16, so ids 24992 to 24994 are entries 0
    // to 2 of one block, while 100 is entry 4 of block 7 and exists only as neutral. 24993 is an
    // explicitly empty German string.
    win32::RegisterStrings(module_, {{24992, 0x0407, u"Deutsch"},
                                     {24993, 0x0407, u""},
                                     {24992, 0x0409, u"English"},
                                     {24994, 0x0409, u"\u00E9t\u00E9"},
                                     {100, 0x0000, u"neutral"}});
  }
  void TearDown() override {
    win32::ClearStrings(module_);
    win32::SetThreadResourceLanguage(0);
  }
  HMODULE module_;
};

TEST_F(Strings, BlocksExistPerLanguageExactly) {
  // String resources are stored in blocks of 16 ids, numbered from 1: this block covers ids 24992
  // to 25007.
  const WORD block = 24992 / 16 + 1;  // 1563
  HRSRC de = FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(block), 0x0407);
  ASSERT_NE(de, nullptr);
  const auto* data = static_cast<const WORD*>(LockResource(LoadResource(module_, de)));
  ASSERT_NE(data, nullptr);
  // An entry is a length word followed by that many characters without a terminator. "Deutsch"
  // therefore fills words 0 to 7, and the length of entry 1 is word 8.
  EXPECT_EQ(data[0], 7u);  // entry 0: "Deutsch"
  EXPECT_EQ(data[1], u'D');
  EXPECT_EQ(data[8], 0u);  // entry 1: empty
  // All 16 length words are present even for absent strings: 16 + 7 words of two bytes give 46
  // bytes.
  EXPECT_EQ(SizeofResource(module_, de), (16u + 7u) * 2u);

  // The two errors differ on purpose: this block exists, but not in 0x040C, whereas block 9 below
  // exists in no language.
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(block), 0x040C), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(9), 0x0409), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The second argument is the system default language, as the lookup below finds the German block
  // through it. Both defaults are left at 0x0409 afterwards.
  win32::SetDefaultLanguages(0x0409, 0x0407);
  EXPECT_EQ(FindResourceExW(module_, RT_STRING, MAKEINTRESOURCEW(block), LANG_SYSTEM_DEFAULT), de);
  win32::SetDefaultLanguages(0x0409, 0x0409);
}

TEST_F(Strings, LoadStringPicksTheThreadLanguageThenNeutral) {
  WCHAR buf[16];
  EXPECT_EQ(LoadStringW(module_, 24992, buf, 16), 7);
  EXPECT_EQ(std::u16string(buf), u"English");
  win32::SetThreadResourceLanguage(0x0407);
  EXPECT_EQ(LoadStringW(module_, 24992, buf, 16), 7);
  EXPECT_EQ(std::u16string(buf), u"Deutsch");
  EXPECT_EQ(LoadStringW(module_, 24993, buf, 16), 0);  // the block's language decides
  // Block 7 has no German version, so the neutral one is used. Id 101 lies in the same block but
  // has no text, which gives 0.
  EXPECT_EQ(LoadStringW(module_, 100, buf, 16), 7);
  EXPECT_EQ(LoadStringW(module_, 101, buf, 16), 0);
  // A buffer of four takes three characters and the terminator; the result counts the characters
  // copied.
  EXPECT_EQ(LoadStringW(module_, 24992, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"Deu");
  // With a buffer length of 0 the call stores a pointer to the resource's own text instead of
  // copying it. That text has no terminator, so the length returned must bound it.
  LPCWSTR direct = nullptr;
  EXPECT_EQ(LoadStringW(module_, 100, reinterpret_cast<LPWSTR>(&direct), 0), 7);
  EXPECT_EQ(std::u16string(direct, 7), u"neutral");
  win32::SetThreadResourceLanguage(0x0409);
  char narrow[8];
  EXPECT_EQ(LoadStringA(module_, 24994, narrow, sizeof narrow), 3);
  EXPECT_STREQ(narrow, "\xE9t\xE9");
  EXPECT_EQ(win32::ResourceModule(), win32::MainModule());
  EXPECT_EQ(win32::SetResourceModule(module_), win32::MainModule());
  EXPECT_EQ(win32::ResourceModule(), module_);
  win32::SetResourceModule(nullptr);
}

TEST(Version, RegisteredRecordsReadBackThroughVerQueryValue) {
  HMODULE m = win32::RegisterResourceModule("versioned.dll");
  win32::VersionRecord r;
  r.fileVersion[0] = 5; r.fileVersion[1] = 2; r.fileVersion[2] = 3790; r.fileVersion[3] = 1;
  // The table's key becomes eight hex digits in the query path: language 0x0409 and code page
  // 1200, which is 0x04B0, give "040904B0".
  r.tables.push_back({{0x0409, 1200}, {{u"FileVersion", u"5.2.3790.1"}, {u"ProductName", u"Veldra"}}});
  win32::RegisterVersion(m, r);
  // Starts nonzero so that the check below proves the call wrote 0.
  DWORD handle = 1;
  // Only the file name counts: the directory is ignored and so is the case.
  DWORD size = GetFileVersionInfoSizeA("C:\\Program Files\\x\\Versioned.dll", &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> data(size);
  EXPECT_FALSE(GetFileVersionInfoA("versioned.dll", 0, size - 1, data.data()));
  ASSERT_TRUE(GetFileVersionInfoA("versioned.dll", 0, size, data.data()));
  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", &p, &len));
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00050002u);
  EXPECT_EQ(fixed->dwFileVersionLS, (3790u << 16) | 1u);
  ASSERT_TRUE(VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", &p, &len));
  // For the translation the length is in bytes, two words; for the string value below it is in
  // characters with the terminator, 10 + 1.
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(static_cast<WORD*>(p)[0], 0x0409);
  EXPECT_EQ(static_cast<WORD*>(p)[1], 1200);
  ASSERT_TRUE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &p, &len));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(p)), u"5.2.3790.1");
  EXPECT_EQ(len, 11u);
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\040904b0\\ProductName", &p, &len));
  EXPECT_STREQ(static_cast<const char*>(p), "Veldra");
  EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040704b0\\FileVersion", &p, &len));
  EXPECT_EQ(GetFileVersionInfoSizeA("unknown.dll", nullptr), 0u);
}

TEST(DebugOutput, GoesToTheInstalledSink) {
  std::vector<std::string> lines;
  // The sink refers to the local vector, so the previous one must be back before this test
  // returns.
  auto prev = win32::SetDebugOutputSink([&](const std::string& s) { lines.push_back(s); });
  OutputDebugStringA("narrow \xE9\n");
  OutputDebugStringW(u"wide\n");
  win32::SetDebugOutputSink(prev);
  OutputDebugStringA("dropped\n");
  // The narrow byte E9 arrives as the two-byte UTF-8 form: the sink gets UTF-8 from both the
  // narrow and the wide call.
  EXPECT_EQ(lines, (std::vector<std::string>{"narrow \u00E9\n", "wide\n"}));
}

}  // namespace

#include "win32/osversion.h"

namespace {

TEST(OsVersion, ReportsTheSetRecordAndVerifiesSuites) {
  OSVERSIONINFOEXA v{};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMajorVersion, 5u);
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  // Starts from the record just read, so only the suites and the product type change.
  v.wSuiteMask = VER_SUITE_TERMINAL | VER_SUITE_ENTERPRISE;
  v.wProductType = VER_NT_SERVER;
  win32::SetReportedVersion(&v);

  OSVERSIONINFOEXA want{};
  want.dwOSVersionInfoSize = sizeof want;
  want.wSuiteMask = VER_SUITE_TERMINAL;
  ULONGLONG mask = VerSetConditionMask(0, VER_SUITENAME, VER_AND);
  EXPECT_TRUE(VerifyVersionInfoA(&want, VER_SUITENAME, mask));
  // VER_AND needs every suite named here and Datacenter is not reported, so it fails; VER_OR below
  // is content with Terminal alone.
  want.wSuiteMask = VER_SUITE_TERMINAL | VER_SUITE_DATACENTER;
  EXPECT_FALSE(VerifyVersionInfoA(&want, VER_SUITENAME, mask));
  EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
  EXPECT_TRUE(VerifyVersionInfoA(&want, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_OR)));
  // Only the fields named in the type mask are compared, so the suites still set in want play no
  // part: 5 >= 6 fails by itself.
  want.dwMajorVersion = 6;
  EXPECT_FALSE(VerifyVersionInfoA(&want, VER_MAJORVERSION, VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL)));
  win32::SetReportedVersion(nullptr);
  OSVERSIONINFOA shortForm{};
  shortForm.dwOSVersionInfoSize = sizeof shortForm;
  ASSERT_TRUE(GetVersionExA(&shortForm));
  EXPECT_STREQ(shortForm.szCSDVersion, "Service Pack 3");
  // The size tells the call which structure it was given, so one that fits neither form is
  // refused.
  shortForm.dwOSVersionInfoSize = 3;
  EXPECT_FALSE(GetVersionExA(&shortForm));
}

}  // namespace
