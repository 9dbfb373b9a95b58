// The lock files on the configuration share: counting per owner, refusal of other owners, the
// time-out of Acquire, and the exclusion between two real processes, a killed holder included.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "child_process.h"
#include "log_capture.h"
#include "nc_test_refs.h"
#include "numberconversion/lock_file.h"
#include "testing/root_fixture.h"
#include "testing/run_command.h"

using namespace Vo::NumberConversion;
using nc_test::LogCapture;
using nc_test::Narrow;

namespace {

constexpr char kHolderEnv[] = "VELDRA_LOCKFILE_HOLDER";

std::string LockFileText(const std::string& path) {
  return nc_test::ReadTextFile(path);
}

class LockFileTest : public testing_support::RootTest {
 protected:
  std::string Path() const { return (root() / "NCOMainTreeLock.xml").string(); }
  Vo::String VoPath() const { return Vo::String(Path().c_str()); }
};

}  // namespace

// Runs only as the child process of the exclusion test.
TEST(LockFileHolder, HoldsTheFileForItsParent) {
  const char* path = std::getenv(kHolderEnv);
  if (!path) GTEST_SKIP() << "runs as a helper process only";
  LockFile lock(Vo::String(path), Vo::String(u"NCOMainTreeLock.xml"));
  std::printf("holder: %s\n", lock.Lock(u"OtherProcess") == 1 ? "locked" : "failed");
  std::fflush(stdout);
  char line[8];
  if (std::fgets(line, sizeof line, stdin)) lock.Unlock(u"OtherProcess");
}

// The time a lock writes without a clock of the test's: the local time of the process's zone,
// also when the zone changes between two locks of one minute.
TEST_F(LockFileTest, TheLockTimeIsTheLocalTimeOfTheZoneInForce) {
  LogCapture quiet;
  const char* saved = std::getenv("TZ");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Restore {
    const std::optional<std::string>& tz;
    ~Restore() {
      if (tz)
        setenv("TZ", tz->c_str(), 1);
      else
        unsetenv("TZ");
    }
  } restoreTz{restore};
  // The text of the UTC time now shifted by `offset` seconds, as the C library computes it. The
  // clock is the one the system time is read from (`std::time` may lag it by a tick).
  auto expected = [](std::time_t offset) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + offset;
    std::tm parts{};
    gmtime_r(&now, &parts);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(parts.tm_year + 1900);
    time.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    time.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    time.wDay = static_cast<WORD>(parts.tm_mday);
    time.wHour = static_cast<WORD>(parts.tm_hour);
    time.wMinute = static_cast<WORD>(parts.tm_min);
    time.wSecond = static_cast<WORD>(parts.tm_sec);
    return Narrow(LockTimeText(time));
  };
  LockFile lock(VoPath(), Vo::String(u"NCOMainTreeLock.xml"));
  for (const auto& [tz, offset] : {std::pair{"IST-5:30", 19800}, std::pair{"UTC0", 0}, std::pair{"XST+3", -10800}}) {
    setenv("TZ", tz, 1);
    const std::string before = expected(offset);
    ASSERT_EQ(lock.Lock(u"Fax"), 1);
    const std::string after = expected(offset);
    const std::string written = Narrow(nc_test::ReadXml(LockFileText(Path()))->GetString(u"LockTime", u"?"));
    EXPECT_TRUE(written == before || written == after) << tz << ": " << written << ", expected " << before;
    lock.Unlock(u"Fax");
  }
}

