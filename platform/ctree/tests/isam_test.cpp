/*
 * Tests the record file from outside: creating, searching, stepping, refusing duplicates,
 * rebuilding and compacting, each test in its own temporary directory. Make, Id and Definition
 * share one 16-byte record layout and must change together. To imitate a crash or a lost index,
 * one test edits the closed file directly through SQLite, so it depends on the meta table and on
 * the index names.
 */
#include "ctree/isam.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 16-byte records: u32 id @0, u16 group @4, char[10] name @6. Index 1: id; index 2: group, name;
// index 3: name, id.
constexpr std::uint32_t kLen = 16;
using Rec = std::array<std::uint8_t, kLen>;

// Integers are written low byte first whatever the machine: id 256 becomes 00 01 00 00. A name of
// ten or more characters fills its field without a terminator.
Rec Make(std::uint32_t id, std::uint16_t group, const char* name) {
  Rec r{};
  for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(id >> (8 * i));
  r[4] = static_cast<std::uint8_t>(group);
  r[5] = static_cast<std::uint8_t>(group >> 8);
  std::memcpy(r.data() + 6, name, ::strnlen(name, 10));  // a fixed 10-byte field, zero-padded
  return r;
}
// The top byte is widened to unsigned before the shift, since 128 << 24 doesn't fit in an int.
std::uint32_t Id(const std::uint8_t* r) { return r[0] | r[1] << 8 | r[2] << 16 | static_cast<std::uint32_t>(r[3]) << 24; }

ctree::FileDefinition Definition(const std::string& path) {
  ctree::FileDefinition d;
  d.data_file = path;
  d.record_length = kLen;
  // Index 2 has a 12-byte key, 2 for the group and 10 for the name. Index 3 puts the name before
  // the id, the reverse of their order in the record.
  d.indexes = {{1, "one.idx", {{0, 4, true}}},
               {2, "two.idx", {{4, 2, true}, {6, 10, false}}},
               {3, "three.idx", {{6, 10, false}, {0, 4, true}}}};
  return d;
}

class IsamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side apart. The directory is created
    // but the data file is not, so a first Open finds nothing.
    dir_ = fs::temp_directory_path() / ("isam_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "data.dat").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string path_;
};

TEST_F(IsamTest, IntegerSegmentsSortByValueAndStepsStartFromAbsentKeys) {
  ctree::IsamFile f(Definition(path_));
  ASSERT_EQ(f.Open(), ctree::kFileNotFound);
  ASSERT_EQ(f.Create(), 0);
  ASSERT_EQ(f.Open(), 0);
  // Ids chosen so that little-endian byte order and value order disagree.
  for (std::uint32_t id : {256u, 1u, 0x01000000u, 2u, 255u}) {
    // 256, 1 and 0x01000000 all fall into group 1 (id % 3), so only their different names keep
    // index 2 unique.
    Rec r = Make(id, static_cast<std::uint16_t>(id % 3), ("n" + std::to_string(id)).c_str());
    ASSERT_EQ(f.Add(r.data()), 0);
  }
  Rec rec{};
  std::array<std::uint8_t, 4> key{};  // id 0: before every record
  // The loop ends because Next writes each found key back into `key`.
  std::vector<std::uint32_t> order;
  while (f.Next(1, key.data(), rec.data()) == 0) order.push_back(Id(rec.data()));
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 255, 256, 0x01000000}));
  EXPECT_EQ(key, (std::array<std::uint8_t, 4>{}));  // zeroed at the end

  key = {0x00, 0x01, 0x00, 0x00};  // 256 exists: strictly before it
  ASSERT_EQ(f.Previous(1, key.data(), rec.data()), 0);
  EXPECT_EQ(Id(rec.data()), 255u);
  key = {0x04, 0x01, 0x00, 0x00};  // 260 does not exist
  ASSERT_EQ(f.Previous(1, key.data(), rec.data()), 0);
  EXPECT_EQ(Id(rec.data()), 256u);
  EXPECT_EQ(Id(key.data()), 256u);

  // Exact lookup makes the record current; rewrite and delete work on it.
  const Rec two = Make(2, 2, "n2");
  // The record itself can serve as the key here: index 1 covers its first four bytes.
  ASSERT_EQ(f.Find(1, two.data(), rec.data()), 0);
  EXPECT_EQ(rec, two);
  Rec changed = Make(2, 7, "renamed");
  ASSERT_EQ(f.RewriteCurrent(changed.data()), 0);
  // The key is 07 00, then "renamed" and three zero bytes, 12 in all. Finding it shows that the
  // rewrite moved the record in index 2 as well.
  std::vector<std::uint8_t> k2 = f.RecordKey(2, changed.data());
  ASSERT_EQ(f.Find(2, k2.data(), rec.data()), 0);
  EXPECT_EQ(rec, changed);
  ASSERT_EQ(f.DeleteCurrent(), 0);
  EXPECT_EQ(f.Find(1, two.data(), rec.data()), ctree::kKeyNotFound);
  EXPECT_EQ(rec, Rec{});
  EXPECT_EQ(f.DeleteCurrent(), ctree::kNoCurrentRecord);
  // Five records were added and one deleted.
  EXPECT_EQ(f.Count(), 4u);
}

