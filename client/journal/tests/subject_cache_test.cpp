#include "client_journal/subject_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "cheapcvl/pmf_properties.h"
#include "testing/root_fixture.h"
#include "testing/wait.h"

namespace {

using directory::JRNREC;
namespace jrn = directory::jrn;

class SubjectCacheTest : public testing_support::RootTest {
 protected:
  // A message container written by the container library, with the given text properties.
  std::string WritePmf(const std::string& name, const std::map<std::string, std::string>& properties) {
    const std::string path = (root() / name).string();
    const std::string body = (root() / (name + ".txt")).string();
    FILE* f = std::fopen(body.c_str(), "wb");
    std::fputs("body\r\n", f);
    std::fclose(f);
    PMF_HANDLE_PTR h = nullptr;
    EXPECT_EQ(PMF_CreateAnsi(path.c_str(), h), CVL_OK);
    EXPECT_EQ(PMF_AddOriginalFile(*h, cvl_MakeFileSpec(body.c_str(), "body.txt", CVL_MSK_TXT, PMF_FLAG_BODY)), CVL_OK);
    PMF_PROPERTIES table;
    EXPECT_EQ(PMF_ReadProperties(*h, table), CVL_OK);
    for (const auto& [key, value] : properties)
      EXPECT_EQ(PMF_SetProperty(table, key.c_str(), value.c_str(), static_cast<std::uint32_t>(value.size() + 1)), CVL_OK);
    EXPECT_EQ(PMF_FlushProperties(table), CVL_OK);
    PMF_Close(h);
    return path;
  }
  static JRNREC Record(std::uint32_t mid, const std::string& subject, const std::string& recipient,
                       const std::string& file = {}, bool provisional = false) {
    JRNREC r;
    r.set_kind(directory::kKindInbox);
    r.set_u32(jrn::kMid, mid);
    r.set_text(jrn::kSubject, 80, subject);
    r.set_text(jrn::kRecipient, 64, recipient);
    r.set_text(jrn::kFileName, 128, file);
    if (provisional) {
      r.set_u16(jrn::kTransportState, 1);
      r.set_u16(jrn::kStatusBlock, 2);
    }
    return r;
  }
  // Sources without the directory: the stored recipient as it is, real names marked.
  static journal::SubjectCache::Sources Plain() {
    journal::SubjectCache::Sources s;
    s.recipientText = [](const JRNREC& r) { return r.recipient(); };
    s.realName = [](const std::string& address) { return "name of " + address; };
    s.messageFile = [](std::uint32_t) { return std::string(); };
    return s;
  }
};

TEST(RecipientFromTo, TrimsQuotesBracketsAndGuessesTheAt) {
  const struct {
    const char* to;
    const char* expected;
  } cases[] = {
      {"\"<john.doe>,\"", "ZVK:SMTP/john@doe"},
      {"  <anna@example.org>", "ZVK:SMTP/anna@example.org"},
      {"bob.smith.example.org>,", "ZVK:SMTP/bob@smith.example.org"},
      {"plainname", "ZVK:SMTP/plainname"},
      {"\"\"", ""},
      {" <>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(journal::RecipientFromToValue(c.to), c.expected) << c.to;
}

// Stored subjects of 78 characters are whole; a 79-character one is completed from the file's
// "SUBJECTOVERWRITE" when it has one; an empty recipient comes from "TO".
TEST_F(SubjectCacheTest, CompletesFromTheMessageFile) {
  const std::string s78(78, 'a'), s79 = std::string(79, 'b'), full = s79 + " and the rest of a long subject";
  const std::string withAll = WritePmf("all.pmf", {{"SUBJECTOVERWRITE", full}, {"TO", "\"<carol.example.org>\""}});
  const std::string without = WritePmf("none.pmf", {});
  journal::SubjectCache cache(Plain(), false);

  const JRNREC whole = Record(1, s78, "ZVK:N/BOB", withAll);
  const JRNREC cut = Record(2, s79, "ZVK:N/BOB", withAll);
  const JRNREC noRecipient = Record(3, "short", "", withAll);
  const JRNREC cutNoProperty = Record(4, s79, "", without);
  const JRNREC missingFile = Record(5, s79, "", (root() / "gone.pmf").string());
  for (const JRNREC* r : {&whole, &cut, &noRecipient, &cutNoProperty, &missingFile}) cache.GetSubject(r, {});
  EXPECT_EQ(cache.PendingCount(), 4u);  // all but the whole one
  // Until the worker has been there the stored texts show.
  EXPECT_EQ(cache.GetSubject(&cut, {}), s79);
  EXPECT_EQ(cache.RunPass(), 4u);

  EXPECT_EQ(cache.GetSubject(&whole, {}), s78);
  EXPECT_EQ(cache.GetSubject(&cut, {}), full);
  EXPECT_EQ(cache.GetRecipient(&cut, {}), "ZVK:N/BOB");
  EXPECT_EQ(cache.GetRecipient(&noRecipient, {}), "name of ZVK:SMTP/carol@example.org");
  EXPECT_EQ(cache.GetSubject(&cutNoProperty, {}), s79);
  EXPECT_EQ(cache.GetRecipient(&cutNoProperty, {}), "");
  EXPECT_EQ(cache.GetSubject(&missingFile, {}), s79);
  // A file known only by its path.
  EXPECT_EQ(cache.GetRecipient(nullptr, withAll), "");
  cache.RunPass();
  EXPECT_EQ(cache.GetRecipient(nullptr, withAll), "name of ZVK:SMTP/carol@example.org");
  EXPECT_EQ(cache.GetSubject(nullptr, {}), "");
}

// Items queued beyond the 20 of a pass, and items queued between two passes, are retired while
// they wait: they leave the queue, complete items stay, and the next pass touches none of the
// retired ones (the sanitizers watch for a freed item being read).
TEST_F(SubjectCacheTest, RetiringQueuedItemsLeavesNothingDangling) {
  const std::string file = WritePmf("m.pmf", {{"SUBJECTOVERWRITE", std::string(100, 'x')}});
  journal::SubjectCache cache(Plain(), false);
  std::vector<JRNREC> records;
  for (std::uint32_t i = 0; i < 30; ++i) records.push_back(Record(100 + i, std::string(79, 's'), "R", file, i % 2 == 0));
  for (const JRNREC& r : records) cache.GetSubject(&r, {});
  cache.GetSubject(nullptr, file);
  EXPECT_EQ(cache.PendingCount(), 31u);
  EXPECT_EQ(cache.RunPass(), 20u);
  // Ten of the record items are still queued (100+20..100+29), and the path item.
  cache.RetireProvisional();
  EXPECT_EQ(cache.PendingCount(), 5u);  // the odd ids among the ten
  // Queued between passes, then retired before the next pass.
  const JRNREC late = Record(500, std::string(79, 'l'), "R", file, true);
  cache.GetSubject(&late, {});
  cache.RetireProvisional();
  EXPECT_EQ(cache.RunPass(), 5u);
  EXPECT_EQ(cache.PendingCount(), 0u);
  for (const JRNREC& r : records) {
    const std::string shown = cache.GetSubject(&r, {});
    if (r.mid() % 2 == 1) {
      EXPECT_EQ(shown, std::string(100, 'x')) << r.mid();
    }
  }
  // The provisional ones came back as new items from the current record.
  EXPECT_EQ(cache.PendingCount(), 15u);
}

// The worker thread completes items while the user-interface thread looks up and retires.
TEST_F(SubjectCacheTest, WorkerThreadAndLookupsShareItemsSafely) {
  const std::string file = WritePmf("t.pmf", {{"SUBJECTOVERWRITE", "the whole subject"}, {"TO", "dave.example"}});
  journal::SubjectCache cache(Plain(), true, std::chrono::milliseconds(1));
  std::vector<JRNREC> records;
  for (std::uint32_t i = 0; i < 60; ++i) records.push_back(Record(i + 1, std::string(79, 'w'), "", file, i % 3 == 0));
  for (int round = 0; round < 20; ++round) {
    for (const JRNREC& r : records) {
      cache.GetSubject(&r, {});
      cache.GetRecipient(&r, {});
    }
    cache.GetSubject(nullptr, file);
    cache.RetireProvisional();
  }
  const JRNREC& last = records.back();  // id 60, not provisional
  EXPECT_TRUE(testing_support::PollUntil([&] { return cache.GetSubject(&last, {}) == "the whole subject"; }));
  EXPECT_EQ(cache.GetRecipient(&last, {}), "name of ZVK:SMTP/dave@example");
}

}  // namespace
