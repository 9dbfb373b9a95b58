#include "serviceprovider/server_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_transport.h"
#include "serviceprovider/registry_tree.h"
#include "serviceprovider/server_cache.h"
#include "serviceprovider/server_connection.h"
#include "testing/root_fixture.h"
#include "tpxclient/registry_key.h"

namespace {

using sp::ServerEntry;
using sp::ServerManager;
using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes TextZ(const std::string& s) {
  Bytes b = Text(s);
  b.push_back(0);
  return b;
}

class ServerManagerTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    cache_ = std::make_unique<sp::ServerCache>(HKEY_LOCAL_MACHINE, sp::kTransportKey);
    manager_ = std::make_unique<ServerManager>(*cache_, transport_);
  }
  void TearDown() override {
    manager_.reset();
    cache_.reset();
    RootTest::TearDown();
  }
  void Add(const std::string& text) { cache_->add_or_update(ServerEntry::Parse(text), false); }

  sp_test::FakeTransport transport_;
  std::unique_ptr<sp::ServerCache> cache_;
  std::unique_ptr<ServerManager> manager_;
};

TEST_F(ServerManagerTest, ListIsBuiltOncePerNameAndEnumeratedInOrder) {
  Add("Alpha@ZVK:TCPIP/h1");
  Add("Beta@ZVK:TCPIP/h2");
  manager_->build_server_list();
  Add("ALPHA@ZVK:TCPIP/h9");  // another cache entry, but the same server by name
  manager_->build_server_list();
  ASSERT_EQ(manager_->count(), 2u);

  sp::ServerConnection* alpha = manager_->find_server("alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->entry(), ServerEntry("Alpha", "ZVK:TCPIP", "h1"));
  EXPECT_EQ(alpha->address_text(), "ZVK:TCPIP/h1");
  EXPECT_EQ(manager_->find_server("Gamma"), nullptr);

  tpx::sp::ServerEntry e;
  EXPECT_EQ(manager_->enumerate(0, e), 0u);
  EXPECT_EQ(e.name, "Alpha");
  EXPECT_TRUE(e.filled);
  EXPECT_EQ(manager_->enumerate(1, e), 0u);
  EXPECT_EQ(e.name, "Beta");
  EXPECT_EQ(manager_->enumerate(2, e), 259u);
  EXPECT_EQ(e.name, "");
  EXPECT_FALSE(e.filled);
}

TEST_F(ServerManagerTest, ListControls) {
  Add("S1@ZVK:TCPIP/h1:1107");
  manager_->build_server_list();
  Bytes reply;

  struct Case {
    std::uint32_t code;
    Bytes input;
    std::uint32_t error;
    Bytes reply;
  } cases[] = {
      {1004, {}, 0, TextZ("ZVK:TCPIP,TCP/IP Protocol\n")},
      {1001, {}, 87, {}},
      {1001, TextZ("S9"), 67, {}},
      {1001, TextZ("S1"), 0, TextZ("ZVK:TCPIP/h1:1107\n")},
      {1002, {}, 87, {}},
      {1002, TextZ("S2@ZVK:IPX/h2"), 67, {}},
      {1002, TextZ("S2@ZVK:TCPIP/h?2"), 67, {}},
      {1002, TextZ("S2@ZVK:TCPIP"), 67, {}},
      {1002, TextZ("S2@ZVK:TCPIP/h2"), 0, {}},
      {1002, Text("S1@ZVK:TCPIP/h3"), 0, {}},  // the data need not carry its NUL
      {1002, TextZ("s2@ZVK:TCPIP/h2b"), 0, {}},  // the server's own spelling is kept
      {1001, TextZ("s2"), 0, TextZ("ZVK:TCPIP/h2b\n")},
      {1003, {}, 87, {}},
      {1003, TextZ("S9"), 67, {}},
      {1003, TextZ("s2"), 0, {}},
      {7, {}, 20010, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager_->control(c.code, c.input, reply), c.error)
        << c.code << " " << std::string(c.input.begin(), c.input.end());
    EXPECT_EQ(reply, c.reply) << c.code;
  }
  // The added entries went to the top of the cache; S1 switched to its new address.
  EXPECT_EQ(cache_->texts(), (std::vector<std::string>{"S2@ZVK:TCPIP/h2b", "S1@ZVK:TCPIP/h3"}));
  ASSERT_EQ(manager_->count(), 2u);
  EXPECT_EQ(manager_->find_server("S1")->entry().address, "h3");
  EXPECT_EQ(manager_->find_server("S2")->entry().address, "h2b");

  // The address list is cut to fit the buffer with its NUL.
  std::string text;
  ASSERT_TRUE(manager_->list_server_addresses("S1", text, 10));
  EXPECT_EQ(text, "ZVK:TCPIP");  // of "ZVK:TCPIP/h3\n"
}

TEST_F(ServerManagerTest, FindServerBrowsesForTheHostAndAddsTheAnsweringServer) {
  Bytes reply;
  transport_.browse_answer = std::make_pair("SRV1", "10.0.0.5:1113");
  EXPECT_EQ(manager_->control(1000, TextZ("x@ZVK:TCPIP/10.0.0.5:1107"), reply), 0u);
  EXPECT_EQ(reply, TextZ("SRV1@ZVK:TCPIP/10.0.0.5:1113"));
  EXPECT_EQ(transport_.browsed, (std::vector<std::string>{"10.0.0.5"}));
  ASSERT_NE(manager_->find_server("SRV1"), nullptr);
  EXPECT_EQ(cache_->texts(), (std::vector<std::string>{"SRV1@ZVK:TCPIP/10.0.0.5:1113"}));

  // Nobody answers: the browse's error, or 67 when it simply timed out; no browse at all: 67.
  transport_.browse_answer.reset();
  transport_.browse_exit = 10065;
  EXPECT_EQ(manager_->control(1000, TextZ("10.0.0.6"), reply), 10065u);
  transport_.browse_exit = 0;
  EXPECT_EQ(manager_->control(1000, TextZ("10.0.0.6"), reply), 67u);
  transport_.browse_runs = false;
  EXPECT_EQ(manager_->control(1000, TextZ("10.0.0.6"), reply), 67u);
  EXPECT_EQ(manager_->control(1000, {}, reply), 87u);
  EXPECT_TRUE(reply.empty());
}

TEST_F(ServerManagerTest, UpdateServersLoadsBrowsesContactsAndBuilds) {
  EXPECT_FALSE(manager_->update_servers());  // no transport keys yet

  RegistryKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, sp::kTcpipKey, true));
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, sp::kTransportKey, true));
  ASSERT_TRUE(key.SetMultiString("_contact", std::vector<std::string>{"zvk:tcpip/10.1.1.1", "10.1.1.2"}));

  // The empty cache is filled by a browse of all servers; the contacts are browsed once and
  // forgotten. Without the Server key no list is built.
  transport_.browse_answer = std::make_pair("SRV1", "10.0.0.5:1113");
  EXPECT_FALSE(manager_->update_servers());
  EXPECT_EQ(transport_.browsed, (std::vector<std::string>{"*", "10.1.1.1"}));
  DWORD size = 0;
  EXPECT_FALSE(key.QueryValueSize("_contact", &size));
  EXPECT_EQ(manager_->count(), 0u);

  ASSERT_TRUE(sp::create_server_key());
  ASSERT_TRUE(manager_->update_servers());
  EXPECT_EQ(transport_.browsed.size(), 2u);  // the cache is no longer empty
  ASSERT_EQ(manager_->count(), 1u);
  EXPECT_NE(manager_->find_server("srv1"), nullptr);

  // The cache was flushed: a fresh one sees the server.
  sp::ServerCache reloaded(HKEY_LOCAL_MACHINE, sp::kTransportKey);
  reloaded.load();
  EXPECT_EQ(reloaded.texts(), (std::vector<std::string>{"SRV1@ZVK:TCPIP/10.0.0.5:1113"}));
}

}  // namespace
