// Files a client of another account names in a send, end to end: Tpx (running as root) checks
// them with the client's rights when the request comes in and sends what it checked, even when
// a name on the path is swapped for a symbolic link to a root-only file while the request waits
// in the session's queue; files the client may not read or remove are neither sent nor removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>

#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/messaging_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Client = e2e::TestClient;

constexpr int kNobody = 65534;
const std::string kPublic = "PUBLIC DOCUMENT", kSecret = "SECRET DOCUMENT";

void Save(const fs::path& path, const std::string& content, int owner, mode_t mode) {
  std::ofstream(path, std::ios::binary) << content;
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void Folder(const fs::path& path, int owner, mode_t mode) {
  fs::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the server's reader of a session inside a handler (not reading) until opened.
class Gate {
 public:
  void Close() {
    std::lock_guard g(m_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock g(m_);
    cv_.wait(g, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
};

// More bytes than the provider can have written into a session the server does not read: its
// socket's send buffer grows up to the system's maximum, the server's receive buffer is fixed.
std::uint64_t MoreThanInFlight(int receiveBuffer) {
  std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
  std::uint64_t low = 0, initial = 0, most = 4u << 20;
  in >> low >> initial >> most;
  return most + 2u * static_cast<std::uint64_t>(receiveBuffer) + (1u << 20);
}

class ClientFiles : public testing_support::RootTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another account";
    RootTest::SetUp();
    // As on a machine with several users: the system root is open to every account.
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  }
};

// The client posts a request that holds the server's reader, a large file that fills the
// connection behind it, and the file under test with delete-after-send; once the provider has
// acknowledged (checked and queued) that one, the test swaps a name on its path for a link to a
// root-only file, then lets the server read.
TEST_F(ClientFiles, SwappedNameAfterTheCheckSendsAndRemovesOnlyTheCheckedFile) {
  testing_server::Options options;
  options.receive_buffer = 64 * 1024;
  testing_server::MessagingServer server(options);
  Gate gate;
  server.SetTransactionHandler("FILE", [&gate](const testing_server::TransactionRequest& r) {
    if (r.attachment && r.attachment->Content() == "HOLD") gate.Pass();
    return testing_server::TransactionReply{0, "taken", std::nullopt};
  });
  const std::uint16_t port = server.Start();
  auto provider = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
  ASSERT_TRUE(provider);

  const fs::path drop = root() / "drop", vault = root() / "vault";
  ASSERT_NO_FATAL_FAILURE(Folder(drop, kNobody, 0755));
  ASSERT_NO_FATAL_FAILURE(Folder(vault, 0, 0700));
  ASSERT_NO_FATAL_FAILURE(Save(drop / "hold.txt", "HOLD", kNobody, 0644));
  ASSERT_NO_FATAL_FAILURE(Save(drop / "end.txt", "END", kNobody, 0644));
  ASSERT_NO_FATAL_FAILURE(Save(drop / "big.bin", "", kNobody, 0644));
  fs::resize_file(drop / "big.bin", MoreThanInFlight(options.receive_buffer));
  ASSERT_NO_FATAL_FAILURE(Save(root() / "secret.bin", kSecret, 0, 0600));
  ASSERT_NO_FATAL_FAILURE(Save(vault / "upload.bin", kSecret, 0, 0600));
  const fs::path folder = drop / "sub", sent = folder / "upload.bin";

  struct Case {
    const char* name;
    std::function<void()> swap;
    fs::path rootOnly;  // the file the swapped name leads to
    fs::path checked;   // where the checked file is after the swap
    bool removed;       // delete-after-send still finds it by the checked folder and name
  };
  const Case cases[] = {
      {"file name",
       [&] {
         fs::rename(sent, folder / "moved.bin");
         fs::create_symlink(root() / "secret.bin", sent);
       },
       root() / "secret.bin", folder / "moved.bin", false},
      {"folder",
       [&] {
         fs::rename(folder, drop / "sub.moved");
         fs::create_directory_symlink(vault, folder);
       },
       vault / "upload.bin", drop / "sub.moved" / "upload.bin", true},
  };

  Client client(TESTCLIENT_PROGRAM, "OtherAccount", kNobody);
  ASSERT_TRUE(client.Do("attach TESTSRV", "attach ok")) << client.output();
  const auto attachmentIs = [](const testing_server::Received& r, const std::string& bytes) {
    const testing_server::Object* o = r.message.Find(SMI_OBJTAG_BINARYBLOB);
    return r.message.request_type() == SMI_TRANSACTION && o && o->Content() == bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);  // what the previous case left (a link is removed, not followed)
    ASSERT_NO_FATAL_FAILURE(Folder(folder, kNobody, 0755));
    ASSERT_NO_FATAL_FAILURE(Save(sent, kPublic, kNobody, 0644));
    gate.Close();
    const std::uint64_t from = server.NextSequence();
    ASSERT_TRUE(client.Do("postfile " + (drop / "hold.txt").string(), "post ok")) << client.output();
    ASSERT_TRUE(client.Do("postfile " + (drop / "big.bin").string(), "post ok")) << client.output();
    ASSERT_TRUE(client.Do("postfile " + sent.string() + " temp", "post ok")) << client.output();
    c.swap();
    // Queued behind the file under test: once it arrives, the sender is done with that file.
    ASSERT_TRUE(client.Do("postfile " + (drop / "end.txt").string(), "post ok")) << client.output();
    gate.Open();
    ASSERT_TRUE(server.WaitFor([&](const auto& r) { return attachmentIs(r, "END"); }, 120s, from))
        << provider->output();
    bool sentPublic = false, sentSecret = false;
    for (const auto& r : server.ReceivedMessages()) {
      if (r.sequence < from) continue;
      sentPublic |= attachmentIs(r, kPublic);
      sentSecret |= attachmentIs(r, kSecret);
    }
    EXPECT_TRUE(sentPublic);
    EXPECT_FALSE(sentSecret);
    EXPECT_EQ(Slurp(c.rootOnly), kSecret);
    EXPECT_EQ(fs::exists(c.checked), !c.removed);
    fs::remove(c.checked);
  }
  EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider, HasFailure()), 0);
  server.Stop();
}

