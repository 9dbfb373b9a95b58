// A 10 MB file object through Tpx and the server session, plain and run-length coded, both ways:
// a test client sends it as a transaction's attachment, the server (in this process, so that it
// can look at what arrived) checks it and sends it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/messaging_server.h"

namespace {

using namespace std::chrono_literals;

using e2e::Fnv;
using e2e::Hex;

// Runs of one byte (which the coding shrinks) and stretches of noise (which it cannot).
std::string TenMegabytes() {
  std::string s;
  s.reserve(10u << 20);
  std::uint32_t x = 12345;
  while (s.size() < (10u << 20)) {
    x = x * 1103515245u + 12345u;
    if (x & 0x10000)
      s.append(1 + (x >> 20) % 3000, static_cast<char>(x >> 8));
    else
      for (int i = 0; i < 700; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 16));
      }
  }
  s.resize(10u << 20);
  return s;
}

class FileObject : public testing_support::RootTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FileObject, TenMegabytesCrossUnchanged) {
  const std::string content = TenMegabytes();
  const std::string path = (root() / "big.bin").string();
  std::ofstream(path, std::ios::binary) << content;

  testing_server::Options options;
  options.packbits = GetParam();
  testing_server::MessagingServer server(options);
  // Written on the server's thread: the answer that orders it before the check goes through other
  // processes, which the thread checker cannot follow.
  std::mutex arrived_lock;
  std::string arrived;
  server.SetTransactionHandler("FILE", [&](const testing_server::TransactionRequest& r) {
    testing_server::TransactionReply reply;
    if (!r.attachment || !r.attachment->is_file()) return testing_server::TransactionReply{1, "no file", {}};
    std::lock_guard lock(arrived_lock);
    arrived = r.attachment->Content();
    reply.query = "size=" + std::to_string(arrived.size()) + " hash=" + Hex(Fnv(arrived));
    reply.attachment = testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, arrived);
    return reply;
  });
  const std::uint16_t port = server.Start();

  auto provider = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
  ASSERT_TRUE(provider);
  {
    e2e::TestClient client(TESTCLIENT_PROGRAM, "FileClient");
    ASSERT_TRUE(client.Do("attach TESTSRV", "attach ok")) << client.output();
    const std::string expected = "size=10485760 hash=" + Hex(Fnv(content));
    EXPECT_TRUE(client.Do("sendfile " + path, "answer 0 " + expected, 120s)) << client.output();
    EXPECT_TRUE(client.Expect("file back " + expected)) << client.output();
    std::lock_guard lock(arrived_lock);
    EXPECT_TRUE(arrived == content);
  }
  EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider, HasFailure()), 0);
  server.Stop();
}

INSTANTIATE_TEST_SUITE_P(Coding, FileObject, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "RunLengthCoded" : "Plain"; });

}  // namespace
