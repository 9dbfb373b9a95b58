/*
 * Exercises the Winsock layer with real loopback sockets: error codes after failed calls, sending
 * to a closed peer, non-blocking reads, and the local address lookup. The fixture runs WSAStartup
 * before each of its tests, which the closed-peer test depends on because startup is what ignores
 * SIGPIPE. The table test needs no sockets and uses no fixture.
 */
#include "win32/winsock.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
  }
  // A listening TCP socket on a free loopback port.
  SOCKET Listen(sockaddr_in& addr) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is still 0 here, so the kernel picks a free one; getsockname below writes it into
    // addr for the tests to connect to.
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(s, 5), 0);
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    return s;
  }
};

TEST_F(WinsockTest, FailedCallsReportWinsockCodes) {
  sockaddr_in addr;
  SOCKET l = Listen(addr);
  closesocket(l);  // nothing listens on the port any more
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(c, INVALID_SOCKET);
  EXPECT_EQ(connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNREFUSED));
  closesocket(c);

  // The descriptor is already closed, so close fails with EBADF, which the table maps to
  // WSAENOTSOCK.
  EXPECT_EQ(closesocket(c), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAENOTSOCK));

  // A set code passes through errno and back: WSAETIMEDOUT is stored as ETIMEDOUT. The 0 below
  // checks that clearing works too.
  WSASetLastError(static_cast<int>(WSAETIMEDOUT));
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAETIMEDOUT));
  WSASetLastError(0);
  EXPECT_EQ(WSAGetLastError(), 0);
}

TEST_F(WinsockTest, SendToClosedPeerFailsInsteadOfEndingTheProcess) {
  sockaddr_in addr;
  SOCKET l = Listen(addr);
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  SOCKET a = accept(l, nullptr, nullptr);
  ASSERT_NE(a, INVALID_SOCKET);
  closesocket(a);
  char buf[4096] = {};
  int rc = 0;
  // The first send can still succeed, because the peer's reset arrives only in answer to data.
  // Later ones fail, so the loop retries, up to 100 times.
  for (int i = 0; i < 100 && rc != SOCKET_ERROR; ++i) rc = send(c, buf, sizeof buf, 0);
  EXPECT_EQ(rc, SOCKET_ERROR);
  // Holds whether the failing send gave ECONNRESET or EPIPE, since both map to this code.
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAECONNRESET));
  closesocket(c);
  closesocket(l);
}

TEST_F(WinsockTest, NonBlockingModeAndBytesWaiting) {
  sockaddr_in addr;
  SOCKET l = Listen(addr);
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  SOCKET a = accept(l, nullptr, nullptr);
  u_long on = 1;
  ASSERT_EQ(ioctlsocket(a, FIONBIO, &on), 0);
  char b[8];
  // Nothing has been sent yet; a blocking socket would hang here.
  EXPECT_EQ(recv(a, b, sizeof b, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(WSAEWOULDBLOCK));
  ASSERT_EQ(send(c, "hello", 5, 0), 5);
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(a, &rd);
  // Waits without a timeout until the bytes arrive, so the FIONREAD count below does not race with
  // delivery.
  ASSERT_EQ(select(a + 1, &rd, nullptr, nullptr, nullptr), 1);
  u_long waiting = 0;
  ASSERT_EQ(ioctlsocket(a, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 5u);
  for (SOCKET s : {a, c, l}) closesocket(s);
}

TEST_F(WinsockTest, LocalAddressTowardLoopback) {
  in_addr dest{htonl(INADDR_LOOPBACK)}, local{};
  ASSERT_TRUE(win32::LocalAddressToward(dest, local));
  EXPECT_EQ(ntohl(local.s_addr), INADDR_LOOPBACK);
}

TEST(WinsockTable, MapsBothWays) {
  // Starts from the WSA side because several errno values can share a code: EPIPE would come back
  // as ECONNRESET, but WSAECONNRESET returns to itself.
  for (DWORD w : {WSAECONNRESET, WSAETIMEDOUT, WSAECONNREFUSED, WSAEADDRINUSE, WSAENOTCONN})
    EXPECT_EQ(win32::ErrnoToWsa(win32::WsaToErrno(w)), w);
  EXPECT_EQ(win32::ResolverErrorToWsa(EAI_NONAME), WSAHOST_NOT_FOUND);
  EXPECT_EQ(win32::ResolverErrorToWsa(EAI_AGAIN), WSATRY_AGAIN);
}

}  // namespace
