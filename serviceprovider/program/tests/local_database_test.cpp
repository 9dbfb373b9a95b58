/*
 * Tests LocalDatabase on a real folder and registry root: counted opens, the dirty flag, erasing,
 * and opens that fail or are disabled. The fixture points the database key at a folder below the
 * test root, and the tests watch the outcome through flags in that key, files on disk and the
 * shared LocalStore. Erasing depends on order: requests may come at any time, but the files go
 * only once the last user has closed.
 */
#include "tpxprogram/local_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "serviceprovider/accept.h"
#include "serviceprovider/registry_tree.h"
#include "testing/root_fixture.h"
#include "tpxclient/registry_key.h"
#include "tpxprogram/tpx_program.h"

namespace tpxprog {
namespace {

namespace fs = std::filesystem;

class LocalDatabaseTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    dir_ = root() / "database";
    ASSERT_TRUE(key_.Open(HKEY_LOCAL_MACHINE, sp::kDatabaseKey, true));
    ASSERT_TRUE(key_.SetString("Directory", dir_.string()));
  }
  // The flags are 32-bit registry values, hence the size of 4 bytes.
  void SetFlag(const char* name, std::uint32_t value) { ASSERT_TRUE(key_.SetValue(name, REG_DWORD, &value, 4)); }
  bool Flag(const char* name) {
    bool set = false;
    key_.QueryBool(name, set);
    return set;
  }

  fs::path dir_;
  RegistryKey key_;
};

TEST_F(LocalDatabaseTest, OpenCountsUsersMarksDirtyAndEraseWaitsForTheLastClose) {
  auto store = std::make_shared<sp::LocalStore>();
  LocalDatabase db(HKEY_LOCAL_MACHINE, store);
  ASSERT_TRUE(db.db_open());
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_TRUE(Flag("_dirty"));
  ASSERT_TRUE(store->open_database());  // a second user, through the store
  EXPECT_EQ(db.open_count(), 2);
  EXPECT_EQ(store->server_index("S1"), 0);
  // This drops the count from 2 to 1, so the store stays open and erase is refused until the
  // second user closes as well.
  db.db_close(false);
  EXPECT_TRUE(store->is_open());
  EXPECT_FALSE(db.erase());
  store->close_database();
  EXPECT_FALSE(store->is_open());
  EXPECT_FALSE(Flag("_dirty"));

  // The request is made on the store, yet erase through the wrapper fulfils and clears it, as both
  // work on the same state.
  store->request_erase();
  EXPECT_TRUE(db.erase());
  EXPECT_FALSE(db.erase_requested());
  EXPECT_FALSE(fs::exists(dir_ / "correl.dat"));
  ASSERT_TRUE(db.db_open());
  EXPECT_EQ(store->server_index("S2"), 0) << "the erased store starts anew";
  db.db_close(true);
  EXPECT_EQ(db.open_count(), 0);
}

TEST_F(LocalDatabaseTest, AnchorsOfAnUncleanCloseOrAnEraseRequest) {
  struct Case {
    const char* what;
    std::uint32_t dirty, remove_dirty, remove;
    bool kept;
  } cases[] = {
      {"clean", 0, 0, 0, true},
      {"dirty, repaired", 1, 0, 0, true},
      {"dirty with RemoveDirty", 1, 1, 0, false},
      {"erase requested", 0, 0, 1, false},
  };
  // Each case first leaves a cleanly closed store holding one GUID, then opens it again with the
  // flags of the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto store = std::make_shared<sp::LocalStore>();
      LocalDatabase db(HKEY_LOCAL_MACHINE, store);
      ASSERT_TRUE(db.db_open());
      ASSERT_TRUE(store->set_local_dbguid("S", "{guid}"));
      db.db_close(true);
    }
    // The flags are set after the close because closing clears _dirty. A value of 1 here plays a
    // run that ended without closing.
    SetFlag("_dirty", c.dirty);
    SetFlag("RemoveDirty", c.remove_dirty);
    SetFlag("_remove", c.remove);
    // A new store object has nothing in memory, so a GUID found below must have come from the
    // files.
    auto store = std::make_shared<sp::LocalStore>();
    LocalDatabase db(HKEY_LOCAL_MACHINE, store);
    ASSERT_TRUE(db.db_open());
    EXPECT_EQ(store->local_dbguid("S"), c.kept ? "{guid}" : "");
    EXPECT_FALSE(Flag("_remove")) << "the request is taken when read";
    db.db_close(true);
    // Without this the next case would begin with the files of this one.
    fs::remove_all(dir_);
  }
}

TEST_F(LocalDatabaseTest, UnusableDirectoryOrFilesLeaveTheDatabaseClosedAndClean) {
  {
    // A file where the directory should be.
    std::ofstream(dir_.string()) << "x";
    auto store = std::make_shared<sp::LocalStore>();
    LocalDatabase db(HKEY_LOCAL_MACHINE, store);
    // The open fails before the dirty flag is set, so the next start has no repair to do.
    EXPECT_FALSE(db.db_open());
    EXPECT_FALSE(Flag("_dirty"));
    fs::remove(dir_);
  }
  {
    // Data files that can be neither opened nor removed: the open fails twice, and nothing is
    // marked open.
    fs::create_directories(dir_ / "journal.dat" / "sub");
    auto store = std::make_shared<sp::LocalStore>();
    LocalDatabase db(HKEY_LOCAL_MACHINE, store);
    // journal.dat is a folder with a child here, so it cannot be opened as a data file, and a
    // plain remove fails because it is not empty.
    EXPECT_FALSE(db.db_open());
    EXPECT_FALSE(store->is_open());
    EXPECT_FALSE(Flag("_dirty"));
    EXPECT_EQ(db.open_count(), 0);
  }
  {
    // Disabled: open succeeds without opening anything.
    SetFlag("Enabled", 0);
    fs::remove_all(dir_);
    auto store = std::make_shared<sp::LocalStore>();
    LocalDatabase db(HKEY_LOCAL_MACHINE, store);
    // Callers must not take a true result as proof that the store is open.
    EXPECT_TRUE(db.db_open());
    EXPECT_FALSE(store->is_open());
    EXPECT_EQ(db.free_space_state(), 0);
  }
}


TEST_F(LocalDatabaseTest, AnAppletsEraseRequestErasesTheProvidersStore) {
  ProviderSettings settings;
  auto parts = MakeProviderParts(settings, PartsContext{});
  ASSERT_TRUE(parts->DatabaseOpen());
  // The open and close create correl.dat, which gives the erase below something to remove.
  parts->DatabaseClose(false);
  EXPECT_TRUE(fs::exists(dir_ / "correl.dat"));
  EXPECT_FALSE(parts->DatabaseEraseRequested());
  sp::GetAppletServices().request_erase();  // what control 3000 runs
  EXPECT_TRUE(parts->DatabaseEraseRequested());
  // The database is closed before erasing, since an open one refuses to be erased.
  parts->DatabaseClose(true);
  parts->DatabaseErase();
  EXPECT_FALSE(parts->DatabaseEraseRequested());
  EXPECT_FALSE(fs::exists(dir_ / "correl.dat"));
}

}  // namespace
}  // namespace tpxprog