TEST_F(IsamTest, DuplicateKeysAreRefusedWithoutChangingTheFile) {
  ctree::IsamFile f(Definition(path_));
  ASSERT_EQ(f.Create(), 0);
  ASSERT_EQ(f.Open(), 0);
  ASSERT_EQ(f.Add(Make(1, 1, "a").data()), 0);
  ASSERT_EQ(f.Add(Make(2, 1, "b").data()), 0);
  // Each refused record collides in one index only. This one repeats id 1 but has a new group and
  // name; the next has a new id, and its name with id 3 is new to index 3.
  EXPECT_EQ(f.Add(Make(1, 9, "z").data()), ctree::kDuplicateKey);   // same id
  EXPECT_EQ(f.Add(Make(3, 1, "a").data()), ctree::kDuplicateKey);   // same group and name
  Rec rec{};
  const Rec b = Make(2, 1, "b");
  ASSERT_EQ(f.Find(1, b.data(), rec.data()), 0);
  // Record 2 would take the group and name of record 1. The lookup afterwards shows that its old
  // content survived.
  EXPECT_EQ(f.RewriteCurrent(Make(2, 1, "a").data()), ctree::kDuplicateKey);
  EXPECT_EQ(f.Count(), 2u);
  ASSERT_EQ(f.Find(1, b.data(), rec.data()), 0);
  EXPECT_EQ(rec, b);
}

TEST_F(IsamTest, UncleanCloseChangedLayoutAndLostIndexesAskForARebuild) {
  {
    ctree::IsamFile f(Definition(path_));
    ASSERT_EQ(f.Create(), 0);
    ASSERT_EQ(f.Open(), 0);
    for (std::uint32_t id = 1; id <= 50; ++id) ASSERT_EQ(f.Add(Make(id, 0, ("r" + std::to_string(id)).c_str()).data()), 0);
    ASSERT_EQ(f.Close(), 0);
  }
  // A file left open, as by a process that died: its open mark is still set.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Only the mark is changed; records and indexes stay whole. Open must refuse because of the
    // mark alone.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE meta SET value = '1' WHERE name = 'open'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ctree::IsamFile f(Definition(path_));
  EXPECT_EQ(f.Open(), ctree::kNotClosedSafely);
  EXPECT_FALSE(f.is_open());
  ASSERT_EQ(f.Rebuild(), 0);
  ASSERT_EQ(f.Open(), 0);
  EXPECT_EQ(f.Count(), 50u);
  ASSERT_EQ(f.Close(), 0);

  // Another layout: one more index.
  ctree::FileDefinition wider = Definition(path_);
  // Every record has group 0, so the ids alone keep this index unique and id 1 comes first. The
  // key is 2 + 4 = 6 bytes, the size of the buffer below.
  wider.indexes.push_back({4, "four.idx", {{4, 2, true}, {0, 4, true}}});
  ctree::IsamFile g(wider);
  EXPECT_EQ(g.Open(), ctree::kLayoutChanged);
  ASSERT_EQ(g.Rebuild(), 0);
  ASSERT_EQ(g.Open(), 0);
  std::array<std::uint8_t, 6> key{};
  Rec rec{};
  ASSERT_EQ(g.Next(4, key.data(), rec.data()), 0);
  EXPECT_EQ(Id(rec.data()), 1u);
  ASSERT_EQ(g.Close(), 0);

  // Index gone.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // x2 is the name that isam.cpp gives to index 2. Layout text and open mark still match, so
    // only the search for the indexes can notice the loss.
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX x2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_EQ(g.Open(), ctree::kIndexesMissing);
  ASSERT_EQ(g.Rebuild(), 0);
  ASSERT_EQ(g.Open(), 0);
  EXPECT_EQ(g.Count(), 50u);
}

