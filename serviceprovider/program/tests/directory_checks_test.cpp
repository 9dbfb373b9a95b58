/*
 * Exercises the folder checks on a real temporary folder: the lock marker, the write probe and the
 * free-space level. The level test swaps in its own source of free bytes, which is shared state
 * and has to be put back at the end.
 */
#include "tpxprogram/directory_checks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/root_fixture.h"

namespace tpxprog {
namespace {

class Folders : public testing_support::RootTest {};

TEST_F(Folders, LockMarkerKeepsASecondHolderOffAndGoesAway) {
  std::string dir = root().string();
  DirectoryLock first, second;
  ASSERT_TRUE(first.Take(dir));
  EXPECT_TRUE(std::filesystem::exists(root() / "$lock$"));
  EXPECT_FALSE(second.Take(dir));
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(root() / "$lock$"));
  EXPECT_TRUE(second.Take(dir));
}

TEST_F(Folders, WriteTest) {
  EXPECT_TRUE(FolderWriteTest(root().string()));
  EXPECT_FALSE(std::filesystem::exists(root() / "$create$"));
  EXPECT_FALSE(FolderWriteTest((root() / "missing").string()));
}

TEST_F(Folders, FreeSpaceLevels) {
  std::uint64_t free = 0;
  // The source reads the variable by reference, so each case only assigns a new number.
  SetFreeSpaceSource([&free](const std::string&, std::uint64_t& out) {
    out = free;
    return true;
  });
  struct Case {
    std::uint64_t free;
    int level;
  } cases[] = {{0, 3}, {49999999, 3}, {50000000, 2}, {99999999, 2}, {100000000, 0}};
  // A limit itself already counts as enough: 49999999 gives 3, but 50000000 gives 2 and 100000000
  // gives 0.
  for (const Case& c : cases) {
    free = c.free;
    EXPECT_EQ(FreeSpaceLevel(root().string(), 50000000, 100000000), c.level) << c.free;
  }
  EXPECT_EQ(FreeSpaceLevel("", 50000000, 100000000), 0);
  // A failed query reports level 0, so an unreadable disk raises no alarm.
  SetFreeSpaceSource([](const std::string&, std::uint64_t&) { return false; });
  EXPECT_EQ(FreeSpaceLevel(root().string(), 50000000, 100000000), 0);
  SetFreeSpaceSource({});
  EXPECT_EQ(FreeSpaceLevel(root().string(), 1, 1), 0);  // the real disk has a byte free
}

}  // namespace
}  // namespace tpxprog
