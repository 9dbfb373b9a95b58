// Winsock event objects on loopback sockets: a non-blocking connect signalled through
// FD_CONNECT, then FD_ACCEPT, FD_READ and FD_CLOSE, waited for with the wait functions.
#include "win32/winsock_events.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace {

constexpr DWORD kLimit = 30000;  // only a broken event waits this long

TEST(WinsockEventsTest, ConnectAcceptReadAndCloseSignalTheEvent) {
  SOCKET l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(l, 5), 0);
  ASSERT_EQ(getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  WSAEVENT accept_event = WSACreateEvent();
  ASSERT_NE(accept_event, WSA_INVALID_EVENT);
  ASSERT_EQ(WSAEventSelect(l, accept_event, FD_ACCEPT), 0);
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &accept_event, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);

  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  WSAEVENT ev = WSACreateEvent();
  ASSERT_EQ(WSAEventSelect(c, ev, FD_CONNECT | FD_READ | FD_CLOSE), 0);
  // The socket is non-blocking now: the connect is under way.
  const int rc = connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  EXPECT_TRUE(rc == 0 || WSAGetLastError() == static_cast<int>(WSAEWOULDBLOCK));

  ASSERT_EQ(WSAWaitForMultipleEvents(1, &ev, FALSE, kLimit, FALSE), WSA_WAIT_EVENT_0);
  WSANETWORKEVENTS ne;
  ASSERT_EQ(WSAEnumNetworkEvents(c, ev, &ne), 0);
  EXPECT_EQ(ne.lNetworkEvents, FD_CONNECT);
  EXPECT_EQ(ne.iErrorCode[FD_CONNECT_BIT], 0);
  // FD_CONNECT is told once; with nothing to read the event is quiet again.
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &ev, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);

  HANDLE both[2] = {ev, accept_event};
  ASSERT_EQ(WSAWaitForMultipleEvents(2, both, FALSE, kLimit, FALSE), WSA_WAIT_EVENT_0 + 1);
  ASSERT_EQ(WSAEnumNetworkEvents(l, accept_event, &ne), 0);
  EXPECT_EQ(ne.lNetworkEvents, FD_ACCEPT);
  SOCKET server = accept(l, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);

  ASSERT_EQ(send(server, "x", 1, 0), 1);
  ASSERT_EQ(WSAWaitForMultipleEvents(1, &ev, FALSE, kLimit, FALSE), WSA_WAIT_EVENT_0);
  ASSERT_EQ(WSAEnumNetworkEvents(c, ev, &ne), 0);
  EXPECT_EQ(ne.lNetworkEvents, FD_READ);
  char byte;
  EXPECT_EQ(recv(c, &byte, 1, 0), 1);

  closesocket(server);
  ASSERT_EQ(WSAWaitForMultipleEvents(1, &ev, FALSE, kLimit, FALSE), WSA_WAIT_EVENT_0);
  ASSERT_EQ(WSAEnumNetworkEvents(c, ev, &ne), 0);
  EXPECT_TRUE(ne.lNetworkEvents & FD_CLOSE);

  // A set event is signalled without any socket condition; the mask 0 ends the association.
  ASSERT_EQ(WSAEventSelect(c, ev, 0), 0);
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &ev, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);
  EXPECT_TRUE(WSASetEvent(ev));
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &ev, FALSE, 0, FALSE), WSA_WAIT_EVENT_0);
  EXPECT_TRUE(WSAResetEvent(ev));
  EXPECT_EQ(WSAWaitForMultipleEvents(1, &ev, FALSE, 0, FALSE), WSA_WAIT_TIMEOUT);

  EXPECT_TRUE(WSACloseEvent(ev));
  EXPECT_TRUE(WSACloseEvent(accept_event));
  EXPECT_FALSE(WSACloseEvent(ev));
  EXPECT_EQ(WSAEventSelect(c, ev, FD_READ), SOCKET_ERROR);
  closesocket(c);
  closesocket(l);
}

}  // namespace
