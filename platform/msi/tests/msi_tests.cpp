/*
 * Tests the registry store through its own calls, then the msiexec and msipack programs from end
 * to end. The later tests write packages and payloads at native paths mapped from Windows paths,
 * run the programs as child processes and wait for them. They then judge the exit code, the
 * installed files and what the Msi query calls report in the test process. The child and the test
 * thus meet only in the files and the registry they share.
 */
#include <filesystem>
#include <fstream>

#include "msi/msi.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/path_map.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/synch.h"
#include "win32/handles.h"
#include "win32/utf.h"

namespace {

// The letters are in upper case because the query calls return codes in that form and the tests
// compare them as plain text.
constexpr const char16_t* kProduct = u"{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr const char16_t* kUpgrade = u"{BBBBBBBB-0000-0000-0000-000000000001}";
constexpr const char16_t* kComponent = u"{CCCCCCCC-0000-0000-0000-000000000001}";

class MsiTest : public testing_support::RootTest {
 protected:
  // Creates the parent folder but not the file, so a test can open a stream on the result at once.
  // EXPECT is used because ASSERT cannot be used in a function that returns a value.
  static std::string Native(const std::string& windowsPath) {
    std::string native;
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(windowsPath), native));
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    return native;
  }
  // Runs the msiexec stand-in with a Windows command line; returns its exit code.
  static DWORD Msiexec(const std::u16string& arguments) {
    // The quotes keep a program path with spaces in one piece, since CreateProcessW gets no
    // application name and takes the program from the start of this line.
    std::u16string line = u"\"" + win32::Utf8ToUtf16(MSIEXEC_PROGRAM) + u"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to its command line, so it gets the string's own buffer and not a
    // constant.
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    const win32::ScopedHandle thread(pi.hThread), process(pi.hProcess);  // the process closed first
    // Without this wait the exit code could still read as STILL_ACTIVE.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
};

TEST_F(MsiTest, StoreAnswersTheQueryCalls) {
  // Holds the 38 units of a code and the terminator.
  WCHAR buffer[39];
  EXPECT_EQ(MsiEnumRelatedProductsW(kUpgrade, 0, 0, buffer), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_UNKNOWN);
  EXPECT_EQ(MsiQueryProductStateW(u"{not-a-code}"), INSTALLSTATE_INVALIDARG);
  // "*" does not have the form of a code, so this is a bad argument and not an empty list.
  EXPECT_EQ(MsiEnumRelatedProductsW(u"*", 0, 0, buffer), ERROR_INVALID_PARAMETER);

  // Recorded in lower case on purpose: the upper-case queries below succeed only because the store
  // brings codes to one form.
  ASSERT_TRUE(msi::RecordProduct({u"{aaaaaaaa-0000-0000-0000-000000000001}", u"{bbbbbbbb-0000-0000-0000-000000000001}",
                                  u"Client", u"2.1.0", INSTALLSTATE_LOCAL}));
  ASSERT_EQ(MsiEnumRelatedProductsW(kUpgrade, 0, 0, buffer), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), kProduct);
  EXPECT_EQ(MsiEnumRelatedProductsW(kUpgrade, 0, 1, buffer), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_LOCAL);

  WCHAR version[8];
  // 3 units cannot hold "2.1.0", so the call reports the length 5, which does not count the
  // terminator.
  DWORD cch = 3;
  EXPECT_EQ(MsiGetProductInfoW(kProduct, u"VersionString", version, &cch), ERROR_MORE_DATA);
  EXPECT_EQ(cch, 5u);
  // The failed call has overwritten cch, so it must be set to the real buffer size again.
  cch = 8;
  EXPECT_EQ(MsiGetProductInfoW(kProduct, u"VersionString", version, &cch), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(version), u"2.1.0");
  // cch is 5 by now, too small for the version, but the property name is judged first and so
  // decides the error.
  EXPECT_EQ(MsiGetProductInfoW(kProduct, u"Nonsense", version, &cch), ERROR_UNKNOWN_PROPERTY);

  ASSERT_TRUE(msi::RecordComponent(kComponent, u"C:\\App\\a.dll", kProduct));
  EXPECT_EQ(MsiEnumComponentsW(0, buffer), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), kComponent);
  EXPECT_EQ(MsiEnumComponentsW(1, buffer), ERROR_NO_MORE_ITEMS);
}

