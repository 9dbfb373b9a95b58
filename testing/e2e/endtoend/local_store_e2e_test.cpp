// The provider's local store across a crash: Tpx killed with SIGKILL while the store is open
// repairs it at the next start (or erases it when told to), and what a client saw confirmed is
// still there.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "e2e/provider_env.h"
#include "serviceprovider/local_store.h"
#include "serviceprovider/registry_tree.h"
#include "testing/root_fixture.h"
#include "tpxclient/registry_key.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

using namespace std::chrono_literals;
using Client = e2e::TestClient;

class LocalStoreEndToEnd : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    server_ = e2e::StartTestServer(TESTSERVER_PROGRAM, {"--domain", "ORG:250", "--user", "alice:secret"}, serverPort_);
    ASSERT_TRUE(server_);
    provider_ = e2e::StartProvider(TPX_PROGRAM, serverPort_, (root() / "logs").string());
    ASSERT_TRUE(provider_);
  }
  void TearDown() override {
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    e2e::StopTestServer(server_);
    RootTest::TearDown();
  }
  // Tpx started again in the same root, waited for until it accepts clients.
  void Restart() {
    provider_ = std::make_unique<e2e::Child>(TPX_PROGRAM, std::vector<std::string>{"start"});
    ASSERT_TRUE(provider_->WaitFor("Semaphore tpx.accept.sem released")) << provider_->output();
  }
  void Kill() {
    ASSERT_EQ(::kill(provider_->pid(), SIGKILL), 0);
    EXPECT_EQ(provider_->Wait(), 128 + SIGKILL);
  }
  static bool Dirty() {
    RegistryKey key;
    bool set = false;
    return key.Open(HKEY_LOCAL_MACHINE, sp::kDatabaseKey, false) && key.QueryBool("_dirty", set) && set;
  }
  // The highest update id of the domain in the store, read by this process once Tpx is gone.
  static std::uint32_t StoredUpdate(const std::string& domain) {
    RegistryKey key;
    std::string directory, native;
    EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, sp::kDatabaseKey, false) && key.QueryString("Directory", directory));
    EXPECT_TRUE(win32::MapPath(win32::Utf8ToUtf16(directory), native));
    sp::LocalStore store;
    store.storage().Init(native);
    EXPECT_TRUE(store.open_database());
    const std::uint32_t update = store.max_update_id(domain, 1);
    store.close_database();
    return update;
  }

  std::uint16_t serverPort_ = 0;
  std::unique_ptr<e2e::Child> server_, provider_;
};

TEST_F(LocalStoreEndToEnd, KilledWhileOpenIsRepairedOrErasedAtTheNextStart) {
  {
    Client c(TESTCLIENT_PROGRAM, "Tool");
    ASSERT_TRUE(c.Do("attach TESTSRV", "attach ok")) << c.output();
    ASSERT_TRUE(c.Do("login alice secret", "login ok alice")) << c.output();
    ASSERT_TRUE(c.Do("dbsync 1 ORG", "dbsync done 1 ORG 250 250 0")) << c.output();
    EXPECT_TRUE(Dirty()) << "the store is open while a client is attached";
    Kill();
  }
  // Repaired: the store keeps what the client was told was synchronised.
  Restart();
  EXPECT_TRUE(provider_->WaitFor("The database is dirty - starting repair")) << provider_->output();
  {
    Client c(TESTCLIENT_PROGRAM, "Tool");
    ASSERT_TRUE(c.Do("attach TESTSRV", "attach ok")) << c.output();
    ASSERT_TRUE(c.Do("login alice secret", "login ok alice")) << c.output();
    // The anchor says 250: nothing new comes.
    ASSERT_TRUE(c.Do("dbsync 1 ORG", "dbsync done 1 ORG 0 250 0")) << c.output();
    Kill();
  }
  EXPECT_EQ(StoredUpdate("ORG"), 250u);

  // With RemoveDirty the files of an unclean store are erased instead.
  {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, sp::kDatabaseKey, true));
    const std::uint32_t one = 1;
    ASSERT_TRUE(key.SetValue("RemoveDirty", REG_DWORD, &one, sizeof one));
  }
  Restart();
  EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
  EXPECT_FALSE(Dirty());
  EXPECT_EQ(StoredUpdate("ORG"), 0u);
}

}  // namespace