// A client of another account that names files it may not read, or may not remove, with or
// without asking for their removal after sending: the provider (root) refuses the request, sends
// none of them and removes none.
TEST_F(ClientFiles, FilesTheClientMayNotReadOrRemoveAreNeitherSentNorRemoved) {
  testing_server::MessagingServer server;
  const std::uint16_t port = server.Start();
  auto provider = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
  ASSERT_TRUE(provider);
  const fs::path vault = root() / "vault", shelf = root() / "shelf";
  ASSERT_NO_FATAL_FAILURE(Folder(vault, 0, 0700));
  ASSERT_NO_FATAL_FAILURE(Folder(shelf, 0, 0755));  // readable by all, writable by root only
  ASSERT_NO_FATAL_FAILURE(Save(vault / "secret.bin", kSecret, 0, 0600));
  ASSERT_NO_FATAL_FAILURE(Save(root() / "private.bin", kSecret, 0, 0600));
  ASSERT_NO_FATAL_FAILURE(Save(shelf / "public.bin", kPublic, 0, 0644));
  Client client(TESTCLIENT_PROGRAM, "OtherAccount", kNobody);
  ASSERT_TRUE(client.Do("attach TESTSRV", "attach ok")) << client.output();
  struct Case {
    fs::path file;
    const char* options;
  } cases[] = {{vault / "secret.bin", "blind"},       {vault / "secret.bin", "temp blind"},
               {root() / "private.bin", "blind"},     {root() / "private.bin", "temp blind"},
               {shelf / "public.bin", "temp"}};  // readable, but the client may not remove it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string() + " " + c.options);
    ASSERT_TRUE(client.Do("postfile " + c.file.string() + " " + c.options, "post error 5")) << client.output();
    EXPECT_TRUE(fs::exists(c.file));
  }
  // What reaches the server afterwards shows nothing was queued before it.
  ASSERT_NO_FATAL_FAILURE(Save(root() / "end.txt", "END", kNobody, 0644));
  ASSERT_TRUE(client.Do("postfile " + (root() / "end.txt").string(), "post ok")) << client.output();
  ASSERT_TRUE(server.WaitFor(
      [](const auto& r) {
        const testing_server::Object* o = r.message.Find(SMI_OBJTAG_BINARYBLOB);
        return o && o->Content() == "END";
      },
      120s))
      << provider->output();
  for (const auto& r : server.ReceivedMessages()) {
    const testing_server::Object* o = r.message.Find(SMI_OBJTAG_BINARYBLOB);
    EXPECT_FALSE(o && (o->Content() == kSecret || o->Content() == kPublic));
  }
  for (const auto& c : cases) EXPECT_TRUE(fs::exists(c.file)) << c.file;
  EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider, HasFailure()), 0);
  server.Stop();
}

}  // namespace
