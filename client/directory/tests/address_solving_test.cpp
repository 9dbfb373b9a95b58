// Address solving in process: the display form of an address's user part, and the caches used
// from several threads while another empties them.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "dba/entries.h"
#include "directory/address_solving.h"
#include "directory/platform_services.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"
#include "testing/root_fixture.h"

namespace {

// Puts both the number and the user into the result, so the expected texts show which arguments
// arrived. Normalising returns the number unchanged.
class UpperEngine : public directory::NumberEngine {
 public:
  std::string LocalizeForUser(const std::string& number, const std::string& user) override {
    return "local " + number + " for " + user;
  }
  std::string NormalizeForUser(const std::string& number, const std::string&) override { return number; }
};

TEST(AddressSolving, DisplayFormOfUserParts) {
  directory::SessionState session;
  session.SetNames("TESTSRV", "ALICE", "");
  directory::ScopedSession installed(&session);
  UpperEngine engine;
  directory::InstallNumberEngine(&engine);
  // Replaces the directory's key flags: VOICE is a companion key, GSM carries 0x400 and other keys
  // have no flags. The cases show that either of the two leads to localisation, while the FAXG3
  // number without flags stays as it is.
  dba::SetKeyFlagsLookup([](const char* key, const char*) -> std::uint32_t {
    return std::string(key) == "VOICE" ? dba::kKeyCompanion : std::string(key) == "GSM" ? 0x400 : 0;
  });
  struct Case {
    const char* text;
    const char* address;
    const char* shown;
  };
  // SMTP addresses are shown in lower case. The last two rows must leave the text alone, which is
  // why their "Bob" keeps its capital.
  const Case cases[] = {
      {"Bob@Example.ORG", "ZVK:SMTP/Bob@Example.ORG", "bob@example.org"},
      {"+4930", "ZVK:VOICE/+4930", "local +4930 for ALICE"},
      {"+4917", "ZVK:GSM/+4917", "local +4917 for ALICE"},
      {"0301234", "ZVK:FAXG3/0301234", "0301234"},
      {"Bob", "SMTP/Bob", "Bob"},             // not an address
      {"Bob", "ZVK:SMTP", "Bob"},             // no user part
  };
  for (const Case& c : cases) {
    // The text is changed in place, so each case works on a copy of its own.
    std::string text = c.text;
    directory::FormatAddressText(text, c.address);
    EXPECT_EQ(text, c.shown) << c.address;
  }
  // Both settings are global, and the engine is a local object; left installed, later tests would
  // call an engine that no longer exists.
  dba::SetKeyFlagsLookup(nullptr);
  directory::InstallNumberEngine(nullptr);
}

TEST(AddressSolving, CachesSharedBetweenThreads) {
  directory::SessionState session;
  session.SetNames("TESTSRV", "ALICE", "");
  directory::ScopedSession installed(&session);
  directory::RemoveCaches(true);
  // Node and "MAILBOX" addresses and group references need no directory read.
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  // Empties the caches without pause while the workers solve, so lookups meet entries that are
  // disappearing at that moment.
  std::thread cleaner([&] {
    while (!stop) directory::RemoveCaches(false);
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // Only 50 different numbers occur, so the threads keep asking for the same addresses and
        // share cache entries. For t = 1 and i = 3 the number is 22, which is even and gives the
        // group reference TEAM22.
        const int n = (i * 7 + t) % 50;
        const std::string address =
            n % 2 ? "ZVK:MAILBOX/USER" + std::to_string(n) : "ZVK:TESTSRV/GRP:TEAM" + std::to_string(n);
        std::string id;
        // p and l start as true although false is expected, so a call that leaves them unwritten
        // is counted as wrong. The same goes for g with groups.
        bool p = true, g = false, l = true;
        if (!directory::SolveAddressOrName(address.c_str(), id, p, g, l) || p || l ||
            id != (n % 2 ? "USER" : "TEAM") + std::to_string(n) || g != (n % 2 == 0))
          ++wrong;
      }
    });
  // The workers finish before the cleaner is told to stop, so the caches are being emptied during
  // the whole run.
  for (auto& w : workers) w.join();
  stop = true;
  cleaner.join();
  EXPECT_EQ(wrong, 0);
  directory::RemoveCaches(true);
}

class SolvingTrace : public testing_support::RootTest {};

// Every 30th counted lookup traces its cost; group, private group and list references are not
// counted. The clock advances 7 ms per reading, so each lookup costs 7 ms.
TEST_F(SolvingTrace, CostLineEveryThirtiethLookup) {
  directory::SessionState session;
  session.SetNames("TESTSRV", "ALICE", "");
  directory::ScopedSession installed(&session);
  std::uint64_t now = 0;
  // The clock captures a local variable, so it has to be removed before the test ends.
  directory::SetSolveClock([&] { return now += 7; });
  const auto trace = root() / "client.trace";
  // Log name and level mask belong to the whole process; the old values are kept and put back
  // after the lookups.
  const std::string oldName = CZyqClient::SetLogFileName(trace.string());
  const unsigned oldMask = CZyqClient::GetLevelMask();
  CZyqClient::SetLevelMask(0x1FF);
  ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));

  // The counters may already hold lookups of other tests, so only differences to this reading are
  // checked.
  const directory::SolveStatistics before = directory::GetSolveStatistics();
  directory::SolvedAddress s;
  // Each turn makes three lookups but only the mailbox one counts, so 225 calls raise the counter
  // by 75.
  for (int i = 0; i < 75; ++i) {
    directory::SolveAddress(("ZVK:MAILBOX/U" + std::to_string(i)).c_str(), s);
    directory::SolveAddress("ZVK:TESTSRV/GRP:TEAM", s);
    directory::SolveAddress("ZVK:TESTSRV/LST:NEWS", s);
  }
  const directory::SolveStatistics after = directory::GetSolveStatistics();
  // The log is closed before the file is read, so that the last lines are in it.
  CZyqClient::OpenLogFile(false, false);
  CZyqClient::SetLevelMask(oldMask);
  CZyqClient::SetLogFileName(oldName);
  directory::SetSolveClock(nullptr);

  EXPECT_EQ(after.calls - before.calls, 75u);
  EXPECT_EQ(after.milliseconds - before.milliseconds, 75u * 7);
  std::ifstream in(trace);
  std::string line;
  std::vector<std::string> costs;
  while (std::getline(in, line))
    if (const auto at = line.find("dba resolving costs "); at != std::string::npos) costs.push_back(line.substr(at));
  std::vector<std::string> expected;
  // The expected lines follow from the starting count. Starting at 0, they come at lookups 30 and
  // 60 with totals of 210 and 420.
  for (std::uint64_t n = before.calls + 1; n <= after.calls; ++n)
    if (n % 30 == 0)
      expected.push_back("dba resolving costs 7 (total " + std::to_string(before.milliseconds + (n - before.calls) * 7) +
                         " from " + std::to_string(n) + ")");
  EXPECT_EQ(costs, expected);
  // Any 75 consecutive numbers contain at least two multiples of 30; this guards against a
  // comparison of two empty lists.
  EXPECT_GE(expected.size(), 2u);
}

}  // namespace
