/*
 * Tests the name search in memory, from the plain rules (which fragments start a search, how
 * proposals are narrowed) up to the threaded search. A generated directory makes the expected hits
 * computable from record numbers. The threaded tests share one path: Start returns a generation,
 * the completion callback records it under a lock, and the test waits for that number before it
 * takes the results. A variant of the directory holds its walk at a gate, which fixes the order of
 * two overlapping searches.
 */
#include "client_addressing/name_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace veldra::addressing {
namespace {

// A generated directory: `count` correl users in two tenants plus a few private contacts.
class GeneratedDirectory : public SearchDirectory {
 public:
  // Name and tenant follow from the index alone, so the mix repeats every 24 records: record 8 is
  // Smith in ACME (8 % 3 = 2), record 9 is smalley in OTHER. The expected lists and counts below
  // depend on both divisors and on the order of the names.
  explicit GeneratedDirectory(int count) {
    static const char* const first[] = {"Smith", "smalley", "SMart", "Jones", "Goldsmith",
                                        "Miller", "Schmidt", "\xC4rger"};
    for (int i = 0; i < count; ++i) {
      DirectoryRecord r;
      r.objectId = "U" + std::to_string(i);
      r.name = std::string(first[i % 8]) + " " + std::to_string(i);
      r.tenant = (i % 3 == 0) ? "OTHER" : "ACME";
      correl.push_back(r);
    }
    privateDb.push_back({"P1", "Smithers", "", true});
    privateDb.push_back({"P2", "Blacksmith", "", true});
  }

  // Compares bytes exactly: "sm" finds smalley but neither Smith nor SMart, so the caller has to
  // ask once per case variant. An empty tenant admits the shared users of both tenants; private
  // contacts skip the tenant test.
  std::vector<SearchHit> PeopleByPrefix(bool isPrivate, std::string_view prefix, std::string_view tenant,
                                        std::size_t, const std::atomic<bool>*) override {
    std::vector<SearchHit> out;
    for (const auto& r : isPrivate ? privateDb : correl)
      if (r.name.compare(0, prefix.size(), prefix) == 0 &&
          (isPrivate || tenant.empty() || r.tenant == tenant))
        out.push_back({r.name, r.objectId, isPrivate});
    return out;
  }
  std::vector<SearchHit> UsersByKeyPrefix(bool, std::string_view, std::string_view, std::string_view,
                                          std::size_t) override {
    return {};  // the background search reads names only
  }
  // Runs until visit returns false or the records end; the stop flag is not read here, so an early
  // end has to come through visit.
  void WalkUsers(bool isPrivate, const std::function<bool(const DirectoryRecord&)>& visit,
                 const std::atomic<bool>*) override {
    for (const auto& r : isPrivate ? privateDb : correl)
      if (!visit(r)) return;
  }

