/*
 * Checks TimeSpan, a signed count of microseconds that can be read as a total or split into parts,
 * and TimeSpanServer, the shared clock that hands out such spans. ExpectParts compares all six
 * parts at once, so a unit carried wrongly into its neighbour is noticed. The clock test relies
 * only on order and rough bounds, not on real durations.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/timespan.h"
#include "foundation/timespanserver.h"

namespace {

struct Parts {
  int d, h, m, s, ms, us;
};

void ExpectParts(const Vo::TimeSpan& t, Parts p) {
  EXPECT_EQ(t.GetDays(), p.d);
  EXPECT_EQ(t.GetHours(), p.h);
  EXPECT_EQ(t.GetMinutes(), p.m);
  EXPECT_EQ(t.GetSeconds(), p.s);
  EXPECT_EQ(t.GetMilliseconds(), p.ms);
  EXPECT_EQ(t.GetMicroseconds(), p.us);
}

// Each part bears the sign of the total: -1500 splits into -1 ms and -500 us, so the parts add up
// to the total again.
TEST(TimeSpan, SplitsTheTotal) {
  struct {
    std::int64_t total;
    Parts parts;
  } cases[] = {
      {90061001001LL, {1, 1, 1, 1, 1, 1}},
      {-1500, {0, 0, 0, 0, -1, -500}},
      {-90061001001LL, {-1, -1, -1, -1, -1, -1}},
      {86399999999LL, {0, 23, 59, 59, 999, 999}},
      {0, {0, 0, 0, 0, 0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.total);
    Vo::TimeSpan t(c.total);
    ExpectParts(t, c.parts);
    EXPECT_EQ(t.GetTotalMicroseconds(), c.total);
  }
  Vo::TimeSpan t(-2500999);
  EXPECT_EQ(t.GetTotalMilliseconds(), -2500);  // truncates toward zero
  EXPECT_EQ(t.GetTotalSeconds(), -2);
}

TEST(TimeSpan, SettersAndArithmetic) {
  Vo::TimeSpan t;
  t.SetTotalHours(1);
  EXPECT_EQ(t.GetTotalMicroseconds(), 3600000000LL);
  EXPECT_EQ(t.GetHours(), 1);
  t.SetTotalMinutes(-90);
  ExpectParts(t, {0, -1, -30, 0, 0, 0});
  t.SetTotalSeconds(61);
  EXPECT_EQ(t.GetTotalMicroseconds(), 61000000);
  t.SetTotalMilliseconds(1);
  EXPECT_EQ(t.GetTotalMicroseconds(), 1000);

  // Overflowing components are dropped, not carried.
  t.Set(1500, 0, 0, 0, 25, 2);
  // Set takes microseconds first and days last. 25 hours leave 1 and 1500 us leave 500; the extra
  // day and millisecond are lost, so the total has 2 days, not 3.
  EXPECT_EQ(t.GetHours(), 1);
  EXPECT_EQ(t.GetMicroseconds(), 500);
  EXPECT_EQ(t.GetTotalMicroseconds(), 2 * 86400000000LL + 3600000000LL + 500);
  t.Set(-5, 0, 0, 0, -1, 0);
  EXPECT_EQ(t.GetTotalMicroseconds(), -3600000005LL);

  Vo::TimeSpan a(1000), b(250);
  EXPECT_EQ((a + b).GetTotalMicroseconds(), 1250);
  EXPECT_EQ((b - a).GetTotalMicroseconds(), -750);
  a -= b;
  EXPECT_EQ(a.GetMicroseconds(), 750);
  a += Vo::TimeSpan(86400000000LL);
  EXPECT_EQ(a.GetDays(), 1);
  EXPECT_TRUE(b < a && b <= a && a > b && a >= b && a != b && !(a == b));
}

TEST(TimeSpanServer, OneInstanceAndNowNeverDecreases) {
  std::vector<Vo::TimeSpanServer*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes to its own element of a vector that no longer grows, so the references stay
  // valid and no lock is needed.
  for (auto& s : seen) threads.emplace_back([&s] { s = &Vo::TimeSpanServer::GetInstance(); });
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);

  auto& server = Vo::TimeSpanServer::GetInstance();
  ASSERT_TRUE(server.HasPerformanceCounter());
  EXPECT_GT(server.GetFrequency(), 0);
  Vo::TimeSpan last = server.Now();
  EXPECT_GE(last.GetTotalMicroseconds(), 0);
  for (int i = 0; i < 1000; ++i) {
    Vo::TimeSpan now = server.Now();
    EXPECT_GE(now, last);
    last = now;
  }
  // Read before the counter, so the later count can't be behind it; the added 1 allows for
  // rounding.
  std::int64_t ms = server.GetCounterMilliseconds();
  EXPECT_LE(ms, server.GetCounter() / (server.GetFrequency() / 1000) + 1);
}

}  // namespace
