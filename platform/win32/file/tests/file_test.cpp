/*
 * Tests for CreateFileW and the calls on the handles it returns: share modes, creation
 * dispositions, the file pointer, times, delete on close and read-only files. Open wraps
 * CreateFileW with shorter arguments, and most tests pair a first opener with a second one or with
 * a path-based call that must be refused. Sharing is checked inside one thread, between racing
 * threads and across fork, because every open counts as an opener of its own.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/file.h"
#include "win32/file_system.h"

namespace fs = std::filesystem;

namespace {

class File : public testing_support::RootTest {};

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

// OPEN_ALWAYS as the default creates the file when needed, so the share tests need no set-up.
HANDLE Open(const char16_t* name, DWORD access, DWORD share, DWORD disp = OPEN_ALWAYS,
            DWORD flags = 0) {
  return CreateFileW(name, access, share, nullptr, disp, flags, nullptr);
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(File, ShareModesBetweenOpeners) {
  // a1 and s1 are access and sharing of the first opener, a2 and s2 those of the second. The check
  // runs both ways: {W, SR, R, SR} fails although the first allows reading, because the second
  // does not tolerate the first one's writing. An opener that uses no governed right neither
  // denies anything nor is denied, as in {0, 0, RW, 0}.
  struct Case {
    DWORD a1, s1, a2, s2;
    bool ok;
  } cases[] = {
      {R, SR, R, SR, true},          {R, SR, W, SR | SW, false},   {R, SR | SW, W, SR | SW, true},
      {W, SR, R, SR | SW, true},     {W, SR, R, SR, false},        {W, 0, R, SR | SW | SD, false},
      {RW, SR | SW, RW, SR | SW, true}, {R, 0, R, SR, false},      {R, SR, DELETE, SR | SW | SD, false},
      {R, SR | SD, DELETE, SR | SW | SD, true}, {0, 0, RW, 0, true}, {R, SR, FILE_READ_ATTRIBUTES, 0, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    HANDLE a = Open(u"C:\\shared.txt", c.a1, c.s1);
    ASSERT_NE(a, INVALID_HANDLE_VALUE) << i;
    // The other spelling must reach the same file and so the same locks.
    HANDLE b = Open(u"c:\\SHARED.TXT", c.a2, c.s2);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.ok) << "case " << i;
    if (b == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << "case " << i;
    else
      CloseHandle(b);
    CloseHandle(a);
    ++i;
  }
  // After the last close, anyone may open again.
  HANDLE a = Open(u"C:\\shared.txt", RW, 0);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  CloseHandle(a);
}

// Exclusive openers racing on one file (each open is its own lock owner, as another process
// would be): never two inside at once, and the lock files are gone after the last close.
TEST_F(File, ExclusiveOpenersNeverOverlap) {
  // `entered` guards against an empty success: without it the test would pass if every open were
  // refused.
  std::atomic<int> inside{0}, overlaps{0}, entered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        HANDLE h = Open(u"C:\\race.txt", RW, 0);
        if (h == INVALID_HANDLE_VALUE) {
          EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
          continue;
        }
        // The increment returns the new count atomically, so anything but 1 means that another
        // thread is between its open and its close.
        if (++inside != 1) ++overlaps;
        ++entered;
        // Must come before CloseHandle. As soon as the handle is closed another thread may enter,
        // and a late decrement would count as an overlap.
        --inside;
        CloseHandle(h);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_GT(entered, 0);
  fs::path locks = root() / "run" / "files";
  // The folder may be missing or empty, but no lock file may be left in it.
  EXPECT_TRUE(!fs::exists(locks) || fs::is_empty(locks));
}

// The share check has to come before the truncation that CREATE_ALWAYS asks for; otherwise a
// refused opener would still destroy the content.
TEST_F(File, RefusedOpenerDoesNotTruncate) {
  HANDLE a = Open(u"C:\\keep.txt", RW, SR, CREATE_ALWAYS);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  // Seven bytes, without the terminator, to match the comparison at the end.
  ASSERT_TRUE(WriteFile(a, "content", 7, &n, nullptr));
  EXPECT_EQ(Open(u"C:\\keep.txt", W, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // `a` shares reading only, which also denies deletion, and a rename counts as one.
  EXPECT_FALSE(DeleteFileW(u"C:\\keep.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(u"C:\\keep.txt", u"C:\\other.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(a);
  EXPECT_EQ(Slurp(root() / "drive_c" / "keep.txt"), "content");
}

// A child process tries to open what the parent holds; its exit code is the last error.
int ChildOpenError(const char16_t* name, DWORD access, DWORD share) {
  pid_t pid = fork();
  if (pid == 0) {
    HANDLE h = CreateFileW(name, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    // _exit skips the exit handlers and stream buffers inherited from the parent. An exit status
    // keeps only 8 bits, which is enough for ERROR_SHARING_VIOLATION (32).
    _exit(h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 is no error code in use here, so a child killed by a signal fails the comparison.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same rules across fork: the child's own open counts as a new opener although it inherited
// the parent's descriptors. The parent must create the file first, since the child uses
// OPEN_EXISTING.
TEST_F(File, ShareModesBetweenProcesses) {
  HANDLE a = Open(u"C:\\locked.xml", W, SR, CREATE_ALWAYS);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ChildOpenError(u"C:\\locked.xml", W, SR | SW), static_cast<int>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(ChildOpenError(u"C:\\locked.xml", R, SR | SW), 0);
  CloseHandle(a);
  EXPECT_EQ(ChildOpenError(u"C:\\locked.xml", W, SR | SW), 0);
}

// Runs each disposition against a missing and an existing file. CREATE_ALWAYS and OPEN_ALWAYS
// succeed on an existing file but still report ERROR_ALREADY_EXISTS; the other successes must
// reset the last error to NO_ERROR.
TEST_F(File, Dispositions) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool ok;
    DWORD error;       // last error after the call
    std::string after; // content afterwards ("" = empty or missing)
  } cases[] = {
      {CREATE_NEW, false, true, NO_ERROR, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, NO_ERROR, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
      {OPEN_EXISTING, true, true, NO_ERROR, "old"},
      {OPEN_ALWAYS, false, true, NO_ERROR, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
      {TRUNCATE_EXISTING, true, true, NO_ERROR, ""},
  };
  fs::path p = root() / "drive_c" / "d.txt";
  for (const auto& c : cases) {
    // Each case starts without the file, whatever the case before left behind.
    fs::remove(p);
    if (c.exists) std::ofstream(p) << "old";
    HANDLE h = Open(u"C:\\d.txt", RW, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok) << c.disposition << "/" << c.exists;
    // Read before CloseHandle, which could change the last error.
    EXPECT_EQ(GetLastError(), c.error) << c.disposition << "/" << c.exists;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(Slurp(p), c.after) << c.disposition << "/" << c.exists;
  }
  // Even a creating disposition makes no parent folders.
  EXPECT_EQ(Open(u"C:\\missing\\x.txt", RW, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Follows one file through writing, seeking, growing and shrinking. Each step depends on where the
// previous one left the file pointer.
TEST_F(File, ReadWritePointerSizeAndEnd) {
  HANDLE h = Open(u"C:\\io.bin", RW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, 3, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "234");
  // One before the end of 10 bytes is 9, so the next read gets a single byte although 16 are asked
  // for.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 1u);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  // The pointer stands at 10, so moving by -20 would give -10; the call must refuse that.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

  LARGE_INTEGER big, pos;
  big.QuadPart = 5LL << 30;  // beyond 4 GiB: the high part carries it
  ASSERT_TRUE(SetFilePointerEx(h, big, &pos, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD high = 0;
  // 5 GiB is 4 GiB + 1 GiB: the high part is 1 and the low part 1 << 30.
  EXPECT_EQ(GetFileSize(h, &high), 1u << 30);
  EXPECT_EQ(high, 1u);
  LONG hi = 0;
  // `hi` supplies the upper half of the distance, so this seeks to 4 exactly, and SetEndOfFile
  // then cuts the file to "0123".
  EXPECT_EQ(SetFilePointer(h, 4, &hi, FILE_BEGIN), 4u);
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 4);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(Slurp(root() / "drive_c" / "io.bin"), "0123");

  HANDLE ro = Open(u"C:\\io.bin", R, SR, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(ro);
  // Nothing is opened after the close, so the old handle value cannot have been given out again.
  EXPECT_FALSE(ReadFile(ro, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(File, TimesAndDeleteOnClose) {
  HANDLE h = Open(u"C:\\t.txt", RW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME c{}, w{}, set{};
  set.dwHighDateTime = 0x01D00000;  // some day in 2014
  // A null pointer leaves that time alone; here the access time is skipped. The low half is zero
  // and must come back as zero.
  ASSERT_TRUE(SetFileTime(h, &set, nullptr, &set));
  ASSERT_TRUE(GetFileTime(h, &c, nullptr, &w));
  EXPECT_EQ(c.dwHighDateTime, set.dwHighDateTime);
  EXPECT_EQ(w.dwHighDateTime, set.dwHighDateTime);
  EXPECT_EQ(w.dwLowDateTime, set.dwLowDateTime);
  CloseHandle(h);

  // Delete on close makes this opener use the delete right, so a later opener that does not share
  // deletion conflicts with it, even though both only read.
  h = Open(u"C:\\t.txt", R, SR | SD, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(u"C:\\t.txt", R, SR), INVALID_HANDLE_VALUE);  // must share delete
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  EXPECT_FALSE(fs::exists(root() / "drive_c" / "t.txt"));
}

TEST_F(File, ReadOnlyAndFolders) {
  // The read-only attribute applies to later openers; the call that creates the file still gets
  // its write handle.
  HANDLE h = Open(u"C:\\ro.txt", W, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Archive is added to the attributes asked for.
  EXPECT_EQ(GetFileAttributesW(u"C:\\ro.txt"),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  // No handle is open any more, so the refusal comes from the attribute: access denied, not a
  // sharing violation.
  EXPECT_EQ(Open(u"C:\\ro.txt", W, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(u"C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  ASSERT_TRUE(CreateDirectoryW(u"C:\\dir", nullptr));
  // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS; the handle then serves for metadata such
  // as times.
  EXPECT_EQ(Open(u"C:\\dir", R, SR, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  h = Open(u"C:\\dir", R, SR, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME w;
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &w));
  CloseHandle(h);
}

}  // namespace
