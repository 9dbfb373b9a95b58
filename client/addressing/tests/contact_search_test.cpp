/*
 * Tests the contact search on a directory held in memory: which records a query finds and in what
 * order, what a row carries, and how the worker stops and starts again. SearchKeys runs one query
 * to its end and gathers the keys for the table of cases. The worker test collects batches through
 * a callback instead, with DialogRows guarding them by a mutex and waking the test when something
 * arrives.
 */
#include "client_addressing/contact_search.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace veldra::addressing {
namespace {

class ContactFixture : public ContactDirectory {
 public:
  explicit ContactFixture(int generated = 0) {
    privateDb.push_back({"P1", {{"NAME", "Anna Private"}, {"PHONE", "+49301111"}}});
    shared.push_back({"ANNA", {{"NAME", "Anna Acme"}, {"TENANT", "ACME"}, {"PHONE", "+49301234567"},
                               {"GSM", "+491701234"}}});
    shared.push_back({"ANNE", {{"NAME", "Anne Other"}, {"TENANT", "OTHER"}, {"PHONE", "+49309999"}}});
    shared.push_back({"BOB", {{"NAME", "Bob"}, {"TENANT", "ACME"}}});  // no PHONE
    // "Anya" does not contain "ann", so the NAME cases expect no NOTEN even without a tenant.
    shared.push_back({"NOTEN", {{"NAME", "Anya NoTenant"}}});
    for (int i = 0; i < generated; ++i)
      shared.push_back({"G" + std::to_string(i), {{"NAME", "Gen " + std::to_string(i)}}});
  }
  void WalkUsers(bool isPrivate, const std::function<bool(const ContactRecord&)>& visit) override {
    for (const auto& r : isPrivate ? privateDb : shared)
      if (!visit(r)) return;
  }
  bool IsNumberField(std::string_view key) override { return key == "PHONE" || key == "GSM"; }
  // German display form: +4930... -> 030 ...
  std::string DisplayNumber(std::string_view stored) override {
    // The area code is cut at two digits: "+49301234567" becomes "030 1234567", and "+491701234"
    // becomes "017 01234". A number starting with +49 needs at least five characters, or substr(5)
    // throws.
    std::string s(stored);
    if (s.rfind("+49", 0) == 0) s = "0" + s.substr(3, 2) + " " + s.substr(5);
    return s;
  }
  std::vector<ContactRecord> privateDb, shared;
};

std::vector<std::string> SearchKeys(ContactFixture& dir, ContactQuery q) {
  std::vector<std::string> keys;
  std::atomic<bool> stop{false};
  // Nothing raises the stop flag, so the search must report a complete run. Rows can come in
  // several batches, hence the appending.
  EXPECT_TRUE(RunContactSearch(dir, q, stop, [&](std::vector<ContactRow> rows) {
    for (auto& r : rows) keys.push_back(r.key);
  }, 2));
  return keys;
}

TEST(ContactSearch, FieldsTenantsAndDisplayForms) {
  ContactFixture dir;
  struct Case {
    ContactQuery query;
    std::vector<std::string> keys;
  };
  // P1 has no TENANT and is still expected under ACME, since the tenant limits only shared
  // records. BOB is absent from the empty PHONE case because it lacks that key.
  const Case cases[] = {
      {{"NAME", "ANN", "ACME"}, {"P1", "ANNA"}},               // other tenants and none: skipped
      {{"NAME", "ann", ""}, {"P1", "ANNA", "ANNE"}},           // no tenant: every record
      {{"PHONE", "1234567", "ACME"}, {"ANNA"}},                // the stored value
      {{"PHONE", "030 12", "ACME"}, {"ANNA"}},                 // only the display form holds it
      {{"USERID", "bo", "ACME"}, {"BOB"}},
      {{"PHONE", "", "ACME"}, {"P1", "ANNA"}},                 // empty text: every record with the key
      {{"NAME", "*", ""}, {}},                                 // no wildcards
  };
  for (const auto& c : cases)
    EXPECT_EQ(SearchKeys(dir, c.query), c.keys) << c.query.key << " " << c.query.text;
}

TEST(ContactSearch, RowsCarryNameNumbersAndField) {
  ContactFixture dir;
  std::vector<ContactRow> rows;
  std::atomic<bool> stop{false};
  // "170" occurs in the stored "+491701234" but not in its display form "017 01234", so this row
  // is found by the stored value, which field then carries.
  RunContactSearch(dir, {"GSM", "170", "ACME"}, stop, [&](std::vector<ContactRow> b) {
    rows.insert(rows.end(), b.begin(), b.end());
  });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Anna Acme");
  EXPECT_EQ(rows[0].numbers[0], "030 1234567");
  EXPECT_EQ(rows[0].numbers[1], "017 01234");
  EXPECT_EQ(rows[0].numbers[2], "");
  EXPECT_EQ(rows[0].field, "+491701234");
}

// The dialog's side: rows arrive as posted batches and are inserted on its own thread.
struct DialogRows {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::uint64_t, std::size_t>> batches;  // generation, row count
  std::vector<std::uint64_t> finished;
};

TEST(ContactSearch, StopKeepsRowsAndFindNowStartsAfresh) {
  auto dir = std::make_shared<ContactFixture>(100000);
  DialogRows seen;
  // Declared after seen, so the worker is destroyed before the object its callback writes to.
  ContactSearchWorker worker(dir, [&](std::uint64_t g, std::vector<ContactRow> rows, bool done) {
    std::lock_guard lock(seen.m);
    if (done) seen.finished.push_back(g);
    else seen.batches.emplace_back(g, rows.size());
    seen.cv.notify_all();
  });
  auto first = worker.Start({"NAME", "gen", ""});
  {
    std::unique_lock lock(seen.m);
    // Waiting on finished as well keeps the test from hanging if the search ends without a batch.
    seen.cv.wait(lock, [&] { return !seen.batches.empty() || !seen.finished.empty(); });
  }
  // Called without holding seen.m: the callback needs that mutex, and Stop waits for the worker.
  worker.Stop();  // returns once the worker has ended
  std::size_t kept;
  {
    std::lock_guard lock(seen.m);
    kept = seen.batches.size();
    EXPECT_GT(kept, 0u);
  }
  auto second = worker.Start({"NAME", "Anna", ""});
  EXPECT_FALSE(worker.IsCurrent(first));
  EXPECT_TRUE(worker.IsCurrent(second));
  std::unique_lock lock(seen.m);
  // The first search may have added its own generation to finished, so the last entry has to be
  // the second one.
  seen.cv.wait(lock, [&] { return !seen.finished.empty() && seen.finished.back() == second; });
  std::size_t fresh = 0;
  // Batches of the first search are still in the list, so rows are summed by generation.
  for (auto [g, n] : seen.batches)
    if (g == second) fresh += n;
  EXPECT_EQ(fresh, 2u);  // "Anna Private" and "Anna Acme"
}

TEST(ContactSearch, RecipientEntriesForTheComposeWindow) {
  struct Case {
    ContactRecord record;
    int format;
    std::string entry;
  };
  // Format 7 puts SMS before the preferred service, but only where the record has an SMS value.
  // With neither key used, the bare name remains.
  const Case cases[] = {
      {{"A", {{"NAME", "Anna"}, {"PREFERRED", "SMTP"}, {"SMS", "+49170"}}}, 7, "Anna [SMS]"},
      {{"A", {{"NAME", "Anna"}, {"PREFERRED", "SMTP"}, {"SMS", "+49170"}}}, 4, "Anna [SMTP]"},
      {{"A", {{"NAME", "Anna"}, {"PREFERRED", "SMTP"}}}, 7, "Anna [SMTP]"},
      {{"A", {{"NAME", "Anna"}}}, 4, "Anna"},
  };
  for (const auto& c : cases) EXPECT_EQ(RecipientEntryFor(c.record, c.format), c.entry);
}

}  // namespace
}  // namespace veldra::addressing
