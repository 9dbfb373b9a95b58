// Received files and the disk: a file the provider cannot store (its file size limit stands in
// for a full disk) fails only the answer that brought it, its partial file is gone, and the
// server session goes on; temporary files an earlier run left behind go at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/tpx_connection.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

using namespace std::chrono_literals;

class DiskFull : public testing_support::RootTest {};

std::vector<std::string> TempFilesUnder(const std::filesystem::path& root) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.rfind("tpx", 0) == 0 && e.path().extension() == ".tmp")
      found.push_back(e.path().string());
  }
  return found;
}

TEST_F(DiskFull, AFileThatCannotBeStoredFailsItsCallOnly) {
  testing_server::MessagingServer server;
  server.SetTransactionHandler("BIG", [](const testing_server::TransactionRequest&) {
    testing_server::TransactionReply reply;
    reply.query = "big";
    reply.attachment = testing_server::Object::File(SMI_OBJTAG_BINARYBLOB, std::string(8u << 20, 'b'));
    return reply;
  });
  server.SetTransactionHandler("SMALL", [](const testing_server::TransactionRequest&) {
    return testing_server::TransactionReply{0, "small", {}};
  });
  const std::uint16_t port = server.Start();

  ASSERT_TRUE(e2e::InstallProvider(TPX_PROGRAM, (root() / "logs").string(), "TESTSRV", port));
  // No file of the provider may grow past 4 MB (8192 blocks of 512 bytes); a write beyond fails
  // as on a full disk instead of raising SIGXFSZ.
  e2e::Child provider("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8192 && exec \"$0\" start", TPX_PROGRAM});
  ASSERT_TRUE(provider.WaitFor("Semaphore tpx.accept.sem released")) << provider.output();
  {
    e2e::Child client(TESTCLIENT_PROGRAM, {});
    ASSERT_TRUE(e2e::StartAndAttach(client, "DiskClient", "TESTSRV")) << client.output();
    client.Send("call BIG");
    EXPECT_TRUE(client.WaitFor("call failed 112", 60s)) << client.output();
    // The session is the same one: no break was reported, and the next call is answered.
    client.Send("call SMALL");
    EXPECT_TRUE(client.WaitFor("answer 0 small", 60s)) << client.output();
    EXPECT_EQ(client.output().find("event"), std::string::npos) << client.output();
    EXPECT_EQ(TempFilesUnder(root()), std::vector<std::string>{});
    client.Send("quit");
    client.Wait();
  }
  e2e::Run(TPX_PROGRAM, {"qstop"});
  EXPECT_EQ(provider.Wait(), 0);
  if (HasFailure()) std::fprintf(stderr, "--- provider:\n%s", provider.output().c_str());
  server.Stop();
}

TEST_F(DiskFull, StartUpRemovesTheTemporaryFilesOfAnEarlierRun) {
  ASSERT_TRUE(e2e::TraceToConsole((root() / "logs").string()));
  ASSERT_EQ(e2e::Run(TPX_PROGRAM, {"install"}).code, 0);
  ASSERT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
  std::string inbound;
  ASSERT_TRUE(win32::MapPath(win32::Utf8ToUtf16(tpx::ServiceProvider::InboundFolder()), inbound));
  std::filesystem::create_directories(inbound);
  for (const char* name : {"tpx1A2B.tmp", "tpxFFFF.tmp", "keep.tmp", "tpx-notes.txt"})
    std::ofstream(std::filesystem::path(inbound) / name) << "left over";
  e2e::Child provider(TPX_PROGRAM, {"start"});
  ASSERT_TRUE(provider.WaitFor("Semaphore tpx.accept.sem released")) << provider.output();
  for (const char* name : {"tpx1A2B.tmp", "tpxFFFF.tmp"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(inbound) / name)) << name;
  for (const char* name : {"keep.tmp", "tpx-notes.txt"})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(inbound) / name)) << name;
  e2e::Run(TPX_PROGRAM, {"qstop"});
  EXPECT_EQ(provider.Wait(), 0);
}

}  // namespace
