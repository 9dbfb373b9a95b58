/*
 * Exercises Vo::Path, which splits Windows path text into drive or server, directory, name and
 * extension and joins them again, along with its helpers for folders and file lists. D: paths lead
 * to drive_d in the test root, so a test can prepare folders with std::filesystem and examine them
 * through Path. Parsing looks at the disk too: a last part without a trailing backslash counts as
 * a directory if such a folder exists. The current directory belongs to the whole process, so the
 * fixture saves and restores it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "foundation/path.h"
#include "testing/root_fixture.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/scoped_generic.h"

namespace fs = std::filesystem;
using Vo::Path;
using Vo::String;

namespace {

class PathTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    saved_ = fs::current_path();
    // The parsing tests need this folder: "D:\data\nco" is read as a directory only because it
    // exists.
    fs::create_directories(D("data/nco"));
  }
  void TearDown() override {
    // Tests make folders inside the test root current, so the process has to leave them before the
    // base class is torn down.
    fs::current_path(saved_);
    RootTest::TearDown();
  }
  fs::path D(const std::string& rel) { return root() / "drive_d" / rel; }
  fs::path saved_;
};

std::string U8(const String& s) { return s.ToANSI(); }

TEST_F(PathTest, ParsesAndRebuilds) {
  // Each text is parsed with type 2, and typeAfter is the type found: 1 for a path that starts
  // with a server, 0 for the rest. The member first holds the server in the former case and the
  // drive, possibly empty, in the latter.
  struct Case {
    const char16_t* text;
    int type;
    const char* first;
    const char* dir;
    const char* name;
    const char* ext;
    int typeAfter;
    const char* full;
  } cases[] = {
      {u"D:\\data\\nco\\main.xml", 2, "D", "data\\nco\\", "main", "xml", 0, "D:\\data\\nco\\main.xml"},
      {u"\\\\srv\\share\\dir\\a.txt", 2, "srv", "share\\dir\\", "a", "txt", 1, "\\\\srv\\share\\dir\\a.txt"},
      {u"dir\\file", 2, "", "dir\\", "file", "", 0, "dir\\file"},
      {u".profile", 2, "", "", "", "profile", 0, "profile"},
      {u"D:", 2, "D", "", "", "", 0, "D:\\"},
      {u"D:file.txt", 2, "D", "", "file", "txt", 0, "D:\\file.txt"},
      {u"D:\\data\\nco", 2, "D", "data\\nco\\", "", "", 0, "D:\\data\\nco\\"},  // an existing folder
      {u"a.b.c", 2, "", "", "a.b", "c", 0, "a.b.c"},
  };
  for (const auto& c : cases) {
    Path p(c.text, c.type);
    String label(c.text);
    EXPECT_EQ(U8(p.IsUnc() ? p.GetServer() : p.GetDrive()), c.first) << U8(label);
    EXPECT_EQ(U8(p.GetDirectory()), c.dir) << U8(label);
    EXPECT_EQ(U8(p.GetName()), c.name) << U8(label);
    EXPECT_EQ(U8(p.GetExtension()), c.ext) << U8(label);
    EXPECT_EQ(p.GetType(), c.typeAfter) << U8(label);
    EXPECT_EQ(U8(p.GetFullPath()), c.full) << U8(label);
  }
  Path unc(u"\\\\srv\\share\\dir\\a.txt");
  EXPECT_EQ(U8(unc.GetShare()), "share");
  EXPECT_EQ(U8(unc.GetRoot()), "\\\\srv\\");
  // The parent is taken from the directory part, not from the file: for "D:\a\b\c\x.y" it is
  // "D:\a\b\", one level above the folder that holds the file.
  EXPECT_EQ(U8(unc.GetParentDirectoryPath()), "\\\\srv\\share\\");
  EXPECT_EQ(U8(Path(u"D:\\a\\b\\c\\x.y").GetParentDirectoryPath()), "D:\\a\\b\\");
  EXPECT_EQ(U8(Path(u"D:\\a\\x.y").GetParentDirectoryPath()), "D:\\");
  EXPECT_EQ(U8(Path(u"dir\\file").GetFileName()), "file");
  EXPECT_EQ(Path(u"D:\\DATA\\x.TXT"), Path(u"d:\\data\\X.txt"));
  EXPECT_NE(Path(u"D:\\data\\x.txt"), Path(u"D:\\data\\y.txt"));
  EXPECT_TRUE(Path(u"D:\\data\\").IsDirectoryPath());
  EXPECT_EQ(Path().GetType(), 2);
  EXPECT_TRUE(Path().IsEmpty());
}

TEST_F(PathTest, PartsAndLimits) {
  Path p(u"D:\\data\\x.txt");
  ASSERT_TRUE(p.SetDirectory(u"other\\missing"));  // a last part that is no folder is dropped
  EXPECT_EQ(U8(p.GetDirectory()), "other\\");
  ASSERT_TRUE(p.SetDirectory(u"data\\nco"));  // D:\data\nco exists: "nco" is a folder
  EXPECT_EQ(U8(p.GetDirectory()), "data\\nco\\");
  ASSERT_TRUE(p.SetDirectoryPath(u"D:\\data"));
  EXPECT_EQ(U8(p.GetDirectory()), "data\\");
  ASSERT_TRUE(p.SetDirectoryPath(u"D:\\data\\nco"));
  EXPECT_EQ(U8(p.GetDirectory()), "data\\nco\\");
  // One leading backslash is dropped and a trailing one added. Unlike the last part given to
  // SetDirectory, "sub" is kept although no such folder exists.
  EXPECT_TRUE(p.AppendDirectory(u"\\sub"));
  EXPECT_EQ(U8(p.GetDirectory()), "data\\nco\\sub\\");
  EXPECT_FALSE(p.AppendDirectory(u""));
  EXPECT_FALSE(p.AppendDirectory(u"\\"));

  std::u16string longName(260 - 3 - 4, u'a');  // "D:\" + name + ".txt" = 260
  Path ok;
  EXPECT_TRUE(ok.Set(String(u"D:\\" + longName + u".txt")));
  EXPECT_EQ(ok.GetFullPath().GetLength(), 260u);
  // A refused append leaves the path as it was, whereas a refused Set, below, leaves an empty one.
  EXPECT_FALSE(ok.AppendDirectory(u"x"));
  EXPECT_EQ(ok.GetFullPath().GetLength(), 260u);
  Path tooLong;
  // One letter more than the accepted path, 261 characters in all.
  EXPECT_FALSE(tooLong.Set(String(u"D:\\a" + longName + u".txt")));
  EXPECT_TRUE(tooLong.IsEmpty());
  EXPECT_EQ(tooLong.GetType(), 2);

  p.SetDrive(u"E:\\ignored");
  EXPECT_EQ(U8(p.GetDrive()), "E");
  String s(u"D:\\x");
  EXPECT_EQ(U8(Path::AppendBackslash(s)), "D:\\x\\");
  EXPECT_EQ(U8(Path::AppendBackslash(s)), "D:\\x\\");
}

TEST_F(PathTest, CreatingFoldersLeavesTheCurrentDirectory) {
  ASSERT_TRUE(Path::SetCurrentDirectory(u"D:\\data"));
  String before = Path::GetCurrentDirectory();
  EXPECT_EQ(U8(before), "D:\\data");
  // Another thread relies on the current directory while folders are made.
  std::atomic<bool> stop{false}, moved{false};
  // Comparing the directory afterwards would miss a change that is undone before the call returns;
  // polling during the calls can see it. Until the join, only EXPECT may be used: an ASSERT would
  // leave the test early and destroy a running std::thread, which ends the program.
  std::thread watcher([&] {
    while (!stop)
      if (Path::GetCurrentDirectory() != before) moved = true;
  });
  EXPECT_TRUE(Path::CreateDirectoryRecursive("D:\\data\\one\\two\\three\\"));
  EXPECT_TRUE(Path(u"D:\\data\\nco\\a\\b\\file.txt").CreateDirectories());
  // A folder that already exists counts as success.
  EXPECT_TRUE(Path::CreateDirectoryRecursive("D:\\data\\one"));
  stop = true;
  watcher.join();
  EXPECT_FALSE(moved);
  EXPECT_TRUE(fs::is_directory(D("data/one/two/three")));
  EXPECT_TRUE(fs::is_directory(D("data/nco/a/b")));
  // A plain file in the middle of the path makes the creation fail.
  std::ofstream(D("data/file")) << "x";
  EXPECT_FALSE(Path::CreateDirectoryRecursive("D:\\data\\file\\sub"));
  EXPECT_EQ(Path::GetCurrentDirectory(), before);
}

TEST_F(PathTest, AbsoluteAndRelative) {
  fs::create_directories(D("work/sub"));
  // "workshop" begins with the same letters as the current directory "work" but is not inside it,
  // so a bare prefix comparison would wrongly make its path relative.
  fs::create_directories(D("workshop"));
  ASSERT_TRUE(Path(u"D:\\work\\").SetAsCurrentDirectory());
  Path rel(u"sub\\x.txt");
  EXPECT_TRUE(rel.IsRelative());
  rel.MakeAbsolute();
  EXPECT_EQ(U8(rel.GetFullPath()), "D:\\work\\sub\\x.txt");
  EXPECT_TRUE(rel.MakeRelative());
  EXPECT_EQ(U8(rel.GetFullPath()), "sub\\x.txt");
  Path other(u"D:\\workshop\\y.txt");
  EXPECT_FALSE(other.MakeRelative());
  EXPECT_EQ(U8(other.GetFullPath()), "D:\\workshop\\y.txt");
  EXPECT_FALSE(Path(u"x.txt").MakeRelative());

  EXPECT_TRUE(Path(u"D:\\work\\sub").Exists());
  EXPECT_TRUE(Path(u"D:\\work\\sub").IsDirectory());
  EXPECT_FALSE(Path(u"D:\\work\\none").Exists());
}

TEST_F(PathTest, FindFilesAndSortByCreationTime) {
  for (const char* f : {"h/a.xml", "h/b.XML", "h/c.txt", "h/.profile", "h/ro/d.xml", "h/ro/deep/e.xml"}) {
    fs::create_directories(D(f).parent_path());
    std::ofstream(D(f)) << "x";
  }
  // The search must also enter folders marked read-only; d.xml and e.xml are found only if it
  // does.
  ASSERT_TRUE(SetFileAttributesW(u"D:\\h\\ro", FILE_ATTRIBUTE_READONLY));
  Vo::StringList list;
  list.Add(u"earlier entry");
  // The result is the length of the whole list: the four matches plus the entry that was already
  // there. The loop below starts at 1 to skip that entry.
  EXPECT_EQ(Path::FindFiles(Path(u"D:\\h\\"), u"*.xml", list, true), 5u);
  std::set<std::string> found;
  for (unsigned i = 1; i < list.GetCount(); ++i) found.insert(U8(list.GetAt(i)));
  EXPECT_EQ(found, (std::set<std::string>{"D:\\h\\a.xml", "D:\\h\\b.XML", "D:\\h\\ro\\d.xml",
                                          "D:\\h\\ro\\deep\\e.xml"}));
  Vo::StringList dot;
  // The four are a.xml, b.XML, c.txt and .profile; the folder "ro" is not counted.
  EXPECT_EQ(Path::FindFiles(Path(u"D:\\h\\"), u"*", dot, false), 4u);
  bool hasProfile = false;
  for (unsigned i = 0; i < dot.GetCount(); ++i) hasProfile |= dot.GetAt(i) == u"D:\\h\\.profile";
  EXPECT_TRUE(hasProfile);

  // Creation times: c.txt oldest, then b.XML and a.xml at the same moment.
  auto setCreated = [](const char16_t* name, DWORD high) {
    // Share mode 0 keeps others from opening the file meanwhile, so the handle is closed before
    // the times are read for sorting.
    win32::ScopedHandle h(CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(h.get(), INVALID_HANDLE_VALUE);
    FILETIME t{0, high};
    ASSERT_TRUE(SetFileTime(h.get(), &t, nullptr, nullptr));
    h.reset();
  };
  setCreated(u"D:\\h\\c.txt", 0x01D00000);
  setCreated(u"D:\\h\\b.XML", 0x01D10000);
  setCreated(u"D:\\h\\a.xml", 0x01D10000);
  Vo::StringList in, asc, desc;
  // The missing file is left out of the sorted lists, so four names go in and three come out.
  for (const char16_t* f : {u"D:\\h\\a.xml", u"D:\\h\\missing.xml", u"D:\\h\\b.XML", u"D:\\h\\c.txt"}) in.Add(f);
  Path::SortByCreationTime(in, asc, false);
  Path::SortByCreationTime(in, desc, true);
  ASSERT_EQ(asc.GetCount(), 3u);
  EXPECT_EQ(U8(asc.GetAt(0)), "D:\\h\\c.txt");
  EXPECT_EQ(U8(asc.GetAt(1)), "D:\\h\\a.xml");  // equal times keep the input order
  EXPECT_EQ(U8(asc.GetAt(2)), "D:\\h\\b.XML");
  ASSERT_EQ(desc.GetCount(), 3u);
  // Equal times keep the input order here too, so the descending list is not the ascending one
  // reversed, which would begin with b.XML.
  EXPECT_EQ(U8(desc.GetAt(0)), "D:\\h\\a.xml");
  EXPECT_EQ(U8(desc.GetAt(2)), "D:\\h\\c.txt");
  SetFileAttributesW(u"D:\\h\\ro", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