TEST_F(MsiTest, MsiexecInstallsAPackageAndRemovesIt) {
  // The temporary stream closes at the end of the statement, so the package is complete on disk
  // before msiexec starts.
  std::ofstream(Native("C:\\media\\app.msi"))
      << "[Product]\nProductCode={AAAAAAAA-0000-0000-0000-000000000001}\n"
         "UpgradeCode={BBBBBBBB-0000-0000-0000-000000000001}\nName=App\nVersion=3.0\nReboot=1\n"
         "[Components]\n{CCCCCCCC-0000-0000-0000-000000000001}=C:\\App\\app.txt\n"
         "[Files]\nC:\\App\\app.txt=payload.txt\n";
  std::ofstream(Native("C:\\media\\payload.txt")) << "payload";
  // Reboot=1 in the package turns a successful install into 3010, the code for success with a
  // restart still needed. The last argument reaches the program as A="x \"y\"".
  EXPECT_EQ(Msiexec(u"/i \"C:\\media\\app.msi\" /qn /lvx* \"C:\\logs\\app.log\" A=\"x \\\"y\\\"\""), 3010u);
  std::ifstream installed(Native("C:\\App\\app.txt"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), "payload");
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_DEFAULT);
  std::ifstream log(Native("C:\\logs\\app.log"));
  const std::string text(std::istreambuf_iterator<char>(log), {});
  EXPECT_NE(text.find("property: A=x \"y\"\n"), std::string::npos) << text;  // backslash-quote is a quote

  // Removal needs only the product code and not the package. Repeating it below must fail, as the
  // first run has removed the record.
  EXPECT_EQ(Msiexec(u"/x {AAAAAAAA-0000-0000-0000-000000000001} /qn"), 0u);
  EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_UNKNOWN);
  EXPECT_EQ(Msiexec(u"/x {AAAAAAAA-0000-0000-0000-000000000001}"), ERROR_UNKNOWN_PRODUCT);
}

TEST_F(MsiTest, MsiexecFailures) {
  // Here the product code does not have the form of a code, so the install has to fail.
  std::ofstream(Native("C:\\media\\bad.msi")) << "[Product]\nProductCode=nonsense\n";
  // The source name climbs out of the package's folder with ..\, which must make the install fail.
  std::ofstream(Native("C:\\media\\escape.msi"))
      << "[Product]\nProductCode={AAAAAAAA-0000-0000-0000-000000000002}\n[Files]\nC:\\x.txt=..\\..\\secret\n";
  struct Case {
    const char16_t* args;
    DWORD code;
  } cases[] = {
      {u"/i C:\\media\\missing.msi", ERROR_INSTALL_FAILURE},
      {u"/i C:\\media\\bad.msi", ERROR_INSTALL_FAILURE},
      {u"/i C:\\media\\escape.msi", ERROR_INSTALL_FAILURE},
      {u"/qn", ERROR_INVALID_COMMAND_LINE},
      {u"/i", ERROR_INVALID_COMMAND_LINE},
      {u"/i C:\\media\\bad.msi /bogus", ERROR_INVALID_COMMAND_LINE},
  };
  // The last case names the bad package as well as an unknown option and still expects the command
  // line error, so the options must be judged before the package's content.
  for (const auto& c : cases) EXPECT_EQ(Msiexec(c.args), c.code) << win32::Utf16ToUtf8(c.args);
  // The failed install of escape.msi must not leave its product in the store.
  EXPECT_EQ(MsiQueryProductStateW(u"{AAAAAAAA-0000-0000-0000-000000000002}"), INSTALLSTATE_UNKNOWN);
}