  std::vector<DirectoryRecord> correl, privateDb;
};

TEST(NameSearch, WhichFragmentsStartASearch) {
  struct Case {
    const char* fragment;
    const char* last;
    bool starts;
  };
  // Each row pairs the typed fragment with the one searched last. Lengths two and four start a
  // search, while three and five continue from the hits of the one before. Pairs that differ in
  // case alone must count as equal.
  const Case cases[] = {
      {"sm", "", true},   {"SM", "sm", false},    {"smi", "sm", false}, {"smit", "sm", true},
      {"smith", "smit", false}, {"s", "", false}, {"\xC4r", "\xE4R", false},  // code page case
      {"SmIt", "smit", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartsBackgroundSearch(c.fragment, c.last), c.starts) << c.fragment << "/" << c.last;
  // The two letters lie at different distances from their lower case, 0x20 for 0xC4 and 0x10 for
  // 0x8A, so one fixed offset cannot fold both.
  EXPECT_EQ(LowerAnsi("\xC4RGER \x8A"), "\xE4rger \x9A");
}

std::vector<std::string> NamesOf(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.displayName);
  return out;
}

TEST(NameSearch, PrefixAtTwoCharactersUsesCaseVariantsAndTenant) {
  GeneratedDirectory dir(24);
  SearchResults r;
  r.fragment = "sm";
  ASSERT_TRUE(RunNameSearch(dir, "ACME", r));
  auto names = NamesOf(r.hits);
  // Smith, smalley and SMart in every case variant, private contacts too, tenant OTHER left out.
  std::vector<std::string> expected{"Smith 8",   "Smith 16",  "Smithers", "smalley 1",
                                    "smalley 17", "SMart 2",  "SMart 10"};
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST(NameSearch, SubstringAtFourCharactersListsPrefixHitsFirst) {
  GeneratedDirectory dir(16);
  SearchResults r;
  r.fragment = "SMIT";
  ASSERT_TRUE(RunNameSearch(dir, "ACME", r));
  // Smith 0 and Goldsmith 12 drop out as tenant OTHER. Names that begin with the fragment precede
  // names that merely contain it, and within each group the private contact comes first.
  EXPECT_EQ(NamesOf(r.hits), (std::vector<std::string>{"Smithers", "Smith 8", "Blacksmith",
                                                       "Goldsmith 4"}));
  EXPECT_TRUE(r.hits[0].isPrivate);
  EXPECT_FALSE(r.hits[1].isPrivate);
}

TEST(NameSearch, FilteringBetweenSearches) {
  const std::vector<std::string> names{"Smith", "Goldsmith", "smalley", "Jones"};
  struct Case {
    const char* fragment;
    std::vector<std::size_t> shown;
  };
  const Case cases[] = {
      {"s", {}},            // one character never opens the list
      {"sm", {0, 2}},       // beginning only
      {"SMI", {0}},
      {"smit", {0, 1}},     // anywhere from four characters on
      {"xyz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterProposals(names, c.fragment), c.shown) << c.fragment;
  EXPECT_EQ(FilterProposals(names, "smit", [](std::size_t i) { return i == 0; }),
            (std::vector<std::size_t>{1}));
}

// Completion notices as the window receives them.
struct Notices {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::uint64_t> generations;
  void Add(std::uint64_t g) {
    std::lock_guard lock(m);
    generations.push_back(g);
    cv.notify_all();
  }
  // Recorded generations are never removed, so a notice that came before the wait still satisfies
  // it. Notices of other searches wake the wait but do not end it.
  void WaitFor(std::uint64_t g) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return std::find(generations.begin(), generations.end(), g) != generations.end(); });
  }
};

TEST(NameSearch, RetypingStormShowsOnlyTheLatestFragment) {
  auto dir = std::make_shared<GeneratedDirectory>(50000);
  Notices notices;
  BackgroundNameSearch search(dir, [&](std::uint64_t g) { notices.Add(g); });
  const char* fragments[] = {"sm", "smit", "go", "gold", "sc", "schm", "mi", "mill"};
  std::uint64_t last = 0;
  for (int i = 0; i < 40; ++i) {
    last = search.Start(fragments[i % 8], "ACME");
    // A notice that arrives for an older search is refused, whatever its timing.
    std::lock_guard lock(notices.m);
    // The lock is held across Take, so Take must not wait for a search thread that is itself
    // blocked in Add.
    for (auto g : notices.generations)
      if (g != last) { EXPECT_EQ(search.Take(g), nullptr); }
  }
  notices.WaitFor(last);
  auto results = search.Take(last);
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(results->fragment, "mill");
  ASSERT_FALSE(results->hits.empty());
  for (const auto& h : results->hits)
    EXPECT_NE(LowerAnsi(h.displayName).find("mill"), std::string::npos) << h.displayName;
  EXPECT_EQ(search.Take(last - 1), nullptr);
}

TEST(NameSearch, StopEndsALongWalkWithoutNotice) {
  auto dir = std::make_shared<GeneratedDirectory>(100000);
  Notices notices;
  BackgroundNameSearch search(dir, [&](std::uint64_t g) { notices.Add(g); });
  auto g = search.Start("smit", "");
  search.Stop();  // returns once the thread has ended
  std::lock_guard lock(notices.m);
  // The walk may finish before Stop reaches it, and then a notice is legitimate; the check
  // therefore applies just when none was recorded.
  if (notices.generations.empty()) { EXPECT_EQ(search.Take(g), nullptr); }
}

// A directory whose walk is held at its first record until the test opens the gate.
class GatedDirectory : public GeneratedDirectory {
 public:
  GatedDirectory() : GeneratedDirectory(100) {}
  void WalkUsers(bool isPrivate, const std::function<bool(const DirectoryRecord&)>& visit,
                 const std::atomic<bool>* stop) override {
    {
      std::unique_lock lock(m);
      entered = true;
      cv.notify_all();
      // Waits for the gate alone and does not look at the stop flag. The enclosing scope frees the
      // mutex before the walk proper begins.
      cv.wait(lock, [&] { return open; });
    }
    GeneratedDirectory::WalkUsers(isPrivate, visit, stop);
  }
  void WaitEntered() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  void Open() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, open = false;
};

TEST(NameSearch, ANewSearchDoesNotWaitForTheOneItReplaces) {
  auto dir = std::make_shared<GatedDirectory>();
  Notices notices;
  BackgroundNameSearch search(dir, [&](std::uint64_t g) { notices.Add(g); });
  const auto held = search.Start("smit", "ACME");
  dir->WaitEntered();
  // The walk is still held: the new search starts (and ends) all the same.
  const auto next = search.Start("go", "ACME");
  notices.WaitFor(next);
  auto results = search.Take(next);
  ASSERT_NE(results, nullptr);
  // Goldsmith is every eighth record from 4 to 92, twelve in all; 12, 36, 60 and 84 divide by 3
  // and belong to OTHER, which leaves 8.
  EXPECT_EQ(NamesOf(results->hits).size(), 8u);  // "Goldsmith" users of tenant ACME among 100
  EXPECT_EQ(search.Take(held), nullptr);
  // Has to precede Stop, which joins the held thread: that thread sleeps at the gate and cannot
  // end before it opens.
  dir->Open();
  search.Stop();  // joins the held search, which ends at its stop flag without a notice
  std::lock_guard lock(notices.m);
  EXPECT_EQ(std::count(notices.generations.begin(), notices.generations.end(), held), 0);
}

}  // namespace
}  // namespace veldra::addressing
