/*
 * Checks file operations that take Windows paths, where D: stands for the folder drive_d under the
 * fixture's root and \\srv\share for a folder under unc. The tests prepare files through the real
 * paths, act through the Windows paths and often look at the real files again, so the translation
 * of names is tested together with the operation. Many failures come back as false, 0 or -1, and
 * output arguments then keep their old value.
 */
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/filesystem/exception.hpp>

#include "foundation/fs_operations.h"
#include "testing/root_fixture.h"

namespace fs = std::filesystem;

namespace {

class FsOperations : public testing_support::RootTest {
 protected:
  // The override replaces the base version, so it has to call that itself before it creates
  // folders under the root.
  void SetUp() override {
    RootTest::SetUp();
    fs::create_directories(D("one"));
  }
  fs::path D(const char* rel) { return root() / "drive_d" / rel; }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FsOperations, ExistenceAndFolders) {
  std::ofstream(D("one/f.txt")) << "x";
  // The file was created as f.txt: both kinds of slash work, and upper and lower case are the
  // same.
  EXPECT_TRUE(Vo::FsFileExists("D:\\one\\F.TXT"));
  EXPECT_FALSE(Vo::FsFileExists("D:/one"));
  EXPECT_TRUE(Vo::FsDirectoryExists("D:/one"));
  EXPECT_FALSE(Vo::FsDirectoryExists(Vo::FsPath("D:/one/f.txt")));
  // The cast selects the text overload; a null path counts as a file that does not exist.
  EXPECT_FALSE(Vo::FsFileExists(static_cast<const char*>(nullptr)));
  // FsExists answers for a file and a folder alike; the wide form names the same places.
  EXPECT_TRUE(Vo::FsExists("D:\\one\\F.TXT"));
  EXPECT_TRUE(Vo::FsExists("D:/one"));
  EXPECT_FALSE(Vo::FsExists("D:/one/missing"));
  EXPECT_TRUE(Vo::FsFileExists(Vo::FsPathFromWide(u"D:\\one\\f.txt")));
  EXPECT_TRUE(Vo::FsExists(Vo::FsPathFromWide(u"D:/one")));
  EXPECT_TRUE(Vo::FsIsFile(Vo::FsPath("D:\\one\\f.txt")));
  // Windows does not allow "<" in a name, and here that raises instead of giving false.
  EXPECT_THROW(Vo::FsIsFile(Vo::FsPath("D:\\bad<name")), boost::filesystem::filesystem_error);

  // True means that something was created, so a folder that exists, an empty path and a path taken
  // by a file all give false below.
  EXPECT_TRUE(Vo::FsCreateDirectories("D:/one/two/three"));
  EXPECT_TRUE(fs::is_directory(D("one/two/three")));
  EXPECT_FALSE(Vo::FsCreateDirectories("D:/one/two/three"));
  EXPECT_FALSE(Vo::FsCreateDirectories(""));
  EXPECT_FALSE(Vo::FsCreateDirectories("D:/one/f.txt"));
  EXPECT_TRUE(Vo::FsCreateDirectory("D:\\one\\four"));
  EXPECT_FALSE(Vo::FsCreateDirectory("D:\\one\\four"));
  // Unlike FsCreateDirectories, this creates one level only and needs the parent to exist.
  EXPECT_FALSE(Vo::FsCreateDirectory("D:\\none\\four"));

  // FsRemove and its second pair of names behave alike, in the text and the path form.
  using Remove = bool (*)(const char*);
  // The casts pick the text form from each set of overloads.
  for (Remove remove : {static_cast<Remove>(Vo::FsRemove), static_cast<Remove>(Vo::FsDeleteFile)}) {
    // A missing file counts as removed. FsRemoveAll differs: it gives false when there is nothing
    // to remove, as the end of this test shows.
    EXPECT_TRUE(remove("D:\\one\\missing.txt"));
    EXPECT_FALSE(remove("D:\\one\\two"));  // not empty
  }
  EXPECT_TRUE(Vo::FsRemove("D:\\one\\four"));
  EXPECT_TRUE(Vo::FsCreateDirectory("D:\\one\\four"));
  EXPECT_TRUE(Vo::FsDeleteFile("D:\\one\\four"));
  std::ofstream(D("one/g.txt")) << "x";
  EXPECT_TRUE(Vo::FsDeleteFile(Vo::FsPath(D("one/g.txt").string())));
  EXPECT_FALSE(fs::exists(D("one/g.txt")));
  EXPECT_TRUE(Vo::FsRemoveAll("D:\\one\\two"));
  EXPECT_FALSE(fs::exists(D("one/two")));
  EXPECT_FALSE(Vo::FsRemoveAll("D:\\one\\two"));
}

TEST_F(FsOperations, CopyMoveSizeAndTimes) {
  std::ofstream(D("one/a.txt")) << "aaa";
  std::ofstream(D("one/b.txt")) << "bbbbb";
  // With true as the last argument an existing target is left alone; with false it is overwritten.
  EXPECT_FALSE(Vo::FsCopyFile("D:/one/a.txt", "D:/one/b.txt", true));
  EXPECT_EQ(Slurp(D("one/b.txt")), "bbbbb");
  EXPECT_TRUE(Vo::FsCopyFile("D:/one/a.txt", Vo::FsPath("D:/one/b.txt"), false));
  EXPECT_EQ(Slurp(D("one/b.txt")), "aaa");
  EXPECT_FALSE(Vo::FsCopyFile("D:/one/missing", "D:/one/c.txt", false));

  fs::create_directories(D("dir"));
  // A folder as target is refused, and the file is not moved into it. An existing file as target
  // is replaced.
  EXPECT_FALSE(Vo::FsMoveFile("D:/one/a.txt", "D:/dir"));
  EXPECT_TRUE(Vo::FsMoveFile(Vo::FsPath("D:/one/a.txt"), "D:/one/b.txt"));
  EXPECT_FALSE(fs::exists(D("one/a.txt")));

  EXPECT_EQ(Vo::FsGetFileSize("D:/one/b.txt"), 3);
  EXPECT_EQ(Vo::FsGetFileSize("D:/one"), -1);
  EXPECT_EQ(Vo::FsGetFileSize("D:/one/missing"), -1);
  fs::resize_file(D("one/b.txt"), 5ull << 30);  // sparse 5 GiB
  // The short form keeps only the low 32 bits: 5 GiB is 4 GiB + 1 GiB, and 1 GiB remains.
  EXPECT_EQ(Vo::FsGetFileSize("D:/one/b.txt"), 1 << 30);
  std::uint64_t size = 7;
  EXPECT_TRUE(Vo::FsGetFileSize64("D:/one/b.txt", size));
  EXPECT_EQ(size, 5ull << 30);
  fs::resize_file(D("one/b.txt"), 3ull << 30);
  // 3 GiB sets bit 31 and reads as -1073741824, so a negative size need not mean a missing file.
  // Only the 64-bit form tells the two apart.
  EXPECT_LT(Vo::FsGetFileSize("D:/one/b.txt"), 0);
  size = 7;
  EXPECT_FALSE(Vo::FsGetFileSize64("D:/one/missing", size));
  EXPECT_EQ(size, 7u);

  // A fixed time reads back exactly; a touch lands between two readings of the clock.
  const std::time_t stamp = 1700000000;  // 2023-11-14 22:13:20 UTC
  fs::last_write_time(D("one/b.txt"),
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(stamp)));
  EXPECT_EQ(Vo::FsGetLastWriteTime("D:/one/b.txt"), stamp);
  const std::time_t before = std::time(nullptr);
  EXPECT_TRUE(Vo::FsTouch("D:/one/b.txt"));
  const std::time_t touched = Vo::FsGetLastWriteTime("D:/one/b.txt");
  EXPECT_LE(before, touched);
  EXPECT_LE(touched, std::time(nullptr));
  EXPECT_EQ(Vo::FsGetLastWriteTime("D:/one/missing"), 0);
  // Touching does not create a missing file.
  EXPECT_FALSE(Vo::FsTouch("D:/one/missing"));
}

