// The socket stream buffers on a connected pair of sockets, blocking and non-blocking: writes
// larger than the put area arrive whole behind the bytes pending before them, and the read
// watch asks while the peer is quiet, fails the read when told to, and lets arrivals through.
#include "serviceprovider/socket_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A connected pair of stream sockets; `nonblocking` is applied to the first.
struct StreamPair {
  explicit StreamPair(bool nonblocking) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) fd[0] = fd[1] = -1;
    if (nonblocking && fd[0] >= 0) ::fcntl(fd[0], F_SETFL, ::fcntl(fd[0], F_GETFL) | O_NONBLOCK);
  }
  ~StreamPair() {
    for (int s : fd)
      if (s >= 0) ::close(s);
  }
  int fd[2];
};

std::string ReadToEnd(int fd) {
  std::string all;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) all.append(chunk, static_cast<std::size_t>(n));
  return all;
}

class SockbufTest : public ::testing::TestWithParam<bool> {};

TEST_P(SockbufTest, WritesOfAnySizeArriveWholeAndInOrder) {
  StreamPair pair(GetParam());
  ASSERT_GE(pair.fd[0], 0);
  // A small send buffer, so that the large write meets a full socket more than once.
  int size = 4096;
  ::setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);

  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "piece " + std::to_string(i) + ";";
  const std::string middle = expected.substr(0, 1000);
  std::string large(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 % 251);
  expected = expected + large + middle + "end";

  std::string received;
  std::thread reader([&] { received = ReadToEnd(pair.fd[1]); });
  {
    sp::osockbuf buf(pair.fd[0]);
    std::vector<char> area(8192);
    buf.pubsetbuf(area.data(), static_cast<std::streamsize>(area.size()));
    std::ostream out(&buf);
    for (int i = 0; i < 300; ++i) out << "piece " << i << ';';
    out.write(large.data(), static_cast<std::streamsize>(large.size()));
    out.write(middle.data(), static_cast<std::streamsize>(middle.size()));
    out << "end" << std::flush;
    EXPECT_TRUE(out.good());
  }
  ::shutdown(pair.fd[0], SHUT_WR);
  reader.join();
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

TEST_P(SockbufTest, TheWatchAsksWhileThePeerIsQuietAndEndsTheReadWhenTold) {
  StreamPair pair(GetParam());
  ASSERT_GE(pair.fd[0], 0);
  sp::isockbuf buf(pair.fd[0]);
  std::vector<char> area(4096);
  buf.pubsetbuf(area.data(), static_cast<std::streamsize>(area.size()));
  std::atomic<int> asked{0}, arrivals{0};
  std::atomic<bool> keep{true}, wrote{false};
  buf.watch(
      10,
      [&] {
        // The first question lets the peer write.
        ++asked;
        if (!wrote.exchange(true)) { EXPECT_EQ(::write(pair.fd[1], "abc", 3), 3); }
        return keep.load();
      },
      [&] { ++arrivals; });
  char got[3];
  ASSERT_EQ(buf.sgetn(got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  EXPECT_GE(asked.load(), 1);
  EXPECT_EQ(arrivals.load(), 1);

  asked = 0;
  keep = false;
  try {
    buf.sgetc();
    ADD_FAILURE() << "the read did not end";
  } catch (const sp::socket_exception& e) {
    EXPECT_NE(std::string(e.what()).find("(10060)"), std::string::npos) << e.what();
  }
  EXPECT_GE(asked.load(), 1);

  // The peer's orderly shutdown ends the stream at once, without a wait for the watch.
  asked = 0;
  keep = true;
  ::shutdown(pair.fd[1], SHUT_WR);
  EXPECT_EQ(buf.sgetc(), std::char_traits<char>::eof());
  EXPECT_EQ(asked.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(BlockingAndNot, SockbufTest, ::testing::Bool());

}  // namespace
