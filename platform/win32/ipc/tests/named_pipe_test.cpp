/*
 * Drives the named-pipe calls from both ends and checks the results, the last errors and the bytes
 * that arrive. The server end lives in the test; the client is either a second handle in the same
 * process or the peer program, which sends "ping", waits for a fixed answer and reports its
 * verdict through its exit code. Steps within a test build on each other, since one pipe instance
 * passes through listening, connected, broken and disconnected states. The final test also swaps
 * the calling thread's identity and uses file ownership to see who it was acting as.
 */
#include "win32/named_pipe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "ipc_support.h"
#include "testing/root_fixture.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"
#include "win32/security.h"

using ipc_test::BlockedCall;
using ipc_test::Handle;
using ipc_test::PeerExit;
using ipc_test::StartPeer;
using ipc_test::StartProgram;

namespace {

class NamedPipe : public testing_support::RootTest {};

// Message mode on both the writing and the reading side is what lets the tests expect one message
// per read and ERROR_MORE_DATA for a short buffer; PIPE_WAIT makes the calls block.
constexpr DWORD kMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;

// Opens an existing pipe for both directions. The raw result belongs to the caller, and a failure
// comes back as INVALID_HANDLE_VALUE, not null.
HANDLE OpenClient(const char16_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(NamedPipe, ClientInAnotherProcess) {
  Handle server(CreateNamedPipe(u"\\\\.\\pipe\\dispator_faxpipe", PIPE_ACCESS_DUPLEX, kMode, 1,
                                4096, 4096, 0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE) << GetLastError();
  // The client spells the name with different capitals from the server, so the connection succeeds
  // only if the lookup ignores case.
  Handle client(StartPeer("pipe-client \\\\.\\pipe\\Dispator_FaxPipe"));
  ASSERT_TRUE(ConnectNamedPipe(server, nullptr)) << GetLastError();
  ULONG pid = 0;
  ASSERT_TRUE(GetNamedPipeClientProcessId(server, &pid));
  EXPECT_EQ(pid, GetProcessId(client));
  win32::PeerIdentity peer;
  ASSERT_TRUE(win32::GetPipePeer(server, peer));
  EXPECT_EQ(peer.uid, ::getuid());

  char buf[64];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "ping");
  // The answer is 28 bytes, while the peer reads through a 10-byte buffer: it gets 10, 10 and then
  // 8, the first two with ERROR_MORE_DATA. A different text makes the peer exit with 16.
  std::string answer = std::string(25, 'p') + "ong";
  ASSERT_TRUE(WriteFile(server, answer.data(), answer.size(), &got, nullptr));
  // Waiting for the peer to end first ensures that its pipe end is closed, so the next read meets
  // a broken pipe instead of blocking.
  EXPECT_EQ(PeerExit(client), 0u);
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(DisconnectNamedPipe(server));
}

TEST_F(NamedPipe, InstancesMessagesAndErrors) {
  const char16_t* name = u"\\\\.\\pipe\\veldra.test";
  EXPECT_EQ(OpenClient(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // With no such pipe the wait runs out its one millisecond and reports a timeout, unlike the open
  // above, which fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(WaitNamedPipe(name, 1));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  Handle server(CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, kMode, 1, 0, 0, 0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE);
  // The limit of one instance is already used up by the server, hence busy.
  EXPECT_EQ(CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, kMode, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  DWORD got;
  char buf[8];
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);
  EXPECT_TRUE(WaitNamedPipe(name, NMPWAIT_USE_DEFAULT_WAIT));

  Handle client(OpenClient(name));
  ASSERT_NE(client.get(), INVALID_HANDLE_VALUE);
  // The client opened before this call, yet the first connect still returns TRUE;
  // ERROR_PIPE_CONNECTED is kept for a repeated connect.
  ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
  ULONG pid = 0;
  ASSERT_TRUE(GetNamedPipeClientProcessId(server, &pid));
  EXPECT_EQ(pid, GetCurrentProcessId());

  ASSERT_TRUE(WriteFile(client, "first", 5, &got, nullptr));
  ASSERT_TRUE(WriteFile(client, "second message", 14, &got, nullptr));
  ASSERT_TRUE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "first");  // one message per read, never joined
  // The 14-byte message exceeds the 8-byte buffer: this read fails but still delivers 8 bytes and
  // sets the count, and the next read returns the remaining 6.
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(buf, got), "second m");
  ASSERT_TRUE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "essage");

  // A blocked read ends when its handle is closed in another thread.
  HANDLE raw = client.release();
  // Both start with values that the checks below reject, so they pass only if the read really ran
  // and failed.
  BOOL ok = TRUE;
  DWORD err = 0;
  BlockedCall reader([&] {
    char b[4];
    DWORD n;
    ok = ReadFile(raw, b, sizeof b, &n, nullptr);
    err = GetLastError();
  });
  CloseHandle(raw);
  // The join must come before the checks, because the other thread writes ok and err.
  reader.Join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, ERROR_OPERATION_ABORTED);
  EXPECT_FALSE(WriteFile(server, "x", 1, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);

  // The instance serves the next client after a disconnect.
  ASSERT_TRUE(DisconnectNamedPipe(server));
  Handle next(OpenClient(name));
  ASSERT_NE(next.get(), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
  ASSERT_TRUE(WriteFile(server, "hi", 2, &got, nullptr));
  ASSERT_TRUE(ReadFile(next, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "hi");
}

// The first-instance flag refuses a name that exists; CallNamedPipe opens, transacts and closes,
// and reports a longer answer as ERROR_MORE_DATA with its start.
TEST_F(NamedPipe, FirstInstanceAndCallNamedPipe) {
  const char16_t* name = u"\\\\.\\pipe\\veldra.call";
  char out[4];
  // A non-zero start shows that the failing call itself clears the count.
  DWORD got = 7;
  EXPECT_FALSE(CallNamedPipe(name, (void*)"q", 1, out, sizeof out, &got, 60000));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);  // no server: at once, not after the wait
  EXPECT_EQ(got, 0u);

  const DWORD first = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE;
  // Two instances are allowed, so the second create is refused because of the flag and not because
  // of the limit.
  Handle server(CreateNamedPipe(name, first, kMode, 2, 0, 0, 0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateNamedPipe(name, first, kMode, 2, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The server side needs its own thread, as CallNamedPipe does not return until its request has
  // been answered.
  BlockedCall answer([&] {
    char in[8];
    DWORD n;
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
    ASSERT_TRUE(ReadFile(server, in, sizeof in, &n, nullptr));
    ASSERT_TRUE(WriteFile(server, "answer", 6, &n, nullptr));
  });
  // Six bytes of answer meet a four-byte buffer, so "answ" is kept and the call reports failure.
  EXPECT_FALSE(CallNamedPipe(name, (void*)"q", 1, out, sizeof out, &got, 1000));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(out, got), "answ");
  answer.Join();
}

// A descriptor that is not an access list is refused, not guessed at.
TEST_F(NamedPipe, ForeignDescriptorRefused) {
  win32::PipeAccessList bad;
  bad.tag = 1;
  SECURITY_ATTRIBUTES wrong{sizeof wrong, &bad, FALSE};
  EXPECT_EQ(CreateNamedPipe(u"\\\\.\\pipe\\veldra.acl2", PIPE_ACCESS_DUPLEX, kMode, 1, 0, 0, 0,
                            &wrong),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// A failed stat gives uid_t(-1), which differs from the account ids the test expects, so a missing
// file fails the comparison.
uid_t OwnerOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The server's thread acts for its client: as a client of this account (always), and as a
// client of another account when this process may take its identity (root and setpriv).
TEST_F(NamedPipe, ServerThreadActsForItsClientUntilItReverts) {
  namespace fs = std::filesystem;
  const bool other = ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0;
  // The number must match the --reuid value in the setpriv command below.
  const uid_t client = other ? 65534 : ::getuid();
  fs::permissions(root(), fs::perms(0755));
  const fs::path shared = root() / "shared", mine = root() / "mine.txt";
  fs::create_directories(shared);
  // The acting account has to create files here, so everyone gets write access.
  fs::permissions(shared, fs::perms::all);
  { std::ofstream(mine) << "private"; }
  fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write);
  if (other)
    for (auto p : {root() / "run", root() / "run" / "pipe"}) {
      fs::create_directories(p);
      // Permissions are set explicitly because the umask can narrow those of a newly created
      // directory.
      fs::permissions(p, fs::perms(01777));
    }

  Handle server(CreateNamedPipe(u"\\\\.\\pipe\\acting", PIPE_ACCESS_DUPLEX, kMode, 1, 4096, 4096, 0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE) << GetLastError();
  SetLastError(0);
  EXPECT_FALSE(ImpersonateNamedPipeClient(server));  // nobody connected yet
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_IMPERSONATE);
  // The client of the other account runs through setpriv.
  Handle peer(other ? StartProgram("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"" VELDRA_IPC_PEER
                                   "\" pipe-client \\\\.\\pipe\\acting")
                    : StartPeer("pipe-client \\\\.\\pipe\\acting"));
  ASSERT_TRUE(ConnectNamedPipe(server, nullptr)) << GetLastError();
  char buf[64];
  DWORD got = 0;
  // The client now blocks until its answer is written at the end of the test, which keeps it
  // connected throughout the identity checks.
  ASSERT_TRUE(ReadFile(server, buf, sizeof buf, &got, nullptr));

  // A thread of the process that runs meanwhile (started before: a thread started while acting
  // would begin with the acting identity, as Linux threads inherit their creator's).
  std::promise<void> acting;
  uid_t otherThreadFile = 0;
  std::thread beside([&, started = acting.get_future().share()] {
    // The wait ends while the main thread is still acting, and that thread joins this one before
    // reverting, so the two identities are certain to overlap.
    started.wait();
    { std::ofstream(shared / "beside.txt") << "x"; }
    otherThreadFile = OwnerOf(shared / "beside.txt");
    EXPECT_FALSE(win32::ImpersonatedAccount().has_value());
  });
  ASSERT_TRUE(ImpersonateNamedPipeClient(server)) << GetLastError();
  EXPECT_EQ(win32::ImpersonatedAccount(), std::optional<unsigned>(client));
  { std::ofstream(shared / "acting.txt") << "x"; }
  // Opening the file must happen while acting; the result is stored and judged after the revert.
  const bool privateReadable = std::ifstream(mine).good();
  acting.set_value();
  beside.join();
  EXPECT_TRUE(RevertToSelf());
  EXPECT_FALSE(win32::ImpersonatedAccount().has_value());
  { std::ofstream(shared / "self.txt") << "x"; }

  EXPECT_EQ(OwnerOf(shared / "acting.txt"), client);
  EXPECT_EQ(otherThreadFile, ::geteuid());  // the process's other threads stay themselves
  EXPECT_EQ(OwnerOf(shared / "self.txt"), ::geteuid());
  EXPECT_EQ(privateReadable, !other);  // another account may not read this one's private file
  EXPECT_TRUE(RevertToSelf());         // acting for nobody: nothing to end

  const std::string answer = std::string(25, 'p') + "ong";
  ASSERT_TRUE(WriteFile(server, answer.data(), answer.size(), &got, nullptr));
  EXPECT_EQ(PeerExit(peer), 0u);
}

}  // namespace
