// Client settings in the registry and the removal of a late answer's files.
#include "tpxclient/tpx_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/root_fixture.h"
#include "tpx_core.h"
#include "tpxclient/registry_key.h"

namespace {

namespace fs = std::filesystem;

void SetDword(HKEY root, const char* path, const char* name, std::uint32_t value) {
  RegistryKey key;
  ASSERT_TRUE(key.Open(root, path, true));
  ASSERT_TRUE(key.SetValue(name, REG_DWORD, &value, sizeof value));
}

class Settings : public testing_support::RootTest {};

TEST_F(Settings, DefaultsAndLookupOrder) {
  EXPECT_FALSE(tpx::installed());
  EXPECT_FALSE(tpx::is_service());
  EXPECT_FALSE(tpx::running());
  EXPECT_TRUE(tpx::profile_editing());  // nothing anywhere
  EXPECT_EQ(tpx::start_timeout_ms(), tpx::kDefaultStartTimeoutMs);
  std::string module;
  EXPECT_FALSE(tpx::ServiceProvider::ReadModule(module));
  EXPECT_EQ(tpx::ServiceProvider::start_error(), 2u);

  // The machine says NetWare only, but a user without the Tpx key never is.
  SetDword(HKEY_LOCAL_MACHINE, tpx::kProviderKey, "NetwareLoginOnly", 1);
  EXPECT_FALSE(tpx::netware_login_only());
  SetDword(HKEY_CURRENT_USER, tpx::kTpxKey, "Other", 0);
  EXPECT_TRUE(tpx::netware_login_only());
  SetDword(HKEY_CURRENT_USER, tpx::kTpxKey, "NetwareLoginOnly", 0);
  EXPECT_FALSE(tpx::netware_login_only());

  SetDword(HKEY_LOCAL_MACHINE, tpx::kAppletsKey, "ProfileEditing", 0);
  EXPECT_FALSE(tpx::profile_editing());
  SetDword(HKEY_CURRENT_USER, tpx::kTpxKey, "ProfileEditing", 1);
  EXPECT_TRUE(tpx::profile_editing());

  SetDword(HKEY_LOCAL_MACHINE, tpx::kProviderKey32, "Service", 1);
  EXPECT_FALSE(tpx::is_service());  // the first key that opens decides
  SetDword(HKEY_LOCAL_MACHINE, tpx::kProviderKey, "Service", 1);
  EXPECT_TRUE(tpx::is_service());

  SetDword(HKEY_LOCAL_MACHINE, tpx::kProviderKey, "StartTimeout", 500);
  EXPECT_EQ(tpx::start_timeout_ms(), 500u);
  SetDword(HKEY_CURRENT_USER, tpx::kProviderKey, "StartTimeout", 250);
  EXPECT_EQ(tpx::start_timeout_ms(), 250u);
}

class SpoolFiles : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    spool = root() / "spool";
    outside = root() / "outside";
    fs::create_directories(spool / "sub");
    fs::create_directories(outside);
  }
  static fs::path Touch(const fs::path& p) {
    std::ofstream(p) << "data";
    return p;
  }
  fs::path spool, outside;
};

TEST_F(SpoolFiles, OnlyPlainFilesInsideTheSpoolGo) {
  const fs::path victim = Touch(outside / "victim");
  fs::create_symlink(victim, spool / "link");
  fs::create_directory_symlink(outside, spool / "dirlink");
  fs::create_symlink(spool, outside / "spoollink");
  Touch(outside / "via");
  const struct {
    fs::path name;
    bool removed;
  } cases[] = {
      {Touch(spool / "a.tmp"), true},
      {Touch(spool / "sub" / "b.tmp"), true},
      {outside / "spoollink" / "c.tmp", true},  // a link on the way that leads into the spool
      {victim, false},
      {spool / ".." / "outside" / "victim", false},
      {spool / "link", false},               // a link is neither followed nor removed
      {spool / "dirlink" / "victim", false}, // nor is a linked folder that leads out
      {spool / "missing", false},
      {spool / "sub", false},
  };
  Touch(spool / "c.tmp");
  for (const auto& c : cases) {
    EXPECT_EQ(tpx::detail::RemoveSpoolFile(c.name.string(), spool.string()), c.removed) << c.name;
  }
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::is_symlink(spool / "link"));
  EXPECT_FALSE(fs::exists(spool / "a.tmp"));
  EXPECT_FALSE(fs::exists(spool / "c.tmp"));
  EXPECT_FALSE(tpx::detail::RemoveSpoolFile((spool / "x").string(), ""));
}

// A fresh call id is in use neither by an asynchronous request nor by a waiting call; an
// asynchronous request's caller id comes back once.
TEST(CallIds, FreshIdsSkipThoseInUse) {
  tpx::detail::CallIdTable ids;
  tpx::detail::PendingCall waiting;
  const std::vector<tpx::detail::PendingCall*> none, one{&waiting};
  EXPECT_EQ(ids.Next(none), 1u);
  ids.Keep(1, 77);
  waiting.id = 2;
  EXPECT_EQ(ids.Next(one), 3u);
  ids.Keep(4, 88);
  waiting.id = 5;
  EXPECT_EQ(ids.Next(one), 6u);  // past the kept 4 and the waiting 5
  EXPECT_EQ(ids.Restore(1), 77u);
  EXPECT_EQ(ids.Restore(1), 0u);
  ids.Forget(4);
  EXPECT_EQ(ids.Restore(4), 0u);
}

}  // namespace
