/*
 * Exercises mailslots and anonymous pipes through the Win32 calls: message boundaries, name
 * conflicts, timeouts, the end of data, and what a close does to a call blocked on the same
 * handle. Where a peer process writes, its exit is awaited first, so its messages are already
 * queued when the test looks. Blocking calls mostly run in a BlockedCall, whose constructor
 * returns once the thread sleeps, so the CloseHandle after it meets a call under way. Result and
 * last error are captured inside that thread and read after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ipc_support.h"
#include "testing/root_fixture.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"
#include "win32/mailslot.h"
#include "win32/pipe.h"

using ipc_test::BlockedCall;
using ipc_test::Handle;
using ipc_test::PeerExit;
using ipc_test::StartPeer;

namespace {

class Mailslot : public testing_support::RootTest {};

HANDLE OpenSlot(const char16_t* name) {
  return CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The peer queues messages of 4000, 12, 5 and 0 bytes, and the test reads them back in that order
// through a 12-byte buffer.
TEST_F(Mailslot, OversizedMessageIsReportedAndTheNextOneRead) {
  Handle slot(CreateMailslot(u"\\\\.\\mailslot\\tpx", 0, MAILSLOT_WAIT_FOREVER, nullptr));
  ASSERT_NE(slot.get(), INVALID_HANDLE_VALUE) << GetLastError();
  Handle writer(StartPeer("write \\\\.\\mailslot\\TPX 4000 12 5 0"));  // names ignore case
  ASSERT_EQ(PeerExit(writer), 0u);

  DWORD next = 0, count = 0, timeout = 0;
  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, &timeout));
  EXPECT_EQ(next, 4000u);
  // One is expected although four messages wait, so a caller cannot take this count as the length
  // of the queue.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(timeout, MAILSLOT_WAIT_FOREVER);

  unsigned char buf[12];
  // Starts at a value no read here returns, so the 0 checked below proves that the failed read
  // stored it.
  DWORD got = 99;
  // The failing read also removes the 4000-byte message; otherwise the next read would fail in the
  // same way instead of returning 12 bytes.
  EXPECT_FALSE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(ReadFile(slot, buf, sizeof buf, &got, nullptr)) << GetLastError();
  ASSERT_EQ(got, 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[i], i);
  ASSERT_TRUE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 5u);  // boundaries kept: the next message is not joined on
  ASSERT_TRUE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(got, 0u);  // an empty message is a message

  ASSERT_TRUE(GetMailslotInfo(slot, nullptr, &next, &count, nullptr));
  // An empty queue has its own marker, since a size of 0 would mean a waiting empty message.
  EXPECT_EQ(next, MAILSLOT_NO_MESSAGE);
  EXPECT_EQ(count, 0u);
  // The slot was made to wait forever, so the timeout must change before a read of the empty
  // queue, or the test would hang.
  ASSERT_TRUE(SetMailslotInfo(slot, 0));
  EXPECT_FALSE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  ASSERT_TRUE(SetMailslotInfo(slot, 20));
  EXPECT_FALSE(ReadFile(slot, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
}

TEST_F(Mailslot, NamesServersAndClients) {
  EXPECT_EQ(OpenSlot(u"\\\\.\\mailslot\\tpx"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  {
    Handle slot(CreateMailslot(u"\\\\.\\mailslot\\tpx", 0, 0, nullptr));
    ASSERT_NE(slot.get(), INVALID_HANDLE_VALUE);
    // The first server still holds the name, so a second one is refused rather than joined to it.
    EXPECT_EQ(CreateMailslot(u"\\\\.\\mailslot\\tpx", 0, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    Handle client(OpenSlot(u"\\\\.\\mailslot\\tpx"));
    ASSERT_NE(client.get(), INVALID_HANDLE_VALUE);
    DWORD n = 0;
    unsigned char buf[16];
    EXPECT_FALSE(ReadFile(client, buf, sizeof buf, &n, nullptr));  // write-only end
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(WriteFile(slot, "x", 1, &n, nullptr));  // read-only end
    EXPECT_TRUE(WriteFile(client, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_TRUE(ReadFile(slot, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "hello");
  }
  // The closed server's name is free again.
  Handle again(CreateMailslot(u"\\\\.\\mailslot\\tpx", 0, 0, nullptr));
  EXPECT_NE(again.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateMailslot(u"\\\\.\\mailbox\\tpx", 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  // The slot held by "again" exists at this point, so the refusal comes from the arguments and not
  // from a missing server.
  EXPECT_EQ(CreateFileW(u"\\\\.\\mailslot\\tpx", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(Mailslot, ClosingTheHandleEndsABlockedRead) {
  Handle slot(CreateMailslot(u"\\\\.\\mailslot\\tpx", 0, MAILSLOT_WAIT_FOREVER, nullptr));
  // Taken from its owner, because the test closes the handle itself and the owner must not close
  // it again.
  HANDLE h = slot.release();
  // Both start at values the checks below reject, so they pass only if the read really failed in
  // the thread.
  BOOL ok = TRUE;
  DWORD err = 0;
  BlockedCall reader([&] {
    unsigned char buf[12];
    DWORD got;
    ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
    err = GetLastError();
  });
  EXPECT_TRUE(CloseHandle(h));
  reader.Join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ERROR_OPERATION_ABORTED);
}

class Pipe : public testing_support::RootTest {};

TEST_F(Pipe, ShortReadsPeekAndBrokenEnds) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 16384));
  Handle rh(r), wh(w);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(w, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  // Access is checked even for a null buffer and no bytes, so a zero-length read of the write end
  // still fails.
  EXPECT_FALSE(ReadFile(w, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  char peek[4];
  DWORD avail = 0, left = 7;
  // The peek copies 4 of the 10 bytes and removes none: the read that follows still gets all ten.
  // A byte pipe has no message remainder, so "left" goes from 7 to 0.
  ASSERT_TRUE(PeekNamedPipe(r, peek, sizeof peek, &n, &avail, &left));
  EXPECT_EQ(std::string(peek, n), "0123");
  EXPECT_EQ(avail, 10u);
  EXPECT_EQ(left, 0u);

  char buf[100];
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "0123456789");  // what is there, not what was asked for

  // A large write goes through in pieces while the other side reads.
  std::vector<char> big(200000, 'z');
  // The 200000 bytes far exceed the 16384 asked for, so writing on this thread would block with
  // nobody left to read.
  std::thread writer([&] {
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(w, big.data(), big.size(), &done, nullptr));
    EXPECT_EQ(done, big.size());
  });
  std::size_t total = 0;
  while (total < big.size() && ReadFile(r, buf, sizeof buf, &n, nullptr)) total += n;
  writer.join();
  EXPECT_EQ(total, big.size());

  // Closes the only write end. The pipe was drained above, so the read and the peek find the end
  // and not leftover data.
  CloseHandle(wh.release());
  EXPECT_FALSE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_FALSE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

  // r and w now name a second pipe, while rh still owns the read end of the first.
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
  CloseHandle(r);
  Handle w2(w);
  EXPECT_FALSE(WriteFile(w2, "x", 1, &n, nullptr));  // no reader left; no SIGPIPE either
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
}

// The write end stays open in wh, so the read can end only through the close of its own handle and
// not as a broken pipe.
TEST_F(Pipe, ClosingAHandleEndsABlockedRead) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 16384));
  Handle wh(w);
  BOOL ok = TRUE;
  DWORD err = 0;
  BlockedCall reader([&] {
    char buf[8];
    DWORD got;
    ok = ReadFile(r, buf, sizeof buf, &got, nullptr);
    err = GetLastError();
  });
  EXPECT_TRUE(CloseHandle(r));
  reader.Join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ERROR_OPERATION_ABORTED);
}

TEST_F(Pipe, ClosingAHandleEndsABlockedWriteAndRepeatedReads) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 4096));
  Handle rh(r);
  // One MiB against a 4096-byte pipe that nobody reads: the write takes a part, then blocks.
  std::vector<char> big(1 << 20, 'w');
  BOOL ok = TRUE;
  DWORD err = 0, done = 0;
  BlockedCall writer([&] {
    ok = WriteFile(w, big.data(), static_cast<DWORD>(big.size()), &done, nullptr);
    err = GetLastError();
  });
  EXPECT_TRUE(CloseHandle(w));
  writer.Join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ERROR_OPERATION_ABORTED);
  // The count is stored for an aborted write too, and it falls short of the full size.
  EXPECT_LT(done, big.size());

  // A close that comes while the reader is about to block must still end its read (a close
  // before the read even looked the handle up makes the handle unknown instead).
  for (int i = 0; i < 20; ++i) {
    HANDLE r2, w2;
    ASSERT_TRUE(CreatePipe(&r2, &w2, nullptr, 0));
    Handle wh2(w2);
    // Shows only that the thread runs, not that it sleeps. The close may thus land before, during
    // or after the handle lookup, a spread that BlockedCall would hide.
    std::atomic<bool> started{false};
    std::thread reader([&] {
      char buf[8];
      DWORD got;
      started = true;
      ok = ReadFile(r2, buf, sizeof buf, &got, nullptr);
      err = GetLastError();
    });
    while (!started) std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(r2));
    reader.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(err == ERROR_OPERATION_ABORTED || err == ERROR_INVALID_HANDLE) << err;
  }
}

// A held write end: writes that never wait take what fits (nothing once the pipe is full) and the
// room check agrees; a close ends a waiting write, and the reader sees the end only once the
// writer lets the end go.
TEST_F(Pipe, HeldWriteEndWritesWithoutWaitingAndKeepsThePipeOpenUntilReleased) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 16384));
  Handle rh(r);
  win32::PipeWriter writer;
  EXPECT_FALSE(writer.Hold(nullptr));
  ASSERT_TRUE(writer.Hold(w));
  ASSERT_TRUE(writer.writes_now());
  // Asked while the pipe is empty, so that the same question after the drain below has a known
  // answer to return to.
  EXPECT_TRUE(writer.Takes(8192));
  std::vector<char> big(40000, 'n');
  std::size_t first = 0, second = 0;
  ASSERT_TRUE(writer.WriteNow(big.data(), big.size(), first));
  EXPECT_GT(first, 0u);
  EXPECT_LE(first, 16384u);
  ASSERT_TRUE(writer.WriteNow(big.data(), big.size(), second));
  EXPECT_EQ(second, 0u);  // full: nothing, at once
  EXPECT_FALSE(writer.Takes(1));

  // Sized to what the first write took, so the loop drains the pipe exactly and never blocks for
  // more.
  std::vector<char> got(first);
  std::size_t have = 0;
  DWORD n = 0;
  while (have < first && ReadFile(r, got.data() + have, static_cast<DWORD>(first - have), &n, nullptr)) have += n;
  EXPECT_EQ(have, first);
  EXPECT_TRUE(writer.Takes(8192));

  BOOL ok = TRUE;
  DWORD err = 0, done = 0;
  {
    // The pipe is empty again, but 40000 bytes do not fit, so the write sleeps with part of its
    // data delivered. The inner scope matters: the destructor joins the thread before ok, err and
    // done are read.
    BlockedCall blocked([&] {
      ok = writer.Write(big.data(), static_cast<DWORD>(big.size()), &done);
      err = GetLastError();
    });
    EXPECT_TRUE(CloseHandle(w));
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ERROR_OPERATION_ABORTED);
  std::size_t more = 0;
  // The writer still holds the end, yet closing the handle has ended its use for writing, even
  // with nothing blocked.
  EXPECT_FALSE(writer.WriteNow("x", 1, more));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

  // What the waiting write took is there; the pipe ends only with the release.
  std::vector<char> rest(done);
  have = 0;
  while (have < done && ReadFile(r, rest.data() + have, static_cast<DWORD>(done - have), &n, nullptr)) have += n;
  EXPECT_EQ(have, done);
  EXPECT_EQ(win32::WaitForPipeData(r, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // no data, not ended
  writer.Release();
  EXPECT_FALSE(writer.held());
  char c;
  EXPECT_FALSE(ReadFile(r, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
}

TEST_F(Pipe, DuplicateInThisProcess) {
  HANDLE r, w;
  ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 16384));
  Handle rh(r);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), w, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  // The copy needs a value of its own, or the CloseHandle check below would close the copy instead
  // of failing.
  EXPECT_NE(copy, w);
  EXPECT_FALSE(CloseHandle(w));  // closed by the duplication
  DWORD n;
  char buf[4];
  ASSERT_TRUE(WriteFile(copy, "ab", 2, &n, nullptr));
  HANDLE second = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &second, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  CloseHandle(copy);
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(WriteFile(second, "c", 1, &n, nullptr));  // still open through the second handle
  CloseHandle(second);
  // The "c" written before the last write handle closed is still delivered; only the read after it
  // reports the broken pipe.
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_FALSE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

  win32::PeerIdentity peer;
  EXPECT_FALSE(win32::GetPipePeer(r, peer));  // made here: no other process behind it
  EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
  ASSERT_TRUE(win32::GetProcessIdentity(GetCurrentProcessId(), peer));
  EXPECT_EQ(peer.uid, ::getuid());
  EXPECT_FALSE(peer.userName.empty());
}

}  // namespace
