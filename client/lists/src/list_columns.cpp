/*
 * Decides which columns a list offers, how its entries sort and how some cells read as text.
 * LayoutClassOf folds a numeric kind into a list class, which then picks the default layout;
 * ExcludedColumns and SortMethodOf take the kind itself. CompareEntries defines the order of two
 * entries, and both InsertPosition and SortEntries follow it, so a list must be sorted and added
 * to with the same method and direction. Column choices travel as text of number and width pairs,
 * which ParseColumnText and FormatColumnText convert.
 */
#include "client_lists/list_columns.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace file_list {

namespace {

struct ClassDefaults {
  int listClass;
  std::vector<int> columns;
  int sortColumn;
  int sortOrder;
};

// A row reads class, columns, sort column, sort order. Class 11, for instance, starts with columns
// 6, 12 and 13, sorted on column 6 with order 1.
const ClassDefaults kDefaults[] = {
    {2, {8, 9, 10}, 8, 2},    {4, {8, 9}, 8, 0},        {11, {6, 12, 13}, 6, 1},     {16, {6}, 6, 1},
    {17, {6, 12, 13}, 6, 1},  {20, {3, 1, 2, 0, 4}, 3, 2}, {21, {0, 1, 3, 4}, 3, 2}, {22, {0, 1, 3}, 3, 2},
    {23, {0, 2, 3, 4}, 3, 2}, {24, {0, 2, 3}, 3, 2},    {25, {8}, 8, 2},             {37, {12, 11, 13}, 11, 2},
};

// Bit n stands for column n, so a number must lie in 0 to 31 for the shift to be valid. Bits({8,
// 12, 13}) is 0x3100.
constexpr std::uint32_t Bits(std::initializer_list<int> columns) {
  std::uint32_t bits = 0;
  for (int c : columns) bits |= 1u << c;
  return bits;
}
// Both ends are included: Range(0, 4) is 0x1F. A first above last gives no bits.
constexpr std::uint32_t Range(int first, int last) {
  std::uint32_t bits = 0;
  for (int c = first; c <= last; ++c) bits |= 1u << c;
  return bits;
}

bool IsOneOf(std::uint32_t kind, std::initializer_list<std::uint32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

// A class absent from kLayoutClasses gives -1, so test the result before using it as an index.
int LayoutIndex(int listClass) {
  for (int i = 0; i < kLayoutClassCount; ++i)
    if (kLayoutClasses[i] == listClass) return i;
  return -1;
}

// Kinds that show the same sort of list share a class: 12, 26 and 58 give 11. Kinds 20 to 24 keep
// their own, as each has its own row in kDefaults. The result 0 has no row there, so DefaultLayout
// adds no columns for it.
int LayoutClassOf(std::uint32_t kind) {
  switch (kind) {
    case 2: case 3: return 2;
    case 4: return 4;
    case 11: case 12: case 26: case 31: case 56: case 57: case 58: return 11;
    case 16: return 16;
    case 17: case 18: return 17;
    case 20: case 21: case 22: case 23: case 24: return static_cast<int>(kind);
    case 25: case 27: return 25;
    case 37: return 37;
    default: return 0;
  }
}

bool RemovesColumns(std::uint32_t kind) {
  return IsOneOf(kind, {1, 5, 6, 10, 13, 14, 15, 19, 29, 30, 34, 36, 59, 60, 61});
}

ColumnLayout DefaultLayout(int listClass) {
  ColumnLayout layout;
  layout.listClass = listClass;
  for (const ClassDefaults& d : kDefaults) {
    if (d.listClass != listClass) continue;
    // Each column gets width 0. Class 4 yields "8, 0, 9, 0, ", and the trailing separator does no
    // harm because ParseColumnText skips separators.
    for (int c : d.columns) layout.columns += std::to_string(c) + ", 0, ";
    layout.sortColumn = d.sortColumn;
    layout.sortOrder = d.sortOrder;
  }
  return layout;
}

bool SortsAsText(int listClass) { return listClass == 11 || listClass == 16 || listClass == 17 || listClass == 25 || listClass == 37; }

// Pass the method now in force as previous: outside the kinds handled first, a column with no
// method of its own leaves it unchanged.
int SortMethodOf(std::uint32_t kind, int column, int previous) {
  if (kind == 17 || kind == 37) return kSortText;
  if (kind >= 20 && kind <= 24) return column == kColDateTime ? kSortTime : column == kColDuration ? kSortNumber : kSortText;
  switch (column) {
    case kColModified: return kSortTime;
    case kColSize: return kSortNumber;
    case kColFilename: return kSortText;
    default: return previous;
  }
}

// Runs of commas and blanks count as one separator, so an empty field does not hold its place:
// "8,,9,0" reads as 8, 9, 0 and gives the single pair (8, 9). A part that does not start with a
// number reads as 0.
std::vector<std::pair<int, int>> ParseColumnText(const std::string& text) {
  std::vector<long> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ',' || text[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = text.find_first_of(", ", i);
    const std::string part = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    numbers.push_back(std::strtol(part.c_str(), nullptr, 10));
    i = end == std::string::npos ? text.size() : end;
  }
  std::vector<std::pair<int, int>> pairs;
  // Testing k + 1 drops a last number that has no partner.
  for (std::size_t k = 0; k + 1 < numbers.size(); k += 2)
    pairs.emplace_back(static_cast<int>(numbers[k]), static_cast<int>(numbers[k + 1]));
  return pairs;
}

// Columns outside 0 to columnCount - 1 are left out together with their widths. With 16 columns,
// (8,120), (99,50), (9,80) becomes "8,120,9,80".
std::string FormatColumnText(const std::vector<std::pair<int, int>>& columns, int columnCount) {
  std::string text;
  for (const auto& [column, width] : columns) {
    if (column < 0 || column >= columnCount) continue;
    text += ',' + std::to_string(column) + ',' + std::to_string(width);
  }
  // Every pair was added with a comma in front, so the first one is cut off. The empty case is
  // separate because substr(1) throws on an empty string.
  return text.empty() ? text : text.substr(1);
}

// A set bit withholds that column. For kind 4 the two ranges leave just 8 and 9, the columns its
// default layout uses; a kind without a rule excludes nothing.
std::uint32_t ExcludedColumns(std::uint32_t kind, const ExclusionContext& context) {
  const std::uint32_t skill = context.skillShown ? 0 : Bits({kColSkill});
  const bool noField = (context.folderFlags & kFileFrameBox) != 0;
  if (IsOneOf(kind, {2, 3})) return Range(0, 7) | Range(11, 15);
  if (IsOneOf(kind, {4, 5})) return Range(0, 7) | Range(10, 15);
  if (IsOneOf(kind, {6, 7, 28, 55})) return Bits({8, 12, 13});
  if (IsOneOf(kind, {8, 63, 64})) return Bits({2, 12, 13});
  if (IsOneOf(kind, {11, 12, 16, 26, 31, 56, 57, 58})) {
    const bool dropField = noField || IsOneOf(kind, {31, 56, 57, 58});
    // Service and Full Address stay offered to the person lists (their default layout shows them);
    // a user-group list offers the names only.
    const std::uint32_t addresses = kind == 16 ? Bits({kColService, kColFullAddress}) : 0;
    return Range(0, 4) | Range(8, 11) | Bits({14, 15}) | addresses | skill | (dropField ? Bits({kColField}) : 0);
  }
  if (IsOneOf(kind, {17, 18})) return Range(0, 4) | Range(8, 11) | Bits({14, 15}) | skill | (noField ? Bits({kColField}) : 0);
  if (kind >= 20 && kind <= 24) return Range(5, 13);
  if (IsOneOf(kind, {25, 27})) return Range(0, 7) | Range(9, 15);
  if (kind == 37) return Range(0, 10) | Bits({14, 15});
  return 0;
}

// Rounds down to whole KB but never below 1: 0 and 1500 bytes both give "1KB", 2048 gives "2KB".
std::string FileSizeText(std::uint64_t bytes) {
  return std::to_string(std::max<std::uint64_t>(bytes / 1024, 1)) + "KB";
}

// Zero shows as an empty cell. 75 gives "01:15" and 3725 gives "1:02:05"; the hours appear only
// from 3600 seconds on.
std::string DurationText(std::uint32_t s) {
  if (s == 0) return {};
  char text[32];
  if (s < 3600)
    std::snprintf(text, sizeof text, "%02u:%02u", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s % 3600 / 60, s % 60);
  return text;
}

std::string SkillText(int level, const std::string& noAgent) {
  if (level < 0) return noAgent;
  char text[16];
  std::snprintf(text, sizeof text, "%3d", level);
  return text;
}

// Zeros in front make text order match number order up to 999: "007" sorts before "012", whereas
// "7" would sort after "12".
std::string SkillSortText(int level, const std::string& noAgent) {
  if (level < 0) return noAgent;
  char text[16];
  std::snprintf(text, sizeof text, "%03d", level);
  return text;
}

// A digit must follow ",SL=" directly: ",SL=12" gives 12, while ",SL=-3" or a key without the mark
// gives -1, which SkillText turns into the noAgent text.
int SkillFromGroupKey(const std::string& key) {
  const std::size_t at = key.find(",SL=");
  if (at == std::string::npos) return -1;
  const char* digits = key.c_str() + at + 4;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return -1;
  return static_cast<int>(std::strtol(digits, nullptr, 10));
}

// Takes what stands between the prefix, matched in either case, and the next slash: "zvk:abc/5"
// gives "abc". Without a slash the rest of the key is returned.
std::string ServiceNode(const std::string& key) {
  if (key.size() < 4 || strncasecmp(key.c_str(), "ZVK:", 4) != 0) return {};
  const std::size_t slash = key.find('/', 4);
  return key.substr(4, slash == std::string::npos ? std::string::npos : slash - 4);
}

namespace {

std::uint64_t NumberOf(const CFileObject::SortValue& v) {
  if (const auto* n = std::get_if<std::uint64_t>(&v)) return *n;
  if (const auto* n = std::get_if<std::uint32_t>(&v)) return *n;
  return 0;
}

std::int64_t TimeOf(const CFileObject::SortValue& v) {
  if (const auto* t = std::get_if<SortInstant>(&v)) return t->seconds;
  if (const auto* d = std::get_if<SmiDate>(&v)) {
    // Field by field: the record orders as its fields do.
    const std::int64_t year = d->century * 100 + d->year;
    // The factors 13 and 32 leave room for months up to 12 and days up to 31, so a later field
    // never outweighs an earlier one. The result is an ordering key, not a count of elapsed
    // seconds, and is comparable only with another SmiDate.
    return ((((year * 13 + d->month) * 32 + d->day) * 24 + d->hour) * 60 + d->minute) * 60 + d->second;
  }
  return 0;
}

// The shared empty string is static because a reference is returned and must outlive the call.
const std::string& TextOf(const CFileObject::SortValue& v) {
  static const std::string empty;
  const auto* s = std::get_if<std::string>(&v);
  return s != nullptr ? *s : empty;
}

// Reduces the 64-bit difference to a sign first; narrowing it straight to int could lose the high
// bits and change the order.
int Sign(std::int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

bool BothCalls(const CFileObject& a, const CFileObject& b) {
  return a.kind == kKindPhoneBookEntry && b.kind == kKindPhoneBookEntry;
}

}  // namespace

// Negative puts a first, positive b, and 0 leaves them tied. Every sortOrder other than kAscending
// means descending.
int CompareEntries(const CFileObject& a, const CFileObject& b, int sortMethod, int sortOrder) {
  const bool ascending = sortOrder == kAscending;
  switch (sortMethod) {
    case kSortNumber: {
      const std::uint64_t x = NumberOf(a.sort), y = NumberOf(b.sort);
      // With 3 and 5, ascending compares true == true and gives -1; descending compares true ==
      // false and gives 1.
      if (x != y) return (x < y) == ascending ? -1 : 1;
      // Equal numbers: the older call first ascending, the newer descending.
      if (BothCalls(a, b)) return ascending ? Sign(a.tieTime - b.tieTime) : Sign(b.tieTime - a.tieTime);
      return 0;
    }
    case kSortTime: {
      const int c = Sign(TimeOf(a.sort) - TimeOf(b.sort));
      return ascending ? c : -c;
    }
    default: {
      const int c = TextOf(a.sort).compare(TextOf(b.sort));
      if (c != 0) return (c < 0) == ascending ? -1 : 1;
      // Equal texts: the newer call first ascending, the older descending.
      if (BothCalls(a, b)) return ascending ? Sign(b.tieTime - a.tieTime) : Sign(a.tieTime - b.tieTime);
      return 0;
    }
  }
}

namespace {

// Binary insertion over any array of entries: Get(i) is entry i.
template <typename Get>
std::size_t FindPosition(std::size_t count, Get get, const CFileObject& entry, int sortMethod, int sortOrder) {
  // The end checks handle an empty or one-entry array and set up the loop's condition. The
  // position lies behind equal entries: putting 3 into 1, 3, 3, 7 ascending moves lo to 1, then 2,
  // and returns 3.
  if (count == 0) return 0;
  if (CompareEntries(get(0), entry, sortMethod, sortOrder) > 0) return 0;
  if (CompareEntries(get(count - 1), entry, sortMethod, sortOrder) <= 0) return count;
  // Entry lo does not sort after the new one, entry hi does.
  std::size_t lo = 0, hi = count - 1;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (CompareEntries(get(mid), entry, sortMethod, sortOrder) > 0)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

}  // namespace

// Only the index is computed; the caller inserts. Entries that are compared are dereferenced, so
// none may be null.
std::size_t InsertPosition(const std::vector<CFileObject*>& entries, const CFileObject& entry, int sortMethod,
                           int sortOrder) {
  return FindPosition(entries.size(), [&](std::size_t i) -> const CFileObject& { return *entries[i]; }, entry,
                      sortMethod, sortOrder);
}

std::size_t InsertPosition(const std::vector<std::unique_ptr<CFileObject>>& entries, const CFileObject& entry,
                           int sortMethod, int sortOrder) {
  return FindPosition(entries.size(), [&](std::size_t i) -> const CFileObject& { return *entries[i]; }, entry,
                      sortMethod, sortOrder);
}

void SortEntries(std::vector<std::unique_ptr<CFileObject>>& entries, int sortMethod, int sortOrder) {
  // The method and direction are chosen once; each comparison then reads the two keys only (and
  // the call times on equal keys), as CompareEntries orders them.
  const bool ascending = sortOrder == kAscending;
  using Ptr = std::unique_ptr<CFileObject>;
  if (sortMethod == kSortNumber || sortMethod == kSortTime) {
    std::stable_sort(entries.begin(), entries.end(), [&](const Ptr& a, const Ptr& b) {
      return CompareEntries(*a, *b, sortMethod, sortOrder) < 0;
    });
    return;
  }
  // Methods other than number and time are treated as text, as in the default case of
  // CompareEntries. This repeats that rule, tie break included, so change the two together.
  std::stable_sort(entries.begin(), entries.end(), [ascending](const Ptr& a, const Ptr& b) {
    const std::string& x = TextOf(a->sort);
    const std::string& y = TextOf(b->sort);
    const int c = x.compare(y);
    if (c != 0) return ascending ? c < 0 : c > 0;
    // Ties must give false in both directions, as stable_sort needs a strict order; such entries
    // then keep their earlier sequence.
    return BothCalls(*a, *b) && (ascending ? a->tieTime > b->tieTime : a->tieTime < b->tieTime);
  });
}

}  // namespace file_list