// Transforms change what the package installs, in order; the language chooses the language's
// files among those offered and is recorded with the product.
TEST_F(MsiTest, MsiexecAppliesTransformsAndTheLanguage) {
  // Both language sections write the same target, lang.txt, so its content shows which one was
  // chosen. Without /g the first case expects 1033, the first entry of Languages.
  std::ofstream(Native("C:\\media\\app.msi"))
      << "[Product]\nProductCode={AAAAAAAA-0000-0000-0000-000000000001}\n"
         "UpgradeCode={BBBBBBBB-0000-0000-0000-000000000001}\nName=App\nVersion=3.0\nLanguages=1033,1031\n"
         "[Files]\nC:\\App\\app.txt=payload.txt\n[Files.1033]\nC:\\App\\lang.txt=en.txt\n"
         "[Files.1031]\nC:\\App\\lang.txt=de.txt\n";
  // Gives app.txt another source and adds extra.txt. The source site.txt exists only beside this
  // transform, so it has to be found there and not in the package's folder.
  std::ofstream(Native("C:\\site\\site.mst"))
      << "[Product]\nName=App (Site)\n[Files]\nC:\\App\\app.txt=site.txt\nC:\\App\\extra.txt=site.txt\n";
  // The second case names this transform without a folder, although it lies beside the package. It
  // changes only the version, so the name set by site.mst must survive it.
  std::ofstream(Native("C:\\media\\late.mst")) << "[Product]\nVersion=3.0.1\n";
  const std::pair<const char*, const char*> payloads[] = {{"C:\\media\\payload.txt", "payload"},
                                                         {"C:\\media\\en.txt", "en"},
                                                         {"C:\\media\\de.txt", "de"},
                                                         {"C:\\site\\site.txt", "site"}};
  for (const auto& [file, content] : payloads) std::ofstream(Native(file)) << content;
  // Does not use Native, which would create folders while merely looking. A path that cannot be
  // mapped or opened reads as "(none)".
  const auto text = [](const char* windowsPath) {
    std::string native;
    if (!win32::MapPath(win32::Utf8ToUtf16(windowsPath), native)) return std::string("(none)");
    std::ifstream in(native);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
  };
  // Each row holds the arguments, the exit code and the state expected afterwards. The last three
  // fields are not read for a failing row. /g 01031 expects 1031 to be recorded, so a leading zero
  // must not count.
  struct Case {
    const char16_t* args;
    DWORD code;
    const char *app, *lang, *extra, *name, *version, *language;
  } cases[] = {
      {u"/i C:\\media\\app.msi", 0, "payload", "en", "(none)", "App", "3.0", "1033"},
      {u"/i C:\\media\\app.msi /t \"C:\\site\\site.mst;late.mst\" /g 01031", 0, "site", "de", "site", "App (Site)",
       "3.0.1", "1031"},
      {u"/i C:\\media\\app.msi /t missing.mst", ERROR_INSTALL_TRANSFORM_FAILURE, "(none)", "(none)", "(none)", "", "", ""},
      {u"/i C:\\media\\app.msi /g 1036", ERROR_INSTALL_LANGUAGE_UNSUPPORTED, "(none)", "(none)", "(none)", "", "", ""},
      {u"/i C:\\media\\app.msi /g German", ERROR_INVALID_COMMAND_LINE, "(none)", "(none)", "(none)", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win32::Utf16ToUtf8(c.args));
    // The first pass has nothing to remove, so the result is ignored.
    msi::RemoveProduct(kProduct);
    // Native creates C:\App as the parent of x, and the folder is then deleted with all its
    // content. Without this, files from the case before would hide a failed install.
    std::filesystem::remove_all(std::filesystem::path(Native("C:\\App\\x")).parent_path());  // C:\App
    ASSERT_EQ(Msiexec(c.args), c.code);
    EXPECT_EQ(text("C:\\App\\app.txt"), c.app);
    EXPECT_EQ(text("C:\\App\\lang.txt"), c.lang);
    EXPECT_EQ(text("C:\\App\\extra.txt"), c.extra);
    // A failed install must leave no product behind, and there are then no properties to compare.
    if (c.code != 0) {
      EXPECT_EQ(MsiQueryProductStateW(kProduct), INSTALLSTATE_UNKNOWN);
      continue;
    }
    const std::pair<const char16_t*, const char*> properties[] = {
        {u"ProductName", c.name}, {u"VersionString", c.version}, {u"Language", c.language}};
    for (const auto& [property, expected] : properties) {
      WCHAR value[64];
      // Set anew for each property, because the call replaces it with the length of the value.
      DWORD cch = 64;
      ASSERT_EQ(MsiGetProductInfoW(kProduct, property, value, &cch), ERROR_SUCCESS);
      EXPECT_EQ(win32::Utf16ToUtf8(value), expected) << win32::Utf16ToUtf8(property);
    }
  }
}

