#include "serviceprovider/server_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

namespace {

using sp::ServerCache;
using sp::ServerEntry;

constexpr char kKey[] = "Software\\Vantorel AG\\Tpx\\Transport";

// The raw bytes of the ServerCache value, read straight from the registry.
std::string StoredBytes() {
  win32::ScopedHKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return "<no key>";
  DWORD type = 0, size = 0;
  std::string out;
  if (RegQueryValueExA(key.get(), "ServerCache", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    out.resize(size);
    RegQueryValueExA(key.get(), "ServerCache", nullptr, &type, reinterpret_cast<BYTE*>(out.data()), &size);
    EXPECT_EQ(type, REG_MULTI_SZ);
  } else {
    out = "<no value>";
  }
  return out;
}

void Store(const std::string& bytes) {
  win32::ScopedHKey key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(),
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key.get(), "ServerCache", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// All bytes of a literal that holds NULs, without the implicit terminator.
template <std::size_t N>
std::string Z(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

ServerEntry Tcp(const std::string& name, const std::string& address) {
  return ServerEntry(name, "ZVK:TCPIP", address);
}

class ServerCacheTest : public testing_support::RootTest {};

TEST(ServerEntryTest, TextFormAndParsing) {
  struct Case {
    ServerEntry entry;
    std::string text;
  } cases[] = {
      {{"S1", "ZVK:TCPIP", "10.0.0.1:1107"}, "S1@ZVK:TCPIP/10.0.0.1:1107"},
      {{"", "ZVK:TCPIP", "host"}, "ZVK:TCPIP/host"},
      {{"S1", "ZVK:TCPIP", ""}, "S1@ZVK:TCPIP"},
      {{"", "", "host:1107"}, "host:1107"},
      // Without a transport the "@" still separates name and address, so the text parses back.
      {{"S1", "", "host"}, "S1@host"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.entry.text(), c.text);
    if (!c.entry.address.empty()) {
      EXPECT_EQ(ServerEntry::Parse(c.text), c.entry) << c.text;
    }
  }
  EXPECT_EQ(ServerEntry::Parse("S1@ZVK:TCPIP/a/b"), ServerEntry("S1", "ZVK:TCPIP", "a/b"));
}

TEST_F(ServerCacheTest, AddUpdateAndMoveToTop) {
  ServerCache cache(HKEY_LOCAL_MACHINE, kKey);
  EXPECT_TRUE(cache.add_or_update(Tcp("S1", "10.0.0.1"), false));
  EXPECT_TRUE(cache.add_or_update(Tcp("S2", "10.0.0.9"), false));
  EXPECT_FALSE(cache.add_or_update(Tcp("S1", "10.0.0.1"), false));
  EXPECT_EQ(cache.texts(), (std::vector<std::string>{"S1@ZVK:TCPIP/10.0.0.1", "S2@ZVK:TCPIP/10.0.0.9"}));

  // A new address replaces the server's text and goes to the end ...
  EXPECT_TRUE(cache.add_or_update(Tcp("S1", "10.0.0.2"), false));
  EXPECT_EQ(cache.texts(), (std::vector<std::string>{"S2@ZVK:TCPIP/10.0.0.9", "S1@ZVK:TCPIP/10.0.0.2"}));
  // ... or to the front with move to top, which also moves an unchanged text.
  EXPECT_TRUE(cache.add_or_update(Tcp("S2", "10.0.0.8"), true));
  EXPECT_EQ(cache.texts(), (std::vector<std::string>{"S2@ZVK:TCPIP/10.0.0.8", "S1@ZVK:TCPIP/10.0.0.2"}));
  EXPECT_TRUE(cache.add_or_update(Tcp("S1", "10.0.0.2"), true));
  EXPECT_EQ(cache.texts(), (std::vector<std::string>{"S1@ZVK:TCPIP/10.0.0.2", "S2@ZVK:TCPIP/10.0.0.8"}));

  // Names compare without regard to case: the other spelling updates the one entry.
  EXPECT_TRUE(cache.add_or_update(Tcp("s1", "10.0.0.3"), false));
  EXPECT_EQ(cache.texts(), (std::vector<std::string>{"S2@ZVK:TCPIP/10.0.0.8", "s1@ZVK:TCPIP/10.0.0.3"}));

  ServerEntry e;
  ASSERT_TRUE(cache.find("S1", e));
  EXPECT_EQ(e.address, "10.0.0.3");
  EXPECT_FALSE(cache.find("S", e));
  ASSERT_TRUE(cache.get(0, e));
  EXPECT_EQ(e.name, "S2");
  EXPECT_FALSE(cache.get(-1, e));
  EXPECT_FALSE(cache.get(2, e));
}

TEST_F(ServerCacheTest, FlushWritesMultiStringOnlyWhenChanged) {
  {
    ServerCache cache(HKEY_LOCAL_MACHINE, kKey);
    EXPECT_TRUE(cache.flush());
    EXPECT_EQ(StoredBytes(), "<no key>");  // nothing changed, nothing written
    cache.add_or_update(Tcp("S1", "h1:1107"), false);
    cache.add_or_update(Tcp("S2", "h2"), false);
    EXPECT_TRUE(cache.flush());
    EXPECT_EQ(StoredBytes(), Z("S1@ZVK:TCPIP/h1:1107\0S2@ZVK:TCPIP/h2\0\0"));
    Store(Z("X@ZVK:TCPIP/x\0\0"));
    EXPECT_TRUE(cache.flush());  // not dirty: the value is left alone
    EXPECT_EQ(StoredBytes(), Z("X@ZVK:TCPIP/x\0\0"));
    cache.add_or_update(Tcp("S3", "h3"), false);
  }  // destruction flushes
  EXPECT_EQ(StoredBytes(), Z("S1@ZVK:TCPIP/h1:1107\0S2@ZVK:TCPIP/h2\0S3@ZVK:TCPIP/h3\0\0"));

  Store(Z("\0\0"));  // at most 2 bytes: an empty list
  ServerCache empty(HKEY_LOCAL_MACHINE, kKey);
  empty.load();
  EXPECT_EQ(empty.count(), 0u);
}

TEST_F(ServerCacheTest, LoadKeepsConsistentValueAndRewritesBadOne) {
  Store(Z("S1@ZVK:TCPIP/h1\0S2@ZVK:TCPIP/h2\0\0"));
  {
    ServerCache cache(HKEY_LOCAL_MACHINE, kKey);
    cache.load();
    EXPECT_EQ(cache.texts(), (std::vector<std::string>{"S1@ZVK:TCPIP/h1", "S2@ZVK:TCPIP/h2"}));
    Store(Z("marker\0\0"));
  }  // a consistent load leaves nothing to write
  EXPECT_EQ(StoredBytes(), Z("marker\0\0"));

  // Another transport, a duplicate text, a second text of one server and texts without name or
  // address are dropped, and the value is rewritten without them.
  Store(Z("S1@ZVK:TCPIP/h1\0S9@ZVK:IPX/n\0S1@ZVK:TCPIP/h1\0S2@ZVK:TCPIP/h2\0"
                    "S2@ZVK:TCPIP/h3\0ZVK:TCPIP/h4\0S5@ZVK:TCPIP\0\0"));
  ServerCache cache(HKEY_LOCAL_MACHINE, kKey);
  cache.load();
  EXPECT_EQ(cache.texts(), (std::vector<std::string>{"S1@ZVK:TCPIP/h1", "S2@ZVK:TCPIP/h3"}));
  EXPECT_EQ(StoredBytes(), Z("S1@ZVK:TCPIP/h1\0S2@ZVK:TCPIP/h3\0\0"));
}

TEST_F(ServerCacheTest, EmptyListIsStoredAsOneNul) {
  Store(Z("S9@ZVK:IPX/n\0\0"));
  ServerCache cache(HKEY_LOCAL_MACHINE, kKey);
  cache.load();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(StoredBytes(), Z("\0"));
}

}  // namespace
