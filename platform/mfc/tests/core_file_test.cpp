/*
 * Tests CFile on named files and CMemFile on memory blocks. FileCause turns a thrown
 * CFileException into its cause, so failures can be compared as plain values. Files are closed by
 * leaving a block before a later step reopens, renames or queries them, because an open handle
 * would affect sharing and the reported state. The memory tests follow who owns the block: the
 * file, or the caller after Detach or when the caller supplied it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "afx.h"
#include "testing/root_fixture.h"
#include "win32/errors.h"

namespace {

class FileTest : public testing_support::RootTest {};

// Runs fn and answers the cause of the CFileException it threw, or -1.
template <class Fn>
int FileCause(Fn&& fn) {
  try {
    fn();
  } catch (CFileException* e) {
    // MFC throws exceptions by pointer, so the cause is saved before Delete releases the object.
    const int cause = e->m_cause;
    e->Delete();
    return cause;
  }
  return -1;
}

TEST_F(FileTest, OpenModesReadWriteSeekAndLength) {
  {
    CFile f(u"C:\\data.bin", CFile::modeCreate | CFile::modeWrite);
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    EXPECT_EQ(f.GetFileName(), u"data.bin");
    EXPECT_EQ(f.GetFileTitle(), u"data");
    EXPECT_EQ(f.GetFilePath(), u"C:\\data.bin");
  }
  {
    // modeNoTruncate keeps the contents of an existing file.
    CFile f(u"C:\\data.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite);
    EXPECT_EQ(f.GetLength(), 11u);
    // Five bytes before the end of an 11-byte file is offset 6, where "world" begins.
    EXPECT_EQ(f.Seek(-5, CFile::end), 6u);
    // The zeroed buffer is larger than the remaining data, so the short read still leaves a
    // terminated string.
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 5u);  // short at the end of the file
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    f.SetLength(5);
    EXPECT_EQ(f.GetLength(), 5u);
    f.Close();
    EXPECT_EQ(f.m_hFile, CFile::hFileNull);
  }
  CFile f;
  CFileException error;
  // With an exception object passed in, Open reports failure by returning false and filling that
  // object. The constructor, tried at the end of this test, has no return value and throws
  // instead.
  EXPECT_FALSE(f.Open(u"C:\\missing.bin", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(error.m_strFileName, u"C:\\missing.bin");
  WCHAR message[200];
  EXPECT_TRUE(error.GetErrorMessage(message, 200));
  EXPECT_EQ(CString(message), u"C:\\missing.bin was not found.");
  EXPECT_EQ(FileCause([] { CFile g(u"C:\\missing.bin", CFile::modeRead); }), CFileException::fileNotFound);
}

TEST_F(FileTest, ShareModesAreEnforced) {
  // Stays open for the whole test. It lets others read but not write, so the second case is
  // refused for its access mode, and the third because exclusive use conflicts with this open
  // handle.
  CFile writer(u"C:\\shared.bin", CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite);
  struct Case {
    UINT flags;
    int cause;
  } cases[] = {
      {CFile::modeRead | CFile::shareDenyNone, -1},
      {CFile::modeWrite | CFile::shareDenyNone, CFileException::sharingViolation},
      {CFile::modeRead | CFile::shareExclusive, CFileException::sharingViolation},
  };
  for (const Case& c : cases) {
    // The file opened in the lambda closes when the lambda ends, so one case cannot disturb the
    // next.
    EXPECT_EQ(FileCause([&] { CFile other(u"C:\\shared.bin", c.flags); }), c.cause) << std::hex << c.flags;
  }
}

TEST_F(FileTest, StatusRenameAndRemove) {
  {
    CFile f(u"C:\\old.txt", CFile::modeCreate | CFile::modeWrite);
    f.Write("abc", 3);
  }
  CFileStatus status;
  ASSERT_TRUE(CFile::GetStatus(u"C:\\old.txt", status));
  EXPECT_EQ(status.m_size, 3u);
  EXPECT_EQ(CString(status.m_szFullName), u"C:\\old.txt");
  EXPECT_GT(status.m_mtime.GetTime(), 0);
  CFile::Rename(u"C:\\old.txt", u"C:\\new.txt");
  // For a missing file GetStatus returns false, while Rename and Remove throw.
  EXPECT_FALSE(CFile::GetStatus(u"C:\\old.txt", status));
  EXPECT_EQ(FileCause([] { CFile::Rename(u"C:\\old.txt", u"C:\\other.txt"); }), CFileException::fileNotFound);
  CFile::Remove(u"C:\\new.txt");
  EXPECT_EQ(FileCause([] { CFile::Remove(u"C:\\new.txt"); }), CFileException::fileNotFound);
}

TEST(MemFile, GrowsAttachesAndDetaches) {
  CMemFile grow(4);
  grow.Write("0123456789", 10);
  // Ten bytes are written, so seeking to 12 leaves a gap at offsets 10 and 11, and the next byte
  // makes the length 13.
  grow.Seek(12, CFile::begin);
  grow.Write("x", 1);  // the gap is zero-filled
  EXPECT_EQ(grow.GetLength(), 13u);
  // Detach hands the block to the caller, who releases it with free, and leaves the file empty.
  BYTE* block = grow.Detach();
  EXPECT_EQ(block[10], 0);
  EXPECT_EQ(block[12], 'x');
  std::free(block);
  EXPECT_EQ(grow.GetLength(), 0u);

  // A fixed block is the file; writing past its end throws and leaves it as it was.
  BYTE fixed[4] = {'a', 'b', 'c', 'd'};
  // Without a growth size the file cannot extend the block. Three bytes from offset 2 would end at
  // 5, past the 4 available, and not even the two that fit may be written.
  CMemFile f(fixed, sizeof fixed);
  EXPECT_EQ(f.GetLength(), 4u);
  f.Seek(2, CFile::begin);
  try {
    f.Write("xyz", 3);
    FAIL() << "wrote past a fixed block";
  } catch (CMemoryException* e) {
    e->Delete();
  }
  EXPECT_EQ(std::memcmp(fixed, "abcd", 4), 0);
  try {
    f.Seek(-1, CFile::begin);
    FAIL() << "seeked before the start";
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::badSeek);
    e->Delete();
  }

  // A growable attached block holds the file while it fits; when outgrown, the file moves to a
  // block of its own and the caller's block stays the caller's.
  BYTE caller[2] = {'q', 'q'};
  CMemFile g(caller, sizeof caller, 8);
  g.Write("1", 1);
  EXPECT_EQ(caller[0], '1');
  // One byte is in use and four more make five, which exceeds the two-byte block. The data moves
  // to new memory, so caller[1] keeps its 'q', and the earlier '1' must move along.
  g.Write("2345", 4);
  EXPECT_EQ(caller[1], 'q');
  g.SeekToBegin();
  char back[6] = {};
  EXPECT_EQ(g.Read(back, 5), 5u);
  EXPECT_STREQ(back, "12345");
}

}  // namespace