TEST_F(IsamTest, RebuildRefusesRecordsThatShareAKeyUnderTheNewLayout) {
  {
    ctree::IsamFile f(Definition(path_));
    ASSERT_EQ(f.Create(), 0);
    ASSERT_EQ(f.Open(), 0);
    ASSERT_EQ(f.Add(Make(1, 5, "a").data()), 0);
    ASSERT_EQ(f.Add(Make(2, 5, "b").data()), 0);
    ASSERT_EQ(f.Close(), 0);
  }
  ctree::FileDefinition by_group = Definition(path_);
  // Both records have group 5. Index 2 accepts them because their names differ, but an index on
  // the group alone can't.
  by_group.indexes.push_back({5, "five.idx", {{4, 2, true}}});
  ctree::IsamFile g(by_group);
  EXPECT_EQ(g.Open(), ctree::kLayoutChanged);
  // The clash appears only when the indexes are built, after the new table has replaced the old
  // one, so this also tests that the rollback undoes the swap.
  EXPECT_EQ(g.Rebuild(), ctree::kDuplicateKey);
  // The file keeps its old layout and records.
  ctree::IsamFile f(Definition(path_));
  ASSERT_EQ(f.Open(), 0);
  EXPECT_EQ(f.Count(), 2u);
}

TEST_F(IsamTest, GarbageFileAndCompaction) {
  {
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    // The text lacks SQLite's file header, so Open fails. Create then has to replace the file, not
    // merely open it.
    std::fputs("this is not a database file at all, just some text of the right size.............", out);
    std::fclose(out);
  }
  ctree::IsamFile f(Definition(path_));
  EXPECT_EQ(f.Open(), ctree::kEngineError);
  ASSERT_EQ(f.Create(), 0);
  ASSERT_EQ(f.Open(), 0);
  // One transaction for all 2000 records spares a commit for each.
  ASSERT_EQ(f.Begin(), 0);
  for (std::uint32_t id = 1; id <= 2000; ++id) ASSERT_EQ(f.Add(Make(id, 0, std::to_string(id).c_str()).data()), 0);
  ASSERT_EQ(f.Commit(), 0);
  std::array<std::uint8_t, 4> key{};
  Rec rec{};
  // Deleting the record just found doesn't disturb the walk, because Next goes on from the key.
  while (f.Next(1, key.data(), rec.data()) == 0)
    if (Id(rec.data()) > 10) { ASSERT_EQ(f.DeleteCurrent(), 0); }
  ASSERT_EQ(f.Close(), 0);
  // Measured after Close, when the log has been written back to the main file. The deletions left
  // free pages in it, and Compact removes them.
  const auto before = fs::file_size(path_);
  ASSERT_EQ(f.Compact(), 0);
  EXPECT_LT(fs::file_size(path_), before);
  ASSERT_EQ(f.Open(), 0);
  EXPECT_EQ(f.Count(), 10u);
}

}  // namespace