TEST_F(LockFileTest, CountsPerOwnerRefusesOthersAndLeavesNoOwnerBehind) {
  LogCapture quiet;
  LockFile lock(VoPath(), Vo::String(u"NCOMainTreeLock.xml"));
  SYSTEMTIME fixed{2026, 3, 2, 17, 9, 5, 7, 0};  // a Tuesday
  lock.SetClock([fixed] { return fixed; });

  EXPECT_EQ(lock.Lock(u"Fax"), 1);
  EXPECT_EQ(lock.Lock(u"Fax"), 1);
  EXPECT_EQ(lock.GetLockOwner(), Vo::String(u"Fax"));
  const std::string held = LockFileText(Path());
  EXPECT_NE(held.find("Tue Mar 17 09:05:07 2026"), std::string::npos) << held;

  EXPECT_EQ(lock.Lock(u"Voice"), -2);  // another owner of this object
  EXPECT_THROW(lock.Unlock(u"Voice"), Vo::Exception);
  EXPECT_EQ(lock.GetLockCount(), 2);

  // A second object on the same file, as another thread's or process's would be, is refused.
  LockFile other(VoPath(), Vo::String(u"NCOMainTreeLock.xml"));
  EXPECT_EQ(other.Lock(u"Voice"), -1);

  lock.Unlock(u"Fax");
  EXPECT_TRUE(lock.IsHeld());
  lock.Unlock(u"Fax");
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(lock.GetLockOwner(), Vo::String(u"no owner"));
  auto tree = nc_test::ReadXml(LockFileText(Path()));
  EXPECT_EQ(Narrow(tree->GetString(u"LockTime", u"?")), "");
  EXPECT_EQ(other.Lock(u"Voice"), 1);
  other.Unlock(u"Voice");
  lock.Unlock(u"Fax");  // not held: logged, nothing else
  EXPECT_EQ(lock.GetLockCount(), 0);
}

TEST_F(LockFileTest, AcquireCountsOnlyItsSleepsAndAZeroTimeOutTriesOnce) {
  LogCapture capture;
  LockFile holder(VoPath(), Vo::String(u"NCOMainTreeLock.xml"));
  ASSERT_EQ(holder.Lock(u"Holder"), 1);
  LockFile waiter(VoPath(), Vo::String(u"NCOMainTreeLock.xml"));
  int sleeps = 0;
  std::uint32_t slept = 0;
  waiter.SetSleeper([&](std::uint32_t max) {
    ++sleeps;
    const std::uint32_t ms = max * 3 / 4;
    slept += ms;
    return ms;
  });
  EXPECT_FALSE(waiter.Acquire(u"Waiter", 5000));
  EXPECT_GE(slept, 5000u);
  EXPECT_EQ(sleeps, 7);  // 750 ms each: the seventh brings the total to 5,250
  bool logged = false;
  for (const auto& line : capture.Take())
    logged |= line.find("failed to acquire NCO lock") != std::string::npos && line.find("during 5000 ms") != std::string::npos;
  EXPECT_TRUE(logged);

  sleeps = 0;
  EXPECT_FALSE(waiter.Acquire(u"Waiter", 0));
  EXPECT_EQ(sleeps, 0);

  // Released while the waiter sleeps: the next attempt gets it.
  waiter.SetSleeper([&](std::uint32_t) {
    if (holder.IsHeld()) holder.Unlock(u"Holder");
    return 10u;
  });
  EXPECT_TRUE(waiter.Acquire(u"Waiter", LockFile::kInfinite));
  waiter.Unlock(u"Waiter");
}

TEST_F(LockFileTest, ExcludesAnotherProcessUntilItLetsGoOrDies) {
  LogCapture quiet;
  LockFile lock(VoPath(), Vo::String(u"NCOMainTreeLock.xml"));
  {
    nc_test::ChildProcess holder(kHolderEnv, Path(), "LockFileHolder.HoldsTheFileForItsParent");
    ASSERT_EQ(holder.Line("holder: "), "locked");
    EXPECT_EQ(lock.Lock(u"Fax"), -1);
    EXPECT_EQ(lock.GetLockOwner(), Vo::String(u"OtherProcess"));  // readable while held
    // The time the holder wrote is one that date(1) reads.
    auto tree = nc_test::ReadXml(LockFileText(Path()));
    const std::string when = Narrow(tree->GetString(u"LockTime", u""));
    EXPECT_TRUE(std::regex_match(when, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}"))) << when;
    EXPECT_EQ(testing_support::RunCommand("date -d '" + when + "' +%s >/dev/null 2>&1").first, 0);
    holder.Send("u\n");
    EXPECT_EQ(holder.Wait(), 0);
  }
  EXPECT_EQ(lock.Lock(u"Fax"), 1);
  lock.Unlock(u"Fax");

  // A holder killed while it holds the file leaves its name behind but no lock.
  nc_test::ChildProcess crashed(kHolderEnv, Path(), "LockFileHolder.HoldsTheFileForItsParent");
  ASSERT_EQ(crashed.Line("holder: "), "locked");
  crashed.Kill();
  crashed.Wait();
  EXPECT_EQ(lock.GetLockOwner(), Vo::String(u"OtherProcess"));
  EXPECT_EQ(lock.Lock(u"Fax"), 1);
  lock.Unlock(u"Fax");
}