TEST_F(FsOperations, AttributesAndAccess) {
  std::ofstream(D("one/f.txt")) << "x";
  EXPECT_TRUE(Vo::FsSetAttributes("D:/one/f.txt", Vo::kFsReadOnly | Vo::kFsHidden | Vo::kFsArchive));
  // Read-only 1, hidden 2 and archive 32 add up to 35.
  EXPECT_EQ(Vo::FsGetAttributes("D:/one/f.txt"), 35);
  EXPECT_FALSE(Vo::FsHasReadWriteAccess("D:/one/f.txt"));
  EXPECT_FALSE(Vo::FsIsWritable("D:/one/f.txt"));
  // -1 is refused as a whole, and the attributes set before stay in force.
  EXPECT_FALSE(Vo::FsSetAttributes("D:/one/f.txt", -1));
  EXPECT_EQ(Vo::FsGetAttributes("D:/one/f.txt"), 35);
  EXPECT_TRUE(Vo::FsSetAttributes(Vo::FsPath("D:/one/f.txt"), Vo::kFsNormal));
  EXPECT_EQ(Vo::FsGetAttributes(Vo::FsPath("D:/one/f.txt")), Vo::kFsNormal);
  EXPECT_TRUE(Vo::FsHasReadWriteAccess("D:/one/f.txt"));
  EXPECT_TRUE(Vo::FsIsWritable("D:/one/f.txt"));
  // -1 has bit 16 set too, so the mask alone would also pass for an error; this line rules that
  // out.
  EXPECT_GE(Vo::FsGetAttributes("D:/one"), 16);
  EXPECT_EQ(Vo::FsGetAttributes("D:/one") & 16, 16);
  EXPECT_EQ(Vo::FsGetAttributes("D:/missing"), -1);
  // Asking about a missing file must not create it as a side effect.
  EXPECT_FALSE(Vo::FsIsWritable("D:/one/new.txt"));
  EXPECT_FALSE(fs::exists(D("one/new.txt")));
}

TEST_F(FsOperations, DiskFreeSpace) {
  fs::create_directories(root() / "unc" / "srv" / "share");
  std::uint64_t free = 0;
  // A drive and a network share, each with both kinds of slash, and a drive letter in lower case.
  for (const char* p : {"D:\\one", "d:/", "\\\\srv\\share\\x", "//srv/share"}) {
    free = 0;
    EXPECT_TRUE(Vo::FsGetDiskFreeSpace(p, free)) << p;
    EXPECT_GT(free, 0u) << p;
  }
  struct statvfs vfs;
  ASSERT_EQ(statvfs(root().c_str(), &vfs), 0);
  // free still holds the answer for the last path. f_bavail counts units of f_frsize bytes, and
  // the margin of 64 MiB allows for other programs writing between the two readings.
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(vfs.f_bavail) * vfs.f_frsize, 64.0 * 1024 * 1024);
  // A relative path, a server without a share, an unknown server and a path with neither drive nor
  // server all fail, and the 7 stays.
  for (const char* p : {"one\\two", "\\\\srv", "\\\\nosrv\\share\\", "/tmp"}) {
    free = 7;
    EXPECT_FALSE(Vo::FsGetDiskFreeSpace(p, free)) << p;
    EXPECT_EQ(free, 7u);
  }
}

}  // namespace