TEST_F(MsiTest, PackedProgramsInstallThroughMsiexec) {
  const std::string payload = (root() / "tool.bin").string();
  std::ofstream(payload) << "tool";
  const std::string registry = (root() / "values.txt").string();
  // The registry text doubles its backslashes, so the file holds C:\\Veldra and the value read
  // back below is C:\Veldra.
  std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\Software\\Vantorel AG\\Tools]\n\"Path\"=\"C:\\\\Veldra\"\n";
  // Native maps the path of a file in the media folder, and the /.. after it leads back to that
  // folder. The single quotes keep the shell from changing backslashes and splitting at spaces.
  const std::string pack = std::string(MSIPACK_PROGRAM) + " --out '" + Native("C:\\media\\x") +
                           "/..' --name tools.msi --product-code {AAAAAAAA-0000-0000-0000-000000000001}"
                           " --upgrade-code {BBBBBBBB-0000-0000-0000-000000000001} --product-name 'Veldra tools'"
                           " --version 1.2.3 --component '{CCCCCCCC-0000-0000-0000-000000000001}=C:\\Veldra\\tool.exe'"
                           " --file '" + payload + "=C:\\Veldra\\tool.exe' --registry '" + registry + "' 2>&1";
  ASSERT_EQ(testing_support::RunCommand(pack).first, 0);
  // No --reboot was given, so the package says Reboot=0 and the exit code is 0 and not 3010.
  EXPECT_EQ(Msiexec(u"/i C:\\media\\tools.msi /qn"), 0u);
  std::ifstream installed(Native("C:\\Veldra\\tool.exe"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), "tool");
  WCHAR version[16];
  DWORD cch = 16;
  ASSERT_EQ(MsiGetProductInfoW(kProduct, u"VersionString", version, &cch), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(version), u"1.2.3");
  win32::ScopedHKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vantorel AG\\Tools", 0, KEY_READ, key.receive()), ERROR_SUCCESS);
  WCHAR path[32];
  // The registry call counts in bytes, so this is 64 for the 32 units.
  DWORD size = sizeof path, type = 0;
  EXPECT_EQ(RegQueryValueExW(key.get(), u"Path", nullptr, &type, reinterpret_cast<LPBYTE>(path), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(path), u"C:\\Veldra");
  key.reset();
  WCHAR component[39];
  ASSERT_EQ(MsiEnumComponentsW(0, component), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(component), kComponent);

  // One malformed product code, one unknown option and one name with a slash. msipack rejects each
  // with 2 before it creates the output folder, so these runs leave no files.
  for (const char* bad : {" --out x --name a.msi --product-code nonsense", " --bogus", " --out x --name ../a.msi"})
    EXPECT_EQ(testing_support::RunCommand(std::string(MSIPACK_PROGRAM) + bad + " 2>/dev/null").first, 2) << bad;
}

}  // namespace
