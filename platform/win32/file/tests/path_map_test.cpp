/*
 * Tests for the translation between Windows and native paths. MapPath turns drive, share, native
 * and relative forms into native paths under the test root, and NativeToWindows goes back. Lookup
 * ignores case and adopts the spelling found on disk, so several tests create folders first and
 * then ask for them in another case.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/root_fixture.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace fs = std::filesystem;

namespace {

class PathMap : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    saved_ = fs::current_path();
  }
  // The current directory belongs to the whole process, so it is put back before the next test
  // runs.
  void TearDown() override {
    fs::current_path(saved_);
    RootTest::TearDown();
  }
  // Reports a failed mapping with its error and still returns the string, so the caller's
  // comparison runs as well.
  std::string Map(std::u16string_view p) {
    std::string n;
    EXPECT_TRUE(win32::MapPath(p, n)) << win32::Utf16ToUtf8(p) << " error " << GetLastError();
    return n;
  }
  fs::path saved_;
};

TEST_F(PathMap, MapsDrivesSharesAndNativePaths) {
  fs::create_directories(root() / "drive_c" / "Program Files" / "Veldra");
  fs::create_directories(root() / "unc" / "srv" / "Share" / "dir");
  std::string r = root().string();
  // Parts that exist take their spelling from disk, and others stay as given: "VELDRA/New.txt"
  // becomes "Veldra/New.txt". Surplus ".." parts stop at the drive's root, so
  // C:\a\..\..\..\etc\passwd stays inside drive_c. A single leading slash or backslash means a
  // native path, and a trailing dot is dropped.
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"C:\\Program Files\\Veldra\\a.txt", r + "/drive_c/Program Files/Veldra/a.txt"},
      {u"c:/program files/VELDRA/New.txt", r + "/drive_c/Program Files/Veldra/New.txt"},
      {u"D:\\data\\x", r + "/drive_d/data/x"},
      {u"C:\\a\\..\\..\\..\\etc\\passwd", r + "/drive_c/etc/passwd"},
      {u"C:\\one\\.\\two\\\\three\\", r + "/drive_c/one/two/three"},
      {u"\\\\srv\\share\\DIR\\f.txt", r + "/unc/srv/Share/dir/f.txt"},
      {u"//srv/share/x", r + "/unc/srv/Share/x"},
      {u"\\\\?\\C:\\Program Files", r + "/drive_c/Program Files"},
      {u"\\\\?\\UNC\\srv\\share", r + "/unc/srv/Share"},
      {u"/usr/lib/x", "/usr/lib/x"},
      {u"\\usr\\lib\\x", "/usr/lib/x"},
      {u"C:\\name.", r + "/drive_c/name"},
  };
  for (const auto& c : cases) EXPECT_EQ(Map(c.in), c.out) << win32::Utf16ToUtf8(c.in);
  EXPECT_TRUE(fs::is_directory(root() / "drive_d"));  // every drive letter exists

  std::string n;
  // Characters that names cannot hold and empty paths give ERROR_INVALID_NAME; a server without a
  // share gives ERROR_BAD_PATHNAME.
  struct Bad {
    std::u16string in;
    DWORD error;
  } bad[] = {{u"", ERROR_INVALID_NAME},          {u"C:\\a<b", ERROR_INVALID_NAME},
             {u"C:\\a\\b:c", ERROR_INVALID_NAME}, {u"C:\\x*", ERROR_INVALID_NAME},
             {u"\\\\srv", ERROR_BAD_PATHNAME},    {u"\\\\srv\\", ERROR_BAD_PATHNAME},
             {u"\\\\?\\", ERROR_INVALID_NAME},      {u"//?/", ERROR_INVALID_NAME}};
  for (const auto& b : bad) {
    EXPECT_FALSE(win32::MapPath(b.in, n)) << win32::Utf16ToUtf8(b.in);
    EXPECT_EQ(GetLastError(), b.error) << win32::Utf16ToUtf8(b.in);
  }
}

TEST_F(PathMap, DriveMayBeMappedElsewhere) {
  fs::path elsewhere = root() / "elsewhere";
  fs::create_directories(elsewhere / "sub");
  // VELDRA_DRIVE_Q moves drive Q: to any folder, and the way back must honour it too.
  setenv("VELDRA_DRIVE_Q", elsewhere.c_str(), 1);
  EXPECT_EQ(Map(u"Q:\\SUB\\f"), (elsewhere / "sub" / "f").string());
  EXPECT_EQ(win32::NativeToWindows((elsewhere / "sub").string()), u"Q:\\sub");
  // The environment outlives the test, so the mapping is removed again.
  unsetenv("VELDRA_DRIVE_Q");
}

// Folding case for ASCII alone would miss both names here.
TEST_F(PathMap, CaseInsensitiveLookupIsUnicode) {
  fs::create_directories(root() / "drive_c" / u8"Über" / u8"ÄRGER.txt");
  EXPECT_EQ(Map(u"C:\\über\\ärger.TXT"), (root() / "drive_c" / u8"Über" / u8"ÄRGER.txt").string());
}

TEST_F(PathMap, WindowsFormOfNativePaths) {
  std::string r = root().string();
  EXPECT_EQ(win32::NativeToWindows(r + "/drive_c/Users/x"), u"C:\\Users\\x");
  // A drive's root keeps its backslash, because "C:" alone would mean the current directory on
  // that drive.
  EXPECT_EQ(win32::NativeToWindows(r + "/drive_c"), u"C:\\");
  EXPECT_EQ(win32::NativeToWindows(r + "/unc/srv/share/a"), u"\\\\srv\\share\\a");
  EXPECT_EQ(win32::NativeToWindows("/usr/lib"), u"\\usr\\lib");
}

// Changing the directory accepts any case but reports the spelling on disk: "C:\work", 7
// characters, or 8 with the terminator when the buffer is too small.
TEST_F(PathMap, RelativePathsFollowTheCurrentDirectory) {
  fs::create_directories(root() / "drive_c" / "work" / "sub");
  ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\WORK"));
  WCHAR buf[MAX_PATH];
  ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 7u);
  EXPECT_EQ(std::u16string(buf), u"C:\\work");
  EXPECT_EQ(GetCurrentDirectoryW(5, buf), 8u);  // too small: the size needed

  LPWSTR filePart = nullptr;
  DWORD n = GetFullPathNameW(u"sub\\..\\f.txt", MAX_PATH, buf, &filePart);
  EXPECT_EQ(std::u16string(buf, n), u"C:\\work\\f.txt");
  ASSERT_NE(filePart, nullptr);
  EXPECT_EQ(std::u16string(filePart), u"f.txt");
  // "C:x" is relative to the current directory of C:. D: has none set here, so "D:x" starts from
  // its root.
  EXPECT_EQ(std::u16string(buf, GetFullPathNameW(u"C:x", MAX_PATH, buf, nullptr)), u"C:\\work\\x");
  EXPECT_EQ(std::u16string(buf, GetFullPathNameW(u"D:x", MAX_PATH, buf, nullptr)), u"D:\\x");
  EXPECT_EQ(Map(u"sub"), (root() / "drive_c" / "work" / "sub").string());

  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
