/*
 * Checks that temporary names are unique and already backed by an empty file, that the per-user
 * folder is refused when it is a link or open to others, and that CTempFile copies a source into
 * such a file. The fixture points TMP at a fresh folder below the test root. TMP, the folder
 * setting and the random seed are shared state, and TearDown puts the first two back.
 */
#include "uicommon/temp_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "testing/root_fixture.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

class TempFilesTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    tmp_ = root() / "tmp";
    std::filesystem::create_directories(tmp_);
    // getenv returns a pointer into the environment that the setenv below may invalidate, so the
    // text is copied first. hadTmp_ tells an unset TMP from an empty one.
    if (const char* old = std::getenv("TMP")) oldTmp_ = old, hadTmp_ = true;
    setenv("TMP", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_) setenv("TMP", oldTmp_.c_str(), 1);
    else unsetenv("TMP");
    SetTempFileDirectory(u"", FALSE);
    RootTest::TearDown();
  }
  static std::string Native(const CString& path) {
    std::string n;
    win32::MapPath(path.Str(), n);
    return n;
  }
  std::filesystem::path tmp_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(TempFilesTest, NamesAreCreatedFilesInAPrivateFolder) {
  const CString dir = GetTempDirectory();
  ASSERT_FALSE(dir.IsEmpty());
  EXPECT_EQ(dir[dir.GetLength() - 1], u'\\');
  struct stat st {};
  ASSERT_EQ(stat(Native(dir).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::set<std::string> seen;
  const CString a = CreateTempFileName(), b = CreateTempFileName();
  const CString c = MakeUniqueTempName(nullptr, u"img", u"tif"), d = MakeUniqueTempName(dir, u"", u"");
  WCHAR tra[MAX_PATH];
  ASSERT_TRUE(CreateTraTempName(tra));
  for (const CString& name : {a, b, c, d, CString(tra)}) {
    ASSERT_FALSE(name.IsEmpty());
    EXPECT_EQ(name.Find(dir), 0) << win32::Utf16ToUtf8(name.Str());
    EXPECT_TRUE(std::filesystem::is_regular_file(Native(name))) << "the name is reserved by its file";
    EXPECT_EQ(std::filesystem::file_size(Native(name)), 0u);
    seen.insert(Native(name));
  }
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_TRUE(CString(tra).Mid(dir.GetLength()).Left(3) == CString(u"Tra"));
  EXPECT_EQ(c.Right(4), CString(u".tif"));
  // The length is that of the folder, the prefix img, 8 drawn characters and .tif.
  EXPECT_EQ(c.GetLength(), dir.GetLength() + 3 + 8 + 4);
}

TEST_F(TempFilesTest, APlantedSymlinkIsNeverFollowed) {
  const CString dir = GetTempDirectory();
  // The same seed draws the same names again. The name made here can therefore be replaced by a
  // link and is sure to be the first one tried after the second seeding.
  SeedTempNameRandom(42);
  const CString first = MakeUniqueTempName(nullptr, u"x", u"dat");
  ASSERT_FALSE(first.IsEmpty());
  std::filesystem::remove(Native(first));
  const std::filesystem::path victim = root() / "victim";
  // The link points to a file that does not exist, so an ordinary create would follow it and make
  // victim.
  std::filesystem::create_symlink(victim, Native(first));
  SeedTempNameRandom(42);
  const CString second = MakeUniqueTempName(nullptr, u"x", u"dat");
  EXPECT_NE(second, first) << "the taken name is drawn again";
  EXPECT_FALSE(std::filesystem::exists(victim)) << "nothing was created through the link";

  // A per-user folder that is a link (or open to others) is refused.
  std::string link = Native(dir);
  // Without the trailing slash the path means the link itself; with it, it would mean the folder
  // behind the link, and the link could not be made or removed.
  if (link.back() == '/') link.pop_back();
  std::filesystem::remove_all(link);
  std::filesystem::create_directories(root() / "elsewhere");
  std::filesystem::create_directory_symlink(root() / "elsewhere", link);
  EXPECT_TRUE(GetTempDirectory().IsEmpty());
  EXPECT_TRUE(CreateTempFileName().IsEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(root() / "elsewhere"));
  std::filesystem::remove(link);
  std::filesystem::create_directory(link);
  std::filesystem::permissions(link, std::filesystem::perms::all);
  EXPECT_TRUE(GetTempDirectory().IsEmpty()) << "a folder others may enter";
}

TEST_F(TempFilesTest, TemplatesAndTheNumberedFolders) {
  SetTempFileDirectory(u"C:\\work", TRUE);
  std::vector<std::u16string> folders;
  // Eleven rounds, one more than there are folders, to see the number go from 9 back to 0.
  for (int i = 0; i < 11; ++i) {
    WCHAR t[MAX_PATH];
    ASSERT_TRUE(MakeTempFileTemplate(t, MAX_PATH, u"tif"));
    const std::u16string s(t);
    ASSERT_EQ(s.rfind(u".tif"), s.size() - 4);
    EXPECT_NE(s.find(u"%d.tif"), std::u16string::npos);
    // The set folder with its backslash is 8 characters long, so the numbered folder's name runs
    // from index 8 to the next backslash.
    folders.push_back(s.substr(8, s.find(u'\\', 8) - 8));
    EXPECT_EQ(s.substr(0, 8), u"C:\\work\\");
  }
  EXPECT_EQ(folders, (std::vector<std::u16string>{u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"0"}));
  SetTempFileDirectory(u"", FALSE);
  WCHAR t[MAX_PATH];
  ASSERT_TRUE(MakeTempFileTemplate(t, MAX_PATH, u"wav"));
  const CString dir = GetTempDirectory();
  EXPECT_EQ(std::u16string(t).find(dir.Str()), 0u);
  EXPECT_EQ(std::u16string(t).size(), dir.Str().size() + 3 + 3 + 2 + 4);  // "wav" nnn "%d" ".wav"
  WCHAR small[8];
  EXPECT_FALSE(MakeTempFileTemplate(small, 8, u"wav"));
  EXPECT_EQ(small[0], 0) << "never cut or overrun";
}

TEST_F(TempFilesTest, TempFileCopiesAndRemovesItself) {
  const std::filesystem::path src = root() / "source.txt";
  std::ofstream(src) << "content";
  const std::u16string srcPath = win32::NativeToWindows(src.string());
  std::string kept;
  {
    CTempFile gone(srcPath.c_str(), TRUE);
    CTempFile stays(srcPath.c_str(), FALSE);
    ASSERT_FALSE(gone.GetName().IsEmpty());
    EXPECT_FALSE(IsFileEmpty(gone.GetName()));
    kept = Native(stays.GetName());
    // Four characters and the terminator fit: CopyNameTo cuts the name, where MakeTempFileTemplate
    // refuses a small buffer.
    WCHAR small[5];
    stays.CopyNameTo(small, 5);
    EXPECT_EQ(std::u16string(small), stays.GetName().Left(4).Str());
    const std::string goneName = Native(gone.GetName());
    // Deleting early removes the file and also empties the name, so the object no longer refers to
    // it.
    gone.Delete();
    EXPECT_FALSE(std::filesystem::exists(goneName));
    EXPECT_TRUE(gone.GetName().IsEmpty());
  }
  EXPECT_TRUE(std::filesystem::exists(kept)) << "made without the delete flag";
  CTempFile missing(u"C:\\no\\such.file", TRUE);
  EXPECT_TRUE(missing.GetName().IsEmpty());
  bool thrown = false;
  try {
    IsFileEmpty(u"C:\\no\\such.file");
  } catch (CFileException* e) {
    thrown = true;
    e->Delete();
  }
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(IsFileEmpty(CreateTempFileName()));
}

}  // namespace
