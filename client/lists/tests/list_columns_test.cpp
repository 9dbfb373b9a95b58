// The list's window-free rules: column texts in and out of the registry form, excluded columns,
// the cell texts that need formatting, the comparator with its call tie-breaks, and binary
// insertion matching a stable sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "client_lists/list_columns.h"

namespace {

using namespace file_list;

TEST(ListColumnsTest, ColumnTextsParseAndFormat) {
  using Pairs = std::vector<std::pair<int, int>>;
  EXPECT_EQ(ParseColumnText("6,240,99,80,13,320"), (Pairs{{6, 240}, {99, 80}, {13, 320}}));
  // The default layouts come in this form, with blanks, a trailing comma and width 0, so the
  // parser has to accept it beside the compact one.
  EXPECT_EQ(ParseColumnText("6, 0, 12, 0, 13, 0, "), (Pairs{{6, 0}, {12, 0}, {13, 0}}));
  EXPECT_EQ(ParseColumnText("6,240,13"), (Pairs{{6, 240}})) << "a column without width ends the list";
  EXPECT_EQ(ParseColumnText(""), Pairs{});
  EXPECT_EQ(FormatColumnText({{6, 240}, {12, 160}, {13, 320}}), "6,240,12,160,13,320");
  // Ids outside 0 to 15 are dropped when writing, here 16 and -1 together with their widths.
  EXPECT_EQ(FormatColumnText({{16, 5}, {3, 112}, {-1, 4}}), "3,112");
  EXPECT_EQ(DefaultLayout(20).columns, "3, 0, 1, 0, 2, 0, 0, 0, 4, 0, ");
  EXPECT_EQ(DefaultLayout(20).sortOrder, 2);
  EXPECT_EQ(DefaultLayout(11).sortOrder, kAscending);
}

TEST(ListColumnsTest, ExcludedColumnsFollowKindAndSkill) {
  // A set bit c in the mask means that column c is left out, so the lambda turns the mask around
  // into the list of offered ids.
  auto offered = [](std::uint32_t kind, ExclusionContext context) {
    std::vector<int> columns;
    const std::uint32_t excluded = ExcludedColumns(kind, context);
    for (int c = 0; c < kColumnCount; ++c)
      if (!(excluded & (1u << c))) columns.push_back(c);
    return columns;
  };
  EXPECT_EQ(offered(3, {}), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(offered(11, {}), (std::vector<int>{5, 6, 12, 13}));
  EXPECT_EQ(offered(16, {}), (std::vector<int>{5, 6}));
  EXPECT_EQ(offered(31, {}), (std::vector<int>{6, 12, 13}));
  EXPECT_EQ(offered(17, {}), (std::vector<int>{5, 6, 12, 13}));
  EXPECT_EQ(offered(17, {0, true}), (std::vector<int>{5, 6, 7, 12, 13}));
  EXPECT_EQ(offered(17, {kFileFrameBox, false}), (std::vector<int>{6, 12, 13}));
  EXPECT_EQ(offered(22, {}), (std::vector<int>{0, 1, 2, 3, 4, 14, 15}));
  EXPECT_EQ(offered(37, {}), (std::vector<int>{11, 12, 13}));
  EXPECT_EQ(offered(99, {}).size(), 16u);
}

TEST(ListColumnsTest, CellTexts) {
  struct Size {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {{0, "1KB"}, {1023, "1KB"}, {1024, "1KB"}, {2048, "2KB"}, {5ULL << 30, "5242880KB"}};
  for (const Size& s : sizes) EXPECT_EQ(FileSizeText(s.bytes), s.text) << s.bytes;
  // Below an hour the text is minutes and seconds; from 3600 on the hours lead without padding.
  // They do not roll over into days: 90061 = 25 * 3600 + 61 gives 25:01:01.
  struct Duration {
    std::uint32_t seconds;
    const char* text;
  } durations[] = {{0, ""}, {5, "00:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {86399, "23:59:59"}, {90061, "25:01:01"}};
  for (const Duration& d : durations) EXPECT_EQ(DurationText(d.seconds), d.text) << d.seconds;
  EXPECT_EQ(SkillText(7, "<No Agent>"), "  7");
  // Zeros replace the blanks so that comparing the texts orders skills like numbers: 7 becomes
  // "007" and sorts before 42 as "042".
  EXPECT_EQ(SkillSortText(7, "<No Agent>"), "007");
  EXPECT_EQ(SkillText(-1, "<No Agent>"), "<No Agent>");
  EXPECT_EQ(SkillFromGroupKey("000012,SL=42"), 42);
  EXPECT_EQ(SkillFromGroupKey("000012"), -1);
  EXPECT_EQ(SkillFromGroupKey("000012,SL="), -1);
  EXPECT_EQ(ServiceNode("zvk:FAXG3.2/0241"), "FAXG3.2");
  EXPECT_EQ(ServiceNode("SMTP:anna@example.org"), "");
}

std::unique_ptr<CFileObject> Entry(std::uint32_t kind, CFileObject::SortValue key, std::int64_t time = 0) {
  auto e = std::make_unique<CFileObject>();
  e->kind = kind;
  e->sort = std::move(key);
  e->tieTime = time;
  return e;
}

TEST(ListColumnsTest, ComparatorOrdersAndBreaksCallTies) {
  // 1 is ascending, every other order descending.
  auto small = Entry(44, std::uint64_t{1}), big = Entry(44, std::uint64_t{5ULL << 30});
  EXPECT_LT(CompareEntries(*small, *big, kSortNumber, 1), 0);
  EXPECT_GT(CompareEntries(*small, *big, kSortNumber, 2), 0);
  EXPECT_GT(CompareEntries(*small, *big, kSortNumber, 0), 0);
  // A 4 GiB + 1 byte size is no 1-byte size.
  auto wrapped = Entry(44, std::uint64_t{(4ULL << 30) + 1});
  // Cut to 32 bits, 4294967297 would be 1 and the two would compare as equal.
  EXPECT_LT(CompareEntries(*small, *wrapped, kSortNumber, 1), 0);
  auto older = Entry(48, SortInstant{1000}), newer = Entry(48, SortInstant{2000});
  EXPECT_LT(CompareEntries(*older, *newer, kSortTime, 1), 0);
  EXPECT_GT(CompareEntries(*older, *newer, kSortTime, 2), 0);
  // Equal caller texts: the newer call first ascending, the older first descending.
  auto a = Entry(48, std::string("anna"), 1000), b = Entry(48, std::string("anna"), 2000);
  // The first entry is the older call, so a positive result puts it behind the newer one in
  // ascending order.
  EXPECT_GT(CompareEntries(*a, *b, kSortText, 1), 0);
  EXPECT_LT(CompareEntries(*a, *b, kSortText, 2), 0);
  // Equal durations: the older first ascending.
  auto c = Entry(48, std::uint32_t{60}, 1000), d = Entry(48, std::uint32_t{60}, 2000);
  EXPECT_LT(CompareEntries(*c, *d, kSortNumber, 1), 0);
  EXPECT_GT(CompareEntries(*c, *d, kSortNumber, 2), 0);
  // Other entries with equal keys are equal.
  auto e = Entry(46, std::string("x")), f = Entry(46, std::string("x"));
  // Zero leaves the order of equal entries to the insertion, which then keeps them as they
  // arrived.
  EXPECT_EQ(CompareEntries(*e, *f, kSortText, 1), 0);
}

TEST(ListColumnsTest, InsertionOneByOneGivesTheStableSortOrder) {
  // The fixed seed gives the same lists in each run, so a failing round can be repeated.
  std::mt19937 random(117);
  for (int round = 0; round < 200; ++round) {
    // The method repeats after 3 rounds, order and kind together after 4, so 12 rounds go through
    // each combination once and 200 rounds cover each at least 16 times.
    const int method = round % 3 + 1;
    const int order = round % 2 == 0 ? 1 : 2;
    const int count = static_cast<int>(random() % 60);
    std::vector<std::unique_ptr<CFileObject>> made;
    for (int i = 0; i < count; ++i) {
      // Few distinct keys, so that equal entries are common; call lists for the ties. (A list
      // holds calls only or no calls.)
      const std::uint32_t kind = round % 4 < 2 ? 48 : 46;
      const unsigned k = random() % 6;
      // Number keys are k shifted by 31 bits: k = 2 gives 2^32, which 32 bits would cut to 0, the
      // same as k = 0.
      CFileObject::SortValue key;
      if (method == kSortText) key = std::string(1, static_cast<char>('a' + k));
      else if (method == kSortNumber) key = std::uint64_t{k} << 31;
      else key = SortInstant{static_cast<std::int64_t>(k)};
      // With four possible times, even calls can tie in both key and time, and then the order of
      // arrival has to decide.
      made.push_back(Entry(kind, key, static_cast<std::int64_t>(random() % 4)));
      made.back()->number = i;
    }
    std::vector<CFileObject*> inserted;
    // InsertPosition must return the place behind the entries that compare equal. In front of
    // them, a later entry would overtake an earlier one, which stable_sort does not allow.
    for (auto& e : made) inserted.insert(inserted.begin() + static_cast<std::ptrdiff_t>(InsertPosition(inserted, *e, method, order)), e.get());
    std::vector<CFileObject*> sorted;
    for (auto& e : made) sorted.push_back(e.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const CFileObject* x, const CFileObject* y) { return CompareEntries(*x, *y, method, order) < 0; });
    // Pointers are compared, not keys, so two equal entries in swapped places fail too.
    ASSERT_EQ(inserted, sorted) << "round " << round << " method " << method << " order " << order;
  }
}

}  // namespace
