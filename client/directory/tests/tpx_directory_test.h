// A test process as a client of the real Tpx, which carries every directory request to the test
// messaging server and its directory (where the requests are counted); the session names the
// node TESTSRV, the user ALICE and the private database TESTSRV/PRIV.
#pragma once
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "dba/directory.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/session.h"
#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/directory_service.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "win32/msgbox.h"

namespace directory_test {

class TpxDirectoryTest : public testing_support::RootTest {
 protected:
  explicit TpxDirectoryTest(testing_server::Options options = {}) : server_(std::move(options)) {}
  void SetUp() override {
    RootTest::SetUp();
    directory_.Serve(server_);
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    // Message mode, so that the transactions (the server reads before the first synchronisation)
    // are open; the library's posts go to a thread that drops them.
    pump_ = std::make_unique<e2e::MessageThread>([](const MSG&) {});
    ASSERT_TRUE(tpx::startup("DirectoryE2E", pump_->id(), WM_APP + 23, nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    session_.SetNames("TESTSRV", "ALICE", "PRIV");
    session_.SetFirstSyncDone(true);
    directory::RemoveCaches(true);
    directory::ClearPhoneMenuList();
  }
  void TearDown() override {
    win32::SetMessageBoxAnswerer(nullptr);
    directory::RemoveCaches(true);
    DBA_Exit();
    tpx::clear_user_address();
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    pump_.reset();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }

  void Put(const char* domain, const char* cls, const char* cval, const char* key, const char* value) {
    directory_.Put(testing_server::DirectoryRecord(domain, cls, cval, key, value));
  }
  // Directory reads the server has answered so far for the client; the provider's own read of
  // the database identity (third address "$TPX"), sent whenever its connection comes up, is not
  // one of them.
  std::size_t DirectoryReads() const {
    std::size_t n = 0;
    for (const auto& r : server_.ReceivedMessages())
      n += r.message.request_type() == SMI_DBA_READ && SmiHeader::Text(r.message.header.third_address) != "$TPX";
    return n;
  }

  static constexpr const char* kPublic = "TESTSRV";
  static constexpr const char* kPrivate = "TESTSRV/PRIV";

  testing_server::MessagingServer server_;
  testing_server::DirectoryService directory_;
  std::unique_ptr<e2e::Child> provider_;
  std::unique_ptr<e2e::MessageThread> pump_;
  directory::SessionState session_;
  directory::ScopedSession installed_{&session_};
};

}  // namespace directory_test

#endif  // TPX_PROGRAM
