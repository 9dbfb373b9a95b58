#include "win32/named_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ipc_support.h"
#include "testing/root_fixture.h"
#include "win32/duplicate_handle.h"
#include "win32/file.h"

using ipc_test::BlockedCall;
using ipc_test::Handle;
using ipc_test::PeerExit;
using ipc_test::StartPeer;

namespace {

class NamedPipe : public testing_support::RootTest {};

constexpr DWORD kMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;

HANDLE OpenClient(const char16_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(NamedPipe, ClientInAnotherProcess) {
  Handle server(CreateNamedPipe(u"\\\\.\\pipe\\dispator_faxpipe", PIPE_ACCESS_DUPLEX, kMode, 1,
                                4096, 4096, 0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE) << GetLastError();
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
  std::string answer = std::string(25, 'p') + "ong";
  ASSERT_TRUE(WriteFile(server, answer.data(), answer.size(), &got, nullptr));
  EXPECT_EQ(PeerExit(client), 0u);
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_TRUE(DisconnectNamedPipe(server));
}

TEST_F(NamedPipe, InstancesMessagesAndErrors) {
  const char16_t* name = u"\\\\.\\pipe\\veldra.test";
  EXPECT_EQ(OpenClient(name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(WaitNamedPipe(name, 1));
  EXPECT_EQ(GetLastError(), ERROR_SEM_TIMEOUT);
  EXPECT_EQ(CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

  Handle server(CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, kMode, 1, 0, 0, 0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateNamedPipe(name, PIPE_ACCESS_DUPLEX, kMode, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  DWORD got;
  char buf[8];
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);
  EXPECT_TRUE(WaitNamedPipe(name, NMPWAIT_USE_DEFAULT_WAIT));

  Handle client(OpenClient(name));
  ASSERT_NE(client.get(), INVALID_HANDLE_VALUE);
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
  EXPECT_FALSE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(std::string(buf, got), "second m");
  ASSERT_TRUE(ReadFile(server, buf, sizeof buf, &got, nullptr));
  EXPECT_EQ(std::string(buf, got), "essage");

  // A blocked read ends when its handle is closed in another thread.
  HANDLE raw = client.release();
  BOOL ok = TRUE;
  DWORD err = 0;
  BlockedCall reader([&] {
    char b[4];
    DWORD n;
    ok = ReadFile(raw, b, sizeof b, &n, nullptr);
    err = GetLastError();
  });
  CloseHandle(raw);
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
  DWORD got = 7;
  EXPECT_FALSE(CallNamedPipe(name, (void*)"q", 1, out, sizeof out, &got, 60000));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);  // no server: at once, not after the wait
  EXPECT_EQ(got, 0u);

  const DWORD first = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE;
  Handle server(CreateNamedPipe(name, first, kMode, 2, 0, 0, 0, nullptr));
  ASSERT_NE(server.get(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateNamedPipe(name, first, kMode, 2, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  BlockedCall answer([&] {
    char in[8];
    DWORD n;
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
    ASSERT_TRUE(ReadFile(server, in, sizeof in, &n, nullptr));
    ASSERT_TRUE(WriteFile(server, "answer", 6, &n, nullptr));
  });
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
