/*
 * Tests for the path-based Win32 file calls: attributes, folders, copying and moving, temporary
 * names, disk space, environment variables and special folders. Each test works in a root
 * directory whose drive_c folder stands for C:, and often acts through one side and checks through
 * the other: files made natively are read through Win32 calls, and the results of Win32 calls are
 * looked up natively. The last test repeats a selection through the narrow (A) functions.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/environment.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/shell_folder.h"
#include "win32/utf.h"

namespace fs = std::filesystem;

namespace {

// Creates drive_c up front, because the tests write native files into it before any Win32 call
// could have made it.
class FileSystem : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    fs::create_directories(root() / "drive_c");
  }
  fs::path C(const char* rel) { return root() / "drive_c" / rel; }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// Attributes survive a round trip, and the read-only bit also shows in the native permissions. A
// file made by ofstream has no stored attributes and reports FILE_ATTRIBUTE_NORMAL.
TEST_F(FileSystem, Attributes) {
  std::ofstream(C("f.txt")) << "x";
  EXPECT_EQ(GetFileAttributesW(u"C:\\f.txt"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                                                   FILE_ATTRIBUTE_ARCHIVE));
  // 35 is read-only 1 + hidden 2 + archive 32; the upper-case name must find the same file.
  EXPECT_EQ(GetFileAttributesW(u"C:\\F.TXT"), 35u);
  EXPECT_EQ(fs::status(C("f.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  // Mode 6 asks for read and write, 4 for read only, and 0 further down for mere existence.
  EXPECT_EQ(_waccess(u"C:\\f.txt", 6), -1);
  EXPECT_EQ(_waccess(u"C:\\f.txt", 4), 0);
  ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\f.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(_waccess(u"C:\\f.txt", 6), 0);

  WIN32_FILE_ATTRIBUTE_DATA d;
  ASSERT_TRUE(GetFileAttributesExW(u"C:\\f.txt", GetFileExInfoStandard, &d));
  EXPECT_EQ(d.nFileSizeLow, 1u);
  EXPECT_EQ(GetFileAttributesW(u"C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  // The two errors differ by what is absent: the last component gives ERROR_FILE_NOT_FOUND, a
  // parent folder gives ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(u"C:\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(u"C:\\missing\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(_waccess(u"C:\\missing", 0), -1);
}

// Creating and removing folders, with the exact error for each refusal. The steps build on each
// other: C:\a can only go at the end, once the file inside it has been deleted.
TEST_F(FileSystem, Directories) {
  EXPECT_TRUE(CreateDirectoryW(u"C:\\a", nullptr));
  // Differs only in case, so it must collide even where the native file system would allow both
  // names.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\A", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\x\\y", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  std::ofstream(C("a/f")) << "x";
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\a"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\a\\f"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // Deleting a folder as a file is an access error, not a missing file.
  EXPECT_FALSE(DeleteFileW(u"C:\\a"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileW(u"C:\\A\\F"));
  EXPECT_FALSE(DeleteFileW(u"C:\\a\\f"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\a"));
}

TEST_F(FileSystem, CopyAndMove) {
  std::ofstream(C("src.txt")) << "source";
  std::ofstream(C("dst.txt")) << "target";
  // The last argument TRUE means fail if the target exists; the target's content must then be
  // untouched.
  EXPECT_FALSE(CopyFileW(u"C:\\src.txt", u"C:\\dst.txt", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Slurp(C("dst.txt")), "target");
  EXPECT_TRUE(CopyFileW(u"C:\\src.txt", u"C:\\dst.txt", FALSE));
  EXPECT_EQ(Slurp(C("dst.txt")), "source");
  // A copy carries the source's write time instead of the time of copying.
  EXPECT_EQ(fs::last_write_time(C("dst.txt")), fs::last_write_time(C("src.txt")));
  EXPECT_FALSE(CopyFileW(u"C:\\nothing", u"C:\\x", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // Plain MoveFileW refuses an existing target; replacing one takes the flag used two lines below.
  EXPECT_FALSE(MoveFileW(u"C:\\src.txt", u"C:\\dst.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExW(u"C:\\src.txt", u"C:\\dst.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(C("src.txt")));
  // Under case-insensitive lookup the target already exists, as the source itself, yet this must
  // not be refused with ERROR_ALREADY_EXISTS.
  EXPECT_TRUE(MoveFileW(u"C:\\dst.txt", u"C:\\DST.TXT"));  // a change of case only
  EXPECT_TRUE(fs::exists(C("DST.TXT")));
  EXPECT_FALSE(fs::exists(C("dst.txt")));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\folder", nullptr));
  EXPECT_TRUE(MoveFileW(u"C:\\folder", u"C:\\renamed"));
  EXPECT_TRUE(fs::is_directory(C("renamed")));
}

// Number 0 asks for a fresh name and creates the file to reserve it; any other number only formats
// a name. The path of the temp folder ends in a backslash and the folder exists.
TEST_F(FileSystem, TempNamesAreExclusive) {
  WCHAR dir[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, dir);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(dir[n - 1], u'\\');
  EXPECT_EQ(GetFileAttributesW(dir), FILE_ATTRIBUTE_DIRECTORY);
  // On success the length excludes the terminator; with too small a buffer the result is the size
  // needed, which includes it, hence n + 1.
  EXPECT_EQ(GetTempPathW(2, dir), n + 1);

  // Many threads ask at once: every name is distinct and was created, empty.
  std::vector<std::u16string> names(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes its own eight slots, thread 3 for instance 24 to 31, so the shared
      // vector needs no lock.
      for (int i = 0; i < 8; ++i) {
        WCHAR name[MAX_PATH];
        if (GetTempFileNameW(u"C:\\", u"tdcX", 0, name)) names[t * 8 + i] = name;
      }
    });
  for (auto& t : threads) t.join();
  std::set<std::u16string> unique(names.begin(), names.end());
  // Calls that failed leave empty strings: two or more collapse in the set and fail here, and a
  // single one fails the prefix check below.
  EXPECT_EQ(unique.size(), names.size());
  for (const auto& nm : names) {
    // Windows uses at most three characters of the prefix, so the check stops after "tdc".
    ASSERT_EQ(nm.rfind(u"C:\\tdc", 0), 0u);
    EXPECT_EQ(nm.substr(nm.size() - 4), u".tmp");
    EXPECT_EQ(GetFileAttributesW(nm.c_str()), FILE_ATTRIBUTE_ARCHIVE);
  }

  WCHAR name[MAX_PATH];
  // The number is returned unchanged and appears in the name as upper-case hex digits.
  EXPECT_EQ(GetTempFileNameW(u"C:\\", u"app", 0x1A2B, name), 0x1A2Bu);
  EXPECT_EQ(std::u16string(name), u"C:\\app1A2B.tmp");
  EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
  // Number 0 has to create the file, which cannot work in a folder that does not exist.
  EXPECT_EQ(GetTempFileNameW(u"C:\\nodir", u"tdp", 0, name), 0u);
}

// Compares the reported sizes with statvfs on the test root. Only the cluster size and the total
// are compared, since free space can change between the two calls.
TEST_F(FileSystem, DiskFreeSpace) {
  struct statvfs vfs;
  ASSERT_EQ(statvfs(root().c_str(), &vfs), 0);
  DWORD spc = 0, bps = 0, freeC = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &spc, &bps, &freeC, &total));
  EXPECT_EQ(std::uint64_t(spc) * bps, vfs.f_frsize);
  ULARGE_INTEGER avail, all, allFree;
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &avail, &all, &allFree));
  EXPECT_EQ(all.QuadPart, std::uint64_t(vfs.f_frsize) * vfs.f_blocks);
  // A share exists only if its folder does: the same kind of path fails first and works once
  // unc/srv/share has been created.
  EXPECT_FALSE(GetDiskFreeSpaceW(u"\\\\nosrv\\share\\", &spc, &bps, &freeC, &total));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  fs::create_directories(root() / "unc" / "srv" / "share");
  EXPECT_TRUE(GetDiskFreeSpaceW(u"\\\\srv\\share\\", &spc, &bps, &freeC, &total));
}

// Variable names ignore case, and a null value deletes the variable. The second half checks
// special folders with and without creation.
TEST_F(FileSystem, EnvironmentAndSpecialFolders) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"VeldraTestVar", u"value"));
  WCHAR buf[64];
  EXPECT_EQ(GetEnvironmentVariableW(u"VELDRATESTVAR", buf, 64), 5u);
  EXPECT_EQ(std::u16string(buf), u"value");
  // Three characters cannot hold "value", so the result is 5 + 1 for the terminator; the
  // successful call above returned 5 without it.
  EXPECT_EQ(GetEnvironmentVariableW(u"VeldraTestVar", buf, 3), 6u);
  WCHAR out[64];
  // Unknown names and a lone % stay as they are. The result has 17 characters, and the return
  // value counts the terminator too: 18.
  EXPECT_EQ(ExpandEnvironmentStringsW(u"a%veldratestvar%b%nosuch%c%", out, 64), 18u);
  EXPECT_EQ(std::u16string(out), u"avalueb%nosuch%c%");
  EXPECT_EQ(ExpandEnvironmentStringsW(u"%VeldraTestVar%", out, 3), 6u);  // size needed
  ASSERT_TRUE(SetEnvironmentVariableW(u"VELDRATESTVAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"VeldraTestVar", buf, 64), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

  WCHAR path[MAX_PATH];
  // Nothing has created the folder yet, so the path comes back with S_FALSE.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_FALSE);
  EXPECT_EQ(std::u16string(path), u"C:\\ProgramData");
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, TRUE));
  EXPECT_EQ(GetFileAttributesW(path), FILE_ATTRIBUTE_DIRECTORY);
  // No folder is assigned to this number, so FolderOf returns an empty string.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
  WCHAR profile[MAX_PATH];
  // S_OK without the create flag: making AppData\Roaming above also made its parent, the profile.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile), S_OK);
  for (const auto& [csidl, name] : {std::pair{CSIDL_FAVORITES, u"\\Favorites"}, std::pair{CSIDL_DESKTOPDIRECTORY, u"\\Desktop"}}) {
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE));
    EXPECT_EQ(std::u16string(path), std::u16string(profile) + name);
  }
}

}  // namespace

namespace {

// The narrow forms convert arguments and results through code page 1252, and lengths count its
// single bytes, not those of UTF-8.
TEST_F(FileSystem, NarrowFormsUseTheAnsiCodePage) {
  // "Ä" is 0xC4 in code page 1252; the native name is UTF-8.
  HANDLE h = CreateFileA("C:\\\xC4rger.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(C("\xC3\x84rger.txt")));
  // 0xE4 is the lower-case "ä", so case folding must reach beyond ASCII. The archive attribute
  // comes from creation through CreateFileA.
  EXPECT_EQ(GetFileAttributesA("c:\\\xE4RGER.TXT"), FILE_ATTRIBUTE_ARCHIVE);

  WIN32_FIND_DATAA d;
  HANDLE f = FindFirstFileA("C:\\*.txt", &d);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, "\xC4rger.txt");
  EXPECT_FALSE(FindNextFileA(f, &d));
  FindClose(f);

  char buf[MAX_PATH];
  char* filePart = nullptr;
  // "dir" was never created, so the ".." must be resolved on the text alone. `filePart` points at
  // the last component inside `buf`.
  DWORD n = GetFullPathNameA("C:\\dir\\..\\\xC4.txt", MAX_PATH, buf, &filePart);
  EXPECT_EQ(std::string(buf, n), "C:\\\xC4.txt");
  EXPECT_STREQ(filePart, "\xC4.txt");
  // "C:\abc" has 6 characters; the size needed adds the terminator.
  EXPECT_EQ(GetFullPathNameA("C:\\abc", 3, buf, nullptr), 7u);

  n = GetTempPathA(MAX_PATH, buf);
  ASSERT_GT(n, 0u);
  char name[MAX_PATH];
  UINT u = GetTempFileNameA(buf, "tdc", 0, name);
  ASSERT_NE(u, 0u);
  EXPECT_EQ(_access(name, 6), 0);
  EXPECT_TRUE(DeleteFileA(name));
  EXPECT_EQ(_access(name, 0), -1);

  ASSERT_TRUE(SetEnvironmentVariableA("VeldraNarrow", "\xE9t\xE9"));
  // Three characters in the code page; the UTF-8 form of the same text would take five bytes.
  EXPECT_EQ(GetEnvironmentVariableA("VELDRANARROW", buf, MAX_PATH), 3u);
  EXPECT_STREQ(buf, "\xE9t\xE9");
  EXPECT_EQ(ExpandEnvironmentStringsA("<%VeldraNarrow%>", buf, MAX_PATH), 6u);
  EXPECT_STREQ(buf, "<\xE9t\xE9>");
  SetEnvironmentVariableA("VeldraNarrow", nullptr);

  EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buf), S_OK);
  EXPECT_STREQ(buf, "C:\\ProgramData");
}

}  // namespace
